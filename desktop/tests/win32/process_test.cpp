// Single instance over a named pipe and efficiency mode, with real second processes: the test
// program starts itself again (under Wine, as a Windows process of the same prefix).
#include "platform/efficiency.h"
#include "platform/single_instance.h"
#include "platform/win32/autostart.h"
#include "platform/win32/registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace vorsel::host::platform {
namespace {

using namespace std::chrono_literals;

// Runs this test program again with `filter` and `environment` set; its exit code, or -1.
int runChild(const std::string& filter, const std::wstring& variable, const std::wstring& value,
             HANDLE* keepRunning = nullptr) {
  auto program = win32::programPath();
  if (!program) return -1;
  std::wstring command = L"\"" + program->wstring() + L"\" --gtest_filter=" + win32::widen(filter);
  ::SetEnvironmentVariableW(variable.c_str(), value.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
  ::SetEnvironmentVariableW(variable.c_str(), nullptr);
  if (!started) return -1;
  ::CloseHandle(info.hThread);
  if (keepRunning) {
    *keepRunning = info.hProcess;
    return 0;
  }
  if (::WaitForSingleObject(info.hProcess, 60000) != WAIT_OBJECT_0) {
    ::TerminateProcess(info.hProcess, 99);
    ::CloseHandle(info.hProcess);
    return -1;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(info.hProcess, &code);
  ::CloseHandle(info.hProcess);
  return static_cast<int>(code);
}

std::wstring environment(const wchar_t* name) {
  wchar_t buffer[1024];
  DWORD n = ::GetEnvironmentVariableW(name, buffer, 1024);
  return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

// The second launch: forwards its own arguments to the pipe named in the environment.
TEST(SingleInstanceChild, Forwards) {
  std::wstring pipe = environment(L"VORSEL_TEST_PIPE");
  if (pipe.empty()) GTEST_SKIP() << "only as the second launch of SingleInstance.ForwardsTheSecondLaunch";
  std::unique_ptr<SingleInstance> primary;
  auto role = SingleInstance::acquire({"Vorsel.exe", "--notes", "Заметка.txt"}, L"C:\\Users\\Иван\\Документы",
                                      primary, pipe);
  std::exit(role == SingleInstance::Role::Forwarded ? 0 : 1);
}

TEST(SingleInstance, ForwardsTheSecondLaunch) {
  std::wstring pipe = L"\\\\.\\pipe\\vorsel-test-" + std::to_wstring(::GetCurrentProcessId());
  std::unique_ptr<SingleInstance> primary;
  ASSERT_EQ(SingleInstance::acquire({"Vorsel.exe"}, L"C:\\", primary, pipe), SingleInstance::Role::Primary);
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<ForwardedLaunch> launches;
  primary->listen([&](ForwardedLaunch launch) {
    std::lock_guard lock(mutex);
    launches.push_back(std::move(launch));
    arrived.notify_all();
  });

  // Two later launches in turn; each forwards and ends with success.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(runChild("SingleInstanceChild.Forwards", L"VORSEL_TEST_PIPE", pipe), 0);

  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return launches.size() == 2; }));
  for (const auto& launch : launches) {
    EXPECT_EQ(launch.argv, (std::vector<std::string>{"Vorsel.exe", "--notes", "Заметка.txt"}));
    EXPECT_EQ(launch.workingDirectory.wstring(), L"C:\\Users\\Иван\\Документы");
  }
}

TEST(SingleInstance, ASecondLockInTheSameSessionForwards) {
  std::wstring pipe = L"\\\\.\\pipe\\vorsel-test-lock-" + std::to_wstring(::GetCurrentProcessId());
  std::unique_ptr<SingleInstance> primary;
  ASSERT_EQ(SingleInstance::acquire({"Vorsel.exe"}, L"C:\\", primary, pipe), SingleInstance::Role::Primary);
  // The holder is not listening yet: the second launch waits a while, then reports failure.
  std::unique_ptr<SingleInstance> second;
  EXPECT_EQ(SingleInstance::acquire({"Vorsel.exe"}, L"C:\\", second, pipe), SingleInstance::Role::Failed);
  EXPECT_EQ(second, nullptr);
  // Once the first is gone, the lock is free again.
  primary.reset();
  EXPECT_EQ(SingleInstance::acquire({"Vorsel.exe"}, L"C:\\", second, pipe), SingleInstance::Role::Primary);
}

TEST(SingleInstance, DefaultPipeCarriesTheUsersSid) {
  std::wstring name = defaultInstanceSocket().wstring();
  EXPECT_EQ(name.rfind(L"\\\\.\\pipe\\app.vorsel.desktop-S-1-5-", 0), 0u) << win32::narrow(name);
}

// A child that idles until killed: the process tree's second generation.
TEST(EfficiencyChild, Idles) {
  if (environment(L"VORSEL_TEST_IDLE").empty()) GTEST_SKIP() << "only as the child of EfficiencyMode tests";
  ::Sleep(60000);
}

TEST(EfficiencyMode, LowersAndRestoresThePriorityOfTheWholeTree) {
  HANDLE child = nullptr;
  ASSERT_EQ(runChild("EfficiencyChild.Idles", L"VORSEL_TEST_IDLE", L"1", &child), 0);
  ASSERT_NE(child, nullptr);
  DWORD childPid = ::GetProcessId(child);

  WindowsProcessControl control;
  // The snapshot sees the child under this process.
  auto tree = processTree(static_cast<int>(::GetCurrentProcessId()), control.snapshot());
  EXPECT_NE(std::find(tree.begin(), tree.end(), static_cast<int>(childPid)), tree.end());

  EfficiencyMode mode(control, static_cast<int>(::GetCurrentProcessId()));
  EXPECT_TRUE(mode.set(true));
  EXPECT_FALSE(mode.set(true)) << "the state already in force changes nothing";
  EXPECT_EQ(::GetPriorityClass(::GetCurrentProcess()), static_cast<DWORD>(BELOW_NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(::GetPriorityClass(child), static_cast<DWORD>(BELOW_NORMAL_PRIORITY_CLASS));
  EXPECT_TRUE(mode.set(false));
  EXPECT_EQ(::GetPriorityClass(::GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(::GetPriorityClass(child), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));

  // A process that is gone is skipped, not an error.
  EXPECT_FALSE(control.throttle(0x7ffffff0, true));
  ::TerminateProcess(child, 0);
  ::WaitForSingleObject(child, 10000);
  ::CloseHandle(child);
}

}  // namespace
}  // namespace vorsel::host::platform
