// The service under abuse, against a real vorsel-server: bodies refused from their header alone,
// slow and idle connections, connection and body budgets, the realtime channel's frame budget,
// password hashing apart from everything else, vault tries and sign-in guesses that cannot be
// raced or used to lock the owner out, the caller's source, malformed headers, the error-report
// store, SMTP without TLS, and durable commits.
#include "harness.h"

#include "database.h"
#include "rate_limiter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <mutex>
#include <thread>

using namespace vorsel::testing;
namespace json = boost::json;
using namespace std::chrono_literals;

namespace {

std::string request(const std::string& method, const std::string& path, std::size_t contentLength,
                    const std::string& token = "", const std::string& type = "application/json") {
  std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
                  "\r\nContent-Length: " + std::to_string(contentLength) + "\r\n";
  if (!token.empty()) r += "Authorization: Bearer " + token + "\r\n";
  return r + "\r\n";
}

std::string pushBody(std::size_t size) {
  std::string head = R"({"clientId":"01890a5d-ac96-774b-bcce-b302099a8057","protocolVersion":1,"mutations":[],"pad":")";
  return head + std::string(size - head.size() - 2, 'x') + "\"}";
}

// Bodies are read only once the header has shown the call may have one: without a valid session a
// push gets no room at all, and what bodies may hold at once is budgeted per address and in all.
TEST(Limits, BodiesAreRefusedFromTheirHeaderBeforeTheyAreRead) {
  ServerProcess server({"--codeless", "--body-bytes-per-address", std::to_string(1 << 20), "--body-bytes-in-flight",
                        std::to_string(3 << 19)});
  Account a = signUp(server, "bodies@example.com");
  struct Case {
    const char* name;
    std::string header;
    int status;
  } cases[] = {
      {"push without a token", request("POST", "/api/v1/sync/push", 32u << 20), 401},
      {"push with a token of nobody", request("POST", "/api/v1/sync/push", 32u << 20, "not-a-session"), 401},
      {"push over its limit", request("POST", "/api/v1/sync/push", (32u << 20) + 1, a.token), 413},
      {"anonymous call over the anonymous limit", request("POST", "/api/v1/auth/sign-up/start", 1 << 20), 413},
      {"unknown call with a body", request("POST", "/api/v1/nothing", 1 << 20), 404},
  };
  for (const auto& c : cases) {
    RawConnection conn(server.port());
    ASSERT_TRUE(conn.send(c.header)) << c.name;
    // Answered although not a byte of the body was sent.
    EXPECT_EQ(conn.status(), c.status) << c.name;
  }

  // A signed-in push half sent holds its room; a second one from the same address finds none, one
  // from another address finds room for the address but not in all.
  RawConnection first(server.port());
  ASSERT_TRUE(first.send(request("POST", "/api/v1/sync/push", 800 << 10, a.token) + std::string(400 << 10, 'x')));
  std::this_thread::sleep_for(300ms);
  RawConnection second(server.port());
  second.send(request("POST", "/api/v1/sync/push", 800 << 10, a.token));
  EXPECT_EQ(second.status(), 429);
  RawConnection elsewhere(server.port(), "127.0.0.2");
  elsewhere.send(request("POST", "/api/v1/sync/push", 800 << 10, a.token));
  EXPECT_EQ(elsewhere.status(), 503);
  // Once the first body is in and answered, the room is free again.
  first.send(std::string(400 << 10, 'x'));
  EXPECT_EQ(first.status(), 400);
  auto pushed = httpCall(server.port(), "POST", "/api/v1/sync/push", pushBody(800 << 10), a.token);
  EXPECT_EQ(pushed.status, 400) << pushed.body;
  EXPECT_EQ(pushed.rule(), "count");
}

