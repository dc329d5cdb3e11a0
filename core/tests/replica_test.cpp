// The replica's local side: mutations, the queue, the rebase, acknowledgement and the counter.
#include "replica_support.h"

#include "portability/paths.h"

#include <sqlite3.h>

namespace vorsel {
namespace {

using testing::kUserId;
using testing::serviceTask;
using testing::testId;

// Extracts each envelope's sequence number, so a queue can be compared as a plain list such as
// {11, 12, 13}.
std::vector<std::int64_t> seqsOf(const std::vector<Record>& envelopes) {
  std::vector<std::int64_t> out;
  for (const auto& e : envelopes) out.push_back(*contract::envelopeSeq(*e));
  return out;
}

// lastSeq is the service's highest applied mutation number; the replica drops pending envelopes up
// to it. By default the page carries one cursor, at 1, for the fixture's workspace.
contract::PullResponse page(std::vector<contract::Change> changes, std::optional<std::int64_t> lastSeq,
                            contract::Cursors cursors = {{testing::kWorkspaceId, 1}}) {
  contract::PullResponse p;
  p.changes = std::move(changes);
  p.lastMutationSeq = lastSeq;
  p.cursors = std::move(cursors);
  return p;
}

// Passing null data stands for a record removed on the service, as the tests with nullptr show.
contract::Change taskChange(const std::string& id, std::int64_t version, Record data) {
  return {"task", id, testing::kWorkspaceId, version, std::move(data)};
}

class ReplicaLocal : public testing::ReplicaTest {};

TEST_F(ReplicaLocal, OfflineMutationsSurviveARestartAndShowBeforeAnySync) {
  auto replica = open(workerStorage());
  std::string clientId = replica->clientId();
  // Sequence numbers start at 1 on a fresh database and rise by one per accepted mutation.
  EXPECT_EQ(mutate(*replica, "task.create", {{"id", testId(1)}, {"title", "Позвонить"}}), 1);
  // One second between mutations, so the third one, made two seconds after the start, sets
  // updatedAt to 08:00:02 and the replay must reproduce it.
  clock_.advance(1000);
  EXPECT_EQ(mutate(*replica, "task.create", {{"id", testId(2)}, {"title", "Купить"}}), 2);
  clock_.advance(1000);
  EXPECT_EQ(mutate(*replica, "task.update", {{"id", testId(1)}, {"patch", {{"title", "Позвонить маме"}}}}), 3);
  // The pending-count hook saw 3, and schedulePush fired once per mutation.
  EXPECT_EQ(publishedPending_, 3u);
  EXPECT_EQ(pushesScheduled_, 3);
  close(*replica);

  auto reopened = open(workerStorage());
  // The client id is stored in the database and survives the restart.
  EXPECT_EQ(reopened->clientId(), clientId);
  EXPECT_EQ(reopened->seq(), 3);
  EXPECT_EQ(seqsOf(reopened->pendingEnvelopes()), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(title(*reopened, 1), "Позвонить маме");
  EXPECT_EQ(title(*reopened, 2), "Купить");
  // Replays run on the envelopes' own clock: the timestamps are those of the first run.
  Record first = reopened->store().get(EntityType::Task, testId(1));
  EXPECT_EQ(textOr(*first, "createdAt"), "2024-03-01T08:00:00.000Z");
  EXPECT_EQ(textOr(*first, "updatedAt"), "2024-03-01T08:00:02.000Z");
  const json::object& envelope = *reopened->pendingEnvelopes()[0];
  EXPECT_EQ(json::serialize(envelope.at("args")),
            std::string(R"({"id":")") + testId(1) + R"(","title":"Позвонить","projectId":null})");
  EXPECT_EQ(envelope.at("at"), "2024-03-01T08:00:00.000Z");
  EXPECT_EQ(envelope.at("name"), "task.create");
  EXPECT_EQ(envelope.at("id").as_string().size(), 36u);
  close(*reopened);
}

TEST_F(ReplicaLocal, AFailedMutationChangesNothing) {
  auto storage = makeMemoryStorage(io_.get_executor());
  auto replica = open(storage);
  mutate(*replica, "task.create", {{"id", testId(1)}, {"title", "one"}});
  // Captured after one successful create, so the check at the end shows that no rejected call
  // bumped the store version.
  std::uint64_t version = replica->store().getVersion();

  struct Case {
    const char* name;
    json::object args;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"task.create", {{"id", "nope"}, {"title", ""}}, "VALIDATION_ERROR", "Invalid arguments for task.create"},
      {"task.create", {{"id", testId(1)}, {"title", "again"}}, "CONFLICT", nullptr},
      {"task.update", {{"id", testId(9)}, {"patch", {{"title", "x"}}}}, "NOT_FOUND", nullptr},
      {"task.update", {{"id", testId(1)}, {"patch", json::object()}}, "VALIDATION_ERROR", "Invalid arguments for task.update"},
      {"task.fly", {{"id", testId(1)}}, "VALIDATION_ERROR", "Unknown mutation task.fly"},
  };
  for (const auto& c : cases) {
    try {
      mutate(*replica, c.name, c.args);
      ADD_FAILURE() << c.name << " succeeded";
    } catch (const VorselError& e) {
      EXPECT_EQ(e.code(), c.code) << c.name;
      if (c.message) {
        EXPECT_EQ(e.message(), c.message);
      }
    }
  }
  EXPECT_EQ(replica->seq(), 1);
  EXPECT_EQ(replica->pendingCount(), 1u);
  EXPECT_EQ(replica->store().getVersion(), version);
  flush(*replica);
  EXPECT_EQ(load(*storage).pending.size(), 1u);
  // Meta values are stored as strings, so the counter reads "1".
  EXPECT_EQ(load(*storage).meta.at("seq"), "1");

  close(*replica);
  // After close, mutate throws a VorselError with the message "Replica is closed".
  try {
    mutate(*replica, "task.create", {{"id", testId(2)}, {"title", "late"}});
    ADD_FAILURE() << "a closed replica took a mutation";
  } catch (const VorselError& e) {
    EXPECT_EQ(e.message(), "Replica is closed");
  }
}

TEST_F(ReplicaLocal, ValidationDetailsNameEveryIssue) {
  auto replica = open(makeMemoryStorage(io_.get_executor()));
  try {
    mutate(*replica, "task.create", {{"id", "x"}, {"title", 5}, {"colour", "red"}});
    FAIL();
  } catch (const VorselError& e) {
    // One detail per offending key: a malformed id, a title of the wrong type and an unknown key
    // that is not in the schema.
    EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{"id", "id"}, {"title", "type"}, {"colour", "unknown"}}));
  }
}

