/*
 * Drives sync passes between an attached Replica and the service through the transport. Triggers
 * (sync, syncNow, poke, setOnline and the replica hooks) lead to startPass. A pass runs rounds of
 * one push followed by pull pages until hasMore is false, and repeats the round while again_ is
 * set. endPass settles the waiting callers and turns a failure into status plus a retry or a halt;
 * it may also start the next pass at once. Without a replica, after close, or once the replica
 * closes, stopped() holds and triggers do nothing.
 */
#include "sync/sync_engine.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace vorsel {

json::object SyncStatus::toJson() const {
  json::object o;
  o["state"] = state;
  o["pending"] = pending;
  // A missing timestamp or error is written as JSON null, so both keys are always present.
  o["lastSyncedAt"] = lastSyncedAt ? json::value(*lastSyncedAt) : json::value(nullptr);
  o["error"] = error ? json::value(error->toJson()) : json::value(nullptr);
  o["persistent"] = persistent;
  return o;
}

std::int64_t retryDelayMs(int retries, double random) {
  double base = static_cast<double>(sync_timing::kRetryCap);
  // Below 30 retries the base is min(cap, kRetryBase * 2^retries); from 30 on the cap is used
  // directly. The random factor in [0.5, 1) then spreads the delay.
  if (retries < 30) base = std::min(base, sync_timing::kRetryBase * std::ldexp(1.0, retries));
  return std::llround(base * (0.5 + random / 2));
}

// Counts how many envelopes from the front fit in one push body. Example: with limit 1000, a
// 100-byte bare request plus 64 gives 164. Envelopes of 400 bytes add 401 each, so two reach 966
// and a third would make 1367, giving 2. The first envelope is always taken, even when it alone
// passes the limit; an empty list gives 0.
std::size_t pushBatchFitting(const std::vector<Record>& envelopes, std::string_view clientId,
                             std::size_t bodyLimit) {
  contract::PushRequest empty;
  empty.clientId = std::string(clientId);
  // The request without envelopes, plus a margin for the encoder's choices.
  std::size_t used = json::serialize(contract::toJson(empty)).size() + 64;
  std::size_t count = 0;
  for (const auto& envelope : envelopes) {
    std::size_t size = json::serialize(*envelope).size() + 1;  // and its comma
    if (count > 0 && used + size > bodyLimit) break;
    used += size;
    ++count;
  }
  return count;
}

// The constructor is private so every engine is owned by a shared_ptr, which the weak_from_this
// and shared_from_this calls need.
std::shared_ptr<SyncEngine> SyncEngine::create(SyncEngineOptions options) {
  return std::shared_ptr<SyncEngine>(new SyncEngine(std::move(options)));
}

SyncEngine::SyncEngine(SyncEngineOptions options) : options_(std::move(options)) {
  if (!options_.transport || !options_.scheduler)
    throw std::invalid_argument("A sync engine needs a transport and a scheduler");
  if (!options_.clock) options_.clock = &SystemClock::instance();
  if (!options_.random) options_.random = systemRandomUnit();
  pushTimer_ = options_.scheduler->makeTimer();
  retryTimer_ = options_.scheduler->makeTimer();
}

SyncEngine::~SyncEngine() = default;

ReplicaHooks SyncEngine::replicaHooks(ReplicaHooks base) {
  std::weak_ptr<SyncEngine> weak = weak_from_this();
  ReplicaHooks hooks = std::move(base);
  // The hooks hold only weak pointers, so a replica keeping them does not keep the engine alive.
  // The pendingCount hook updates the status and then still calls the base hook it replaces.
  hooks.schedulePush = [weak] {
    if (auto self = weak.lock()) self->mutationQueued();
  };
  hooks.syncAgain = [weak] {
    if (auto self = weak.lock()) self->anotherPass();
  };
  hooks.pendingCount = [weak, previous = std::move(hooks.pendingCount)](std::size_t pending) {
    if (auto self = weak.lock()) self->setPending(pending);
    if (previous) previous(pending);
  };
  return hooks;
}

void SyncEngine::attach(std::shared_ptr<Replica> replica) {
  replica_ = std::move(replica);
  // A null replica leaves the engine stopped, with persistent false.
  status_.persistent = replica_ && replica_->persistent();
  if (replica_) status_.pending = replica_->pendingCount();
  publish();
}

bool SyncEngine::stopped() const { return closed_ || !replica_ || replica_->closed(); }

// ---- Triggers -----------------------------------------------------------------------------------

void SyncEngine::sync() { syncNow({}); }

void SyncEngine::syncNow(PassDone done) {
  if (stopped()) {
    if (done) done(VorselError(codes::kInternal, "Replica is closed"));
    return;
  }
  // A manual sync clears a halt left by a non-retryable error and drops any waiting retry. During
  // a running pass it only sets again_, and the callback then gets that pass's result.
  halted_ = false;
  retryTimer_->cancel();
  if (done) waiters_.push_back(std::move(done));
  if (running_) {
    again_ = true;
    return;
  }
  startPass();
}

