// The storage thread's messages and the database file it keeps.
#include "storage/storage.h"

#include "portability/paths.h"
#include "test_loop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>

namespace vorsel {
namespace {

using testing::TempDir;

// Collects the replies of a worker in the order they arrive.
class Replies {
 public:
  // The returned callback captures this, so every test declares its Replies before the worker that
  // calls it; members are destroyed in reverse order, so the worker goes first. The lock lets the
  // callback run on a thread other than the one blocked in waitFor, and notify_all wakes that
  // waiter to recheck the count.
  std::function<void(StorageReply)> sink() {
    return [this](StorageReply reply) {
      std::lock_guard lock(mutex_);
      replies_.push_back(std::move(reply));
      changed_.notify_all();
    };
  }
  // Waits at most 20 seconds for at least count replies, then returns a copy of everything
  // collected so far. On a timeout the copy can be shorter than count, which is why the first test
  // asserts the size before it indexes.
  std::vector<StorageReply> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return replies_.size() >= count; });
    return replies_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<StorageReply> replies_;
};

// Only id, op and filename are set; the empty default filename is used for every op except Open.
StorageRequest request(std::int64_t id, StorageOp op, std::string filename = {}) {
  StorageRequest r;
  r.id = id;
  r.op = op;
  r.filename = std::move(filename);
  return r;
}

// A raw connection for inspecting or preparing files behind the worker's back.
class Sql {
 public:
  // The path goes through utf8Path because sqlite3_open takes UTF-8 text. A failed open is a
  // non-fatal expectation, so the test carries on.
  explicit Sql(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open(portability::utf8Path(file).c_str(), &db_), SQLITE_OK);
  }
  // Tests keep Sql in a braced scope where needed, so that this close happens before the worker
  // opens the same file.
  ~Sql() { sqlite3_close(db_); }
  // sqlite3_exec runs every semicolon-separated statement in the string, so one call can prepare a
  // whole file. Any SQLite error text is appended to the failure message, and sqlite3_free accepts
  // the null pointer left when there is no error.
  void exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << " in " << sql;
    sqlite3_free(error);
  }
  // The first column of every row, as text.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(s) == SQLITE_ROW) {
      const auto* t = sqlite3_column_text(s, 0);
      // A NULL cell gives a null text pointer, which becomes an empty string here.
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    sqlite3_finalize(s);
    return out;
  }
  std::string one(const std::string& sql) {
    auto rows = column(sql);
    return rows.empty() ? std::string() : rows.front();
  }

 private:
  sqlite3* db_ = nullptr;
};

// Requests are answered strictly in posting order, each reply echoing its request id. Only the
// Open starts a session: everything before it and the Load after the Close fail. Close is the
// exception: it succeeds with no database open.
TEST(StorageWorker, AnswersEveryRequestInOrderWithItsId) {
  TempDir dir;
  Replies replies;
  StorageWorker worker(replies.sink());
  StorageRequest write = request(1, StorageOp::Write);
  write.change.meta = {{"seq", "1"}};
  worker.post(std::move(write));
  worker.post(request(2, StorageOp::Load));
  worker.post(request(3, StorageOp::Clear));
  worker.post(request(4, StorageOp::Close));  // nothing open: still fine
  worker.post(request(5, StorageOp::Open, (dir / "vorsel-u.sqlite3").string()));
  worker.post(request(6, StorageOp::Load));
  worker.post(request(7, StorageOp::Close));
  worker.post(request(8, StorageOp::Load));
  auto got = replies.waitFor(8);
  ASSERT_EQ(got.size(), 8u);

  // One row per reply gives the ok flag, the exact error text, and whether a snapshot is attached.
  // Only the Load on an open database, reply 6, carries one.
  struct Expect { bool ok; const char* error; bool snapshot; };
  const Expect expected[] = {
      {false, "Database is not open", false}, {false, "Database is not open", false},
      {false, "Database is not open", false}, {true, "", false},
      {true, "", false},                      {true, "", true},
      {true, "", false},                      {false, "Database is not open", false},
  };
  // Replies must carry ids 1 to 8 in that order, because the requests were posted that way; the
  // streamed reply number shows which one differs.
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(got[i].ok, expected[i].ok) << "reply " << i + 1;
    EXPECT_EQ(got[i].error, expected[i].error) << "reply " << i + 1;
    EXPECT_EQ(got[i].result.has_value(), expected[i].snapshot) << "reply " << i + 1;
  }
}

