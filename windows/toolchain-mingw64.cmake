# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads, so std::thread and friends
# come from winpthreads). Everything links statically: the programs run under Wine or on Windows
# without any MinGW DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VORSEL_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VORSEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORSEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VORSEL_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VORSEL_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VORSEL_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The dependencies built by windows/build-deps live in one prefix; nothing is taken from the host.
set(VORSEL_WINDOWS_DEPS "$ENV{VORSEL_WINDOWS_DEPS}" CACHE PATH "Prefix of the Windows dependencies")
set(CMAKE_FIND_ROOT_PATH /usr/${VORSEL_MINGW_TRIPLE} ${VORSEL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs (and gtest's discovery) run under Wine, through a wrapper that picks the prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
