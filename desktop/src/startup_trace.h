// Start-up trace: with VORSEL_TRACE_STARTUP set, each step prints "vorsel: <step> at <unix ms>" to
// stderr, so the cold-start benchmark can see where the time goes.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace vorsel::host {

inline void traceStartup(const char* step) {
  static const bool enabled = std::getenv("VORSEL_TRACE_STARTUP") != nullptr;
  if (!enabled) return;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::fprintf(stderr, "vorsel: %s at %lld\n", step, static_cast<long long>(ms.count()));
}

}  // namespace vorsel::host
