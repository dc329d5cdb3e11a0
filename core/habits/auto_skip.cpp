/*
 * Moves overdue habits forward once after the first finished sync. statusChanged waits for the
 * first idle status with a last sync time and checks two preference flags. skipMissedHabits then
 * walks habitList, computes each overdue habit's next date as if it were completed yesterday, and
 * moveHabit writes that date through replica mutations and carries subtasks along. settled_ is the
 * only state: once set, later statuses do nothing, even if the flags are turned on afterwards.
 */
#include "habits/auto_skip.h"

#include "dates/dates.h"
#include "habits/habits.h"
#include "replica/replica.h"
#include "sync/sync_engine.h"

#include <deque>

namespace vorsel {

namespace {

bool flag(const Preferences& preferences, std::string_view key) {
  // Only a JSON boolean true counts; a missing object, a missing key or the text "true" gives
  // false.
  if (!preferences) return false;
  const json::value* v = preferences->if_contains(key);
  return v != nullptr && v->is_bool() && v->get_bool();
}

void moveHabit(Replica& replica, const json::object& task, std::string_view oldDue, const std::string& next) {
  const std::string id(textOr(task, "id"));
  replica.mutate("task.update", json::object{{"id", id}, {"patch", json::object{{"dueDate", next}}}});
  // Breadth-first over parentId, so every descendant is reached, not only direct children.
  std::deque<std::string> queue{id};
  while (!queue.empty()) {
    const std::string parent = std::move(queue.front());
    queue.pop_front();
    for (const Record& child : replica.store().list(EntityType::Task, "parentId", parent)) {
      // A subtask that is not live is skipped together with its whole subtree.
      if (!isLive(child)) continue;
      const std::string childId(textOr(*child, "id"));
      queue.push_back(childId);
      if (textOr(*child, "status") == "done") replica.mutate("task.reopen", json::object{{"id", childId}});
      const std::string_view due = textOr(*child, "dueDate");
      // Dates are compared as text. Repeating subtasks, undated ones and ones due after the old
      // date keep their dates.
      if (textOr(*child, "recurrenceRule").empty() && !due.empty() && due <= oldDue)
        replica.mutate("task.update", json::object{{"id", childId}, {"patch", json::object{{"dueDate", next}}}});
    }
  }
}

}  // namespace

int skipMissedHabits(Replica& replica, std::string_view today) {
  auto todayDate = parseDate(today);
  // An unreadable `today` moves nothing.
  if (!todayDate) return 0;
  const std::int64_t day = toDayNumber(*todayDate);
  const std::string yesterday = formatDate(fromDayNumber(day - 1));
  int moved = 0;
  for (const HabitItem& habit : habitList(replica.store(), day, "UTC", std::string_view(replica.workspaceId()))) {
    const json::object& task = *habit.task;
    const std::string_view status = textOr(task, "status");
    const std::string_view due = textOr(task, "dueDate");
    // An empty status counts as active. The due date must be valid and before today.
    if ((status != "open" && status != "in_progress" && !status.empty()) || !isValidDate(due) || due >= today) continue;
    int used = 0;
    // Only live completion records count toward the rule's use count.
    for (const Record& c : replica.store().list(EntityType::TaskCompletion, "taskId", habit.id)) used += isLive(c) ? 1 : 0;
    // A missing or unknown mode is treated as Schedule.
    const RecurrenceMode mode = parseRecurrenceMode(textOr(task, "recurrenceMode")).value_or(RecurrenceMode::Schedule);
    std::optional<std::string> next =
        nextAfterCompletion(textOr(task, "recurrenceRule"), mode, due, yesterday, used);
    // No next date means the series is over, and the habit stays overdue.
    if (!next) continue;
    try {
      moveHabit(replica, task, due, *next);
      ++moved;
    } catch (const VorselError&) {
      // The replica refused (closed, or the record changed shape): the habit waits for the next run.
    }
  }
  return moved;
}

bool HabitAutoSkip::statusChanged(const SyncStatus& status, Replica& replica, const Preferences& preferences,
                                  std::string_view today) {
  // Statuses that fail this check do not use up the single run.
  if (settled_ || status.state != sync_state::kIdle || !status.lastSyncedAt) return false;
  // settled_ is set before the flag checks, so flags that are off at the first idle status mean no
  // skip for the rest of the run.
  settled_ = true;
  if (!flag(preferences, "habits") || !flag(preferences, "habitAutoSkip") || replica.closed()) return false;
  skipMissedHabits(replica, today);
  return true;
}

}  // namespace vorsel
