// Single instance on Windows: a named mutex of the session is the lock; the holder serves a local
// named pipe, and later launches write their argument vector and working directory to it. Each
// message is a 4-byte little-endian length and the JSON text; the holder answers "ok".
#include "platform/single_instance.h"

#include "platform/launch_message.h"

#include "app_identity.h"
#include "platform/win32/registry.h"

#include <windows.h>
#include <sddl.h>

#include <boost/json.hpp>

#include <cstdio>
#include <memory>

namespace vorsel::host::platform {

namespace fs = std::filesystem;
namespace json = boost::json;
using win32::errorText;
using win32::narrow;

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
constexpr DWORD kTimeoutMs = 5000;

struct HandleCloser {
  void operator()(void* h) const {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The SID of the user a process runs as, as text; empty when it cannot be read.
std::wstring processUser(HANDLE process) {
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &rawToken)) return {};
  Handle token(rawToken);
  DWORD size = 0;
  ::GetTokenInformation(rawToken, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(rawToken, TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

std::wstring currentUser() { return processUser(::GetCurrentProcess()); }

// Whether process `pid` runs as this process's user.
bool sameUser(ULONG pid) {
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  std::wstring user = processUser(process.get());
  return !user.empty() && user == currentUser();
}

bool writeAll(HANDLE pipe, std::string_view data) {
  while (!data.empty()) {
    DWORD written = 0;
    if (!::WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

bool readExactly(HANDLE pipe, char* out, std::size_t size) {
  while (size > 0) {
    DWORD read = 0;
    if (!::ReadFile(pipe, out, static_cast<DWORD>(size), &read, nullptr) || read == 0) return false;
    out += read;
    size -= read;
  }
  return true;
}

bool writeMessage(HANDLE pipe, const std::string& text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  const char header[4] = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                          static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
  return writeAll(pipe, std::string_view(header, 4)) && writeAll(pipe, text);
}

bool readMessage(HANDLE pipe, std::string& text) {
  unsigned char header[4];
  if (!readExactly(pipe, reinterpret_cast<char*>(header), 4)) return false;
  std::size_t n = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::size_t>(header[3]) << 24);
  if (n > kMaxMessage) return false;
  text.resize(n);
  return readExactly(pipe, text.data(), n);
}

std::wstring mutexName(const fs::path& pipe) {
  std::wstring name = L"Local\\" + pipe.filename().wstring() + L".lock";
  return name;
}

bool forward(const fs::path& pipeName, const std::vector<std::string>& argv, const fs::path& cwd) {
  json::array args;
  for (const auto& a : argv) args.emplace_back(a);
  std::string message = json::serialize(json::object{{"argv", std::move(args)}, {"cwd", narrow(cwd.wstring())}});
  // The holder of the lock may still be setting up its pipe: retry for a few seconds.
  for (int attempt = 0; attempt < 50; ++attempt) {
    Handle pipe(::CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe.get() == INVALID_HANDLE_VALUE) {
      pipe.release();
      DWORD error = ::GetLastError();
      if (error == ERROR_PIPE_BUSY) ::WaitNamedPipeW(pipeName.c_str(), 100);
      else ::Sleep(100);
      continue;
    }
    // Another user cannot take the name (it carries our SID, and we check the server's user), so
    // the launch never goes to somebody else's program.
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(pipe.get(), &server) || !sameUser(server)) return false;
    std::string answer;
    return writeMessage(pipe.get(), message) && readMessage(pipe.get(), answer) && answer == "ok";
  }
  return false;
}

HANDLE makePipe(const fs::path& name) {
  return ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                                                  PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, 4096, 4096, kTimeoutMs, nullptr);
}

}  // namespace

fs::path defaultInstanceSocket() {
  std::wstring user = currentUser();
  if (user.empty()) return {};
  return fs::path(L"\\\\.\\pipe\\" + win32::widen(kIdentifier) + L"-" + user);
}

SingleInstance::Role SingleInstance::acquire(const std::vector<std::string>& argv, const fs::path& cwd,
                                             std::unique_ptr<SingleInstance>& primary, fs::path pipeName) {
  if (pipeName.empty()) pipeName = defaultInstanceSocket();
  if (pipeName.empty()) return Role::Failed;
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, mutexName(pipeName).c_str());
  DWORD error = ::GetLastError();
  if (!mutex) {
    std::fprintf(stderr, "single instance: cannot create the lock: %s\n", errorText(error).c_str());
    return Role::Failed;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    if (forward(pipeName, argv, cwd)) return Role::Forwarded;
    std::fprintf(stderr, "single instance: the running instance did not answer\n");
    return Role::Failed;
  }
  primary.reset(new SingleInstance(mutex, pipeName));
  return Role::Primary;
}

SingleInstance::SingleInstance(void* mutex, fs::path pipeName) : mutex_(mutex), socketPath_(std::move(pipeName)) {}

SingleInstance::~SingleInstance() {
  stopping_ = true;
  if (thread_.joinable()) {
    // Wake the listener blocked in ConnectNamedPipe by connecting to it once.
    for (int attempt = 0; attempt < 50; ++attempt) {
      HANDLE pipe = ::CreateFileW(socketPath_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (pipe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(pipe);
        break;
      }
      if (::GetLastError() == ERROR_PIPE_BUSY) ::WaitNamedPipeW(socketPath_.c_str(), 100);
      else ::Sleep(20);
    }
    thread_.join();
  }
  ::ReleaseMutex(mutex_);
  ::CloseHandle(mutex_);
}

void SingleInstance::listen(std::function<void(ForwardedLaunch)> onLaunch) {
  // The first pipe instance exists before listen() returns, so a launch right after finds it.
  HANDLE first = makePipe(socketPath_);
  thread_ = std::thread([this, first, onLaunch = std::move(onLaunch)] {
    HANDLE next = first;
    while (next != INVALID_HANDLE_VALUE) {
      Handle pipe(next);
      bool connected = ::ConnectNamedPipe(pipe.get(), nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
      if (stopping_) return;
      next = makePipe(socketPath_);
      ULONG client = 0;
      std::string message;
      if (!connected || !::GetNamedPipeClientProcessId(pipe.get(), &client) || !sameUser(client) ||
          !readMessage(pipe.get(), message)) {
        ::DisconnectNamedPipe(pipe.get());
        continue;
      }
      std::optional<ForwardedLaunch> launch = parseLaunchMessage(message);
      const bool valid = launch.has_value();
      if (valid) {
        writeMessage(pipe.get(), "ok");
        ::FlushFileBuffers(pipe.get());
      }
      ::DisconnectNamedPipe(pipe.get());
      if (valid) onLaunch(std::move(*launch));
    }
  });
}

}  // namespace vorsel::host::platform
