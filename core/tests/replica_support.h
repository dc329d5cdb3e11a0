// A small mutation registry and a fixture for driving a replica on a private engine loop.
//
// The handlers follow the rules every real handler follows (deterministic, reads through the view,
// VorselError for rejected changes) on a cut-down task record, so the replica can be tested without
// the domain's own handlers.
#pragma once

#include "replica/replica.h"
#include "test_loop.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorsel::testing {

// The account and workspace every replica in the fixture opens as; serviceTask stamps the same two
// values onto the records it builds, so service records and local ones share one workspace.
inline constexpr const char* kUserId = "0190a5b2-7c3d-7e4f-8a1b-00000000000a";
inline constexpr const char* kWorkspaceId = "0190a5b2-7c3d-7e4f-8a1b-00000000000b";

// Ids the tests use: "0190a5b2-0000-7000-8000-" + twelve digits of n.
inline std::string testId(int n) {
  // The number is left-padded with zeros to twelve digits, so testId(42) ends in "000000000042".
  // An int prints as at most eleven characters with its sign, so the subtraction never goes below
  // zero.
  std::string digits = std::to_string(n);
  return "0190a5b2-0000-7000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// Builds a registry with four task mutations. It is returned as a pointer to const, so every
// replica a fixture opens shares it and none can change it. Each handler reads through the store
// view and writes with put, and takes its timestamps and ids from the MutationContext.
inline std::shared_ptr<const MutationRegistry> testRegistry() {
  using namespace args;
  auto r = std::make_shared<MutationRegistry>();
  // Shared lookup that turns a missing task into NOT_FOUND. task.delete checks isLive only after
  // this, and a pending update still applies to a soft-deleted task in the replica tests, so a
  // soft-deleted record counts as existing here.
  auto mustExist = [](const MutationStoreView& store, const json::object& a) {
    std::string_view id = a.at("id").get_string();
    Record task = store.get(EntityType::Task, id);
    if (!task) throw VorselError(codes::kNotFound, "task " + std::string(id) + " not found");
    return task;
  };
  // projectId defaults to null when it is omitted. The replica test shows the stored envelope's
  // args ending in "projectId":null even though the caller never passed it.
  r->add("task.create",
         object({{"id", id()},
                 {"title", text().min(1).max(500)},
                 {"projectId", id().nullable().orDefault(nullptr)}}),
         [](MutationStoreView& store, const json::object& a, const MutationContext& c) {
           std::string_view id = a.at("id").get_string();
           // A second create with the same id is rejected with CONFLICT and a detail naming "id"
           // as "unique". AFailedMutationChangesNothing checks only the code for this case.
           if (store.get(EntityType::Task, id))
             throw VorselError(codes::kConflict, "task " + std::string(id) + " already exists", {{"id", "unique"}});
           // Every timestamp comes from c.now and not from a wall clock. That is why a replay on
           // the envelope's own time reproduces the values of the first run.
           store.put(EntityType::Task,
                     makeRecord({{"id", id}, {"workspaceId", c.workspaceId}, {"createdBy", c.userId},
                                 {"createdAt", c.now}, {"updatedAt", c.now}, {"deletedAt", nullptr},
                                 {"title", a.at("title")}, {"projectId", a.at("projectId")}}));
         });
  r->add("task.update",
         object({{"id", id()}, {"patch", patch({{"title", text().min(1).max(500)}, {"dueDate", date().nullable()}})}}),
         [mustExist](MutationStoreView& store, const json::object& a, const MutationContext& c) {
           // The current record is copied and the patch keys are laid over it, so keys absent from
           // the patch keep their values. An empty patch never gets here, because the schema
           // rejects it as VALIDATION_ERROR.
           json::object next = *mustExist(store, a);
           for (const auto& [k, v] : a.at("patch").get_object()) next[k] = v;
           // updatedAt moves even when the patch only repeats values the record already holds.
           next["updatedAt"] = c.now;
           store.put(EntityType::Task, makeRecord(std::move(next)));
         });
  r->add("task.delete", object({{"id", id()}}),
         [mustExist](MutationStoreView& store, const json::object& a, const MutationContext& c) {
           Record task = mustExist(store, a);
           // Deleting an already deleted task returns without writing. A replayed delete therefore
           // changes neither deletedAt nor updatedAt a second time.
           if (!isLive(task)) return;
           json::object next = *task;
           next["deletedAt"] = c.now;
           next["updatedAt"] = c.now;
           store.put(EntityType::Task, makeRecord(std::move(next)));
         });
  // Touches a task; a task titled "explode" makes the handler fail the way a bug would.
  r->add("task.touch", object({{"id", id()}}),
         [mustExist](MutationStoreView& store, const json::object& a, const MutationContext& c) {
           json::object next = *mustExist(store, a);
           // A plain runtime_error, not a VorselError.
           // AHandlerBugDuringARebaseIsReportedAndTheEnvelopeStays shows the replica reporting it
           // as INTERNAL with this message.
           if (textOr(next, "title") == "explode") throw std::runtime_error("handler bug");
           next["updatedAt"] = c.now;
           store.put(EntityType::Task, makeRecord(std::move(next)));
         });
  return r;
}

// A record as the service would send it.
inline Record serviceTask(const std::string& id, const std::string& title, json::object extra = {}) {
  // Both timestamps are fixed and the workspace and user are the fixture's constants. Any key in
  // extra overrides the default, for example deletedAt to model a soft delete made on another
  // device.
  json::object o{{"id", id},
                 {"workspaceId", kWorkspaceId},
                 {"createdBy", kUserId},
                 {"createdAt", "2024-01-01T00:00:00.000Z"},
                 {"updatedAt", "2024-01-01T00:00:00.000Z"},
                 {"deletedAt", nullptr},
                 {"title", title},
                 {"projectId", nullptr}};
  for (auto& [k, v] : extra) o[k] = v;
  return makeRecord(std::move(o));
}

// Each test gets its own io_context, temporary directory, manual clock and counters fed by the
// replica's hooks. The helpers run the loop until a callback sets a flag, so asynchronous open,
// flush, close and load read as plain blocking calls.
class ReplicaTest : public ::testing::Test {
 protected:
  // Runs `f` as one task on the loop and returns its result (or rethrows its exception).
  template <class F>
  auto onLoop(F f) -> decltype(f()) { return runOnLoop(io_, std::move(f)); }

  std::filesystem::path dbFile() const { return dir_ / "vorsel-test.sqlite3"; }

  // Each call opens a new connection to the same file in dir_. A test reopens its database by
  // calling this again after close. A failed open is recorded through EXPECT_TRUE, and in that
  // case the returned pointer may be null.
  std::shared_ptr<Storage> workerStorage() {
    std::shared_ptr<Storage> storage;
    bool finished = false;
    openWorkerStorage(io_.get_executor(), dbFile(), [&](std::shared_ptr<Storage> s, StorageStatus status) {
      EXPECT_TRUE(status.ok()) << status.error.value_or("");
      storage = std::move(s);
      finished = true;
    });
    runUntil(io_, [&] { return finished; });
    return storage;
  }

  // Every hook writes into a fixture field, so tests can count scheduled pushes and sync requests,
  // collect internal errors and see the last published pending count. Passing another userId opens
  // the same file as a different account.
  ReplicaOptions options(std::shared_ptr<Storage> storage, std::string userId = kUserId) {
    ReplicaOptions o;
    o.userId = std::move(userId);
    o.workspaceId = kWorkspaceId;
    o.storage = std::move(storage);
    o.registry = registry_;
    o.clock = &clock_;
    o.log = [this](std::string_view line) { logged_.emplace_back(line); };
    o.hooks.internalError = [this](const VorselError& e) { internal_.push_back(e); };
    o.hooks.schedulePush = [this] { ++pushesScheduled_; };
    o.hooks.syncAgain = [this] { ++syncAgain_; };
    o.hooks.pendingCount = [this](std::size_t n) { publishedPending_ = n; };
    return o;
  }

  std::shared_ptr<Replica> open(std::shared_ptr<Storage> storage, std::string userId = kUserId) {
    return open(options(std::move(storage), std::move(userId)));
  }
  // Blocks until Replica::open calls back. A failed status is recorded as a test failure, not
  // thrown, so callers may receive a null replica.
  std::shared_ptr<Replica> open(ReplicaOptions o) {
    std::shared_ptr<Replica> replica;
    bool finished = false;
    Replica::open(io_, std::move(o), [&](std::shared_ptr<Replica> r, StorageStatus status) {
      EXPECT_TRUE(status.ok()) << status.error.value_or("");
      replica = std::move(r);
      finished = true;
    });
    runUntil(io_, [&] { return finished; });
    return replica;
  }

  // Wrapped in onLoop because Replica::mutate throws std::logic_error when called off the loop, as
  // MutateOffTheLoopIsRefused shows. Returns the sequence number given to the new envelope.
  std::int64_t mutate(Replica& r, std::string_view name, json::object args) {
    return onLoop([&] { return r.mutate(name, args); });
  }
  // Tests call this before load, so the snapshot read from storage includes the replica's latest
  // writes.
  void flush(Replica& r) {
    bool done = false;
    r.flush([&] { done = true; });
    runUntil(io_, [&] { return done; });
  }
  void close(Replica& r) {
    bool done = false;
    r.close([&] { done = true; });
    runUntil(io_, [&] { return done; });
  }
  // Reads the snapshot from storage directly, past the replica. The optional tells "callback not
  // run yet" apart from an empty snapshot.
  Snapshot load(Storage& storage) {
    std::optional<Snapshot> out;
    storage.load([&](StorageStatus status, Snapshot s) {
      EXPECT_TRUE(status.ok());
      out = std::move(s);
    });
    runUntil(io_, [&] { return out.has_value(); });
    return std::move(*out);
  }

  std::string title(Replica& r, int id) {
    Record t = r.store().get(EntityType::Task, testId(id));
    return t ? std::string(textOr(*t, "title")) : std::string("<none>");
  }

  boost::asio::io_context io_;
  TempDir dir_;
  // The clock moves only through advance(), so every timestamp a handler writes can be predicted
  // exactly.
  ManualClock clock_{1709280000000};  // 2024-03-01T08:00:00.000Z
  std::shared_ptr<const MutationRegistry> registry_ = testRegistry();
  // Filled by the internalError hook. Tests clear it after setup steps that are expected to report
  // errors.
  std::vector<VorselError> internal_;
  std::vector<std::string> logged_;
  int pushesScheduled_ = 0;
  int syncAgain_ = 0;
  // Holds only the last count the pendingCount hook published, not a history of counts.
  std::size_t publishedPending_ = 0;
};

}  // namespace vorsel::testing
