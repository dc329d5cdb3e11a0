// One scenario that uses all 27 mutations, run the ways the system runs them: through
// Replica::mutate, twice in a row (a replay of an envelope already applied), replayed in a rebase over
// nothing or over the service's records for the acknowledged half, and after a restart on a real
// database file.
#include "domain_mutations_support.h"

#include "model/ids.h"
#include "model/schemas.h"

#include <set>

namespace vorsel {
namespace {

using testing::contents;
using testing::uid;

// One mutation call: the registered mutation name and the arguments handed unchanged to `mutate`,
// both on the replica under test and on the service copy.
struct Step {
  std::string name;
  json::object args;
};

// Base time in milliseconds. Step i runs at kStart + 1000·(i + 1), so no step ever runs at kStart
// itself.
constexpr std::int64_t kStart = 1709280000000;  // 2024-03-01T08:00:00.000Z

// The time step i of a run (counted from 0) runs at: one second apart.
std::string stepTime(std::size_t i) { return formatTimestamp(kStart + 1000 * static_cast<std::int64_t>(i + 1)); }

// Builds the list anew on each call, so every test and every replica gets identical steps. The
// order matters: later steps name ids made by earlier ones, such as section uid(10) in project
// uid(1), or task uid(22) under uid(21) under uid(20).
std::vector<Step> scenario() {
  // Tag ids come from tagId rather than uid because tag.create refuses an id that belongs to
  // another name. The later `tag.create` with name "дом" reuses `home` to revive the deleted tag.
  const std::string work = tagId(testing::kWorkspace, "work");
  const std::string home = tagId(testing::kWorkspace, "Дом");
  std::vector<Step> s = {
      {"project.create", {{"id", uid(1)}, {"name", "Работа"}, {"sortKey", "a0"}}},
      {"project.create", {{"id", uid(2)}, {"name", "Жизнь"}, {"kind", "area"}, {"sortKey", "a1"}}},
      {"project.create", {{"id", uid(3)}, {"name", "Дача"}, {"parentId", uid(2)}, {"sortKey", "a2"}}},
      {"project.update", {{"id", uid(1)}, {"patch", {{"name", " Работа  2024 "}, {"color", "#ABCDEF"}}}}},
      {"project.archive", {{"id", uid(1)}}},
      {"project.unarchive", {{"id", uid(1)}}},
      {"section.create", {{"id", uid(10)}, {"projectId", uid(1)}, {"name", "Сейчас"}, {"sortKey", "a0"}}},
      {"section.create", {{"id", uid(11)}, {"projectId", uid(1)}, {"name", "Потом"}, {"sortKey", "a1"}}},
      {"section.update", {{"id", uid(10)}, {"patch", {{"description", " срочное "}}}}},
      {"tag.create", {{"id", work}, {"name", "work"}, {"sortKey", "a0"}}},
      {"tag.create", {{"id", home}, {"name", "Дом"}, {"color", "moss"}, {"sortKey", "a1"}}},
      {"tag.update", {{"id", home}, {"patch", {{"color", "rose"}}}}},
      {"task.create",
       {{"id", uid(20)}, {"title", "Планёрка"}, {"projectId", uid(1)}, {"sectionId", uid(10)},
        {"dueDate", "2024-03-01"}, {"dueTime", "10:00"}, {"dueTz", "Europe/Moscow"}, {"recurrenceRule", "freq=daily"},
        {"reminders", json::array{{{"minutes", 10}}}}, {"tagIds", json::array{work}}, {"sortKey", "a0"}}},
      {"task.create", {{"id", uid(21)}, {"title", "Повестка"}, {"parentId", uid(20)}, {"sortKey", "a0"}}},
      {"task.create", {{"id", uid(22)}, {"title", "Слайды"}, {"parentId", uid(21)}, {"dueDate", "2024-03-01"}, {"sortKey", "a0"}}},
      {"task.create", {{"id", uid(23)}, {"title", "Купить хлеб"}, {"sortKey", "a1"}}},
      {"task.update", {{"id", uid(23)}, {"patch", {{"priority", 2}, {"status", "in_progress"}}}}},
      {"task.addTag", {{"id", uid(23)}, {"tagId", work}}},
      {"task.addTag", {{"id", uid(23)}, {"tagId", home}}},
      {"task.removeTag", {{"id", uid(23)}, {"tagId", work}}},
      {"task.complete", {{"id", uid(21)}, {"completionId", uid(40)}, {"occurrenceDate", nullptr}, {"completedOn", "2024-03-01"}}},
      {"task.complete", {{"id", uid(20)}, {"completionId", uid(41)}, {"occurrenceDate", "2024-03-01"}, {"completedOn", "2024-03-01"}}},
      {"task.undoComplete",
       {{"id", uid(20)}, {"completionId", uid(41)}, {"previousDueDate", "2024-03-01"}, {"previousStatus", "open"},
        {"completedAt", nullptr}, {"doneSubtasks", json::array{uid(21), uid(22)}}}},
      {"task.complete", {{"id", uid(20)}, {"completionId", uid(42)}, {"occurrenceDate", "2024-03-01"}, {"completedOn", "2024-03-01"}}},
      {"task.move", {{"id", uid(23)}, {"projectId", nullptr}, {"sectionId", nullptr}, {"parentId", uid(22)}, {"sortKey", "b0"}}},
      {"task.complete", {{"id", uid(23)}, {"completionId", uid(43)}, {"occurrenceDate", nullptr}, {"completedOn", "2024-03-01"}}},
      {"task.undoComplete",
       {{"id", uid(23)}, {"completionId", uid(44)}, {"previousDueDate", nullptr}, {"previousStatus", "in_progress"},
        {"completedAt", "<time of the step before>"}}},
      {"task.complete", {{"id", uid(23)}, {"completionId", uid(45)}, {"occurrenceDate", nullptr}, {"completedOn", "2024-03-01"}}},
      {"task.reopen", {{"id", uid(23)}}},
      {"section.delete", {{"id", uid(10)}}},
      {"section.restore", {{"id", uid(10)}}},
      {"task.move", {{"id", uid(20)}, {"projectId", uid(1)}, {"sectionId", uid(10)}, {"parentId", nullptr}, {"sortKey", "a0"}}},
      {"task.delete", {{"id", uid(21)}}},
      {"task.delete", {{"id", uid(20)}}},
      {"task.restore", {{"id", uid(20)}}},
      {"tag.delete", {{"id", home}}},
      {"tag.create", {{"id", home}, {"name", "дом"}, {"sortKey", "a9"}}},
      {"note.create", {{"id", uid(50)}, {"title", "Идеи"}, {"space", "cloud"}, {"sortKey", "a0"}}},
      {"note.create", {{"id", uid(51)}, {"body", "связь"}, {"space", "cloud"}, {"cloudX", 10}, {"cloudY", 20}, {"sortKey", "a1"}}},
      {"note.create", {{"id", uid(52)}, {"projectId", uid(1)}, {"sortKey", "a2"}}},
      {"note.update", {{"id", uid(51)}, {"patch", {{"linkedTo", uid(50)}}}}},
      {"note.delete", {{"id", uid(50)}}},
      {"note.restore", {{"id", uid(50)}}},
      {"project.delete", {{"id", uid(1)}}},
      {"project.restore", {{"id", uid(1)}}},
      {"project.delete", {{"id", uid(2)}}},
  };
  // Starts at 1 because it reads the step before. For example, the undoComplete of uid(23) is step
  // 26, so it gets stepTime(25) = kStart + 26000 ms. That is exactly the clock runScenario sets
  // for step 25, the complete that it undoes.
  for (std::size_t i = 1; i < s.size(); ++i)
    if (s[i].name == "task.undoComplete" && s[i].args.at("completedAt") == json::value("<time of the step before>"))
      s[i].args["completedAt"] = stepTime(i - 1);
  return s;
}

// Drives whole scenarios through replicas and builds the pull pages and service records that the
// rebase tests feed back in.
class Replay : public testing::MutationsTest {
 protected:
  // Runs every step at its own time; `twice` applies each one a second time at the same time, the
  // way a replay of an already applied envelope runs.
  void runScenario(Replica& replica, bool twice = false) {
    // A fresh copy, so the patched completedAt values match the step times used below.
    const auto steps = scenario();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // The same value stepTime(i) formats, so timestamps written during step i line up with the
      // placeholders patched in scenario().
      clock_.set(kStart + 1000 * static_cast<std::int64_t>(i + 1));
      const Step& step = steps[i];
      // A failing step is reported with its index and the loop goes on, so one bad step does not
      // hide failures in later ones.
      try {
        onLoop([&] { return replica.mutate(step.name, step.args); });
      } catch (const VorselError& e) {
        ADD_FAILURE() << "step " << i << " " << step.name << ": " << e.message();
      }
      if (!twice) continue;
      // The second application runs at the same clock time as the first, as a replayed envelope
      // would.
      try {
        onLoop([&] { return replica.mutate(step.name, step.args); });
        // A repeat that succeeds must not be a create, except tag.create, which leaves a live tag
        // as it is. Other creates are expected to throw instead.
        EXPECT_FALSE(step.name.ends_with(".create") && step.name != "tag.create") << step.name << " applied twice";
      } catch (const VorselError& e) {
        // A repeat may fail, but only with a conflict, like the "already exists" conflict on a
        // duplicate section id. Any other code fails the test.
        EXPECT_EQ(e.code(), codes::kConflict) << "step " << i << " " << step.name << " again: " << e.message();
      }
    }
  }

