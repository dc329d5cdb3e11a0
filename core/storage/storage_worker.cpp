// The storage thread and its SQLite connection.
#include "storage/allocator_tuning.h"
#include "storage/storage.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace vorsel {
namespace {

constexpr const char* kPragmas = "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;";

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS entities ("
    " type TEXT NOT NULL, id TEXT NOT NULL, version INTEGER NOT NULL, data TEXT NOT NULL,"
    " PRIMARY KEY (type, id)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS pending (seq INTEGER PRIMARY KEY, envelope TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;";

constexpr const char* kDropTables =
    "DROP TABLE IF EXISTS entities; DROP TABLE IF EXISTS pending; DROP TABLE IF EXISTS meta;";

constexpr const char* kSelectEntities = "SELECT type, id, version, data FROM entities";
constexpr const char* kSelectPending = "SELECT envelope FROM pending ORDER BY seq";
constexpr const char* kSelectMeta = "SELECT key, value FROM meta";
constexpr const char* kUpsertEntity =
    "INSERT INTO entities (type, id, version, data) VALUES (?, ?, ?, ?) ON CONFLICT (type, id) DO "
    "UPDATE SET version = excluded.version, data = excluded.data";
constexpr const char* kDeleteEntity = "DELETE FROM entities WHERE type = ? AND id = ?";
constexpr const char* kInsertPending = "INSERT OR REPLACE INTO pending (seq, envelope) VALUES (?, ?)";
constexpr const char* kDeletePendingThrough = "DELETE FROM pending WHERE seq <= ?";
constexpr const char* kUpsertMeta = "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)";
constexpr const char* kClearAll = "DELETE FROM entities; DELETE FROM pending; DELETE FROM meta;";

constexpr int kCurrentSchema = 1;

// From this many stored records on, a load parses them on two threads.
constexpr std::size_t kParallelParseFrom = 4096;

// A failed SQLite call; its text becomes the reply's error.
struct SqlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
      throw SqlError(sqlite3_errmsg(db));
  }
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept {
    std::swap(db_, o.db_);
    std::swap(stmt_, o.stmt_);
    return *this;
  }
  ~Statement() { sqlite3_finalize(stmt_); }

  Statement& text(int index, std::string_view value) {
    check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC));
    return *this;
  }
  Statement& integer(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  // True while a row is available.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw SqlError(message);
  }
  void run() {
    while (step()) {
    }
    reset();
  }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::string_view column(int index) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)))
             : std::string_view();
  }
  std::int64_t columnInteger(int index) const { return sqlite3_column_int64(stmt_, index); }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw SqlError(sqlite3_errmsg(db_));
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement however the block that stepped it ends.
struct ResetOnExit {
  Statement& s;
  ~ResetOnExit() { s.reset(); }
};

// Parses stored JSON text, reusing one parser's buffers across rows.
class JsonReader {
 public:
  json::value read(std::string_view text, const char* what) {
    boost::system::error_code ec;
    parser_.reset();
    parser_.write(text.data(), text.size(), ec);
    if (ec) throw SqlError(std::string(what) + " is not valid JSON: " + ec.message());
    return parser_.release();
  }
  Record readObject(std::string_view text, const char* what) {
    json::value v = read(text, what);
    if (!v.is_object()) throw SqlError(std::string(what) + " is not a JSON object");
    return makeRecord(std::move(v.get_object()));
  }

 private:
  json::parser parser_;
};

std::optional<std::int64_t> envelopeSeq(const json::object& envelope) {
  auto seq = integerOf(envelope, "seq");
  if (!seq || *seq <= 0) return std::nullopt;
  return seq;
}

class Database {
 public:
  ~Database() { close(); }

  bool isOpen() const { return db_ != nullptr; }

  void open(const std::string& filename) {
    close();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(filename.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      sqlite3_close(db);
      throw SqlError(message);
    }
    db_ = db;
    try {
      sqlite3_busy_timeout(db_, 2000);
      exec(kPragmas);
      migrate();
      prepare();
    } catch (...) {
      close();
      throw;
    }
  }