// A raw connection inspects the file after one Open and Close round trip: the journal mode, the
// user_version, exactly three tables, and the column shapes.
TEST(StorageWorker, OpenAppliesPragmasAndTheSchema) {
  TempDir dir;
  auto file = dir / "vorsel-u.sqlite3";
  Replies replies;
  {
    StorageWorker worker(replies.sink());
    worker.post(request(1, StorageOp::Open, file.string()));
    ASSERT_TRUE(replies.waitFor(1)[0].ok);
    worker.post(request(2, StorageOp::Close));
    // Waiting for the Close reply, and leaving the scope that destroys the worker, finishes the
    // worker's work on the file before the raw connection below opens it.
    replies.waitFor(2);
  }
  Sql sql(file);
  // WAL mode is stored in the database file, so a fresh connection still reports it.
  EXPECT_EQ(sql.one("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(sql.one("PRAGMA user_version"), "1");
  EXPECT_EQ(sql.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"entities", "meta", "pending"}));
  // The pk column gives the position in the primary key: type is 1 and id is 2, so entities is
  // keyed by (type, id) in that order. version and data are NOT NULL but not part of the key.
  // notnull is quoted because it is an SQLite keyword.
  EXPECT_EQ(sql.column("SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || pk "
                       "FROM pragma_table_info('entities')"),
            (std::vector<std::string>{"type TEXT 1 1", "id TEXT 1 2", "version INTEGER 1 0",
                                      "data TEXT 1 0"}));
  EXPECT_EQ(sql.column("SELECT name || ' ' || type || ' ' || pk FROM pragma_table_info('pending')"),
            (std::vector<std::string>{"seq INTEGER 1", "envelope TEXT 0"}));
  // WITHOUT ROWID is not visible through table_info, so the test searches the stored CREATE
  // statement for it.
  EXPECT_EQ(sql.one("SELECT sql FROM sqlite_master WHERE name = 'meta'").find("WITHOUT ROWID") !=
                std::string::npos,
            true);
}

// The prepared file has user_version 2, extra columns and invalid data. After Open, entities and
// meta come back empty, and pending keeps only the envelopes that parse as JSON. Row 10, 'not
// json', is gone, and the file is rewritten at version 1.
TEST(StorageWorker, UnknownSchemaVersionKeepsOnlyTheUnsentEnvelopes) {
  TempDir dir;
  auto file = dir / "vorsel-u.sqlite3";
  {
    Sql sql(file);
    sql.exec(
        "CREATE TABLE entities (type TEXT, id TEXT, version INTEGER, data TEXT, extra TEXT);"
        "INSERT INTO entities VALUES ('task', 'a', 1, '{\"id\":\"a\"}', 'x');"
        "CREATE TABLE pending (seq INTEGER PRIMARY KEY, envelope TEXT NOT NULL, sentAt TEXT);"
        "INSERT INTO pending VALUES (4, '{\"id\":\"e4\",\"seq\":4,\"name\":\"task.delete\"}', NULL);"
        "INSERT INTO pending VALUES (9, '{ \"seq\" : 9, \"id\" : \"e9\" }', NULL);"
        "INSERT INTO pending VALUES (10, 'not json', NULL);"
        "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
        "INSERT INTO meta VALUES ('clientId', 'old'), ('seq', '9'), ('cursors', '{\"w\":5}');"
        "PRAGMA user_version = 2;");
  }
  Replies replies;
  StorageWorker worker(replies.sink());
  worker.post(request(1, StorageOp::Open, file.string()));
  worker.post(request(2, StorageOp::Load));
  auto got = replies.waitFor(2);
  ASSERT_TRUE(got[0].ok) << got[0].error;
  ASSERT_TRUE(got[1].result);
  // The two pending entries are e4 and then seq 9, so the snapshot is ordered by seq and the
  // unparsable row is absent.
  const Snapshot& s = *got[1].result;
  EXPECT_TRUE(s.entities.empty());
  EXPECT_TRUE(s.meta.empty());
  ASSERT_EQ(s.pending.size(), 2u);
  EXPECT_EQ(textOr(*s.pending[0], "id"), "e4");
  EXPECT_EQ(*integerOf(*s.pending[1], "seq"), 9);
  // The worker is stopped before a second raw connection reads what it wrote.
  worker.terminate();

  Sql sql(file);
  EXPECT_EQ(sql.one("PRAGMA user_version"), "1");
  // Re-serialised, keyed by the seq inside the envelope, in today's table shape.
  EXPECT_EQ(sql.column("SELECT seq || ' ' || envelope FROM pending ORDER BY seq"),
            (std::vector<std::string>{"4 {\"id\":\"e4\",\"seq\":4,\"name\":\"task.delete\"}",
                                      "9 {\"seq\":9,\"id\":\"e9\"}"}));
  // The sentAt column is gone, because pending was rebuilt with only its current two columns.
  EXPECT_EQ(sql.column("SELECT name FROM pragma_table_info('pending')"),
            (std::vector<std::string>{"seq", "envelope"}));
}

