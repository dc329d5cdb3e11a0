// Creating, editing and moving tasks: the written record, argument checks, text and date rules,
// placement with climbing, and the subtree that moves along.
#include "domain_mutations_support.h"

#include "model/schemas.h"
#include "tasks/task_mutations.h"

namespace vorsel {
namespace {

using testing::field;
using testing::uid;

// Fixture for these tests: adds only `chain`, which builds task trees from the task-adding helpers
// the tests call.
class TaskEdit : public testing::MutationsTest {
 protected:
  // A chain of tasks n, n+1, … each the subtask of the one before, `levels` tasks long.
  void chain(int first, int levels, json::object extra = {}) {
    // Only the first task gets `extra`; each later one is added as a subtask of the task before
    // it. For example, chain(10, 3) builds 10 > 11 > 12. The subtasks end up in the same project
    // and section because a subtask takes its parent's placement, as PlacementFallsBackAndClimbs
    // checks.
    addTask(first, extra);
    for (int i = 1; i < levels; ++i) addSubtask(first + i, first + i - 1);
  }
};

// Compares the whole serialized record as text, so field order and every default matter. Adding,
// removing or reordering a task field means updating this string. createdAt and updatedAt are both
// expected to equal the current time of the test context.
TEST_F(TaskEdit, CreateWritesTheWholeRecordWithDefaults) {
  addTask(1);
  const std::string t = now();
  const std::string expected =
      R"({"id":")" + uid(1) + R"(","workspaceId":")" + testing::kWorkspace + R"(","createdBy":")" +
      testing::kUser + R"(","createdAt":")" + t + R"(","updatedAt":")" + t +
      R"(","deletedAt":null,"title":"Task 1","description":"","projectId":null,"sectionId":null,)"
      R"("parentId":null,"status":"open","priority":0,"dueDate":null,"dueTime":null,"dueTz":null,)"
      R"("deadlineDate":null,"durationMin":null,"reminderMin":null,"reminders":[],"recurrenceRule":null,)"
      R"("recurrenceMode":"schedule","tagIds":[],"sortKey":"a0","daySortKey":null,"completedAt":null,)"
      R"("marks":[],"habit":null,"focusMs":0,"assigneeId":null,"assigneeIds":[],"blockedBy":[]})";
  // Dereferences the record from task(1); the test relies on task 1 having just been created.
  EXPECT_EQ(json::serialize(*task(1)), expected);
}

TEST_F(TaskEdit, CreatedAndUpdatedRecordsPassTheRecordSchema) {
  addProject(1);
  addSection(2, 1);
  // Arguments are deliberately untidy: padded title with a tab and newline, lower-case rule, a
  // repeated tag, reminders out of order and a habit schedule with an unknown `extra` key. The
  // expectations below show each one normalised on write.
  addTask(3, {{"title", "  Позвонить \t маме\n"},
              {"projectId", uid(1)},
              {"sectionId", uid(2)},
              {"priority", 2},
              {"dueDate", "2024-03-05"},
              {"dueTime", "18:00"},
              {"dueTz", "Europe/Moscow"},
              {"durationMin", 30},
              {"reminders", json::array{{{"minutes", 15}}, {{"days", 1}, {"time", "20:00"}}}},
              {"recurrenceRule", "rrule:freq=weekly;byday=mo,we"},
              {"tagIds", json::array{uid(7), uid(8), uid(7)}},
              {"daySortKey", "b0"},
              {"habit", {{"schedule", {{"kind", "weekly"}, {"day", "MO"}, {"extra", 1}}}, {"start", "2024-03-01"}}}});
  // Covers the update path too, so fields set only by a patch (status, focusMs, assigneeIds,
  // deadlineDate) are also run through the record schema and the invariants.
  run("task.update", {{"id", uid(3)},
                      {"patch", {{"status", "in_progress"}, {"focusMs", 60000}, {"assigneeIds", json::array{uid(5)}},
                                 {"deadlineDate", "2024-04-01"}}}});
  Record t = task(3);
  // An empty detail list means the check found nothing wrong.
  EXPECT_TRUE(checkRecord(EntityType::Task, *t).empty());
  EXPECT_TRUE(checkInvariants(EntityType::Task, *t).empty());
  EXPECT_EQ(field(t, "title"), "Позвонить маме");
  EXPECT_EQ(field(t, "recurrenceRule"), "FREQ=WEEKLY;BYDAY=MO,WE");
  // Duplicate tag ids are dropped, keeping the first occurrence and its position: [7, 8, 7]
  // becomes [7, 8].
  EXPECT_EQ(field(t, "tagIds"), json::serialize(json::array{uid(7), uid(8)}));
  // The day-based reminder now comes before the 15-minute one, whatever order they were given in.
  EXPECT_EQ(field(t, "reminders"), R"([{"days":1,"time":"20:00"},{"minutes":15}])");
  // The unknown `extra` key inside the schedule is gone, while `kind`, `day` and `start` remain.
  EXPECT_EQ(field(t, "habit"), R"({"schedule":{"kind":"weekly","day":"MO"},"start":"2024-03-01"})");
  EXPECT_EQ(field(t, "status"), "in_progress");
}

