/*
 * Support for the service tests, which drive a server over real HTTP, raw sockets or a WebSocket.
 * ServerProcess forks the server binary with port 0, a database and a mail folder under its own
 * temp directory, learns the chosen port from the first line the child prints, and removes
 * everything on destruction. Whether databases are SQLite files or PostgreSQL databases depends
 * only on the VORSEL_TEST_POSTGRES variable, which freshDatabase and onPostgres read. signUp and
 * signIn walk the two-step code flows, taking the code from mailed files unless the server reports
 * codeless mode, and newId makes time-ordered ids for tests' own records.
 */
#include "harness.h"

#include "server_binary.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <libpq-fe.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorsel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Parse failures give a null value instead of throwing, so code and rule return an empty string
// for non-JSON bodies.
json::value Reply::json() const {
  boost::system::error_code ec;
  auto v = json::parse(body, ec);
  return ec ? json::value() : v;
}

// Reads error.code; any missing or wrongly typed level gives an empty string.
std::string Reply::code() const {
  auto v = json();
  if (!v.is_object()) return "";
  const auto* e = v.get_object().if_contains("error");
  if (!e || !e->is_object()) return "";
  const auto* c = e->get_object().if_contains("code");
  return c && c->is_string() ? std::string(c->get_string()) : "";
}

// Only the first entry of error.details is read, so a reply with several broken fields is matched
// on its first rule.
std::string Reply::rule() const {
  auto v = json();
  if (!v.is_object()) return "";
  const auto* e = v.get_object().if_contains("error");
  if (!e || !e->is_object()) return "";
  const auto* d = e->get_object().if_contains("details");
  if (!d || !d->is_array() || d->get_array().empty()) return "";
  const auto* r = d->get_array()[0].get_object().if_contains("rule");
  return r && r->is_string() ? std::string(r->get_string()) : "";
}

// Keys are stored lower-case by httpCallFrom, so lookups must use lower-case names; a missing
// header reads as empty.
std::string Reply::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

namespace {

// An unset VORSEL_TEST_POSTGRES reads as empty, which selects SQLite throughout the harness.
std::string postgresSocketDir() {
  const char* dir = std::getenv("VORSEL_TEST_POSTGRES");
  return dir ? dir : "";
}

// Connects as user vorsel through the Unix socket in that directory: no host before the slash, the
// directory in the host parameter.
std::string postgresUrl(const std::string& database) {
  return "postgresql://vorsel@/" + database + "?host=" + postgresSocketDir();
}

}  // namespace

bool onPostgres() { return !postgresSocketDir().empty(); }

// Opens one connection per statement and returns the first column of the first row, or empty when
// there are no rows; a failed connection or statement throws with the server's message.
std::string runSql(const std::string& url, const std::string& sql) {
  PGconn* conn = PQconnectdb(url.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("the test PostgreSQL cluster is not reachable: " + msg);
  }
  // Notices, such as the one DROP DATABASE IF EXISTS gives for a missing database, are discarded
  // instead of printed.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  PGresult* res = PQexec(conn, sql.c_str());
  bool ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
  // The message and first value are copied out before PQclear frees the result.
  std::string msg = PQresultErrorMessage(res);
  std::string first = ok && PQntuples(res) > 0 && PQnfields(res) > 0 ? PQgetvalue(res, 0, 0) : "";
  PQclear(res);
  PQfinish(conn);
  if (!ok) throw std::runtime_error(sql + ": " + msg);
  return first;
}

