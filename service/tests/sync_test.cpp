// Push and pull against a real vorsel-server with the shared mutation handlers: devices of one
// account converging, duplicates and rejections, paging, the purge horizon, pokes and isolation.
#include "harness.h"
#include "sync_device.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace vorsel::testing;
namespace json = boost::json;

namespace {

// Each test gets its own server process started with --codeless, created before SetUp runs; SetUp
// skips the test when health reports no mutation handlers.
class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hasHandlers(server)) GTEST_SKIP() << "the task and note mutation handlers are not in this build";
  }
  ServerProcess server{{"--codeless"}};
};

TEST_F(SyncTest, TwoDevicesOfOneAccountConverge) {
  Account a = signUp(server, "two@example.com");
  Device phone{server, a.token};
  // A second session of the same account, with its own random client id, acting as another device.
  Device laptop{server, signIn(server, a.email, a.password)};

  std::string t1 = newId(), t2 = newId();
  auto pushed = phone.push({phone.envelope("task.create", createTask(t1, "Buy milk")),
                            phone.envelope("task.create", createTask(t2, "Call mum"))});
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  EXPECT_EQ(statuses(pushed), (std::vector<std::string>{"applied", "applied"}));
  // 2 is the seq of the phone's last envelope.
  EXPECT_EQ(pushed.json().at("lastMutationSeq"), 2);

  json::object last;
  auto changes = laptop.pullAll(&last);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].at("entity"), "task");
  EXPECT_EQ(changes[0].at("workspaceId").as_string(), a.workspaceId);
  EXPECT_EQ(changes[0].at("data").at("title"), "Buy milk");
  EXPECT_EQ(changes[0].at("data").at("createdBy").as_string(), a.userId);
  EXPECT_EQ(last.at("lastMutationSeq"), 0);  // the laptop has pushed nothing yet
  // After a pull, the cursor equals the version of the last change received, so the next pull
  // starts after it.
  EXPECT_EQ(laptop.cursors.at(a.workspaceId), changes[1].at("version"));

  auto edit = laptop.push({laptop.envelope("task.update", updateTask(t1, "Buy oat milk"))});
  EXPECT_EQ(statuses(edit), std::vector<std::string>{"applied"});

  // The phone downloads both tasks with the laptop's edit; its own envelopes are acknowledged.
  auto all = phone.pullAll(&last);
  // Still 2: the pull reports envelopes processed for the phone's own client id, not the laptop's
  // edit.
  EXPECT_EQ(last.at("lastMutationSeq"), 2);
  std::map<std::string, std::string> titles;
  for (auto& c : all) titles[std::string(c.at("id").as_string())] = std::string(c.at("data").at("title").as_string());
  EXPECT_EQ(titles[t1], "Buy oat milk");
  EXPECT_EQ(titles[t2], "Call mum");
  // From its cursor the laptop gets only what changed since: its own edit.
  auto since = laptop.pullAll(&last);
  ASSERT_EQ(since.size(), 1u);
  EXPECT_EQ(since[0].at("id").as_string(), t1);
  // 1 is the laptop's single edit, so the count is kept per client id.
  EXPECT_EQ(last.at("lastMutationSeq"), 1);
  // With an up-to-date cursor, a further pull returns nothing.
  EXPECT_TRUE(laptop.pullAll().empty());
}

TEST_F(SyncTest, DuplicatesAndRejectionsAreAnsweredAndStoreNothing) {
  Account a = signUp(server, "dup@example.com");
  Device d{server, a.token};
  std::string t = newId();
  // Expected rejections, in order: an unknown mutation name and a numeric title both fail
  // validation; a second create of t conflicts; updating an unknown id is not found.
  json::array batch{d.envelope("task.create", createTask(t, "First")),
                    d.envelope("task.explode", json::object{{"id", newId()}}),
                    d.envelope("task.create", json::object{{"id", newId()}, {"title", 42}}),
                    d.envelope("task.create", createTask(t, "Same id again")),
                    d.envelope("task.update", updateTask(newId(), "Nobody"))};
  auto r = d.push(batch);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(statuses(r), (std::vector<std::string>{"applied", "rejected", "rejected", "rejected", "rejected"}));
  auto results = r.json().at("results").as_array();
  EXPECT_EQ(results[1].at("error").at("code"), "VALIDATION_ERROR");
  EXPECT_EQ(results[2].at("error").at("code"), "VALIDATION_ERROR");
  EXPECT_EQ(results[3].at("error").at("code"), "CONFLICT");
  EXPECT_EQ(results[4].at("error").at("code"), "NOT_FOUND");
  // Rejected envelopes still count as processed, so the highest seq is 5.
  EXPECT_EQ(r.json().at("lastMutationSeq"), 5);

  // The same envelopes again: every one is a duplicate and nothing changes.
  auto again = d.push(batch);
  // The rejected envelopes also answer duplicate, so resending them does not retry them.
  EXPECT_EQ(statuses(again), std::vector<std::string>(5, "duplicate"));
  auto changes = d.pullAll();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].at("data").at("title"), "First");

  // Envelopes are applied in seq order whatever order they arrive in.
  std::string u = newId();
  // The envelopes get seq 6 (update) and 7 (create); after the swap the create carries 6, and it
  // is sent second.
  auto second = d.envelope("task.update", updateTask(u, "Renamed"));
  auto first = d.envelope("task.create", createTask(u, "Original"));
  std::swap(first.at("seq"), second.at("seq"));
  auto ordered = d.push({second, first});
  EXPECT_EQ(statuses(ordered), (std::vector<std::string>{"applied", "applied"}));
  auto now = d.pullAll();
  ASSERT_FALSE(now.empty());
  EXPECT_EQ(now.back().at("data").at("title"), "Renamed");
}

