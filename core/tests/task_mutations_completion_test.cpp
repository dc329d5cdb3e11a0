// Completing tasks and occurrences of repeating tasks, taking a completion back, and reopening.
#include "domain_mutations_support.h"

#include "model/schemas.h"

namespace vorsel {
namespace {

using testing::field;
using testing::uid;

// The fixture drives task.complete with ids made by uid(n) and reads completion records back by
// number.
class TaskCompletion : public testing::MutationsTest {
 protected:
  // `occurrence` is null for a plain task and is the occurrence's date for a repeating one.
  // `completionN` names the completion record's id, and `completedOn` is the day the next
  // occurrence is counted from.
  void complete(int n, json::value occurrence, int completionN, const char* completedOn = "2024-03-01") {
    run("task.complete", {{"id", uid(n)}, {"completionId", uid(completionN)}, {"occurrenceDate", occurrence},
                          {"completedOn", completedOn}});
  }
  // Completion ids 900+n keep each task's id apart from the ids 50 to 54 that the tests pick by
  // hand.
  void completeOnce(int n) { complete(n, nullptr, 900 + n); }
  Record completion(int n) { return get(EntityType::TaskCompletion, n); }
};

TEST_F(TaskCompletion, ATaskAndItsActiveDescendantsCloseTogether) {
  addTask(1);
  addSubtask(2, 1);
  addSubtask(3, 2);
  addSubtask(4, 1);
  // Task 4 is closed first and on its own, so closing its parent later must leave its completedAt
  // alone.
  completeOnce(4);
  const std::string earlier = now();
  // Closing task 1 also closes 2 and, through 2, task 3, all with the same completedAt.
  completeOnce(1);
  for (int n : {1, 2, 3}) {
    EXPECT_EQ(field(task(n), "status"), "done") << n;
    EXPECT_EQ(field(task(n), "completedAt"), now()) << n;
  }
  EXPECT_EQ(field(task(4), "completedAt"), earlier);
  // A plain task leaves no completion record; only occurrences of repeating tasks do, as the tests
  // below show.
  EXPECT_EQ(store().size(EntityType::TaskCompletion), 0u);

  // A second completion of a closed task does nothing.
  auto before = testing::contents(store());
  completeOnce(1);
  EXPECT_EQ(testing::contents(store()), before);
}

TEST_F(TaskCompletion, UndoReopensOnlyWhatTheSameCompletionClosed) {
  addTask(1);
  addSubtask(2, 1);
  addSubtask(3, 1);
  completeOnce(3);
  completeOnce(1);
  const std::string closedAt = now();
  // task.undoComplete acts only when `completedAt` equals the time the task was closed; completion
  // id 999 names no record here.
  auto undo = [&](const std::string& at) {
    run("task.undoComplete", {{"id", uid(1)}, {"completionId", uid(999)}, {"previousDueDate", nullptr},
                              {"previousStatus", "in_progress"}, {"completedAt", at}});
  };
  undo("2024-01-01T00:00:00.000Z");  // not this completion
  EXPECT_EQ(field(task(1), "status"), "done");

  // With the matching time, task 1 takes `previousStatus`, while task 2, closed by that same
  // completion, goes back to open.
  undo(closedAt);
  EXPECT_EQ(field(task(1), "status"), "in_progress");
  EXPECT_EQ(field(task(1), "completedAt"), "null");
  EXPECT_EQ(field(task(2), "status"), "open");
  EXPECT_EQ(field(task(3), "status"), "done");  // closed earlier, on its own

  // Reopened and completed again: the old undo no longer applies.
  completeOnce(1);
  // Completing again gave task 1 a different completedAt, so the old time no longer matches.
  undo(closedAt);
  EXPECT_EQ(field(task(1), "status"), "done");
}

TEST_F(TaskCompletion, ARepeatingTaskMovesToItsNextOccurrenceAndResetsItsSubtasks) {
  addTask(1, {{"recurrenceRule", "FREQ=DAILY"}, {"dueDate", "2024-02-29"}, {"dueTime", "09:00"},
              {"dueTz", "Europe/Moscow"}});
  // The task is in progress before completion; the next occurrence starts open.
  run("task.update", {{"id", uid(1)}, {"patch", {{"status", "in_progress"}}}});
  addSubtask(2, 1);                                                          // done below
  addSubtask(3, 2, {{"dueDate", "2024-02-29"}});                             // done below, dated
  addSubtask(4, 1, {{"dueDate", "2024-02-28"}});                             // overdue
  addSubtask(5, 1, {{"dueDate", "2024-03-10"}});                             // later: untouched
  addSubtask(6, 1, {{"dueDate", "2024-02-20"}, {"recurrenceRule", "FREQ=WEEKLY"}});  // repeats itself
  addSubtask(7, 1, {{"dueDate", "2024-02-20"}});                             // deleted
  completeOnce(2);
  run("task.delete", {{"id", uid(7)}});

  // The occurrence 2024-02-29 is completed on 2024-03-01. The daily rule's next date after that
  // day is 2024-03-02, so 2024-03-01 is skipped.
  complete(1, "2024-02-29", 50, "2024-03-01");
  Record t = task(1);
  EXPECT_EQ(field(t, "status"), "open");
  EXPECT_EQ(field(t, "dueDate"), "2024-03-02");  // the next occurrence after today
  EXPECT_EQ(field(t, "dueTime"), "09:00");
  EXPECT_EQ(field(t, "dueTz"), "Europe/Moscow");
  EXPECT_EQ(field(t, "completedAt"), "null");

  // The done subtask reopens with its marks emptied.
  EXPECT_EQ(field(task(2), "status"), "open");
  EXPECT_EQ(field(task(2), "marks"), "[]");
  // Task 3, which was done and dated the completed occurrence, reopens and follows the parent to
  // 2024-03-02. Task 4, which was overdue, moves there too.
  EXPECT_EQ(field(task(3), "status"), "open");
  EXPECT_EQ(field(task(3), "dueDate"), "2024-03-02");
  EXPECT_EQ(field(task(4), "dueDate"), "2024-03-02");
  // Subtasks with a later date, with a rule of their own, or that are deleted all keep their
  // dates.
  EXPECT_EQ(field(task(5), "dueDate"), "2024-03-10");
  EXPECT_EQ(field(task(6), "dueDate"), "2024-02-20");
  EXPECT_EQ(field(task(7), "dueDate"), "2024-02-20");

  Record c = completion(50);
  ASSERT_TRUE(c);
  // The whole record is compared as text, which fixes the field order and every value, including
  // the null deletedAt and the kind "done".
  EXPECT_EQ(json::serialize(*c), R"({"id":")" + uid(50) + R"(","workspaceId":")" + testing::kWorkspace +
                                     R"(","createdBy":")" + testing::kUser + R"(","createdAt":")" + now() +
                                     R"(","updatedAt":")" + now() + R"(","deletedAt":null,"taskId":")" + uid(1) +
                                     R"(","occurrenceDate":"2024-02-29","kind":"done","completedAt":")" + now() + R"("})");
  // checkRecord reports no errors against the TaskCompletion schema.
  EXPECT_TRUE(checkRecord(EntityType::TaskCompletion, *c).empty());
}