  void close() {
    s_ = {};
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  // Whether the last load read enough records to leave much freed memory behind.
  bool tookBigLoad() { return std::exchange(bigLoad_, false); }

  Snapshot load() {
    Snapshot snapshot;
    bool large = false;
    {
      // Rows are read first and their JSON parsed afterwards, a large account on two threads:
      // parsing is most of a load's work, and the request still runs as one step of this thread.
      std::string texts;
      std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset and length in `texts`
      // Room for every row at once: the file's size bounds the text, so the buffer does not move
      // as it fills (up to a size past which growing by doubling costs little beside the rest).
      constexpr std::int64_t kMostReserved = std::int64_t{512} << 20;
      texts.reserve(static_cast<std::size_t>(
          std::clamp<std::int64_t>(pragmaInteger("page_count") * pragmaInteger("page_size"), 0, kMostReserved)));
      ResetOnExit guard{s_.selectEntities};
      while (s_.selectEntities.step()) {
        StoredEntity e;
        e.type = s_.selectEntities.column(0);
        e.id = s_.selectEntities.column(1);
        e.version = s_.selectEntities.columnInteger(2);
        std::string_view data = s_.selectEntities.column(3);
        spans.emplace_back(texts.size(), data.size());
        texts.append(data);
        snapshot.entities.push_back(std::move(e));
      }
      auto parse = [&](std::size_t from, std::size_t to, JsonReader& reader) {
        for (std::size_t i = from; i < to; ++i)
          snapshot.entities[i].data =
              reader.readObject(std::string_view(texts).substr(spans[i].first, spans[i].second), "Stored record");
      };
      const std::size_t count = spans.size();
      large = count >= kParallelParseFrom;
      if (!large) {
        parse(0, count, reader_);
      } else {
        const std::size_t half = count / 2;
        std::exception_ptr helperError;
        std::thread helper([&] {
          JsonReader reader;
          try {
            parse(half, count, reader);
          } catch (...) {
            helperError = std::current_exception();
          }
        });
        std::exception_ptr ownError;
        try {
          parse(0, half, reader_);
        } catch (...) {
          ownError = std::current_exception();
        }
        helper.join();
        if (ownError) std::rethrow_exception(ownError);
        if (helperError) std::rethrow_exception(helperError);
      }
    }
    bigLoad_ = large;
    {
      ResetOnExit guard{s_.selectPending};
      while (s_.selectPending.step())
        snapshot.pending.push_back(reader_.readObject(s_.selectPending.column(0), "Stored envelope"));
    }
    {
      ResetOnExit guard{s_.selectMeta};
      while (s_.selectMeta.step())
        snapshot.meta.emplace(std::string(s_.selectMeta.column(0)), std::string(s_.selectMeta.column(1)));
    }
    return snapshot;
  }

  void write(const StorageChange& change) {
    s_.begin.run();
    try {
      std::string text;
      for (const auto& e : change.upsert) {
        if (!e.data) throw SqlError("Upserted entity has no data");
        text = json::serialize(*e.data);
        s_.upsertEntity.text(1, e.type).text(2, e.id).integer(3, e.version).text(4, text).run();
      }
      for (const auto& r : change.remove) s_.deleteEntity.text(1, r.type).text(2, r.id).run();
      for (const auto& envelope : change.addPending) {
        auto seq = envelope ? envelopeSeq(*envelope) : std::nullopt;
        if (!seq) throw SqlError("Envelope has no valid seq");
        text = json::serialize(*envelope);
        s_.insertPending.integer(1, *seq).text(2, text).run();
      }
      if (change.removePendingThrough)
        s_.deletePendingThrough.integer(1, *change.removePendingThrough).run();
      for (const auto& [key, value] : change.meta) s_.upsertMeta.text(1, key).text(2, value).run();
      s_.commit.run();
    } catch (...) {
      rollback();
      throw;
    }
  }

  void clear() { exec(kClearAll); }

 private:
  struct Statements {
    Statement selectEntities, selectPending, selectMeta, upsertEntity, deleteEntity, insertPending,
        deletePendingThrough, upsertMeta, begin, commit;
  };

  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw SqlError(message);
    }
  }

  void rollback() {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  int userVersion() { return static_cast<int>(pragmaInteger("user_version")); }

  // The value of a read-only pragma named here in the code.
  std::int64_t pragmaInteger(const char* name) {
    Statement s(db_, (std::string("PRAGMA ") + name).c_str());
    return s.step() ? s.columnInteger(0) : 0;
  }

  // Brings the file to the current schema. A file written by a schema this build does not know is
  // rebuilt keeping only its unsent envelopes: the confirmed state can always be pulled again, the
  // envelopes cannot. The whole rebuild is one transaction, so a crash half-way loses nothing.
  void migrate() {
    int version = userVersion();
    if (version == 0 || version == kCurrentSchema) {
      exec(kSchema);
    } else {
      exec("BEGIN IMMEDIATE");
      try {
        std::vector<std::pair<std::int64_t, std::string>> kept = readPendingForRebuild();
        exec(kDropTables);
        exec(kSchema);
        Statement insert(db_, kInsertPending);
        for (const auto& [seq, text] : kept) insert.integer(1, seq).text(2, text).run();
        exec("PRAGMA user_version = 1");
        exec("COMMIT");
      } catch (...) {
        rollback();
        throw;
      }
    }
    exec("PRAGMA user_version = 1");
  }

  // The envelopes of a file from an unknown schema. Rows that cannot be read as envelopes with a
  // sequence number are left behind, and so is a pending table of a shape this build cannot read:
  // either would otherwise keep the account off the durable database for good.
  std::vector<std::pair<std::int64_t, std::string>> readPendingForRebuild() {
    std::vector<std::pair<std::int64_t, std::string>> kept;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, kSelectPending, -1, &raw, nullptr) != SQLITE_OK) {
      sqlite3_finalize(raw);
      return kept;
    }
    while (sqlite3_step(raw) == SQLITE_ROW) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
      if (!p) continue;
      std::string_view text(p, static_cast<std::size_t>(sqlite3_column_bytes(raw, 0)));
      boost::system::error_code ec;
      json::value v = json::parse(text, ec);
      if (ec || !v.is_object()) continue;
      auto seq = envelopeSeq(v.get_object());
      if (!seq) continue;
      kept.emplace_back(*seq, json::serialize(v));
    }
    sqlite3_finalize(raw);
    return kept;
  }

  void prepare() {
    s_.selectEntities = Statement(db_, kSelectEntities);
    s_.selectPending = Statement(db_, kSelectPending);
    s_.selectMeta = Statement(db_, kSelectMeta);
    s_.upsertEntity = Statement(db_, kUpsertEntity);
    s_.deleteEntity = Statement(db_, kDeleteEntity);
    s_.insertPending = Statement(db_, kInsertPending);
    s_.deletePendingThrough = Statement(db_, kDeletePendingThrough);
    s_.upsertMeta = Statement(db_, kUpsertMeta);
    s_.begin = Statement(db_, "BEGIN IMMEDIATE");
    s_.commit = Statement(db_, "COMMIT");
  }

  sqlite3* db_ = nullptr;
  Statements s_;
  bool bigLoad_ = false;
  JsonReader reader_;
};

}  // namespace

