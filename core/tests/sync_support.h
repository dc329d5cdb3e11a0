// A sync transport the test answers call by call, and a fixture with a replica and its sync engine
// on a private loop with a manual clock and timers.
#pragma once

#include "replica_support.h"
#include "sync/sync_engine.h"

#include <deque>
#include <variant>

namespace vorsel::testing {

// Records every push and pull and leaves them waiting until the test answers.
class ScriptedTransport final : public SyncTransport {
 public:
  // One outstanding request. push tells which request/done pair is filled, and the other pair
  // stays default.
  struct Call {
    bool push = false;
    contract::PushRequest pushRequest;
    contract::PullRequest pullRequest;
    Done<contract::PushResponse> pushDone;
    Done<contract::PullResponse> pullDone;
  };

  // Queues the request and its completion in arrival order. The engine's callback runs only when
  // the test calls done.
  void push(const contract::PushRequest& request, Done<contract::PushResponse> done) override {
    Call c;
    c.push = true;
    c.pushRequest = request;
    c.pushDone = std::move(done);
    waiting.push_back(std::move(c));
    ++pushes;
  }
  void pull(const contract::PullRequest& request, Done<contract::PullResponse> done) override {
    Call c;
    c.pullRequest = request;
    c.pullDone = std::move(done);
    waiting.push_back(std::move(c));
    ++pulls;
  }

  // Pops the oldest call. With none waiting it records a test failure and returns an empty Call
  // whose done functions are empty.
  Call take() {
    if (waiting.empty()) {
      ADD_FAILURE() << "no call is waiting";
      return {};
    }
    Call c = std::move(waiting.front());
    waiting.pop_front();
    return c;
  }

  std::deque<Call> waiting;
  int pushes = 0;
  int pulls = 0;
};

// Makes an HTTP-style failure that uses the message both in the VorselError and as the request
// error's own text.
inline SyncRequestError httpError(int status, std::string_view code, std::string message = "failed") {
  return SyncRequestError(status, VorselError(code, message), message);
}

class SyncTest : public ReplicaTest {
 protected:
  void SetUp() override { start(); }
  // A call still waiting holds the engine's completion, which holds the replica: drop it so a test
  // that ends mid-pass frees everything.
  void TearDown() override {
    if (transport_) onLoop([&] { transport_->waiting.clear(); });
  }

  // Each call replaces the transport, engine and replica. The test hooks are wrapped by
  // replicaHooks before the replica opens, the engine attaches on the loop, and bodyLimit becomes
  // the engine's push body limit.
  void start(std::size_t bodyLimit = contract::kPushBodyLimit) {
    transport_ = std::make_shared<ScriptedTransport>();
    SyncEngineOptions o;
    o.transport = transport_;
    o.scheduler = &scheduler_;
    o.clock = &clock_;
    o.random = [this] { return random_; };
    o.pushBodyLimit = bodyLimit;
    engine_ = SyncEngine::create(std::move(o));
    ReplicaOptions ro = options(makeMemoryStorage(io_.get_executor()));
    ro.hooks.rejected = [this](const json::object& envelope, const VorselError& error) {
      rejected_.emplace_back(envelope, error);
    };
    ro.hooks.authExpired = [this] { ++authExpired_; };
    ro.hooks = engine_->replicaHooks(std::move(ro.hooks));
    replica_ = open(std::move(ro));
    onLoop([&] { engine_->attach(replica_); });
    unsubscribe_ = engine_->subscribeStatus([this](const SyncStatus& s) {
      // Counts a pass each time the state enters syncing from any other state, so repeated syncing
      // notifications count once.
      if (s.state == "syncing" && (states_.empty() || states_.back() != "syncing")) ++passesStarted_;
      states_.push_back(s.state);
    });
  }

  // Timers fire inside onLoop so the engine's callbacks run on the replica's loop.
  void advance(std::int64_t ms) {
    onLoop([&] { scheduler_.advance(ms); });
  }

  // Answers the waiting push as a service that applies everything it is sent.
  std::vector<std::int64_t> acceptPush() {
    auto call = transport_->take();
    EXPECT_TRUE(call.push);
    std::vector<std::int64_t> seqs;
    contract::PushResponse response;
    for (const auto& envelope : call.pushRequest.mutations) {
      // Each envelope is answered as applied under its own id. lastSeq_ keeps the highest seq
      // seen, and a test may lower it to act as a service that has not processed the push.
      std::int64_t seq = *contract::envelopeSeq(*envelope);
      seqs.push_back(seq);
      response.results.push_back({std::string(textOr(*envelope, "id")), seq, "applied", std::nullopt});
      lastSeq_ = std::max(lastSeq_, seq);
    }
    response.lastMutationSeq = lastSeq_;
    onLoop([&] { call.pushDone({response, std::nullopt}); });
    return seqs;
  }

  // Answers the waiting pull with one page.
  contract::PullRequest answerPull(std::vector<contract::Change> changes = {}, bool hasMore = false) {
    auto call = transport_->take();
    EXPECT_FALSE(call.push);
    contract::PullResponse page;
    // Each page moves the workspace cursor up by one across the whole test (1, 2, 3, …) and
    // reports lastSeq_ as the acknowledgement. The request is returned so tests can inspect its
    // cursors.
    page.cursors = {{kWorkspaceId, ++version_}};
    page.lastMutationSeq = lastSeq_;
    page.changes = std::move(changes);
    page.hasMore = hasMore;
    onLoop([&] { call.pullDone({page, std::nullopt}); });
    return call.pullRequest;
  }

  // Completes the oldest call, push or pull, with the given error.
  void fail(SyncRequestError error) {
    auto call = transport_->take();
    onLoop([&] {
      if (call.push)
        call.pushDone({std::nullopt, error});
      else
        call.pullDone({std::nullopt, error});
    });
  }

  // Creates tasks from..from+count-1 titled t<i>, one envelope each.
  void createTasks(int from, int count) {
    onLoop([&] {
      for (int i = from; i < from + count; ++i)
        replica_->mutate("task.create", json::object{{"id", testId(i)}, {"title", "t" + std::to_string(i)}});
    });
  }

  ManualScheduler scheduler_{clock_};
  // At 0.5, back-off delays fall in the middle of their range.
  double random_ = 0.5;
  std::shared_ptr<ScriptedTransport> transport_;
  std::shared_ptr<SyncEngine> engine_;
  std::shared_ptr<Replica> replica_;
  std::vector<std::pair<json::object, VorselError>> rejected_;
  int authExpired_ = 0;
  std::vector<std::string> states_;
  int passesStarted_ = 0;
  std::function<void()> unsubscribe_;
  // Highest seq acknowledged so far, reported by both push replies and pull pages.
  std::int64_t lastSeq_ = 0;
  // Last cursor value handed out by answerPull.
  std::int64_t version_ = 0;
};

}  // namespace vorsel::testing
