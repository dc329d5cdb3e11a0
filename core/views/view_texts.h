// The texts task views show: relative dates, day headers, times, durations, repeat phrases, and
// the content of one task row.
//
// Relative date of a day d days from today: 0 "Сегодня" / "Today", 1 "Завтра" / "Tomorrow",
// −1 "Вчера" / "Yesterday", 2 to 6 the short weekday ("пт", "Fri"); any other day the day and short
// month ("12 окт", "Oct 12"), with the year when it is not the current one. Day headers are the long
// weekday, day and month, first letter upper-case ("Понедельник, 14 сентября"). Times are "HH:mm" in
// Russian and "h:mm AM" in English.
//
// `ViewTexts` caches what it formats for one language and one today; make a new one when either
// changes. Lives on one thread.
#pragma once

#include "i18n/i18n.h"
#include "views/json_writer.h"
#include "views/task_views.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorsel {

// The relative date text of `date` seen from `today` (both Date texts); empty for an invalid date.
std::string relativeDateText(Locale locale, std::string_view date, std::string_view today);
// The day header of a date; empty for an invalid date.
std::string dayHeaderText(Locale locale, std::string_view date);

// The colour a due date is shown in: overdue (an active task due before today), today, or neither.
enum class DateTone : std::uint8_t { Normal, Accent, Danger };
std::string_view dateToneName(DateTone tone);

class ViewTexts {
 public:
  ViewTexts(Locale locale, std::int64_t today);

  Locale locale() const { return locale_; }
  std::int64_t today() const { return today_; }
  const I18n& i18n() const { return i18n_; }

  const std::string& relativeDate(std::int64_t day);
  const std::string& longDate(std::int64_t day);
  const std::string& date(std::int64_t day);  // "YYYY-MM-DD"
  std::string time(std::string_view hhmm) const { return formatTimeOfDay(locale_, hhmm); }
  const std::string& duration(int minutes);
  // The repeat phrase of a task, or empty when its rule does not parse.
  const std::string& ruleText(const TaskEntry& task, int used);

  std::string t(std::string_view key, TextValues values = {}) const { return i18n_.t(key, values); }
  std::string plural(std::string_view key, double count, TextValues values = {}) const {
    return i18n_.plural(key, count, values);
  }
  // A cached dictionary text without placeholders.
  const std::string& text(std::string_view key);

 private:
  Locale locale_;
  std::int64_t today_;
  I18n i18n_;
  std::unordered_map<std::int64_t, std::string> relative_;
  std::unordered_map<std::int64_t, std::string> long_;
  std::unordered_map<std::int64_t, std::string> dates_;
  std::unordered_map<int, std::string> durations_;
  std::unordered_map<std::string, std::string> rules_;
  std::unordered_map<std::string, std::string> texts_;
};

// How one row is drawn.
struct RowOptions {
  bool showProject = false;
  // A future occurrence of a repeating task on this day (a preview row).
  std::optional<std::int64_t> occurrenceDay;
};

// Writes the content of one task row as a JSON object:
//   id, title, status, closed (done or canceled), priority, preview (a future occurrence),
//   blocker   {id, title, hint} of the first blocker that is live and active, or null
//   due       {date, text (relative date and time), tone: normal | accent | danger}, or null
//   repeat    {habit, label (the habit label), hint (the repeat phrase)}, or null
//   duration  text or null
//   subtasks  {done, total, text "d/t", tone: normal | success} when the task has live children,
//             else null
//   statusLabel  "В работе" / "In progress" for a task in progress, else null
//   hasDescription, tags [{id, name "#name", color}], project {id, name, color} or null
void writeTaskRow(JsonWriter& out, const TaskViews& views, ViewTexts& texts, const TaskEntry& task,
                  const RowOptions& options = {});

}  // namespace vorsel
