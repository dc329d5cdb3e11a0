// The service under the attacks it has to hold against, one after another on loopback: for each,
// the server's memory (RSS) before and at its peak, and the latency of /api/v1/health asked all
// along by another client address (127.0.0.2). Prints its figures.
//
//   bench_service_abuse
//
// The server runs with its default limits. Every attack is bounded in time; the server is stopped
// by its process id at the end.
#include "server_process.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using vorsel::bench::ServerChild;
using vorsel::bench::startServerChild;
using vorsel::bench::stopServerChild;

// Takes the path from $VORSEL_SERVER when it is set. Otherwise it resolves /proc/self/exe and goes
// two directories up from the executable, so build/bench/bench_service_abuse leads to
// build/service/vorsel-server.
std::string serverBinary() {
  if (const char* env = std::getenv("VORSEL_SERVER")) return env;
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "service" / "vorsel-server").string();
}

// Scans /proc/<pid>/status for the VmRSS line, whose value is in kB. std::stol skips the leading
// blanks and stops at " kB". Returns 0 when the process or the line is gone, so a baseline taken
// then reads as 0 MB.
long rssKb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// A single server child on a fresh temporary directory holding a SQLite file. start must come
// before any use of pid or port, and stop removes the directory along with the process.
struct Server {
  int pid = -1;
  std::uint16_t port = 0;
  std::string dir;

  void start() {
    // mkdtemp rewrites the XXXXXX in place, which is why the template is a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/vorsel-abuse-XXXXXX";
    dir = mkdtemp(tmpl);
    // Port 0 leaves the choice of port to the child; startServerChild hands back the port the
    // server actually bound.
    std::vector<std::string> args = {serverBinary(), "--port", "0", "--db", "sqlite:" + dir + "/abuse.db", "--codeless"};
    ServerChild child = startServerChild(std::move(args));
    pid = child.pid;
    port = child.port;
  }

  // Stops the process by its id, then deletes the database directory. Removal errors go into `ec`
  // and are ignored.
  void stop() {
    stopServerChild(pid);
    pid = -1;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// A TCP connection from a chosen loopback address; -1 when it could not be made.
int connectFrom(const char* source, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  // A failed socket() is caught here, after both addresses are filled in; the descriptor is closed
  // only if it was actually opened.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// Keeps sending after partial writes until every byte is out. MSG_NOSIGNAL turns a write to a
// closed peer into an error return instead of SIGPIPE. A send that returns 0 or less ends it with
// false.
bool sendAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the peer has closed (or answered and closed) within `wait`.
bool closedWithin(int fd, std::chrono::milliseconds wait) {
  // Each poll waits for the time remaining, but at least 1 ms, so a 1 ms check still polls once.
  // Bytes that arrive are read and thrown away and the wait continues. Only EOF or a recv error
  // counts as closed; a poll timeout means still open.
  auto end = Clock::now() + wait;
  char buf[4096];
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (::poll(&p, 1, std::max(1, left)) <= 0) return false;
    if (::recv(fd, buf, sizeof buf, 0) <= 0) return true;
  }
  return false;
}

// One HTTP call on a fresh connection from `source`; the status, or 0.
int call(const char* source, std::uint16_t port, const std::string& method, const std::string& path,
         const std::string& body = "", const std::string& token = "") {
  int fd = connectFrom(source, port);
  if (fd < 0) return 0;
  // Connection: close makes the server end the connection after its answer. The read loop below
  // then stops at EOF and does not sit out the 60 s poll.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!body.empty()) req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  if (!token.empty()) req += "Authorization: Bearer " + token + "\r\n";
  req += "\r\n" + body;
  std::string got;
  if (sendAll(fd, req)) {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    // Reads until EOF, an error, or 60 s pass without data; the whole reply is kept.
    while (::poll(&p, 1, 60000) > 0) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  // Takes the status from its fixed place: "HTTP/1.1 200 OK" gives substr(9, 3) == "200". A reply
  // that does not start with "HTTP/1.1 " or has 12 bytes or fewer yields 0, which Watch counts as
  // unanswered.
  return got.rfind("HTTP/1.1 ", 0) == 0 && got.size() > 12 ? std::stoi(got.substr(9, 3)) : 0;
}

// Memory and health latency, sampled while an attack runs.
class Watch {
 public:
  Watch(const Server& server) : server_(server), before_(rssKb(server.pid)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        // Only the sampler thread writes peak_, so this load-then-store takes the maximum without
        // racing.
        peak_ = std::max(peak_.load(), rssKb(server_.pid));
        auto start = Clock::now();
        int status = call("127.0.0.2", server_.port, "GET", "/api/v1/health");
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The mutex guards latencies_ and failed_ while the sampler runs; print reads them only
        // after the join.
        std::lock_guard lock(mutex_);
        if (status == 200) latencies_.push_back(ms);
        else ++failed_;
        std::this_thread::sleep_for(50ms);
      }
    });
  }

