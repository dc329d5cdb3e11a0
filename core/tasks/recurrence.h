// Repeat rules: their grammar, canonical text, date arithmetic, series ends, future occurrences and
// the phrase shown to people.
//
// A repeating task is one task record whose `recurrenceRule` holds a rule in a subset of iCalendar's
// RRULE syntax with one private extension (X-PAUSE), and whose `recurrenceMode` says where the next
// date is counted from: `schedule` follows the rule's calendar from the current due date,
// `after_completion` counts from the day the task was completed. Habits use the same engine.
//
// Dates are calendar dates with neither time nor zone, proleptic Gregorian. The text functions take
// and return Date texts ("YYYY-MM-DD"); the `...Day` functions work on day numbers (days since
// 1970-01-01, as in dates/dates.h) and are the ones to call in loops. The engine never looks at a
// due time.
//
// Grammar, case-insensitive on input, stored upper-case:
//   [RRULE:]PART(;PART)*   PART = KEY=VALUE, empty parts skipped, each key at most once
//   FREQ       DAILY | WEEKLY | MONTHLY | YEARLY (required)
//   INTERVAL   1..99 (1 when absent)
//   BYDAY      comma list of [±ordinal]MO..SU; ordinals −5..5 except 0, only with MONTHLY
//   BYMONTHDAY comma list of −31..31 except 0 (negative counts from the month's end); MONTHLY/YEARLY
//   BYMONTH    comma list of 1..12; only with YEARLY
//   UNTIL      YYYYMMDD[THHMMSS[Z]], last allowed date, inclusive (the time is ignored)
//   COUNT      1..9999, the whole series including completed occurrences
//   X-PAUSE    YYYYMMDD[THHMMSS[Z]], from that date on nothing is produced
//   WKST       accepted and ignored: weeks start on Monday
// BYDAY and BYMONTHDAY cannot be combined, nor UNTIL and COUNT.
//
// Where this differs from RFC 5545 on purpose: a month day beyond the month's length falls on its last
// day (BYMONTHDAY=31 gives April 30, a February 29 anchor gives February 28 in common years) instead of
// being skipped; UNTIL is an inclusive date; weeks always start on Monday; the anchor itself is an
// occurrence only when it matches the rule; there are no hours, minutes, BYSETPOS, BYYEARDAY or
// BYWEEKNO; BYDAY ordinals only mean "n-th weekday of the month".
//
// Everything here is a pure function of its arguments, safe on any thread. Functions that take rule
// text and are used on stored records tolerate a rule that no longer parses (they answer "nothing");
// the ones that build a rule to be stored raise the rule's VorselError instead.
#pragma once

#include "model/errors.h"
#include "model/record.h"

#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class I18n;

enum class RecurrenceFrequency : std::uint8_t { Daily, Weekly, Monthly, Yearly };

enum class RecurrenceMode : std::uint8_t { Schedule, AfterCompletion };

// `schedule` / `after_completion`; nothing for any other text.
std::optional<RecurrenceMode> parseRecurrenceMode(std::string_view text);
std::string_view recurrenceModeName(RecurrenceMode mode);

// One BYDAY element: a weekday (0 = Monday … 6 = Sunday) and an ordinal (0 when absent; 2 = the second
// such weekday of the month, −1 = the last).
struct RecurrenceWeekday {
  std::int8_t weekday = 0;
  std::int8_t nth = 0;
  bool operator==(const RecurrenceWeekday&) const = default;
};

// A parsed rule. Lists keep the order (and any repeats) in which they were written; short lists live
// inside the value, so parsing a usual rule does not allocate.
struct RecurrenceRule {
  RecurrenceFrequency freq = RecurrenceFrequency::Daily;
  int interval = 1;                                                // 1..99
  boost::container::small_vector<RecurrenceWeekday, 7> byDay;
  boost::container::small_vector<std::int8_t, 6> byMonthDay;       // −31..31, not 0
  boost::container::small_vector<std::int8_t, 4> byMonth;          // 1..12
  std::optional<std::int64_t> until;                               // day number, inclusive
  std::optional<int> count;                                        // 1..9999
  std::optional<std::int64_t> pausedFrom;                          // day number