TEST_F(TaskEdit, ArgumentsAreCheckedAgainstTheSchema) {
  addTask(1);
  struct Case {
    const char* name;
    json::object args;
    std::vector<ErrorDetail> details;
  };
  // Each case lists the exact details expected, in order. The 501-character title with durationMin
  // 0 yields two details. Update fields are reported under "patch."; an empty patch is reported on
  // "patch" itself. The reminder that sets both minutes and days fails as "union" at index 0.
  // 2023-02-29 is refused because 2023 is not a leap year. projectId is "unknown" inside a patch,
  // and status "done" is not in the patch enum. task.move needs all three placement keys even when
  // they would be null.
  const Case cases[] = {
      {"task.create", {{"id", uid(2)}, {"title", "x"}}, {{"sortKey", "required"}}},
      {"task.create", {{"id", "42"}, {"title", "x"}, {"sortKey", "a"}}, {{"id", "id"}}},
      {"task.create", {{"id", uid(2)}, {"title", "x"}, {"sortKey", "a"}, {"colour", "red"}}, {{"colour", "unknown"}}},
      {"task.create", {{"id", uid(2)}, {"title", "x"}, {"sortKey", "a"}, {"dueDate", "2023-02-29"}}, {{"dueDate", "date"}}},
      {"task.create", {{"id", uid(2)}, {"title", "x"}, {"sortKey", "a"}, {"dueTime", "24:00"}}, {{"dueTime", "time"}}},
      {"task.create", {{"id", uid(2)}, {"title", "x"}, {"sortKey", "a"}, {"priority", 4}}, {{"priority", "max"}}},
      {"task.create",
       {{"id", uid(2)}, {"title", "x"}, {"sortKey", "a"}, {"reminders", json::array{{{"minutes", 5}, {"days", 1}}}}},
       {{"reminders.0", "union"}}},
      {"task.create",
       {{"id", uid(2)}, {"title", std::string(501, 'a')}, {"sortKey", "a"}, {"durationMin", 0}},
       {{"title", "max"}, {"durationMin", "min"}}},
      {"task.update",
       {{"id", uid(1)}, {"patch", {{"reminders", json::array(11, json::object{{"minutes", 5}})}}}},
       {{"patch.reminders", "max"}}},
      {"task.update", {{"id", uid(1)}, {"patch", json::object{}}}, {{"patch", "empty_patch"}}},
      {"task.update", {{"id", uid(1)}, {"patch", {{"status", "done"}}}}, {{"patch.status", "enum"}}},
      {"task.update", {{"id", uid(1)}, {"patch", {{"projectId", nullptr}}}}, {{"patch.projectId", "unknown"}}},
      {"task.move", {{"id", uid(1)}, {"sortKey", "a"}}, {{"projectId", "required"}, {"sectionId", "required"}, {"parentId", "required"}}},
      {"task.undoComplete",
       {{"id", uid(1)}, {"completionId", uid(9)}, {"previousDueDate", nullptr}, {"previousStatus", "done"},
        {"completedAt", nullptr}},
       {{"previousStatus", "enum"}}},
  };
  for (const auto& c : cases) {
    VorselError e = failure(c.name, c.args);
    EXPECT_EQ(e.code(), codes::kValidation) << c.name;
    // The message names the mutation, and every case shares the validation code.
    EXPECT_EQ(e.message(), std::string("Invalid arguments for ") + c.name);
    EXPECT_EQ(e.details(), c.details) << c.name << " " << json::serialize(c.args);
  }
}

