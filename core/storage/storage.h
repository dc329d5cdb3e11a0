// The local database of one account and the storage interface the replica writes through.
//
// Each signed-in account keeps its confirmed records, its unsent envelopes and a few bookkeeping
// values in a SQLite file of its own. Only the storage thread touches that file: the engine loop talks
// to it by messages and never blocks on disk. When no durable database can be had (another window of
// the account holds it, the platform has no place for it, or opening fails) the replica runs on
// memory storage, which keeps the same collections in maps and answers the same operations with the
// same results in the same order.
//
// Threading: a `Storage` is used from one thread, the engine loop; completions run there too (posted
// to the executor given at creation, never called inline). Records and envelopes handed to a write
// are immutable values that the storage thread only reads.
#pragma once

#include "model/record.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorsel {

// One row of `entities`: the confirmed record of one entity as last pulled.
struct StoredEntity {
  std::string type;
  std::string id;
  std::int64_t version = 0;
  Record data;
};

struct StoredEntityRef {
  std::string type;
  std::string id;
};

// Everything stored for the account. `pending` is in ascending `seq`; `entities` in primary-key order.
struct Snapshot {
  std::vector<StoredEntity> entities;
  std::vector<Record> pending;
  std::map<std::string, std::string> meta;
};

// One atomic storage change. Applied in this order: upserts, removals, new pending envelopes (each
// stored under the `seq` it carries), the removal of every envelope with seq <= removePendingThrough,
// then the meta values. Inserting before removing lets one change renumber the queue: insert the
// envelopes under new, higher numbers and remove through the old highest.
struct StorageChange {
  std::vector<StoredEntity> upsert;
  std::vector<StoredEntityRef> remove;
  std::vector<Record> addPending;
  std::optional<std::int64_t> removePendingThrough;
  std::vector<std::pair<std::string, std::string>> meta;

  bool empty() const {
    return upsert.empty() && remove.empty() && addPending.empty() && !removePendingThrough &&
           meta.empty();
  }
};

// Folds `next` into `into` so that applying the result once has exactly the effect of applying
// `into` and then `next`; each of them stays all-or-nothing inside the combined change. Returns
// false, leaving both untouched, when no single change can express the pair (an envelope added at or
// below a number that an earlier removal already covered).
bool coalesceChanges(StorageChange& into, StorageChange&& next);

// Failure of one storage operation: the message text of the underlying error.
struct StorageStatus {
  std::optional<std::string> error;
  bool ok() const { return !error.has_value(); }
  static StorageStatus success() { return {}; }
  static StorageStatus failure(std::string message) { return {std::move(message)}; }
};

class Storage {
 public:
  using Done = std::function<void(StorageStatus)>;
  using Loaded = std::function<void(StorageStatus, Snapshot)>;

  virtual ~Storage() = default;

  // Everything stored for the account.
  virtual void load(Loaded done) = 0;
  // Applies `change` atomically: on failure nothing of it is stored.
  virtual void write(StorageChange change, Done done) = 0;
  // Deletes every row of the three tables.
  virtual void clear(Done done) = 0;
  // Releases the database (and, for the locked wrapper, the account lock). No error when not open.
  virtual void close(Done done) = 0;
  // True for the durable database, false for memory storage.
  virtual bool persistent() const = 0;
};

// ---- Messages of the storage thread ------------------------------------------------------------

enum class StorageOp { Open, Load, Write, Clear, Close };
std::string_view storageOpName(StorageOp op);  // "open", "load", "write", "clear", "close"

// {id, op, …}: `filename` for "open", `change` for "write". Ids are positive and unique per worker.
struct StorageRequest {
  std::int64_t id = 0;
  StorageOp op = StorageOp::Load;
  std::string filename;
  StorageChange change;
};

// Exactly one per request, with the request's id: {id, ok: true, result?} or {id, ok: false, error}.
// Only "load" has a result.
struct StorageReply {
  std::int64_t id = 0;
  bool ok = false;
  std::optional<Snapshot> result;
  std::string error;
};

