// Load generator for vorsel-server on loopback: simulated devices of separate accounts pushing
// batches of envelopes and pulling, and many idle realtime connections. Prints its figures, and the
// cost of durable commits: the throughput phase runs again on the same database with the service
// answering before its commits reach the disk (--relaxed-durability). Then the same throughput and
// latency phases on PostgreSQL (a throw-away cluster with fsync on, scripts/test-postgres) with one
// service process and with two on the one database, and the latency of a poke from a push through
// one process to a realtime connection of the other. A summary prints the figures side by side.
//
//   bench_service_load [--devices N] [--seconds S] [--batch B] [--idle N] [--postgres 0|1]
//
// The server binary is found beside the build (../service/vorsel-server) or through $VORSEL_SERVER.
// Every phase is bounded in time; the server is stopped by its process id at the end.
#include "server_process.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

using vorsel::bench::ServerChild;
using vorsel::bench::startServerChild;
using vorsel::bench::stopServerChild;

// Defaults used when main finds no matching flag.
struct Options {
  int devices = 200;
  int seconds = 10;
  int batch = 25;
  int idle = 10000;
  int postgres = 1;
};

// $VORSEL_SERVER wins; otherwise it looks two levels above this executable, then in
// service/vorsel-server.
std::string serverBinary() {
  if (const char* env = std::getenv("VORSEL_SERVER")) return env;
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "service" / "vorsel-server").string();
}

