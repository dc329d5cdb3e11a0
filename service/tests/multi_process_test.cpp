// Several vorsel-server processes on one PostgreSQL database: devices connected to different
// processes converge, pokes cross processes, an envelope raced to two processes is applied once, a
// process killed mid-push loses nothing, and a database that goes away answers 503, not 500.
#include "harness.h"
#include "sync_device.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

using namespace vorsel::testing;
namespace json = boost::json;

namespace {

class MultiProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPostgres()) GTEST_SKIP() << "runs in the PostgreSQL run of the suite (postgres.MultiProcessTest.*)";
    first.emplace(std::vector<std::string>{"--codeless"});
    second.emplace(std::vector<std::string>{"--codeless"}, first->database());
    if (!hasHandlers(*first)) GTEST_SKIP() << "the task and note mutation handlers are not in this build";
  }
  void TearDown() override {
    second.reset();
    first.reset();
  }
  std::optional<ServerProcess> first, second;
};

// Every task id of a pull, with how often it came and its last title.
std::map<std::string, std::pair<int, std::string>> tasksOf(const std::vector<json::object>& changes) {
  std::map<std::string, std::pair<int, std::string>> out;
  for (const auto& c : changes) {
    if (c.at("entity").as_string() != "task" || c.at("data").is_null()) continue;
    auto& entry = out[std::string(c.at("id").as_string())];
    ++entry.first;
    entry.second = std::string(c.at("data").at("title").as_string());
  }
  return out;
}

TEST_F(MultiProcessTest, DevicesOnDifferentProcessesConvergeAndPokesCrossProcesses) {
  Account a = signUp(*first, "two@example.com");
  Device phone{*first, a.token};
  Device laptop{*second, signIn(*second, a.email, a.password)};
  RealtimeClient laptopChannel(second->port());
  laptopChannel.send("auth " + laptop.token);
  ASSERT_TRUE(laptopChannel.waitFor("ready"));
  RealtimeClient phoneChannel(first->port());
  phoneChannel.send("auth " + phone.token);
  ASSERT_TRUE(phoneChannel.waitFor("ready"));

  std::string shared = newId();
  ASSERT_EQ(statuses(phone.push({phone.envelope("task.create", createTask(shared, "From the phone")),
                                 phone.envelope("task.create", createTask(newId(), "Second"))})),
            (std::vector<std::string>{"applied", "applied"}));
  // The laptop's process learns of the change from the database, not from a request of its own.
  auto poke = laptopChannel.waitFor("poke");
  ASSERT_TRUE(poke);
  EXPECT_EQ(poke->at("workspaceId").as_string(), a.workspaceId);

  auto laptopView = tasksOf(laptop.pullAll());
  EXPECT_EQ(laptopView.size(), 2u);
  EXPECT_EQ(poke->at("version"), laptop.cursors.at(a.workspaceId));
  ASSERT_EQ(statuses(laptop.push({laptop.envelope("task.update", updateTask(shared, "From the laptop"))})),
            std::vector<std::string>{"applied"});
  ASSERT_TRUE(phoneChannel.waitFor("poke"));

  auto phoneView = tasksOf(phone.pullAll());
  for (auto& [id, entry] : tasksOf(laptop.pullAll())) laptopView[id] = entry;
  EXPECT_EQ(phoneView.at(shared).second, "From the laptop");
  // Each device's incremental pulls add up to the same state.
  Device fresh{*first, a.token};
  auto whole = tasksOf(fresh.pullAll());
  ASSERT_EQ(whole.size(), 2u);
  for (const auto& [id, entry] : whole) {
    EXPECT_EQ(phoneView.at(id).second, entry.second);
    EXPECT_EQ(laptopView.at(id).second, entry.second);
  }
}