std::string_view storageOpName(StorageOp op) {
  switch (op) {
    case StorageOp::Open: return "open";
    case StorageOp::Load: return "load";
    case StorageOp::Write: return "write";
    case StorageOp::Clear: return "clear";
    case StorageOp::Close: return "close";
  }
  return "";
}

struct StorageWorker::State {
  std::function<void(StorageReply)> onReply;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<StorageRequest> queue;
  bool stopping = false;
  std::thread thread;
  Database db;  // touched only by `thread`

  StorageReply handle(StorageRequest& request) {
    StorageReply reply;
    reply.id = request.id;
    try {
      if (request.op == StorageOp::Open) {
        db.open(request.filename);
      } else if (request.op == StorageOp::Close) {
        db.close();
      } else if (!db.isOpen()) {
        throw SqlError("Database is not open");
      } else if (request.op == StorageOp::Load) {
        reply.result = db.load();
      } else if (request.op == StorageOp::Write) {
        db.write(request.change);
      } else {
        db.clear();
      }
      reply.ok = true;
    } catch (const std::exception& e) {
      reply.ok = false;
      reply.error = e.what();
    }
    return reply;
  }

  void run() {
    for (;;) {
      StorageRequest request;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || !queue.empty(); });
        if (queue.empty()) break;
        request = std::move(queue.front());
        queue.pop_front();
      }
      StorageReply reply = handle(request);
      // The change's records are released here, on the storage thread, before the reply leaves.
      request = {};
      onReply(std::move(reply));
      // A large load's rows and parser buffers are freed by now: their memory goes back to the
      // system while the engine builds its store from the reply.
      if (db.tookBigLoad()) releaseFreedMemory();
    }
    db.close();
  }
};

StorageWorker::StorageWorker(std::function<void(StorageReply)> onReply) : state_(new State) {
  state_->onReply = std::move(onReply);
  state_->thread = std::thread([s = state_.get()] { s->run(); });
}

StorageWorker::~StorageWorker() { terminate(); }

void StorageWorker::post(StorageRequest request) {
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(request));
  }
  state_->wake.notify_one();
}

void StorageWorker::terminate() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_one();
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace vorsel