// A header must arrive whole within its time-out and a body keep a minimum pace; a body that does
// keeps going however long it takes. Idle and surplus connections of one address are closed.
TEST(Limits, SlowAndIdleConnectionsAreClosedWhileSteadyOnesGoOn) {
  ServerProcess server({"--codeless", "--header-timeout-ms", "2000", "--keep-alive-ms", "1500", "--transfer-timeout-ms",
                        "1000", "--min-transfer-rate", "2048", "--max-connections-per-address", "6"});
  auto closedWithin = [](RawConnection& conn, std::chrono::milliseconds limit) {
    conn.read(limit);
    return conn.closed();
  };

  // A header at one byte every 300 ms is cut off after the header time-out (2 s).
  {
    RawConnection drip(server.port());
    std::string header = request("GET", "/api/v1/health", 0);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    std::size_t i = 0;
    while (i < header.size() && drip.send(header.substr(i, 1)) && std::chrono::steady_clock::now() < deadline) {
      ++i;
      drip.read(300ms);
      if (drip.closed()) break;
    }
    EXPECT_TRUE(drip.closed());
    EXPECT_LT(i, header.size());
  }

  // A body sent steadily for longer than a window (two and a half seconds) is taken.
  json::object fields{{"name", "Slow"}, {"username", "slow"}, {"email", "slow@example.com"},
                      {"password", "Correct-Horse-9"}, {"locale", "en"}, {"timezone", "UTC"}};
  std::string body = json::serialize(fields) + std::string(12 << 10, ' ');
  {
    RawConnection steady(server.port());
    steady.send(request("POST", "/api/v1/auth/sign-up/start", body.size()));
    for (std::size_t at = 0; at < body.size(); at += 3 << 10) {
      steady.send(body.substr(at, 3 << 10));
      std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(steady.status(), 200);
  }
  // A body below the pace is cut off.
  {
    RawConnection trickle(server.port());
    trickle.send(request("POST", "/api/v1/auth/sign-up/start", body.size()));
    for (std::size_t at = 0; at < body.size() && !trickle.closed(); at += 100) {
      trickle.send(body.substr(at, 100));
      trickle.read(250ms);
      if (at > 4000) break;
    }
    EXPECT_TRUE(closedWithin(trickle, 2s));
    EXPECT_EQ(trickle.status(0ms), 0);
  }

  // Six idle connections are let in, the seventh is told to go at once; the six are closed once
  // their header time-out has passed, and a kept-alive one after its idle time.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(std::make_unique<RawConnection>(server.port()));
  RawConnection seventh(server.port());
  EXPECT_EQ(seventh.status(), 429);
  for (auto& conn : idle) EXPECT_TRUE(closedWithin(*conn, 4s));
  RawConnection kept(server.port());
  kept.send(request("GET", "/api/v1/health", 0));
  EXPECT_EQ(kept.status(), 200);
  EXPECT_TRUE(closedWithin(kept, 4s));
}

// A realtime socket that floods the service with frames is closed once its budget is spent; the
// pongs it got are bounded by that budget.
TEST(Limits, RealtimeClosesAFloodingSocket) {
  ServerProcess server({"--codeless", "--realtime-frames-per-minute", "60"});
  Account a = signUp(server, "flood@example.com");
  RealtimeClient flood(server.port());
  flood.send("auth " + a.token);
  ASSERT_TRUE(flood.waitFor("ready"));
  for (int i = 0; i < 200; ++i) {
    try {
      flood.send("ping");
    } catch (const std::exception&) {
      break;
    }
  }
  int pongs = 0;
  while (auto frame = flood.read(2000ms)) pongs += *frame == "pong";
  EXPECT_TRUE(flood.closed());
  EXPECT_LT(pongs, 61);
}

// Argon2id runs on threads of its own with a short queue: a crowd of sign-ins is told the service
// is busy instead of piling up, while calls that hash nothing are answered all along. Hashing calls
// are also budgeted per address.
TEST(Limits, PasswordHashingNeverHoldsUpOtherCalls) {
  ServerProcess server({"--codeless", "--hash-threads", "1", "--hash-queue", "2", "--hash-limit-address", "0"});
  std::atomic<bool> storming{true};
  std::vector<int> healthStatuses;
  std::thread health([&] {
    while (storming) {
      healthStatuses.push_back(httpCall(server.port(), "GET", "/api/v1/health").status);
      std::this_thread::sleep_for(20ms);
    }
  });
  std::vector<std::future<int>> signIns;
  for (int i = 0; i < 16; ++i)
    signIns.push_back(std::async(std::launch::async, [&, i] {
      json::object body{{"email", "nobody" + std::to_string(i) + "@example.com"}, {"password", "Some-Password-1"}};
      return httpCall(server.port(), "POST", "/api/v1/auth/sign-in/start", json::serialize(body)).status;
    }));
  int busy = 0, refused = 0;
  for (auto& f : signIns) {
    int status = f.get();
    busy += status == 503;
    refused += status == 400;
  }
  storming = false;
  health.join();
  EXPECT_EQ(busy + refused, 16);
  EXPECT_GE(busy, 1);
  EXPECT_GE(refused, 3);
  ASSERT_FALSE(healthStatuses.empty());
  for (int status : healthStatuses) EXPECT_EQ(status, 200);

  ServerProcess budgeted({"--codeless", "--hash-limit-address", "3"});
  json::object body{{"email", "nobody@example.com"}, {"password", "Some-Password-1"}};
  // Sent at once, so that a slow machine's hashing cannot stretch them past the budget's minute.
  std::vector<std::future<int>> calls;
  for (int i = 0; i < 4; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return budgeted.post("/api/v1/auth/sign-in/start", body).status; }));
  std::multiset<int> statuses;
  for (auto& c : calls) statuses.insert(c.get());
  EXPECT_EQ(statuses, (std::multiset<int>{400, 400, 400, 429}));
  EXPECT_EQ(httpCallFrom("127.0.0.2", budgeted.port(), "POST", "/api/v1/auth/sign-in/start", json::serialize(body)).status,
            400);
}