void SyncEngine::poke(const std::string& workspaceId, std::int64_t version) {
  if (stopped()) return;
  const auto& cursors = replica_->cursors();
  // A poke at or below the cursor already held for that workspace is skipped; a workspace with no
  // cursor always syncs.
  if (auto it = cursors.find(workspaceId); it != cursors.end() && it->second >= version) return;
  sync();
}

void SyncEngine::setOnline(bool online) {
  if (stopped()) return;
  if (online) return sync();
  // Going offline only changes the shown state; a running pass is not stopped.
  status_.state = std::string(sync_state::kOffline);
  publish();
}

void SyncEngine::mutationQueued() {
  if (closed_) return;
  std::weak_ptr<SyncEngine> weak = weak_from_this();
  pushTimer_->start(sync_timing::kPushDelay, [weak] {
    if (auto self = weak.lock()) self->sync();
  });
}

void SyncEngine::anotherPass() {
  if (running_)
    again_ = true;
  else
    sync();
}

// Only the timers are cancelled here. A pass in flight ends through its callbacks, where stopped()
// now holds.
void SyncEngine::close() {
  closed_ = true;
  pushTimer_->cancel();
  retryTimer_->cancel();
}

// ---- The pass -----------------------------------------------------------------------------------

void SyncEngine::startPass() {
  running_ = true;
  status_.state = std::string(sync_state::kSyncing);
  publish();
  round();
}

void SyncEngine::round() {
  // Cleared at each round's start, so only requests made during this round, or the push finding
  // more waiting, cause another round.
  again_ = false;
  auto self = shared_from_this();
  pushOnce([self](std::optional<Failure> failure) {
    if (failure || self->stopped()) return self->endPass(std::move(failure));
    self->pullAll(
        [self](std::optional<Failure> failure) {
          if (!failure && self->again_ && !self->stopped()) return self->round();
          self->endPass(std::move(failure));
        },
        false);
  });
}

void SyncEngine::pushOnce(Step next) {
  if (stopped()) return next(std::nullopt);
  // The count is bounded first by pushCap_ and then cut to what fits the body limit.
  std::vector<Record> envelopes = replica_->pendingEnvelopes(pushCap_);
  if (envelopes.empty()) return next(std::nullopt);
  envelopes.resize(pushBatchFitting(envelopes, replica_->clientId(), options_.pushBodyLimit));

  contract::PushRequest request;
  request.clientId = replica_->clientId();
  request.mutations = envelopes;
  auto self = shared_from_this();
  options_.transport->push(request, [self, sent = std::move(envelopes), next = std::move(next)](
                                        SyncOutcome<contract::PushResponse> outcome) {
    if (outcome.error) {
      // A push that made no progress for the whole time-out may be too much for the link or for
      // the service in one go: the retry sends half as many envelopes.
      if (outcome.error->timedOut()) self->pushCap_ = std::max<std::size_t>(1, sent.size() / 2);
      return next(Failure{std::move(outcome.error), {}});
    }
    if (self->stopped()) return next(std::nullopt);
    if (!outcome.value) return next(Failure{std::nullopt, {}});
    // Through again: grow back towards a full batch.
    self->pushCap_ = std::min(contract::kPushBatch, self->pushCap_ * 2);
    try {
      // The id index is built only when the first rejection with an error arrives. Results whose
      // id matches no sent envelope, and rejections without an error, are skipped.
      std::unordered_map<std::string_view, const Record*> byId;
      for (const auto& result : outcome.value->results) {
        if (result.status != contract::push_status::kRejected || !result.error) continue;
        if (byId.empty())
          for (const auto& envelope : sent)
            if (auto id = textOf(*envelope, contract::fields::kId)) byId.emplace(*id, &envelope);
        if (auto it = byId.find(result.id); it != byId.end())
          self->replica_->reportRejected(**it->second, *result.error);
      }
      self->replica_->catchUp(outcome.value->lastMutationSeq);
      // More waiting than was sent means the queue held more than this batch, so another round
      // follows the pull.
      if (self->replica_->pendingCount() > sent.size()) self->again_ = true;
    } catch (const std::exception& e) {
      // A throw from the replica becomes a failure with its message and no request error.
      // handleFailure shows it as an error but still retries.
      return next(Failure{std::nullopt, e.what()});
    }
    next(std::nullopt);
  });
}