TEST_F(TaskEdit, TitlesAndNamesAreNormalisedAndMustNotBeEmpty) {
  // Non-breaking, em and ideographic spaces, CRLF and tabs all count as whitespace. Runs of them
  // collapse to one space and the ends are trimmed.
  EXPECT_EQ(normaliseText("\u00a0 Купить\u2003 хлеб\r\n  и  молоко\t", "title"), "Купить хлеб и молоко");
  addTask(1);
  struct Case {
    const char* name;
    json::object args;
    const char* path;
  };
  // A title that normalises to nothing is refused with its own message, after the schema accepted
  // the raw string. The detail path is the bare field name, without the "patch." prefix, even for
  // an update. The project case shows names follow the same rule.
  const Case cases[] = {
      {"task.create", {{"id", uid(2)}, {"title", " \n\t "}, {"sortKey", "a"}}, "title"},
      {"task.create", {{"id", uid(2)}, {"title", ""}, {"sortKey", "a"}}, "title"},
      {"task.update", {{"id", uid(1)}, {"patch", {{"title", "\u3000"}}}}, "title"},
      {"project.create", {{"id", uid(3)}, {"name", "  "}, {"sortKey", "a"}}, "name"},
  };
  for (const auto& c : cases) {
    VorselError e = failure(c.name, c.args);
    EXPECT_EQ(e.code(), codes::kValidation);
    EXPECT_EQ(e.message(), "Text cannot be empty");
    EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{c.path, "required"}}));
  }
  // Descriptions are stored as given.
  run("task.update", {{"id", uid(1)}, {"patch", {{"description", "  line one\n\n  line two  "}}}});
  // Unlike titles and names, a description is stored verbatim: inner blank lines and outer spaces
  // are kept.
  EXPECT_EQ(field(task(1), "description"), "  line one\n\n  line two  ");
}

TEST_F(TaskEdit, CreatingATakenIdIsAConflictInAnyState) {
  // Deleting does not free the id: creating it again still conflicts, with a "unique" detail on
  // `id`.
  addTask(1);
  run("task.delete", {{"id", uid(1)}});
  VorselError e = failure("task.create", {{"id", uid(1)}, {"title", "again"}, {"sortKey", "a"}});
  EXPECT_EQ(e.code(), codes::kConflict);
  EXPECT_EQ(e.message(), "task " + uid(1) + " already exists");
  EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{"id", "unique"}}));
}

TEST_F(TaskEdit, MissingTasksAreNotFound) {
  // Each of these id-only mutations reports an unknown id as not found, with a message naming the
  // id.
  for (const char* name : {"task.reopen", "task.delete", "task.restore"}) {
    VorselError e = failure(name, {{"id", uid(404)}});
    EXPECT_EQ(e.code(), codes::kNotFound);
    EXPECT_EQ(e.message(), "task " + uid(404) + " not found");
  }
}

TEST_F(TaskEdit, DatesStayConsistent) {
  addTask(1, {{"dueTime", "09:00"}, {"dueTz", "Europe/Moscow"}});  // a time without a date
  // The time and zone were dropped on create because no due date came with them.
  EXPECT_EQ(field(task(1), "dueTime"), "null");
  EXPECT_EQ(field(task(1), "dueTz"), "null");

  addTask(2, {{"dueDate", "2024-03-05"}, {"dueTime", "09:00"}, {"dueTz", "Europe/Moscow"}});
  // Clearing only the time also clears the zone but keeps the date.
  run("task.update", {{"id", uid(2)}, {"patch", {{"dueTime", nullptr}}}});
  EXPECT_EQ(field(task(2), "dueDate"), "2024-03-05");
  EXPECT_EQ(field(task(2), "dueTz"), "null");
  // Time and zone are set again first, so the next step can show that clearing the date clears
  // both.
  run("task.update", {{"id", uid(2)}, {"patch", {{"dueTime", "10:30"}, {"dueTz", "Europe/Moscow"}}}});
  run("task.update", {{"id", uid(2)}, {"patch", {{"dueDate", nullptr}}}});
  EXPECT_EQ(field(task(2), "dueTime"), "null");
  EXPECT_EQ(field(task(2), "dueTz"), "null");
}

