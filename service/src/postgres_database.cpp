// PostgreSQL backend (libpq), for deployments that run several service processes on one database.
//
// Statements are the same portable SQL as on SQLite: "?" placeholders become $1, $2, … and every
// statement is prepared once per connection, its values bound as parameters. Connections come from
// a pool; one broken by a restart of the server is dropped, and its failure reaches the caller as
// DbUnavailable (answered 503, which devices retry).
//
// Writes: a Write transaction holds a transaction-scoped advisory lock exclusively, so those
// writes keep the one-at-a-time order they have on SQLite across every process. A WorkspaceWrite
// (a push) holds the same lock shared, then locks the row of its workspace: pushes of different
// workspaces run side by side, pushes of one workspace one after another, and each takes its
// versions only once the previous one committed. Reads run in a repeatable-read snapshot.
#include "database.h"

#include <libpq-fe.h>

#include <poll.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace vorsel::service {

namespace {

// The advisory lock key of Write transactions, and of the schema set-up (arbitrary, fixed).
constexpr std::int64_t kWriteLockKey = 0x766f7273656c01;
constexpr std::int64_t kSchemaLockKey = 0x766f7273656c02;
constexpr int kSchemaVersion = 1;
constexpr const char* kChannel = "vorsel_changes";
constexpr const char* kListen = "LISTEN vorsel_changes";
constexpr std::size_t kIdleConnections = 32;

// Byte-value oids of the types the service reads.
constexpr Oid kBoolOid = 16, kByteaOid = 17, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kFloat4Oid = 700,
              kFloat8Oid = 701, kNumericOid = 1700;

bool retryableState(std::string_view state) {
  // Connection failures, shut-downs and start-ups, too many connections, serialisation failures and
  // deadlocks: the same call may succeed when tried again.
  return state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03" || state == "53300" ||
         state == "40001" || state == "40P01";
}

// "?" → "$n", leaving quoted text alone.
std::string numberPlaceholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  char quote = 0;
  for (char c : sql) {
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      out += '$';
      out += std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

class PgConnection final : public DbConnection {
 public:
  explicit PgConnection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
      PQfinish(conn_);
      conn_ = nullptr;
      throw DbUnavailable("cannot connect to PostgreSQL: " + msg);
    }
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  ~PgConnection() override { PQfinish(conn_); }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  bool healthy() const { return PQstatus(conn_) == CONNECTION_OK; }
  bool idle() const { return PQtransactionStatus(conn_) == PQTRANS_IDLE; }

  std::vector<DbRow> query(std::string_view sql, const std::vector<DbValue>& params) override {
    Result res = run(sql, params);
    std::vector<DbRow> rows;
    int n = PQntuples(res.get()), cols = PQnfields(res.get());
    rows.reserve(n);
    for (int r = 0; r < n; ++r) {
      DbRow row;
      row.values.reserve(cols);
      for (int c = 0; c < cols; ++c) row.values.push_back(value(res.get(), r, c));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  std::int64_t execute(std::string_view sql, const std::vector<DbValue>& params) override {
    Result res = run(sql, params);
    const char* count = PQcmdTuples(res.get());
    std::int64_t changed = 0;
    std::from_chars(count, count + std::char_traits<char>::length(count), changed);
    return changed;
  }

  void script(std::string_view sql) override {
    std::string text(sql);
    Result res(PQexec(conn_, text.c_str()));
    check(res.get());
  }

 private:
  struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
  };
  using Result = std::unique_ptr<PGresult, ResultFree>;

  Result run(std::string_view sql, const std::vector<DbValue>& params) {
    const std::string& name = prepare(sql, static_cast<int>(params.size()));
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size());
    std::vector<int> lengths(params.size()), formats(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      const DbValue& v = params[i];
      if (std::holds_alternative<std::nullptr_t>(v)) {
        values[i] = nullptr;
        continue;
      }
      if (const auto* n = std::get_if<std::int64_t>(&v)) {
        texts[i] = std::to_string(*n);
      } else if (const auto* d = std::get_if<double>(&v)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        texts[i] = buf;
      } else if (const auto* s = std::get_if<std::string>(&v)) {
        texts[i] = *s;
      } else if (const auto* b = std::get_if<Blob>(&v)) {
        values[i] = b->bytes.data();
        lengths[i] = static_cast<int>(b->bytes.size());
        formats[i] = 1;
        continue;
      }
      values[i] = texts[i].c_str();
      lengths[i] = static_cast<int>(texts[i].size());
    }
    Result res(PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()), values.data(), lengths.data(),
                              formats.data(), 0));
    check(res.get());
    return res;
  }

  const std::string& prepare(std::string_view sql, int params) {
    std::string key(sql);
    auto it = statements_.find(key);
    if (it != statements_.end()) return it->second;
    std::string name = "s" + std::to_string(statements_.size() + 1);
    std::string text = numberPlaceholders(sql);
    Result res(PQprepare(conn_, name.c_str(), text.c_str(), params, nullptr));
    check(res.get());
    return statements_.emplace(std::move(key), std::move(name)).first->second;
  }

  void check(PGresult* res) {
    ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    std::string_view code = state ? state : "";
    if (code == "23505") throw DbConstraintError(msg);
    if (!healthy() || state == nullptr || retryableState(code)) throw DbUnavailable(msg);
    throw DbError(msg);
  }

  static DbValue value(const PGresult* res, int r, int c) {
    if (PQgetisnull(res, r, c)) return nullptr;
    const char* text = PQgetvalue(res, r, c);
    int length = PQgetlength(res, r, c);
    switch (PQftype(res, c)) {
      case kInt2Oid:
      case kInt4Oid:
      case kInt8Oid: {
        std::int64_t n = 0;
        std::from_chars(text, text + length, n);
        return n;
      }
      case kNumericOid: {
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(text, text + length, n);
        if (ec == std::errc() && end == text + length) return n;
        return std::strtod(text, nullptr);
      }
      case kFloat4Oid:
      case kFloat8Oid: return std::strtod(text, nullptr);
      case kBoolOid: return std::int64_t{text[0] == 't' ? 1 : 0};
      case kByteaOid: {
        std::size_t size = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
        if (bytes == nullptr) throw DbError("unreadable bytes");
        Blob blob{std::string(reinterpret_cast<const char*>(bytes), size)};
        PQfreemem(bytes);
        return blob;
      }
      default: return std::string(text, length);
    }
  }

  PGconn* conn_;
  std::unordered_map<std::string, std::string> statements_;  // statement text → prepared name
};