std::string freshDatabase(const std::string& dir) {
  if (!onPostgres()) return "sqlite:" + dir + "/service.db";
  static std::atomic<int> counter{0};
  // Names combine the process id and a per-process counter, e.g. pid 4242 on its third call gives
  // t4242_2, so tests in parallel processes or repeated calls in one process get different
  // databases.
  std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  // A database left by an earlier process with the same id is dropped first; FORCE ends any
  // connections still open to it.
  runSql(postgresUrl("postgres"), "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  runSql(postgresUrl("postgres"), "CREATE DATABASE " + name);
  return postgresUrl(name);
}

std::string databaseName(const std::string& url) {
  auto slash = url.find('/', std::string("postgresql://").size());
  auto query = url.find('?', slash);
  return url.substr(slash + 1, query - slash - 1);
}

// The argument is ignored; the admin URL is always the postgres maintenance database on the same
// socket.
std::string adminUrl(const std::string&) { return postgresUrl("postgres"); }

void dropDatabase(const std::string& url) {
  // Only PostgreSQL URLs name something to drop; SQLite files go with their directory.
  if (url.rfind("postgresql://", 0) != 0) return;
  std::string name = databaseName(url);
  try {
    runSql(postgresUrl("postgres"), "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  } catch (const std::exception&) {
    // The cluster goes with the suite anyway.
  }
}

// With no database given the process makes its own and drops it on destruction; a passed URL is
// used as is and left in place, so several servers can share one database.
ServerProcess::ServerProcess(std::vector<std::string> extraArgs, std::string database) {
  char tmpl[] = "/tmp/vorsel-service-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  if (database.empty()) {
    database_ = freshDatabase(dir_);
    ownsDatabase_ = true;
  } else {
    database_ = std::move(database);
  }
  // Port 0 lets the server pick a free port, which it reports on its first line; extra arguments
  // come after the defaults.
  std::vector<std::string> args = {VORSEL_SERVER_BINARY, "--port", "0", "--db", database_,
                                   "--mail-dir", dir_ + "/mail"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  // In the child, stdout goes to the pipe, both original pipe ends are closed, and the server
  // binary replaces the process.
  if (pid_ == 0) {
    // The server goes with the test process even when a test crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit rather than exit, so a failed exec does not run the test process's exit handlers
    // inside the child.
    _exit(127);
  }
  // The parent closes its write end so the read below sees end of file if the child dies before
  // printing, instead of blocking.
  close(out[1]);
  // The first line is "listening on http://127.0.0.1:PORT".
  std::string line;
  // Reading one byte at a time stops right at the newline, so nothing past the first line is taken
  // from the pipe.
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  auto colon = line.rfind(':');
  if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
    stop();
    throw std::runtime_error("server did not start: " + line);
  }
  port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
}

ServerProcess::~ServerProcess() {
  // The server is stopped before its database is dropped and its directory removed.
  stop();
  if (ownsDatabase_) dropDatabase(database_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// Kills at once with no grace period and reaps the child; pid_ = -1 makes later stop or kill
// calls, the destructor's included, do nothing.
void ServerProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void ServerProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Up to 100 checks 50 ms apart give the server about five seconds to exit on SIGTERM before
  // SIGKILL.
  for (int i = 0; i < 100; ++i) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

Reply ServerProcess::call(const std::string& method, const std::string& path, const std::string& body,
                          const std::string& token, const std::map<std::string, std::string>& headers) const {
  return httpCall(port_, method, path, body, token, headers);
}

Reply httpCall(std::uint16_t port, const std::string& method, const std::string& path, const std::string& body,
               const std::string& token, const std::map<std::string, std::string>& headers) {
  return httpCallFrom("", port, method, path, body, token, headers);
}

// A non-empty source binds the client socket to that local address on an ephemeral port, so the
// server sees the request coming from it; an open, bind or connect error returns a default Reply.
Reply httpCallFrom(const std::string& source, std::uint16_t port_, const std::string& method, const std::string& path,
                   const std::string& body, const std::string& token, const std::map<std::string, std::string>& headers) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code connectError;
  if (!source.empty()) {
    stream.socket().open(tcp::v4(), connectError);
    if (!connectError) stream.socket().bind(tcp::endpoint(asio::ip::make_address(source), 0), connectError);
  }
  if (!connectError) stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), connectError);
  if (connectError) return Reply{};
  // 11 selects HTTP/1.1.
  http::request<http::string_body> req(http::string_to_verb(method), path, 11);
  req.set(http::field::host, "127.0.0.1");
  // Content-Type is set only when there is a body; headers from the map come after and can replace
  // anything set above.
  if (!body.empty()) req.set(http::field::content_type, "application/json");
  if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
  for (const auto& [k, v] : headers) req.set(k, v);
  req.body() = body;
  req.prepare_payload();
  // A refusal may come before the whole body is sent; the answer is read all the same. A service
  // that accepts and never answers ends the call after a minute instead of hanging the test.
  beast::error_code ec;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // 64 << 20 = 67108864 bytes, the largest response body the parser takes.
  parser.body_limit(64 << 20);
  stream.expires_after(std::chrono::seconds(60));
  // The write's own error is ignored and the read starts regardless, which is how an early refusal
  // is still read.
  http::async_write(stream, req, [&](beast::error_code, std::size_t) {
    http::async_read(stream, buffer, parser, [&](beast::error_code e, std::size_t) { ec = e; });
  });
  // run returns once the read handler has run or the 60-second expiry has cancelled the pending
  // operations.
  io.run();
  Reply reply;
  if (ec) return reply;  // status 0: no answer
  auto& res = parser.get();
  reply.status = res.result_int();
  reply.body = res.body();
  for (const auto& f : res) {
    std::string name(f.name_string());
    // Names are lower-cased so header() matches whatever case the server used; a repeated header
    // keeps its last value.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
    reply.headers[name] = std::string(f.value());
  }
  // Shutdown reuses ec after it was checked, so its outcome does not affect the reply.
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  return reply;
}