// Raises the soft descriptor limit to the hard limit. By default 10,000 idle websockets are
// opened, each holding a descriptor in this process. A failure is ignored, and the connections
// beyond the limit then fail to open.
void raiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// kB from the VmRSS line of /proc/<pid>/status, or 0 when it cannot be read.
long rssKb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct Server {
  int pid = -1;
  std::uint16_t port = 0;
  std::string dir;
  std::string database;  // empty: a SQLite file in `dir`

  // Starts the server on a fresh database, or on the last one when `again`.
  void start(std::vector<std::string> extra = {}, bool again = false) {
    // With `again`, dir is kept from the last start, so the restarted process opens the same
    // bench.db.
    if (!again) {
      char tmpl[] = "/tmp/vorsel-bench-XXXXXX";
      dir = mkdtemp(tmpl);
    }
    // Every simulated device comes from this one address: the per-address limits would only
    // measure themselves.
    std::string db = database.empty() ? "sqlite:" + dir + "/bench.db" : database;
    // hardware_concurrency may return 0, so std::max keeps the hash thread count at 1 or more.
    std::vector<std::string> args = {serverBinary(), "--port", "0", "--db", db, "--codeless",
                                     "--rate-limit-address", "0", "--rate-limit-account", "0", "--hash-limit-address", "0",
                                     "--max-connections-per-address", "0", "--hash-threads",
                                     std::to_string(std::max(1u, std::thread::hardware_concurrency()))};
    // Extra flags go after the defaults, as with --relaxed-durability on the restart.
    args.insert(args.end(), extra.begin(), extra.end());
    ServerChild child = startServerChild(std::move(args));
    pid = child.pid;
    port = child.port;
  }

  // Ends the process; the database goes too unless `keep`.
  void stop(bool keep = false) {
    // The pid > 0 guard makes a second stop harmless. A PostgreSQL server has an empty dir, and
    // remove_all then fails quietly into `ec`.
    if (pid > 0) stopServerChild(pid);
    pid = -1;
    if (keep) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// A keep-alive HTTP connection of one simulated device.
class Connection {
 public:
  // Each Connection owns its io_context. Every operation here is synchronous, so the context is
  // never run.
  explicit Connection(std::uint16_t port) : stream_(io_), port_(port) { connect(); }

  std::pair<int, std::string> call(const std::string& method, const std::string& path, const std::string& body,
                                   const std::string& token, std::string* authHeader = nullptr) {
    // Two attempts: a write or read error, such as the server having closed the keep-alive
    // connection, triggers a reconnect and one resend. A second failure returns status 0 with an
    // empty body.
    for (int attempt = 0; attempt < 2; ++attempt) {
      http::request<http::string_body> req(http::string_to_verb(method), path, 11);
      req.set(http::field::host, "127.0.0.1");
      req.set(http::field::content_type, "application/json");
      if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
      req.keep_alive(true);
      req.body() = body;
      req.prepare_payload();
      beast::error_code ec;
      http::write(stream_, req, ec);
      http::response<http::string_body> res;
      // buffer_ persists across calls because a read may take in bytes beyond the current
      // response. It is cleared only on reconnect.
      if (!ec) http::read(stream_, buffer_, res, ec);
      if (ec) {
        connect();
        continue;
      }
      // Gets the set-auth-token header, or an empty string when the response has none.
      if (authHeader) *authHeader = std::string(res["set-auth-token"]);
      return {res.result_int(), std::move(res.body())};
    }
    return {0, ""};
  }

 private:
  // The old socket is closed first, with errors ignored. The connect call has no error_code, so a
  // failed connect throws.
  void connect() {
    beast::error_code ec;
    stream_.socket().close(ec);
    stream_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    // No-delay sends each small request at once instead of letting Nagle hold it back.
    stream_.socket().set_option(tcp::no_delay(true));
    buffer_.clear();
  }
  asio::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::uint16_t port_;
};

// A 48-bit millisecond timestamp is split across the first two groups, then the version digit 7,
// 12 random bits, the variant and 48 random bits. For ms = 0x018F3A2B4C5D, the id starts
// "018f3a2b-4c5d-7". The 0x8000 | 14-bit group always begins with 8, 9, a or b.
std::string uuid7(std::mt19937_64& rng) {
  auto ms = static_cast<unsigned long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  unsigned long long a = rng(), b = rng();
  char out[64];
  std::snprintf(out, sizeof out, "%08llx-%04llx-7%03llx-%04llx-%012llx", ms >> 16, ms & 0xffff, a & 0xfff,
                0x8000 | ((a >> 16) & 0x3fff), b & 0xffffffffffffULL);
  return out;
}

// UTC as YYYY-MM-DDTHH:MM:SS.mmmZ. Milliseconds come from the same clock reading as the seconds,
// so the two parts agree.
std::string nowTimestamp() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t t = ms / 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[96];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return out;
}

// seq keeps rising across every phase the Device is used in. cursors is replaced by each pull's
// answer and sent with the next one.
struct Device {
  std::string token;
  std::string clientId;
  std::int64_t seq = 0;
  json::object cursors;
};

// Arguments of one "task.create" as the device's task actions would send them.
json::object taskArgs(std::mt19937_64& rng, std::int64_t n) {
  return json::object{{"id", uuid7(rng)}, {"title", "Load task " + std::to_string(n)}, {"sortKey", "a0"}};
}

// Each mutation takes the next seq, and all of them share one timestamp. With seq at 50, a batch
// of 25 carries 51 through 75.
std::string pushBody(Device& d, std::mt19937_64& rng, int batch) {
  json::array mutations;
  std::string at = nowTimestamp();
  for (int i = 0; i < batch; ++i) {
    ++d.seq;
    mutations.push_back(json::object{
        {"id", uuid7(rng)}, {"seq", d.seq}, {"name", "task.create"}, {"args", taskArgs(rng, d.seq)}, {"at", at}});
  }
  return json::serialize(
      json::object{{"clientId", d.clientId}, {"protocolVersion", 1}, {"mutations", std::move(mutations)}});
}

// The counters are atomic because every device thread updates them. The mutex guards latenciesMs
// and firstRejection.
struct PushStats {
  std::mutex mutex;
  std::vector<double> latenciesMs;
  std::atomic<long> applied{0}, rejected{0}, failed{0}, pulls{0}, pulledChanges{0};
  std::string firstRejection;
};

// An unparsable or non-object body is skipped; a missing "results" makes at() throw. Only the
// thread whose increment saw 0 stores firstRejection, so it holds the first rejection's error.
void countResults(const std::string& body, PushStats& stats) {
  boost::system::error_code ec;
  auto v = json::parse(body, ec);
  if (ec || !v.is_object()) return;
  for (const auto& r : v.at("results").as_array()) {
    if (r.at("status") == "applied") {
      ++stats.applied;
    } else if (r.at("status") == "rejected") {
      if (stats.rejected++ == 0) {
        std::lock_guard lock(stats.mutex);
        stats.firstRejection = json::serialize(r.at("error"));
      }
    }
  }
}

// Follows pages while hasMore is true, up to 100, feeding each answer's cursors into the next
// request. A non-200 stops it with the old cursors kept. json::parse without an error code throws
// on a malformed body.
void pull(Connection& conn, Device& d, PushStats& stats) {
  for (int page = 0; page < 100; ++page) {
    auto [status, body] = conn.call("POST", "/api/v1/sync/pull",
                                    json::serialize(json::object{{"clientId", d.clientId}, {"protocolVersion", 1}, {"cursors", d.cursors}}),
                                    d.token);
    ++stats.pulls;
    if (status != 200) return;
    auto v = json::parse(body);
    d.cursors = v.at("cursors").as_object();
    stats.pulledChanges += static_cast<long>(v.at("changes").as_array().size());
    if (!v.at("hasMore").as_bool()) return;
  }
}

// Takes the vector by value, so sorting leaves the caller's order alone. The index is floor(p·n),
// capped at n−1: with 200 samples, p = 0.99 gives index 198 and p = 1.0 gives 199.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Each device pushes a batch, waits `pauseMs`, and pulls every fifth round, until the deadline.
// Device i talks to the process at ports[i % ports.size()].
void runDevices(const std::vector<std::uint16_t>& ports, std::vector<Device>& devices, int batch, int pauseMs,
                int seconds, PushStats& stats) {
  // Every thread shares one deadline, but a push already in flight when it passes still completes.
  // The phase can therefore run a little longer than `seconds`.
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    // One thread per device. Each thread touches only devices[i], so Device needs no lock. Ids
    // come from a thread-local rng seeded from the index.
    threads.emplace_back([&, i] {
      std::mt19937_64 rng(i * 7919 + 1);
      Connection conn(ports[i % ports.size()]);
      Device& d = devices[i];
      int round = 0;
      while (Clock::now() < deadline) {
        std::string body = pushBody(d, rng, batch);
        auto start = Clock::now();
        auto [status, reply] = conn.call("POST", "/api/v1/sync/push", body, d.token);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // Latency is recorded only for pushes answered 200; any other status, including 0 from a
        // dead connection, counts as failed.
        if (status != 200) {
          ++stats.failed;
        } else {
          countResults(reply, stats);
          std::lock_guard lock(stats.mutex);
          stats.latenciesMs.push_back(ms);
        }
        // Rounds 5, 10, 15 and so on pull after their push.
        if (++round % 5 == 0) pull(conn, d, stats);
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      }
    });
  }
  for (auto& t : threads) t.join();
}

