// The service's SQL access: one small interface over the database engine.
//
// Statements are portable SQL with "?" placeholders and bound parameters only; no value is ever
// spliced into statement text. A backend (SQLite here) supplies connections and transactions; the
// service's queries live in ServiceStore, written once for every backend.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorsel::service {

// Raw bytes, bound and read as a BLOB (BYTEA elsewhere).
struct Blob {
  std::string bytes;
};

using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

struct DbRow {
  std::vector<DbValue> values;

  bool isNull(std::size_t i) const { return std::holds_alternative<std::nullptr_t>(values.at(i)); }
  std::int64_t integer(std::size_t i) const;
  std::string text(std::size_t i) const;
  std::optional<std::string> optionalText(std::size_t i) const;
  std::optional<std::int64_t> optionalInteger(std::size_t i) const;
  const std::string& bytes(std::size_t i) const;
};

// A failure of the database itself (not of the caller's input). Its text is for the log only.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database cannot be reached or asked the call to be tried again (a restart, a lost connection,
// a serialisation conflict). Nothing of the transaction was kept; the caller may retry.
class DbUnavailable : public DbError {
 public:
  using DbError::DbError;
};

// A unique or primary key refused the row.
class DbConstraintError : public DbError {
 public:
  using DbError::DbError;
};

// One connection, used by one thread at a time.
class DbConnection {
 public:
  virtual ~DbConnection() = default;
  virtual std::vector<DbRow> query(std::string_view sql, const std::vector<DbValue>& params) = 0;
  // Runs a statement; returns the number of rows it changed.
  virtual std::int64_t execute(std::string_view sql, const std::vector<DbValue>& params) = 0;
  // Runs statement text without parameters (schema, transaction control).
  virtual void script(std::string_view sql) = 0;
};

// Read: a consistent snapshot. Write: never runs at the same time as another Write or a
// WorkspaceWrite of the same database, in any process. WorkspaceWrite: changes the data of one
// workspace and first locks that workspace's row (an UPDATE of it); such writes of different
// workspaces may run side by side where the backend allows it.
enum class TxMode { Read, Write, WorkspaceWrite };

// A transaction on a connection the database lends for its lifetime. Rolled back when destroyed
// without commit.
class Transaction {
 public:
  virtual ~Transaction() = default;
  virtual DbConnection& db() = 0;
  virtual void commit() = 0;

  // Nested units inside the transaction: a failed unit is undone without losing the others.
  void savepoint(std::string_view name);
  void release(std::string_view name);
  void rollbackTo(std::string_view name);

  std::vector<DbRow> query(std::string_view sql, const std::vector<DbValue>& params = {}) {
    return db().query(sql, params);
  }
  std::optional<DbRow> queryOne(std::string_view sql, const std::vector<DbValue>& params = {});
  std::int64_t execute(std::string_view sql, const std::vector<DbValue>& params = {}) {
    return db().execute(sql, params);
  }
};

// A database: hands out transactions. Safe on any thread.
class Database {
 public:
  virtual ~Database() = default;
  virtual std::unique_ptr<Transaction> begin(TxMode mode) = 0;

  // Runs `work` in a WorkspaceWrite transaction and returns once it is committed. The backend may
  // let several concurrent calls share one transaction and one commit (each in a savepoint of its
  // own, so one that throws is undone alone and its exception comes back to its caller). `work`
  // never commits itself.
  virtual void writeGrouped(const std::function<void(Transaction&)>& work) {
    auto tx = begin(TxMode::WorkspaceWrite);
    work(*tx);
    tx->commit();
  }

  // Notices to the other service processes on the same database. `announce` queues `text` inside
  // `tx`; it is delivered to every other process once `tx` commits (nothing where a database has a
  // single process). `listen` starts delivering the notices of other processes to `handler` on a
  // thread of the database's own; a lost connection is opened again, and notices sent meanwhile
  // are lost. An empty handler stops the listening (it has stopped when the call returns).
  virtual void announce(Transaction& tx, std::string_view text) {
    (void)tx;
    (void)text;
  }
  virtual void listen(std::function<void(const std::string&)> handler) { (void)handler; }
};

struct DatabaseOptions {
  // A commit returns before its data is on the disk (SQLite: synchronous NORMAL). Faster, but a
  // power loss can undo changes the service has already acknowledged. Off: every commit is
  // durable when it returns.
  bool relaxedDurability = false;
};

// "sqlite:PATH" opens (and creates) a SQLite file with its schema; "postgresql://…" (or
// "postgres://…", a libpq address) a PostgreSQL database, creating or upgrading its schema.
std::unique_ptr<Database> openDatabase(std::string_view url, DatabaseOptions options = {});
std::unique_ptr<Database> openPostgresDatabase(const std::string& url, DatabaseOptions options);

// The service's tables, with the name of the backend's type for raw bytes.
std::string serviceSchema(std::string_view blobType);

}  // namespace vorsel::service