TEST_F(TaskEdit, UpdateMergesOnlyWhatThePatchNames) {
  // Task 1 starts with a description, priority, recurrence and habit. These show that fields
  // absent from the patch survive it, and that the habit is tied to the rule.
  addTask(1, {{"description", "keep"}, {"priority", 3}, {"recurrenceRule", "FREQ=DAILY"},
              {"habit", {{"schedule", {{"kind", "daily"}}}, {"start", "2024-03-01"}}}});
  run("task.update", {{"id", uid(1)},
                      {"patch", {{"assigneeIds", json::array{uid(5), uid(6), uid(5)}},
                                 {"blockedBy", json::array{uid(1), uid(2), uid(2), uid(3)}},
                                 {"recurrenceRule", "freq=daily;interval=2"},
                                 {"reminders", json::array{{{"minutes", 60}},
                                                           {{"days", 7}, {"time", "18:00"}},
                                                           {{"minutes", 60}},
                                                           {{"days", 1}, {"time", "09:00"}}}}}}});
  Record t = task(1);
  // Fields the patch does not name keep their values, while updatedAt moves to the context's time.
  EXPECT_EQ(field(t, "description"), "keep");
  EXPECT_EQ(field(t, "priority"), "3");
  EXPECT_EQ(field(t, "updatedAt"), now());
  EXPECT_EQ(field(t, "assigneeIds"), json::serialize(json::array{uid(5), uid(6)}));
  // assigneeId mirrors the first entry of the deduplicated assigneeIds list.
  EXPECT_EQ(field(t, "assigneeId"), uid(5));
  // blockedBy loses its duplicate and also the task's own id: [1, 2, 2, 3] on task 1 becomes [2,
  // 3]. Ids 2 and 3 are not stored tasks here, yet the patch is accepted.
  EXPECT_EQ(field(t, "blockedBy"), json::serialize(json::array{uid(2), uid(3)}));
  EXPECT_EQ(field(t, "recurrenceRule"), "FREQ=DAILY;INTERVAL=2");
  EXPECT_EQ(field(t, "reminders"),
            R"([{"days":7,"time":"18:00"},{"days":1,"time":"09:00"},{"minutes":60}])");

  // A patch naming only the first assignee sets the list to it, or empties it.
  run("task.update", {{"id", uid(1)}, {"patch", {{"assigneeId", uid(9)}}}});
  // Setting only assigneeId replaces the whole list, so uid(5) and uid(6) are gone.
  EXPECT_EQ(field(task(1), "assigneeIds"), json::serialize(json::array{uid(9)}));
  run("task.update", {{"id", uid(1)}, {"patch", {{"assigneeId", nullptr}}}});
  EXPECT_EQ(field(task(1), "assigneeIds"), "[]");

  // A task that stops repeating stops being a habit.
  EXPECT_NE(field(task(1), "habit"), "null");
  // The habit survived the earlier rule change; only clearing the rule removes it.
  run("task.update", {{"id", uid(1)}, {"patch", {{"recurrenceRule", nullptr}}}});
  EXPECT_EQ(field(task(1), "habit"), "null");

  VorselError e = failure("task.update", {{"id", uid(1)}, {"patch", {{"recurrenceRule", "FREQ=WEEKLY;BYDAY=2MO"}}}});
  // An ordinal such as 2MO in BYDAY is refused on a WEEKLY rule, with an "rrule" detail on the
  // field.
  EXPECT_EQ(e.message(), "Invalid recurrence rule: BYDAY ordinals are supported only for MONTHLY");
  EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{"recurrenceRule", "rrule"}}));
}

TEST_F(TaskEdit, StatusPatchesDoNotReopenAClosedTask) {
  addTask(1);
  run("task.update", {{"id", uid(1)}, {"patch", {{"status", "in_progress"}}}});
  EXPECT_EQ(field(task(1), "status"), "in_progress");
  // Completing the task closes it with status "done", which a patch cannot set itself.
  run("task.complete", {{"id", uid(1)}, {"completionId", uid(50)}, {"occurrenceDate", nullptr},
                        {"completedOn", "2024-03-01"}});
  run("task.update", {{"id", uid(1)}, {"patch", {{"status", "open"}, {"priority", 1}}}});
  // The "open" in the patch is ignored because the task is done, yet the priority in the same
  // patch is still applied: the patch is not refused as a whole.
  EXPECT_EQ(field(task(1), "status"), "done");
  EXPECT_EQ(field(task(1), "priority"), "1");
}

