#include "engine_loop.h"

#include <cstdio>
#include <exception>

namespace vorsel::host {

EngineLoop::EngineLoop() : work_(io_.get_executor()) {
  thread_ = std::thread([this] {
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        // A task that throws must not end the loop for everyone after it.
        std::fprintf(stderr, "engine loop: %s\n", e.what());
      }
    }
  });
}

EngineLoop::~EngineLoop() { stop(); }

void EngineLoop::stop() {
  work_.reset();
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vorsel::host
