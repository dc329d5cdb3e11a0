// The HTTP client against a real server on a loopback port: requests, keep-alive, time-outs,
// refusals, TLS verification, and how sync calls classify what comes back.
#include "net/net.h"
#include "sync/sync_transport.h"
#include "test_loop.h"
#include "test_server.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

using testing::runUntil;
using testing::TempDir;
using testing::TestServer;

class HttpClientTest : public ::testing::Test {
 protected:
  // The outcome lands in a local optional captured by reference. runUntil drives io_ until the
  // callback has run, so the callback never outlives out.
  HttpOutcome send(HttpClient& client, HttpRequest request) {
    std::optional<HttpOutcome> out;
    client.send(std::move(request), [&](HttpOutcome o) { out = std::move(o); });
    runUntil(io_, [&] { return out.has_value(); });
    return std::move(*out);
  }
  HttpOutcome get(HttpClient& client, const std::string& url) {
    HttpRequest r;
    r.url = url;
    return send(client, std::move(r));
  }

  boost::asio::io_context io_;
  // This is built from io_, which is declared just above and so already exists.
  std::shared_ptr<HttpClient> client_ = net::makeHttpClient(io_);
};

TEST_F(HttpClientTest, SendsHeadersAndBodyAndReadsTheAnswer) {
  std::string seenAuth, seenBody, seenTarget, seenMethod;
  // The handler runs on the server's connection thread. The seen strings are read only after send
  // has returned the answer, so the handler has finished writing them.
  TestServer server([&](const TestServer::Request& r) {
    seenAuth = std::string(r["authorization"]);
    seenBody = r.body();
    seenTarget = std::string(r.target());
    seenMethod = std::string(r.method_string());
    return TestServer::Reply{201, R"({"ok":true})", {{"Set-Auth-Token", "t-2"}}};
  });
  HttpRequest request;
  request.method = "PATCH";
  request.url = server.origin() + "/api/v1/me?x=1";
  request.headers = {{"authorization", "Bearer t-1"}};
  // The body holds non-ASCII text, so the check on the server side shows that the bytes pass
  // through unchanged.
  request.body = R"({"name":"Аня"})";
  HttpOutcome out = send(*client_, request);
  ASSERT_TRUE(out.response) << out.error;
  EXPECT_EQ(out.response->status, 201);
  EXPECT_EQ(out.response->body, R"({"ok":true})");
  // The server sent Set-Auth-Token, and it is found under both all-lowercase and all-uppercase
  // spellings, so header lookup ignores case.
  ASSERT_TRUE(out.response->header("set-auth-token"));
  EXPECT_EQ(*out.response->header("SET-AUTH-TOKEN"), "t-2");
  EXPECT_EQ(seenAuth, "Bearer t-1");
  EXPECT_EQ(seenBody, R"({"name":"Аня"})");
  EXPECT_EQ(seenTarget, "/api/v1/me?x=1");
  EXPECT_EQ(seenMethod, "PATCH");
}

TEST_F(HttpClientTest, KeepsConnectionsAliveAndRecoversWhenTheServerDropsThem) {
  TestServer server([](const TestServer::Request&) { return TestServer::Reply{200, "{}"}; });
  // Five calls in a row share one connection, so the server counts a single accept.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(get(*client_, server.origin() + "/a").response);
  EXPECT_EQ(server.connections, 1);
  // All server-side sockets are shut. The next call must still succeed, and it can only do so over
  // a second connection.
  server.dropConnections();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  HttpOutcome out = get(*client_, server.origin() + "/a");
  ASSERT_TRUE(out.response) << out.error;
  EXPECT_EQ(server.connections, 2);
}

