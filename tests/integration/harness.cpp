/*
 * Gives the integration tests a real service and devices that reach it through a proxy.
 * `ServiceProcess` forks the server binary and learns its port from the first line the server
 * prints. `FaultProxy` runs one blocking thread per client connection and can answer, cut or
 * refuse calls on demand. All its threads share one `State`, guarded by one mutex. Each `Device`
 * wires real HTTP, WebSocket and session clients onto the test's `io_context`. `runUntil` pumps
 * that loop, so a `Device` helper only returns once the loop has delivered its callback, and
 * `replica`, `engine` and `mutate` need a session from `open` first.
 */
#include "harness.h"

#include "model/entity_types.h"
#include "notes/note_mutations.h"
#include "store/ordering_keys.h"
#include "tasks/task_mutations.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace vorsel::integration {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

TempDir::TempDir(std::string_view prefix) {
  // mkdtemp replaces the trailing six X's in place; if it fails the test process aborts, since
  // nothing can run without the directory.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when the directory is already gone.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::shared_ptr<const MutationRegistry> domainRegistry() {
  // Built once on first use; every Device without its own registry shares this one.
  static const auto registry = [] {
    auto r = std::make_shared<MutationRegistry>();
    registerTaskMutations(*r);
    registerNoteMutations(*r);
    return r;
  }();
  return registry;
}

// The deadline is checked only between 2 ms slices, so a wait can overshoot by a slice plus the
// longest handler.
bool runUntil(asio::io_context& io, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // run_for leaves the context stopped once it runs out of work; without restart each later
  // run_for would return at once and the loop would spin until the deadline.
  io.restart();
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    io.run_for(std::chrono::milliseconds(2));
    io.restart();
  }
  return true;
}

// ---- ServiceProcess -------------------------------------------------------------------------------

ServiceProcess::ServiceProcess(std::filesystem::path dir) : dir_(std::move(dir)) {
  std::filesystem::create_directories(dir_);
}

ServiceProcess::~ServiceProcess() { stop(); }

void ServiceProcess::start(std::uint16_t port) {
  // Calling start on a running service does nothing and keeps its old port.
  if (running()) return;
  int out[2];
  // dup2 below copies the write end onto stdout without close-on-exec, so only that copy survives
  // the exec.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string db = "sqlite:" + database().string();
  std::string portText = std::to_string(port);
  std::string log = (dir_ / "service.log").string();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    ::dup2(out[1], STDOUT_FILENO);
    // If the log cannot be opened the server keeps the test's stderr.
    int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    // Nothing of the test's own (sockets, database files, locks) may live on in the server.
    ::close_range(3, ~0U, 0);
    // The flags give codeless sign-in and no rate limits, and the binary path is fixed at build
    // time; _exit(127) ends the forked copy if exec fails, without running the test's destructors.
    const char* argv[] = {VORSEL_SERVER_BINARY, "--db", db.c_str(), "--port", portText.c_str(), "--codeless",
                          "--rate-limit-address", "0", "--rate-limit-account", "0", "--threads", "2", nullptr};
    ::execv(VORSEL_SERVER_BINARY, const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(out[1]);
  // Stored before reading so that kill() below can reap the child if it never reports.
  pid_ = pid;
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos) {
    // Recomputed on each pass so that all reads together stay within the 30 s.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    pollfd p{out[0], POLLIN, 0};
    // A time-out, a poll error or end of output ends the wait; the check below then fails with
    // whatever was read.
    if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
    char buffer[256];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  auto colon = line.rfind(':');
  if (line.find("listening on") == std::string::npos || colon == std::string::npos) {
    // Killed and reaped before throwing so no half-started server lingers.
    kill();
    throw std::runtime_error("vorsel-server did not start: " + line);
  }
  port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
}

// SIGKILL followed by a blocking waitpid leaves no zombie; pid_ = -1 makes later kill or stop
// calls do nothing.
void ServiceProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void ServiceProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // 500 polls of 10 ms give the server about 5 s to exit on SIGTERM before kill() forces it.
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill();
}

