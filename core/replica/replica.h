// The replica of one account session: the store the views read, the queue of unsent changes, and
// the confirmed state they are replayed over.
//
// Every change runs optimistically: `mutate` validates the arguments, runs the handler into a write
// overlay, commits it to the store (the views update at once) and queues an envelope
// {id, seq, name, args, at}. The store always shows the confirmed records (as last pulled) with
// every pending envelope replayed on top; whenever confirmed records change, the records they and
// the pending envelopes touch are rebuilt (the rebase). The service acknowledges envelopes through
// `lastMutationSeq` on pull pages; acknowledged envelopes leave the queue.
//
// Threads: a replica lives on the engine loop (one io_context thread) and every method must be
// called there; each call is one task of the local queue, so operations never interleave. Storage
// writes go on a separate write chain, issued in order and folded into one transaction while an
// earlier one is in flight, so a mutation's visible effect never waits for the disk.
#pragma once

#include "clock/clock.h"
#include "model/errors.h"
#include "model/record.h"
#include "replica/mutations.h"
#include "storage/storage.h"
#include "store/entity_store.h"
#include "sync/contract.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorsel {

// Notifications of a replica. Every hook is optional and runs on the engine loop.
struct ReplicaHooks {
  // The service rejected an envelope (called by the sync client through `reportRejected`).
  std::function<void(const json::object& envelope, const VorselError& error)> rejected;
  // The session is no longer valid (called by the sync client through `reportAuthExpired`).
  std::function<void()> authExpired;
  // An internal error, after it has been logged with the prefix "[sync]".
  std::function<void(const VorselError& error)> internalError;
  // A mutation was queued: the sync client restarts its push delay.
  std::function<void()> schedulePush;
  // A counter catch-up left envelopes to send: the sync client runs another pass.
  std::function<void()> syncAgain;
  // The number of queued envelopes changed (or was first known).
  std::function<void(std::size_t pending)> pendingCount;
};

struct ReplicaOptions {
  std::string userId;
  std::string workspaceId;
  std::shared_ptr<Storage> storage;
  std::shared_ptr<const MutationRegistry> registry;
  const Clock* clock = &SystemClock::instance();
  ReplicaHooks hooks;
  // Where "[sync] …" lines go; standard error when unset.
  std::function<void(std::string_view line)> log;
};

class Replica : public std::enable_shared_from_this<Replica> {
 public:
  using Opened = std::function<void(std::shared_ptr<Replica>, StorageStatus)>;

  // Loads the account from `options.storage` (cleared first when it holds another user's rows),
  // completes the stored records, fills the store, replays the pending envelopes and writes the
  // client id and user id; `done` then gets the ready replica, or the storage's error.
  static void open(boost::asio::io_context& loop, ReplicaOptions options, Opened done);

  ~Replica();
  Replica(const Replica&) = delete;
  Replica& operator=(const Replica&) = delete;

  // Runs one mutation and queues its envelope; returns the envelope's seq once the store holds the
  // result. Throws VorselError: VALIDATION_ERROR for bad arguments or an unknown name, the handler's
  // own error, INTERNAL "Replica is closed" after `close`. A failed mutation changes nothing.
  std::int64_t mutate(std::string_view name, const json::value& args);

  // `done` runs once every task queued before it and every storage write issued so far are finished.
  void flush(std::function<void()> done);
  // Marks the replica closed (mutations fail from now on), waits for `flush`, closes the storage.
  void close(std::function<void()> done);
  bool closed() const { return closed_; }

  EntityStore& store() { return store_; }
  const EntityStore& store() const { return store_; }
  bool persistent() const;

  const std::string& userId() const { return userId_; }
  const std::string& workspaceId() const { return workspaceId_; }
  const std::string& clientId() const { return clientId_; }
  // The last sequence number issued.
  std::int64_t seq() const { return seq_; }
  const contract::Cursors& cursors() const { return cursors_; }
  std::size_t pendingCount() const { return pending_.size(); }
  // The first `limit` queued envelopes, in queue order: what a push sends.
  std::vector<Record> pendingEnvelopes(std::size_t limit = contract::kPushBatch) const;
  // The confirmed record under a key, or null.
  Record confirmed(EntityType type, std::string_view id) const;
  std::size_t confirmedCount() const { return confirmed_.size(); }

  // ---- Entry points of the sync client; each runs as one task of the local queue ----

  // Applies one pull page: gone workspaces and changed records update the confirmed state,
  // acknowledged envelopes leave the queue (after a counter catch-up when the page is ahead),
  // cursors merge, the touched records are rebuilt, and one storage write records it all.
  void applyPullPage(const contract::PullResponse& page);
  // The service has processed envelopes up to `lastMutationSeq` of this client. When that is ahead
  // of `seq`, the queue is renumbered after it and "SEQ_BEHIND" is reported; otherwise nothing.
  void catchUp(std::int64_t lastMutationSeq);
  // The service asked for a full resync: the confirmed state and the cursors are dropped and the
  // store keeps only what the pending envelopes recreate.
  void dropConfirmedState();

  void reportRejected(const json::object& envelope, const VorselError& error);
  void reportAuthExpired();
  // Logs "[sync] " + message and calls the internal-error hook.
  void reportInternalError(const VorselError& error);

 private:
  struct PendingItem {
    Record envelope;
    // The arguments a replay runs with, and the mutation they belong to (null: cannot replay).
    std::shared_ptr<const json::object> args;
    const Mutation* mutation = nullptr;
    std::vector<std::string> touched;
    std::int64_t seq = 0;
  };
  // Under its entity key, which also holds the id.
  struct Confirmed {
    EntityType type;
    std::int64_t version = 0;
    Record data;
  };
  struct FlushWaiter {
    std::uint64_t target;
    std::function<void()> done;
  };

  Replica(boost::asio::io_context& loop, ReplicaOptions options);

  void start(Snapshot snapshot, Opened done);
  void assertOnLoop() const;
  void rebase(std::vector<std::string> keys);
  void queueWrite(StorageChange change);
  void startWrite();
  void wroteBatch(std::size_t count, const StorageStatus& status);
  void publishPending();
  void logLine(const std::string& line) const;
  MutationContext contextAt(std::string_view now) const;

  boost::asio::io_context& loop_;
  std::string userId_;
  std::string workspaceId_;
  std::shared_ptr<Storage> storage_;
  std::shared_ptr<const MutationRegistry> registry_;
  const Clock* clock_;
  ReplicaHooks hooks_;
  std::function<void(std::string_view)> log_;

  EntityStore store_;
  std::string clientId_;
  std::int64_t seq_ = 0;
  contract::Cursors cursors_;
  std::unordered_map<std::string, Confirmed> confirmed_;  // by entity key
  std::deque<PendingItem> pending_;
  bool closed_ = false;

  // The write chain.
  std::deque<StorageChange> queuedWrites_;
  bool writing_ = false;
  std::uint64_t writesIssued_ = 0;
  std::uint64_t writesDone_ = 0;
  std::vector<FlushWaiter> flushWaiters_;
  std::vector<std::function<void()>> closeWaiters_;
  bool closing_ = false;
  bool closeFinished_ = false;
};

}  // namespace vorsel
