// Waking from sleep, as logind announces it on the system bus (PrepareForSleep with false).
//
// Timers that measure elapsed time stand still while the computer sleeps, so whatever runs on them
// (the reminder check, the day clock's midnight) learns of the wake only at its next tick; this
// tells it at once. Without a system bus or without logind nothing is ever reported, and nothing
// fails.
//
// Threads: the watcher listens on a thread of its own; `woke` runs there. Destroying the watcher
// stops it and waits for that thread.
#pragma once

#include <functional>
#include <memory>

namespace vorsel::host::platform {

class SleepWatch {
 public:
  explicit SleepWatch(std::function<void()> woke);
  ~SleepWatch();
  SleepWatch(const SleepWatch&) = delete;
  SleepWatch& operator=(const SleepWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorsel::host::platform
