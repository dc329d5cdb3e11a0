// Devices of one account syncing through the real service: realtime notices, offline edits on both
// sides, batching, expired sessions, overload, workspaces taken away, reconnects, a service killed
// in the middle of a push, sign-out and a start without network.
#include "harness.h"

#include "model/ids.h"
#include "model/limits.h"
#include "storage/storage.h"
#include "store/ordering_keys.h"

#include <gtest/gtest.h>

namespace vorsel::integration {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPush = "/api/v1/sync/push";
constexpr const char* kPull = "/api/v1/sync/pull";
constexpr const char* kEmail = "anna@example.com";

class SyncThroughService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every device reaches the service through the proxy, so setOffline and failNext act on all
    // their traffic. A signs up, B signs in to the same account, and both must settle before any
    // test starts counting calls.
    service_.start();
    proxy_ = std::make_unique<FaultProxy>("127.0.0.1", service_.port());
    a_ = device("a");
    b_ = device("b");
    userId_ = a_->signUp(kEmail, "anna");
    EXPECT_EQ(b_->signIn(kEmail), userId_);
    ASSERT_TRUE(a_->open(userId_));
    ASSERT_TRUE(b_->open(userId_));
    ASSERT_TRUE(settle(*a_));
    ASSERT_TRUE(settle(*b_));
  }

  void TearDown() override {
    // Releases in dependency order: the devices use the proxy's origin, and the proxy forwards to
    // the service's port.
    a_.reset();
    b_.reset();
    proxy_.reset();
    service_.stop();
  }

  std::unique_ptr<Device> device(const std::string& name, Device::Options options = {}) {
    // Each device stores its data under a directory named after it, so creating one with an
    // existing name reopens that data, as a program restart would.
    return std::make_unique<Device>(io_, proxy_->origin(), dir_.path() / name, std::move(options));
  }

  bool realtimeReady(Device& d) { return d.session()->realtime()->ready(); }

  // Waits until the device's realtime channel is ready and the pass it started is over.
  bool settle(Device& d) {
    return runUntil(io_, [&] { return realtimeReady(d) && !d.engine().running() && d.replica().pendingCount() == 0; });
  }

  // Waits until both devices are idle and show the same tasks.
  bool converge(Device& x, Device& y, std::chrono::milliseconds limit = 30s) {
    // Waits for both devices to be idle and to agree on titles and on every serialised task
    // record. A field such as dueDate or priority that differs keeps it waiting even when the
    // titles already match.
    return runUntil(io_, [&] {
      bool idle = !x.engine().running() && !y.engine().running() && x.replica().pendingCount() == 0 &&
                  y.replica().pendingCount() == 0;
      return idle && x.taskTitles() == y.taskTitles() && storeText(x) == storeText(y);
    }, limit);
  }

  // Every task record of a device, serialised in id order.
  std::string storeText(Device& d) {
    // Keying by id makes the text independent of the order the store returns records in, so two
    // devices holding the same tasks give identical strings.
    std::map<std::string, std::string> records;
    for (const auto& t : d.replica().store().all(EntityType::Task))
      records.emplace(std::string(textOr(*t, "id")), json::serialize(*t));
    std::string out;
    for (const auto& [id, text] : records) out += text + "\n";
    return out;
  }

  // Reads how many envelopes one recorded push carried. json::parse and at() throw if the body is
  // not JSON or has no "mutations" array.
  static std::size_t mutationsIn(const FaultProxy::Call& call) {
    return json::parse(call.body).at("mutations").as_array().size();
  }

  // Declared first, so it is built before service_ uses its path and destroyed last, after the
  // service and devices that write under it.
  TempDir dir_{"vorsel-int"};
  // Relies on dir_ being declared above it, since members are initialised in declaration order.
  ServiceProcess service_{dir_.path() / "service"};
  std::unique_ptr<FaultProxy> proxy_;
  // Declared before the devices, so it outlives them even if TearDown does not run.
  boost::asio::io_context io_;
  std::unique_ptr<Device> a_;
  std::unique_ptr<Device> b_;
  std::string userId_;
};

TEST_F(SyncThroughService, AChangeReachesTheOtherDeviceThroughARealtimeNotice) {
  ASSERT_TRUE(settle(*a_) && settle(*b_));
  // The 5 s bound below separates a realtime notice from the 30 s poll.
  auto started = std::chrono::steady_clock::now();
  a_->createTask(newId(), "Позвонить маме");
  ASSERT_TRUE(runUntil(io_, [&] { return b_->taskTitles().size() == 1; }, 10s));
  // The poll runs every 30 s and only while the channel is down: this came through the notice.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(realtimeReady(*b_));
  EXPECT_EQ(b_->taskTitles().begin()->second, "Позвонить маме");
}

