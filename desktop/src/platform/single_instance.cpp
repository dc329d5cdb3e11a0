/*
 * Keeps one instance per user with an flock on "<socket>.lock" beside a Unix stream socket.
 * acquire tries the lock without blocking. The winner removes any stale socket, binds, listens and
 * becomes Primary. A loser sends its launch as JSON, shuts down its writing side to mark the end,
 * and waits for "ok". listen's thread takes one connection at a time, checks the peer's uid, and
 * reads to the end of the stream within five seconds. It answers "ok" only to a message that
 * parseLaunchMessage accepts.
 */
#include "platform/single_instance.h"

#include "platform/launch_message.h"

#include "app_identity.h"
#include "platform/files.h"

#include <boost/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace vorsel::host::platform {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Received messages are capped at 1 MiB; readAll gives up once more than that has arrived.
constexpr std::size_t kMaxMessage = 1 << 20;

bool makeAddress(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  // The path and its terminating NUL must fit in sun_path; a longer path is refused rather than
  // cut short.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a peer that has already closed into an EPIPE error, instead of a SIGPIPE
    // that would end the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the peer shuts down its side, with a time limit for the whole message.
bool readAll(int fd, std::string& out, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The deadline covers the whole message, so a peer sending one byte at a time cannot stretch
    // the read past timeoutMs.
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Only the end of the stream counts as success; a time-out or an error returns false even when
    // part of the message has arrived.
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > kMaxMessage) return false;
  }
}

bool forward(const fs::path& socketPath, const std::vector<std::string>& argv, const fs::path& cwd) {
  sockaddr_un addr;
  if (!makeAddress(socketPath, addr)) return false;
  json::array args;
  for (const auto& a : argv) args.emplace_back(a);
  std::string message = json::serialize(json::object{{"argv", std::move(args)}, {"cwd", cwd.string()}});
  // The holder of the lock may still be setting up its socket: retry for a few seconds.
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // The write shutdown is what ends the primary's readAll; the primary then answers and
      // closes, which ends this side's read.
      bool ok = writeAll(fd, message) && ::shutdown(fd, SHUT_WR) == 0;
      std::string answer;
      ok = ok && readAll(fd, answer, 5000) && answer == "ok";
      ::close(fd);
      return ok;
    }
    ::close(fd);
    ::usleep(100 * 1000);
  }
  // Reached after 50 refused connects 100 ms apart, about five seconds in all.
  return false;
}

}  // namespace

fs::path defaultInstanceSocket() {
  fs::path dir = runtimeDirectory();
  return dir.empty() ? dir : dir / (std::string(kIdentifier) + ".sock");
}

SingleInstance::Role SingleInstance::acquire(const std::vector<std::string>& argv, const fs::path& cwd,
                                             std::unique_ptr<SingleInstance>& primary, fs::path socketPath) {
  if (socketPath.empty()) socketPath = defaultInstanceSocket();
  if (socketPath.empty()) return Role::Failed;
  fs::path lockPath = socketPath;
  lockPath += ".lock";
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) {
    std::fprintf(stderr, "single instance: cannot open %s: %s\n", lockPath.c_str(), std::strerror(errno));
    return Role::Failed;
  }
  // The lock belongs to the open file, so it is released when its holder closes the file or exits,
  // even by a crash.
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd);
    if (forward(socketPath, argv, cwd)) return Role::Forwarded;
    std::fprintf(stderr, "single instance: the running instance did not answer\n");
    return Role::Failed;
  }
  // We hold the lock, so any socket file left behind belongs to a process that is gone.
  ::unlink(socketPath.c_str());
  sockaddr_un addr;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || !makeAddress(socketPath, addr) || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 16) != 0) {
    std::fprintf(stderr, "single instance: cannot listen on %s: %s\n", socketPath.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
    ::close(lockFd);
    return Role::Failed;
  }
  ::chmod(socketPath.c_str(), 0600);
  primary.reset(new SingleInstance(lockFd, fd, socketPath));
  return Role::Primary;
}

SingleInstance::SingleInstance(int lockFd, int listenFd, fs::path socketPath)
    : lockFd_(lockFd), listenFd_(listenFd), socketPath_(std::move(socketPath)) {}

// The steps run in this order so that the lock is released last; no new primary can take it while
// this socket file still exists.
SingleInstance::~SingleInstance() {
  ::shutdown(listenFd_, SHUT_RDWR);
  // Shutting the socket down makes the blocked accept4 fail, so the thread returns. If listen was
  // never called, there is no thread to join.
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  ::unlink(socketPath_.c_str());
  ::close(lockFd_);
}

void SingleInstance::listen(std::function<void(ForwardedLaunch)> onLaunch) {
  thread_ = std::thread([this, onLaunch = std::move(onLaunch)] {
    for (;;) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the socket was shut down
      }
      ucred cred{};
      socklen_t len = sizeof cred;
      std::string message;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid() ||
          !readAll(fd, message, 5000)) {
        ::close(fd);
        continue;
      }
      std::optional<ForwardedLaunch> launch = parseLaunchMessage(message);
      const bool valid = launch.has_value();
      // An invalid message is closed without an answer, so the sender's forward fails. onLaunch
      // runs only after the close, so the sender does not wait on it.
      if (valid) writeAll(fd, "ok");
      ::close(fd);
      if (valid) onLaunch(std::move(*launch));
    }
  });
}

}  // namespace vorsel::host::platform