class PgDatabase;

class PgTransaction final : public Transaction {
 public:
  PgTransaction(PgDatabase& owner, std::unique_ptr<PgConnection> conn) : owner_(owner), conn_(std::move(conn)) {}
  ~PgTransaction() override;
  DbConnection& db() override { return *conn_; }
  void commit() override {
    conn_->script("COMMIT");
    done_ = true;
  }

 private:
  PgDatabase& owner_;
  std::unique_ptr<PgConnection> conn_;
  bool done_ = false;
};

class PgDatabase final : public Database {
 public:
  PgDatabase(std::string url, bool relaxedDurability) : url_(std::move(url)), relaxed_(relaxedDurability) {
    auto conn = connect();
    // Several processes may start at once on a fresh database: one creates or upgrades the schema.
    conn->script("SELECT pg_advisory_lock(" + std::to_string(kSchemaLockKey) + ")");
    try {
      conn->script("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
      auto rows = conn->query("SELECT version FROM schema_version", {});
      std::int64_t have = rows.empty() ? 0 : rows.front().integer(0);
      if (have > kSchemaVersion)
        throw DbError("the database's schema (version " + std::to_string(have) +
                      ") is newer than this server knows; upgrade the server");
      if (have < kSchemaVersion) {
        conn->script("BEGIN");
        conn->script(serviceSchema("BYTEA"));
        // Upgrades from older versions go here, one step per version.
        conn->execute("DELETE FROM schema_version", {});
        conn->execute("INSERT INTO schema_version (version) VALUES (?)", {std::int64_t{kSchemaVersion}});
        conn->script("COMMIT");
      }
    } catch (...) {
      conn->script("ROLLBACK");
      conn->script("SELECT pg_advisory_unlock(" + std::to_string(kSchemaLockKey) + ")");
      throw;
    }
    conn->script("SELECT pg_advisory_unlock(" + std::to_string(kSchemaLockKey) + ")");
    idle_.push_back(std::move(conn));
  }

  ~PgDatabase() override { stopListening(); }

  std::unique_ptr<Transaction> begin(TxMode mode) override {
    std::string start;
    switch (mode) {
      case TxMode::Read: start = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"; break;
      case TxMode::Write: start = "BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(kWriteLockKey) + ")"; break;
      case TxMode::WorkspaceWrite:
        start = "BEGIN; SELECT pg_advisory_xact_lock_shared(" + std::to_string(kWriteLockKey) + ")";
        break;
    }
    for (;;) {
      auto [conn, pooled] = take();
      try {
        conn->script(start);
      } catch (const DbUnavailable&) {
        // A pooled connection the server closed meanwhile (a restart): try the next one, and at
        // last a new connection, whose failure goes to the caller.
        if (pooled) continue;
        throw;
      }
      return std::make_unique<PgTransaction>(*this, std::move(conn));
    }
  }

