// SQLite backend: one writer connection behind a mutex, a pool of reader connections, write-ahead
// log. Writers never wait on SQLITE_BUSY among themselves because the mutex serialises them.
#include "database.h"

#include <sqlite3.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace vorsel::service {

// An integer is returned as is. A double is truncated toward zero, so 2.9 gives 2. Text goes
// through std::stoll, which throws std::invalid_argument on non-numeric text. NULL and blobs give
// 0.
std::int64_t DbRow::integer(std::size_t i) const {
  const auto& v = values.at(i);
  if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return std::stoll(*s);
  return 0;
}

// NULL and doubles give an empty string, integers their decimal digits, and blobs their raw bytes.
std::string DbRow::text(std::size_t i) const {
  const auto& v = values.at(i);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  if (const auto* b = std::get_if<Blob>(&v)) return b->bytes;
  return {};
}

// Unlike text(), a NULL column gives nullopt rather than an empty string, so NULL can be told
// apart from "".
std::optional<std::string> DbRow::optionalText(std::size_t i) const {
  if (isNull(i)) return std::nullopt;
  return text(i);
}

// A NULL column gives nullopt rather than 0.
std::optional<std::int64_t> DbRow::optionalInteger(std::size_t i) const {
  if (isNull(i)) return std::nullopt;
  return integer(i);
}

// Returns a reference, so every other kind of value maps to a function-local static empty string
// that outlives the call. Integers give an empty string here, not their digits.
const std::string& DbRow::bytes(std::size_t i) const {
  const auto& v = values.at(i);
  if (const auto* b = std::get_if<Blob>(&v)) return b->bytes;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  static const std::string kEmpty;
  return kEmpty;
}

// Savepoint names come only from the service's own code; the check keeps it that way.
static void checkSavepointName(std::string_view name) {
  // A savepoint name is spliced into the SQL text because it cannot be a bound parameter. Only
  // lowercase letters, digits and '_' pass.
  for (char c : name)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      throw DbError("bad savepoint name");
}

void Transaction::savepoint(std::string_view name) {
  checkSavepointName(name);
  db().script("SAVEPOINT " + std::string(name));
}
void Transaction::release(std::string_view name) {
  checkSavepointName(name);
  db().script("RELEASE SAVEPOINT " + std::string(name));
}
void Transaction::rollbackTo(std::string_view name) {
  checkSavepointName(name);
  db().script("ROLLBACK TO SAVEPOINT " + std::string(name));
}

