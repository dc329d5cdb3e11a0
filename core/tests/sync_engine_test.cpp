// Sync passes: batching, the failure table, back-off, halts, resync, pokes, joins and the status.
#include "sync_support.h"

namespace vorsel {
namespace {

using testing::httpError;
using testing::kWorkspaceId;
using testing::serviceTask;
using testing::testId;

// Every test starts with a fresh engine attached to a replica, because SyncTest::SetUp calls
// start().
class SyncEngineTest : public testing::SyncTest {};

TEST_F(SyncEngineTest, TwelveHundredPendingGoOutInThreePushesWithinOnePass) {
  // The sizes 500, 500, 200 show a cap of 500 envelopes per push. Each push is followed by a pull
  // before the next push goes out, all within one pass.
  createTasks(1, 1200);
  EXPECT_EQ(engine_->getStatus().pending, 1200u);
  EXPECT_TRUE(transport_->waiting.empty());
  // The push is debounced: 29 ms after the mutations nothing has gone out, and at 30 ms the first
  // push is sent.
  advance(29);
  EXPECT_TRUE(transport_->waiting.empty()) << "the push waits 30 ms after the last mutation";
  advance(1);

  std::vector<std::size_t> sizes;
  std::int64_t expectedFirst = 1;
  // Answering each push and then its pull lets the engine send the next batch. The seqs must
  // continue from 1 with no gap.
  while (!transport_->waiting.empty()) {
    auto seqs = acceptPush();
    sizes.push_back(seqs.size());
    EXPECT_EQ(seqs.front(), expectedFirst);
    expectedFirst = seqs.back() + 1;
    answerPull();
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 200}));
  EXPECT_EQ(transport_->pulls, 3);
  // Three pulls but only one entry into syncing, so the batches do not start new passes.
  EXPECT_EQ(passesStarted_, 1);
  EXPECT_EQ(engine_->getStatus().state, "idle");
  EXPECT_EQ(engine_->getStatus().pending, 0u);
  // lastSyncedAt is the manual clock's time when the final pull was answered, in the timestamp
  // format.
  EXPECT_EQ(engine_->getStatus().lastSyncedAt, formatTimestamp(clock_.nowMs()));
}