TEST_F(HttpClientTest, ACallThatDoesNotFinishInTimeIsAborted) {
  TestServer server([](const TestServer::Request&) {
    // The reply is held back 3 s against a 200 ms time-out. Finishing in under 2 s shows the call
    // was aborted rather than waiting for the late answer, and timedOut tells this apart from
    // other failures.
    return TestServer::Reply{200, "{}", {}, std::chrono::milliseconds(3'000)};
  });
  HttpRequest request;
  request.url = server.origin() + "/slow";
  request.timeout = std::chrono::milliseconds(200);
  auto started = std::chrono::steady_clock::now();
  HttpOutcome out = send(*client_, request);
  EXPECT_FALSE(out.response);
  EXPECT_EQ(out.error, "Request timed out");
  EXPECT_TRUE(out.timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2'000));
}

// The time-out counts from the last progress, not from the start: an answer that keeps coming
// arrives however long it takes in all.
TEST_F(HttpClientTest, AnAnswerThatKeepsComingOutlastsTheTimeOut) {
  TestServer server([](const TestServer::Request&) {
    // 64 KiB of body plus the headers makes 17 pieces of up to 4096 bytes, with 60 ms before each,
    // about 1 s in all. Every gap stays under the 300 ms time-out while the total is well over it.
    TestServer::Reply reply{200, std::string(64 << 10, 'x')};
    reply.trickle = std::chrono::milliseconds(60);
    return reply;
  });
  HttpRequest request;
  request.url = server.origin() + "/page";
  request.timeout = std::chrono::milliseconds(300);
  HttpOutcome out = send(*client_, request);
  ASSERT_TRUE(out.response) << out.error;
  EXPECT_EQ(out.response->body.size(), 64u << 10);
  EXPECT_FALSE(out.timedOut);
}

TEST_F(HttpClientTest, RefusesPlainTextBeyondThisMachineAndOversizedAnswers) {
  // The URLs are plain text to a non-loopback name, an unsupported scheme, and text that is no
  // URL. Each one must fail with a non-empty error.
  for (const char* url : {"http://vorsel.invalid/api", "ftp://127.0.0.1/x", "not a url"}) {
    SCOPED_TRACE(url);
    HttpOutcome out = get(*client_, url);
    EXPECT_FALSE(out.response);
    EXPECT_FALSE(out.error.empty());
  }
  // The whole 127.x range counts as loopback, as does bracketed IPv6 ::1 and localhost in any
  // letter case. A private-network address does not.
  EXPECT_TRUE(net::isLoopbackHost("127.0.0.5"));
  EXPECT_TRUE(net::isLoopbackHost("[::1]"));
  EXPECT_TRUE(net::isLoopbackHost("LocalHost"));
  EXPECT_FALSE(net::isLoopbackHost("10.0.0.1"));

  TestServer server([](const TestServer::Request&) { return TestServer::Reply{200, std::string(4096, 'x')}; });
  net::NetOptions small;
  // A 4096-byte body against a 1024-byte cap gives no response.
  small.maxResponseBytes = 1024;
  auto client = net::makeHttpClient(io_, small);
  EXPECT_FALSE(get(*client, server.origin() + "/big").response);
}

TEST_F(HttpClientTest, TlsVerifiesTheChainAndTheName) {
  TempDir dir;
  auto good = testing::makeCertificate(dir.path(), "localhost");
  auto other = testing::makeCertificate(dir.path(), "vorsel.invalid");
  if (!good || !other) GTEST_SKIP() << "the openssl tool is not available";

  TestServer server([](const TestServer::Request&) { return TestServer::Reply{200, "{}"}; }, good);
  std::string url = "https://localhost:" + std::to_string(server.port()) + "/";

  // client_ has only the default trust, so the self-signed certificate is rejected.
  HttpOutcome untrusted = get(*client_, url);
  EXPECT_FALSE(untrusted.response) << "a self-signed certificate is not trusted by default";

  net::NetOptions trusting;
  // extraCaFile adds the self-signed certificate as a trust anchor, so the chain now verifies.
  trusting.extraCaFile = good->certificate;
  auto trusted = net::makeHttpClient(io_, trusting);
  HttpOutcome ok = get(*trusted, url);
  EXPECT_TRUE(ok.response) << ok.error;

  // A trusted certificate for another name.
  TestServer impostor([](const TestServer::Request&) { return TestServer::Reply{200, "{}"}; }, other);
  // The impostor's certificate is trusted but issued for vorsel.invalid, and the URL asks for
  // localhost. The request must fail on the name alone.
  net::NetOptions trustingOther;
  trustingOther.extraCaFile = other->certificate;
  auto client = net::makeHttpClient(io_, trustingOther);
  EXPECT_FALSE(get(*client, "https://localhost:" + std::to_string(impostor.port()) + "/").response);
}

// ---- Sync calls over the real client ------------------------------------------------------------

class SyncOverHttp : public HttpClientTest {
 protected:
  // call is the generic form of the send pattern. start receives the completion, and io_ runs
  // until that completion has stored the outcome.
  template <class T, class Start>
  SyncOutcome<T> call(Start start) {
    std::optional<SyncOutcome<T>> out;
    start([&](SyncOutcome<T> o) { out = std::move(o); });
    runUntil(io_, [&] { return out.has_value(); });
    return std::move(*out);
  }
  SyncOutcome<contract::PullResponse> pull(SyncTransport& t) {
    contract::PullRequest request;
    request.clientId = "c";
    return call<contract::PullResponse>([&](auto done) { t.pull(request, done); });
  }
};

// Each case gives a status and body from the server and what the transport must turn them into. A
// non-JSON body is classed by status: 502 becomes retryable INTERNAL, 400 non-retryable
// VALIDATION_ERROR, and 429 retryable VALIDATION_ERROR. A known code in the body keeps its code
// and message. An unknown code falls back to INTERNAL with HTTP 503. A 200 that is not JSON or has
// the wrong shape becomes non-retryable INTERNAL.
TEST_F(SyncOverHttp, ClassifiesEveryKindOfAnswer) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<std::string> code;  // nothing: success
    std::string message;
    bool retryable;
  };
  const Case cases[] = {
      {"502 not JSON", 502, "<html>bad gateway</html>", "INTERNAL", "HTTP 502", true},
      {"400 not JSON", 400, "oops", "VALIDATION_ERROR", "HTTP 400", false},
      {"429 empty", 429, "", "VALIDATION_ERROR", "HTTP 429", true},
      {"error body", 409, R"({"error":{"code":"RESYNC_REQUIRED","message":"Cursor too old","requestId":"r1"}})",
       "RESYNC_REQUIRED", "Cursor too old", false},
      {"unknown code", 503, R"({"error":{"code":"TEAPOT","message":"no"}})", "INTERNAL", "HTTP 503", true},
      {"200 not JSON", 200, "{", "INTERNAL", "Malformed server response", false},
      {"200 wrong shape", 200, R"({"cursors":[]})", "INTERNAL", "Malformed server response", false},
      {"200 page", 200, R"({"cursors":{"w":3},"lastMutationSeq":null,"changes":[],"hasMore":false})", std::nullopt, "",
       false},
  };
  // The server thread reads current. It is set before each pull, and the handler runs only while
  // that pull is under way.
  const Case* current = nullptr;
  HttpHeaders seen;
  TestServer server([&](const TestServer::Request& r) {
    // seen is cleared on each request, so after the loop it holds the headers of the last request
    // only.
    seen.clear();
    for (const auto& f : r) seen.emplace_back(std::string(f.name_string()), std::string(f.value()));
    return TestServer::Reply{current->status, current->body};
  });
  HttpSyncTransportOptions options;
  options.origin = server.origin() + "/";
  options.headers = [] { return HttpHeaders{{"authorization", "Bearer abc"}, {"x-vorsel-device", "d"}}; };
  auto transport = makeHttpSyncTransport(client_, options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c;
    // Every case sends a fresh pull over the same transport and the same kept-alive client.
    auto out = pull(*transport);
    if (!c.code) {
      ASSERT_TRUE(out.value);
      EXPECT_EQ(out.value->cursors.at("w"), 3);
      continue;
    }
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->status(), c.status);
    EXPECT_EQ(out.error->code(), *c.code);
    EXPECT_EQ(out.error->payload()->message(), c.message);
    EXPECT_EQ(std::string(out.error->what()), c.message);
    EXPECT_EQ(out.error->isRetryable(), c.retryable);
    EXPECT_FALSE(out.error->isNetwork());
  }
  // Names are matched exactly. A missing header yields <absent>, so a failed check shows what was
  // missing rather than an empty string.
  auto header = [&](std::string_view name) {
    for (const auto& [k, v] : seen)
      if (k == name) return v;
    return std::string("<absent>");
  };
  // The version and content-type headers are added by the transport itself; only authorization and
  // device come from options.headers.
  EXPECT_EQ(header("x-vorsel-version"), std::string(applicationVersion()));
  EXPECT_EQ(header("content-type"), "application/json");
  EXPECT_EQ(header("authorization"), "Bearer abc");
  EXPECT_EQ(header("x-vorsel-device"), "d");
}

TEST_F(SyncOverHttp, NoResponseIsARetryableNetworkError) {
  unsigned short port;
  {
    // The server is destroyed at the end of the block, so the port it held no longer has a
    // listener and the pull cannot connect.
    TestServer gone([](const TestServer::Request&) { return TestServer::Reply{}; });
    port = gone.port();
  }
  HttpSyncTransportOptions options;
  options.origin = "http://127.0.0.1:" + std::to_string(port);
  auto out = pull(*makeHttpSyncTransport(client_, options));
  ASSERT_TRUE(out.error);
  // Status 0 and no payload mark that no HTTP answer came back at all.
  EXPECT_EQ(out.error->status(), 0);
  EXPECT_FALSE(out.error->payload());
  EXPECT_TRUE(out.error->isNetwork());
  EXPECT_TRUE(out.error->isRetryable());
  EXPECT_FALSE(std::string(out.error->what()).empty());
}

}  // namespace
}  // namespace vorsel