void SyncEngine::pullAll(Step next, bool resyncing) {
  if (stopped()) return next(std::nullopt);
  contract::PullRequest request;
  request.clientId = replica_->clientId();
  request.cursors = replica_->cursors();
  // Taken from the cursors as sent, before any resync drops state.
  bool fromScratch = request.cursors.empty();
  auto self = shared_from_this();
  options_.transport->pull(request, [self, next = std::move(next), resyncing, fromScratch](
                                        SyncOutcome<contract::PullResponse> outcome) {
    if (outcome.error) {
      // A full download from no cursors at all cannot be refused for old cursors; asking again
      // would only loop.
      if (outcome.error->code() == codes::kResyncRequired && !fromScratch && !self->stopped()) {
        self->replica_->dropConfirmedState();
        return self->pullAll(next, true);
      }
      return next(Failure{std::move(outcome.error), {}});
    }
    if (self->stopped()) return next(std::nullopt);
    if (!outcome.value) return next(Failure{std::nullopt, {}});
    try {
      self->replica_->applyPullPage(*outcome.value);
    } catch (const std::exception& e) {
      return next(Failure{std::nullopt, e.what()});
    }
    // Each page is applied before the next is requested, and the chain goes on through callbacks
    // until hasMore is false.
    if (outcome.value->hasMore) return self->pullAll(next, resyncing);
    next(std::nullopt);
  });
}

void SyncEngine::endPass(std::optional<Failure> failure) {
  running_ = false;
  std::vector<PassDone> waiters;
  // Waiters are taken out first, so a waiter that calls syncNow joins the next pass's list rather
  // than this one's.
  waiters.swap(waiters_);
  std::optional<VorselError> result;
  // A stopped engine reports a closed replica to every waiter, whatever the pass returned.
  if (stopped()) {
    result = VorselError(codes::kInternal, "Replica is closed");
  } else if (!failure) {
    // Success resets the retry count, so the next failure starts again from the smallest delay.
    retries_ = 0;
    status_.state = std::string(sync_state::kIdle);
    status_.error.reset();
    status_.lastSyncedAt = formatTimestamp(options_.clock->nowMs());
    status_.pending = replica_->pendingCount();
    publish();
  } else {
    handleFailure(*failure);
    result = status_.error;
    if (!result) result = VorselError(codes::kInternal, failure->request ? failure->request->what() : failure->message);
  }
  for (auto& waiter : waiters) waiter(result);
  // A pass requested meanwhile starts at once, and any retry the failure just armed is dropped for
  // it. A halt blocks this until a manual syncNow.
  if (again_ && !halted_ && !stopped()) {
    retryTimer_->cancel();
    startPass();
  }
}

void SyncEngine::handleFailure(const Failure& failure) {
  if (failure.request) {
    const SyncRequestError& error = *failure.request;
    // Retryable request errors show as offline and retry with backoff.
    if (error.isRetryable()) {
      status_.state = std::string(sync_state::kOffline);
      status_.error = error.payload();
      publish();
      scheduleRetry();
      return;
    }
    // Other request errors halt: there is no retry and no follow-up pass until syncNow clears
    // halted_. An unauthenticated error is also reported to the replica.
    halted_ = true;
    status_.state = std::string(sync_state::kError);
    status_.error = error.payload();
    publish();
    if (error.code() == codes::kUnauthenticated) replica_->reportAuthExpired();
    return;
  }
  // Failures outside the request, such as a missing body or a replica throw, show as an error but
  // still retry.
  status_.state = std::string(sync_state::kError);
  status_.error = VorselError(codes::kInternal, failure.message.empty() ? "Sync failed" : failure.message);
  publish();
  scheduleRetry();
}

void SyncEngine::scheduleRetry() {
  // retries_ counts failures in a row and is reset only by a successful pass. The delay is kept
  // for scheduledRetryDelay.
  if (halted_ || stopped()) return;
  std::int64_t delay = retryDelayMs(retries_, options_.random());
  ++retries_;
  retryDelay_ = delay;
  std::weak_ptr<SyncEngine> weak = weak_from_this();
  retryTimer_->start(delay, [weak] {
    if (auto self = weak.lock()) self->sync();
  });
}

std::optional<std::int64_t> SyncEngine::scheduledRetryDelay() const {
  // Reports the delay only while the retry timer is pending.
  if (!retryTimer_->pending()) return std::nullopt;
  return retryDelay_;
}

// ---- Status -------------------------------------------------------------------------------------

void SyncEngine::setPending(std::size_t pending) {
  // An unchanged count publishes nothing.
  if (status_.pending == pending) return;
  status_.pending = pending;
  publish();
}

std::function<void()> SyncEngine::subscribeStatus(StatusListener listener) {
  // Ids are never reused, so a late or repeated unsubscribe removes nothing else. Once the engine
  // is gone, unsubscribing does nothing.
  std::uint64_t id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  std::weak_ptr<SyncEngine> weak = weak_from_this();
  return [weak, id] {
    if (auto self = weak.lock()) self->listeners_.erase(id);
  };
}

void SyncEngine::publish() {
  if (listeners_.empty()) return;
  // A listener may subscribe or unsubscribe others.
  std::vector<std::uint64_t> ids;
  // Ids are copied first, so a listener removed during the loop is skipped and one added is first
  // called on the next publish. Every listener of one publish sees the same snapshot.
  for (const auto& [id, listener] : listeners_) ids.push_back(id);
  SyncStatus snapshot = status_;
  for (auto id : ids)
    if (auto it = listeners_.find(id); it != listeners_.end()) it->second(snapshot);
}

}  // namespace vorsel