// Forty wrong PINs at once get exactly the five checks a vault allows before its pause.
TEST(Limits, ParallelVaultTriesCannotOutrunTheirCount) {
  ServerProcess server({"--codeless", "--hash-limit-address", "0", "--hash-threads", "8", "--hash-queue", "64"});
  Account a = signUp(server, "racer@example.com");
  ASSERT_EQ(server.post("/api/v1/vault/pin", json::object{{"pin", "2468"}}, a.token).status, 200);
  std::vector<std::future<std::string>> tries;
  for (int i = 0; i < 40; ++i)
    tries.push_back(std::async(std::launch::async, [&] {
      return server.post("/api/v1/vault/unlock", json::object{{"pin", "0000"}}, a.token).rule();
    }));
  int wrong = 0, paused = 0;
  for (auto& t : tries) {
    std::string rule = t.get();
    wrong += rule == "vault_wrong_pin";
    paused += rule == "vault_paused";
  }
  EXPECT_EQ(wrong, 5);
  EXPECT_EQ(paused, 35);
}

// Wrong passwords from one address use up that address's tries for the account, not the owner's;
// wrong mailed codes are counted per account and day, from whatever address they come.
TEST(Limits, GuessesCannotLockTheOwnerOutAndCodesHaveADailyCap) {
  ServerProcess server({"--sign-in-attempts", "2", "--code-failures-per-day", "3", "--hash-threads", "4"});
  Account a = signUp(server, "owner@example.com");
  auto from = [&](int host, const std::string& path, const json::object& body) {
    return httpCallFrom("127.0.0." + std::to_string(host), server.port(), "POST", path, json::serialize(body));
  };
  // Three wrong passwords at once from one address: two are checked, the third is over its budget,
  // and so is the right password from there.
  json::object wrong{{"email", a.email}, {"password", "Not-The-Password-1"}};
  std::vector<std::future<int>> guesses;
  for (int i = 0; i < 3; ++i)
    guesses.push_back(std::async(std::launch::async, [&] { return from(1, "/api/v1/auth/sign-in/start", wrong).status; }));
  std::multiset<int> statuses;
  for (auto& g : guesses) statuses.insert(g.get());
  EXPECT_EQ(statuses, (std::multiset<int>{400, 400, 429}));
  json::object right{{"email", a.email}, {"password", a.password}};
  EXPECT_EQ(from(1, "/api/v1/auth/sign-in/start", right).status, 429);
  auto owner = from(2, "/api/v1/auth/sign-in/start", right);
  ASSERT_EQ(owner.status, 200) << owner.body;

  std::string code = server.latestCode(a.email);
  json::object verify = right;
  verify["code"] = code == "000000" ? "111111" : "000000";
  for (int host = 3; host < 6; ++host)
    EXPECT_EQ(from(host, "/api/v1/auth/sign-in/verify", verify).rule(), "invalid_code");
  // The code would still have two tries of its own, but the account has none left today.
  verify["code"] = code;
  auto capped = from(6, "/api/v1/auth/sign-in/verify", verify);
  EXPECT_EQ(capped.status, 429);
  EXPECT_EQ(capped.rule(), "too_many_attempts");
  EXPECT_TRUE(capped.header("set-auth-token").empty());
}