TEST_F(SyncThroughService, OfflineEditsOnBothSidesConvergeWithEachDevicesEditsReplayed) {
  std::string shared = newId(), doomed = newId();
  a_->createTask(shared, "Общая задача");
  a_->createTask(doomed, "Лишняя");
  ASSERT_TRUE(converge(*a_, *b_));

  // Cuts both layers: the proxy refuses traffic, and each platform reports offline so the devices
  // know it.
  proxy_->setOffline(true);
  onLoop(io_, [&] {
    a_->platform().setOnline(false);
    b_->platform().setOnline(false);
  });
  EXPECT_EQ(a_->status().state, "offline");

  std::string fromA = newId(), fromB = newId();
  a_->mutate("task.update", {{"id", shared}, {"patch", {{"title", "Заголовок с A"}}}});
  a_->createTask(fromA, "Создана на A");
  b_->mutate("task.update", {{"id", shared}, {"patch", {{"dueDate", "2026-03-14"}, {"priority", 2}}}});
  b_->mutate("task.delete", {{"id", doomed}});
  b_->createTask(fromB, "Создана на B");
  // run_for needs restart() because the context stopped when the previous run returned.
  io_.restart();
  io_.run_for(300ms);  // the push timers fire and fail against the cut network
  EXPECT_EQ(a_->status().state, "offline");
  // A holds the update and its create (2); B holds the update, the delete and its create (3).
  EXPECT_EQ(a_->status().pending, 2u);
  EXPECT_EQ(b_->status().pending, 3u);
  // Each device shows its own edits at once.
  EXPECT_EQ(textOr(*a_->task(shared), "title"), "Заголовок с A");
  EXPECT_FALSE(b_->taskTitles().contains(doomed));

  proxy_->setOffline(false);
  onLoop(io_, [&] {
    a_->platform().setOnline(true);
    b_->platform().setOnline(true);
  });
  ASSERT_TRUE(converge(*a_, *b_, 60s)) << storeText(*a_) << "\n---\n" << storeText(*b_);
  // The two sides patched different fields of the shared task, so the merge keeps A's title and
  // B's dueDate and priority.
  Record merged = a_->task(shared);
  EXPECT_EQ(textOr(*merged, "title"), "Заголовок с A");
  EXPECT_EQ(textOr(*merged, "dueDate"), "2026-03-14");
  EXPECT_EQ(merged->at("priority"), 2);
  auto titles = a_->taskTitles();
  EXPECT_TRUE(titles.contains(fromA));
  EXPECT_TRUE(titles.contains(fromB));
  EXPECT_FALSE(titles.contains(doomed));
  EXPECT_TRUE(a_->rejected().empty());
  EXPECT_TRUE(b_->rejected().empty());
}

TEST_F(SyncThroughService, TwelveHundredPendingEnvelopesGoOutInThreePushes) {
  // Pushes already made during SetUp are excluded from the counts below.
  std::size_t pushesBefore = proxy_->callsTo(kPush).size();
  onLoop(io_, [&] {
    for (int i = 0; i < 1200; ++i) {
      std::string key = keyAfter(std::nullopt);
      a_->replica().mutate("task.create", json::object{{"id", newId()}, {"title", "задача " + std::to_string(i)},
                                                        {"sortKey", key}});
    }
  });
  ASSERT_TRUE(a_->waitIdle(60s));
  auto pushes = proxy_->callsTo(kPush);
  // With 500 envelopes per push, 1200 go out as 500, 500 and 200.
  ASSERT_EQ(pushes.size() - pushesBefore, 3u);
  EXPECT_EQ(mutationsIn(pushes[pushesBefore]), 500u);
  EXPECT_EQ(mutationsIn(pushes[pushesBefore + 1]), 500u);
  EXPECT_EQ(mutationsIn(pushes[pushesBefore + 2]), 200u);
  ASSERT_TRUE(runUntil(io_, [&] { return b_->taskTitles().size() == 1200; }, 60s));
}