  void announce(Transaction& tx, std::string_view text) override {
    // Delivered by the server when (and only if) the transaction commits.
    tx.query("SELECT pg_notify(?, ?)", {std::string(kChannel), std::string(text)});
  }

  void listen(std::function<void(const std::string&)> handler) override {
    stopListening();
    if (!handler) return;
    handler_ = std::move(handler);
    stopping_ = false;
    listener_ = std::thread([this] { listenLoop(); });
  }

  void giveBack(std::unique_ptr<PgConnection> conn) {
    if (!conn->healthy() || !conn->idle()) return;
    std::lock_guard lock(poolMutex_);
    if (idle_.size() < kIdleConnections) idle_.push_back(std::move(conn));
  }

 private:
  void stopListening() {
    stopping_ = true;
    if (listener_.joinable()) listener_.join();
  }

  std::unique_ptr<PgConnection> connect() {
    auto conn = std::make_unique<PgConnection>(url_);
    // Relaxed: the commit returns before its log record is flushed (measurements only).
    if (relaxed_) conn->script("SET synchronous_commit = off");
    return conn;
  }

  // A connection from the pool (true) or a new one (false).
  std::pair<std::unique_ptr<PgConnection>, bool> take() {
    {
      std::lock_guard lock(poolMutex_);
      while (!idle_.empty()) {
        auto conn = std::move(idle_.back());
        idle_.pop_back();
        if (conn->healthy()) return {std::move(conn), true};
      }
    }
    return {connect(), false};
  }

  // One connection of its own listens for the other processes' notices; when it is lost it is
  // opened again after a pause (the devices' regular pulls cover what was missed meanwhile).
  void listenLoop() {
    bool failedBefore = false;
    while (!stopping_) {
      PGconn* conn = PQconnectdb(url_.c_str());
      bool ok = conn && PQstatus(conn) == CONNECTION_OK;
      if (ok) {
        PGresult* res = PQexec(conn, kListen);
        ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
      }
      if (ok && failedBefore) std::cerr << "change notices: listening again\n";
      while (ok && !stopping_) {
        pollfd p{PQsocket(conn), POLLIN, 0};
        int ready = poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR) ok = false;
        if (ready <= 0) continue;
        if (PQconsumeInput(conn) == 0) {
          ok = false;
          break;
        }
        while (PGnotify* n = PQnotifies(conn)) {
          std::string text = n->extra ? n->extra : "";
          PQfreemem(n);
          try {
            handler_(text);
          } catch (const std::exception& e) {
            std::cerr << "change notice failed: " << e.what() << "\n";
          }
        }
      }
      if (!stopping_ && !ok) {
        if (!failedBefore) std::cerr << "change notices: connection lost, trying again\n";
        failedBefore = true;
      }
      PQfinish(conn);
      for (int i = 0; i < 5 && !stopping_ && !ok; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::string url_;
  bool relaxed_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<PgConnection>> idle_;  // guarded by poolMutex_
  std::function<void(const std::string&)> handler_;
  std::thread listener_;
  std::atomic<bool> stopping_{false};
};

PgTransaction::~PgTransaction() {
  if (!done_ && conn_->healthy()) {
    try {
      conn_->script("ROLLBACK");
    } catch (...) {
      // The connection is dropped below when it is not idle.
    }
  }
  owner_.giveBack(std::move(conn_));
}

}  // namespace

std::unique_ptr<Database> openPostgresDatabase(const std::string& url, DatabaseOptions options) {
  return std::make_unique<PgDatabase>(url, options.relaxedDurability);
}

}  // namespace vorsel::service
