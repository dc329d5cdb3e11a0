// The session's calls over the real HTTP client: who is signed in, the token handed back by the
// service, the request headers, the Me record with its stored copy, and account-call errors.
#include "net/net.h"
#include "session/me.h"
#include "session/session_state.h"
#include "test_loop.h"
#include "test_server.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

using testing::runUntil;
using testing::TempDir;
using testing::TestServer;

// One user id serves both in the Me body and in the key of its stored copy.
constexpr const char* kUser = "0190a5b2-7c3d-7e4f-8a1b-00000000000a";

class SessionCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler runs on a server thread, so each request is recorded under mutex_. answer_ is
    // read at the time of each call, so a test can replace it before every call.
    server_ = std::make_unique<TestServer>([this](const TestServer::Request& r) {
      std::lock_guard lock(mutex_);
      seen_.push_back({std::string(r.method_string()), std::string(r.target()), std::string(r["authorization"]),
                       std::string(r["x-vorsel-device"]), std::string(r["x-vorsel-platform"])});
      return answer_(r);
    });
    ApiClientOptions o;
    // The origin ends in two slashes. The recorded targets below begin with a single /api/, so the
    // client joins them without doubling the slash.
    o.origin = server_->origin() + "//";
    o.deviceId = "device-1";
    // The same token store is shared with ApiClient, so the test can read what the client saved
    // there.
    o.tokens = tokens_;
    o.http = net::makeHttpClient(io_);
    api_ = std::make_shared<ApiClient>(std::move(o));
    client_ = std::make_shared<SessionClient>(api_);
  }

  struct Seen {
    std::string method, target, authorization, device, platform;
  };
  // last() assumes at least one request has been recorded.
  Seen last() {
    std::lock_guard lock(mutex_);
    return seen_.back();
  }

  boost::asio::io_context io_;
  TempDir dir_;
  std::shared_ptr<FileTokenStore> tokens_ = std::make_shared<FileTokenStore>(dir_.path());
  std::shared_ptr<LocalKeyStore> local_ = std::make_shared<LocalKeyStore>(dir_.path());
  std::mutex mutex_;
  std::vector<Seen> seen_;
  // The default answer is Reply{}, which is status 200 with an empty body.
  std::function<TestServer::Reply(const TestServer::Request&)> answer_ = [](const auto&) { return TestServer::Reply{}; };
  std::unique_ptr<TestServer> server_;
  std::shared_ptr<ApiClient> api_;
  std::shared_ptr<SessionClient> client_;
};

TEST_F(SessionCalls, AReturnedTokenReplacesTheStoredOneAndTheNextCallSendsIt) {
  // The call goes out with the old token. The set-auth-token header in the answer replaces it. A
  // second FileTokenStore on the same directory also reads new, so the replacement reached disk.
  tokens_->set("old");
  answer_ = [](const auto&) { return TestServer::Reply{200, R"({"user":{"id":"u1"}})", {{"set-auth-token", "new"}}}; };
  bool done = false;
  api_->accountAction("/api/v1/auth/sign-in/verify", {{"email", "a@x.ru"}}, [&](auto body, auto error) {
    EXPECT_FALSE(error);
    EXPECT_TRUE(body->contains("user"));
    done = true;
  });
  runUntil(io_, [&] { return done; });
  EXPECT_EQ(last().authorization, "Bearer old");
  EXPECT_EQ(last().device, "device-1");
  EXPECT_EQ(last().platform, "desktop");
  EXPECT_EQ(tokens_->get(), "new");
  EXPECT_EQ(FileTokenStore(dir_.path()).get(), "new");

  std::optional<SessionAnswer> answer;
  client_->getSession([&](SessionAnswer a) { answer = a; });
  runUntil(io_, [&] { return answer.has_value(); });
  EXPECT_EQ(last().target, "/api/auth/get-session");
  EXPECT_EQ(last().authorization, "Bearer new");
  // get-session sends the new token but no device header.
  EXPECT_EQ(last().device, "") << "session calls carry only the authorization";
}

TEST_F(SessionCalls, AccountAndProfileErrorsCarryTheFirstRule) {
  // The error carries the rule of the first entry in details.
  answer_ = [](const auto&) {
    return TestServer::Reply{409, R"({"error":{"code":"CONFLICT","message":"taken","details":[{"path":"username","rule":"username_taken"}]}})"};
  };
  std::optional<ApiCallError> error;
  api_->accountAction("/api/v1/auth/sign-up/start", {}, [&](auto, auto e) { error = e; });
  runUntil(io_, [&] { return error.has_value(); });
  EXPECT_EQ(error->status, 409);
  EXPECT_EQ(error->rule, "username_taken");

  // The same non-JSON 500 yields the rule unknown from accountAction and failed from
  // updateProfile. The status is kept in both cases.
  answer_ = [](const auto&) { return TestServer::Reply{500, "oops"}; };
  error.reset();
  api_->accountAction("/api/v1/auth/sign-up/start", {}, [&](auto, auto e) { error = e; });
  runUntil(io_, [&] { return error.has_value(); });
  EXPECT_EQ(error->rule, "unknown");
  error.reset();
  updateProfile(*api_, {{"name", "Аня"}}, [&](auto, auto e) { error = e; });
  runUntil(io_, [&] { return error.has_value(); });
  EXPECT_EQ(last().method, "PATCH");
  EXPECT_EQ(error->rule, "failed");
  EXPECT_EQ(error->status, 500);
}