TEST_F(SyncThroughService, LargeNotesGoOutInPushesTheServiceAccepts) {
  // 180 notes of the longest body: one push of all of them would pass the service's body limit and
  // be refused every time.
  constexpr int kNotes = 180;
  std::size_t pushesBefore = proxy_->callsTo(kPush).size();
  onLoop(io_, [&] {
    std::string key;
    for (int i = 0; i < kNotes; ++i) {
      // Each key comes after the one before, so the notes get ascending sort keys.
      key = keyAfter(key.empty() ? std::nullopt : std::optional<std::string_view>(key));
      a_->replica().mutate("note.create", json::object{{"id", newId()}, {"title", "заметка " + std::to_string(i)},
                                                        {"body", std::string(static_cast<std::size_t>(limits::noteBody), 'x')},
                                                        {"sortKey", key}});
    }
  });
  ASSERT_TRUE(a_->waitIdle(120s)) << (a_->status().error ? a_->status().error->message() : "");
  auto pushes = proxy_->callsTo(kPush);
  // All 180 bodies together exceed the push limit, so at least two pushes must appear, each one
  // under kPushBodyLimit, and together they must carry every note exactly once.
  ASSERT_GE(pushes.size() - pushesBefore, 2u);
  std::size_t sent = 0;
  for (std::size_t i = pushesBefore; i < pushes.size(); ++i) {
    EXPECT_LE(pushes[i].body.size(), contract::kPushBodyLimit);
    sent += mutationsIn(pushes[i]);
  }
  EXPECT_EQ(sent, static_cast<std::size_t>(kNotes));
  EXPECT_TRUE(a_->rejected().empty());
  auto notesOnB = [&] { return b_->replica().store().size(EntityType::Note); };
  ASSERT_TRUE(runUntil(io_, [&] { return notesOnB() == static_cast<std::size_t>(kNotes); }, 120s));
}

TEST_F(SyncThroughService, A401DuringSyncSignsOutAndKeepsTheLocalData) {
  std::string kept = newId();
  a_->createTask(kept, "Останется");
  ASSERT_TRUE(converge(*a_, *b_));

  // B ends every other session of the account, A's among them.
  bool revoked = false;
  {
    // A client of its own, using B's stored token bound to the proxy origin, ends A's session
    // without going through B's sync engine. The braces release it once the call has answered.
    auto api = std::make_shared<ApiClient>(ApiClientOptions{
        proxy_->origin(), "device-b", "desktop",
        bindTokenToOrigin(std::make_shared<FileTokenStore>(b_->dir() / "appdata"), proxy_->origin()),
        net::makeHttpClient(io_)});
    api->call("POST", "/api/v1/account/sessions/revoke-others", json::object(),
              [&](HttpOutcome o) { revoked = o.response && o.response->ok(); });
    ASSERT_TRUE(runUntil(io_, [&] { return revoked; }));
  }

  std::string unsent = newId();
  // Gives A something to push after its session was ended; the test then waits for the resulting
  // sign-out.
  a_->createTask(unsent, "Не отправлена");
  ASSERT_TRUE(runUntil(io_, [&] { return a_->signedOut() == 1; }, 30s));
  EXPECT_GE(a_->authExpired(), 1);
  EXPECT_FALSE(a_->tokens().get()) << "the token is removed";
  EXPECT_FALSE(a_->local().get(session_keys::kSessionUser));
  EXPECT_TRUE(a_->session()->replica()->closed());
  a_->closeWindow();

  // The database keeps the confirmed record and the unsent change.
  std::optional<Snapshot> snapshot;
  // Opens A's database file directly, after the window was closed, to read what was persisted
  // rather than what the session holds in memory.
  openWorkerStorage(io_.get_executor(), a_->dir() / "appdata" / databaseFileName(userId_),
                    [&](std::shared_ptr<Storage> s, StorageStatus status) {
                      ASSERT_TRUE(status.ok());
                      s->load([&, s](StorageStatus, Snapshot snap) {
                        snapshot = std::move(snap);
                        s->close([s](StorageStatus) {});
                      });
                    });
  ASSERT_TRUE(runUntil(io_, [&] { return snapshot.has_value(); }));
  // Exactly one pending envelope: the change created after the revocation.
  EXPECT_EQ(snapshot->pending.size(), 1u);
  EXPECT_FALSE(snapshot->entities.empty());

  // Signing in again continues from it, the unsent change included.
  EXPECT_EQ(a_->signIn(kEmail), userId_);
  ASSERT_TRUE(a_->open(userId_));
  EXPECT_TRUE(a_->taskTitles().contains(unsent));
  ASSERT_TRUE(runUntil(io_, [&] { return b_->taskTitles().contains(unsent); }, 30s));
}