  bool operator==(const RecurrenceRule&) const = default;
};

// ---- Text form ---------------------------------------------------------------------------------

// Reads a rule. A rule that breaks the grammar raises VALIDATION_ERROR with the message
// "Invalid recurrence rule: " + reason and one detail {path "recurrenceRule", rule "rrule"}; the
// reasons are "empty", `malformed part "…"`, "… is not supported", "duplicate …", "FREQ is required",
// "… must be an integer", "… out of range", `BYDAY value "…"`, "BYDAY ordinals are supported only for
// MONTHLY", "BYMONTHDAY requires MONTHLY or YEARLY", "BYMONTH requires YEARLY", "BYDAY and BYMONTHDAY
// cannot be combined", "UNTIL and COUNT cannot be combined", "… must be YYYYMMDD", "… is not a valid
// date".
RecurrenceRule parseRecurrenceRule(std::string_view text);

// The same without raising: nothing when the rule does not parse, with the reason in `reason` when
// one is asked for. This is the call for stored rules read on every view refresh.
std::optional<RecurrenceRule> tryParseRecurrenceRule(std::string_view text, std::string* reason = nullptr);

// The error parseRecurrenceRule raises for `reason`.
VorselError recurrenceRuleError(std::string_view reason);

// The canonical text every stored rule has: FREQ, then INTERVAL (unless 1), BYDAY, BYMONTHDAY,
// BYMONTH, UNTIL, COUNT, X-PAUSE, each only when present, joined by ";".
std::string formatRecurrenceRule(const RecurrenceRule& rule);

// Parse, then format: "RRULE:freq=daily;count=3" → "FREQ=DAILY;COUNT=3". Raises like parse.
std::string normalizeRecurrenceRule(std::string_view text);

// ---- Dates of a series ---------------------------------------------------------------------------

// True when `day` is an occurrence of the series that starts at `anchor` (until and pause aside).
bool isOccurrenceDay(const RecurrenceRule& rule, std::int64_t day, std::int64_t anchor);

// The first occurrence strictly after `after` of the series anchored at `anchor`, looking at most
// 400 × interval + 400 days ahead; nothing past the rule's UNTIL, on or after its pause, past the
// scan bound or past 9999-12-31.
std::optional<std::int64_t> nextOccurrenceDay(const RecurrenceRule& rule, std::int64_t after,
                                              std::int64_t anchor);
std::optional<std::string> nextOccurrence(const RecurrenceRule& rule, std::string_view after,
                                          std::string_view anchor);

// The first occurrence on or after `date` of the series anchored at `date` itself, so a weekly rule
// without weekdays or a monthly rule without month days starts on `date`. Used to date a task that
// gets a new rule. Nothing when the rule does not parse or has no such occurrence.
std::optional<std::int64_t> firstOccurrenceOnOrAfterDay(const RecurrenceRule& rule, std::int64_t date);
std::optional<std::string> firstOccurrenceOnOrAfter(const RecurrenceRule& rule, std::string_view date);
std::optional<std::string> firstOccurrenceOnOrAfter(std::string_view ruleText, std::string_view date);

// The due date after a completion on `completedOn`. `used` is the number of completed occurrences
// including the one just made; when the rule has COUNT and `used` ≥ COUNT the series is over.
// In `after_completion` mode, or without a due date, the series restarts at the completion day;
// in `schedule` mode it continues from the due date and skips every occurrence up to the completion
// day. Nothing when the series is over, paused or has no further date (or the rule does not parse).
std::optional<std::string> nextAfterCompletion(const RecurrenceRule& rule, RecurrenceMode mode,
                                               std::optional<std::string_view> dueDate,
                                               std::string_view completedOn,
                                               std::optional<int> used = std::nullopt);
std::optional<std::string> nextAfterCompletion(std::string_view ruleText, RecurrenceMode mode,
                                               std::optional<std::string_view> dueDate,
                                               std::string_view completedOn,
                                               std::optional<int> used = std::nullopt);

// ---- End of a series -------------------------------------------------------------------------------