TEST_F(SessionCalls, TheMeRecordFallsBackToItsStoredCopyExceptOnA401) {
  std::string me = std::string(R"({"user":{"id":")") + kUser +
                   R"(","name":"Аня","username":"anna","avatarUrl":null,"email":"a@x.ru","locale":"ru","timezone":"UTC"},"workspaces":[]})";
  struct Case {
    int status;
    bool stored;
    bool ok;
    bool expired;
    std::string message;
  };
  // 200 succeeds. 503 with a stored copy succeeds from that copy, and 503 without one fails with
  // HTTP 503. 401 fails as expired even though a copy is stored. A final 200 shows that fetching
  // works again afterwards.
  const Case cases[] = {
      {200, false, true, false, ""},  {503, true, true, false, ""},     {503, false, false, false, "HTTP 503"},
      {401, true, false, true, "Session expired"}, {200, false, true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.stored ? " stored" : ""));
    // The stored copy is reset on every case, so a copy written by an earlier 200 does not carry
    // over.
    local_->remove(storedMeKey(kUser));
    if (c.stored) local_->set(storedMeKey(kUser), me);
    // Answers other than 200 carry an empty JSON object, so any success must come from the stored
    // copy.
    answer_ = [&](const auto&) { return TestServer::Reply{c.status, c.status == 200 ? me : "{}"}; };
    std::optional<std::pair<std::optional<MeRecord>, std::optional<MeFetchError>>> out;
    fetchMe(*api_, local_, kUser, [&](auto record, auto error) { out.emplace(record, error); });
    runUntil(io_, [&] { return out.has_value(); });
    EXPECT_EQ(out->first.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(out->second->expired, c.expired);
      EXPECT_EQ(out->second->message, c.message);
    }
    // A 200 answer leaves a stored copy behind.
    if (c.status == 200) {
      EXPECT_TRUE(storedMe(local_.get(), kUser));
    }
  }
  EXPECT_EQ(last().target, "/api/v1/me");
}

TEST_F(SessionCalls, TheWatcherFollowsTheAnswersAndAsksAgainAtMostEveryFiveSecondsWhenShown) {
  // mode is atomic because the server thread reads it while the test thread changes it.
  std::atomic<int> mode{0};
  answer_ = [&](const auto&) {
    switch (mode.load()) {
      case 0: return TestServer::Reply{200, R"({"session":{},"user":{"id":"u1","name":"Аня","email":"a@x.ru"}})"};
      case 1: return TestServer::Reply{500, "{}"};
      default: return TestServer::Reply{200, "null"};
    }
  };
  // Only advance moves this clock. After an ask, 4,000 is too soon for another; 5,000 in total
  // since that ask allows one.
  ManualClock clock(1'000'000);
  PlatformEvents platform;
  SessionWatcher watcher(*client_, local_.get(), clock);
  auto stop = watcher.follow(platform);
  std::vector<std::string> states;
  auto unsubscribe = watcher.subscribe([&](const SessionState& s) { states.push_back(json::serialize(s.toJson())); });
  // Before the first refresh the state is Loading and no subscriber call has happened.
  EXPECT_EQ(watcher.state().kind, SessionState::Kind::Loading);
  auto asks = [&] {
    std::lock_guard lock(mutex_);
    return seen_.size();
  };

  watcher.refresh();
  runUntil(io_, [&] { return states.size() == 1; });
  EXPECT_EQ(states.back(), R"({"state":"signed-in","offline":false,"user":{"id":"u1","name":"Аня","email":"a@x.ru"}})");
  EXPECT_TRUE(local_->get(session_keys::kSessionUser));

  mode = 1;  // the service fails: the remembered user stands in, offline
  clock.advance(4'000);
  // Hiding and then showing again is what makes the watcher consider a new ask.
  platform.setVisible(false);
  platform.setVisible(true);
  EXPECT_EQ(asks(), 1u) << "shown again within 5 s: no new question";
  clock.advance(1'000);
  platform.setVisible(false);
  platform.setVisible(true);
  runUntil(io_, [&] { return states.size() == 2; });
  EXPECT_EQ(asks(), 2u);
  EXPECT_EQ(watcher.state().kind, SessionState::Kind::SignedIn);
  EXPECT_TRUE(watcher.state().offline);

  mode = 2;  // nobody: the remembered user goes
  // The clock has not moved since the last ask, yet going offline and back online asks anyway, so
  // this path is not held back by the five-second rule.
  platform.setOnline(false);
  platform.setOnline(true);
  runUntil(io_, [&] { return states.size() == 3; });
  EXPECT_EQ(watcher.state().kind, SessionState::Kind::SignedOut);
  // A null answer also removes the remembered user.
  EXPECT_FALSE(local_->get(session_keys::kSessionUser));
  // stop detaches the watcher from platform events before they go out of scope.
  stop();
}

}  // namespace
}  // namespace vorsel
