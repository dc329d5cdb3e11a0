// A failure in the middle of an action's chain of mutations: the chain stops, what was already
// committed stays, and the action shows its error and registers no toast and no undo step.
#include "task_scenarios_support.h"

#include "model/ids.h"

namespace vorsel {
namespace {

using namespace vorsel::testing;

// The call of one mutation that fails: the `failAt`-th one counted from when it was armed.
struct Fault {
  // Name of the mutation whose calls are counted. failOn("", 0) disarms the fault, because
  // `++seen` counts up from 0 and can never equal a `failAt` of 0.
  std::string name;
  int failAt = 0;
  // Counts calls of `name` since the last failOn. Calls of other mutations never move it.
  int seen = 0;
};

// The account's mutations, with `fault` able to fail one call.
std::shared_ptr<const MutationRegistry> faultyMutations(const std::shared_ptr<Fault>& fault) {
  // Each wrapper keeps the real schema and handler and throws before the handler runs, so the
  // failing call writes nothing. All wrappers share `fault`, so failOn can rearm a live session.
  // Example: with name "task.create" and failAt 3, two creates run, the third throws, and the
  // fourth and later ones run normally.
  std::shared_ptr<const MutationRegistry> base = domainMutations();
  auto registry = std::make_shared<MutationRegistry>();
  for (const std::string& name : base->names()) {
    const Mutation* m = base->find(name);
    registry->add(name, m->schema,
                  [fault, name, handler = m->handler](MutationStoreView& store, const json::object& args,
                                                      const MutationContext& context) {
                    if (name == fault->name && ++fault->seen == fault->failAt)
                      throw VorselError(codes::kConflict, "Сбой записи");
                    handler(store, args, context);
                  });
  }
  return registry;
}

// This is a base class of its own so that `fault` exists before SessionTest is built. Bases are
// constructed in the order listed, and ActionChains lists FaultHolder first, so its constructor
// can pass `fault` to faultyMutations.
struct FaultHolder {
  std::shared_ptr<Fault> fault = std::make_shared<Fault>();
};

class ActionChains : protected FaultHolder, public SessionTest {
 protected:
  ActionChains() : SessionTest("2026-09-14T09:00:00.000Z", faultyMutations(fault)) {}

  // Resets `seen`, so `nth` counts from this call and not from the session's setup.
  void failOn(std::string name, int nth) {
    fault->name = std::move(name);
    fault->failAt = nth;
    fault->seen = 0;
  }