TEST_F(TaskEdit, NormalisedReminderLists) {
  // Parses each case's text into an array. Both sides are serialized for comparison, so element
  // order counts.
  auto r = [](const char* text) { return json::parse(text).as_array(); };
  struct Case {
    const char* in;
    const char* out;
  };
  // The last case passes eleven entries, minutes 0 to 10. It comes back as ten, largest lead
  // first, without {minutes:0}.
  const Case cases[] = {
      {R"([])", R"([])"},
      // a week before, a day before, an hour before; repeats dropped
      {R"([{"minutes":60},{"days":1,"time":"09:00"},{"days":7,"time":"09:00"},{"minutes":60},{"days":1,"time":"09:00"}])",
       R"([{"days":7,"time":"09:00"},{"days":1,"time":"09:00"},{"minutes":60}])"},
      // same day: earlier clock time leads; equal leads keep their order
      {R"([{"days":0,"time":"18:00"},{"minutes":1440},{"days":0,"time":"00:00"}])",
       R"([{"minutes":1440},{"days":0,"time":"00:00"},{"days":0,"time":"18:00"}])"},
      {R"([{"minutes":0},{"minutes":1},{"minutes":2},{"minutes":3},{"minutes":4},{"minutes":5},{"minutes":6},
           {"minutes":7},{"minutes":8},{"minutes":9},{"minutes":10}])",
       R"([{"minutes":10},{"minutes":9},{"minutes":8},{"minutes":7},{"minutes":6},{"minutes":5},{"minutes":4},
           {"minutes":3},{"minutes":2},{"minutes":1}])"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json::serialize(normaliseReminders(r(c.in))), json::serialize(r(c.out))) << c.in;
}

TEST_F(TaskEdit, PlacementFallsBackAndClimbs) {
  // Project 5 is an area and project 6 is deleted. Tasks 10 to 13 form a chain in project 1,
  // section 3.
  addProject(1);
  addProject(2);
  addSection(3, 1);
  addSection(4, 2);
  addProject(5, {{"kind", "area"}});
  addProject(6);
  run("project.delete", {{"id", uid(6)}});
  chain(10, 4, {{"projectId", uid(1)}, {"sectionId", uid(3)}});  // depths 0..3

  struct Case {
    const char* what;
    json::object args;
    std::string projectId, sectionId, parentId;
  };
  const std::string null = "null";
  // Each case gives only placement arguments and expects the stored placement. A deleted project,
  // a missing parent or a mismatched section falls back rather than failing. A subtask ignores the
  // project it asks for, and a task asked under depth 3 goes one level up to task 12, so it lands
  // at depth 3.
  const Case cases[] = {
      {"under a task at depth 3: the nearest ancestor with room (depth 2)", {{"parentId", uid(13)}}, uid(1), uid(3), uid(12)},
      {"a subtask takes its parent's project and section", {{"parentId", uid(10)}, {"projectId", uid(2)}}, uid(1), uid(3), uid(10)},
      {"a deleted project: the inbox", {{"projectId", uid(6)}}, null, null, null},
      {"a missing parent: the requested project", {{"parentId", uid(99)}, {"projectId", uid(2)}}, uid(2), null, null},
      {"a section of another project: no section", {{"projectId", uid(1)}, {"sectionId", uid(4)}}, uid(1), null, null},
      {"a section without a project: the inbox", {{"sectionId", uid(4)}}, null, null, null},
  };
  // Counting up from 100 gives each case a fresh id, 101 to 106, so no case collides with the
  // chain or an earlier case.
  int n = 100;
  for (const auto& c : cases) {
    addTask(++n, c.args);
    Record t = task(n);
    EXPECT_EQ(field(t, "projectId"), c.projectId) << c.what;
    EXPECT_EQ(field(t, "sectionId"), c.sectionId) << c.what;
    EXPECT_EQ(field(t, "parentId"), c.parentId) << c.what;
  }

  // Unlike a deleted project, an area is refused outright rather than falling back to the inbox.
  VorselError e = failure("task.create", {{"id", uid(200)}, {"title", "x"}, {"sortKey", "a"}, {"projectId", uid(5)}});
  EXPECT_EQ(e.code(), codes::kValidation);
  EXPECT_EQ(e.message(), "Tasks cannot be placed in an area");
  EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{"projectId", "area"}}));
}

