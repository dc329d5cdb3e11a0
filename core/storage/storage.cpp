// Memory storage, the engine-side client of the storage thread, the account lock and the choice of
// storage for a session.
#include "storage/storage.h"

#include "portability/paths.h"

#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/steady_timer.hpp>

#ifdef _WIN32
#include "portability/app_data.h"
#include "portability/posix_on_windows.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <unordered_map>

namespace vorsel {

namespace asio = boost::asio;

namespace {

// An envelope's positive "seq"; a null record, a missing number, zero or a negative value give
// nullopt.
std::optional<std::int64_t> seqOf(const Record& envelope) {
  if (!envelope) return std::nullopt;
  auto seq = integerOf(*envelope, "seq");
  if (!seq || *seq <= 0) return std::nullopt;
  return seq;
}

}  // namespace

// ---- Coalescing -------------------------------------------------------------------------------

bool coalesceChanges(StorageChange& into, StorageChange&& next) {
  // Refuse what one change cannot say: an envelope of `next` that `into`'s removal would now cover
  // although in sequence it was added after that removal ran. Envelopes without a usable number are
  // left to fail on their own.
  // (Only a removal in `next` makes `into`'s numbers matter; checking them costs a pass over them.)
  if (next.removePendingThrough)
    for (const auto& envelope : into.addPending)
      if (!seqOf(envelope)) return false;
  // Every envelope of next needs a number. One at or below into's removal bound is refused unless
  // next's own removal also covers it: with into removing through 10 and next adding seq 8, the
  // result is false; if next also removes through 12, the merge goes ahead.
  for (const auto& envelope : next.addPending) {
    auto seq = seqOf(envelope);
    if (!seq) return false;
    if (into.removePendingThrough && *seq <= *into.removePendingThrough &&
        !(next.removePendingThrough && *seq <= *next.removePendingThrough))
      return false;
  }

  // Entities: the last operation on a key decides.
  if (!next.upsert.empty() || !next.remove.empty()) {
    // Keys are "type:id". slot keeps each key's first position, so the output follows the order of
    // first appearance while holding the last operation.
    std::unordered_map<std::string, std::size_t> slot;  // key -> index in `order`
    struct Op {
      bool removed;
      StoredEntity entity;
    };
    std::vector<Op> order;
    auto apply = [&](StoredEntity&& e, bool removed) {
      std::string key = e.type + ':' + e.id;
      auto it = slot.find(key);
      if (it == slot.end()) {
        slot.emplace(std::move(key), order.size());
        order.push_back({removed, std::move(e)});
      } else {
        order[it->second] = {removed, std::move(e)};
      }
    };
    auto fold = [&](StorageChange& c) {
      for (auto& e : c.upsert) apply(std::move(e), false);
      // A removal is recorded as an entity carrying only type and id, marked removed.
      for (auto& r : c.remove) apply({std::move(r.type), std::move(r.id), 0, nullptr}, true);
    };
    // into is folded first, then next, so next's operations win.
    fold(into);
    fold(next);
    into.upsert.clear();
    into.remove.clear();
    for (auto& op : order) {
      if (op.removed)
        into.remove.push_back({std::move(op.entity.type), std::move(op.entity.id)});
      else
        into.upsert.push_back(std::move(op.entity));
    }
  }

  // Envelopes: later ones replace earlier ones with the same number; one removal through the highest
  // number covers both, and envelopes it would delete anyway are not written at all.
  if (!next.removePendingThrough) {
    // The common case, a run of new envelopes: appended in order, a later one with the same number
    // still replaces an earlier one, and the refusal above keeps `into`'s removal off them.
    for (auto& envelope : next.addPending) into.addPending.push_back(std::move(envelope));
  } else {
    // Envelopes are keyed by number: into's at or below the bound are dropped, and next's above it
    // are kept, replacing equal numbers. The result comes out in ascending seq order. Example:
    // into holds {3, 12}, next removes through 10 and adds {9, 14}; the result is {12, 14} with a
    // removal through 10.
    std::map<std::int64_t, Record> bySeq;
    // The number is present: when next removes, the check at the top refused any numberless
    // envelope of into.
    for (auto& envelope : into.addPending) bySeq[*seqOf(envelope)] = std::move(envelope);
    const std::int64_t through = *next.removePendingThrough;
    for (auto it = bySeq.begin(); it != bySeq.end() && it->first <= through;) it = bySeq.erase(it);
    for (auto& envelope : next.addPending) {
      auto seq = *seqOf(envelope);
      if (seq > through) bySeq[seq] = std::move(envelope);
    }
    into.addPending.clear();
    for (auto& [seq, envelope] : bySeq) into.addPending.push_back(std::move(envelope));
    // The merged removal keeps the larger of the two bounds.
    into.removePendingThrough = std::max(into.removePendingThrough.value_or(through), through);
  }

  // A meta key already present is replaced in place; a new one is appended, so the order of first
  // appearance is kept.
  for (auto& [key, value] : next.meta) {
    bool replaced = false;
    for (auto& entry : into.meta)
      if (entry.first == key) {
        entry.second = std::move(value);
        replaced = true;
        break;
      }
    if (!replaced) into.meta.emplace_back(std::move(key), std::move(value));
  }
  // next is emptied only after a merge; every refusal returns before either change is touched.
  next = {};
  return true;
}

// ---- Memory storage ---------------------------------------------------------------------------

namespace {

// Storage kept in maps inside this object. Every answer is posted to the executor, never given
// inside the call.
class MemoryStorage final : public Storage {
 public:
  explicit MemoryStorage(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  void load(Loaded done) override {
    Snapshot snapshot;
    snapshot.entities.reserve(entities_.size());
    // Entities come out sorted by (type, id) and envelopes by ascending seq, as the maps keep
    // them.
    for (const auto& [key, e] : entities_) snapshot.entities.push_back(e);
    snapshot.pending.reserve(pending_.size());
    for (const auto& [seq, envelope] : pending_) snapshot.pending.push_back(envelope);
    snapshot.meta = meta_;
    asio::post(executor_, [done = std::move(done), snapshot = std::move(snapshot)]() mutable {
      done(StorageStatus::success(), std::move(snapshot));
    });
  }

  void write(StorageChange change, Done done) override {
    // All or nothing, like the database's transaction: check everything before changing anything.
    StorageStatus status;
    // Each failing check overwrites the status, so the last failure's message is the one reported.
    for (const auto& e : change.upsert)
      if (!e.data) status = StorageStatus::failure("Upserted entity has no data");
    for (const auto& envelope : change.addPending)
      if (!seqOf(envelope)) status = StorageStatus::failure("Envelope has no valid seq");
    if (status.ok()) {
      for (auto& e : change.upsert) {
        auto key = std::make_pair(e.type, e.id);
        entities_.insert_or_assign(std::move(key), std::move(e));
      }
      for (const auto& r : change.remove) entities_.erase({r.type, r.id});
      for (auto& envelope : change.addPending) pending_[*seqOf(envelope)] = std::move(envelope);
      // Removes every envelope whose seq is at or below the bound.
      if (change.removePendingThrough)
        pending_.erase(pending_.begin(), pending_.upper_bound(*change.removePendingThrough));
      for (auto& [key, value] : change.meta) meta_[key] = std::move(value);
    }
    finish(std::move(done), std::move(status));
  }

  void clear(Done done) override {
    entities_.clear();
    pending_.clear();
    meta_.clear();
    finish(std::move(done), StorageStatus::success());
  }

  // Nothing to release; closing only answers.
  void close(Done done) override { finish(std::move(done), StorageStatus::success()); }

  bool persistent() const override { return false; }

 private:
  void finish(Done done, StorageStatus status) {
    asio::post(executor_, [done = std::move(done), status = std::move(status)] { done(status); });
  }

  asio::any_io_executor executor_;
  std::map<std::pair<std::string, std::string>, StoredEntity> entities_;
  std::map<std::int64_t, Record> pending_;
  std::map<std::string, std::string> meta_;
};

// ---- Worker storage ---------------------------------------------------------------------------

class WorkerStorage final : public Storage, public std::enable_shared_from_this<WorkerStorage> {
 public:
  explicit WorkerStorage(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  // Starts the thread; replies come back to the executor and find this object through a weak
  // pointer, so a reply that arrives after the storage is gone is dropped.
  void start() {
    // The weak pointer is taken here, so start must run after the object is owned by a shared_ptr.
    std::weak_ptr<WorkerStorage> weak = weak_from_this();
    worker_ = std::make_unique<StorageWorker>([weak, executor = executor_](StorageReply reply) {
      asio::post(executor, [weak, reply = std::move(reply)]() mutable {
        if (auto self = weak.lock()) self->resolve(std::move(reply));
      });
    });
  }

  void open(std::string filename, Done done) {
    StorageRequest request;
    request.op = StorageOp::Open;
    request.filename = std::move(filename);
    send(std::move(request), [done = std::move(done)](StorageReply reply) { done(statusOf(reply)); });
  }

  void load(Loaded done) override {
    StorageRequest request;
    request.op = StorageOp::Load;
    send(std::move(request), [done = std::move(done)](StorageReply reply) {
      // A successful reply without a snapshot is reported as a failure.
      if (reply.ok && !reply.result) {
        done(StorageStatus::failure("Storage returned no snapshot"), {});
        return;
      }
      auto status = statusOf(reply);
      done(status, reply.result ? std::move(*reply.result) : Snapshot{});
    });
  }

  void write(StorageChange change, Done done) override {
    StorageRequest request;
    request.op = StorageOp::Write;
    request.change = std::move(change);
    send(std::move(request), [done = std::move(done)](StorageReply reply) { done(statusOf(reply)); });
  }

  void clear(Done done) override {
    StorageRequest request;
    request.op = StorageOp::Clear;
    send(std::move(request), [done = std::move(done)](StorageReply reply) { done(statusOf(reply)); });
  }

  void close(Done done) override {
    StorageRequest request;
    request.op = StorageOp::Close;
    // self keeps this object alive until the close reply arrives, which then ends the thread.
    auto self = shared_from_this();
    send(std::move(request), [self, done = std::move(done)](StorageReply reply) {
      self->terminate();
      done(statusOf(reply));
    });
  }

  bool persistent() const override { return true; }

  // Safe to call more than once: after the first call worker_ is null and send answers with
  // "Database is not open".
  void terminate() {
    if (worker_) worker_->terminate();
    worker_.reset();
  }

 private:
  using Handler = std::function<void(StorageReply)>;

  static StorageStatus statusOf(const StorageReply& reply) {
    return reply.ok ? StorageStatus::success() : StorageStatus::failure(reply.error);
  }

  void send(StorageRequest request, Handler handler) {
    // Ids count up from 1 and match each reply to its handler in inFlight_.
    request.id = nextId_++;
    if (!worker_) {
      // The thread has ended: answer as a worker with no database would.
      StorageReply reply;
      reply.id = request.id;
      reply.error = "Database is not open";
      asio::post(executor_, [handler = std::move(handler), reply = std::move(reply)]() mutable {
        handler(std::move(reply));
      });
      return;
    }
    // The loop has work while a reply is outstanding, so a loop that runs until it is out of work
    // does not stop before the reply is in.
    inFlight_.emplace(request.id,
                      InFlight{std::move(handler),
                               asio::prefer(executor_, asio::execution::outstanding_work.tracked)});
    // The handler is registered before posting, so a reply cannot arrive before its entry exists.
    worker_->post(std::move(request));
  }

  // Replies with an unknown id are ignored. The entry is removed before its handler runs, so the
  // handler may send new requests; its work guard ends when the entry is destroyed.
  void resolve(StorageReply reply) {
    auto it = inFlight_.find(reply.id);
    if (it == inFlight_.end()) return;
    InFlight entry = std::move(it->second);
    inFlight_.erase(it);
    entry.handler(std::move(reply));
  }

  asio::any_io_executor executor_;
  std::unique_ptr<StorageWorker> worker_;
  std::int64_t nextId_ = 1;
  struct InFlight {
    Handler handler;
    // Tracked executor held as a guard: the loop counts work while this request is outstanding.
    asio::any_io_executor work;
  };
  std::unordered_map<std::int64_t, InFlight> inFlight_;
};

// Holds the account lock for the inner storage and passes every call through. The lock is shared
// so the close callback can release it even after this object is gone.
class LockedStorage final : public Storage {
 public:
  LockedStorage(std::shared_ptr<Storage> inner, AccountLock lock)
      : inner_(std::move(inner)), lock_(std::make_shared<AccountLock>(std::move(lock))) {}