  int count(std::string_view title) {
    int n = 0;
    // Deleted tasks are left out, so a create that never ran, or a task that was trashed, does not
    // count.
    for (const TaskEntry& e : views().allTasks()) n += e.live && e.title == title ? 1 : 0;
    return n;
  }
};

TEST_F(ActionChains, AFailedStepStopsTheChainKeepsWhatWasCommittedAndRegistersNothing) {
  const std::string project = *onLoop([&] { return actions->createProject("Ремонт"); });
  const std::string a = add("первая", dateIn(1));
  const std::string b = add("вторая", dateIn(1));
  const std::string c = add("третья", dateIn(1));
  ParsedTask twoLines;
  twoLines.subtasks = {"шаг 1", "шаг 2"};
  const std::string parent = add("с шагами", std::nullopt, {}, twoLines);
  // The project and this task go to the trash, so the restoreFromTrash case has both to bring
  // back.
  const std::string trashed = add("в корзине");
  ASSERT_TRUE(onLoop([&] { return actions->deleteProject(project); }));
  ASSERT_TRUE(onLoop([&] { return actions->remove(trashed); }));

  struct Case {
    const char* name;
    const char* mutation;
    int failAt;
    std::function<bool()> act;
    std::function<void()> check;
  };
  // Some actions return bool and others an optional-like result; both become plain success or
  // failure.
  auto ok = [](auto result) {
    if constexpr (std::is_same_v<decltype(result), bool>) {
      return result;
    } else {
      return result.has_value();
    }
  };
  // The cases run in order on one session. Checks that leave `a` completed or deleted put it back
  // by hand, so later cases again find a, b and c open and live.
  const std::vector<Case> cases = {
      {"date copies: the second copy fails", "task.create", 3,
       [&] {
         ParsedTask p;
         p.title = "планёрка";
         p.dueDate = day->today();
         p.namedDate = true;
         // The task plus three copies means four creates are due; failAt 3 lets only the first two
         // through.
         p.extraDates = {dateIn(1), dateIn(2), dateIn(3)};
         return ok(actions->createFromParsed(p));
       },
       [&] { EXPECT_EQ(count("планёрка"), 2); }},  // the task and its first copy
      {"duplicate: the first subtask copy fails", "task.create", 2, [&] { return ok(actions->duplicate(parent)); },
       [&] {
         // Copying the parent is the first create and the first subtask copy is the second. So the
         // parent's title exists twice, and "шаг 1" exists only in the original.
         EXPECT_EQ(count("с шагами"), 2);
         EXPECT_EQ(count("шаг 1"), 1);
       }},
      {"completeMany: the second completion fails", "task.complete", 2,
       [&] { return ok(actions->completeMany({a, b, c})); },
       [&] {
         // `a` was completed, `b` failed and `c` was never tried, since the chain stops at the
         // failure.
         EXPECT_EQ(field(a, "status"), "done");
         EXPECT_EQ(field(b, "status"), "open");
         EXPECT_EQ(field(c, "status"), "open");
         // Put back by hand for the cases that follow.
         onLoop([&] { return replica->mutate("task.reopen", json::object{{"id", a}}); });
       }},
      {"removeMany: the second delete fails", "task.delete", 2, [&] { return ok(actions->removeMany({a, b})); },
       [&] {
         // `field` gives "null" for a null value, so a set deletedAt means `a` went to the trash.
         EXPECT_NE(field(a, "deletedAt"), "null");
         EXPECT_EQ(field(b, "deletedAt"), "null");
         onLoop([&] { return replica->mutate("task.restore", json::object{{"id", a}}); });
       }},
      {"reschedule: the second update fails", "task.update", 2,
       [&] { return ok(actions->reschedule({a, b}, dateIn(5))); },
       [&] {
         EXPECT_EQ(field(a, "dueDate"), dateIn(5));
         EXPECT_EQ(field(b, "dueDate"), dateIn(1));
       }},
      {"setPriorityMany: the second update fails", "task.update", 2,
       [&] { return ok(actions->setPriorityMany({a, b, c}, 1)); },
       [&] {
         EXPECT_EQ(field(a, "priority"), "1");
         EXPECT_EQ(field(b, "priority"), "0");
       }},
      {"trash: the task fails after its project came back", "task.restore", 1,
       [&] {
         return ok(actions->restoreFromTrash({TrashItem{EntityType::Task, trashed}, TrashItem{EntityType::Project, project}}));
       },
       [&] {
         // The project is live although the task's restore failed on its first call. So the
         // project was restored before the task was tried, even though the task comes first in the
         // list.
         EXPECT_EQ(textOr(*replica->store().get(EntityType::Project, project), "deletedAt"), "");
         EXPECT_NE(field(trashed, "deletedAt"), "null");
       }},
      {"addTag: tagging fails after the tag was made", "task.addTag", 1,
       [&] { return ok(actions->addTag(c, "новый")); },
       [&] {
         // The tag is made by its own step before task.addTag, and that committed step stays even
         // though tagging failed.
         EXPECT_TRUE(isLive(replica->store().get(EntityType::Tag, tagId(kWorkspace, "новый"))));
         EXPECT_EQ(field(c, "tagIds"), "[]");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t steps = feedback->size();
    const std::size_t shown = toasts.size();
    // The fault is armed just before the action and disarmed right after, so the repairs inside
    // `check` run unfaulted.
    failOn(c.mutation, c.failAt);
    EXPECT_FALSE(onLoop(c.act));
    failOn("", 0);
    ASSERT_EQ(toasts.size(), shown + 1);  // the error, and no confirmation
    EXPECT_TRUE(toasts.back().danger);
    EXPECT_EQ(toasts.back().message, "Сбой записи");
    EXPECT_FALSE(toasts.back().undoStep.has_value());
    // The stack size is unchanged, so the partial change was not registered as an undo step.
    EXPECT_EQ(feedback->size(), steps);
    c.check();
  }
}

TEST_F(ActionChains, AnUndoStepThatFailsHalfwayKeepsWhatItUndidAndIsNotRetried) {
  const std::string a = add("первая");
  const std::string b = add("вторая");
  const std::size_t steps = feedback->size();
  // Deleting both tasks registers one undo step, which restores them one at a time.
  ASSERT_TRUE(onLoop([&] { return actions->removeMany({a, b}); }).has_value());
  failOn("task.restore", 2);
  // `ran` is true even though the step failed partway; the failure shows up as a danger toast
  // instead.
  EXPECT_EQ(call("undo.last").at("ran"), true);
  failOn("", 0);
  EXPECT_TRUE(toasts.back().danger);
  EXPECT_EQ(toasts.back().message, "Сбой записи");
  EXPECT_EQ(field(a, "deletedAt"), "null");
  EXPECT_NE(field(b, "deletedAt"), "null");
  EXPECT_EQ(feedback->size(), steps);  // the failed step is gone, not retried
  EXPECT_NE(field(b, "deletedAt"), "null");
}

}  // namespace
}  // namespace vorsel