TEST_F(SyncThroughService, Overload503BacksOffOneToTwoThenTwoToFourSecondsAndASuccessResets) {
  // A third device on a manual clock: its retries can be read off the timers.
  ManualClock clock(SystemClock::instance().nowMs());
  ManualScheduler scheduler(clock);
  auto c = device("c", {nullptr, &scheduler, &clock, systemRandomUnit(), {}});
  c->signIn(kEmail);
  ASSERT_TRUE(c->open(userId_));
  ASSERT_TRUE(settle(*c));

  FaultProxy::Fault overloaded{503, R"({"error":{"code":"UNAVAILABLE","message":"Busy"}})"};
  // Gives -1 while no retry is scheduled; the wait below relies on this to see the next retry
  // appear.
  auto retryDelay = [&] { return c->engine().scheduledRetryDelay().value_or(-1); };

  // Two failed pulls in a row: the first schedules 1–2 s, advancing by that runs the retry, which
  // fails again and schedules 2–4 s. The third attempt gets through, returns to idle and sets the
  // retry count back to 0.
  proxy_->failNext(kPull, 2, overloaded);
  EXPECT_TRUE(c->syncNow());
  EXPECT_EQ(c->status().state, "offline");
  EXPECT_EQ(c->status().error->code(), "UNAVAILABLE");
  std::int64_t first = retryDelay();
  EXPECT_GE(first, 1'000);
  EXPECT_LE(first, 2'000);

  onLoop(io_, [&] { scheduler.advance(first); });
  ASSERT_TRUE(runUntil(io_, [&] { return !c->engine().running() && retryDelay() >= 0; }));
  std::int64_t second = retryDelay();
  EXPECT_GE(second, 2'000);
  EXPECT_LE(second, 4'000);
  EXPECT_EQ(c->status().state, "offline");

  onLoop(io_, [&] { scheduler.advance(second); });
  ASSERT_TRUE(runUntil(io_, [&] { return !c->engine().running() && c->status().state == "idle"; }));
  EXPECT_EQ(c->engine().retryCount(), 0);

  // After the reset a single failure starts again from 1–2 s rather than continuing at 4–8 s.
  proxy_->failNext(kPull, 1, overloaded);
  c->syncNow();
  std::int64_t afterReset = retryDelay();
  EXPECT_GE(afterReset, 1'000);
  EXPECT_LE(afterReset, 2'000);
  c->closeWindow();
}

TEST_F(SyncThroughService, AWorkspaceTakenAwayTakesItsRecordsFromTheDevice) {
  auto other = device("other");
  std::string otherUser = other->signUp("boris@example.com", "boris");
  ASSERT_TRUE(other->open(otherUser));
  std::string team = other->session()->workspaceId();
  std::string theirs = newId();
  other->createTask(theirs, "Задача Бориса");
  ASSERT_TRUE(other->waitIdle());

  // Sharing has no call of its own yet: the membership is written straight into the service.
  service_.sql("INSERT INTO members (workspace_id, user_id, role) VALUES ('" + team + "', '" + userId_ +
               "', 'member')");
  // Once the membership row exists, the next sync brings in the team's workspace: its cursor
  // appears and Boris's task arrives as confirmed.
  a_->syncNow();
  ASSERT_TRUE(a_->taskTitles().contains(theirs));
  EXPECT_TRUE(a_->replica().cursors().contains(team));
  EXPECT_TRUE(a_->replica().confirmed(EntityType::Task, theirs));

  // Removing the membership must take the workspace's records, cursor and confirmation off A,
  // while the status stays idle rather than turning into an error.
  service_.sql("DELETE FROM members WHERE workspace_id = '" + team + "' AND user_id = '" + userId_ + "'");
  a_->syncNow();
  EXPECT_FALSE(a_->taskTitles().contains(theirs));
  EXPECT_FALSE(a_->replica().cursors().contains(team));
  EXPECT_FALSE(a_->replica().confirmed(EntityType::Task, theirs));
  EXPECT_EQ(a_->status().state, "idle");
}

TEST_F(SyncThroughService, TheSeventhReconnectInARowWaitsFiveToTenMinutes) {
  ManualClock clock(SystemClock::instance().nowMs());
  ManualScheduler scheduler(clock);
  auto c = device("c", {nullptr, &scheduler, &clock, systemRandomUnit(), {}});
  c->signIn(kEmail);
  ASSERT_TRUE(c->open(userId_));
  auto channel = c->session()->realtime();
  ASSERT_TRUE(runUntil(io_, [&] { return channel->ready(); }));

  proxy_->setOffline(true);
  for (int failures = 1; failures <= 7; ++failures) {
    SCOPED_TRACE(failures);
    // Waits until the channel has failed exactly `failures` times and is closed before reading the
    // scheduled timers.
    ASSERT_TRUE(runUntil(io_, [&] { return channel->attempt() == failures && !channel->open(); }));
    auto delays = scheduler.pendingDelays();
    // Other timers may be pending as well, so the longest delay is taken. max_element is
    // dereferenced, so at least one timer must be pending.
    std::int64_t longest = *std::max_element(delays.begin(), delays.end());
    if (failures == 7) {
      // Reconnect attempt number seven: five to ten minutes.
      EXPECT_GE(longest, 300'000);
      EXPECT_LT(longest, 600'000);
      break;
    }
    EXPECT_LE(longest, 60'000);
    // Move on to the next reconnect, whatever its jitter.
    std::int64_t wait = std::min<std::int64_t>(30'000, 1'000LL << (failures - 1));
    onLoop(io_, [&] { scheduler.advance(wait); });
  }
  proxy_->setOffline(false);
  c->closeWindow();
}

TEST_F(SyncThroughService, KillingTheServiceMidPushLosesNothingAndAppliesNothingTwice) {
  // First the service dies as soon as it has the push, before it could apply anything; then, after
  // a restart, it dies right after applying a push, before the device hears the answer.
  std::atomic<int> stage{0};
  // The exchange from 0 to 1 lets this hook kill the service only once, on the first forwarded
  // push.
  proxy_->onForwarded([&](const std::string& path) {
    int expected = 0;
    if (path == kPush && stage.compare_exchange_strong(expected, 1)) service_.kill();
  });
  // Armed only once the test sets stage to 2. It fires after a push was answered, kills the
  // service and returns true for that call alone.
  proxy_->onAnswered([&](const std::string& path) {
    int expected = 2;
    if (path != kPush || !stage.compare_exchange_strong(expected, 3)) return false;
    service_.kill();
    return true;
  });
  std::vector<std::string> ids;
  onLoop(io_, [&] {
    for (int i = 0; i < 1200; ++i) {
      ids.push_back(newId());
      a_->replica().mutate("task.create", json::object{{"id", ids.back()}, {"title", "t" + std::to_string(i)},
                                                        {"sortKey", keyAfter(std::nullopt)}});
    }
  });
  // For each death the test waits until A gives up its pass, shows offline and still holds pending
  // changes. After the first, stage is set to 2 so the second hook can fire. Restarting on the
  // same port keeps the proxy's target valid.
  for (int dead : {1, 3}) {
    SCOPED_TRACE(dead);
    ASSERT_TRUE(runUntil(io_, [&] { return stage == dead && !a_->engine().running(); }, 30s));
    EXPECT_EQ(a_->status().state, "offline");
    EXPECT_GT(a_->replica().pendingCount(), 0u);
    if (dead == 1) stage = 2;
    service_.start(service_.port());
  }

  ASSERT_TRUE(a_->waitIdle(60s));
  ASSERT_TRUE(converge(*a_, *b_, 90s));
  EXPECT_EQ(a_->taskTitles().size(), 1200u);
  // The streamed message is evaluated only if the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(a_->rejected().empty()) << a_->rejected().front().second.message();

  // A device that downloads everything anew sees each change once.
  auto fresh = device("fresh");
  fresh->signIn(kEmail);
  ASSERT_TRUE(fresh->open(userId_));
  ASSERT_TRUE(fresh->waitIdle(60s));
  auto titles = fresh->taskTitles();
  ASSERT_EQ(titles.size(), 1200u);
  for (int i = 0; i < 1200; ++i) EXPECT_EQ(titles[ids[i]], "t" + std::to_string(i));
}

TEST_F(SyncThroughService, SigningOutPushesFirstThenEmptiesTheDatabase) {
  std::string last = newId();
  proxy_->setOffline(true);
  a_->createTask(last, "Последняя");
  // Lets the push timer fire against the cut network, so the change is still pending when sign-out
  // begins with the network back.
  io_.restart();
  io_.run_for(100ms);
  EXPECT_EQ(a_->replica().pendingCount(), 1u);
  proxy_->setOffline(false);

  // Sign-out pushes the queued change before emptying the database, so B still receives it.
  a_->signOut(true);
  EXPECT_EQ(a_->signedOut(), 1);
  EXPECT_FALSE(a_->tokens().get());
  ASSERT_TRUE(runUntil(io_, [&] { return b_->taskTitles().contains(last); }, 30s)) << "queued changes went out first";

  std::optional<Snapshot> snapshot;
  openWorkerStorage(io_.get_executor(), a_->dir() / "appdata" / databaseFileName(userId_),
                    [&](std::shared_ptr<Storage> s, StorageStatus) {
                      s->load([&, s](StorageStatus, Snapshot snap) {
                        snapshot = std::move(snap);
                        s->close([s](StorageStatus) {});
                      });
                    });
  ASSERT_TRUE(runUntil(io_, [&] { return snapshot.has_value(); }));
  EXPECT_TRUE(snapshot->entities.empty());
  EXPECT_TRUE(snapshot->pending.empty());
  // meta is emptied as well, so the next sign-in has nothing to resume from and downloads
  // everything.
  EXPECT_TRUE(snapshot->meta.empty());

  // The next sign-in starts with a full download.
  a_->signIn(kEmail);
  ASSERT_TRUE(a_->open(userId_));
  ASSERT_TRUE(a_->waitIdle());
  EXPECT_TRUE(a_->taskTitles().contains(last));
}

TEST_F(SyncThroughService, SessionsAreSharedAndAFailedBuildIsForgotten) {
  auto c = device("c");
  std::string user = c->signUp("vera@example.com", "vera");
  auto first = c->open(user);
  ASSERT_TRUE(first);
  std::string personal = first->workspaceId();
  // A second open for the same user returns the very same session object.
  EXPECT_EQ(c->open(user), first) << "one session per user id";

  c->closeWindow();

  // A device without a stored copy of the Me record, while the account has no workspace.
  service_.sql("DELETE FROM members WHERE user_id = '" + user + "'");
  // A new directory, so this device has no stored copy of the Me record to fall back on.
  c = device("c2");
  c->signIn("vera@example.com");
  std::optional<VorselError> error;
  EXPECT_FALSE(c->open(user, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "Account has no workspace");

  // The next request builds again (the stored copy, naming no workspace, does not stand in): now
  // with only a team workspace, which it takes.
  service_.sql("INSERT INTO members (workspace_id, user_id, role) SELECT id, '" + user +
               "', 'member' FROM workspaces WHERE id <> '" + personal + "' LIMIT 1");
  // Marks every workspace she now belongs to as team, so the rebuilt session can only pick a team
  // workspace.
  service_.sql("UPDATE workspaces SET kind = 'team' WHERE id IN (SELECT workspace_id FROM members WHERE user_id = '" +
               user + "')");
  auto again = c->open(user, &error);
  ASSERT_TRUE(again) << (error ? error->message() : "");
  EXPECT_NE(again->workspaceId(), personal);
  EXPECT_EQ(again->me().workspaces.front().kind, "team");
  c->closeWindow();

  // A 401 from the Me record with no stored copy: the build fails and the user is signed out.
  auto d = device("d");
  // An unknown token makes the Me request answer 401. With no stored copy, the build fails, the
  // device signs out and the token is removed.
  d->tokens().set("not-a-session");
  EXPECT_FALSE(d->open(user, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "UNAUTHENTICATED");
  EXPECT_EQ(d->signedOut(), 1);
  EXPECT_FALSE(d->tokens().get());
}

TEST_F(SyncThroughService, StartingWithoutNetworkUsesTheCachedProfileAndLocalData) {
  std::string task = newId();
  a_->createTask(task, "Локальная");
  ASSERT_TRUE(a_->waitIdle());
  a_->closeWindow();
  a_.reset();

  proxy_->setOffline(true);
  a_ = device("a");  // the same directory: a restart of the program
  // Starts with the platform already reporting offline, so opening has to rely on the stored
  // profile and the local database.
  a_->platform().setOnline(false);
  std::optional<VorselError> error;
  ASSERT_TRUE(a_->open(userId_, &error)) << (error ? error->message() : "");
  EXPECT_EQ(a_->session()->me().user.email, kEmail);
  EXPECT_TRUE(a_->taskTitles().contains(task));
  ASSERT_TRUE(runUntil(io_, [&] { return !a_->engine().running(); }));
  EXPECT_EQ(a_->status().state, "offline");
  EXPECT_TRUE(a_->status().persistent);
  proxy_->setOffline(false);
}

}  // namespace
}  // namespace vorsel::integration
