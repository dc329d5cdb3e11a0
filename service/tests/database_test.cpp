// The database interface on both backends: grouped writes that share a commit keep their failures
// to themselves, and a transaction dropped without commit leaves nothing.
#include "database.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

using namespace vorsel::testing;
using vorsel::service::Database;
using vorsel::service::DbValue;
using vorsel::service::Transaction;
using vorsel::service::TxMode;

namespace {

// Sixteen writers run at once through writeGrouped, so their groups can share a commit; the test
// expects each group's thrown fault to reach only its own caller and undo only its own writes.
TEST(Database, GroupedWritesCommitTogetherAndAFailingOneIsUndoneAlone) {
  // mkdtemp fills in the six X characters in place and returns tmpl itself, so the name is copied
  // into dir before tmpl goes out of scope.
  char tmpl[] = "/tmp/vorsel-database-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // On SQLite the URL names a file inside dir; with VORSEL_TEST_POSTGRES set it names a newly
  // created PostgreSQL database, which dropDatabase removes at the end.
  std::string url = freshDatabase(dir);
  {
    // The database object lives in this inner block so it is destroyed before dropDatabase and the
    // directory removal run.
    auto db = vorsel::service::openDatabase(url);
    constexpr int kWriters = 16;
    std::vector<std::thread> threads;
    // One slot per writer: each thread writes only errors[i], so no lock is needed, and an empty
    // string means that writer's group committed.
    std::vector<std::string> errors(kWriters);
    for (int i = 0; i < kWriters; ++i) {
      // i is captured by value because the loop variable moves on before the thread runs; db and
      // errors are shared by reference.
      threads.emplace_back([&, i] {
        try {
          db->writeGrouped([&](Transaction& tx) {
            std::string id = "w" + std::to_string(i);
            tx.execute("INSERT INTO workspaces (id, name, kind, owner_id, version, horizon, created_at) "
                       "VALUES (?, 'x', 'personal', ?, 0, 0, ?)",
                       {id, id, std::int64_t{i}});
            // Each workspace is inserted at version 0, so reading back version 1 shows that both
            // statements of a surviving group landed, not just the insert.
            tx.execute("UPDATE workspaces SET version = version + 1 WHERE id = ?", {id});
            // Every third one fails after its writes, as a push that meets a fault would.
            if (i % 3 == 0) throw std::runtime_error("fault " + std::to_string(i));
          });
        } catch (const std::exception& e) {
          errors[i] = e.what();
        }
      });
    }
    // Every writer must finish before the checks, because grouped writes may still be waiting on a
    // shared commit.
    for (auto& t : threads) t.join();
    auto tx = db->begin(TxMode::Read);
    for (int i = 0; i < kWriters; ++i) {
      auto row = tx->queryOne("SELECT version FROM workspaces WHERE id = ?", {"w" + std::to_string(i)});
      // The failing writers are i = 0, 3, 6, 9, 12 and 15, six of the sixteen; the other ten must
      // be untouched by their neighbours' failures.
      if (i % 3 == 0) {
        EXPECT_EQ(errors[i], "fault " + std::to_string(i));
        // The failed group's insert is gone, although it was grouped with writes that did commit.
        EXPECT_FALSE(row) << i;
      } else {
        EXPECT_EQ(errors[i], "") << i;
        ASSERT_TRUE(row) << i;
        EXPECT_EQ(row->integer(0), 1);
      }
    }
  }
  dropDatabase(url);
  std::filesystem::remove_all(dir);
}

TEST(Database, ValuesRoundTripAndUncommittedWritesVanish) {
  char tmpl[] = "/tmp/vorsel-database-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string url = freshDatabase(dir);
  {
    auto db = vorsel::service::openDatabase(url);
    // The length argument keeps the leading NUL byte, where a C-string constructor would stop, so
    // all eight bytes reach the blob column.
    std::string bytes("\0\x01\xff jpeg", 8);
    {
      auto tx = db->begin(TxMode::Write);
      tx->execute("INSERT INTO avatars (user_id, version, bytes) VALUES (?, ?, ?)",
                  {std::string("u1"), std::int64_t{1} << 40, vorsel::service::Blob{bytes}});
      // A value with quotes and a question mark is data, never statement text.
      tx->execute("INSERT INTO users (id, email, username, name, password_hash, locale, timezone, avatar_version, "
                  "created_at) VALUES (?, ?, NULL, ?, 'h', 'ru', 'UTC', NULL, 0)",
                  {std::string("u1"), std::string("a'b?@example.com"), std::string("Имя '); DROP TABLE users; --")});
      tx->commit();
    }
    {
      // This write transaction ends at the closing brace without commit, and the checks below
      // expect its name change to be absent.
      auto tx = db->begin(TxMode::Write);
      tx->execute("UPDATE users SET name = 'lost' WHERE id = ?", {std::string("u1")});
    }
    auto tx = db->begin(TxMode::Read);
    auto avatar = tx->queryOne("SELECT version, bytes FROM avatars WHERE user_id = ?", {std::string("u1")});
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->integer(0), std::int64_t{1} << 40);
    EXPECT_EQ(avatar->bytes(1), bytes);
    auto user = tx->queryOne("SELECT email, name, username FROM users WHERE id = ?", {std::string("u1")});
    ASSERT_TRUE(user);
    EXPECT_EQ(user->text(0), "a'b?@example.com");
    EXPECT_EQ(user->text(1), "Имя '); DROP TABLE users; --");
    // The username was written as SQL NULL and must read back as null, not as an empty string.
    EXPECT_TRUE(user->isNull(2));
    // A single row shows that the text with quotes and a statement inside was stored as a value
    // and never run.
    EXPECT_EQ(tx->queryOne("SELECT COUNT(*) FROM users")->integer(0), 1);
  }
  dropDatabase(url);
  std::filesystem::remove_all(dir);
}

}  // namespace