// One line of the closing summary.
struct Figures {
  std::string setup;
  double envelopesPerSecond = 0, throughputP99 = 0, latencyP50 = 0, latencyP99 = 0;
  long failed = 0;
};

// Called after runDevices has joined its threads. The rate divides by the nominal `seconds`, not
// the measured time.
void report(const char* title, PushStats& stats, int seconds) {
  std::printf("%s\n", title);
  std::printf("  envelopes applied: %ld (%.0f per second), rejected: %ld, failed pushes: %ld\n", stats.applied.load(),
              static_cast<double>(stats.applied.load()) / seconds, stats.rejected.load(), stats.failed.load());
  std::printf("  pushes: %zu, latency p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", stats.latenciesMs.size(),
              percentile(stats.latenciesMs, 0.5), percentile(stats.latenciesMs, 0.99),
              percentile(stats.latenciesMs, 1.0));
  std::printf("  pull pages: %ld, changes pulled: %ld\n", stats.pulls.load(), stats.pulledChanges.load());
  if (!stats.firstRejection.empty()) std::printf("  first rejection: %s\n", stats.firstRejection.c_str());
  std::fflush(stdout);
}

// Opens `count` realtime connections, authenticates each with one of the tokens, and waits for
// every "ready". Returns how many became ready within the time limit.
int openIdleConnections(std::uint16_t port, const std::vector<std::string>& tokens, int count, int seconds,
                        std::vector<std::unique_ptr<websocket::stream<beast::tcp_stream>>>& keep, asio::io_context& io) {
  // ready is atomic, but every handler runs on this thread under io.run_for.
  std::atomic<int> ready{0};
  std::vector<std::unique_ptr<beast::flat_buffer>> buffers;
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  int inFlight = 0;
  int next = 0;
  std::function<void()> launch;
  // At most 200 connections are in the connect, handshake, auth and first-read chain at once. Each
  // one that finishes, whether ready or not, calls launch again to start more until `count` have
  // begun. The handlers capture this function's locals by reference, and main does not run `io`
  // again after run_for returns.
  launch = [&] {
    while (inFlight < 200 && next < count) {
      int i = next++;
      ++inFlight;
      keep.push_back(std::make_unique<websocket::stream<beast::tcp_stream>>(io));
      buffers.push_back(std::make_unique<beast::flat_buffer>());
      auto* ws = keep.back().get();
      auto* buf = buffers.back().get();
      auto done = [&, ws](bool ok) {
        (void)ws;
        --inFlight;
        if (ok) ++ready;
        launch();
      };
      beast::get_lowest_layer(*ws).async_connect(endpoint, [&, ws, buf, i, done](beast::error_code ec) {
        if (ec) return done(false);
        ws->async_handshake("127.0.0.1", "/api/v1/realtime", [&, ws, buf, i, done](beast::error_code ec) {
          if (ec) return done(false);
          // Connection i uses tokens[i % n]: 10,000 connections over 200 devices gives each
          // account 50. The shared_ptr keeps the text alive until async_write completes.
          auto text = std::make_shared<std::string>("auth " + tokens[i % tokens.size()]);
          ws->async_write(asio::buffer(*text), [ws, buf, text, done](beast::error_code ec, std::size_t) {
            if (ec) return done(false);
            ws->async_read(*buf, [buf, done](beast::error_code ec, std::size_t) {
              // A connection counts as ready only if its first message contains "ready".
              bool ok = !ec && beast::buffers_to_string(buf->data()).find("ready") != std::string::npos;
              buf->clear();
              done(ok);
            });
          });
        });
      });
    }
  };
  launch();
  io.run_for(std::chrono::seconds(seconds));
  // restart clears the stopped state left by run_for, so `io` could be run again. The streams in
  // `keep` stay open.
  io.restart();
  return ready.load();
}

