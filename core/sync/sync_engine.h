// The network side of a replica: sync passes, their triggers, retries and the status record.
//
// A pass is one push followed by pulls until the service has nothing more, repeated while someone
// asked for another round meanwhile. A push sends the head of the queue (at most 500 envelopes, and
// never more bytes than the service accepts in one body; after a push that timed out, half as many
// as that push carried, growing back once pushes get through); a pull page is applied to the
// replica as one task and acknowledges envelopes. Failures are either retryable (network, time-out, 5xx, 429:
// the status says offline and a retry follows after a growing, jittered delay) or fatal (other 4xx,
// malformed answers: the engine halts until the next trigger; UNAUTHENTICATED also reports the
// session as expired). Unexpected errors say `error` and retry.
//
// Triggers: a mutation restarts a 30 ms push timer; `setOnline`, `poke`, `sync` and `syncNow` come
// from the account session (network and visibility changes, realtime notices, the poll, a click on
// the status).
//
// Threads: the engine lives on the engine loop with its replica; every method is called there and
// every completion and listener runs there.
#pragma once

#include "clock/clock.h"
#include "model/errors.h"
#include "replica/replica.h"
#include "sync/sync_transport.h"
#include "sync/transport.h"

#include <boost/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorsel {

namespace sync_state {
inline constexpr std::string_view kIdle = "idle";
inline constexpr std::string_view kSyncing = "syncing";
inline constexpr std::string_view kOffline = "offline";
inline constexpr std::string_view kError = "error";
}  // namespace sync_state

// The status record the sync indicator shows.
struct SyncStatus {
  std::string state{sync_state::kIdle};
  std::size_t pending = 0;
  std::optional<std::string> lastSyncedAt;  // Timestamp of the last successful pass
  std::optional<VorselError> error;         // the last failure
  bool persistent = false;                  // whether the storage is the durable database

  // {state, pending, lastSyncedAt, error, persistent}; null for the absent ones.
  json::object toJson() const;
};

// Timing of sync, in milliseconds.
namespace sync_timing {
inline constexpr std::int64_t kPushDelay = 30;
inline constexpr std::int64_t kRetryBase = 2'000;
inline constexpr std::int64_t kRetryCap = 60'000;
}  // namespace sync_timing

// The retry delay after `retries` earlier failures: min(60 s, 2 s * 2^retries) * (0.5 + random / 2).
std::int64_t retryDelayMs(int retries, double random);

// How many of `envelopes`, from the front, one push may carry without its body passing
// `bodyLimit` bytes; at least one whenever there is any.
std::size_t pushBatchFitting(const std::vector<Record>& envelopes, std::string_view clientId,
                             std::size_t bodyLimit);

struct SyncEngineOptions {
  std::shared_ptr<SyncTransport> transport;
  Scheduler* scheduler = nullptr;
  const Clock* clock = &SystemClock::instance();
  RandomUnit random;  // systemRandomUnit() when unset
  // The largest push body the service accepts.
  std::size_t pushBodyLimit = contract::kPushBodyLimit;
};

class SyncEngine : public std::enable_shared_from_this<SyncEngine> {
 public:
  using StatusListener = std::function<void(const SyncStatus&)>;
  // Runs when a pass ends: nothing on success, else what ended it.
  using PassDone = std::function<void(const std::optional<VorselError>&)>;

  static std::shared_ptr<SyncEngine> create(SyncEngineOptions options);
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // Hooks to give the replica when it is opened; they reach this engine as long as it lives.
  // `base` hooks (rejected, authExpired, internalError) are kept and run as before.
  ReplicaHooks replicaHooks(ReplicaHooks base = {});
  // The replica this engine syncs; nothing syncs before it is attached.
  void attach(std::shared_ptr<Replica> replica);

  // Starts a pass, ignoring its result.
  void sync();
  // Starts a pass, or joins the running one and asks it to go once more; `done` runs when the pass
  // ends (at once, posted, on a closed replica). Clears a halt and cancels a scheduled retry.
  void syncNow(PassDone done = {});
  // A realtime notice: starts a pass unless the workspace's cursor is already at `version` or past it.
  void poke(const std::string& workspaceId, std::int64_t version);
  // true: starts a pass. false: the status says offline; nothing is cancelled.
  void setOnline(bool online);
  // A mutation was queued: the push timer restarts and fires `sync` 30 ms after the last one.
  void mutationQueued();

  const SyncStatus& getStatus() const { return status_; }
  // `listener` runs after every change of the status; the returned function unsubscribes.
  std::function<void()> subscribeStatus(StatusListener listener);

  // Stops the push and retry timers; a pass that is running ends after its current call.
  void close();

  bool running() const { return running_; }
  bool halted() const { return halted_; }
  int retryCount() const { return retries_; }
  // The delay chosen for the retry that is scheduled now, if one is.
  std::optional<std::int64_t> scheduledRetryDelay() const;

 private:
  struct Failure {
    std::optional<SyncRequestError> request;
    std::string message;  // for other errors
  };
  using Step = std::function<void(std::optional<Failure>)>;

  explicit SyncEngine(SyncEngineOptions options);

  bool stopped() const;
  void startPass();
  void round();
  void pushOnce(Step next);
  void pullAll(Step next, bool resyncing);
  void endPass(std::optional<Failure> failure);
  void handleFailure(const Failure& failure);
  void scheduleRetry();
  void anotherPass();
  void setPending(std::size_t pending);
  void publish();

  SyncEngineOptions options_;
  std::shared_ptr<Replica> replica_;
  std::unique_ptr<Timer> pushTimer_;
  std::unique_ptr<Timer> retryTimer_;
  SyncStatus status_;
  bool running_ = false;
  bool again_ = false;
  bool halted_ = false;
  bool closed_ = false;
  int retries_ = 0;
  std::int64_t retryDelay_ = 0;
  // Envelopes one push may carry: a full batch, halved after each push that timed out.
  std::size_t pushCap_ = contract::kPushBatch;
  std::vector<PassDone> waiters_;
  std::map<std::uint64_t, StatusListener> listeners_;
  std::uint64_t nextListener_ = 0;
};

}  // namespace vorsel