void ServiceProcess::sql(const std::string& statement) const {
  sqlite3* db = nullptr;
  if (sqlite3_open(database().c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open the service database");
  // Waits up to 5000 ms for the running server's locks instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  int rc = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error);
  // Copied before sqlite3_free releases the message.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("SQL failed: " + message);
}

// ---- FaultProxy -----------------------------------------------------------------------------------

struct FaultProxy::State {
  // Every socket of the proxy belongs to this context; it lives as long as the state, so that no
  // socket outlives it (the proxy joins every thread before letting go of the state).
  std::shared_ptr<asio::io_context> io = std::make_shared<asio::io_context>();
  std::mutex mutex;
  // Key is "METHOD path" or a bare path, mapped to the number of calls still to fail and the
  // answer to give; entries at zero stay but no longer match.
  std::map<std::string, std::pair<int, Fault>> faults;
  bool offline = false;
  bool stopping = false;
  std::vector<int> sockets;  // every open socket, both sides
  std::function<void(const std::string&)> hook;
  std::function<bool(const std::string&)> answeredHook;
  // Every request, including those answered by a fault or dropped while offline, is recorded by
  // path.
  std::map<std::string, std::vector<Call>> calls;
  std::list<std::thread> threads;
  // Kept so the destructor can shut it and wake the blocking accept.
  int listener = -1;

  void track(int fd) {
    std::lock_guard lock(mutex);
    sockets.push_back(fd);
  }
  void forget(int fd) {
    std::lock_guard lock(mutex);
    sockets.erase(std::remove(sockets.begin(), sockets.end(), fd), sockets.end());
  }
  // Callers hold the mutex. It uses shutdown, not close, so the owning threads' blocking reads
  // fail and those threads close their own sockets.
  void cutAll() {
    for (int fd : sockets) ::shutdown(fd, SHUT_RDWR);
  }
};

namespace {

// "/api/v1/x?a=1" becomes "/api/v1/x"; without a '?' find gives npos and the whole target is kept.
std::string pathOf(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

// Copies one direction until a read or write fails, then shuts both sockets so the opposite
// direction's blocking read also ends and its thread can be joined.
void pipeBytes(tcp::socket& from, tcp::socket& to) {
  char buffer[16384];
  boost::system::error_code ec;
  for (;;) {
    std::size_t n = from.read_some(asio::buffer(buffer), ec);
    if (ec) break;
    asio::write(to, asio::buffer(buffer, n), ec);
    if (ec) break;
  }
  to.shutdown(tcp::socket::shutdown_both, ec);
  from.shutdown(tcp::socket::shutdown_both, ec);
}

// Runs on its own thread for one client connection, reading requests in a loop. The upstream
// connection opens on the first forwarded request and is reused for later ones on this connection.
void serveClient(std::shared_ptr<FaultProxy::State> state, tcp::socket client, std::uint16_t upstreamPort) {
  // Only blocking calls are used; the context is never run and only owns the sockets.
  asio::io_context& io = static_cast<asio::io_context&>(client.get_executor().context());
  int clientFd = client.native_handle();
  state->track(clientFd);
  std::optional<tcp::socket> upstream;
  beast::flat_buffer clientBuffer;
  beast::flat_buffer upstreamBuffer;
  auto connectUpstream = [&]() -> bool {
    upstream.emplace(io);
    boost::system::error_code ec;
    upstream->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), upstreamPort), ec);
    if (ec) {
      upstream.reset();
      return false;
    }
    state->track(upstream->native_handle());
    upstreamBuffer.clear();
    return true;
  };
  try {
    for (;;) {
      http::request_parser<http::string_body> parser;
      // 256u << 20 is 268435456 bytes, so large bodies pass the parser.
      parser.body_limit(256u << 20);
      http::read(client, clientBuffer, parser);
      auto request = parser.release();
      std::string path = pathOf(request.target());
      std::optional<FaultProxy::Fault> fault;
      {
        std::lock_guard lock(state->mutex);
        // Recorded before the offline and fault checks, so callsTo counts refused calls too.
        state->calls[path].push_back({std::chrono::steady_clock::now(), request.body(),
                                      std::string(request[http::field::authorization])});
        if (state->offline) break;
        // The method-specific key is tried first. After failNext("POST /api/v1/appearance", 1, f),
        // the first POST gets f, its count drops to 0 and the next POST is forwarded; a GET to
        // that path never matches.
        for (const std::string& key : {std::string(request.method_string()) + " " + path, path}) {
          if (auto it = state->faults.find(key); it != state->faults.end() && it->second.first > 0) {
            --it->second.first;
            fault = it->second.second;
            break;
          }
        }
      }
      if (fault) {
        // The fault keeps the connection open if the client asked, and the loop reads the next
        // request without touching the service.
        http::response<http::string_body> response{static_cast<http::status>(fault->status), request.version()};
        response.set(http::field::content_type, "application/json");
        response.body() = fault->body;
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        http::write(client, response);
        continue;
      }
      if (!upstream && !connectUpstream()) break;  // the service is down: the caller sees the connection drop
      // After an upgrade the connection carries raw bytes both ways, including the service's
      // upgrade answer. This thread pumps client to service and a second thread pumps back, until
      // either side closes.
      if (beast::websocket::is_upgrade(request)) {
        http::write(*upstream, request);
        // The bytes already read past the upgrade request belong to the socket.
        if (clientBuffer.size() > 0) asio::write(*upstream, clientBuffer.data());
        std::thread back([&] { pipeBytes(*upstream, client); });
        pipeBytes(client, *upstream);
        back.join();
        break;
      }
      http::write(*upstream, request);
      // Copied under the lock and called outside it, so a hook may call proxy methods that take
      // the same mutex.
      std::function<void(const std::string&)> hook;
      {
        std::lock_guard lock(state->mutex);
        hook = state->hook;
      }
      if (hook) hook(path);
      http::response_parser<http::string_body> responseParser;
      responseParser.body_limit(256u << 20);
      // upstreamBuffer lives across requests, since bytes read past one response belong to the
      // next on the same connection.
      http::read(*upstream, upstreamBuffer, responseParser);
      auto response = responseParser.release();
      std::function<bool(const std::string&)> answered;
      {
        std::lock_guard lock(state->mutex);
        answered = state->answeredHook;
      }
      // Returning true skips the write, so the cleanup below closes the client's connection
      // although the service did the work.
      if (answered && answered(path)) break;
      // Read before the write; when the service ends the connection, the client's connection ends
      // too.
      bool keep = response.keep_alive();
      http::write(client, response);
      if (!keep) break;
    }
  } catch (const std::exception&) {
    // Either side went away.
  }
  boost::system::error_code ec;
  // Each socket is forgotten before it is closed, so cutAll never shuts a descriptor number the
  // system may already have reused.
  if (upstream) {
    state->forget(upstream->native_handle());
    upstream->close(ec);
  }
  state->forget(clientFd);
  client.close(ec);
}

}  // namespace