TEST_F(ReplicaLocal, APullAcknowledgesThroughItsSequenceNumberAndReplaysTheRest) {
  auto storage = workerStorage();
  auto replica = open(storage);
  // Envelopes 1-10 were acknowledged earlier; 11, 12 and 13 are pending.
  onLoop([&] { replica->catchUp(10); });
  // Discards whatever catchUp reported, so the later emptiness check covers only the pull.
  internal_.clear();
  mutate(*replica, "task.create", {{"id", testId(1)}, {"title", "one"}});                      // 11
  mutate(*replica, "task.update", {{"id", testId(1)}, {"patch", {{"title", "one, edited"}}}});  // 12
  mutate(*replica, "task.update", {{"id", testId(1)}, {"patch", {{"dueDate", "2024-03-05"}}}}); // 13
  ASSERT_EQ(seqsOf(replica->pendingEnvelopes()), (std::vector<std::int64_t>{11, 12, 13}));

  // The service applied 11 and 12, and another device renamed the task meanwhile.
  onLoop([&] {
    // lastSeq 12 acknowledges envelopes 11 and 12. The service record at version 40 becomes the
    // confirmed state, and envelope 13 is replayed on top of it. So the title comes from the
    // service and the dueDate from the local edit.
    replica->applyPullPage(page({taskChange(testId(1), 40, serviceTask(testId(1), "renamed elsewhere"))}, 12));
  });
  EXPECT_EQ(seqsOf(replica->pendingEnvelopes()), (std::vector<std::int64_t>{13}));
  Record shown = replica->store().get(EntityType::Task, testId(1));
  EXPECT_EQ(textOr(*shown, "title"), "renamed elsewhere");
  EXPECT_EQ(textOr(*shown, "dueDate"), "2024-03-05");
  // confirmed() returns the service's record without pending envelopes applied.
  EXPECT_EQ(textOr(*replica->confirmed(EntityType::Task, testId(1)), "title"), "renamed elsewhere");
  EXPECT_TRUE(internal_.empty());

  flush(*replica);
  Snapshot s = load(*storage);
  ASSERT_EQ(s.entities.size(), 1u);
  // Storage keeps the confirmed record at the service's version, not the rebased view.
  EXPECT_EQ(s.entities[0].version, 40);
  EXPECT_EQ(seqsOf(s.pending), (std::vector<std::int64_t>{13}));
  // Cursors are persisted as JSON text inside the meta table.
  EXPECT_EQ(s.meta.at("cursors"), std::string(R"({")") + testing::kWorkspaceId + R"(":1})");
  close(*replica);
}

TEST_F(ReplicaLocal, APendingUpdateOverARecordDeletedElsewhere) {
  auto replica = open(makeMemoryStorage(io_.get_executor()));
  onLoop([&] {
    replica->applyPullPage(page({taskChange(testId(1), 1, serviceTask(testId(1), "a")),
                                 taskChange(testId(2), 2, serviceTask(testId(2), "b"))},
                                0));
  });
  mutate(*replica, "task.update", {{"id", testId(1)}, {"patch", {{"title", "a, edited"}}}});
  mutate(*replica, "task.update", {{"id", testId(2)}, {"patch", {{"title", "b, edited"}}}});

  // Task 1 was soft-deleted by another device; task 2 is gone from the service altogether.
  onLoop([&] {
    // Task 1 comes back soft-deleted at version 3. Task 2 comes with null data, meaning the
    // service no longer has it.
    replica->applyPullPage(page(
        {taskChange(testId(1), 3, serviceTask(testId(1), "a", {{"deletedAt", "2024-02-01T00:00:00.000Z"}})),
         taskChange(testId(2), 4, nullptr)},
        0));
  });
  Record one = replica->store().get(EntityType::Task, testId(1));
  // The queued title edit still applies to the soft-deleted record: the title changes but the task
  // stays not live.
  EXPECT_EQ(textOr(*one, "title"), "a, edited");
  EXPECT_FALSE(isLive(one));
  // Replaying task 2's update now fails with NOT_FOUND; the envelope remains queued and nothing is
  // reported.
  EXPECT_FALSE(replica->store().has(EntityType::Task, testId(2)));
  // The update of the vanished task stays queued without effect; NOT_FOUND is not an internal error.
  EXPECT_EQ(replica->pendingCount(), 2u);
  EXPECT_TRUE(internal_.empty());
  close(*replica);
}

TEST_F(ReplicaLocal, CounterCatchUpRenumbersTheQueueAndReportsIt) {
  auto storage = workerStorage();
  auto replica = open(storage);
  for (int i = 1; i <= 5; ++i) mutate(*replica, "task.create", {{"id", testId(i)}, {"title", "t"}});
  // lastSeq 3 acknowledges the first three creates and leaves 4 and 5 pending.
  onLoop([&] { replica->applyPullPage(page({}, 3)); });
  ASSERT_EQ(seqsOf(replica->pendingEnvelopes()), (std::vector<std::int64_t>{4, 5}));
  internal_.clear();
  logged_.clear();

  // The counter at 5 is behind the server's 9, so the two pending envelopes become 9+1=10 and
  // 9+2=11. That is reported once as SEQ_BEHIND, logged once, and a new sync is requested once.
  onLoop([&] { replica->catchUp(9); });
  EXPECT_EQ(replica->seq(), 11);
  EXPECT_EQ(seqsOf(replica->pendingEnvelopes()), (std::vector<std::int64_t>{10, 11}));
  ASSERT_EQ(internal_.size(), 1u);
  EXPECT_EQ(internal_[0].code(), "SEQ_BEHIND");
  EXPECT_EQ(internal_[0].message(), "Mutation counter 5 was behind the server's 9");
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_[0].rfind("[sync] ", 0), 0u);
  EXPECT_EQ(syncAgain_, 1);

  // The counter is 11 now, no longer behind 9, so neither the queue nor the reports change.
  onLoop([&] { replica->catchUp(9); });  // not ahead: nothing happens
  EXPECT_EQ(internal_.size(), 1u);

  mutate(*replica, "task.create", {{"id", testId(6)}, {"title", "t"}});
  EXPECT_EQ(replica->seq(), 12);
  flush(*replica);
  Snapshot s = load(*storage);
  EXPECT_EQ(seqsOf(s.pending), (std::vector<std::int64_t>{10, 11, 12}));
  EXPECT_EQ(s.meta.at("seq"), "12");
  // The renumbered envelopes keep their ids and arguments.
  EXPECT_EQ(s.pending[0]->at("args").at("id").as_string(), testId(4));
  close(*replica);

  auto reopened = open(workerStorage());
  EXPECT_EQ(reopened->seq(), 12);
  // Tasks 1-3 were acknowledged without the service sending them back: only 4-6 are shown.
  EXPECT_EQ(reopened->store().size(EntityType::Task), 3u);
  EXPECT_EQ(title(*reopened, 4), "t");
  close(*reopened);
}

