// Load generator for vorsel-server on loopback: simulated devices of separate accounts pushing
// batches of envelopes and pulling, and many idle realtime connections. Prints its figures, and the
// cost of durable commits: the throughput phase runs again on the same database with the service
// answering before its commits reach the disk (--relaxed-durability).
//
//   bench_service_load [--devices N] [--seconds S] [--batch B] [--idle N]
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
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

struct Options {
  int devices = 200;
  int seconds = 10;
  int batch = 25;
  int idle = 10000;
};

std::string serverBinary() {
  if (const char* env = std::getenv("VORSEL_SERVER")) return env;
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "service" / "vorsel-server").string();
}

void raiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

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

  // Starts the server on a fresh database, or on the last one when `again`.
  void start(std::vector<std::string> extra = {}, bool again = false) {
    if (!again) {
      char tmpl[] = "/tmp/vorsel-bench-XXXXXX";
      dir = mkdtemp(tmpl);
    }
    // Every simulated device comes from this one address: the per-address limits would only
    // measure themselves.
    std::vector<std::string> args = {serverBinary(), "--port", "0", "--db", "sqlite:" + dir + "/bench.db", "--codeless",
                                     "--rate-limit-address", "0", "--rate-limit-account", "0", "--hash-limit-address", "0",
                                     "--max-connections-per-address", "0", "--hash-threads",
                                     std::to_string(std::max(1u, std::thread::hardware_concurrency()))};
    args.insert(args.end(), extra.begin(), extra.end());
    ServerChild child = startServerChild(std::move(args));
    pid = child.pid;
    port = child.port;
  }

  // Ends the process; the database goes too unless `keep`.
  void stop(bool keep = false) {
    stopServerChild(pid);
    pid = -1;
    if (keep) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// A keep-alive HTTP connection of one simulated device.
class Connection {
 public:
  explicit Connection(std::uint16_t port) : stream_(io_), port_(port) { connect(); }

  std::pair<int, std::string> call(const std::string& method, const std::string& path, const std::string& body,
                                   const std::string& token, std::string* authHeader = nullptr) {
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
      if (!ec) http::read(stream_, buffer_, res, ec);
      if (ec) {
        connect();
        continue;
      }
      if (authHeader) *authHeader = std::string(res["set-auth-token"]);
      return {res.result_int(), std::move(res.body())};
    }
    return {0, ""};
  }

 private:
  void connect() {
    beast::error_code ec;
    stream_.socket().close(ec);
    stream_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    stream_.socket().set_option(tcp::no_delay(true));
    buffer_.clear();
  }
  asio::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::uint16_t port_;
};

std::string uuid7(std::mt19937_64& rng) {
  auto ms = static_cast<unsigned long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  unsigned long long a = rng(), b = rng();
  char out[64];
  std::snprintf(out, sizeof out, "%08llx-%04llx-7%03llx-%04llx-%012llx", ms >> 16, ms & 0xffff, a & 0xfff,
                0x8000 | ((a >> 16) & 0x3fff), b & 0xffffffffffffULL);
  return out;
}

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

struct PushStats {
  std::mutex mutex;
  std::vector<double> latenciesMs;
  std::atomic<long> applied{0}, rejected{0}, failed{0}, pulls{0}, pulledChanges{0};
  std::string firstRejection;
};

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

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Each device pushes a batch, waits `pauseMs`, and pulls every fifth round, until the deadline.
void runDevices(std::uint16_t port, std::vector<Device>& devices, int batch, int pauseMs, int seconds, PushStats& stats) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    threads.emplace_back([&, i] {
      std::mt19937_64 rng(i * 7919 + 1);
      Connection conn(port);
      Device& d = devices[i];
      int round = 0;
      while (Clock::now() < deadline) {
        std::string body = pushBody(d, rng, batch);
        auto start = Clock::now();
        auto [status, reply] = conn.call("POST", "/api/v1/sync/push", body, d.token);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (status != 200) {
          ++stats.failed;
        } else {
          countResults(reply, stats);
          std::lock_guard lock(stats.mutex);
          stats.latenciesMs.push_back(ms);
        }
        if (++round % 5 == 0) pull(conn, d, stats);
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      }
    });
  }
  for (auto& t : threads) t.join();
}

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
  std::atomic<int> ready{0};
  std::vector<std::unique_ptr<beast::flat_buffer>> buffers;
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  int inFlight = 0;
  int next = 0;
  std::function<void()> launch;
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
          auto text = std::make_shared<std::string>("auth " + tokens[i % tokens.size()]);
          ws->async_write(asio::buffer(*text), [ws, buf, text, done](beast::error_code ec, std::size_t) {
            if (ec) return done(false);
            ws->async_read(*buf, [buf, done](beast::error_code ec, std::size_t) {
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
  io.restart();
  return ready.load();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    int v = std::atoi(argv[i + 1]);
    if (a == "--devices") o.devices = v;
    else if (a == "--seconds") o.seconds = v;
    else if (a == "--batch") o.batch = v;
    else if (a == "--idle") o.idle = v;
  }
  raiseFileLimit();
  std::signal(SIGPIPE, SIG_IGN);
  Server server;
  try {
    server.start();
    std::printf("vorsel-server on port %u, %d devices of separate accounts, %u cores\n", server.port, o.devices,
                std::thread::hardware_concurrency());

    // Accounts, signed up without codes; Argon2id makes this the slow part.
    std::vector<Device> devices(static_cast<std::size_t>(o.devices));
    {
      auto start = Clock::now();
      std::atomic<int> nextAccount{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
          std::mt19937_64 rng(t + 99);
          Connection conn(server.port);
          for (int i; (i = nextAccount++) < o.devices;) {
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
      std::printf("signed up %d accounts in %.1f s\n", o.devices, s);
    }

    double durable = 0;
    {
      PushStats stats;
      runDevices(server.port, devices, o.batch, 0, o.seconds, stats);
      report(("throughput: devices push back to back, batches of " + std::to_string(o.batch)).c_str(), stats,
             o.seconds);
      durable = static_cast<double>(stats.applied.load()) / o.seconds;
    }
    {
      PushStats stats;
      runDevices(server.port, devices, 5, 100, o.seconds, stats);
      report(("latency: " + std::to_string(o.devices) + " concurrent devices, a batch of 5 every 100 ms each").c_str(),
             stats, o.seconds);
    }

    {
      // The same database, answered before the commits are on the disk: what durability costs.
      server.stop(true);
      server.start({"--relaxed-durability"}, true);
      PushStats stats;
      runDevices(server.port, devices, o.batch, 0, o.seconds, stats);
      report("throughput again, commits not waited for (--relaxed-durability)", stats, o.seconds);
      double relaxed = static_cast<double>(stats.applied.load()) / o.seconds;
      std::printf("durable commits: %.0f envelopes per second against %.0f relaxed (%.2f of it)\n", durable, relaxed,
                  relaxed > 0 ? durable / relaxed : 0.0);
    }

    {
      std::vector<std::string> tokens;
      for (const auto& d : devices) tokens.push_back(d.token);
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
      keep.clear();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_service_load: %s\n", e.what());
    server.stop();
    return 1;
  }
  server.stop();
  return 0;
}