  void load(Loaded done) override { inner_->load(std::move(done)); }
  void write(StorageChange change, Done done) override { inner_->write(std::move(change), std::move(done)); }
  void clear(Done done) override { inner_->clear(std::move(done)); }
  void close(Done done) override {
    inner_->close([lock = lock_, done = std::move(done)](StorageStatus status) {
      // The lock is released only after the inner storage has answered close, whatever the status.
      lock->release();
      done(std::move(status));
    });
  }
  bool persistent() const override { return inner_->persistent(); }

 private:
  std::shared_ptr<Storage> inner_;
  std::shared_ptr<AccountLock> lock_;
};

}  // namespace

std::shared_ptr<Storage> makeMemoryStorage(asio::any_io_executor executor) {
  return std::make_shared<MemoryStorage>(std::move(executor));
}

// The thread starts before open is sent. If open fails, the thread is ended and done gets null
// with the failure status.
void openWorkerStorage(asio::any_io_executor executor, std::filesystem::path file,
                       std::function<void(std::shared_ptr<Storage>, StorageStatus)> done) {
  auto storage = std::make_shared<WorkerStorage>(std::move(executor));
  storage->start();
  storage->open(portability::utf8Path(file), [storage, done = std::move(done)](StorageStatus status) {
    if (!status.ok()) {
      storage->terminate();
      done(nullptr, std::move(status));
      return;
    }
    done(storage, std::move(status));
  });
}

std::shared_ptr<Storage> makeLockedStorage(std::shared_ptr<Storage> inner, AccountLock lock) {
  return std::make_shared<LockedStorage>(std::move(inner), std::move(lock));
}

// ---- Account lock -----------------------------------------------------------------------------

AccountLock::AccountLock(AccountLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

// Self-move does nothing; otherwise any lock this object holds is released before it takes the
// other's descriptor.
AccountLock& AccountLock::operator=(AccountLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

AccountLock::~AccountLock() { release(); }

std::string AccountLock::name(std::string_view userId) {
  std::string name = "vorsel-db:";
  name += userId;
  return name;
}

// Three outcomes: a held lock; an empty lock (fd −1) when the file can't be opened or the file
// system does not lock, so work goes on unlocked; and nullopt only when another holder has it
// (EWOULDBLOCK).
std::optional<AccountLock> AccountLock::tryAcquire(const std::filesystem::path& lockFile) {
  AccountLock lock;
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return lock;  // no lock file can be had: proceed as without a lock service
  int rc;
  // flock is retried when a signal interrupts it.
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    lock.fd_ = fd;
    return lock;
  }
  // errno is saved before close can change it.
  int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return std::nullopt;
  return lock;  // the file system does not lock
}

// Idempotent: fd_ is −1 afterwards, so the destructor and a second release do nothing.
void AccountLock::release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  fd_ = -1;
}

// Tries every 25 ms until the deadline; the attempt keeps itself alive through the timer handler's
// shared pointer. A zero timeout still makes exactly one try. The timer's error code is ignored,
// so any wake-up tries again.
void acquireAccountLock(asio::any_io_executor executor, std::filesystem::path lockFile,
                        std::chrono::milliseconds timeout,
                        std::function<void(std::optional<AccountLock>)> done) {
  struct Attempt : std::enable_shared_from_this<Attempt> {
    asio::steady_timer timer;
    std::filesystem::path file;
    std::chrono::steady_clock::time_point deadline;
    std::function<void(std::optional<AccountLock>)> done;

    Attempt(asio::any_io_executor ex) : timer(std::move(ex)) {}

    void tryNow() {
      if (auto lock = AccountLock::tryAcquire(file)) return done(std::move(lock));
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return done(std::nullopt);
      timer.expires_at(std::min(deadline, now + std::chrono::milliseconds(25)));
      timer.async_wait([self = shared_from_this()](boost::system::error_code) { self->tryNow(); });
    }
  };
  auto attempt = std::make_shared<Attempt>(executor);
  attempt->file = std::move(lockFile);
  attempt->deadline = std::chrono::steady_clock::now() + timeout;
  attempt->done = std::move(done);
  // The first try is posted, so done is never called before acquireAccountLock returns.
  asio::post(executor, [attempt] { attempt->tryNow(); });
}

// ---- Files and selection ----------------------------------------------------------------------

std::filesystem::path defaultAppDataDir() {
#ifdef _WIN32
  std::filesystem::path roaming = portability::roamingAppData();
  if (roaming.empty()) return {};
  return roaming / "app.vorsel.desktop";
#else
  // XDG_CONFIG_HOME counts only when it is an absolute path; otherwise $HOME/.config is used, and
  // an empty path when neither is set.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return std::filesystem::path(config) / "app.vorsel.desktop";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".config" / "app.vorsel.desktop";
  return {};
#endif
}

std::string databaseFileName(std::string_view userId) {
  return "vorsel-" + std::string(userId) + ".sqlite3";
}

std::string lockFileName(std::string_view userId) {
  return "vorsel-db-" + std::string(userId) + ".lock";
}

namespace {

// User ids come from the service and end up in file names: only plain ids may.
bool isPlainId(std::string_view id) {
  // 1 to 64 ASCII letters, digits or hyphens, so an id cannot bring separators or dots into the
  // file names.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
      return false;
  return true;
}

}  // namespace

void selectStorage(asio::any_io_executor executor, StorageSelectionOptions options,
                   std::function<void(StorageSelection)> done) {
  // Without a log function, lines go to standard error.
  auto log = options.log ? options.log : [](std::string_view line) { std::cerr << line << std::endl; };
  // Falls back to memory storage, posted so done is never called inside selectStorage; reason
  // tells the caller why.
  auto memory = [executor, done](std::string_view reason) {
    asio::post(executor, [executor, done, reason = std::string(reason)] {
      done({makeMemoryStorage(executor), reason});
    });
  };
  auto failed = [log, memory](const std::string& error) {
    log("Local database unavailable, using memory storage: " + error);
    memory(fallback::kError);
  };

  // Checks in order: notes-app mode, then no data directory, then an id that is not plain.
  if (options.notesAppMode) return memory(fallback::kOtherTab);
  if (options.dataDir.empty()) return memory(fallback::kUnsupported);
  if (!isPlainId(options.userId)) return failed("Invalid user id");

  std::error_code ec;
  // Errors are ignored here; an unusable directory shows up when the database is opened, which
  // then falls back through failed.
  std::filesystem::create_directories(options.dataDir, ec);
  auto dbFile = options.dataDir / databaseFileName(options.userId);
  auto lockFile = options.dataDir / lockFileName(options.userId);

  acquireAccountLock(
      executor, lockFile, options.lockTimeout,
      [executor, dbFile, done, memory, failed](std::optional<AccountLock> lock) mutable {
        // A timeout or another holder of the lock means memory storage with the other-tab reason.
        if (!lock) return memory(fallback::kOtherTab);
        // Kept in a shared pointer so the copyable callback below can carry the lock and release
        // it on failure.
        auto held = std::make_shared<AccountLock>(std::move(*lock));
        openWorkerStorage(executor, dbFile,
                          [held, done, failed](std::shared_ptr<Storage> storage, StorageStatus status) {
                            if (!storage) {
                              // The lock is released before falling back, so the account is not
                              // left locked by a session that uses memory.
                              held->release();
                              return failed(status.error.value_or("unknown error"));
                            }
                            // An empty reason marks the persistent, locked storage.
                            done({makeLockedStorage(std::move(storage), std::move(*held)), ""});
                          });
      });
}

}  // namespace vorsel