TEST_F(TaskEdit, MoveClimbsWithTheHeightOfTheSubtree) {
  chain(1, 2);  // 1 (depth 0) > 2 (depth 1)
  // Task 2 is at depth 1 and subtree 10 has height 2. Under task 2, task 10 would sit at depth 2
  // and task 12 at depth 4, past the limit of 3. Under task 1 they sit at depths 1 and 3.
  chain(10, 3);  // 10 > 11 > 12: height 2
  // 1 + 1 + 2 > 3 under task 2, so it climbs to task 1.
  run("task.move", {{"id", uid(10)}, {"projectId", nullptr}, {"sectionId", nullptr}, {"parentId", uid(2)}, {"sortKey", "z"}});
  EXPECT_EQ(field(task(10), "parentId"), uid(1));
  // The requested sortKey is kept even though the parent changed.
  EXPECT_EQ(field(task(10), "sortKey"), "z");
  // The inside of the moved subtree is left as it was: task 12 is still under task 11.
  EXPECT_EQ(field(task(12), "parentId"), uid(11));

  // Deleted descendants do not count towards the height.
  chain(20, 4);
  // Chain 20 to 23 has height 3. Without deleted task 22, only task 21 counts, giving height 1.
  // Task 20 then fits at depth 2 under task 2, with task 21 at depth 3, so it does not climb.
  run("task.delete", {{"id", uid(22)}});
  run("task.move", {{"id", uid(20)}, {"projectId", nullptr}, {"sectionId", nullptr}, {"parentId", uid(2)}, {"sortKey", "a"}});
  EXPECT_EQ(field(task(20), "parentId"), uid(2));
}

TEST_F(TaskEdit, MoveInsideItselfIsRefused) {
  chain(1, 3);
  // Targets are the task itself (1) and its grandchild (3); both are refused with a "cycle"
  // detail.
  for (int target : {1, 3}) {
    VorselError e = failure("task.move", {{"id", uid(1)}, {"projectId", nullptr}, {"sectionId", nullptr},
                                          {"parentId", uid(target)}, {"sortKey", "a"}});
    EXPECT_EQ(e.code(), codes::kValidation);
    EXPECT_EQ(e.message(), "A task cannot be moved inside itself");
    EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{"parentId", "cycle"}}));
  }
  // A deleted grandchild still counts.
  run("task.delete", {{"id", uid(3)}});
  // Unlike the height count in the move above, the cycle check also walks through deleted
  // descendants.
  VorselError e = failure("task.move", {{"id", uid(1)}, {"projectId", nullptr}, {"sectionId", nullptr},
                                        {"parentId", uid(3)}, {"sortKey", "a"}});
  EXPECT_EQ(e.message(), "A task cannot be moved inside itself");
}

TEST_F(TaskEdit, TheSubtreeFollowsTheMoveAndKeepsItsShape) {
  addProject(1);
  addSection(2, 1);
  // Only task 10 gets daySortKey d5, through chain's `extra`.
  chain(10, 3, {{"daySortKey", "d5"}});
  // Deleting task 12 shows that a deleted descendant still moves along with its live ancestors.
  run("task.delete", {{"id", uid(12)}});
  run("task.move", {{"id", uid(10)}, {"projectId", uid(1)}, {"sectionId", uid(2)}, {"parentId", nullptr}, {"sortKey", "m"}});
  // Every task in the subtree, deleted task 12 included, takes the new project and section.
  for (int n : {10, 11, 12}) {
    EXPECT_EQ(field(task(n), "projectId"), uid(1)) << n;
    EXPECT_EQ(field(task(n), "sectionId"), uid(2)) << n;
  }
  EXPECT_EQ(field(task(11), "parentId"), uid(10));
  // The move leaves daySortKey unchanged on the moved root.
  EXPECT_EQ(field(task(10), "daySortKey"), "d5");
  // The deleted descendant was rewritten too, so its updatedAt is the move's time.
  EXPECT_EQ(field(task(12), "updatedAt"), now());
  // An update never moves a task.
  run("task.update", {{"id", uid(11)}, {"patch", {{"title", "renamed"}}}});
  // Renaming task 11 leaves it under task 10; placement changes go only through task.move.
  EXPECT_EQ(field(task(11), "parentId"), uid(10));
}

}  // namespace
}  // namespace vorsel
