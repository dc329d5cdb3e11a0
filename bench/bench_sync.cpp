// Sync through the real vorsel-server on a loopback port:
//   1. the first sync of a fresh device for an account of 10,000 tasks and 1,000 notes, until its
//      store holds them and the status is idle (goal 1.5 s);
//   2. how long a mutation on device A takes to reach device B's store through a realtime notice,
//      p50 and p99 (goal p50 60 ms; 30 ms of it is the push delay after a mutation).
// The server binary is found beside this program's build tree, or in $VORSEL_SERVER.
#include "model/ids.h"
#include "net/net.h"
#include "notes/note_mutations.h"
#include "session/account_session.h"
#include "store/ordering_keys.h"
#include "tasks/task_mutations.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace vorsel;
using Steady = std::chrono::steady_clock;

namespace {

// These counts are also the finish line for the fresh device: its first sync counts as done only
// when its store holds exactly this many tasks and notes.
constexpr int kTasks = 10'000;
constexpr int kNotes = 1'000;
// With 200 samples, percentile picks index round(0.99 × 199) = 197 for p99, the third largest
// latency, and index 100 for p50.
constexpr int kLatencyRounds = 200;

// std::exit does not unwind the stack, so ~Server never runs here; the server child still dies
// through the parent-death signal it sets after fork.
[[noreturn]] void fail(const std::string& message) {
  std::cerr << "bench_sync: " << message << std::endl;
  std::exit(1);
}

// Without $VORSEL_SERVER, the path is built from this program's own location, two directories up:
// /build/bench/bench_sync gives /build/service/vorsel-server.
fs::path serverBinary() {
  if (const char* env = std::getenv("VORSEL_SERVER")) return env;
  return fs::canonical("/proc/self/exe").parent_path().parent_path() / "service" / "vorsel-server";
}

// Runs the loop in 1 ms slices and checks `done` before each slice, so it returns true at once if
// `done` already holds; returns false once `limit` (120 s by default) has passed.
bool runUntil(asio::io_context& io, const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  auto deadline = Steady::now() + limit;
  // run_for leaves the context stopped when it runs out of work or time, and a stopped context
  // does nothing on the next run, so it is restarted before every slice.
  io.restart();
  while (!done()) {
    if (Steady::now() > deadline) return false;
    io.run_for(std::chrono::milliseconds(1));
    io.restart();
  }
  return true;
}

// A server child process; `origin` is the base URL the server printed, and it is set only by
// start.
struct Server {
  pid_t pid = -1;
  std::string origin;

  void start(const fs::path& dir) {
    int out[2];
    // dup2 does not copy O_CLOEXEC, so the child's stdout stays open across execv while the
    // original pipe ends close.
    if (::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
    std::string binary = serverBinary().string();
    std::string db = "sqlite:" + (dir / "service.sqlite3").string();
    pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], STDOUT_FILENO);
      // Nothing of the test's own (sockets, database files, locks) may live on in the server.
      ::close_range(3, ~0U, 0);
      // Port 0 leaves the choice of port to the server, which is why start reads the address back
      // from its first line of output.
      const char* argv[] = {binary.c_str(), "--db", db.c_str(), "--port", "0", "--codeless", "--rate-limit-address",
                            "0", "--rate-limit-account", "0", nullptr};
      ::execv(binary.c_str(), const_cast<char* const*>(argv));
      ::_exit(127);
    }
    ::close(out[1]);
    // Reads until a newline arrives; the loop also stops on a 30 s poll timeout, an error or end
    // of file, which leaves `line` without an address.
    std::string line;
    while (line.find('\n') == std::string::npos) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 30'000) <= 0) break;
      char buffer[256];
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    auto at = line.find("http://");
    if (at == std::string::npos) fail("the server did not start (" + binary + ")");
    origin = line.substr(at, line.find('\n') - at);
  }
  // SIGTERM and then waitpid, so the child is reaped; pid is still -1 if start never forked.
  ~Server() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// Every device shares one registry that knows both the task and the note mutations.
std::shared_ptr<const MutationRegistry> registry() {
  auto r = std::make_shared<MutationRegistry>();
  registerTaskMutations(*r);
  registerNoteMutations(*r);
  return r;
}

