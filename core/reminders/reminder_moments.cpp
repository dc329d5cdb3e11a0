// When a task's reminders fire, which tasks may remind, and what the notification says.
#include "reminders/reminders.h"

#include "clock/day_clock.h"
#include "dates/dates.h"
#include "editing/editing.h"
#include "model/schemas.h"
#include "reminders/detail/reminder_instants.h"
#include "store/entity_store.h"
#include "views/view_texts.h"

#include <algorithm>

namespace vorsel {

namespace {

constexpr std::int64_t kMinutesPerDay = 1440;

// Rounds toward negative infinity, so a negative minute count lands on the earlier day:
// floorDiv(-1, 1440) is -1, where plain division gives 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

std::string momentText(std::int64_t wallMinutes) {
  const std::int64_t day = floorDiv(wallMinutes, kMinutesPerDay);
  // Because of the floor division the remainder is always 0 to 1439, e.g. minute 545 of a day
  // formats as that day's 09:05.
  return formatDate(fromDayNumber(day)) + "T" + formatTime(static_cast<int>(wallMinutes - day * kMinutesPerDay));
}

bool wellFormed(const json::value& entry) {
  std::vector<ErrorDetail> issues;
  // An entry with any schema issue is skipped instead of failing the task's whole list.
  checkReminder(entry, "reminders", issues);
  return issues.empty();
}

}  // namespace

std::vector<std::string> reminderMoments(const json::object& task) {
  auto dueDate = textOf(task, "dueDate");
  auto date = dueDate ? parseDate(*dueDate) : std::nullopt;
  // Without a parseable due date a task has no moments at all.
  if (!date) return {};
  const std::int64_t day = toDayNumber(*date);
  auto dueTimeText = textOf(task, "dueTime");
  const std::optional<int> dueTime = dueTimeText ? parseTime(*dueTimeText) : std::nullopt;

  std::vector<std::string> out;
  for (const json::value& entry : effectiveReminders(task)) {
    if (!wellFormed(entry)) continue;
    const json::object& e = entry.get_object();
    if (auto minutes = integerOf(e, "minutes")) {
      // An offset in minutes counts back from the due time, so it is dropped when the task has no
      // valid time: due 09:00 (540) with 30 minutes gives 510, that day's 08:30.
      if (!dueTime) continue;
      out.push_back(momentText(day * kMinutesPerDay + *dueTime - *minutes));
    } else {
      const std::int64_t days = integerOf(e, "days").value_or(0);
      // `days` before the due date at the entry's `time`, with a missing `days` meaning the same
      // day and a missing time meaning 00:00; days 1 at "18:00" is the evening before.
      out.push_back(momentText((day - days) * kMinutesPerDay + parseTime(textOr(e, "time")).value_or(0)));
    }
  }
  // Sorted as text, and duplicates removed so two entries naming the same moment fire once.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool remindsUser(const json::object& task, std::string_view userId) {
  if (!isLive(&task)) return false;
  const std::string_view status = textOr(task, "status");
  if (status != "open" && status != "in_progress") return false;
  const json::value* marks = task.if_contains("marks");
  // With no marks array, every open or in-progress live task reminds.
  if (marks == nullptr || !marks->is_array()) return true;
  const std::string_view dueDate = textOr(task, "dueDate");
  for (const json::value& mark : marks->get_array()) {
    if (!mark.is_object()) continue;
    const json::object& m = mark.get_object();
    if (textOr(m, "userId") != userId) continue;
    // A mark belongs to the occurrence of its date; an undated mark to the task as a whole.
    auto markDate = textOf(m, "date");
    // Only this user's mark silences, and only if it is undated or dated on the current due date;
    // a mark for another date does not.
    if (!markDate || *markDate == dueDate) return false;
  }
  return true;
}

namespace detail {

// The instants of a task's moments in `zone`.
std::vector<std::int64_t> reminderInstants(const json::object& task, std::string_view zone) {
  std::vector<std::int64_t> out;
  for (const std::string& moment : reminderMoments(task)) {
    // The date is the moment's first ten characters and the time follows the "T" at position ten.
    out.push_back(localDateTimeMs(std::string_view(moment).substr(0, 10), *parseTime(std::string_view(moment).substr(11)), zone));
  }
  return out;
}

DueReminder dueReminderOf(const std::string& id, const json::object& task, std::int64_t at, std::string_view zone) {
  DueReminder r;
  r.taskId = id;
  r.title = std::string(textOr(task, "title"));
  r.at = at;
  r.dueDate = std::string(textOr(task, "dueDate"));
  auto time = textOf(task, "dueTime");
  // `dueTime` and `dueAt` are set only when the task's time parses; `dueAt` is the due moment read
  // as a local time of `zone`.
  if (time && parseTime(*time)) {
    r.dueTime = std::string(*time);
    r.dueAt = localDateTimeMs(r.dueDate, *parseTime(*time), zone);
  }
  return r;
}

}  // namespace detail

std::vector<DueReminder> dueReminders(const EntityStore& store, std::int64_t from, std::int64_t to,
                                      std::string_view userId, std::string_view zone) {
  std::vector<DueReminder> out;
  store.forEach(EntityType::Task, [&](const Record& task) {
    if (!task || !remindsUser(*task, userId)) return;
    const std::string id(textOr(*task, "id"));
    for (std::int64_t at : detail::reminderInstants(*task, zone)) {
      // The window is open at `from` and closed at `to`, so back-to-back windows sharing a
      // boundary never report one instant twice.
      if (at > from && at <= to) out.push_back(detail::dueReminderOf(id, *task, at, zone));
    }
  });
  // Ordered by instant, then task id.
  std::sort(out.begin(), out.end(), [](const DueReminder& a, const DueReminder& b) {
    return a.at != b.at ? a.at < b.at : a.taskId < b.taskId;
  });
  return out;
}

std::string reminderBody(Locale locale, const DueReminder& reminder, std::string_view firingDate) {
  // A timed task firing on its own due day gets the short body with just the time; otherwise the
  // relative day is named, plus the time when there is one.
  if (reminder.dueTime && reminder.dueDate == firingDate) {
    return t(locale, "reminders.body", {{"time", formatTimeOfDay(locale, *reminder.dueTime)}});
  }
  std::string when = relativeDateText(locale, reminder.dueDate, firingDate);
  if (reminder.dueTime) when += ", " + formatTimeOfDay(locale, *reminder.dueTime);
  return t(locale, "reminders.bodyDue", {{"when", when}});
}

bool usesOwnReminderSound(const ReminderSettings& settings) {
  // A custom sound counts only once one is stored; any other name means no own sound.
  if (settings.sound == "custom") return settings.customSoundStored;
  return settings.sound == "chime" || settings.sound == "bell" || settings.sound == "pop" || settings.sound == "cash";
}

}  // namespace vorsel
