// One running instance per user. The first launch holds a lock file and listens on a Unix socket in
// the user's runtime directory; every later launch sends its full argument vector and working
// directory there and ends. Only connections from the same user are accepted.
//
// On Windows the lock is a named mutex of the session and the socket a local named pipe whose name
// carries the user's SID; both ends check that the other process runs as the same user.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vorsel::host::platform {

struct ForwardedLaunch {
  std::vector<std::string> argv;
  std::filesystem::path workingDirectory;
};

class SingleInstance {
 public:
  enum class Role {
    Primary,    // this process is the instance; call listen()
    Forwarded,  // the running instance took the launch; end this process
    Failed,     // neither worked (reason on stderr); run without forwarding
  };

  // Takes the instance lock or forwards the launch to the holder. `socketPath` defaults to the
  // runtime directory's "app.vorsel.desktop.sock".
  static Role acquire(const std::vector<std::string>& argv, const std::filesystem::path& workingDirectory,
                      std::unique_ptr<SingleInstance>& primary, std::filesystem::path socketPath = {});

  ~SingleInstance();  // stops listening, removes the socket, releases the lock

  // Starts accepting forwarded launches on a thread of its own; `onLaunch` runs on that thread.
  void listen(std::function<void(ForwardedLaunch)> onLaunch);

  const std::filesystem::path& socketPath() const { return socketPath_; }

 private:
#ifdef _WIN32
  SingleInstance(void* mutex, std::filesystem::path pipeName);
  void* mutex_;
  std::atomic<bool> stopping_{false};
#else
  SingleInstance(int lockFd, int listenFd, std::filesystem::path socketPath);
  int lockFd_;
  int listenFd_;
#endif
  std::filesystem::path socketPath_;
  std::thread thread_;
};

// The socket in the runtime directory (on Windows the pipe "\\.\pipe\app.vorsel.desktop-" and the
// user's SID); empty when there is no usable one (acquire then fails).
std::filesystem::path defaultInstanceSocket();

}  // namespace vorsel::host::platform