TEST_F(ReplicaLocal, AnAcknowledgementAheadOfTheCounterRenumbersBeforeItDrops) {
  auto replica = open(makeMemoryStorage(io_.get_executor()));
  mutate(*replica, "task.create", {{"id", testId(1)}, {"title", "t"}});
  mutate(*replica, "task.create", {{"id", testId(2)}, {"title", "t"}});
  // The counter is at 2 while lastSeq is 7. The queue is first moved to 8 and 9, so the
  // acknowledgement through 7 drops nothing and both tasks stay.
  onLoop([&] { replica->applyPullPage(page({}, 7)); });
  // Renumbered to 8 and 9 first, so nothing is taken as acknowledged.
  EXPECT_EQ(seqsOf(replica->pendingEnvelopes()), (std::vector<std::int64_t>{8, 9}));
  EXPECT_EQ(replica->store().size(EntityType::Task), 2u);
  close(*replica);
}

TEST_F(ReplicaLocal, AnotherUsersDatabaseStartsEmpty) {
  {
    // A different account writes to the same file first. Opening it as kUserId must yield an empty
    // store, queue, counter and cursors, and the file's meta is rewritten for kUserId.
    auto replica = open(workerStorage(), "0190a5b2-7c3d-7e4f-8a1b-0000000000ff");
    mutate(*replica, "task.create", {{"id", testId(1)}, {"title", "theirs"}});
    onLoop([&] { replica->applyPullPage(page({taskChange(testId(2), 1, serviceTask(testId(2), "x"))}, 0)); });
    close(*replica);
  }
  auto storage = workerStorage();
  auto replica = open(storage);
  EXPECT_EQ(replica->store().size(EntityType::Task), 0u);
  EXPECT_EQ(replica->pendingCount(), 0u);
  EXPECT_EQ(replica->seq(), 0);
  EXPECT_TRUE(replica->cursors().empty());
  Snapshot s = load(*storage);
  EXPECT_EQ(s.meta.at("userId"), kUserId);
  EXPECT_TRUE(s.entities.empty());
  close(*replica);
}

