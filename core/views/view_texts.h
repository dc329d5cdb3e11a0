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

// How one row is drawn.
struct RowOptions {
  bool showProject = false;
  // A future occurrence of a repeating task on this day (a preview row).
  std::optional<std::int64_t> occurrenceDay;
  // The row every future occurrence of the task shares, shown under its day: a preview row whose
  // `due` is null and whose `time` holds the time of day (or null).
  bool previewTemplate = false;
};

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

  // Writes a task row (see writeTaskRow) and keeps its text: the same task in the same state (its
  // record, subtask counts, first blocker, tags, project and completions unchanged) is written again
  // by copying. Call `beginRound` once per computation so that rows no longer shown are dropped in
  // time.
  void row(JsonWriter& out, const TaskViews& views, const TaskEntry& task, const RowOptions& options);
  void beginRound();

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

  struct RowKey {
    const void* record;
    std::int64_t day;
    bool showProject;
    bool operator==(const RowKey&) const = default;
  };
  struct RowKeyHash {
    std::size_t operator()(const RowKey& k) const {
      std::size_t h = std::hash<const void*>{}(k.record);
      h ^= std::hash<std::int64_t>{}(k.day) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
      return h ^ (k.showProject ? 0x5bd1e995u : 0u);
    }
  };
  // What a row shows besides its own record. Projects and tags are stood for by their type's
  // version: any change to one of them writes the rows again. The blocker record is held, so no new
  // record can take its address while it is remembered.
  struct RowInputs {
    Progress progress;
    Record blocker;
    std::uint64_t projectVersion = 0;  // 0: the row shows no project
    std::uint64_t tagVersion = 0;      // 0: the task has no tags
    int used = 0;
    bool operator==(const RowInputs&) const = default;
  };
  struct CachedRow {
    Record task;  // the record the text was written from
    RowInputs inputs;
    std::string text;
    std::uint64_t round = 0;
  };
  // Rows by task index: plain, with the project, preview templates.
  std::vector<CachedRow> slots_[3];
  // Rows of single future occurrences, by record and day.
  std::unordered_map<RowKey, CachedRow, RowKeyHash> occurrences_;
  std::uint64_t round_ = 0;
};


// Writes the content of one task row as a JSON object:
//   id, title, status, closed (done or canceled), priority, preview (a future occurrence),
//   time      (preview templates only) the time of day or null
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