FaultProxy::FaultProxy(std::string upstreamHost, std::uint16_t upstreamPort)
    : state_(std::make_shared<State>()), upstreamPort_(upstreamPort) {
  (void)upstreamHost;
  auto io = state_->io;
  auto acceptor = std::make_shared<tcp::acceptor>(*io);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  acceptor->open(endpoint.protocol());
  acceptor->set_option(asio::socket_base::reuse_address(true));
  acceptor->bind(endpoint);
  acceptor->listen();
  // Port 0 lets the system choose; the chosen port is read back for origin().
  port_ = acceptor->local_endpoint().port();
  state_->listener = acceptor->native_handle();
  // The thread holds its own reference to the state. The upstream port is loaded at each accept,
  // so setUpstreamPort affects only later connections.
  acceptThread_ = std::thread([this, io = io.get(), acceptor, state = state_] {
    for (;;) {
      tcp::socket socket(*io);
      boost::system::error_code ec;
      acceptor->accept(socket, ec);
      // The lock is held while the connection thread is added, so the destructor's swap cannot
      // miss one.
      std::lock_guard lock(state->mutex);
      if (state->stopping) break;
      if (ec) continue;
      // Offline connections are accepted and closed at once, so callers see them drop.
      if (state->offline) {
        socket.close(ec);
        continue;
      }
      socket.set_option(tcp::no_delay(true), ec);
      state->threads.emplace_back(
          [state, s = std::move(socket), port = upstreamPort_.load()]() mutable { serveClient(state, std::move(s), port); });
    }
  });
}

// The order matters: set stopping and shut the listener so accept returns and the loop exits; cut
// connections so serving threads finish; join the accept thread so no thread is added; then join
// the serving threads.
FaultProxy::~FaultProxy() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    ::shutdown(state_->listener, SHUT_RDWR);
    state_->cutAll();
  }
  acceptThread_.join();
  std::list<std::thread> threads;
  {
    std::lock_guard lock(state_->mutex);
    threads.swap(state_->threads);
  }
  for (auto& t : threads) t.join();
}

void FaultProxy::failNext(const std::string& path, int count, Fault fault) {
  std::lock_guard lock(state_->mutex);
  // Replaces any earlier entry for the same key; a count of 0 disables it.
  state_->faults[path] = {count, std::move(fault)};
}

void FaultProxy::setOffline(bool offline) {
  std::lock_guard lock(state_->mutex);
  state_->offline = offline;
  // Going back online only stops refusing; connections already cut stay cut.
  if (offline) state_->cutAll();
}

void FaultProxy::onForwarded(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(state_->mutex);
  state_->hook = std::move(hook);
}