TEST_F(TaskCompletion, AfterCompletionModeCountsFromTheCompletionDay) {
  addTask(1, {{"recurrenceRule", "FREQ=DAILY;INTERVAL=3"}, {"recurrenceMode", "after_completion"},
              {"dueDate", "2024-02-26"}});
  // Three days from the completion day 2024-03-01 gives 2024-03-04. The rule's own dates from
  // 2024-02-26 would fall on 2024-02-29 and 2024-03-03.
  complete(1, "2024-02-26", 50, "2024-03-01");
  EXPECT_EQ(field(task(1), "dueDate"), "2024-03-04");
}

TEST_F(TaskCompletion, ACompletedOccurrenceIsNeverCompletedTwice) {
  addTask(1, {{"recurrenceRule", "FREQ=DAILY"}, {"dueDate", "2024-03-01"}});
  complete(1, "2024-03-01", 50);
  ASSERT_EQ(field(task(1), "dueDate"), "2024-03-02");
  auto before = testing::contents(store());
  complete(1, "2024-03-01", 51);  // a second click on the old occurrence
  complete(1, "2024-03-02", 50);  // the same completion id again
  EXPECT_EQ(testing::contents(store()), before);
}

TEST_F(TaskCompletion, ASeriesWithACountEndsOnItsLastOccurrence) {
  addTask(1, {{"recurrenceRule", "FREQ=DAILY;COUNT=3"}, {"dueDate", "2024-03-01"}});
  // COUNT=3 from 2024-03-01 gives the occurrences 03-01, 03-02 and 03-03.
  complete(1, "2024-03-01", 51);
  complete(1, "2024-03-02", 52);
  EXPECT_EQ(field(task(1), "status"), "open");
  EXPECT_EQ(field(task(1), "dueDate"), "2024-03-03");
  // The last occurrence closes the series as done and keeps its last date, instead of moving on.
  complete(1, "2024-03-03", 53);
  EXPECT_EQ(field(task(1), "status"), "done");
  EXPECT_EQ(field(task(1), "completedAt"), now());
  EXPECT_EQ(field(task(1), "dueDate"), "2024-03-03");

  // Undoing the last one brings the series back with its occurrence.
  run("task.undoComplete", {{"id", uid(1)}, {"completionId", uid(53)}, {"previousDueDate", "2024-03-03"},
                            {"previousStatus", "open"}, {"completedAt", nullptr}});
  EXPECT_EQ(field(task(1), "status"), "open");
  // The undone completion is soft-deleted, not removed, which is what a replayed undo later
  // checks.
  EXPECT_NE(field(completion(53), "deletedAt"), "null");
  // A new completion id closes the series again.
  complete(1, "2024-03-03", 54);
  EXPECT_EQ(field(task(1), "status"), "done");
}