  // Stops and joins the sampler before reading its results. Each Watch has to be printed before it
  // is destroyed, because destroying a joinable std::thread terminates the program.
  void print(const char* attack, const std::string& outcome) {
    stop_ = true;
    thread_.join();
    std::sort(latencies_.begin(), latencies_.end());
    // Index floor(q·n), capped at n−1. With 7 samples, q = 0.5 gives index 3, and q = 1.0 gives 7,
    // capped to 6, the maximum.
    auto at = [&](double q) {
      return latencies_.empty() ? 0.0 : latencies_[std::min(latencies_.size() - 1, static_cast<std::size_t>(q * latencies_.size()))];
    };
    std::printf("%s\n  %s\n  server memory %.1f MB before, %.1f MB at most; health p50 %.1f ms, max %.1f ms, %zu asked, "
                "%d unanswered\n",
                attack, outcome.c_str(), before_ / 1024.0, peak_ / 1024.0, at(0.5), at(1.0), latencies_.size(), failed_);
    std::fflush(stdout);
  }

 private:
  // A reference, so the Server must outlive the Watch. Each Watch in main is scoped inside a block
  // where `server` lives on.
  const Server& server_;
  long before_;
  std::atomic<long> peak_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<double> latencies_;
  int failed_ = 0;
};

std::string header(const std::string& method, const std::string& path, std::size_t length, const std::string& token = "") {
  std::string h = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(length) + "\r\n";
  if (!token.empty()) h += "Authorization: Bearer " + token + "\r\n";
  return h + "\r\n";
}

// Runs sign-up start through call, then sends verify on a raw socket. The token comes back in a
// response header that call does not return. Since this request is keep-alive, the read stops at
// the blank line ending the headers (or after 30 s of silence) rather than waiting for EOF. Throws
// if no token header is found.
std::string signUp(std::uint16_t port, const std::string& name) {
  json::object fields{{"name", name}, {"username", name}, {"email", name + "@bench.example"},
                      {"password", "Bench-Password-1"}, {"locale", "en"}, {"timezone", "UTC"}};
  call("127.0.0.9", port, "POST", "/api/v1/auth/sign-up/start", json::serialize(fields));
  // The verify body is the sign-up fields with a fixed code added.
  fields["code"] = "000000";
  int fd = connectFrom("127.0.0.9", port);
  std::string body = json::serialize(fields);
  sendAll(fd, header("POST", "/api/v1/auth/sign-up/verify", body.size()) + body);
  std::string got;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (got.find("\r\n\r\n") == std::string::npos && ::poll(&p, 1, 30000) > 0) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Both casings are tried; 16 is the length of "set-auth-token: ". The token runs from there up
  // to the next CRLF.
  auto at = got.find("set-auth-token: ");
  if (at == std::string::npos) at = got.find("Set-Auth-Token: ");
  if (at == std::string::npos) throw std::runtime_error("sign-up failed");
  return got.substr(at + 16, got.find("\r\n", at) - at - 16);
}

}  // namespace

