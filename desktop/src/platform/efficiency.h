// Efficiency mode: while no window of the program has the focus, the whole process tree (this
// process and, transitively, its children: the web-view processes) runs at a lower scheduling
// priority. One process-wide flag; switching to the state already in force does nothing.
#pragma once

#include <atomic>
#include <vector>

namespace vorsel::host::platform {

struct ProcessEntry {
  int pid = 0;
  int parent = 0;
};

// `root` and every process whose parent is in the set, from one snapshot.
std::vector<int> processTree(int root, const std::vector<ProcessEntry>& all);

// The operating system's side, behind an interface so the switching is tested without touching
// real priorities.
class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  virtual std::vector<ProcessEntry> snapshot() = 0;
  // Lowers (on) or restores (off) the priority of every thread of `pid`. Processes that refuse are
  // skipped; the result says whether anything was changed.
  virtual bool throttle(int pid, bool on) = 0;
};

#ifdef _WIN32
// A process snapshot (Toolhelp) and, per process, the priority class (below normal when on, normal
// when off) and power throttling of execution speed (set when on, cleared when off).
class WindowsProcessControl final : public ProcessControl {
 public:
  std::vector<ProcessEntry> snapshot() override;
  bool throttle(int pid, bool on) override;
};
#else
// /proc and the scheduler. Lowers priority with niceness when this process may raise it back
// afterwards; otherwise with the batch scheduling policy, which any process may leave again, so
// the program never stays slowed down after it regains the focus.
class LinuxProcessControl final : public ProcessControl {
 public:
  LinuxProcessControl();
  std::vector<ProcessEntry> snapshot() override;
  bool throttle(int pid, bool on) override;

 private:
  bool useNiceness_;
  int baseNiceness_;
};
#endif

class EfficiencyMode {
 public:
  EfficiencyMode(ProcessControl& control, int rootPid) : control_(control), root_(rootPid) {}

  // Switches the mode; returns false when it already had that value. Safe from any thread.
  bool set(bool on);
  bool isOn() const { return on_.load(); }

 private:
  ProcessControl& control_;
  int root_;
  std::atomic<bool> on_{false};
};

}  // namespace vorsel::host::platform