// Runs the full query and keeps only the first row. Statements that can match many rows should
// carry their own LIMIT.
std::optional<DbRow> Transaction::queryOne(std::string_view sql, const std::vector<DbValue>& params) {
  auto rows = query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

namespace {


class SqliteConnection final : public DbConnection {
 public:
  // SQLITE_OPEN_NOMUTEX leaves the connection unserialised by SQLite, so one connection must be
  // used by one thread at a time. The database achieves that by lending each connection to a
  // single transaction. The 10 s busy timeout makes a locked database wait before SQLITE_BUSY is
  // returned.
  SqliteConnection(const std::string& path, bool relaxedDurability) {
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // sqlite3_open_v2 may hand back a handle even on failure. That handle holds the error text
      // and still has to be closed. A null handle means allocation failed.
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw DbError("cannot open database: " + msg);
    }
    sqlite3_busy_timeout(db_, 10000);
    // In WAL mode FULL syncs the log on every commit, so what a call acknowledged survives a power
    // loss; NORMAL syncs only at checkpoints.
    script(relaxedDurability ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;"
                             : "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF;");
  }

  ~SqliteConnection() override {
    // Cached statements are finalised first; sqlite3_close refuses to close a connection that
    // still has unfinalised statements.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  // The statement comes from the per-connection cache. Text and blob columns are copied with their
  // byte counts, so embedded zero bytes survive. The reset at the end readies the cached statement
  // for reuse.
  std::vector<DbRow> query(std::string_view sql, const std::vector<DbValue>& params) override {
    sqlite3_stmt* stmt = prepare(sql, params);
    std::vector<DbRow> rows;
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail(stmt, rc);
      DbRow row;
      int n = sqlite3_column_count(stmt);
      row.values.reserve(n);
      for (int i = 0; i < n; ++i) {
        switch (sqlite3_column_type(stmt, i)) {
          case SQLITE_INTEGER: row.values.emplace_back(std::int64_t{sqlite3_column_int64(stmt, i)}); break;
          case SQLITE_FLOAT: row.values.emplace_back(sqlite3_column_double(stmt, i)); break;
          case SQLITE_TEXT:
            row.values.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                                sqlite3_column_bytes(stmt, i)));
            break;
          case SQLITE_BLOB: {
            const char* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
            // A zero-length blob may come back as a null pointer. Substituting "" avoids building
            // a string from null.
            row.values.emplace_back(Blob{std::string(p ? p : "", sqlite3_column_bytes(stmt, i))});
            break;
          }
          // Reached for SQLITE_NULL, which is stored as a null value.
          default: row.values.emplace_back(nullptr);
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(stmt);
    return rows;
  }

  // Rows a statement yields, such as those of RETURNING, are stepped over and dropped. The result
  // is sqlite3_changes64: the rows changed by the most recent INSERT, UPDATE or DELETE completed
  // on this connection.
  std::int64_t execute(std::string_view sql, const std::vector<DbValue>& params) override {
    sqlite3_stmt* stmt = prepare(sql, params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(stmt, rc);
    sqlite3_reset(stmt);
    return sqlite3_changes64(db_);
  }

  void script(std::string_view sql) override {
    std::string text(sql);
    char* err = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "error";
      sqlite3_free(err);
      throw DbError(msg);
    }
  }

 private:
  // Statements are cached by their exact SQL text, so two texts differing only in spacing are
  // prepared twice. Old bindings are cleared before each use. The parameter count must match
  // exactly. Parameter i binds at index i+1 because SQLite counts from 1. SQLITE_TRANSIENT makes
  // SQLite copy the bytes, so the caller's strings may go away after binding.
  sqlite3_stmt* prepare(std::string_view sql, const std::vector<DbValue>& params) {
    std::string key(sql);
    auto it = statements_.find(key);
    sqlite3_stmt* stmt = nullptr;
    if (it == statements_.end()) {
      if (sqlite3_prepare_v3(db_, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                             &stmt, nullptr) != SQLITE_OK)
        throw DbError(std::string("prepare: ") + sqlite3_errmsg(db_));
      statements_.emplace(std::move(key), stmt);
    } else {
      stmt = it->second;
    }
    sqlite3_clear_bindings(stmt);
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt))
      throw DbError("parameter count mismatch");
    for (std::size_t i = 0; i < params.size(); ++i) {
      int idx = static_cast<int>(i) + 1;
      const DbValue& v = params[i];
      int rc = SQLITE_OK;
      if (std::holds_alternative<std::nullptr_t>(v)) rc = sqlite3_bind_null(stmt, idx);
      else if (const auto* n = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(stmt, idx, *n);
      else if (const auto* d = std::get_if<double>(&v)) rc = sqlite3_bind_double(stmt, idx, *d);
      else if (const auto* s = std::get_if<std::string>(&v))
        rc = sqlite3_bind_text64(stmt, idx, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      else if (const auto* b = std::get_if<Blob>(&v))
        rc = sqlite3_bind_blob64(stmt, idx, b->bytes.data(), b->bytes.size(), SQLITE_TRANSIENT);
      if (rc != SQLITE_OK) throw DbError("bind failed");
    }
    return stmt;
  }

  // The message is read before the reset, while it still describes this failure. Masking with 0xff
  // folds extended codes such as SQLITE_CONSTRAINT_UNIQUE into SQLITE_CONSTRAINT, so every
  // constraint violation becomes DbConstraintError.
  [[noreturn]] void fail(sqlite3_stmt* stmt, int rc) {
    std::string msg = sqlite3_errmsg(db_);
    sqlite3_reset(stmt);
    if ((rc & 0xff) == SQLITE_CONSTRAINT) throw DbConstraintError(msg);
    throw DbError(msg);
  }

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

class SqliteDatabase;

// Owns its connection for its whole life and returns it in the destructor. writeLock_ owns the
// write mutex only for write transactions, and that ownership is how the destructor tells the
// writer from a reader.
class SqliteTransaction final : public Transaction {
 public:
  SqliteTransaction(SqliteDatabase& owner, std::unique_ptr<SqliteConnection> conn, TxMode mode,
                    std::unique_lock<std::mutex> writeLock);
  ~SqliteTransaction() override;
  DbConnection& db() override { return *conn_; }
  // done_ is set only after COMMIT succeeds. If COMMIT throws, the destructor still attempts a
  // ROLLBACK.
  void commit() override {
    conn_->script("COMMIT");
    done_ = true;
  }

 private:
  SqliteDatabase& owner_;
  std::unique_ptr<SqliteConnection> conn_;
  std::unique_lock<std::mutex> writeLock_;
  bool done_ = false;
};

class SqliteDatabase final : public Database {
 public:
  // The schema is applied through the writer before any reader exists, so every later connection
  // finds the tables.
  SqliteDatabase(std::string path, bool relaxedDurability) : path_(std::move(path)), relaxed_(relaxedDurability) {
    auto conn = std::make_unique<SqliteConnection>(path_, relaxed_);
    conn->script(serviceSchema("BLOB"));
    writer_ = std::move(conn);
  }

  // Any mode other than Read takes the write mutex and the single writer connection, leaving
  // writer_ null until giveBack. BEGIN IMMEDIATE takes SQLite's write lock at the start, so a
  // write transaction cannot fail later while upgrading from a read lock. If BEGIN IMMEDIATE
  // throws, the lock is released and writer_ stays in place.
  std::unique_ptr<Transaction> begin(TxMode mode) override {
    if (mode != TxMode::Read) {
      std::unique_lock lock(writeMutex_);
      writer_->script("BEGIN IMMEDIATE");
      return std::make_unique<SqliteTransaction>(*this, std::move(writer_), mode, std::move(lock));
    }
    std::unique_ptr<SqliteConnection> conn;
    {
      std::lock_guard lock(poolMutex_);
      if (!readers_.empty()) {
        conn = std::move(readers_.back());
        readers_.pop_back();
      }
    }
    // A pooled reader is reused when one is free; otherwise a new connection is opened. Plain
    // BEGIN is deferred, so the snapshot starts at the first read.
    if (!conn) conn = std::make_unique<SqliteConnection>(path_, relaxed_);
    conn->script("BEGIN");
    return std::make_unique<SqliteTransaction>(*this, std::move(conn), mode, std::unique_lock<std::mutex>());
  }

  // Group commit: the calls waiting while a group commits form the next group. One of them leads:
  // it opens one transaction, runs every call's work in a savepoint of its own and commits once,
  // so the whole group waits for one sync of the log instead of one each.
  void writeGrouped(const std::function<void(Transaction&)>& work) override {
    // The job lives on this thread's stack. The queue keeps only its address, which stays valid
    // because this thread does not leave until done is set.
    GroupJob job{&work, nullptr, false};
    std::unique_lock lock(groupMutex_);
    groupQueue_.push_back(&job);
    // A thread woken here either finds its job finished or, if no group is running, becomes the
    // next leader. That leader then takes every job queued meanwhile, including those of threads
    // still asleep.
    while (!job.done) {
      if (groupLeading_) {
        groupDone_.wait(lock);
        continue;
      }
      // The leader takes the queue and drops the mutex while its group runs, so new calls can keep
      // queueing for the next group.
      groupLeading_ = true;
      std::vector<GroupJob*> group;
      group.swap(groupQueue_);
      lock.unlock();
      runGroup(group);
      lock.lock();
      // Done flags are set under the mutex, and every waiter is woken, because a single shared
      // condition serves all jobs.
      for (GroupJob* j : group) j->done = true;
      groupLeading_ = false;
      groupDone_.notify_all();
    }
    lock.unlock();
    // Each caller rethrows its own job's failure in its own thread, outside the mutex.
    if (job.error) std::rethrow_exception(job.error);
  }

  // The writer is stored without poolMutex_ because the caller still holds the write mutex.
  // Readers beyond 16 are not kept; the unique_ptr closes them on return.
  void giveBack(std::unique_ptr<SqliteConnection> conn, bool writer) {
    if (writer) {
      writer_ = std::move(conn);
      return;
    }
    std::lock_guard lock(poolMutex_);
    if (readers_.size() < 16) readers_.push_back(std::move(conn));
  }

 private:
  struct GroupJob {
    const std::function<void(Transaction&)>* work;
    std::exception_ptr error;
    bool done = false;
  };

  // begin takes the write mutex, so a group also serialises with ordinary writers. The name
  // "grouped" can be reused because each job's savepoint is released before the next begins.
  // ROLLBACK TO keeps the savepoint, so the release after it is still needed. Example: in a group
  // of three where job 2 throws, jobs 1 and 3 are committed together and only job 2 gets its
  // exception.
  void runGroup(const std::vector<GroupJob*>& group) {
    try {
      auto tx = begin(TxMode::WorkspaceWrite);
      for (GroupJob* j : group) {
        tx->savepoint("grouped");
        try {
          (*j->work)(*tx);
        } catch (...) {
          j->error = std::current_exception();
          tx->rollbackTo("grouped");
        }
        tx->release("grouped");
      }
      tx->commit();
    } catch (...) {
      // The commit (or undoing one call) failed: nothing of the group was kept.
      for (GroupJob* j : group)
        if (!j->error) j->error = std::current_exception();
    }
  }

  std::string path_;
  bool relaxed_;
  std::mutex groupMutex_;
  std::condition_variable groupDone_;
  std::vector<GroupJob*> groupQueue_;  // guarded by groupMutex_
  // True while one thread runs a group, which allows at most one group at a time.
  bool groupLeading_ = false;          // guarded by groupMutex_
  std::mutex writeMutex_;
  // Null while lent to a write transaction.
  std::unique_ptr<SqliteConnection> writer_;  // guarded by writeMutex_
  std::mutex poolMutex_;
  // Guarded by poolMutex_ and never more than 16 entries.
  std::vector<std::unique_ptr<SqliteConnection>> readers_;
};

// The mode is not stored; the lock's ownership alone marks a write transaction.
SqliteTransaction::SqliteTransaction(SqliteDatabase& owner, std::unique_ptr<SqliteConnection> conn,
                                     TxMode, std::unique_lock<std::mutex> writeLock)
    : owner_(owner), conn_(std::move(conn)), writeLock_(std::move(writeLock)) {}

SqliteTransaction::~SqliteTransaction() {
  if (!done_) {
    try {
      conn_->script("ROLLBACK");
    } catch (...) {
      // A failed statement may already have ended the transaction.
    }
  }
  // The writer goes back while its lock is still held, so no other writer sees it missing.
  owner_.giveBack(std::move(conn_), writeLock_.owns_lock());
}

}  // namespace

// "sqlite:/data/v.db" opens the file "/data/v.db". Both PostgreSQL prefixes are passed on whole.
// Any other prefix is refused.
std::unique_ptr<Database> openDatabase(std::string_view url, DatabaseOptions options) {
  constexpr std::string_view kSqlite = "sqlite:";
  if (url.substr(0, kSqlite.size()) == kSqlite) {
    std::string path(url.substr(kSqlite.size()));
    if (path.empty()) throw DbError("empty database path");
    return std::make_unique<SqliteDatabase>(std::move(path), options.relaxedDurability);
  }
  if (url.starts_with("postgresql://") || url.starts_with("postgres://"))
    return openPostgresDatabase(std::string(url), options);
  throw DbError("unsupported database address (expected sqlite:PATH or postgresql://…)");
}

}  // namespace vorsel::service