// Binding to source before connecting sets the address the server sees; SOCK_CLOEXEC keeps the
// descriptor out of forked server processes. Socket, bind or connect failure throws.
RawConnection::RawConnection(std::uint16_t port, const std::string& source) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops because send may take only part of the bytes; MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of SIGPIPE, and failure marks the connection closed.
bool RawConnection::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits for data until the deadline and appends one recv's worth to both out and received_;
// returns false on timeout, poll error, end of stream or an earlier close, and only end of stream
// or a recv error marks the connection closed.
bool RawConnection::readSome(std::chrono::steady_clock::time_point deadline, std::string& out) {
  if (closed_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[65536];
  ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  out.append(chunk, static_cast<std::size_t>(n));
  received_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// Collects everything until the timeout runs out or the peer closes, so on an open, quiet
// connection it waits the full timeout.
std::string RawConnection::read(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string out;
  while (readSome(deadline, out)) {
  }
  return out;
}

// Reads until the first CRLF is in received_, then takes the three digits after HTTP/1.1, e.g.
// HTTP/1.1 429 Too Many Requests gives 429; under 12 bytes or another start gives 0. Bytes from
// earlier reads count too, since received_ keeps everything.
int RawConnection::status(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string ignored;
  while (received_.find("\r\n") == std::string::npos && readSome(deadline, ignored)) {
  }
  if (received_.rfind("HTTP/1.1 ", 0) != 0 || received_.size() < 12) return 0;
  return std::stoi(received_.substr(9, 3));
}

// Matches files named number-number-email.eml in the mail folder; a missing folder sets ec and
// yields an empty list.
std::vector<std::string> ServerProcess::mailsTo(const std::string& email) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(mailDir(), ec)) {
    std::string name = f.path().filename().string();
    if (name.size() > email.size() + 4 && name.ends_with("-" + email + ".eml")) names.push_back(f.path().string());
  }
  // Names start with the time and a counter: sort by those numbers.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    auto key = [](const std::string& p) {
      auto base = std::filesystem::path(p).filename().string();
      auto d1 = base.find('-');
      auto d2 = base.find('-', d1 + 1);
      // E.g. 1700-10-x.eml sorts after 1700-9-x.eml, the reverse of text order.
      return std::make_pair(std::stoll(base.substr(0, d1)), std::stoll(base.substr(d1 + 1, d2 - d1 - 1)));
    };
    return key(a) < key(b);
  });
  std::vector<std::string> out;
  // Each matching mail is returned as its whole file text, oldest first.
  for (const auto& n : names) {
    std::ifstream in(n);
    std::stringstream ss;
    ss << in.rdbuf();
    out.push_back(ss.str());
  }
  return out;
}