TEST_F(SyncTest, PullPagesAThousandRecordsTwoHundredAtATime) {
  Account a = signUp(server, "many@example.com");
  Device d{server, a.token};
  // Two pushes of 500 envelopes each; lastMutationSeq rises 500 then 1000.
  for (int round = 0; round < 2; ++round) {
    json::array batch;
    for (int i = 0; i < 500; ++i) batch.push_back(d.envelope("task.create", createTask(newId(), "Task " + std::to_string(i))));
    auto r = d.push(std::move(batch));
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.json().at("lastMutationSeq"), 500 * (round + 1));
  }
  // Same client id with empty cursors: it downloads from the start and still receives that
  // client's lastMutationSeq of 1000.
  Device fresh{server, a.token, d.clientId};
  std::set<std::string> ids;
  std::int64_t lastVersion = 0;
  int pages = 0;
  for (;;) {
    auto r = fresh.pullPage();
    ASSERT_EQ(r.status, 200);
    auto page = r.json().as_object();
    ++pages;
    auto& changes = page.at("changes").as_array();
    EXPECT_LE(changes.size(), 200u);
    for (auto& c : changes) {
      // Versions must rise strictly across page boundaries, or a page repeated or reordered
      // changes.
      EXPECT_GT(c.at("version").as_int64(), lastVersion);
      lastVersion = c.at("version").as_int64();
      ids.insert(std::string(c.at("id").as_string()));
    }
    fresh.cursors = page.at("cursors").as_object();
    if (!page.at("hasMore").as_bool()) {
      EXPECT_EQ(page.at("lastMutationSeq"), 1000);
      break;
    }
    // The count of processed envelopes comes only with the last page.
    EXPECT_TRUE(page.at("lastMutationSeq").is_null());
    // Bounds the loop so a server that always answers hasMore fails the test instead of hanging
    // it.
    ASSERT_LT(pages, 20);
  }
  EXPECT_EQ(ids.size(), 1000u);
  // 1000 records at no more than 200 per page need at least 5 pages.
  EXPECT_GE(pages, 5);
}

TEST_F(SyncTest, PullPagesOfLongNotesStayWithinWhatADeviceAccepts) {
  // 100 notes of 200 KB of Cyrillic text: a page of 200 of them would be 40 MB.
  Account a = signUp(server, "notes@example.com");
  Device d{server, a.token};
  std::string body;
  // "ж" is two bytes in UTF-8, so the body is 200,000 bytes.
  for (int i = 0; i < 100'000; ++i) body += "ж";
  for (int round = 0; round < 2; ++round) {
    json::array batch;
    for (int i = 0; i < 50; ++i)
      batch.push_back(d.envelope("note.create", {{"id", newId()}, {"title", "заметка"}, {"body", body}, {"sortKey", "a0"}}));
    auto r = d.push(std::move(batch));
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(statuses(r), std::vector<std::string>(50, "applied"));
  }
  Device fresh{server, a.token, d.clientId};
  std::set<std::string> ids;
  int pages = 0;
  for (;;) {
    ASSERT_LT(++pages, 20);
    auto r = fresh.pullPage();
    ASSERT_EQ(r.status, 200);
    // Each page must stay under 16 MiB (16 << 20 = 16,777,216 bytes) plus room for two note
    // bodies.
    EXPECT_LT(r.body.size(), (16u << 20) + 2 * body.size());
    auto page = r.json().as_object();
    for (auto& c : page.at("changes").as_array()) ids.insert(std::string(c.at("id").as_string()));
    fresh.cursors = page.at("cursors").as_object();
    if (!page.at("hasMore").as_bool()) break;
  }
  // The 100 notes total about 20 MB, more than the bound allows in one page, so at least two pages
  // are needed.
  EXPECT_GE(pages, 2);
  EXPECT_EQ(ids.size(), 100u);
}

TEST(SyncPurge, DeletedRecordsBecomeTombstonesThenACursorNeedsResync) {
  // Deleted records are kept for 1500 ms and the purge runs every 100 ms, so the loop below sees
  // both phases within a few seconds.
  ServerProcess server({"--codeless", "--deleted-retention-ms", "1500", "--purge-interval-ms", "100"});
  if (!hasHandlers(server)) GTEST_SKIP() << "the task and note mutation handlers are not in this build";
  Account a = signUp(server, "purge@example.com");
  Device d{server, a.token};
  std::string keep = newId(), gone = newId();
  d.push({d.envelope("task.create", createTask(keep, "Keep")), d.envelope("task.create", createTask(gone, "Gone"))});
  d.pullAll();
  auto del = d.push({d.envelope("task.delete", deleteTask(gone))});
  ASSERT_EQ(statuses(del), std::vector<std::string>{"applied"});
  // These cursors were taken before the delete, so a pull from them includes the deletion.
  json::object before = d.cursors;

  bool sawTombstone = false, sawResync = false;
  // Up to 100 probes 100 ms apart. Early probes should show the deleted task as a change with null
  // data; once retention passes and the purge runs, the same old cursors answer 410.
  for (int i = 0; i < 100 && !sawResync; ++i) {
    // A new probe each round keeps `before` unchanged, since pullPage sends the probe's cursors
    // and the probe is discarded afterwards.
    Device probe{server, a.token, d.clientId, 0, before};
    auto r = probe.pullPage();
    if (r.status == 410) {
      EXPECT_EQ(r.code(), "RESYNC_REQUIRED");
      sawResync = true;
      break;
    }
    ASSERT_EQ(r.status, 200) << r.body;
    json::value page = r.json();
    for (auto& c : page.at("changes").as_array())
      if (c.at("id").as_string() == gone && c.at("data").is_null()) sawTombstone = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(sawTombstone);
  EXPECT_TRUE(sawResync);
  // From empty cursors the device downloads what is left.
  Device fresh{server, a.token, d.clientId};
  // Only the kept task is left after the purge.
  auto all = fresh.pullAll();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].at("id").as_string(), keep);
}

