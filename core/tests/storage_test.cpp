// Behaviour shared by the durable database and memory storage: both must give the same results with
// the same order of effects.
#include "storage/storage.h"
#include "test_loop.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

using testing::TempDir;

// id and args are derived from seq, so two envelopes built with the same seq compare equal, as
// checked against envelope(1) below.
Record envelope(std::int64_t seq, std::string_view name = "task.create") {
  return makeRecord({{"id", "env-" + std::to_string(seq)}, {"seq", seq}, {"name", name},
                     {"args", json::object{{"id", "t" + std::to_string(seq)}}},
                     {"at", "2024-03-01T10:00:00.000Z"}});
}

StoredEntity entity(std::string type, std::string id, std::int64_t version, std::string title) {
  return {type, id, version, makeRecord({{"id", id}, {"title", title}})};
}

// Lists the seq of each loaded pending envelope in load order. The dereference expects every
// stored envelope to have one.
std::vector<std::int64_t> seqs(const Snapshot& s) {
  std::vector<std::int64_t> out;
  for (const auto& e : s.pending) out.push_back(*integerOf(*e, "seq"));
  return out;
}

enum class Kind { Worker, Memory };

// Every TEST_P runs twice: once on an SQLite file in a temporary directory, once on memory
// storage. Both must give the same results.
class StorageContract : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::Memory) {
      storage_ = makeMemoryStorage(io_.get_executor());
      return;
    }
    storage_ = reopen();
  }
  void TearDown() override {
    if (storage_) close();
  }

  // Runs io_ until the open callback fires and prints the error text if the status is not ok.
  std::shared_ptr<Storage> reopen() {
    std::shared_ptr<Storage> opened;
    bool finished = false;
    openWorkerStorage(io_.get_executor(), dir_ / "vorsel-u1.sqlite3",
                      [&](std::shared_ptr<Storage> s, StorageStatus status) {
                        EXPECT_TRUE(status.ok()) << *status.error;
                        opened = std::move(s);
                        finished = true;
                      });
    testing::runUntil(io_, [&] { return finished; });
    return opened;
  }

  Snapshot load() {
    std::optional<Snapshot> out;
    storage_->load([&](StorageStatus status, Snapshot s) {
      EXPECT_TRUE(status.ok()) << *status.error;
      out = std::move(s);
    });
    testing::runUntil(io_, [&] { return out.has_value(); });
    return std::move(*out);
  }

  StorageStatus write(StorageChange change) {
    return testing::await<StorageStatus>(
        io_, [&](auto done) { storage_->write(std::move(change), done); });
  }
  StorageStatus clear() {
    return testing::await<StorageStatus>(io_, [&](auto done) { storage_->clear(done); });
  }
  // Resetting storage_ keeps TearDown from closing it a second time.
  void close() {
    auto status = testing::await<StorageStatus>(io_, [&](auto done) { storage_->close(done); });
    EXPECT_TRUE(status.ok());
    storage_.reset();
  }

  TempDir dir_;
  boost::asio::io_context io_;
  std::shared_ptr<Storage> storage_;
};

TEST_P(StorageContract, FreshStorageLoadsEmpty) {
  Snapshot s = load();
  EXPECT_TRUE(s.entities.empty());
  EXPECT_TRUE(s.pending.empty());
  EXPECT_TRUE(s.meta.empty());
  EXPECT_EQ(storage_->persistent(), GetParam() == Kind::Worker);
}