// Signs up one account per device, without codes; Argon2id makes this the slow part.
std::vector<Device> signUpDevices(std::uint16_t port, int count) {
  // Eight threads take indices from an atomic counter, so each account is created exactly once. A
  // failed sign-up leaves that device's token empty.
  std::vector<Device> devices(static_cast<std::size_t>(count));
  auto start = Clock::now();
  std::atomic<int> nextAccount{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      std::mt19937_64 rng(t + 99);
      Connection conn(port);
      for (int i; (i = nextAccount++) < count;) {
        std::string email = "device" + std::to_string(i) + "@bench.example";
        json::object fields{{"name", "Bench"}, {"username", "bench" + std::to_string(i)}, {"email", email},
                            {"password", "Bench-Password-" + std::to_string(i)}, {"locale", "en"},
                            {"timezone", "UTC"}};
        conn.call("POST", "/api/v1/auth/sign-up/start", json::serialize(fields), "");
        fields["code"] = "000000";
        std::string token;
        conn.call("POST", "/api/v1/auth/sign-up/verify", json::serialize(fields), "", &token);
        devices[i].token = token;
        devices[i].clientId = uuid7(rng);
      }
    });
  for (auto& t : threads) t.join();
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("signed up %d accounts in %.1f s\n", count, s);
  return devices;
}

// The throughput phase (back-to-back batches) and the latency phase (a batch of 5 every 100 ms
// per device) against the processes at `ports`.
Figures measure(const std::string& setup, const std::vector<std::uint16_t>& ports, std::vector<Device>& devices,
                const Options& o) {
  // failed adds up both phases. The same devices carry their seq and cursors from one phase into
  // the next.
  Figures f;
  f.setup = setup;
  {
    PushStats stats;
    runDevices(ports, devices, o.batch, 0, o.seconds, stats);
    report((setup + ", throughput: devices push back to back, batches of " + std::to_string(o.batch)).c_str(), stats,
           o.seconds);
    f.envelopesPerSecond = static_cast<double>(stats.applied.load()) / o.seconds;
    f.throughputP99 = percentile(stats.latenciesMs, 0.99);
    f.failed += stats.failed.load();
  }
  {
    PushStats stats;
    runDevices(ports, devices, 5, 100, o.seconds, stats);
    report((setup + ", latency: " + std::to_string(devices.size()) +
            " concurrent devices, a batch of 5 every 100 ms each").c_str(),
           stats, o.seconds);
    f.latencyP50 = percentile(stats.latenciesMs, 0.5);
    f.latencyP99 = percentile(stats.latenciesMs, 0.99);
    f.failed += stats.failed.load();
  }
  return f;
}

