// Reminder lists as every write of a task stores them.
#include "tasks/task_mutations.h"

#include "dates/dates.h"
#include "model/limits.h"

#include <algorithm>

namespace vorsel {

namespace {

constexpr std::int64_t kMinutesPerDay = 1440;

// A reminder with minutes matches only another reminder with equal minutes. Reminders without
// minutes match on equal days and time. A minutes reminder never equals a days/time one.
bool sameReminder(const json::object& a, const json::object& b) {
  if (a.contains("minutes") || b.contains("minutes"))
    return a.contains("minutes") && b.contains("minutes") && integerOf(a, "minutes") == integerOf(b, "minutes");
  return integerOf(a, "days") == integerOf(b, "days") && textOf(a, "time") == textOf(b, "time");
}

}  // namespace

// A minutes reminder returns its minutes. A days/time reminder counts whole days as 1440 minutes
// each and adds 1440 minus the parsed time. A missing or unparsable time counts as 0, so {days: 2}
// gives 2880 + 1440 = 4320.
std::int64_t reminderLead(const json::object& reminder) {
  if (auto minutes = integerOf(reminder, "minutes")) return *minutes;
  const std::int64_t days = integerOf(reminder, "days").value_or(0);
  const int time = parseTime(textOr(reminder, "time")).value_or(0);
  return days * kMinutesPerDay + (kMinutesPerDay - time);
}

// Skips entries that are not objects and keeps only the first of each set of equal reminders. It
// then sorts by lead, largest first, and equal leads keep their input order. Only the first
// remindersPerTask entries survive, so the largest leads are kept. The pointers in Entry point
// into `reminders`, which outlives the loop.
json::array normaliseReminders(const json::array& reminders) {
  struct Entry {
    const json::object* reminder;
    std::int64_t lead;
  };
  std::vector<Entry> kept;
  kept.reserve(reminders.size());
  for (const json::value& v : reminders) {
    if (!v.is_object()) continue;
    const json::object& r = v.get_object();
    bool repeated = std::any_of(kept.begin(), kept.end(), [&](const Entry& e) { return sameReminder(*e.reminder, r); });
    if (!repeated) kept.push_back({&r, reminderLead(r)});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.lead > b.lead; });
  if (kept.size() > static_cast<std::size_t>(limits::remindersPerTask)) kept.resize(limits::remindersPerTask);
  json::array out;
  out.reserve(kept.size());
  for (const Entry& e : kept) out.emplace_back(*e.reminder);
  return out;
}

}  // namespace vorsel
