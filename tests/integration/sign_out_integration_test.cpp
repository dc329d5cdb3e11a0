// Signing out through the real service: changes that cannot be sent are never deleted without the
// user's word, a session the service could not be told to end is ended once it answers again, and
// the session token goes only to the origin it was issued for.
#include "harness.h"

#include "model/ids.h"
#include "storage/storage.h"

#include <gtest/gtest.h>

namespace vorsel::integration {
namespace {

using namespace std::chrono_literals;

constexpr const char* kEmail = "lena@example.com";

class SignOutThroughService : public ::testing::Test {
 protected:
  ~SignOutThroughService() override {
    a_.reset();
    b_.reset();
    proxy_.reset();
    service_.reset();
  }

  void SetUp() override {
    service_ = std::make_unique<ServiceProcess>(dir_.path() / "service");
    service_->start();
    proxy_ = std::make_unique<FaultProxy>("127.0.0.1", service_->port());
    a_ = device("a", proxy_->origin());
    b_ = device("b", proxy_->origin());
    userId_ = a_->signUp(kEmail, "lena");
    EXPECT_EQ(b_->signIn(kEmail), userId_);
    ASSERT_TRUE(a_->open(userId_));
    ASSERT_TRUE(b_->open(userId_));
    ASSERT_TRUE(a_->waitIdle());
  }

  std::unique_ptr<Device> device(const std::string& name, const std::string& origin) {
    return std::make_unique<Device>(io_, origin, dir_.path() / name, Device::Options{});
  }

  // Cuts device A off the service (the proxy refuses it, and its platform says so), or lets it back.
  void offline(bool cut) {
    proxy_->setOffline(cut);
    onLoop(io_, [&] { a_->platform().setOnline(!cut); });
  }

  // What A's database holds for the account.
  Snapshot stored() {
    std::optional<Snapshot> snapshot;
    openWorkerStorage(io_.get_executor(), dir_.path() / "a" / "appdata" / databaseFileName(userId_),
                      [&](std::shared_ptr<Storage> s, StorageStatus status) {
                        EXPECT_TRUE(status.ok());
                        s->load([&, s](StorageStatus, Snapshot snap) {
                          snapshot = std::move(snap);
                          s->close([s](StorageStatus) {});
                        });
                      });
    EXPECT_TRUE(runUntil(io_, [&] { return snapshot.has_value(); }));
    return snapshot.value_or(Snapshot{});
  }

  // Whether the service still takes `token` for a signed-in session (asked directly, past the proxy).
  bool honoured(const std::string& token) {
    ApiClient api(ApiClientOptions{service_->origin(), "probe", "desktop", nullptr, net::makeHttpClient(io_)});
    std::optional<bool> user;
    api.sessionCallAs(token, "GET", "/get-session", std::nullopt, [&](HttpOutcome o) {
      boost::system::error_code ec;
      json::value body = o.response ? json::parse(o.response->body, ec) : json::value();
      user = o.response && o.response->ok() && !ec && body.is_object() && body.as_object().contains("user");
    });
    EXPECT_TRUE(runUntil(io_, [&] { return user.has_value(); }));
    return user.value_or(false);
  }

  TempDir dir_{"vorsel-signout"};  // goes last, after everything that writes in it
  std::unique_ptr<ServiceProcess> service_;
  std::unique_ptr<FaultProxy> proxy_;
  boost::asio::io_context io_;
  std::unique_ptr<Device> a_;
  std::unique_ptr<Device> b_;
  std::string userId_;
};

TEST_F(SignOutThroughService, UnsentChangesStayUntilTheUserGivesThemUpAndTheSessionEndsOnceTheServiceAnswers) {
  std::string token = a_->tokens().get().value_or("");
  ASSERT_FALSE(token.empty());
  offline(true);
  std::string first = newId();
  a_->createTask(first, "Не отправлена");

  // The user's own sign-out cannot send it: nothing happens, and work goes on in the same session.
  SignOutResult asked = a_->signOut(SignOutMode::Wipe);
  EXPECT_FALSE(asked.signedOut);
  EXPECT_EQ(asked.unsent, 1u);
  ASSERT_TRUE(a_->session());
  EXPECT_FALSE(a_->replica().closed());
  EXPECT_EQ(a_->open(userId_), a_->session()) << "the same session, still shared";
  EXPECT_EQ(a_->signedOut(), 0);
  EXPECT_EQ(a_->tokens().get(), token);
  std::string second = newId();
  a_->createTask(second, "Ещё одна");
  EXPECT_EQ(a_->replica().pendingCount(), 2u);

  // With no session open (the window was closed), the database's queue decides the same way.
  a_->closeWindow();
  asked = a_->signOut(SignOutMode::Wipe);
  EXPECT_FALSE(asked.signedOut);
  EXPECT_EQ(asked.unsent, 2u);
  EXPECT_EQ(stored().pending.size(), 2u);
  ASSERT_TRUE(a_->open(userId_));
  EXPECT_TRUE(a_->taskTitles().contains(first));
  EXPECT_TRUE(a_->taskTitles().contains(second));

  // Kept, they go out once the service answers.
  offline(false);
  ASSERT_TRUE(runUntil(io_, [&] { return b_->taskTitles().contains(first) && b_->taskTitles().contains(second); }, 30s));
  ASSERT_TRUE(a_->waitIdle());

  // Offline again, the user gives up what could not be sent.
  offline(true);
  std::string dropped = newId();
  a_->createTask(dropped, "Пропадёт");
  SignOutResult left = a_->signOut(SignOutMode::Discard);
  EXPECT_TRUE(left.signedOut);
  EXPECT_TRUE(left.wiped);
  EXPECT_FALSE(left.revoked);
  EXPECT_EQ(a_->signedOut(), 1);
  EXPECT_FALSE(a_->tokens().get());
  Snapshot emptied = stored();
  EXPECT_TRUE(emptied.entities.empty());
  EXPECT_TRUE(emptied.pending.empty());

  // The service honours the token until it hears of the sign-out, and hears of it once reachable.
  EXPECT_EQ(a_->revocations().waiting(), 1u);
  EXPECT_TRUE(honoured(token));
  offline(false);
  ASSERT_TRUE(runUntil(io_, [&] { return a_->revocations().waiting() == 0; }, 30s));
  EXPECT_FALSE(honoured(token));
  EXPECT_FALSE(b_->taskTitles().contains(dropped));
}

TEST_F(SignOutThroughService, TheTokenGoesOnlyToTheOriginItWasIssuedFor) {
  std::string task = newId();
  a_->createTask(task, "Своя");
  ASSERT_TRUE(a_->waitIdle());
  a_->closeWindow();
  a_.reset();

  // The same program directory, its service now configured at another address.
  FaultProxy elsewhere("127.0.0.1", service_->port());
  a_ = device("a", elsewhere.origin());
  EXPECT_FALSE(a_->tokens().get());
  ASSERT_TRUE(a_->open(userId_)) << "opens from the stored profile";
  EXPECT_TRUE(a_->taskTitles().contains(task));
  // The service there does not know this device: it has to sign in again, keeping its data.
  ASSERT_TRUE(runUntil(io_, [&] { return a_->signedOut() == 1; }, 30s));
  std::size_t seen = 0;
  for (const auto& [path, calls] : elsewhere.calls()) {
    for (const auto& call : calls) {
      EXPECT_EQ(call.authorization, "") << path;
      ++seen;
    }
  }
  EXPECT_GT(seen, 0u);
  a_->closeWindow();
  EXPECT_FALSE(stored().entities.empty());
}

}  // namespace
}  // namespace vorsel::integration