TEST_F(SyncEngineTest, PushesAreCutShortOfTheBodyLimit) {
  constexpr std::size_t kLimit = 2'000;
  // A 2 000-byte limit with 450-character titles forces several pushes. Each one serialises within
  // the limit yet carries at least one envelope.
  start(kLimit);
  std::string longTitle(450, 'x');
  onLoop([&] {
    for (int i = 1; i <= 7; ++i) replica_->mutate("task.create", json::object{{"id", testId(i)}, {"title", longTitle}});
  });
  advance(30);
  std::vector<std::int64_t> sent;
  int pushes = 0;
  while (!transport_->waiting.empty()) {
    const auto& call = transport_->waiting.front();
    ASSERT_TRUE(call.push);
    EXPECT_LE(json::serialize(contract::toJson(call.pushRequest)).size(), kLimit);
    EXPECT_GE(call.pushRequest.mutations.size(), 1u);
    ++pushes;
    for (auto seq : acceptPush()) sent.push_back(seq);
    answerPull();
  }
  EXPECT_GT(pushes, 2);
  // Splitting by size keeps the seq order, 1 through 7, with none lost or repeated.
  EXPECT_EQ(sent, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(engine_->getStatus().state, "idle");

  // One envelope larger than the limit still goes, alone.
  createTasks(100, 2);
  // pushBatchFitting returns how many envelopes to send. At a 10-byte limit it is still 1, never
  // 0.
  EXPECT_EQ(pushBatchFitting(replica_->pendingEnvelopes(), replica_->clientId(), 10), 1u);
}

TEST_F(SyncEngineTest, APushThatTimesOutIsRetriedWithHalfAsManyEnvelopes) {
  // A random value of 0 puts each back-off at its lower bound: 1 000, then 2 000, then 4 000 ms,
  // which matches the advances below.
  random_ = 0;
  createTasks(1, 40);
  advance(30);
  auto pushed = [&] { return transport_->waiting.front().pushRequest.mutations.size(); };
  EXPECT_EQ(pushed(), 40u);
  // A network failure flagged as a timeout halves the next push: 40, then 20, then 10.
  fail(SyncRequestError::network("Request timed out", true));
  EXPECT_EQ(engine_->getStatus().state, "offline");
  advance(1'000);
  EXPECT_EQ(pushed(), 20u);
  fail(SyncRequestError::network("Request timed out", true));
  advance(2'000);
  EXPECT_EQ(pushed(), 10u);
  // Another kind of failure leaves the size as it is.
  fail(SyncRequestError::network("Connection refused"));
  advance(4'000);
  EXPECT_EQ(pushed(), 10u);
  // Once through, the batches grow back: the rest goes 20, then 10 at a time.
  EXPECT_EQ(acceptPush().size(), 10u);
  answerPull();
  EXPECT_EQ(acceptPush().size(), 20u);
  answerPull();
  EXPECT_EQ(acceptPush().size(), 10u);
  answerPull();
  EXPECT_EQ(engine_->getStatus().state, "idle");
  EXPECT_EQ(engine_->getStatus().pending, 0u);
}

// One row of the failure table: the error a pull completes with, the status state and error code
// expected, whether the engine halts, whether a retry is scheduled, and how often authExpired
// fires.
struct FailureCase {
  const char* name;
  std::optional<SyncRequestError> error;  // nothing: an answer that is neither a value nor an error
  std::string state;
  std::optional<std::string> code;
  bool halted;
  bool retry;
  int authExpired;
};

TEST_F(SyncEngineTest, FailuresFollowTheTable) {
  // The unexpected row reports INTERNAL with the message "Sync failed", yet it neither halts nor
  // drops the retry. The malformed 200 answer halts.
  const FailureCase cases[] = {
      {"network", SyncRequestError::network(""), "offline", std::nullopt, false, true, 0},
      {"503", httpError(503, codes::kUnavailable), "offline", "UNAVAILABLE", false, true, 0},
      {"429", httpError(429, codes::kRateLimited), "offline", "RATE_LIMITED", false, true, 0},
      {"401", httpError(401, codes::kUnauthenticated), "error", "UNAUTHENTICATED", true, false, 1},
      {"426", httpError(426, codes::kClientOutdated), "error", "CLIENT_OUTDATED", true, false, 0},
      {"413", httpError(413, codes::kPayloadTooLarge), "error", "PAYLOAD_TOO_LARGE", true, false, 0},
      {"malformed", SyncRequestError(200, VorselError(codes::kInternal, "Malformed server response"), "m"), "error",
       "INTERNAL", true, false, 0},
      {"unexpected", std::nullopt, "error", "INTERNAL", false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new transport, engine and replica from start(), and closes the engine at the
    // end so the next row begins clean.
    start();
    onLoop([&] { engine_->sync(); });
    auto call = transport_->take();
    onLoop([&] {
      if (c.error)
        call.pullDone({std::nullopt, *c.error});
      else
        call.pullDone({std::nullopt, std::nullopt});
    });
    const SyncStatus& status = engine_->getStatus();
    EXPECT_EQ(status.state, c.state);
    EXPECT_EQ(status.error ? std::optional<std::string>(status.error->code()) : std::nullopt, c.code);
    EXPECT_EQ(engine_->halted(), c.halted);
    // A pending scheduler delay means a retry is queued. A halt leaves the scheduler empty.
    EXPECT_EQ(scheduler_.nextDelay().has_value(), c.retry);
    EXPECT_EQ(authExpired_, c.authExpired);
    if (!c.error) {
      EXPECT_EQ(status.error->message(), "Sync failed");
    }
    authExpired_ = 0;
    onLoop([&] { engine_->close(); });
  }
}

TEST_F(SyncEngineTest, RetriesBackOffWithJitterAndASuccessResetsTheDelay) {
  random_ = 0;
  onLoop([&] { engine_->sync(); });
  fail(httpError(503, codes::kUnavailable));
  // At random 0 the first delay is 1 000 ms, half of the 2 s base.
  EXPECT_EQ(scheduler_.pendingDelays(), (std::vector<std::int64_t>{1'000}));
  random_ = 0.999;
  advance(1'000);
  fail(httpError(503, codes::kUnavailable));
  // At 0.999 the delay is 3 998: the 4 000 base gives a half of 2 000, plus 0.999 × 2 000 = 1 998.
  EXPECT_EQ(scheduler_.pendingDelays(), (std::vector<std::int64_t>{3'998}));
  random_ = 0.5;
  advance(3'998);
  answerPull();
  EXPECT_EQ(engine_->getStatus().state, "idle");
  EXPECT_EQ(engine_->retryCount(), 0);
  onLoop([&] { engine_->sync(); });
  fail(httpError(503, codes::kUnavailable));
  // The success set the retry count back to 0, so at random 0.5 the next failure waits 1 000 + 0.5
  // × 1 000 = 1 500.
  EXPECT_EQ(scheduler_.pendingDelays(), (std::vector<std::int64_t>{1'500}));

  // Growth and cap: 2^n seconds until the 60 s cap, each within [half, whole).
  for (int n = 0; n < 10; ++n) {
    // 2 000 << n doubles from 2 s and hits the 60 s cap at n = 5 (64 000). The upper checks allow
    // for rounding.
    std::int64_t whole = std::min<std::int64_t>(60'000, 2'000LL << n);
    EXPECT_EQ(retryDelayMs(n, 0), whole / 2);
    EXPECT_LT(retryDelayMs(n, 0.9999), whole + 1);
    EXPECT_GE(retryDelayMs(n, 0.9999), whole - 10);
  }
  // Even at attempt 1000 the delay at random 0 stays at half the cap.
  EXPECT_EQ(retryDelayMs(1000, 0), 30'000);
}

TEST_F(SyncEngineTest, AHaltWaitsForTheNextTrigger) {
  onLoop([&] { engine_->sync(); });
  fail(httpError(401, codes::kUnauthenticated, "Session expired"));
  EXPECT_TRUE(engine_->halted());
  EXPECT_EQ(authExpired_, 1);
  advance(600'000);
  // The 401 halts and fires authExpired once. Ten minutes later nothing has been retried.
  EXPECT_TRUE(transport_->waiting.empty()) << "a halt schedules nothing";

  // Work queued meanwhile does not end the halt on its own; a mutation's push timer does.
  createTasks(1, 1);
  advance(30);
  EXPECT_FALSE(engine_->halted());
  acceptPush();
  answerPull();
  EXPECT_EQ(engine_->getStatus().state, "idle");
  // The successful pass also clears the 401 error from the status.
  EXPECT_FALSE(engine_->getStatus().error);
}

TEST_F(SyncEngineTest, AFatalFailureDoesNotHonourAPendingRequestForAnotherPass) {
  onLoop([&] { engine_->sync(); });
  onLoop([&] { engine_->sync(); });  // joins and asks for one more round
  fail(httpError(400, codes::kValidation));
  // The 400 ends the pass, and the extra round asked for by the second sync() is dropped rather
  // than run.
  EXPECT_TRUE(transport_->waiting.empty());
  EXPECT_FALSE(engine_->running());
}

TEST_F(SyncEngineTest, ResyncRequiredDropsTheConfirmedStateAndDownloadsEverything) {
  onLoop([&] { engine_->sync(); });
  // The first page confirms task 1 and sets the workspace cursor to 1.
  answerPull({{"task", testId(1), kWorkspaceId, 1, serviceTask(testId(1), "от сервиса")}});
  createTasks(2, 1);
  advance(30);
  acceptPush();
  // The pull after the push meets a cursor the service no longer honours.
  auto call = transport_->take();
  EXPECT_EQ(call.pullRequest.cursors.at(kWorkspaceId), 1);
  lastSeq_ = 0;  // the service has not processed the envelope
  // RESYNC_REQUIRED makes the engine pull again with no cursors. That page replaces task 1, while
  // the unacknowledged envelope for task 2 stays pending.
  onLoop([&] { call.pullDone({std::nullopt, httpError(409, codes::kResyncRequired)}); });
  auto again = answerPull({{"task", testId(1), kWorkspaceId, 5, serviceTask(testId(1), "заново")}});
  EXPECT_TRUE(again.cursors.empty());
  EXPECT_EQ(engine_->getStatus().state, "idle");
  EXPECT_EQ(title(*replica_, 1), "заново");
  EXPECT_EQ(title(*replica_, 2), "t2") << "pending envelopes survive a resync";
  EXPECT_EQ(replica_->pendingCount(), 1u);

  // Refused even from no cursors at all: the pass fails instead of asking forever.
  onLoop([&] { replica_->dropConfirmedState(); });
  onLoop([&] { engine_->sync(); });
  acceptPush();
  fail(httpError(409, codes::kResyncRequired));
  // A second 409, on a pull that already had no cursors, ends the pass in error with nothing left
  // waiting.
  EXPECT_TRUE(transport_->waiting.empty());
  EXPECT_EQ(engine_->getStatus().state, "error");
}

TEST_F(SyncEngineTest, APokeAtOrBelowTheCursorStartsNothing) {
  onLoop([&] { engine_->sync(); });
  answerPull();
  ASSERT_EQ(replica_->cursors().at(kWorkspaceId), 1);
  // The first page set the cursor to 1, so pokes at 1 and 0 are ignored and only version 2 causes
  // a pull.
  onLoop([&] { engine_->poke(kWorkspaceId, 1); });
  onLoop([&] { engine_->poke(kWorkspaceId, 0); });
  EXPECT_TRUE(transport_->waiting.empty());
  onLoop([&] { engine_->poke(kWorkspaceId, 2); });
  EXPECT_EQ(transport_->waiting.size(), 1u);
  answerPull();
  onLoop([&] { engine_->poke(testId(77), 1); });  // a workspace without a cursor
  EXPECT_EQ(transport_->waiting.size(), 1u);
}

TEST_F(SyncEngineTest, SyncNowJoinsTheRunningPassWhichGoesOnceMore) {
  createTasks(1, 1);
  std::vector<std::optional<VorselError>> results;
  onLoop([&] { engine_->syncNow([&](const auto& r) { results.push_back(r); }); });
  acceptPush();
  createTasks(2, 1);  // while the pull is in flight
  // The second syncNow joins the running pass. Both callbacks wait until the extra round has
  // pushed seq 2 and pulled, and then both get no error.
  onLoop([&] { engine_->syncNow([&](const auto& r) { results.push_back(r); }); });
  answerPull();
  EXPECT_TRUE(results.empty()) << "the pass goes once more before it ends";
  EXPECT_EQ(acceptPush(), (std::vector<std::int64_t>{2}));
  answerPull();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0]);
  EXPECT_FALSE(results[1]);
  EXPECT_EQ(passesStarted_, 1);
  // The push timer of the second mutation finds nothing left.
  advance(30);
  // The second mutation's push timer finds an empty queue and only pulls, so the push count stays
  // at 2.
  answerPull();
  EXPECT_TRUE(transport_->waiting.empty());
  EXPECT_EQ(transport_->pushes, 2);
}

TEST_F(SyncEngineTest, ARejectedEnvelopeIsReportedOnceAndLeavesOnAcknowledgement) {
  createTasks(1, 2);
  advance(30);
  auto call = transport_->take();
  const Record& second = call.pushRequest.mutations[1];
  contract::PushResponse response;
  response.lastMutationSeq = 2;
  // The reply applies seq 1, rejects seq 2, and rejects an id the client never sent. Only the seq
  // 2 rejection reaches the rejected hook.
  response.results = {{std::string(textOr(*call.pushRequest.mutations[0], "id")), 1, "applied", std::nullopt},
                      {std::string(textOr(*second, "id")), 2, "rejected", VorselError(codes::kConflict, "taken")},
                      {testId(999), 3, "rejected", VorselError(codes::kConflict, "not ours")}};
  // Acknowledging up to 2 lets the following pull retire both envelopes.
  lastSeq_ = 2;
  onLoop([&] { call.pushDone({response, std::nullopt}); });
  ASSERT_EQ(rejected_.size(), 1u);
  EXPECT_EQ(rejected_[0].first.at("seq"), 2);
  EXPECT_EQ(rejected_[0].second.message(), "taken");
  answerPull({{"task", testId(1), kWorkspaceId, 1, serviceTask(testId(1), "t1")}});
  EXPECT_EQ(replica_->pendingCount(), 0u);
  // Task 2 was never confirmed by the service, so once its envelope leaves it reads as absent.
  EXPECT_EQ(title(*replica_, 2), "<none>") << "the rejected change loses its local effect";
}

TEST_F(SyncEngineTest, OfflineAndOnline) {
  onLoop([&] { engine_->setOnline(false); });
  EXPECT_EQ(engine_->getStatus().state, "offline");
  EXPECT_TRUE(transport_->waiting.empty());
  // Offline sends nothing. Coming back online starts a pass at once, and answering its pull ends
  // it in idle.
  onLoop([&] { engine_->setOnline(true); });
  EXPECT_EQ(engine_->getStatus().state, "syncing");
  answerPull();
  EXPECT_EQ(engine_->getStatus().state, "idle");
}

TEST_F(SyncEngineTest, AClosedReplicaEndsThePassAfterItsCurrentCall) {
  createTasks(1, 1);
  std::optional<VorselError> result;
  bool ended = false;
  onLoop([&] { engine_->syncNow([&](const auto& r) { result = r; ended = true; }); });
  onLoop([&] { engine_->close(); });
  close(*replica_);
  // The engine and the replica are closed while the push is in flight. Answering that push ends
  // the pass and calls back, with no pull and no retry scheduled.
  acceptPush();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(transport_->waiting.empty());
  EXPECT_FALSE(scheduler_.nextDelay());
  bool immediate = false;
  // On a closed engine syncNow calls back at once instead of starting a pass.
  onLoop([&] { engine_->syncNow([&](const auto&) { immediate = true; }); });
  EXPECT_TRUE(immediate);
}

TEST_F(SyncEngineTest, TheStatusFollowsThePendingCountAndPersistence) {
  // Memory storage reports the status as not persistent.
  EXPECT_FALSE(engine_->getStatus().persistent);
  std::vector<std::size_t> pending;
  auto stop = engine_->subscribeStatus([&](const SyncStatus& s) { pending.push_back(s.pending); });
  createTasks(1, 2);
  // Each mutation notifies subscribers with the new pending count.
  EXPECT_EQ(pending, (std::vector<std::size_t>{1, 2}));
  // The returned function unsubscribes, so later mutations are not heard.
  stop();
  createTasks(3, 1);
  EXPECT_EQ(pending.size(), 2u);
  json::object o = engine_->getStatus().toJson();
  // No pass has run yet, so lastSyncedAt and error serialise as null.
  EXPECT_EQ(json::serialize(o),
            R"({"state":"idle","pending":3,"lastSyncedAt":null,"error":null,"persistent":false})");
}

}  // namespace
}  // namespace vorsel