TEST_F(ReplicaLocal, DroppingTheConfirmedStateKeepsOnlyWhatPendingEnvelopesRecreate) {
  auto storage = workerStorage();
  auto replica = open(storage);
  onLoop([&] {
    replica->applyPullPage(page({taskChange(testId(1), 1, serviceTask(testId(1), "a")),
                                 taskChange(testId(2), 2, serviceTask(testId(2), "b"))},
                                0, {{testing::kWorkspaceId, 2}}));
  });
  mutate(*replica, "task.create", {{"id", testId(3)}, {"title", "mine"}});
  mutate(*replica, "task.update", {{"id", testId(1)}, {"patch", {{"title", "a, edited"}}}});

  // Confirmed records and cursors are cleared, and the queue is kept and replayed onto nothing.
  // Task 3's create succeeds, while task 1's update finds no record.
  onLoop([&] { replica->dropConfirmedState(); });
  EXPECT_EQ(title(*replica, 3), "mine");
  EXPECT_FALSE(replica->store().has(EntityType::Task, testId(1)));  // its update has nothing to apply to
  EXPECT_FALSE(replica->store().has(EntityType::Task, testId(2)));
  EXPECT_TRUE(replica->cursors().empty());
  EXPECT_EQ(replica->confirmedCount(), 0u);
  EXPECT_EQ(replica->pendingCount(), 2u);

  // The full download brings task 1 back, with the pending edit on top.
  onLoop([&] { replica->applyPullPage(page({taskChange(testId(1), 5, serviceTask(testId(1), "a"))}, 0)); });
  EXPECT_EQ(title(*replica, 1), "a, edited");

  flush(*replica);
  Snapshot s = load(*storage);
  // Only task 1 is stored: task 3 exists only through its pending envelope, not as a confirmed
  // record.
  ASSERT_EQ(s.entities.size(), 1u);
  EXPECT_EQ(s.entities[0].id, testId(1));
  close(*replica);
}