// A device pushes one envelope at a time through the process at `pushPort` while a realtime
// connection of the same account listens on `listenPort`: milliseconds from sending the push to
// the poke's arrival, and from the push's answer to it.
void measurePokes(std::uint16_t pushPort, std::uint16_t listenPort, Device& device, int rounds) {
  // The first read takes the service's reply to the auth message, and it is discarded. After this
  // point only the reader thread reads the socket.
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), listenPort));
  ws.handshake("127.0.0.1", "/api/v1/realtime");
  ws.write(asio::buffer("auth " + device.token));
  beast::flat_buffer buffer;
  ws.read(buffer);
  buffer.clear();
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Clock::time_point> pokes;
  std::thread reader([&] {
    for (;;) {
      beast::error_code ec;
      ws.read(buffer, ec);
      if (ec) return;
      // Only messages containing "\"poke\"" are timestamped; anything else is dropped.
      bool poke = beast::buffers_to_string(buffer.data()).find("\"poke\"") != std::string::npos;
      buffer.clear();
      if (!poke) continue;
      std::lock_guard lock(mutex);
      pokes.push_back(Clock::now());
      arrived.notify_all();
    }
  });
  Connection conn(pushPort);
  std::mt19937_64 rng(4242);
  std::vector<double> fromPush, fromAnswer;
  int missed = 0;
  for (int i = 0; i < rounds; ++i) {
    std::string body = pushBody(device, rng, 1);
    // The poke count is taken before sending, so the first poke past `before` is credited to this
    // push.
    std::size_t before;
    {
      std::lock_guard lock(mutex);
      before = pokes.size();
    }
    auto sent = Clock::now();
    conn.call("POST", "/api/v1/sync/push", body, device.token);
    auto answered = Clock::now();
    std::unique_lock lock(mutex);
    if (!arrived.wait_for(lock, std::chrono::seconds(2), [&] { return pokes.size() > before; })) {
      ++missed;
      continue;
    }
    fromPush.push_back(std::chrono::duration<double, std::milli>(pokes[before] - sent).count());
    // Measured from the push's answer, this can be negative when the poke arrives before the
    // answer does.
    fromAnswer.push_back(std::chrono::duration<double, std::milli>(pokes[before] - answered).count());
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  beast::error_code ec;
  // Shutting down the socket makes the reader's blocked read fail, so the join can return.
  beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ec);
  reader.join();
  std::printf("cross-process pokes: %zu of %d arrived; push sent to poke p50 %.1f ms, p99 %.1f ms; push answered to "
              "poke p50 %.1f ms\n",
              fromPush.size(), rounds, percentile(fromPush, 0.5), percentile(fromPush, 0.99),
              percentile(fromAnswer, 0.5));
  (void)missed;
  std::fflush(stdout);
}

// Falls back to the VORSEL_SOURCE_DIR value compiled into the binary.
std::string sourceDir() {
  if (const char* env = std::getenv("VORSEL_SOURCE_DIR")) return env;
  return VORSEL_SOURCE_DIR;
}