// One device: local keys, token file, clients and account sessions in its own directory.
struct Device {
  // Each directory holds its own local keys, and the device id is derived from them, so separate
  // directories give separate devices.
  Device(asio::io_context& io, const std::string& origin, const fs::path& dir,
         std::shared_ptr<const MutationRegistry> reg)
      : io(io), local(std::make_shared<LocalKeyStore>(dir)), scheduler(io) {
    tokens = std::make_shared<FileTokenStore>(dir);
    ApiClientOptions a;
    a.origin = origin;
    a.deviceId = deviceId(local.get());
    a.tokens = tokens;
    a.http = net::makeHttpClient(io);
    api = std::make_shared<ApiClient>(std::move(a));
    sessionClient = std::make_shared<SessionClient>(api);
    AccountSessionsOptions o;
    o.loop = &io;
    o.api = api;
    o.sessionClient = sessionClient;
    o.local = local;
    o.sockets = net::makeWebSocketClient(io);
    o.scheduler = &scheduler;
    o.registry = std::move(reg);
    o.platform = &platform;
    o.dataDir = dir;
    o.log = [](std::string_view) {};
    sessions = AccountSessions::create(std::move(o));
  }

  // The verify call is nested in the start callback, so it runs only after start succeeds. It adds
  // the code "000000" to the same body and returns the user id from the reply.
  std::string account(const std::string& step, json::object body) {
    std::string userId;
    bool done = false;
    api->accountAction("/api/v1/auth/" + step + "/start", body, [&](auto, auto error) {
      if (error) fail(step + " failed");
      body["code"] = "000000";
      api->accountAction("/api/v1/auth/" + step + "/verify", body, [&](std::optional<json::object> r, auto error) {
        if (error || !r) fail(step + " failed");
        userId = std::string(r->at("user").at("id").as_string());
        done = true;
      });
    });
    // The callbacks capture this frame's locals by reference. They stay alive because this frame
    // waits here; on timeout fail ends the process.
    if (!runUntil(io, [&] { return done; })) fail(step + " timed out");
    return userId;
  }

  void open(const std::string& userId) {
    bool done = false;
    sessions->openSession(userId, [&](std::shared_ptr<AccountSession> s, std::optional<VorselError> e) {
      if (!s) fail("open: " + e->message());
      session = std::move(s);
      done = true;
    });
    if (!runUntil(io, [&] { return done; })) fail("open timed out");
  }

  // Idle means no sync is running, no local mutations are waiting to upload, and the reported
  // state is kIdle.
  bool idle() const {
    return !session->sync()->running() && session->replica()->pendingCount() == 0 &&
           session->sync()->getStatus().state == sync_state::kIdle;
  }

  // The result of runUntil is ignored, so close returns after 120 s even if dispose never calls
  // back.
  void close() {
    bool done = false;
    session->dispose([&] { done = true; });
    runUntil(io, [&] { return done; });
  }

  asio::io_context& io;
  std::shared_ptr<LocalKeyStore> local;
  AsioScheduler scheduler;
  std::shared_ptr<FileTokenStore> tokens;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<SessionClient> sessionClient;
  PlatformEvents platform;
  std::shared_ptr<AccountSessions> sessions;
  std::shared_ptr<AccountSession> session;
};

// The vector is taken by value, so sorting it leaves the caller's copy in its original order. The
// index is rounded to the nearest rank.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(i, values.size() - 1)];
}

}  // namespace

