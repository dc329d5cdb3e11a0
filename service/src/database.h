// The service's SQL access: one small interface over the database engine.
//
// Statements are portable SQL with "?" placeholders and bound parameters only; no value is ever
// spliced into statement text. A backend (SQLite here) supplies connections and transactions; the
// service's queries live in ServiceStore, written once for every backend.
#pragma once

#include <cstdint>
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

enum class TxMode { Read, Write };

// A transaction on a connection the database lends for its lifetime. Rolled back when destroyed
// without commit. Write transactions of one database never run at the same time.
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
};

struct DatabaseOptions {
  // A commit returns before its data is on the disk (SQLite: synchronous NORMAL). Faster, but a
  // power loss can undo changes the service has already acknowledged. Off: every commit is
  // durable when it returns.
  bool relaxedDurability = false;
};

// "sqlite:PATH" opens (and creates) a SQLite file with its schema.
std::unique_ptr<Database> openDatabase(std::string_view url, DatabaseOptions options = {});

}  // namespace vorsel::service