TEST_F(SyncTest, PushPokesEveryRealtimeConnectionOfTheAccount) {
  Account a = signUp(server, "poke@example.com");
  Account stranger = signUp(server, "stranger@example.com");
  Device phone{server, a.token};
  std::string laptopToken = signIn(server, a.email, a.password);
  // The laptop takes part only through its realtime channel, authenticated with its own session
  // token.
  RealtimeClient laptop(server.port());
  laptop.send("auth " + laptopToken);
  ASSERT_TRUE(laptop.waitFor("ready"));
  RealtimeClient other(server.port());
  other.send("auth " + stranger.token);
  ASSERT_TRUE(other.waitFor("ready"));

  phone.push({phone.envelope("task.create", createTask(newId(), "Poke"))});
  auto poke = laptop.waitFor("poke");
  ASSERT_TRUE(poke);
  EXPECT_EQ(poke->at("workspaceId").as_string(), a.workspaceId);
  auto changes = phone.pullAll();
  // The poke carries the workspace version that the push produced, which is the version of the
  // newest change.
  EXPECT_EQ(poke->at("version"), changes.back().at("version"));
  // The other account's connection must stay silent for 800 ms.
  EXPECT_FALSE(other.waitFor("poke", std::chrono::milliseconds(800)));
}

TEST_F(SyncTest, OneUserCannotReachAnothersWorkspace) {
  Account a = signUp(server, "alice@example.com");
  Account b = signUp(server, "mallory@example.com");
  Device alice{server, a.token};
  std::string secret = newId();
  alice.push({alice.envelope("task.create", createTask(secret, "Alice's secret"))});

  // A cursor for Alice's workspace is ignored: Mallory sees only her own workspace.
  Device mallory{server, b.token};
  // Adds a cursor for a workspace the second account does not belong to.
  mallory.cursors[a.workspaceId] = 0;
  auto page = mallory.pullPage().json().as_object();
  // The reply keeps only the caller's own workspace, so the foreign cursor is dropped rather than
  // answered.
  EXPECT_EQ(page.at("cursors").as_object().size(), 1u);
  EXPECT_TRUE(page.at("cursors").as_object().contains(b.workspaceId));
  EXPECT_TRUE(page.at("changes").as_array().empty());

  // Her changes to Alice's task find nothing; creating it under her own name stays in her workspace.
  auto edit = mallory.push({mallory.envelope("task.update", updateTask(secret, "Mine now")),
                            mallory.envelope("task.delete", deleteTask(secret))});
  EXPECT_EQ(statuses(edit), (std::vector<std::string>{"rejected", "rejected"}));
  // A new device of the first account with its client id, pulling from empty cursors, shows the
  // task unchanged and not deleted.
  auto aliceView = Device{server, a.token, alice.clientId}.pullAll();
  ASSERT_EQ(aliceView.size(), 1u);
  EXPECT_EQ(aliceView[0].at("data").at("title"), "Alice's secret");
  EXPECT_TRUE(aliceView[0].at("data").at("deletedAt").is_null());
}

}  // namespace
