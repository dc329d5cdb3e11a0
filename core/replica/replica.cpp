/*
 * Implements the replica's life cycle. `open` loads a snapshot, clearing the storage first when
 * another user owns it. `start` rebuilds the confirmed map, the pending queue and the store, then
 * writes the identity meta and flushes before handing the replica out. `mutate`, `applyPullPage`,
 * `catchUp` and `dropConfirmedState` change the queue or the confirmed state, and `rebase` resets
 * affected keys to their confirmed records and replays every pending envelope over them. Storage
 * changes go through `queueWrite`, a chain with one write in flight that counts issued and
 * finished changes, so `flush` and `close` can wait. Callbacks capture a shared_ptr so the replica
 * outlives storage calls.
 */
#include "replica/replica.h"

#include "model/entity_types.h"
#include "model/ids.h"
#include "model/upgrade.h"

#include <boost/asio/post.hpp>

#include <charconv>
#include <iostream>
#include <stdexcept>
#include <unordered_set>

namespace vorsel {

namespace asio = boost::asio;

namespace {

// Meta keys for the client id, the last issued seq, the cursors as JSON text and the owning user.
constexpr std::string_view kMetaClientId = "clientId";
constexpr std::string_view kMetaSeq = "seq";
constexpr std::string_view kMetaCursors = "cursors";
constexpr std::string_view kMetaUserId = "userId";

// Anything that is not wholly a non-negative decimal gives 0: "12x", "-3" and "" all do. A damaged
// seq meta then falls back to the pending envelopes' seqs in `start`.
std::int64_t parseDecimal(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return 0;
  return value;
}

// The arguments inside an envelope, sharing the envelope's lifetime.
std::shared_ptr<const json::object> argsOf(const Record& envelope) {
  // Null when args are missing or not an object. Otherwise the aliasing constructor points into
  // the envelope while sharing its ownership, so the arguments live exactly as long as the
  // envelope is held.
  const auto* args = envelope->if_contains(contract::fields::kArgs);
  if (!args || !args->is_object()) return nullptr;
  return std::shared_ptr<const json::object>(envelope, &args->get_object());
}

// The id part of an entity key.
std::string_view idOfKey(std::string_view key) { return key.substr(key.find(':') + 1); }

// Entity upserts and removals of one storage change, where the last operation on a key wins (a
// change applies its upserts before its removals, so both lists must not name one key).
class EntityWrites {
 public:
  // A later call for the same key overwrites the earlier slot in place and keeps its first
  // position: an upsert then a removal of one task leaves a single removal.
  void upsert(EntityType type, std::string_view id, std::int64_t version, Record data) {
    slot(type, id) = {false, {std::string(entityTypeName(type)), std::string(id), version, std::move(data)}};
  }
  // A removal keeps only type and id; its version and data are placeholders that `moveInto`
  // ignores.
  void remove(EntityType type, std::string_view id) {
    slot(type, id) = {true, {std::string(entityTypeName(type)), std::string(id), 0, nullptr}};
  }
  // Emits ops in first-touch order into the upsert or remove list, then resets so the object can
  // be reused.
  void moveInto(StorageChange& change) {
    for (auto& op : ops_) {
      if (op.removed)
        change.remove.push_back({std::move(op.entity.type), std::move(op.entity.id)});
      else
        change.upsert.push_back(std::move(op.entity));
    }
    ops_.clear();
    index_.clear();
  }

