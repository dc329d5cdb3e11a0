// What the integration tests run on: the real `vorsel-server` started on a loopback port and ended
// by its PID, an HTTP proxy in front of it that can fail calls or cut the network on purpose, and
// devices: each with its own app data directory, local keys, token file, network clients and
// account sessions, all on the test's engine loop.
#pragma once

#include "net/net.h"
#include "session/account_session.h"
#include "session/session_state.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vorsel::integration {

// A new directory under the system's temporary directory, named `prefix` and six random characters;
// removed with everything in it when the object goes.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The task and note mutations, as the service runs them.
std::shared_ptr<const MutationRegistry> domainRegistry();

// Runs the loop until `done()` holds or `limit` passes; false on the time-out.
bool runUntil(boost::asio::io_context& io, const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::seconds(30));

// Runs `f` on the loop (where replicas and engines insist on being used) and returns its result.
template <class F>
auto onLoop(boost::asio::io_context& io, F f) -> decltype(f());

class ServiceProcess {
 public:
  explicit ServiceProcess(std::filesystem::path dir);
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Starts the binary (codeless, no rate limits) on `port` (0: a free one) and waits until it
  // listens.
  void start(std::uint16_t port = 0);
  // Ends it at once, as a crash would (SIGKILL), and reaps it.
  void kill();
  // Asks it to stop (SIGTERM) and reaps it.
  void stop();
  bool running() const { return pid_ > 0; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::uint16_t port() const { return port_; }
  std::filesystem::path database() const { return dir_ / "service.sqlite3"; }
  // Runs SQL on the service's database (for what the service offers no call for).
  void sql(const std::string& statement) const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// An HTTP proxy on its own loopback port in front of the service. It forwards requests and
// WebSocket upgrades; on request it answers calls to a path itself, cuts every connection, or
// refuses new ones.
class FaultProxy {
 public:
  struct Fault {
    int status = 503;
    std::string body;  // JSON
  };

  explicit FaultProxy(std::string upstreamHost, std::uint16_t upstreamPort);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void setUpstreamPort(std::uint16_t port) { upstreamPort_ = port; }

  // The next `count` calls to `path` get `fault` instead of reaching the service. A `path` written
  // as "POST /api/…" takes only the calls of that method.
  void failNext(const std::string& path, int count, Fault fault);
  // Offline: every open connection is cut and new ones are closed at once.
  void setOffline(bool offline);
  // Runs (on the proxy's thread) after a request to `path` has been handed to the service.
  void onForwarded(std::function<void(const std::string& path)> hook);
  // Runs (on the proxy's thread) when the service has answered a request to `path`; returning true
  // withholds the answer and cuts the caller's connection.
  void onAnswered(std::function<bool(const std::string& path)> hook);
  struct Call {
    std::chrono::steady_clock::time_point at;
    std::string body;
    std::string authorization;  // the header as sent, empty when absent
  };
  // Calls to `path` that reached the proxy, in order.
  std::vector<Call> callsTo(const std::string& path) const;
  // Every call that reached the proxy, by path.
  std::map<std::string, std::vector<Call>> calls() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
  std::atomic<std::uint16_t> upstreamPort_;
  std::thread acceptThread_;
};

// One device of the account.
class Device {
 public:
  struct Options {
    std::shared_ptr<const MutationRegistry> registry;
    // Timers and clock; the real ones when unset.
    Scheduler* scheduler = nullptr;
    const Clock* clock = nullptr;
    RandomUnit random;
    // Runs when the session would re-read the appearance (realtime notice, ready, poll, shown).
    std::function<void()> refreshAppearance;
  };

  Device(boost::asio::io_context& io, std::string origin, std::filesystem::path dir, Options options);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Codeless sign-up and sign-in through the account calls; the user id.
  std::string signUp(const std::string& email, const std::string& username);
  std::string signIn(const std::string& email);
  // Opens the account session of `userId` and waits for it (null and the error on failure).
  std::shared_ptr<AccountSession> open(const std::string& userId, std::optional<VorselError>* error = nullptr);
  // Signs out (wiping or not) and waits for it.
  void signOut(bool wipe);
  // Asks for a sign-out and waits for its answer.
  SignOutResult signOut(SignOutMode mode);
  // Ends the session without signing out, as closing the window does.
  void closeWindow();

  std::shared_ptr<AccountSession> session() const { return session_; }
  Replica& replica() const { return *session_->replica(); }
  SyncEngine& engine() const { return *session_->sync(); }
  const SyncStatus& status() const { return session_->sync()->getStatus(); }

  // Runs a mutation on the loop; the envelope's seq.
  std::int64_t mutate(std::string_view name, json::object args);
  // Creates a task in the inbox (with the next ordering key of this device).
  void createTask(const std::string& id, const std::string& title);
  // A pass, waited for; its result.
  std::optional<VorselError> syncNow();
  // Waits until no pass runs, nothing is pending and the status is idle.
  bool waitIdle(std::chrono::milliseconds limit = std::chrono::seconds(30));

  // The live tasks' ids and titles, and the record of one.
  std::map<std::string, std::string> taskTitles() const;
  Record task(const std::string& id) const;

  PlatformEvents& platform() { return platform_; }
  ApiClient& api() { return *api_; }
  LocalKeyStore& local() { return *local_; }
  // The token as the clients see it: bound to the origin this device talks to.
  TokenStore& tokens() { return *tokens_; }
  PendingRevocations& revocations() { return *revocations_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::vector<std::pair<json::object, VorselError>>& rejected() { return rejected_; }
  int authExpired() const { return authExpired_; }
  int signedOut() const { return signedOut_; }
  std::vector<std::string>& log() { return log_; }

 private:
  boost::asio::io_context& io_;
  std::filesystem::path dir_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<LocalKeyStore> local_;
  std::shared_ptr<TokenStore> tokens_;
  std::unique_ptr<AsioScheduler> ownScheduler_;
  std::shared_ptr<ApiClient> api_;
  std::shared_ptr<SessionClient> sessionClient_;
  PlatformEvents platform_;
  std::shared_ptr<PendingRevocations> revocations_;
  std::shared_ptr<AccountSessions> sessions_;
  std::shared_ptr<AccountSession> session_;
  std::string userId_;
  std::string lastKey_;
  std::vector<std::pair<json::object, VorselError>> rejected_;
  int authExpired_ = 0;
  int signedOut_ = 0;
  std::vector<std::string> log_;
};

template <class F>
auto onLoop(boost::asio::io_context& io, F f) -> decltype(f()) {
  using R = decltype(f());
  std::exception_ptr error;
  bool done = false;
  if constexpr (std::is_void_v<R>) {
    boost::asio::post(io, [&] {
      try {
        f();
      } catch (...) {
        error = std::current_exception();
      }
      done = true;
    });
    runUntil(io, [&] { return done; });
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<R> result;
    boost::asio::post(io, [&] {
      try {
        result.emplace(f());
      } catch (...) {
        error = std::current_exception();
      }
      done = true;
    });
    runUntil(io, [&] { return done; });
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}

}  // namespace vorsel::integration
