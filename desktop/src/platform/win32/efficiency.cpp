/*
 * Windows process control: snapshot lists each process with its parent's id from a Toolhelp
 * snapshot, and throttle lowers or restores a process's priority class and its execution-speed
 * power throttling together.
 */
#include "platform/efficiency.h"

#include <windows.h>
#include <tlhelp32.h>

namespace vorsel::host::platform {

std::vector<ProcessEntry> WindowsProcessControl::snapshot() {
  std::vector<ProcessEntry> out;
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  // The first call needs dwSize set; each call refills entry in place, and the loop ends when no
  // process is left.
  for (BOOL more = ::Process32FirstW(snap, &entry); more; more = ::Process32NextW(snap, &entry)) {
    out.push_back({static_cast<int>(entry.th32ProcessID), static_cast<int>(entry.th32ParentProcessID)});
  }
  ::CloseHandle(snap);
  return out;
}

bool WindowsProcessControl::throttle(int pid, bool on) {
  HANDLE process = ::OpenProcess(PROCESS_SET_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;  // not ours to change
  bool changed = ::SetPriorityClass(process, on ? BELOW_NORMAL_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS) != FALSE;
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  state.ControlMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED;
  // With execution speed in ControlMask, a StateMask of 0 turns throttling off rather than leaving
  // it to the system.
  state.StateMask = on ? PROCESS_POWER_THROTTLING_EXECUTION_SPEED : 0;
  // Older systems (and Wine) do not know power throttling; the priority class is then all there is.
  ::SetProcessInformation(process, ProcessPowerThrottling, &state, sizeof state);
  ::CloseHandle(process);
  // True when the priority class changed, whatever the power-throttling call did.
  return changed;
}

}  // namespace vorsel::host::platform