 private:
  struct Op {
    bool removed = false;
    StoredEntity entity;
  };
  // `index_` maps an entity key to its position in `ops_`; a new key appends a default Op.
  Op& slot(EntityType type, std::string_view id) {
    auto [it, inserted] = index_.try_emplace(entityKey(type, id), ops_.size());
    if (inserted) ops_.emplace_back();
    return ops_[it->second];
  }
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<Op> ops_;
};

}  // namespace

// A null clock in the options falls back to the system clock.
Replica::Replica(asio::io_context& loop, ReplicaOptions options)
    : loop_(loop),
      userId_(std::move(options.userId)),
      workspaceId_(std::move(options.workspaceId)),
      storage_(std::move(options.storage)),
      registry_(std::move(options.registry)),
      clock_(options.clock ? options.clock : &SystemClock::instance()),
      hooks_(std::move(options.hooks)),
      log_(std::move(options.log)) {
  if (!storage_ || !registry_) throw std::invalid_argument("A replica needs a storage and a registry");
}

Replica::~Replica() = default;

// The replica is built with `new` because the constructor is private. Each callback captures it,
// keeping it alive until `done`.
void Replica::open(asio::io_context& loop, ReplicaOptions options, Opened done) {
  std::shared_ptr<Replica> replica(new Replica(loop, std::move(options)));
  replica->storage_->load([replica, done](StorageStatus status, Snapshot snapshot) {
    if (!status.ok()) return done(nullptr, status);
    auto owner = snapshot.meta.find(std::string(kMetaUserId));
    // A snapshot with no owner counts as this user's; `start` then stamps the user id into the
    // meta.
    if (owner == snapshot.meta.end() || owner->second == replica->userId_)
      return replica->start(std::move(snapshot), done);
    // Rows of another account: start from an empty database.
    replica->storage_->clear([replica, done](StorageStatus cleared) {
      if (!cleared.ok()) return done(nullptr, cleared);
      // Loads again after clearing so `start` sees what the cleared storage now holds.
      replica->storage_->load([replica, done](StorageStatus reloaded, Snapshot fresh) {
        if (!reloaded.ok()) return done(nullptr, reloaded);
        replica->start(std::move(fresh), done);
      });
    });
  });
}

void Replica::start(Snapshot snapshot, Opened done) {
  auto meta = [&](std::string_view key) -> const std::string* {
    auto it = snapshot.meta.find(std::string(key));
    return it == snapshot.meta.end() ? nullptr : &it->second;
  };
  const std::string* storedClientId = meta(kMetaClientId);
  // A new id is made when none is stored; the identity write below persists it.
  clientId_ = storedClientId ? *storedClientId : newId();

  // `seq_` becomes the larger of the stored counter and the highest pending seq. With meta "5" and
  // pending seqs 6 and 7 it is 7, so the next mutate issues 8 even if a meta write was lost.
  seq_ = 0;
  if (const std::string* s = meta(kMetaSeq)) seq_ = parseDecimal(*s);
  for (const auto& envelope : snapshot.pending)
    if (auto n = contract::envelopeSeq(*envelope)) seq_ = std::max(seq_, *n);

  // Unparseable or invalid cursor text leaves the cursors empty rather than failing the open.
  if (const std::string* c = meta(kMetaCursors)) {
    boost::system::error_code ec;
    json::value parsed = json::parse(*c, ec);
    if (!ec)
      if (auto cursors = contract::parseCursors(parsed)) cursors_ = std::move(*cursors);
  }

  std::vector<Change> batch;
  batch.reserve(snapshot.entities.size());
  confirmed_.reserve(snapshot.entities.size());
  for (auto& e : snapshot.entities) {
    auto type = parseEntityType(e.type);
    if (!type || !e.data) continue;  // a type this build does not know cannot enter the store
    // The upgraded record is shared by `confirmed_` and the store batch.
    Record data = upgradeRecord(*type, e.data);
    confirmed_.insert_or_assign(entityKey(*type, e.id), Confirmed{*type, e.version, data});
    batch.push_back({*type, std::move(e.id), std::move(data)});
  }
  snapshot.entities.clear();

  for (auto& envelope : snapshot.pending) {
    PendingItem item;
    item.envelope = envelope;
    // An envelope without a seq counts as 0.
    item.seq = contract::envelopeSeq(*envelope).value_or(0);
    // Stored envelopes are checked again before they replay: a handler only ever sees arguments
    // its schema accepted (an older build may have stored fewer defaults, a damaged file anything).
    const auto* name = envelope->if_contains(contract::fields::kName);
    const auto* args = envelope->if_contains(contract::fields::kArgs);
    if (name && name->is_string() && args) {
      // An unknown name or arguments that fail validation leave `mutation` null, so `rebase` skips
      // the item.
      if (const Mutation* m = registry_->find(name->get_string())) {
        try {
          item.args = std::make_shared<const json::object>(args::validateArgs(m->schema, *args, m->name));
          item.mutation = m;
        } catch (const VorselError&) {
          // Kept in the queue without a local effect; the service judges it.
        }
      }
    }
    // Every stored envelope stays queued, replayable or not, and is counted in the pending total.
    pending_.push_back(std::move(item));
  }

  // Confirmed records go in first. `rebase({})` then replays the pending envelopes over them; no
  // keys need resetting yet because no item has touched anything.
  store_.commit(batch);
  batch.clear();
  rebase({});
  publishPending();

  // The identity is written on each open. `done` waits for this write through `flush`.
  StorageChange identity;
  identity.meta = {{std::string(kMetaClientId), clientId_}, {std::string(kMetaUserId), userId_}};
  queueWrite(std::move(identity));
  auto self = shared_from_this();
  flush([self, done] { done(self, StorageStatus::success()); });
}

// True only while `loop_` is running a handler on the calling thread.
void Replica::assertOnLoop() const {
  if (!loop_.get_executor().running_in_this_thread())
    throw std::logic_error("A replica is used only on its engine loop");
}

// The context always says client and never carries members.
MutationContext Replica::contextAt(std::string_view now) const {
  MutationContext context;
  context.userId = userId_;
  context.workspaceId = workspaceId_;
  context.now = std::string(now);
  context.location = std::string(location::kClient);
  return context;
}

bool Replica::persistent() const { return storage_->persistent(); }

// ---- Mutations ----------------------------------------------------------------------------------

std::int64_t Replica::mutate(std::string_view name, const json::value& args) {
  assertOnLoop();
  if (closed_) throw VorselError(codes::kInternal, "Replica is closed");
  const Mutation* mutation = registry_->find(name);
  if (!mutation) throw VorselError(codes::kValidation, "Unknown mutation " + std::string(name));
  // Validation errors escape before the clock is read or the counter moves.
  json::object validated = args::validateArgs(mutation->schema, args, name);

  std::string now = formatTimestamp(clock_->nowMs());
  // The handler writes only into the overlay. If it throws, the overlay is never committed and
  // `seq_` is untouched, so a failed mutation leaves no trace.
  WriteOverlay overlay(store_);
  try {
    mutation->handler(overlay, validated, contextAt(now));
  } catch (const VorselError&) {
    throw;
  } catch (const std::exception& e) {
    // Any other exception becomes INTERNAL with its message.
    throw VorselError(codes::kInternal, e.what());
  }

  ++seq_;
  Record envelope =
      makeRecord(contract::makeEnvelope(newId(), seq_, mutation->name, std::move(validated), now));
  PendingItem item;
  item.envelope = envelope;
  // The replay arguments alias the stored envelope, so every replay runs with exactly what was
  // queued.
  item.args = argsOf(envelope);
  item.mutation = mutation;
  // The touched keys let a later `rebase` reset these records before replaying.
  item.touched = overlay.touchedKeys();
  item.seq = seq_;
  pending_.push_back(std::move(item));

  StorageChange change;
  change.addPending.push_back(std::move(envelope));
  // The new counter is persisted in the same change as the envelope.
  change.meta.emplace_back(std::string(kMetaSeq), std::to_string(seq_));
  queueWrite(std::move(change));

  // Everything about the envelope is settled before any view hears of the change: a listener that
  // mutates in turn gets the next number in the queue and on the disk, and a listener that throws
  // leaves a consistent replica behind.
  std::int64_t issued = seq_;
  publishPending();
  if (hooks_.schedulePush) hooks_.schedulePush();
  overlay.commit();
  return issued;
}

// The keys to reset are the given ones plus every key a pending item touched last time. Each is
// set back to its confirmed record, or removed from the store when none exists. A task only a
// pending envelope created is removed here and recreated by the replay.
void Replica::rebase(std::vector<std::string> keys) {
  for (const auto& item : pending_) keys.insert(keys.end(), item.touched.begin(), item.touched.end());
  // Nothing to reset and nothing to replay.
  if (keys.empty() && pending_.empty()) return;

  WriteOverlay overlay(store_);
  std::unordered_set<std::string_view> seen;
  seen.reserve(keys.size());
  for (const auto& key : keys) {
    // Duplicate keys are reset once. The views point into `keys`, which no longer grows after this
    // point.
    if (!seen.insert(key).second) continue;
    auto ref = splitEntityKey(key);
    // Keys that do not split into type and id are skipped.
    if (!ref) continue;
    if (auto it = confirmed_.find(key); it != confirmed_.end()) {
      try {
        overlay.put(ref->type, it->second.data);
      } catch (const VorselError& e) {
        reportInternalError(e);  // a confirmed record without its id cannot be shown
      }
    } else if (store_.has(ref->type, ref->id)) {
      overlay.remove(ref->type, ref->id);
    }
  }

  // Replay runs in queue order, each item in its own nested overlay, so a handler that throws
  // halfway leaves nothing behind. Its touched list is cleared first, so an item that fails
  // contributes no keys to the next rebase.
  for (auto& item : pending_) {
    item.touched.clear();
    if (!item.mutation) continue;
    NestedOverlay nested(overlay);
    const auto* at = item.envelope->if_contains(contract::fields::kAt);
    // A replay uses the envelope's own timestamp, so the timestamps it writes match the first run.
    // A missing `at` gives an empty clock.
    std::string_view now = at && at->is_string() ? std::string_view(at->get_string()) : std::string_view();
    try {
      item.mutation->handler(nested, *item.args, contextAt(now));
      nested.flushTo(overlay);
      item.touched = nested.touchedKeys();
    } catch (const VorselError&) {
      // The envelope has no local effect until its preconditions return or the service answers.
    } catch (const std::exception& e) {
      reportInternalError(VorselError(codes::kInternal, e.what()));
    }
  }
  // One commit: views see the whole rebuilt state at once.
  overlay.commit();
}

// ---- Sync entry points ------------------------------------------------------------------------

void Replica::applyPullPage(const contract::PullResponse& page) {
  assertOnLoop();
  if (closed_) return;
  std::vector<std::string> keys;
  EntityWrites writes;

  // Workspaces the user can no longer read take their records with them.
  std::vector<std::string> gone;
  // A workspace is gone when it has a cursor here but none in the page.
  for (const auto& [workspace, version] : cursors_)
    if (!page.cursors.contains(workspace)) gone.push_back(workspace);
  if (!gone.empty()) {
    auto isGone = [&](std::string_view workspace) {
      for (const auto& g : gone)
        if (g == workspace) return true;
      return false;
    };
    for (auto it = confirmed_.begin(); it != confirmed_.end();) {
      // Records without a workspace id text are kept.
      auto workspace = textOf(*it->second.data, "workspaceId");
      if (workspace && isGone(*workspace)) {
        keys.push_back(it->first);
        writes.remove(it->second.type, idOfKey(it->first));
        it = confirmed_.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& g : gone) cursors_.erase(g);
  }

  for (const auto& change : page.changes) {
    auto type = parseEntityType(change.entity);
    if (!type) continue;
    std::string key = entityKey(*type, change.id);
    // A change without data is a deletion.
    if (!change.data) {
      confirmed_.erase(key);
      writes.remove(*type, change.id);
    } else {
      confirmed_.insert_or_assign(key, Confirmed{*type, change.version, change.data});
      writes.upsert(*type, change.id, change.version, change.data);
    }
    keys.push_back(std::move(key));
  }

  if (page.lastMutationSeq) {
    std::int64_t acknowledged = *page.lastMutationSeq;
    // If the service is ahead, `catchUp` renumbers the queue past `acknowledged`, and the loop
    // below drops nothing. Otherwise, with seq 10, pending 8, 9, 10 and an ack of 9, envelopes 8
    // and 9 leave.
    catchUp(acknowledged);
    while (!pending_.empty() && pending_.front().seq <= acknowledged) {
      auto& touched = pending_.front().touched;
      // Their touched keys join the reset, so their local effect remains only where the confirmed
      // records carry it.
      keys.insert(keys.end(), std::make_move_iterator(touched.begin()), std::make_move_iterator(touched.end()));
      pending_.pop_front();
    }
  }

  // Page cursors add to or replace ours; other workspaces keep theirs.
  for (const auto& [workspace, version] : page.cursors) cursors_[workspace] = version;

  // The store is rebuilt before the storage write is queued.
  rebase(std::move(keys));

  StorageChange change;
  writes.moveInto(change);
  if (page.lastMutationSeq) change.removePendingThrough = *page.lastMutationSeq;
  // The whole cursor map is written each page.
  change.meta.emplace_back(std::string(kMetaCursors), json::serialize(contract::cursorsToJson(cursors_)));
  queueWrite(std::move(change));
  publishPending();
}

// With seq 5, pending 4 and 5 and a server seq of 9, the queue becomes 10 and 11 and `seq_`
// becomes 11. The write drops pending entries through 5, adds the renumbered ones and stores the
// counter.
void Replica::catchUp(std::int64_t lastMutationSeq) {
  assertOnLoop();
  // Nothing happens when the server is not ahead.
  if (closed_ || lastMutationSeq <= seq_) return;
  std::int64_t old = seq_;
  seq_ = lastMutationSeq;
  StorageChange change;
  change.removePendingThrough = old;
  for (auto& item : pending_) {
    ++seq_;
    json::object renumbered = *item.envelope;
    renumbered[contract::fields::kSeq] = seq_;
    item.envelope = makeRecord(std::move(renumbered));
    item.seq = seq_;
    change.addPending.push_back(item.envelope);
  }
  change.meta.emplace_back(std::string(kMetaSeq), std::to_string(seq_));
  queueWrite(std::move(change));
  // Another sync pass is requested only when renumbered envelopes are waiting.
  if (!pending_.empty() && hooks_.syncAgain) hooks_.syncAgain();
  reportInternalError(VorselError("SEQ_BEHIND", "Mutation counter " + std::to_string(old) +
                                                    " was behind the server's " +
                                                    std::to_string(lastMutationSeq)));
}

// The keys collected are every confirmed key plus every record in the store. With `confirmed_`
// empty, `rebase` removes each one and only the pending replays recreate records.
void Replica::dropConfirmedState() {
  assertOnLoop();
  if (closed_) return;
  std::vector<std::string> keys;
  StorageChange change;
  keys.reserve(confirmed_.size());
  change.remove.reserve(confirmed_.size());
  for (auto& [key, record] : confirmed_) {
    keys.push_back(key);
    change.remove.push_back({std::string(entityTypeName(record.type)), std::string(idOfKey(key))});
  }
  for (EntityType type : kEntityTypes)
    for (const auto& record : store_.all(type))
      if (auto id = textOf(*record, "id")) keys.push_back(entityKey(type, *id));
  confirmed_.clear();
  cursors_.clear();
  rebase(std::move(keys));
  // Cursors are persisted as an empty object.
  change.meta.emplace_back(std::string(kMetaCursors), "{}");
  queueWrite(std::move(change));
}

std::vector<Record> Replica::pendingEnvelopes(std::size_t limit) const {
  std::vector<Record> out;
  // A limit of 0 gives an empty list.
  out.reserve(std::min(limit, pending_.size()));
  for (const auto& item : pending_) {
    if (out.size() >= limit) break;
    out.push_back(item.envelope);
  }
  return out;
}

Record Replica::confirmed(EntityType type, std::string_view id) const {
  auto it = confirmed_.find(entityKey(type, id));
  return it == confirmed_.end() ? nullptr : it->second.data;
}

void Replica::reportRejected(const json::object& envelope, const VorselError& error) {
  if (hooks_.rejected) hooks_.rejected(envelope, error);
}

void Replica::reportAuthExpired() {
  if (hooks_.authExpired) hooks_.authExpired();
}

void Replica::reportInternalError(const VorselError& error) {
  // The line is logged before the hook runs.
  logLine("[sync] " + error.code() + ": " + error.message());
  if (hooks_.internalError) hooks_.internalError(error);
}

void Replica::logLine(const std::string& line) const {
  if (log_)
    log_(line);
  else
    std::cerr << line << std::endl;
}

void Replica::publishPending() {
  if (hooks_.pendingCount) hooks_.pendingCount(pending_.size());
}

// ---- The write chain ----------------------------------------------------------------------------

void Replica::queueWrite(StorageChange change) {
  // `writesIssued_` counts changes, not transactions. `wroteBatch` adds a batch's change count to
  // `writesDone_`, so the two are equal once everything queued is written.
  ++writesIssued_;
  queuedWrites_.push_back(std::move(change));
  // Only one storage write is ever in flight.
  if (!writing_) startWrite();
}

void Replica::startWrite() {
  if (queuedWrites_.empty()) return;
  StorageChange batch = std::move(queuedWrites_.front());
  queuedWrites_.pop_front();
  std::size_t count = 1;
  // Everything queued behind a write in flight goes out as one transaction: each change stays
  // atomic, and the disk keeps up with any rate of mutations.
  while (!queuedWrites_.empty() && coalesceChanges(batch, std::move(queuedWrites_.front()))) {
    queuedWrites_.pop_front();
    ++count;
  }
  writing_ = true;
  // The captured shared_ptr keeps the replica alive until storage answers.
  storage_->write(std::move(batch), [self = shared_from_this(), count](StorageStatus status) {
    self->wroteBatch(count, status);
  });
}

void Replica::wroteBatch(std::size_t count, const StorageStatus& status) {
  writing_ = false;
  writesDone_ += count;
  // A failed write still counts as done, so flush waiters do not wait forever; the failure is only
  // reported.
  if (!status.ok())
    reportInternalError(VorselError(codes::kInternal, "Storage write failed: " + *status.error));
  // The next batch starts before waiters run.
  startWrite();
  if (flushWaiters_.empty()) return;
  std::vector<FlushWaiter> waiting;
  waiting.swap(flushWaiters_);
  // Waiters whose target has been reached run. The rest go back into the list, along with any
  // added by the callbacks just run.
  for (auto& w : waiting) {
    if (w.target <= writesDone_)
      w.done();
    else
      flushWaiters_.push_back(std::move(w));
  }
}

// The target is `writesIssued_` at call time, so later writes do not delay this waiter. With
// nothing outstanding, `done` is posted rather than called, so it never runs inside the caller.
void Replica::flush(std::function<void()> done) {
  if (writesDone_ >= writesIssued_) {
    asio::post(loop_, std::move(done));
    return;
  }
  flushWaiters_.push_back({writesIssued_, std::move(done)});
}

// A call after close has finished posts `done`. A call during closing only joins the waiters. The
// first call flushes, then closes the storage.
void Replica::close(std::function<void()> done) {
  closed_ = true;
  if (closeFinished_) {
    asio::post(loop_, std::move(done));
    return;
  }
  closeWaiters_.push_back(std::move(done));
  if (closing_) return;
  closing_ = true;
  auto self = shared_from_this();
  flush([self] {
    self->storage_->close([self](StorageStatus status) {
      if (!status.ok())
        self->reportInternalError(VorselError(codes::kInternal, "Storage close failed: " + *status.error));
      self->closeFinished_ = true;
      // Waiters are moved out before they run.
      auto waiting = std::move(self->closeWaiters_);
      self->closeWaiters_.clear();
      for (auto& w : waiting) w();
    });
  });
}

}  // namespace vorsel
