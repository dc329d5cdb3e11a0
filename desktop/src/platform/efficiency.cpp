/*
 * Lowers or restores the scheduling priority of a process and all its descendants. EfficiencyMode
 * keeps the on/off flag. On each real change it takes a fresh snapshot through its ProcessControl,
 * expands it with processTree and throttles every pid found. LinuxProcessControl reads /proc for
 * the snapshot and changes each thread through niceness or the batch policy, chosen once in its
 * constructor.
 */
#include "platform/efficiency.h"

#ifndef _WIN32
#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace vorsel::host::platform {

std::vector<int> processTree(int root, const std::vector<ProcessEntry>& all) {
  std::vector<int> tree{root};
  std::set<int> seen{root};
  // This is a breadth-first walk: tree grows while it is scanned, and seen keeps a pid from being
  // added twice. With root 10 and entries 11→10, 12→11, 13→99, the result is {10,11,12}.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& p : all) {
      if (p.parent == tree[i] && seen.insert(p.pid).second) tree.push_back(p.pid);
    }
  }
  return tree;
}

bool EfficiencyMode::set(bool on) {
  // Because of exchange, repeating the current value does nothing, even across threads. Processes
  // started after a switch keep their priority until the next one.
  if (on_.exchange(on) == on) return false;
  for (int pid : processTree(root_, control_.snapshot())) control_.throttle(pid, on);
  return true;
}

#ifndef _WIN32  // the Windows process control is platform/win32/efficiency.cpp
namespace {

constexpr int kLowNiceness = 10;

std::vector<int> listNumbers(const std::string& dir) {
  std::vector<int> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      char* end = nullptr;
      long n = std::strtol(e->d_name, &end, 10);
      // Only names that are wholly positive decimal numbers are kept, so ".", ".." and other
      // entries are skipped.
      if (end && *end == '\0' && n > 0) out.push_back(static_cast<int>(n));
    }
    ::closedir(d);
  }
  return out;
}

// Whether niceness lowered now can be raised back: root, CAP_SYS_NICE, or a nice limit that allows
// returning to the starting value.
bool mayRestoreNiceness(int base) {
  if (::geteuid() == 0) return true;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0) {
      unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
      if (caps & (1ULL << 23)) return true;
    }
  }
  rlimit lim{};
  if (::getrlimit(RLIMIT_NICE, &lim) != 0) return false;
  if (lim.rlim_cur == RLIM_INFINITY) return true;
  // The soft RLIMIT_NICE allows niceness down to 20 minus its value: a limit of 20 allows 0, so a
  // base of 0 can be restored.
  return 20 - static_cast<long>(lim.rlim_cur) <= base;
}

}  // namespace

LinuxProcessControl::LinuxProcessControl() {
  // getpriority can legitimately return -1, so errno is the only failure signal; on failure the
  // base is taken as 0.
  errno = 0;
  int nice = ::getpriority(PRIO_PROCESS, 0);
  baseNiceness_ = errno == 0 ? nice : 0;
  useNiceness_ = mayRestoreNiceness(baseNiceness_);
}

std::vector<ProcessEntry> LinuxProcessControl::snapshot() {
  std::vector<ProcessEntry> out;
  for (int pid : listNumbers("/proc")) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so read after the last ')'.
    auto close = text.rfind(')');
    // After the last ')' come a space, the one-character state and another space, so close+4
    // points at the parent pid.
    if (close == std::string::npos || close + 4 >= text.size()) continue;
    int parent = std::atoi(text.c_str() + close + 4);
    out.push_back({pid, parent});
  }
  return out;
}

bool LinuxProcessControl::throttle(int pid, bool on) {
  bool changed = false;
  for (int tid : listNumbers("/proc/" + std::to_string(pid) + "/task")) {
    if (useNiceness_) {
      int target = on ? std::max(baseNiceness_, kLowNiceness) : baseNiceness_;
      // Each thread id is set separately. max leaves a base niceness already above kLowNiceness
      // unchanged when turning on.
      changed |= ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), target) == 0;
    } else {
      int policy = ::sched_getscheduler(tid);
      if (policy != SCHED_OTHER && policy != SCHED_BATCH) continue;  // leave real-time and idle threads alone
      sched_param param{};
      // Both SCHED_BATCH and SCHED_OTHER take a zero priority; a thread that refuses leaves
      // changed as it was.
      changed |= ::sched_setscheduler(tid, on ? SCHED_BATCH : SCHED_OTHER, &param) == 0;
    }
  }
  return changed;
}

#endif

}  // namespace vorsel::host::platform