void FaultProxy::onAnswered(std::function<bool(const std::string&)> hook) {
  std::lock_guard lock(state_->mutex);
  state_->answeredHook = std::move(hook);
}

std::vector<FaultProxy::Call> FaultProxy::callsTo(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->calls.find(path);
  return it == state_->calls.end() ? std::vector<Call>{} : it->second;
}

std::map<std::string, std::vector<FaultProxy::Call>> FaultProxy::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

// ---- Device ---------------------------------------------------------------------------------------

Device::Device(asio::io_context& io, std::string origin, std::filesystem::path dir, Options options)
    : io_(io), dir_(std::move(dir)) {
  // Everything a device keeps lives under its own directory, so devices with different directories
  // share nothing on disk.
  std::filesystem::path appData = dir_ / "appdata";
  std::filesystem::create_directories(appData);
  local_ = std::make_shared<LocalKeyStore>(appData);
  tokens_ = bindTokenToOrigin(std::make_shared<FileTokenStore>(appData), origin);
  Scheduler* scheduler = options.scheduler;
  // Without a scheduler in the options the device makes and owns one on the test loop.
  if (!scheduler) {
    ownScheduler_ = std::make_unique<AsioScheduler>(io_);
    scheduler = ownScheduler_.get();
  }
  ApiClientOptions api;
  api.origin = std::move(origin);
  api.deviceId = deviceId(local_.get());
  api.tokens = tokens_;
  api.http = net::makeHttpClient(io_);
  api_ = std::make_shared<ApiClient>(std::move(api));
  sessionClient_ = std::make_shared<SessionClient>(api_);
  PendingRevocationsOptions revocations;
  revocations.slot = std::make_shared<FileTokenStore>(appData, "sessions-to-end");
  revocations.origin = api_->origin();
  revocations.api = api_;
  revocations.scheduler = scheduler;
  revocations.platform = &platform_;
  revocations_ = PendingRevocations::create(std::move(revocations));

  AccountSessionsOptions o;
  o.loop = &io_;
  o.api = api_;
  o.sessionClient = sessionClient_;
  o.local = local_;
  o.sockets = net::makeWebSocketClient(io_);
  o.scheduler = scheduler;
  o.clock = options.clock ? options.clock : &SystemClock::instance();
  o.random = options.random;
  o.registry = options.registry ? options.registry : domainRegistry();
  o.platform = &platform_;
  o.dataDir = appData;
  o.refreshAppearance = std::move(options.refreshAppearance);
  o.revocations = revocations_;
  // Work still in flight when the device is gone must not reach it.
  std::weak_ptr<bool> alive = alive_;
  // Both callbacks check the weak flag, which the destructor clears, so calls arriving after the
  // device is gone touch nothing.
  o.log = [this, alive](std::string_view line) {
    if (alive.lock()) log_.emplace_back(line);
  };
  o.signedOut = [this, alive](const std::string&) {
    if (alive.lock()) ++signedOut_;
  };
  sessions_ = AccountSessions::create(std::move(o));
}

Device::~Device() {
  // Disposes the session while the members it may call back into still exist, then drops the flag.
  closeWindow();
  alive_.reset();
}

// Two steps, a start call and then a verify call with the fixed code "000000". `body` is captured
// by reference and stays alive because runUntil waits here. `finished` is set on every outcome, so
// a failure ends the wait early and then throws.
std::string Device::signUp(const std::string& email, const std::string& username) {
  std::optional<std::string> userId;
  bool finished = false;
  json::object body{{"email", email}, {"password", "correct horse battery staple"}, {"username", username},
                    {"name", username}, {"locale", "ru"}, {"timezone", "Europe/Moscow"}};
  api_->accountAction("/api/v1/auth/sign-up/start", body, [&](auto, std::optional<ApiCallError> error) {
    if (error) {
      ADD_FAILURE() << "sign-up start: " << error->status << " " << error->rule;
      finished = true;
      return;
    }
    body["code"] = "000000";
    api_->accountAction("/api/v1/auth/sign-up/verify", body, [&](std::optional<json::object> r, auto error) {
      if (!error && r) userId = std::string(r->at("user").at("id").as_string());
      finished = true;
    });
  });
  EXPECT_TRUE(runUntil(io_, [&] { return finished; }));
  if (!userId) throw std::runtime_error("sign-up failed");
  return *userId;
}