TEST_P(StorageContract, WriteStoresEveryPartAndUpsertReplaces) {
  StorageChange first;
  first.upsert = {entity("task", "a", 3, "one"), entity("project", "p", 1, "proj"),
                  entity("task", "b", 4, "two")};
  // Envelopes 2 and 1 go in out of order, but load returns 1 then 2, so pending comes back ordered
  // by seq.
  first.addPending = {envelope(2), envelope(1)};
  first.meta = {{"seq", "2"}, {"clientId", "c-1"}};
  ASSERT_TRUE(write(std::move(first)).ok());

  StorageChange second;
  second.upsert = {entity("task", "a", 9, "one again")};
  // Removing a key that was never stored is not an error; the write must still succeed.
  second.remove = {{"task", "b"}, {"task", "missing"}};
  // Meta keys merge: seq is overwritten with 5, while clientId, absent from this change, is kept.
  second.meta = {{"seq", "5"}};
  ASSERT_TRUE(write(std::move(second)).ok());

  Snapshot s = load();
  ASSERT_EQ(s.entities.size(), 2u);
  // Primary-key order: (type, id).
  EXPECT_EQ(s.entities[0].type, "project");
  EXPECT_EQ(s.entities[1].type, "task");
  EXPECT_EQ(s.entities[1].id, "a");
  EXPECT_EQ(s.entities[1].version, 9);
  EXPECT_EQ(textOr(*s.entities[1].data, "title"), "one again");
  EXPECT_EQ(seqs(s), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(*s.pending[0], *envelope(1));
  EXPECT_EQ(s.meta, (std::map<std::string, std::string>{{"clientId", "c-1"}, {"seq", "5"}}));
}

TEST_P(StorageContract, InsertsRunBeforeTheRemovalThroughASequenceNumber) {
  StorageChange queued;
  for (int i = 1; i <= 7; ++i) queued.addPending.push_back(envelope(i));
  ASSERT_TRUE(write(std::move(queued)).ok());

  StorageChange renumber;
  renumber.addPending = {envelope(8), envelope(9)};
  // The inserts apply before the removal: 8 and 9 are added, then seq 1 through 7 are dropped,
  // leaving 8 and 9.
  renumber.removePendingThrough = 7;
  ASSERT_TRUE(write(std::move(renumber)).ok());
  EXPECT_EQ(seqs(load()), (std::vector<std::int64_t>{8, 9}));

  // The same change can also drop what it inserts when the numbers overlap.
  StorageChange overlap;
  overlap.addPending = {envelope(10)};
  overlap.removePendingThrough = 10;
  ASSERT_TRUE(write(std::move(overlap)).ok());
  EXPECT_TRUE(load().pending.empty());
}

TEST_P(StorageContract, AFailedWriteStoresNothingOfTheChange) {
  StorageChange bad;
  bad.upsert = {entity("task", "a", 1, "kept?")};
  bad.meta = {{"seq", "1"}};
  // This envelope has no seq, so the write fails, and the upsert and meta in the same change must
  // not be stored either.
  bad.addPending = {makeRecord({{"id", "no-seq"}, {"name", "task.create"}})};
  auto status = write(std::move(bad));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(*status.error, "Envelope has no valid seq");
  Snapshot s = load();
  EXPECT_TRUE(s.entities.empty());
  EXPECT_TRUE(s.meta.empty());
  EXPECT_TRUE(s.pending.empty());
}

TEST_P(StorageContract, ClearDeletesEveryRow) {
  StorageChange change;
  change.upsert = {entity("note", "n", 1, "x")};
  change.addPending = {envelope(1)};
  change.meta = {{"userId", "u1"}};
  ASSERT_TRUE(write(std::move(change)).ok());
  ASSERT_TRUE(clear().ok());
  Snapshot s = load();
  EXPECT_TRUE(s.entities.empty());
  EXPECT_TRUE(s.pending.empty());
  EXPECT_TRUE(s.meta.empty());
}

TEST_P(StorageContract, CoalescedChangesHaveTheEffectOfTheSequence) {
  // Two pulls and a renumbering, folded into one write, must end where the three writes end.
  StorageChange a;
  a.upsert = {entity("task", "x", 1, "first")};
  a.addPending = {envelope(4), envelope(5)};
  a.meta = {{"seq", "5"}};
  StorageChange b;
  b.remove = {{"task", "x"}};
  b.addPending = {envelope(10), envelope(11)};
  b.removePendingThrough = 5;
  b.meta = {{"seq", "11"}};
  StorageChange c;
  c.upsert = {entity("task", "x", 3, "back")};
  c.removePendingThrough = 10;
  c.meta = {{"cursors", "{\"w\":3}"}};

  // The fold is traced as follows. a stores x at version 1 with pending 4 and 5. b removes x, adds
  // 10 and 11, and drops through 5. c puts x back at version 3 and drops through 10. That leaves
  // only 11, with seq from b and cursors from c.
  StorageChange merged = a;
  ASSERT_TRUE(coalesceChanges(merged, StorageChange(b)));
  ASSERT_TRUE(coalesceChanges(merged, StorageChange(c)));
  ASSERT_TRUE(write(std::move(merged)).ok());
  Snapshot s = load();
  ASSERT_EQ(s.entities.size(), 1u);
  EXPECT_EQ(s.entities[0].version, 3);
  EXPECT_EQ(seqs(s), (std::vector<std::int64_t>{11}));
  EXPECT_EQ(s.meta, (std::map<std::string, std::string>{{"cursors", "{\"w\":3}"}, {"seq", "11"}}));
}

INSTANTIATE_TEST_SUITE_P(Storage, StorageContract, ::testing::Values(Kind::Worker, Kind::Memory),
                         [](const auto& info) {
                           return info.param == Kind::Worker ? std::string("Worker")
                                                             : std::string("Memory");
                         });

TEST(StorageCoalescing, RefusesAnEnvelopeAnEarlierRemovalWouldNowDelete) {
  StorageChange first;
  first.removePendingThrough = 7;
  StorageChange next;
  next.addPending = {envelope(6)};
  // Folding an add of seq 6 after a removal through 7 would let that removal delete it. The merge
  // is refused and first is left as it was.
  EXPECT_FALSE(coalesceChanges(first, std::move(next)));
  EXPECT_EQ(first.removePendingThrough, 7);
  EXPECT_TRUE(first.addPending.empty());
}

}  // namespace
}  // namespace vorsel