int main() {
  // Line buffering makes each result appear as soon as it is printed, even when the output goes to
  // a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // mkdtemp fills in the XXXXXX in place, so `pattern` then holds the real directory name.
  std::string pattern = (fs::temp_directory_path() / "vorsel-bench-sync-XXXXXX").string();
  if (!mkdtemp(pattern.data())) fail("temporary directory");
  fs::path root = pattern;
  auto reg = registry();
  int status = 0;
  {
    // Server lives inside this block, so it is terminated and reaped before root is removed below.
    Server server;
    server.start(root);
    asio::io_context io;
    const json::object signUp{{"email", "bench@example.com"}, {"password", "correct horse battery staple"},
                              {"username", "bench"}, {"locale", "ru"}, {"timezone", "Europe/Moscow"}};
    const json::object signIn{{"email", "bench@example.com"}, {"password", "correct horse battery staple"}};

    // Seed the account through a device of its own.
    Device seeder(io, server.origin, root / "seeder", reg);
    std::string userId = seeder.account("sign-up", signUp);
    seeder.open(userId);
    // Waits for the seeder's own first sync to settle before the timing of seeding begins.
    runUntil(io, [&] { return seeder.idle(); });
    auto seedStarted = Steady::now();
    // All 11,000 mutations are queued in one handler on the loop. Each sort key comes from
    // keyAfter on the previous one, so the keys rise in order.
    asio::post(io, [&] {
      std::string key;
      for (int i = 0; i < kTasks; ++i) {
        key = keyAfter(key.empty() ? std::nullopt : std::optional<std::string_view>(key));
        seeder.session->replica()->mutate(
            "task.create", json::object{{"id", newId()}, {"title", "Задача номер " + std::to_string(i)},
                                        {"description", "Описание задачи для проверки скорости первой синхронизации"},
                                        {"sortKey", key}});
      }
      key.clear();
      for (int i = 0; i < kNotes; ++i) {
        key = keyAfter(key.empty() ? std::nullopt : std::optional<std::string_view>(key));
        seeder.session->replica()->mutate(
            "note.create", json::object{{"id", newId()}, {"title", "Заметка " + std::to_string(i)},
                                        {"body", std::string(600, 'x')}, {"sortKey", key}});
      }
    });
    // First waiting for pendingCount > 0 makes sure the posted handler has run; otherwise idle()
    // could already hold before any mutation exists. The upload then gets up to 600 s.
    if (!runUntil(io, [&] { return seeder.session->replica()->pendingCount() > 0; }) ||
        !runUntil(io, [&] { return seeder.idle(); }, std::chrono::seconds(600)))
      fail("seeding did not finish");
    std::printf("seeded %d tasks and %d notes in %.2f s\n", kTasks, kNotes,
                std::chrono::duration<double>(Steady::now() - seedStarted).count());

    // 1. First sync of a fresh device.
    Device fresh(io, server.origin, root / "fresh", reg);
    fresh.account("sign-in", signIn);
    // The clock starts before open, so the measured time includes opening the session.
    auto started = Steady::now();
    fresh.open(userId);
    bool synced = runUntil(io, [&] {
      const auto& store = fresh.session->replica()->store();
      return store.size(EntityType::Task) == static_cast<std::size_t>(kTasks) &&
             store.size(EntityType::Note) == static_cast<std::size_t>(kNotes) && fresh.idle();
    });
    double firstSync = std::chrono::duration<double>(Steady::now() - started).count();
    if (!synced) fail("the fresh device did not catch up");
    std::printf("first sync of a fresh device (%d tasks, %d notes): %.3f s (goal <= 1.5 s)\n", kTasks, kNotes,
                firstSync);

    // 2. Mutation on A to record in B's store through realtime.
    Device& a = seeder;
    Device& b = fresh;
    if (!runUntil(io, [&] { return a.session->realtime()->ready() && b.session->realtime()->ready(); }))
      fail("realtime did not become ready");
    std::vector<double> latencies;
    std::string waitingFor;
    Steady::time_point sent;
    bool arrived = false;
    // Records the time of the first notification in which B's store holds the awaited id;
    // `arrived` stops later notifications in the same round from adding samples.
    auto stop = b.session->replica()->store().subscribe([&] {
      if (!arrived && !waitingFor.empty() && b.session->replica()->store().has(EntityType::Task, waitingFor)) {
        arrived = true;
        latencies.push_back(std::chrono::duration<double, std::milli>(Steady::now() - sent).count());
      }
    });
    std::string key;
    for (int i = 0; i < kLatencyRounds; ++i) {
      key = keyAfter(key.empty() ? std::nullopt : std::optional<std::string_view>(key));
      std::string id = newId();
      bool posted = false;
      // waitingFor, arrived and sent are set on the loop right before the mutation. `posted` keeps
      // runUntil from ending on the previous round's `arrived` before this handler has reset it.
      asio::post(io, [&] {
        waitingFor = id;
        arrived = false;
        sent = Steady::now();
        a.session->replica()->mutate("task.create", json::object{{"id", id}, {"title", "realtime"}, {"sortKey", key}});
        posted = true;
      });
      if (!runUntil(io, [&] { return posted && arrived; }, std::chrono::seconds(30))) fail("a change did not arrive");
      // Waiting for both devices to go idle keeps one round's uploads and pushes from overlapping
      // the next round.
      runUntil(io, [&] { return a.idle() && b.idle(); });
    }
    stop();
    std::printf("mutation on A to B's store through realtime (%d rounds): p50 %.1f ms, p99 %.1f ms (goal p50 <= 60 ms)\n",
                kLatencyRounds, percentile(latencies, 0.5), percentile(latencies, 0.99));
    a.close();
    b.close();
  }
  std::error_code ec;
  // The error_code overload reports a failed removal through ec instead of throwing.
  fs::remove_all(root, ec);
  return status;
}