// A throw-away PostgreSQL cluster with fsync on (the service's commits must reach the disk, as on
// SQLite), removed by the destructor.
struct Cluster {
  std::string dir, url;
  // The first line the script prints with "start" is used as the database URL. It throws if the
  // script exits nonzero or prints nothing. Paths go inside single quotes for the shell.
  Cluster() {
    char tmpl[] = "/tmp/vorsel-bench-pg-XXXXXX";
    dir = mkdtemp(tmpl);
    std::string cmd = "VORSEL_PG_FSYNC=on '" + sourceDir() + "/scripts/test-postgres' start '" + dir + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run scripts/test-postgres");
    char line[512] = {0};
    if (!std::fgets(line, sizeof line, p)) line[0] = 0;
    int rc = pclose(p);
    url = line;
    while (!url.empty() && (url.back() == '\n' || url.back() == '\r')) url.pop_back();
    if (rc != 0 || url.empty()) throw std::runtime_error("the PostgreSQL cluster did not start");
  }
  // Stops the cluster when the Cluster leaves scope. In main this happens after both servers on it
  // have been stopped. A failure is only reported.
  ~Cluster() {
    std::string cmd = "'" + sourceDir() + "/scripts/test-postgres' stop '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "stopping the PostgreSQL cluster failed\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Flags come in pairs, and unknown ones are ignored. A trailing flag without a value is dropped,
  // and atoi turns a non-number into 0.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    int v = std::atoi(argv[i + 1]);
    if (a == "--devices") o.devices = v;
    else if (a == "--seconds") o.seconds = v;
    else if (a == "--batch") o.batch = v;
    else if (a == "--idle") o.idle = v;
    else if (a == "--postgres") o.postgres = v;
  }
  // Raised before any connection is made, so the idle phase gets the higher limit.
  raiseFileLimit();
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<Figures> summary;
  Server server;
  try {
    server.start();
    std::printf("vorsel-server on port %u, %d devices of separate accounts, %u cores\n", server.port, o.devices,
                std::thread::hardware_concurrency());
    std::vector<Device> devices = signUpDevices(server.port, o.devices);

    Figures sqlite = measure("SQLite, one process", {server.port}, devices, o);
    summary.push_back(sqlite);

    {
      // The same database, answered before the commits are on the disk: what durability costs.
      server.stop(true);
      // Same directory and database, restarted with only --relaxed-durability added. With 4,000
      // envelopes per second durable against 10,000 relaxed, the line prints 0.40.
      server.start({"--relaxed-durability"}, true);
      PushStats stats;
      runDevices({server.port}, devices, o.batch, 0, o.seconds, stats);
      report("throughput again, commits not waited for (--relaxed-durability)", stats, o.seconds);
      double relaxed = static_cast<double>(stats.applied.load()) / o.seconds;
      std::printf("durable commits: %.0f envelopes per second against %.0f relaxed (%.2f of it)\n",
                  sqlite.envelopesPerSecond, relaxed, relaxed > 0 ? sqlite.envelopesPerSecond / relaxed : 0.0);
    }
    {
      std::vector<std::string> tokens;
      for (const auto& d : devices) tokens.push_back(d.token);
      // The 500 ms pause before the second RSS reading lets the server settle. Per connection is
      // (after − before) / ready: 100,000 kB of growth over 10,000 ready connections gives 10.0
      // KB.
      long before = rssKb(server.pid);
      asio::io_context io;
      std::vector<std::unique_ptr<websocket::stream<beast::tcp_stream>>> keep;
      keep.reserve(static_cast<std::size_t>(o.idle));
      auto start = Clock::now();
      int ready = openIdleConnections(server.port, tokens, o.idle, 60, keep, io);
      double s = std::chrono::duration<double>(Clock::now() - start).count();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      long after = rssKb(server.pid);
      std::printf("idle realtime: %d of %d connections ready in %.1f s; server memory %.1f MB (%.1f MB before, "
                  "%.1f KB per connection)\n",
                  ready, o.idle, s, after / 1024.0, before / 1024.0,
                  ready ? static_cast<double>(after - before) / ready : 0.0);
      // Destroying the streams closes the idle connections before the next phase.
      keep.clear();
    }

    if (o.postgres) {
      // The SQLite server and its directory go away before the cluster starts. The final
      // server.stop then finds pid −1 and nothing left to remove.
      server.stop();
      Cluster cluster;
      Server one;
      one.database = cluster.url;
      one.start();
      std::printf("PostgreSQL: vorsel-server on port %u\n", one.port);
      // A new database needs new accounts, so the SQLite devices are not reused.
      std::vector<Device> pgDevices = signUpDevices(one.port, o.devices);
      summary.push_back(measure("PostgreSQL, one process", {one.port}, pgDevices, o));
      Server two;
      two.database = cluster.url;
      two.start();
      // Both processes share pgDevices: device i pushes to ports[i % 2], half to each process.
      summary.push_back(measure("PostgreSQL, two processes", {one.port, two.port}, pgDevices, o));
      measurePokes(one.port, two.port, pgDevices.front(), 100);
      two.stop();
      one.stop();
    }
    std::printf("\nsummary, %d devices (throughput: back-to-back batches of %d; latency: a batch of 5 every 100 ms)\n",
                o.devices, o.batch);
    // Prints one row per measured setup: SQLite, then the two PostgreSQL setups when --postgres is
    // 1.
    std::printf("  %-28s %14s %16s %12s %12s %8s\n", "setup", "envelopes/s", "throughput p99", "push p50",
                "push p99", "failed");
    for (const auto& f : summary)
      std::printf("  %-28s %14.0f %13.1f ms %9.1f ms %9.1f ms %8ld\n", f.setup.c_str(), f.envelopesPerSecond,
                  f.throughputP99, f.latencyP50, f.latencyP99, f.failed);
    std::fflush(stdout);
  } catch (const std::exception& e) {
    // On any failure, the message goes to stderr and the first server is stopped. A PostgreSQL
    // cluster in scope is stopped by its destructor as the exception unwinds.
    std::fprintf(stderr, "bench_service_load: %s\n", e.what());
    server.stop();
    return 1;
  }
  server.stop();
  return 0;
}