// State-changing calls must come from a program or the service's own pages, under the service's
// own name: no foreign Origin, no other Host (DNS rebinding), no body but JSON (a cross-site form).
TEST(Limits, StateChangingCallsComeOnlyFromTheServiceItsPagesOrPrograms) {
  ServerProcess server({"--codeless"});
  const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string port = ":" + std::to_string(server.port());
  auto fields = [](const std::string& user) {
    return json::serialize(json::object{{"name", "S"}, {"username", user}, {"email", user + "@example.com"},
                                        {"password", "Correct-Horse-9"}, {"locale", "en"}, {"timezone", "UTC"}});
  };
  struct Case {
    const char* name;
    std::string path;
    std::map<std::string, std::string> headers;
    int status;
    std::string rule;
  } cases[] = {
      {"a program", "/api/v1/auth/sign-up/start", {}, 200, ""},
      {"the service's own page", "/api/v1/auth/sign-up/start", {{"origin", own}}, 200, ""},
      {"by the name localhost", "/api/v1/auth/sign-up/start", {{"host", "localhost" + port}}, 200, ""},
      {"a page of another site", "/api/v1/auth/sign-up/start", {{"origin", "https://evil.example"}}, 403, "origin"},
      {"a page without an origin", "/api/v1/auth/sign-up/start", {{"origin", "null"}}, 403, "origin"},
      {"another name for this address", "/api/v1/auth/sign-up/start", {{"host", "rebound.example" + port}}, 403, "host"},
      {"a form's text", "/api/v1/auth/sign-up/start", {{"content-type", "text/plain"}}, 415, "content_type"},
      {"a form's fields", "/api/v1/auth/sign-up/start", {{"content-type", "application/x-www-form-urlencoded"}}, 415,
       "content_type"},
      {"an error report from any page", "/api/v1/client-error", {{"origin", "https://evil.example"}}, 200, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string body = c.path == "/api/v1/client-error" ? R"({"message":"boom"})" : fields("src" + std::to_string(n++));
    auto r = server.call("POST", c.path, body, "", c.headers);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(r.rule(), c.rule) << c.name;
  }
  // Reading is not affected by the name.
  EXPECT_EQ(server.call("GET", "/api/v1/health", "", "", {{"host", "rebound.example"}}).status, 200);
}

// A header the service cannot take is answered with the status that says why.
TEST(Limits, OversizedAndMalformedHeadersAreAnsweredWithTheirStatus) {
  ServerProcess server({"--codeless"});
  std::string manyFields, someFields;
  for (int i = 0; i < 3000; ++i) manyFields += "x" + std::to_string(i) + ":1\r\n";
  for (int i = 0; i < 200; ++i) someFields += "y" + std::to_string(i) + ":1\r\n";
  struct Case {
    const char* name;
    std::string text;
    int status;
  } cases[] = {
      {"17 KiB of header", "GET /api/v1/health HTTP/1.1\r\nHost: a\r\nX-Pad: " + std::string(17 << 10, 'p') + "\r\n\r\n", 431},
      {"3,000 fields", "GET /api/v1/health HTTP/1.1\r\nHost: a\r\n" + manyFields + "\r\n", 431},
      {"200 short fields", "GET /api/v1/health HTTP/1.1\r\nHost: a\r\n" + someFields + "\r\n", 431},
      {"a length of 2^64", "POST /api/v1/auth/sign-up/start HTTP/1.1\r\nHost: a\r\nContent-Length: 18446744073709551616\r\n\r\n", 413},
      {"a length that is no number", "POST /api/v1/auth/sign-up/start HTTP/1.1\r\nHost: a\r\nContent-Length: ten\r\n\r\n", 400},
      {"no request line", "\x01\x02 nonsense\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    RawConnection conn(server.port());
    conn.send(c.text);
    EXPECT_EQ(conn.status(), c.status) << c.name;
  }
}

// Reports need no account, so what they may store is bounded per address and in all.
TEST(Limits, ErrorReportsAreCappedPerAddressAndInAll) {
  ServerProcess server({"--codeless", "--client-errors-per-address", "3", "--client-errors-max", "5"});
  std::string report = R"({"message":"boom","stack":"at x","url":"/today"})";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(server.call("POST", "/api/v1/client-error", report).status, 200);
  EXPECT_EQ(server.call("POST", "/api/v1/client-error", report).status, 429);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(httpCallFrom("127.0.0.2", server.port(), "POST", "/api/v1/client-error", report).status, 200);
  auto full = httpCallFrom("127.0.0.3", server.port(), "POST", "/api/v1/client-error", report);
  EXPECT_EQ(full.status, 503);
  EXPECT_EQ(full.code(), "UNAVAILABLE");
}

// A scripted SMTP server on loopback: it greets, offers STARTTLS or not, or never says a word.
class SmtpServer {
 public:
  enum class Kind { NoTls, Silent };
  explicit SmtpServer(Kind kind) : kind_(kind) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("smtp test server");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SmtpServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::string heard() {
    std::lock_guard lock(mutex_);
    return heard_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      if (kind_ == Kind::Silent) {
        for (int i = 0; i < 100 && !stop_; ++i) std::this_thread::sleep_for(50ms);
        ::close(c);
        continue;
      }
      auto say = [&](const std::string& text) { ::send(c, text.data(), text.size(), MSG_NOSIGNAL); };
      say("220 test ESMTP\r\n");
      std::string line;
      bool data = false;
      char ch;
      while (::recv(c, &ch, 1, 0) == 1) {
        line += ch;
        if (ch != '\n') continue;
        {
          std::lock_guard lock(mutex_);
          heard_ += line;
        }
        if (data) {
          if (line == ".\r\n") {
            data = false;
            say("250 queued\r\n");
          }
        } else if (line.rfind("EHLO", 0) == 0) {
          say("250-test\r\n250 8BITMIME\r\n");
        } else if (line.rfind("DATA", 0) == 0) {
          data = true;
          say("354 go on\r\n");
        } else if (line.rfind("QUIT", 0) == 0) {
          say("221 bye\r\n");
          line.clear();
          break;
        } else {
          say("250 ok\r\n");
        }
        line.clear();
      }
      ::close(c);
    }
  }

  Kind kind_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::string heard_;
};

// Mail goes over TLS unless the address says otherwise, and a server that never answers costs one
// time-out, not a hung request.
TEST(Limits, MailIsNeverSentInClearUnlessAskedAndNeverHangs) {
  json::object fields{{"name", "M"}, {"username", "mail"}, {"email", "mail@example.com"},
                      {"password", "Correct-Horse-9"}, {"locale", "en"}, {"timezone", "UTC"}};
  {
    SmtpServer smtp(SmtpServer::Kind::NoTls);
    ServerProcess server({"--smtp", "smtp://127.0.0.1:" + std::to_string(smtp.port())});
    auto r = server.post("/api/v1/auth/sign-up/start", fields);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.rule(), "mail_failed");
    EXPECT_EQ(smtp.heard().find("MAIL FROM"), std::string::npos) << smtp.heard();
  }
  {
    SmtpServer smtp(SmtpServer::Kind::NoTls);
    ServerProcess server({"--smtp", "smtp://127.0.0.1:" + std::to_string(smtp.port()) + "?tls=none"});
    EXPECT_EQ(server.post("/api/v1/auth/sign-up/start", fields).status, 200);
    EXPECT_NE(smtp.heard().find("Your code: "), std::string::npos) << smtp.heard();
  }
  {
    SmtpServer smtp(SmtpServer::Kind::Silent);
    ServerProcess server({"--smtp", "smtp://127.0.0.1:" + std::to_string(smtp.port()), "--smtp-timeout-ms", "500"});
    auto r = server.post("/api/v1/auth/sign-up/start", fields);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.rule(), "mail_failed");
  }
}