std::string ServerProcess::latestCode(const std::string& email) const {
  // Six digits after an English or Russian code label.
  static const std::regex kCode(R"((?:code|код): (\d{6}))");
  // Mail may be written after the request returns, so the newest mail is checked up to 40 times 50
  // ms apart, about two seconds, before giving up.
  for (int i = 0; i < 40; ++i) {
    auto mails = mailsTo(email);
    if (!mails.empty()) {
      std::smatch m;
      if (std::regex_search(mails.back(), m, kCode)) return m[1];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("no code mailed to " + email);
}

// One io_context serves the blocking connect, handshake and writes as well as the timed
// asynchronous reads.
struct RealtimeClient::Impl {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
};

// Connects and upgrades to a WebSocket on /api/v1/realtime; failure in either step throws.
RealtimeClient::RealtimeClient(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  beast::get_lowest_layer(impl_->ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  impl_->ws.handshake("127.0.0.1:" + std::to_string(port), "/api/v1/realtime");
}

// Closes the TCP socket directly, with no WebSocket close frame.
RealtimeClient::~RealtimeClient() {
  beast::error_code ec;
  beast::get_lowest_layer(impl_->ws).socket().close(ec);
}

void RealtimeClient::send(const std::string& text) {
  // Messages go out as text frames.
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(text));
}

// Returns the next message as text, or nothing on timeout or error; either one sets closed_, after
// which every read returns nothing at once.
std::optional<std::string> RealtimeClient::read(std::chrono::milliseconds timeout) {
  if (closed_) return std::nullopt;
  std::optional<std::string> out;
  bool done = false;
  impl_->ws.async_read(impl_->buffer, [&](beast::error_code ec, std::size_t) {
    done = true;
    if (ec) {
      closed_ = true;
      return;
    }
    out = beast::buffers_to_string(impl_->buffer.data());
    // The buffer is emptied so the next message starts clean.
    impl_->buffer.consume(impl_->buffer.size());
  });
  // restart is needed because run_for leaves the io_context stopped once it runs out of work.
  impl_->io.restart();
  impl_->io.run_for(timeout);
  if (!done) {
    // Time-out: the pending read is abandoned with the connection.
    beast::get_lowest_layer(impl_->ws).cancel();
    impl_->io.restart();
    impl_->io.run_for(std::chrono::milliseconds(500));
    closed_ = true;
  }
  return out;
}

// Skips messages that are not JSON objects or carry another type, returning the first object whose
// type matches, or nothing once the deadline passes or the socket closes.
std::optional<json::object> RealtimeClient::waitFor(const std::string& type, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!closed_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto text = read(left);
    if (!text) return std::nullopt;
    boost::system::error_code ec;
    auto v = json::parse(*text, ec);
    if (ec || !v.is_object()) continue;
    const auto* t = v.get_object().if_contains("type");
    if (t && t->is_string() && t->get_string() == type) return v.get_object();
  }
  return std::nullopt;
}

Account signUp(const ServerProcess& server, const std::string& email, const std::string& password,
               const std::string& username) {
  std::string user = username.empty() ? email.substr(0, email.find('@')) : username;
  json::object fields{{"name", "Test"}, {"username", user}, {"email", email}, {"password", password},
                      {"locale", "en"}, {"timezone", "Europe/Moscow"}};
  auto start = server.post("/api/v1/auth/sign-up/start", fields);
  if (start.status != 200) throw std::runtime_error("sign-up start failed: " + start.body);
  bool codeless = start.json().at("codeless").as_bool();
  // A codeless server takes 000000; otherwise the code is read from the mail the server wrote.
  fields["code"] = codeless ? "000000" : server.latestCode(email);
  auto verify = server.post("/api/v1/auth/sign-up/verify", fields);
  if (verify.status != 200) throw std::runtime_error("sign-up verify failed: " + verify.body);
  // The token is the verify reply's set-auth-token header; user id and first workspace id are then
  // read from /me.
  Account a{email, password, verify.header("set-auth-token"), "", ""};
  auto me = server.get("/api/v1/me", a.token).json();
  a.userId = std::string(me.at("user").at("id").as_string());
  a.workspaceId = std::string(me.at("workspaces").at(0).at("id").as_string());
  return a;
}

// The same two steps as signUp for an existing account; only the new session's token is returned.
std::string signIn(const ServerProcess& server, const std::string& email, const std::string& password) {
  json::object fields{{"email", email}, {"password", password}};
  auto start = server.post("/api/v1/auth/sign-in/start", fields);
  if (start.status != 200) throw std::runtime_error("sign-in start failed: " + start.body);
  bool codeless = start.json().at("codeless").as_bool();
  fields["code"] = codeless ? "000000" : server.latestCode(email);
  auto verify = server.post("/api/v1/auth/sign-in/verify", fields);
  if (verify.status != 200) throw std::runtime_error("sign-in verify failed: " + verify.body);
  return verify.header("set-auth-token");
}

// Builds a UUID version 7 shaped id: 48 bits of milliseconds since the epoch, a 7, the low 12 bits
// of a counter, variant bits over 14 random bits, and 48 random bits.
std::string newId() {
  static std::atomic<std::uint64_t> counter{0};
  static std::mt19937_64 rng{std::random_device{}()};
  static std::mutex m;
  // The shared generator is not safe for concurrent use, so each call holds the lock.
  std::lock_guard lock(m);
  auto ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now().time_since_epoch()).count());
  std::uint64_t n = counter++;
  std::uint64_t r = rng();
  char out[64];
  // For ms = 0x018F2A3B4C5D the first two groups are 018f2a3b and 4c5d; the counter part repeats
  // every 4096 ids.
  std::snprintf(out, sizeof out, "%08llx-%04llx-7%03llx-%04llx-%012llx", (unsigned long long)(ms >> 16),
                (unsigned long long)(ms & 0xffff), (unsigned long long)(n & 0xfff),
                (unsigned long long)(0x8000 | ((r >> 48) & 0x3fff)), (unsigned long long)(r & 0xffffffffffffULL));
  return out;
}

}  // namespace vorsel::testing