// Same two steps as signUp, but a failed start is not itself reported as a test failure; only the
// missing user id throws.
std::string Device::signIn(const std::string& email) {
  std::optional<std::string> userId;
  bool finished = false;
  json::object body{{"email", email}, {"password", "correct horse battery staple"}};
  api_->accountAction("/api/v1/auth/sign-in/start", body, [&](auto, std::optional<ApiCallError> error) {
    if (error) {
      finished = true;
      return;
    }
    body["code"] = "000000";
    api_->accountAction("/api/v1/auth/sign-in/verify", body, [&](std::optional<json::object> r, auto error) {
      if (!error && r) userId = std::string(r->at("user").at("id").as_string());
      finished = true;
    });
  });
  EXPECT_TRUE(runUntil(io_, [&] { return finished; }));
  if (!userId) throw std::runtime_error("sign-in failed");
  return *userId;
}

// The device keeps the session only on success; rejected mutations and auth expiries are then
// counted in its own fields.
std::shared_ptr<AccountSession> Device::open(const std::string& userId, std::optional<VorselError>* error) {
  bool finished = false;
  std::shared_ptr<AccountSession> opened;
  sessions_->openSession(userId, [&](std::shared_ptr<AccountSession> s, std::optional<VorselError> e) {
    opened = std::move(s);
    if (error) *error = std::move(e);
    finished = true;
  });
  EXPECT_TRUE(runUntil(io_, [&] { return finished; }));
  if (!opened) return nullptr;
  userId_ = userId;
  session_ = opened;
  std::weak_ptr<bool> alive = alive_;
  session_->rejected.subscribe([this, alive](const json::object& envelope, const VorselError& e) {
    if (alive.lock()) rejected_.emplace_back(envelope, e);
  });
  session_->authExpired.subscribe([this, alive] {
    if (alive.lock()) ++authExpired_;
  });
  return opened;
}

void Device::signOut(bool wipe) {
  SignOutResult result = signOut(wipe ? SignOutMode::Wipe : SignOutMode::Keep);
  EXPECT_TRUE(result.signedOut) << result.unsent << " changes unsent";
}

// Waits up to 60 s; a default result is returned on time-out, and the session is kept unless
// sign-out succeeded.
SignOutResult Device::signOut(SignOutMode mode) {
  std::optional<SignOutResult> result;
  sessions_->closeSession(userId_, mode, [&](SignOutResult r) { result = r; });
  EXPECT_TRUE(runUntil(io_, [&] { return result.has_value(); }, std::chrono::seconds(60)));
  if (result && result->signedOut) session_.reset();
  return result.value_or(SignOutResult{});
}

// Does nothing without a session; the session is dropped even if disposal did not finish in time.
void Device::closeWindow() {
  if (!session_) return;
  bool finished = false;
  session_->dispose([&] { finished = true; });
  runUntil(io_, [&] { return finished; });
  session_.reset();
}

// Needs an open session, since replica() dereferences it; exceptions from the mutation are
// rethrown here.
std::int64_t Device::mutate(std::string_view name, json::object args) {
  return onLoop(io_, [&] { return replica().mutate(name, args); });
}

void Device::createTask(const std::string& id, const std::string& title) {
  // Each key comes after this device's previous one, so its tasks keep creation order; the first
  // uses no lower bound.
  lastKey_ = keyAfter(lastKey_.empty() ? std::nullopt : std::optional<std::string_view>(lastKey_));
  mutate("task.create", {{"id", id}, {"title", title}, {"sortKey", lastKey_}});
}

// Posted so the pass starts from the loop; waits up to 60 s and returns no error on time-out.
std::optional<VorselError> Device::syncNow() {
  bool finished = false;
  std::optional<VorselError> result;
  asio::post(io_, [&] {
    engine().syncNow([&](const std::optional<VorselError>& r) {
      result = r;
      finished = true;
    });
  });
  EXPECT_TRUE(runUntil(io_, [&] { return finished; }, std::chrono::seconds(60)));
  return result;
}

bool Device::waitIdle(std::chrono::milliseconds limit) {
  return runUntil(io_, [&] {
    // Idle needs all three: no pass running, no pending mutations and the status reporting idle.
    return !engine().running() && replica().pendingCount() == 0 && status().state == sync_state::kIdle;
  }, limit);
}

std::map<std::string, std::string> Device::taskTitles() const {
  std::map<std::string, std::string> out;
  // Records for which isLive is false are left out.
  for (const auto& t : replica().store().all(EntityType::Task))
    if (isLive(t)) out.emplace(std::string(textOr(*t, "id")), std::string(textOr(*t, "title")));
  return out;
}

Record Device::task(const std::string& id) const { return replica().store().get(EntityType::Task, id); }

}  // namespace vorsel::integration