// The same envelopes sent to both processes at once are applied once; pushes of several devices
// through both processes take every version once, and a device pulling meanwhile never skips one.
TEST_F(MultiProcessTest, RacedEnvelopesApplyOnceAndConcurrentPullsSkipNothing) {
  Account a = signUp(*first, "race@example.com");
  constexpr int kRounds = 15, kWriters = 3, kPerWriter = 20;
  std::vector<std::string> raced;
  {
    Device device{*first, a.token};
    for (int round = 0; round < kRounds; ++round) {
      std::string id = newId();
      raced.push_back(id);
      json::array batch{device.envelope("task.create", createTask(id, "raced"))};
      json::object body{{"clientId", device.clientId}, {"protocolVersion", 1}, {"mutations", batch}};
      Reply one, two;
      std::thread t([&] { one = first->post("/api/v1/sync/push", body, a.token); });
      two = second->post("/api/v1/sync/push", body, a.token);
      t.join();
      std::multiset<std::string> outcome{statuses(one).at(0), statuses(two).at(0)};
      EXPECT_EQ(outcome, (std::multiset<std::string>{"applied", "duplicate"})) << one.body << two.body;
    }
  }

  std::atomic<bool> writing{true};
  std::vector<std::thread> writers;
  std::vector<std::string> written[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      Device device{w % 2 ? *second : *first, a.token};
      for (int i = 0; i < kPerWriter; ++i) {
        std::string id = newId();
        written[w].push_back(id);
        auto r = device.push({device.envelope("task.create", createTask(id, "w" + std::to_string(w)))});
        EXPECT_EQ(statuses(r), std::vector<std::string>{"applied"});
      }
    });
  }
  Device reader{*second, a.token};
  std::vector<json::object> seen;
  std::thread watcher([&] {
    while (writing) {
      auto page = reader.pullAll();
      seen.insert(seen.end(), page.begin(), page.end());
    }
  });
  for (auto& t : writers) t.join();
  writing = false;
  watcher.join();
  auto rest = reader.pullAll();
  seen.insert(seen.end(), rest.begin(), rest.end());

  auto tasks = tasksOf(seen);
  EXPECT_EQ(tasks.size(), static_cast<std::size_t>(kRounds + kWriters * kPerWriter));
  for (const auto& id : raced) EXPECT_TRUE(tasks.count(id)) << id;
  for (const auto& list : written)
    for (const auto& id : list) EXPECT_TRUE(tasks.count(id)) << "skipped by the incremental pulls: " << id;
  // Every version of the workspace was taken once.
  Device fresh{*first, a.token};
  std::set<std::int64_t> versions;
  for (const auto& c : fresh.pullAll()) EXPECT_TRUE(versions.insert(c.at("version").as_int64()).second);
  EXPECT_EQ(versions.size(), static_cast<std::size_t>(kRounds + kWriters * kPerWriter));
}

// A process killed with SIGKILL while it applies a push: the device retries the same batch through
// the other process, and every envelope ends up stored once.
TEST_F(MultiProcessTest, AProcessKilledMidPushLosesNothingWhenTheDeviceRetriesElsewhere) {
  Account a = signUp(*first, "killed@example.com");
  Device device{*first, a.token};
  json::array batch;
  std::vector<std::string> ids;
  for (int i = 0; i < 500; ++i) {
    ids.push_back(newId());
    batch.push_back(device.envelope("task.create", createTask(ids.back(), "t" + std::to_string(i))));
  }
  Reply lost;
  std::thread pushing([&] { lost = device.push(batch); });
  // Killed once the push's transaction has written (it holds a transaction id) and before its
  // commit: a crash in the middle of applying the batch.
  std::string name = databaseName(first->database());
  bool writing = false;
  for (int i = 0; i < 400 && !writing; ++i) {
    writing = runSql(adminUrl(first->database()), "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + name +
                                                      "' AND backend_xid IS NOT NULL") != "0";
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  first->kill();
  pushing.join();
  EXPECT_TRUE(writing);
  EXPECT_EQ(lost.status, 0);
  // Whatever the first process answered (usually nothing), the device sends the batch again.
  Device retry{*second, a.token, device.clientId, device.seq};
  auto again = retry.push(batch);
  ASSERT_EQ(again.status, 200) << again.body;
  for (const auto& s : statuses(again)) EXPECT_TRUE(s == "applied" || s == "duplicate") << s;
  EXPECT_EQ(again.json().at("lastMutationSeq"), 500);

  auto tasks = tasksOf(retry.pullAll());
  ASSERT_EQ(tasks.size(), 500u);
  for (const auto& id : ids) EXPECT_EQ(tasks[id].first, 1) << id;
}

// The database drops every connection and refuses new ones for a while: pushes are answered 503
// (retryable) with nothing applied, then go through once it is back; the lost listening connection
// comes back by itself and pokes cross processes again.
TEST_F(MultiProcessTest, ALostDatabaseAnswersRetryablyAndTheNoticesComeBack) {
  Account a = signUp(*first, "outage@example.com");
  Device phone{*first, a.token};
  RealtimeClient laptopChannel(second->port());
  laptopChannel.send("auth " + signIn(*second, a.email, a.password));
  ASSERT_TRUE(laptopChannel.waitFor("ready"));
  std::string admin = adminUrl(first->database()), name = databaseName(first->database());

  runSql(admin, "ALTER DATABASE " + name + " ALLOW_CONNECTIONS false");
  runSql(admin, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name + "'");
  json::array held{phone.envelope("task.create", createTask(newId(), "held"))};
  for (int i = 0; i < 3; ++i) {
    auto r = phone.push(held);
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_EQ(r.code(), "UNAVAILABLE");
  }
  runSql(admin, "ALTER DATABASE " + name + " ALLOW_CONNECTIONS true");

  auto r = phone.push(held);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(statuses(r), std::vector<std::string>{"applied"});
  // Pokes sent before the other process listens again are lost (the devices' pulls cover them);
  // pushes a little later poke its connections again.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(phone.push({phone.envelope("task.create", createTask(newId(), "after"))}).status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_TRUE(laptopChannel.waitFor("poke", std::chrono::seconds(3)));
  auto tasks = tasksOf(phone.pullAll());
  int heldCount = 0;
  for (const auto& [id, entry] : tasks) heldCount += entry.second == "held" ? entry.first : 0;
  EXPECT_EQ(heldCount, 1);
}

}  // namespace