TEST_F(TaskCompletion, APausedSeriesWaitsWithoutADate) {
  addTask(1, {{"recurrenceRule", "FREQ=DAILY;X-PAUSE=20240302"}, {"dueDate", "2024-03-01"},
              {"dueTime", "09:00"}, {"dueTz", "Europe/Moscow"}});
  addSubtask(2, 1);
  addSubtask(3, 1, {{"dueDate", "2024-02-28"}});
  completeOnce(2);
  // The next daily date after 2024-03-01 is 2024-03-02, the X-PAUSE date, so the task is left
  // without a date, time or zone.
  complete(1, "2024-03-01", 50);
  Record t = task(1);
  EXPECT_EQ(field(t, "status"), "open");
  EXPECT_EQ(field(t, "dueDate"), "null");
  EXPECT_EQ(field(t, "dueTime"), "null");
  EXPECT_EQ(field(t, "dueTz"), "null");
  EXPECT_EQ(field(task(2), "status"), "open");
  // The overdue subtask keeps its old date, unlike when the series moves on to a next date.
  EXPECT_EQ(field(task(3), "dueDate"), "2024-02-28");
}

TEST_F(TaskCompletion, UndoOfAnOccurrenceRestoresTheDateAndExactlyTheClosedSubtasks) {
  addTask(1, {{"recurrenceRule", "FREQ=WEEKLY"}, {"dueDate", "2024-02-26"}});
  addSubtask(2, 1);
  addSubtask(3, 1);
  addSubtask(4, 1, {{"dueDate", "2024-02-26"}});
  addSubtask(5, 1, {{"dueDate", "2024-03-20"}});
  completeOnce(2);
  completeOnce(3);
  // Weekly from 2024-02-26, completed on 2024-02-27, the next date is 2024-03-04.
  complete(1, "2024-02-26", 50, "2024-02-27");
  ASSERT_EQ(field(task(1), "dueDate"), "2024-03-04");
  // Subtask 4, dated the completed occurrence, moved with it.
  ASSERT_EQ(field(task(4), "dueDate"), "2024-03-04");
  const std::string closedAt = field(completion(50), "completedAt");

  // Only the listed subtasks close again.
  run("task.undoComplete", {{"id", uid(1)}, {"completionId", uid(50)}, {"previousDueDate", "2024-02-26"},
                            {"previousStatus", "open"}, {"completedAt", nullptr},
                            {"doneSubtasks", json::array{uid(2)}}});
  // The occurrence date comes back, and so does subtask 4's.
  EXPECT_EQ(field(task(1), "dueDate"), "2024-02-26");
  // Only the ids in doneSubtasks close again, with the completion's own completedAt. Subtask 3 was
  // done before too but is not listed, so it stays open.
  EXPECT_EQ(field(task(2), "status"), "done");
  EXPECT_EQ(field(task(2), "completedAt"), closedAt);
  EXPECT_EQ(field(task(3), "status"), "open");
  EXPECT_EQ(field(task(4), "dueDate"), "2024-02-26");
  EXPECT_EQ(field(task(5), "dueDate"), "2024-03-20");
  // The completion record is soft-deleted at the time of the undo.
  EXPECT_EQ(field(completion(50), "deletedAt"), now());

  // Replayed, the undo finds its record deleted and does nothing.
  auto before = testing::contents(store());
  // Applied, these different previous values would change the task, so the unchanged store shows
  // the deleted record stops the undo.
  run("task.undoComplete", {{"id", uid(1)}, {"completionId", uid(50)}, {"previousDueDate", "2024-01-01"},
                            {"previousStatus", "in_progress"}, {"completedAt", nullptr}});
  EXPECT_EQ(testing::contents(store()), before);
}