enum class RecurrenceEndKind : std::uint8_t { Never, Until, Count, Pause };

// How a series ends, as shown and edited: `pause` {from `date`}, `until` {`date`}, `never`, or
// `count` {`times` = occurrences still left}.
struct RecurrenceEnd {
  RecurrenceEndKind kind = RecurrenceEndKind::Never;
  std::string date;   // Date text, for Until and Pause
  double times = 0;   // for Count
  bool operator==(const RecurrenceEnd&) const = default;
};

// JSON form {kind, date} / {kind, from} / {kind} / {kind, times} and back; fromJson gives nothing for
// an unknown kind, a missing or invalid date, or a missing or non-finite number of times.
json::object recurrenceEndToJson(const RecurrenceEnd& end);
std::optional<RecurrenceEnd> recurrenceEndFromJson(const json::object& value);

// The end of a rule after `used` completed occurrences: pause first, then until, then never (no
// COUNT), then count with times = max(0, COUNT − used). A rule that does not parse ends `never`.
RecurrenceEnd recurrenceEndOf(const RecurrenceRule& rule, int used);
RecurrenceEnd recurrenceEndOf(std::string_view ruleText, int used);

// The rule with its end replaced, canonical: UNTIL = the date for `until`, COUNT =
// min(9999, used + max(1, round(times))) for `count` (so COUNT counts the completed occurrences too),
// X-PAUSE = the date for `pause`; the other two cleared. Raises the rule's error when `ruleText` does
// not parse or the end's date is not a valid Date.
std::string withRecurrenceEnd(std::string_view ruleText, const RecurrenceEnd& end, int used);

// The rule to store when a user types `newRule` for a task whose rule was `oldRule`: `newRule`
// unchanged when there is no old rule, the old one does not parse, the new one does not parse or the
// new one has its own UNTIL, COUNT or pause; otherwise the new rule (canonical) with the old rule's
// UNTIL, COUNT and pause.
std::string keepRecurrenceEnd(std::optional<std::string_view> oldRule, std::string_view newRule);

// True when the rule parses and has a pause.
bool isRecurrencePaused(std::optional<std::string_view> ruleText);

// ---- Future occurrences for the views ----------------------------------------------------------------

// The window of an occurrence listing, as day numbers: occurrences in [from, to] are listed; `today`
// keeps overdue series from listing anything before tomorrow.
struct OccurrenceWindow {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t today = 0;
};

// Appends to `out` the future occurrences of a series whose current occurrence (the real task) is
// `due`, after `used` completed occurrences: never `due` itself, nothing on or before `today`, at most
// 400 items, and with COUNT only the occurrences the series still has after the current one. Reuse
// `out` across calls: the listing then allocates nothing.
void listOccurrences(const RecurrenceRule& rule, RecurrenceMode mode, std::int64_t due,
                     const OccurrenceWindow& window, int used, std::vector<std::int64_t>& out);

// The same for a task record: appends nothing unless the task has a rule that parses and a due date
// and is live, top-level, not a habit and open or in progress. `used` is the number of the task's live
// completion records.
void listTaskOccurrences(const json::object& task, const OccurrenceWindow& window, int used,
                         std::vector<std::int64_t>& out);

// The listing as Date texts, for callers outside hot loops.
std::vector<std::string> occurrenceListing(const json::object& task, std::string_view from,
                                           std::string_view to, std::string_view today, int used);

// ---- The phrase for people ----------------------------------------------------------------------------
// (I18n comes from i18n/i18n.h.)

// "по будням", "каждые 2 недели (пн, чт) · после выполнения", "every 5th of the month · 3 more times":
// the rule in the dictionary's language, with the mode, the pause, UNTIL and (when `used` is known)
// the occurrences left as suffixes. Nothing when the rule does not parse.
std::optional<std::string> recurrenceText(const RecurrenceRule& rule, RecurrenceMode mode,
                                          const I18n& i18n, std::optional<int> used = std::nullopt);
std::optional<std::string> recurrenceText(std::string_view ruleText, RecurrenceMode mode,
                                          const I18n& i18n, std::optional<int> used = std::nullopt);

}  // namespace vorsel