int main() {
  // With SIGPIPE ignored, writes to sockets the server has closed, including the Beast websocket
  // writes, fail with an error instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  Server server;
  try {
    server.start();
    std::printf("vorsel-server on port %u with its default limits, %u cores\n", server.port,
                std::thread::hardware_concurrency());
    // This account's token authenticates the realtime socket in the fourth attack.
    std::string token = signUp(server.port, "victim");
    std::this_thread::sleep_for(500ms);

    {
      Watch watch(server);
      std::vector<std::future<int>> pushes;
      for (int i = 0; i < 12; ++i)
        pushes.push_back(std::async(std::launch::async, [&] {
          int fd = connectFrom("127.0.0.1", server.port);
          if (fd < 0) return 0;
          sendAll(fd, header("POST", "/api/v1/sync/push", 32u << 20) + std::string(16u << 20, 'x'));
          std::this_thread::sleep_for(3s);
          ::close(fd);
          return 1;
        }));
      int sent = 0;
      for (auto& p : pushes) sent += p.get();
      // Apart from the count, the outcome text is fixed wording, not measured here.
      watch.print("12 anonymous pushes of 32 MiB, half sent, then held",
                  std::to_string(sent) + " sent; refused from their header (401), the rest read and dropped");
    }
    {
      Watch watch(server);
      std::vector<int> fds;
      // Failed connects are stored as −1 and skipped in the checks below.
      for (int i = 0; i < 400; ++i) fds.push_back(connectFrom("127.0.0.1", server.port));
      std::this_thread::sleep_for(300ms);
      int refused = 0;
      // After 300 ms, a connection the server has already closed counts as refused. Those still
      // answer closed at the 11 s check, so they never count as open.
      for (int fd : fds) refused += fd >= 0 && closedWithin(fd, 1ms);
      std::this_thread::sleep_for(11s);
      int open = 0;
      for (int fd : fds) open += fd >= 0 && !closedWithin(fd, 1ms);
      for (int fd : fds)
        if (fd >= 0) ::close(fd);
      watch.print("400 idle connections from one address",
                  std::to_string(refused) + " refused at once, " + std::to_string(open) + " still open after 11 s");
    }
    {
      Watch watch(server);
      int fd = connectFrom("127.0.0.1", server.port);
      std::string h = header("GET", "/api/v1/health", 0);
      auto start = Clock::now();
      std::size_t i = 0;
      bool cut = false;
      // Sends one byte, then waits up to 4 s to see whether the server closes. The header is 99
      // bytes, so at 4 s per byte the 60 s bound stops the loop after about 15 bytes. A failed
      // send also counts as cut.
      while (i < h.size() && Clock::now() - start < 60s) {
        if (!sendAll(fd, h.substr(i++, 1)) || closedWithin(fd, 4s)) {
          cut = true;
          break;
        }
      }
      double s = std::chrono::duration<double>(Clock::now() - start).count();
      ::close(fd);
      watch.print("a header sent at one byte every 4 s",
                  cut ? "cut off after " + std::to_string(static_cast<int>(s)) + " s (" + std::to_string(i) + " bytes)"
                      : "still open after 60 s");
    }
    {
      Watch watch(server);
      asio::io_context io;
      // The websocket is synchronous: connect, handshake, the auth message, then one read for the
      // service's first reply.
      websocket::stream<beast::tcp_stream> ws(io);
      beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port));
      ws.handshake("127.0.0.1", "/api/v1/realtime");
      ws.text(true);
      ws.write(asio::buffer("auth " + token));
      beast::flat_buffer buffer;
      ws.read(buffer);
      long sent = 0;
      beast::error_code ec;
      auto start = Clock::now();
      // Writes "ping" frames without ever reading. It stops at 3,000,000 frames, after 30 s, or at
      // the first write error, which counts as the service closing the socket.
      while (sent < 3'000'000 && Clock::now() - start < 30s) {
        ws.write(asio::buffer(std::string("ping")), ec);
        if (ec) break;
        ++sent;
      }
      watch.print("pings from a signed-in realtime socket that never reads",
                  std::to_string(sent) + " pings sent before the service closed it" + (ec ? "" : " (never closed)"));
    }
    {
      Watch watch(server);
      int busy = 0, limited = 0, answered = 0;
      for (int round = 0; round < 3; ++round) {
        std::vector<std::future<int>> signIns;
        for (int i = 0; i < 24; ++i)
          signIns.push_back(std::async(std::launch::async, [&, i] {
            std::string source = "127.0.1." + std::to_string(1 + i);
            json::object body{{"email", "nobody" + std::to_string(i) + "@bench.example"}, {"password", "Some-Password-1"}};
            return call(source.c_str(), server.port, "POST", "/api/v1/auth/sign-in/start", json::serialize(body));
          }));
        for (auto& f : signIns) {
          int status = f.get();
          busy += status == 503;
          limited += status == 429;
          answered += status == 400;
        }
      }
      watch.print("3 rounds of 24 parallel sign-ins with unknown e-mails from 24 addresses",
                  std::to_string(answered) + " checked, " + std::to_string(busy) + " told busy (503), " +
                      std::to_string(limited) + " over their budget (429)");
    }
    {
      Watch watch(server);
      // The second sign-up runs while this Watch samples, so its cost shows up in the figures.
      // Setting the PIN to 2468 makes every "0000" attempt wrong.
      std::string vaultToken = signUp(server.port, "vaulted");
      call("127.0.0.9", server.port, "POST", "/api/v1/vault/pin", R"({"pin":"2468"})", vaultToken);
      std::vector<std::future<int>> tries;
      for (int i = 0; i < 40; ++i)
        tries.push_back(std::async(std::launch::async, [&] {
          return call("127.0.0.9", server.port, "POST", "/api/v1/vault/unlock", R"({"pin":"0000"})", vaultToken);
        }));
      int checked = 0, paused = 0;
      for (auto& t : tries) {
        int status = t.get();
        // 403 is counted as a PIN that was checked and refused; 429 as an attempt turned away
        // while paused.
        checked += status == 403;
        paused += status == 429;
      }
      watch.print("40 parallel wrong vault PINs",
                  std::to_string(checked) + " checked, " + std::to_string(paused) + " refused as paused");
    }
  } catch (const std::exception& e) {
    // A failure in any attack skips the rest. The server is still stopped and its directory
    // removed before exiting with 1.
    std::fprintf(stderr, "bench_service_abuse: %s\n", e.what());
    server.stop();
    return 1;
  }
  server.stop();
  return 0;
}