TEST_F(ReplicaLocal, AWorkspaceMissingFromThePageTakesItsRecordsAndCursor) {
  auto storage = makeMemoryStorage(io_.get_executor());
  auto replica = open(storage);
  const std::string shared = "0190a5b2-7c3d-7e4f-8a1b-0000000000cc";
  onLoop([&] {
    replica->applyPullPage(page({taskChange(testId(1), 1, serviceTask(testId(1), "mine")),
                                 {"task", testId(2), shared, 7, serviceTask(testId(2), "shared", {{"workspaceId", shared}})}},
                                0, {{testing::kWorkspaceId, 1}, {shared, 7}}));
  });
  ASSERT_EQ(replica->store().size(EntityType::Task), 2u);

  // The next page no longer carries the shared workspace's cursor. The replica drops that
  // workspace's records and cursor, and flush shows the drop reaches storage too.
  onLoop([&] { replica->applyPullPage(page({}, 0, {{testing::kWorkspaceId, 1}})); });
  EXPECT_TRUE(replica->store().has(EntityType::Task, testId(1)));
  EXPECT_FALSE(replica->store().has(EntityType::Task, testId(2)));
  EXPECT_EQ(replica->cursors(), (contract::Cursors{{testing::kWorkspaceId, 1}}));
  flush(*replica);
  EXPECT_EQ(load(*storage).entities.size(), 1u);
  close(*replica);
}

TEST_F(ReplicaLocal, ARemovalAndARecreationInOnePageLeaveTheRecord) {
  auto storage = workerStorage();
  auto replica = open(storage);
  onLoop([&] {
    // A removal and a recreation of the same id in one page apply in order, so the stored record
    // is the recreation at version 2.
    replica->applyPullPage(page({taskChange(testId(1), 1, nullptr),
                                 taskChange(testId(1), 2, serviceTask(testId(1), "back"))},
                                0));
  });
  flush(*replica);
  Snapshot s = load(*storage);
  ASSERT_EQ(s.entities.size(), 1u);
  EXPECT_EQ(s.entities[0].version, 2);
  close(*replica);
}