// The storage thread: alone owns the SQLite connection and answers requests one at a time, in
// arrival order. `onReply` runs on the storage thread. Destroying the worker answers what is already
// queued, closes the database and joins the thread.
class StorageWorker {
 public:
  explicit StorageWorker(std::function<void(StorageReply)> onReply);
  ~StorageWorker();
  StorageWorker(const StorageWorker&) = delete;
  StorageWorker& operator=(const StorageWorker&) = delete;

  // Safe from any thread.
  void post(StorageRequest request);
  // Stops after the requests already posted and joins the thread. Idempotent.
  void terminate();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---- The three storages -----------------------------------------------------------------------

// In maps: entities by (type, id), envelopes by seq, meta by key. `close` does nothing.
std::shared_ptr<Storage> makeMemoryStorage(boost::asio::any_io_executor executor);

// Starts a storage thread and opens `file` in it. `done` gets the storage, or the open error's
// message (the thread is then already gone). Closing the storage sends "close" and then ends the
// thread.
void openWorkerStorage(boost::asio::any_io_executor executor, std::filesystem::path file,
                       std::function<void(std::shared_ptr<Storage>, StorageStatus)> done);

// The exclusive lock of one account's database across windows and processes: an OS file lock on
// a lock file beside the database. Released by `release` or by destruction.
class AccountLock {
 public:
  AccountLock() = default;
  AccountLock(AccountLock&& other) noexcept;
  AccountLock& operator=(AccountLock&& other) noexcept;
  ~AccountLock();

  // "vorsel-db:" + user id: the lock's name.
  static std::string name(std::string_view userId);
  // Tries once without waiting. Nothing when another holder has it. When the file system offers no
  // locking the result holds no lock and still counts as taken.
  static std::optional<AccountLock> tryAcquire(const std::filesystem::path& lockFile);

  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

// Keeps retrying `tryAcquire` on `executor` until `timeout` has passed; `done` gets the lock or
// nothing when the time-out passed first.
void acquireAccountLock(boost::asio::any_io_executor executor, std::filesystem::path lockFile,
                        std::chrono::milliseconds timeout,
                        std::function<void(std::optional<AccountLock>)> done);

// Wraps a storage so that `close` also releases the account lock.
std::shared_ptr<Storage> makeLockedStorage(std::shared_ptr<Storage> inner, AccountLock lock);

// ---- Files and selection ----------------------------------------------------------------------

// $XDG_CONFIG_HOME/app.vorsel.desktop, or ~/.config/app.vorsel.desktop. Empty when neither
// variable is set.
std::filesystem::path defaultAppDataDir();

// "vorsel-" + user id + ".sqlite3".
std::string databaseFileName(std::string_view userId);
// The lock file beside the database: "vorsel-db-" + user id + ".lock".
std::string lockFileName(std::string_view userId);

// Why a session runs without the durable database.
namespace fallback {
inline constexpr std::string_view kOtherTab = "other-tab";
inline constexpr std::string_view kUnsupported = "unsupported";
inline constexpr std::string_view kError = "error";
}  // namespace fallback

struct StorageSelectionOptions {
  std::string userId;
  // The app data directory; empty when the platform has no place for durable files.
  std::filesystem::path dataDir;
  // The separate notes window runs on memory storage.
  bool notesAppMode = false;
  std::chrono::milliseconds lockTimeout{1500};
  // Where the fallback message goes; standard error when unset.
  std::function<void(std::string_view)> log;
};

struct StorageSelection {
  std::shared_ptr<Storage> storage;
  // Empty when the durable database is used, else one of the `fallback` words.
  std::string fallbackReason;
};

// Chooses the account's storage once per session: memory storage ("other-tab") in notes-app mode;
// memory ("unsupported") without a data directory; otherwise the account lock with its time-out
// (memory, "other-tab", when another window holds it), then the worker storage wrapped so that
// `close` releases the lock. When opening fails the lock is released, "Local database unavailable,
// using memory storage" is logged with the error, and memory storage is used with reason "error".
// A user id that is not a plain id of letters, digits and dashes never reaches the file system.
void selectStorage(boost::asio::any_io_executor executor, StorageSelectionOptions options,
                   std::function<void(StorageSelection)> done);

}  // namespace vorsel
