// Reminder lists as the task panel shows and edits them.
#include "editing/editing.h"

#include "dates/dates.h"
#include "model/limits.h"
#include "tasks/task_mutations.h"

namespace vorsel {

namespace {

constexpr std::int64_t kMinutesPerDay = 1440;

}  // namespace

// Returns the stored list when it is a non-empty array. Otherwise a task with both a due date and
// a due time gets one implicit entry from reminderMin, which is 0 (at the due time) when absent.
// Any other task gets an empty list, and an empty stored array counts as none stored.
json::array effectiveReminders(const json::object& task) {
  if (const json::value* list = task.if_contains("reminders"); list != nullptr && list->is_array() && !list->get_array().empty()) {
    return list->get_array();
  }
  auto date = textOf(task, "dueDate");
  auto time = textOf(task, "dueTime");
  if (!date || !time) return {};
  return json::array{json::object{{"minutes", integerOf(task, "reminderMin").value_or(0)}}};
}

// Minute entries that are whole days are read as days: 1440 gives the day-before text, 2880 gives
// "2 days" before, and 90 gives a duration. Entries without minutes use days (0 when absent) and a
// time of day.
std::string reminderText(Locale locale, const json::object& entry) {
  if (auto minutes = integerOf(entry, "minutes")) {
    if (*minutes == 0) return t(locale, "reminders.atDueTime");
    if (*minutes % kMinutesPerDay == 0) {
      const std::int64_t days = *minutes / kMinutesPerDay;
      if (days == 1) return t(locale, "reminders.dayBefore");
      return t(locale, "reminders.before", {{"duration", plural(locale, "counts.days", static_cast<double>(days))}});
    }
    return t(locale, "reminders.before", {{"duration", formatDuration(locale, *minutes)}});
  }
  const std::int64_t days = integerOf(entry, "days").value_or(0);
  const std::string time = formatTimeOfDay(locale, textOr(entry, "time"));
  if (days == 0) return t(locale, "reminders.onTheDay", {{"time", time}});
  return plural(locale, "reminders.daysBefore", static_cast<double>(days), {{"time", time}});
}

std::string remindersSummary(Locale locale, const json::array& entries) {
  if (entries.empty()) return t(locale, "reminders.row");
  if (entries.size() == 1 && entries.front().is_object()) return reminderText(locale, entries.front().get_object());
  // Several entries, or one entry that is not an object, are shown as a count.
  return plural(locale, "reminders.count", static_cast<double>(entries.size()));
}

// Appends to the effective list, so an implicit default reminder becomes stored next to the new
// one. A list already at the limit yields nullopt, and the result is normalised.
std::optional<json::array> remindersWith(const json::object& task, const json::object& entry) {
  json::array list = effectiveReminders(task);
  if (list.size() >= static_cast<std::size_t>(limits::remindersPerTask)) return std::nullopt;
  list.push_back(entry);
  return normaliseReminders(list);
}

}  // namespace vorsel
