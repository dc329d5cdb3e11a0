# The two set-up commands of the README are `make run` and `make test`; both install what is missing.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORSEL_WERROR=$(or $(VORSEL_WERROR),OFF)

export CCACHE_DIR ?= $(HOME)/.cache/ccache
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: setup build web test test-core test-asan test-web test-e2e test-windows bench-windows run bench package clean

setup:
	@scripts/setup

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)
	@$(MAKE) --no-print-directory web

web:
	@if [ -f web/package.json ]; then cd web && npm run --silent build; fi

test: build
	@$(MAKE) --no-print-directory test-core test-asan test-web test-e2e

test-core:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORSEL_SANITIZE=ON \
	  -DVORSEL_ENGINE_ONLY=ON -DVORSEL_WERROR=$(or $(VORSEL_WERROR),OFF)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -L engine

test-web:
	@if [ -f web/package.json ]; then cd web && npm test --silent; fi

test-e2e:
	@if [ -x e2e/run ]; then e2e/run; fi

# The engine, net, service, vorsel-cli and the Win32 platform layer cross-built with MinGW-w64 and
# tested under Wine (windows/README.md). Not part of `make test`.
WIN_BUILD ?= build-windows
test-windows:
	@deps=$$(scripts/setup-windows | tail -1) && \
	  cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/windows/toolchain-mingw64.cmake -DVORSEL_WINDOWS_DEPS=$$deps \
	    -DVORSEL_BENCH=OFF -DVORSEL_WERROR=$(or $(VORSEL_WERROR),OFF)
	cmake --build $(WIN_BUILD) -j $(JOBS)
	JOBS=$(JOBS) windows/run-tests $(WIN_BUILD)

run: build
	@scripts/run

bench: build
	@scripts/bench $(BUILD)

# The .deb and the per-user tarball from the built program and pages (README: Packages).
package: build
	@scripts/package $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) web/dist