  // A pull page for the single test workspace at cursor 1. `acknowledged` becomes lastMutationSeq:
  // nullopt acknowledges nothing, while passing `half` (23 of the 46 steps) leaves 46 − 23 = 23
  // envelopes pending.
  contract::PullResponse page(std::vector<contract::Change> changes, std::optional<std::int64_t> acknowledged) {
    contract::PullResponse p;
    p.cursors = {{testing::kWorkspace, 1}};
    p.changes = std::move(changes);
    p.lastMutationSeq = acknowledged;
    return p;
  }

  // The store's records as the service would send them.
  std::vector<contract::Change> asChanges(const EntityStore& s) {
    // Versions count up across all types together, 1, 2, 3 and so on, so no two changes in one
    // page share a version.
    std::vector<contract::Change> out;
    std::int64_t version = 0;
    for (EntityType type : kEntityTypes)
      for (const Record& r : s.all(type))
        out.push_back({std::string(entityTypeName(type)), std::string(textOr(*r, "id")), testing::kWorkspace, ++version, r});
    return out;
  }
};

// Fails when a mutation is added without a scenario step, or when the registry and kMutationNames
// differ in size.
TEST_F(Replay, TheScenarioUsesEveryMutation) {
  std::set<std::string> used;
  for (const auto& step : scenario()) used.insert(step.name);
  for (std::string_view name : kMutationNames) EXPECT_TRUE(used.contains(std::string(name))) << name;
  EXPECT_EQ(domainMutations()->names().size(), kMutationNames.size());
}

TEST_F(Replay, ARebaseRebuildsExactlyWhatTheMutationsMade) {
  runScenario(*replica_);
  const auto expected = contents(store());
  // One pending envelope per step: nothing is acknowledged or merged before the rebase.
  ASSERT_EQ(replica_->pendingCount(), scenario().size());

  // Every record written by a pending envelope is reset and rebuilt by replaying them all.
  onLoop([&] { replica_->applyPullPage(page({}, std::nullopt)); });
  EXPECT_EQ(contents(store()), expected);
  // No internal errors may be reported while the queue is replayed.
  EXPECT_TRUE(internalErrors_.empty());

  // Every record is one the service would accept, and keeps the invariants.
  for (EntityType type : kEntityTypes)
    for (const Record& r : store().all(type)) {
      // checkRecord and checkInvariants return lists of problems; an empty list means the record
      // passes.
      EXPECT_TRUE(checkRecord(type, *r).empty()) << json::serialize(*r);
      EXPECT_TRUE(checkInvariants(type, *r).empty()) << json::serialize(*r);
    }
}

TEST_F(Replay, ApplyingEveryMutationTwiceIsTheSameAsOnce) {
  runScenario(*replica_);
  const auto once = contents(store());
  // A second in-memory replica, so the single and the doubled runs share no store or queue.
  auto other = openReplica(makeMemoryStorage(io_.get_executor()));
  runScenario(*other, /*twice=*/true);
  // Repeats that succeeded as no-ops and repeats refused with a conflict must both leave the store
  // as one run did.
  EXPECT_EQ(contents(other->store()), once);
  // The doubled queue replays to the same result as well.
  onLoop([&] { other->applyPullPage(page({}, std::nullopt)); });
  EXPECT_EQ(contents(other->store()), once);
  // close is asynchronous, so the io loop is run until its callback fires before the test ends.
  bool closed = false;
  other->close([&] { closed = true; });
  testing::runUntil(io_, [&] { return closed; });
}

TEST_F(Replay, RemainingEnvelopesReplayOverTheServicesRecords) {
  const auto steps = scenario();
  // With 46 steps, half is 23: the service applies steps 0 to 22, and steps 23 onward stay pending
  // after the pull.
  const std::size_t half = steps.size() / 2;
  // The service's state after the first half, made by the same handlers on its own copy.
  auto service = openReplica(makeMemoryStorage(io_.get_executor()));
  for (std::size_t i = 0; i < half; ++i) {
    // Same times as runScenario, so timestamps in the service's records equal those the replica
    // wrote for the same steps.
    clock_.set(kStart + 1000 * static_cast<std::int64_t>(i + 1));
    onLoop([&] { return service->mutate(steps[i].name, steps[i].args); });
  }
  runScenario(*replica_);
  const auto expected = contents(store());

  // The service's records go in with the first 23 envelopes acknowledged. The replica keeps the
  // other 23 and replays them over those records.
  onLoop([&] { replica_->applyPullPage(page(asChanges(service->store()), static_cast<std::int64_t>(half))); });
  EXPECT_EQ(replica_->pendingCount(), steps.size() - half);
  // The replay over the service's state must give exactly what the uninterrupted local run
  // produced.
  EXPECT_EQ(contents(store()), expected);
  EXPECT_TRUE(internalErrors_.empty());
  bool closed = false;
  service->close([&] { closed = true; });
  testing::runUntil(io_, [&] { return closed; });
}

TEST_F(Replay, TheQueueReplaysAfterARestartOnARealDatabase) {
  testing::TempDir dir;
  // Each call opens the same file in the temporary directory and waits on the io loop for the
  // asynchronous open to report back.
  auto openFile = [&] {
    std::shared_ptr<Storage> storage;
    bool finished = false;
    openWorkerStorage(io_.get_executor(), dir / "account.sqlite3", [&](std::shared_ptr<Storage> s, StorageStatus status) {
      // On failure, the storage error text, or an empty string when there is none, is printed with
      // the failed expectation.
      EXPECT_TRUE(status.ok()) << status.error.value_or("");
      storage = std::move(s);
      finished = true;
    });
    testing::runUntil(io_, [&] { return finished; });
    return storage;
  };
  auto first = openReplica(openFile());
  runScenario(*first);
  const auto expected = contents(first->store());
  bool closed = false;
  // The first replica is closed, and the loop is run until that finishes, before the same file is
  // opened a second time.
  first->close([&] { closed = true; });
  testing::runUntil(io_, [&] { return closed; });

  auto reopened = openReplica(openFile());
  // The state read back from the file after reopening must equal what the first replica held
  // before closing.
  EXPECT_EQ(contents(reopened->store()), expected);
  closed = false;
  reopened->close([&] { closed = true; });
  testing::runUntil(io_, [&] { return closed; });
}

}  // namespace
}  // namespace vorsel