TEST_F(ReplicaLocal, AHandlerBugDuringARebaseIsReportedAndTheEnvelopeStays) {
  auto replica = open(makeMemoryStorage(io_.get_executor()));
  onLoop([&] { replica->applyPullPage(page({taskChange(testId(1), 1, serviceTask(testId(1), "a"))}, 0)); });
  mutate(*replica, "task.touch", {{"id", testId(1)}});
  // The new confirmed title makes the replay of task.touch throw. The view shows the confirmed
  // record without the touch, and the envelope stays queued.
  onLoop([&] { replica->applyPullPage(page({taskChange(testId(1), 2, serviceTask(testId(1), "explode"))}, 0)); });
  EXPECT_EQ(title(*replica, 1), "explode");
  EXPECT_EQ(replica->pendingCount(), 1u);
  ASSERT_EQ(internal_.size(), 1u);
  EXPECT_EQ(internal_[0].code(), "INTERNAL");
  EXPECT_EQ(internal_[0].message(), "handler bug");
  ASSERT_EQ(logged_.size(), 1u);
  // Internal errors are logged with the "[sync] " prefix followed by the code and the message.
  EXPECT_EQ(logged_[0], "[sync] INTERNAL: handler bug");
  close(*replica);
}

TEST_F(ReplicaLocal, StoredRecordsAreCompletedOnLoad) {
  auto storage = workerStorage();
  StorageChange old;
  // Rows written straight to storage, past the replica: a task missing fields the current records
  // have, and a row of type "widget".
  old.upsert = {{"task", testId(1), 3, makeRecord({{"id", testId(1)}, {"title", "old"}, {"assigneeId", kUserId}})},
                {"widget", "w", 1, makeRecord({{"id", "w"}})}};
  old.meta = {{"userId", kUserId}, {"seq", "4"}, {"cursors", "{\"w\":3}"}};
  ASSERT_TRUE(testing::await<StorageStatus>(io_, [&](auto done) { storage->write(old, done); }).ok());
  auto replica = open(storage);
  Record task = replica->store().get(EntityType::Task, testId(1));
  // On open the old task is completed: focusMs gets 0 and the single assigneeId becomes a
  // one-element assigneeIds list.
  EXPECT_EQ(integerOf(*task, "focusMs"), 0);
  EXPECT_EQ(json::serialize(task->at("assigneeIds")), std::string("[\"") + kUserId + "\"]");
  EXPECT_EQ(replica->seq(), 4);
  EXPECT_EQ(replica->cursors(), (contract::Cursors{{"w", 3}}));
  // Only the task counts as confirmed; the widget row does not.
  EXPECT_EQ(replica->confirmedCount(), 1u);
  close(*replica);
}

TEST_F(ReplicaLocal, AFailedStorageWriteIsReportedAndTheReplicaGoesOn) {
  auto storage = workerStorage();
  auto replica = open(storage);
  // Another connection holds the file exclusively, so the next write times out.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(portability::utf8Path(dbFile()).c_str(), &other), SQLITE_OK);
  // The second connection's exclusive transaction makes the replica's write fail with SQLite's
  // "database is locked".
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  mutate(*replica, "task.create", {{"id", testId(1)}, {"title", "kept in memory"}});
  flush(*replica);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  ASSERT_EQ(internal_.size(), 1u);
  EXPECT_EQ(internal_[0].message(), "Storage write failed: database is locked");
  // The failed write is reported once, and the mutation stays visible in memory.
  EXPECT_EQ(title(*replica, 1), "kept in memory");
  mutate(*replica, "task.create", {{"id", testId(2)}, {"title", "written"}});
  flush(*replica);
  EXPECT_EQ(internal_.size(), 1u);
  // After the next successful write the file holds only envelope 2; the content of the failed
  // write is not written again.
  EXPECT_EQ(seqsOf(load(*storage).pending), (std::vector<std::int64_t>{2}));
  close(*replica);
}