// What a call acknowledged is on the disk when the commit returns, on every connection.
TEST(Limits, CommitsAreDurableUnlessRelaxedOnPurpose) {
  if (onPostgres()) GTEST_SKIP() << "SQLite's own setting; the PostgreSQL run covers the service calls";
  char tmpl[] = "/tmp/vorsel-durable-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  for (bool relaxed : {false, true}) {
    auto db = vorsel::service::openDatabase("sqlite:" + dir + "/d" + std::to_string(relaxed) + ".db",
                                            vorsel::service::DatabaseOptions{relaxed});
    for (auto mode : {vorsel::service::TxMode::Write, vorsel::service::TxMode::Read}) {
      auto tx = db->begin(mode);
      EXPECT_EQ(tx->queryOne("PRAGMA synchronous")->integer(0), relaxed ? 1 : 2);  // NORMAL 1, FULL 2
    }
  }
  std::filesystem::remove_all(dir);
}

// The request budgets hold as many keys as they are given room for, however many addresses come,
// and a busy key stays limited among them.
TEST(Limits, RateLimiterStaysBoundedUnderAFloodOfKeys) {
  vorsel::service::RateLimiter limiter(6400);
  std::int64_t now = 1'000'000;
  int allowed = 0;
  for (int i = 0; i < 200'000; ++i) {
    limiter.allow("addr:flood-" + std::to_string(i), 10, now + i / 100);
    if (i % 1000 == 0) allowed += limiter.allow("addr:busy", 5, now + i / 100);
  }
  EXPECT_LE(limiter.size(), 6400u);
  EXPECT_EQ(allowed, 5);
}

}  // namespace