// The file has no user_version set and only a meta table. Open adds the missing tables without
// dropping the existing meta row, which Load then returns.
TEST(StorageWorker, AnOlderFileWithoutVersionGetsTheMissingTablesAndKeepsItsRows) {
  TempDir dir;
  auto file = dir / "vorsel-u.sqlite3";
  {
    Sql sql(file);
    sql.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
             "INSERT INTO meta VALUES ('userId', 'u');");
  }
  Replies replies;
  StorageWorker worker(replies.sink());
  worker.post(request(1, StorageOp::Open, file.string()));
  worker.post(request(2, StorageOp::Load));
  auto got = replies.waitFor(2);
  ASSERT_TRUE(got[0].ok) << got[0].error;
  EXPECT_EQ(got[1].result->meta.at("userId"), "u");
}

// Two Opens fail in different ways, and each failure comes back as reply error text. A path under
// a directory that does not exist gives SQLite's "unable to open database file"; 8192 bytes of
// junk give "file is not a database". Neither leaves a database open, so the Load is refused too.
TEST(StorageWorker, OpenFailuresAreReplyErrors) {
  TempDir dir;
  auto notADatabase = dir / "garbage.sqlite3";
  {
    std::FILE* f = portability::openFile(notADatabase, "wb");
    std::string junk(8192, 'x');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  Replies replies;
  StorageWorker worker(replies.sink());
  worker.post(request(1, StorageOp::Open, (dir / "missing" / "dir" / "x.sqlite3").string()));
  worker.post(request(2, StorageOp::Open, notADatabase.string()));
  worker.post(request(3, StorageOp::Load));
  auto got = replies.waitFor(3);
  EXPECT_FALSE(got[0].ok);
  EXPECT_EQ(got[0].error, "unable to open database file");
  EXPECT_FALSE(got[1].ok);
  EXPECT_EQ(got[1].error, "file is not a database");
  EXPECT_EQ(got[2].error, "Database is not open");
}

// One Write holds a valid upsert of a, a removal of a missing id and an upsert with a null record.
// The reply fails, and the later Load shows no entities, so the valid upsert in the same batch was
// undone as well.
TEST(StorageWorker, WriteIsOneTransactionThatRollsBackOnFailure) {
  TempDir dir;
  auto file = dir / "vorsel-u.sqlite3";
  Replies replies;
  StorageWorker worker(replies.sink());
  worker.post(request(1, StorageOp::Open, file.string()));
  StorageRequest bad = request(2, StorageOp::Write);
  bad.change.upsert = {{"task", "a", 1, makeRecord({{"id", "a"}})}};
  bad.change.remove = {{"task", "zzz"}};
  bad.change.upsert.push_back({"task", "b", 1, nullptr});
  worker.post(std::move(bad));
  worker.post(request(3, StorageOp::Load));
  auto got = replies.waitFor(3);
  EXPECT_FALSE(got[1].ok);
  EXPECT_TRUE(got[2].result->entities.empty());
}

TEST(StorageWorker, ALargeLoadReturnsEveryRecordInKeyOrderOrFailsWhole) {
  TempDir dir;
  auto file = dir / "vorsel-u.sqlite3";
  Replies replies;
  StorageWorker worker(replies.sink());
  worker.post(request(1, StorageOp::Open, file.string()));
  StorageRequest fill = request(2, StorageOp::Write);
  constexpr int kCount = 9000;  // enough to be parsed on two threads
  for (int i = 0; i < kCount; ++i) {
    char id[16];
    // Zero-padding makes the text order of the ids (id-00000 up to id-08999) match i, so the
    // load's key order can be checked with entities[i].version == i.
    std::snprintf(id, sizeof id, "id-%05d", i);
    fill.change.upsert.push_back({"task", id, i, makeRecord({{"id", id}, {"n", i}})});
  }
  worker.post(std::move(fill));
  worker.post(request(3, StorageOp::Load));
  auto got = replies.waitFor(3);
  ASSERT_TRUE(got[2].ok) << got[2].error;
  const auto& entities = got[2].result->entities;
  ASSERT_EQ(entities.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(entities[i].version, i);
    ASSERT_EQ(integerOf(*entities[i].data, "n"), i);
    ASSERT_EQ(textOr(*entities[i].data, "id"), entities[i].id);
  }
  // The worker is stopped before the raw connection edits the file behind its back.
  worker.terminate();

  {
    Sql sql(file);
    // The corrupted row is near the end of the key order, so most records would parse fine; the
    // load must still fail as a whole.
    sql.exec("UPDATE entities SET data = '{broken' WHERE id = 'id-08000'");
  }
  Replies again;
  StorageWorker second(again.sink());
  second.post(request(1, StorageOp::Open, file.string()));
  second.post(request(2, StorageOp::Load));
  auto failed = again.waitFor(2);
  EXPECT_FALSE(failed[1].ok);
  // rfind with position 0 is a starts-with check; the message may carry more detail after the
  // prefix.
  EXPECT_EQ(failed[1].error.rfind("Stored record is not valid JSON", 0), 0u) << failed[1].error;
}

TEST(WorkerStorage, DataSurvivesClosingAndReopening) {
  TempDir dir;
  boost::asio::io_context io;
  auto file = dir / "vorsel-u.sqlite3";
  // Wraps openWorkerStorage in await. The status is dropped and only the storage pointer is kept,
  // which the ASSERT_TRUE below checks for null.
  auto open = [&] {
    return testing::await<std::shared_ptr<Storage>>(io, [&](auto done) {
      openWorkerStorage(io.get_executor(), file,
                        [done](std::shared_ptr<Storage> s, StorageStatus) { done(std::move(s)); });
    });
  };
  auto storage = open();
  ASSERT_TRUE(storage);
  StorageChange change;
  // The non-ASCII title checks that text survives the round trip through the file unchanged.
  change.upsert = {{"task", "a", 7, makeRecord({{"id", "a"}, {"title", "Привет"}})}};
  change.meta = {{"userId", "u"}};
  auto wrote = testing::await<StorageStatus>(io, [&](auto done) { storage->write(change, done); });
  ASSERT_TRUE(wrote.ok());
  ASSERT_TRUE(testing::await<StorageStatus>(io, [&](auto done) { storage->close(done); }).ok());

  // A closed worker storage answers like a worker without a database.
  auto late = testing::await<StorageStatus>(io, [&](auto done) { storage->clear(done); });
  EXPECT_EQ(late.error, "Database is not open");

  storage = open();
  std::optional<Snapshot> s;
  // load hands back both a status and a snapshot, so it is driven with runUntil on the io_context
  // instead of await. The status is ignored; the size check below catches a failed load.
  storage->load([&](StorageStatus, Snapshot snap) { s = std::move(snap); });
  testing::runUntil(io, [&] { return s.has_value(); });
  ASSERT_EQ(s->entities.size(), 1u);
  EXPECT_EQ(s->entities[0].version, 7);
  EXPECT_EQ(textOr(*s->entities[0].data, "title"), "Привет");
  testing::await<StorageStatus>(io, [&](auto done) { storage->close(done); });
}

}  // namespace
}  // namespace vorsel
