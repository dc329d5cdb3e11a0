// What the engine benchmarks measure with: wall and CPU clocks in milliseconds, the machine's load,
// and the made-up ids their generated accounts are built from.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace vorsel::bench {

using SteadyClock = std::chrono::steady_clock;

// Wall-clock milliseconds since `start`.
inline double msSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// CPU time of the calling thread, in milliseconds: on a machine shared with other work it leaves out
// the time the thread was waiting for a core.
inline double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// CPU time of the whole process (every thread), in milliseconds.
inline double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The one, five and fifteen minute load averages as /proc/loadavg gives them ("0.52 0.61 0.70").
inline std::string loadAverages() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A well-formed id, distinct for each (`kind`, `n`).
inline std::string benchId(int kind, int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0190a5c2-7b3e-7%03x-8000-%012x", kind, n);
  return buf;
}

}  // namespace vorsel::bench