TEST_F(ReplicaLocal, TwoReplicasOfOneAccountAtOnce) {
  auto select = [&] {
    StorageSelectionOptions o;
    o.userId = kUserId;
    o.dataDir = dir_.path();
    // Each call selects storage for the same account and data directory.
    return testing::await<StorageSelection>(io_, [&](auto done) { selectStorage(io_.get_executor(), o, done); });
  };
  auto first = select();
  auto second = select();
  EXPECT_EQ(first.fallbackReason, "");
  // The second selection gets the fallback reason "other-tab" while the first one holds the file,
  // and its replica is not persistent.
  EXPECT_EQ(second.fallbackReason, "other-tab");
  auto a = open(first.storage);
  auto b = open(second.storage);
  EXPECT_TRUE(a->persistent());
  EXPECT_FALSE(b->persistent());
  // Both work; only the first one's changes reach the file.
  mutate(*a, "task.create", {{"id", testId(1)}, {"title", "a"}});
  mutate(*b, "task.create", {{"id", testId(2)}, {"title", "b"}});
  close(*a);
  close(*b);
  // With both closed the file is free again, and it holds only the first replica's task.
  auto third = select();
  ASSERT_EQ(third.fallbackReason, "");
  auto c = open(third.storage);
  EXPECT_EQ(c->store().size(EntityType::Task), 1u);
  EXPECT_EQ(title(*c, 1), "a");
  close(*c);
}

TEST_F(ReplicaLocal, ChangesQueuedBehindAWriteInFlightAreFoldedIntoOne) {
  auto storage = workerStorage();
  auto replica = open(storage);
  onLoop([&] {
    for (int i = 1; i <= 300; ++i)
      replica->mutate("task.create", json::object{{"id", testId(i)}, {"title", "t"}});
    // lastSeq 100 drops envelopes 1 to 100; creates 1 to 300 leave 200 pending, and the 100 added
    // after make 300.
    replica->applyPullPage(page({taskChange(testId(1), 9, serviceTask(testId(1), "t"))}, 100));
    for (int i = 301; i <= 400; ++i)
      replica->mutate("task.create", json::object{{"id", testId(i)}, {"title", "t"}});
  });
  flush(*replica);
  Snapshot s = load(*storage);
  ASSERT_EQ(s.pending.size(), 300u);
  EXPECT_EQ(*contract::envelopeSeq(*s.pending.front()), 101);
  // The file ends in the state after the last change: envelopes 101 to 400, seq 400 and the single
  // confirmed task.
  EXPECT_EQ(*contract::envelopeSeq(*s.pending.back()), 400);
  EXPECT_EQ(s.meta.at("seq"), "400");
  EXPECT_EQ(s.entities.size(), 1u);
  EXPECT_TRUE(internal_.empty());
  close(*replica);
}

TEST_F(ReplicaLocal, AListenerThatMutatesGetsTheNextNumber) {
  auto storage = workerStorage();
  auto replica = open(storage);
  bool reacted = false;
  Subscription listener(replica->store().subscribe([&] {
    // The guard makes the listener react once. Without it, the listener's own mutation would
    // notify again and the listener would mutate again.
    if (reacted || !replica->store().has(EntityType::Task, testId(1))) return;
    reacted = true;
    // Runs inside the store notification caused by the create, and still gets sequence number 2,
    // after the create's 1.
    replica->mutate("task.update", json::object{{"id", testId(1)}, {"patch", {{"title", "seen"}}}});
  }));
  mutate(*replica, "task.create", {{"id", testId(1)}, {"title", "new"}});
  EXPECT_EQ(title(*replica, 1), "seen");
  EXPECT_EQ(seqsOf(replica->pendingEnvelopes()), (std::vector<std::int64_t>{1, 2}));
  flush(*replica);
  Snapshot s = load(*storage);
  EXPECT_EQ(seqsOf(s.pending), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(s.meta.at("seq"), "2");
  // Releases the subscription before close, while the replica and its store are still alive.
  listener.reset();
  close(*replica);
}

TEST_F(ReplicaLocal, MutateOffTheLoopIsRefused) {
  auto replica = open(makeMemoryStorage(io_.get_executor()));
  // Called straight from the test thread, not as a task on the loop, so it throws.
  EXPECT_THROW(replica->mutate("task.create", json::object{{"id", testId(1)}, {"title", "t"}}), std::logic_error);
  close(*replica);
}

}  // namespace
}  // namespace vorsel