TEST_F(TaskCompletion, UndoNeverTakesBackAnotherTasksOccurrence) {
  addTask(1, {{"recurrenceRule", "FREQ=DAILY"}, {"dueDate", "2024-03-01"}});
  addTask(2, {{"recurrenceRule", "FREQ=DAILY"}, {"dueDate", "2024-03-01"}});
  complete(1, "2024-03-01", 50);
  auto before = testing::contents(store());
  // Completion 50 belongs to task 1, so naming task 2 matches nothing.
  run("task.undoComplete", {{"id", uid(2)}, {"completionId", uid(50)}, {"previousDueDate", "2024-02-01"},
                            {"previousStatus", "open"}, {"completedAt", nullptr}});
  EXPECT_EQ(testing::contents(store()), before);
}

TEST_F(TaskCompletion, ReopeningASubtaskReopensItsClosedAncestorsOnly) {
  addTask(1);
  addSubtask(2, 1);
  addSubtask(3, 2);
  completeOnce(1);
  // Reopening the deepest subtask walks up and reopens 2 and 1, clearing completedAt on each.
  run("task.reopen", {{"id", uid(3)}});
  for (int n : {1, 2, 3}) {
    EXPECT_EQ(field(task(n), "status"), "open") << n;
    EXPECT_EQ(field(task(n), "completedAt"), "null") << n;
  }
  completeOnce(1);
  // Reopening the middle task reopens its closed parent.
  run("task.reopen", {{"id", uid(2)}});
  EXPECT_EQ(field(task(1), "status"), "open");
  EXPECT_EQ(field(task(2), "status"), "open");
  EXPECT_EQ(field(task(3), "status"), "done");  // descendants are not touched

  auto before = testing::contents(store());
  run("task.reopen", {{"id", uid(2)}});  // already open
  // A reopen that has nothing to do writes nothing.
  EXPECT_EQ(testing::contents(store()), before);
}

}  // namespace
}  // namespace vorsel
