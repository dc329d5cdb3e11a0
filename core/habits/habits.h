// Habits: repeating tasks with a schedule of one of seven simple kinds, and what is computed from
// their completion records — the day states of a strip, the current and best streak, the total,
// the overall streak of perfect days and the missed days.
//
// A habit is a task whose `habit` field is {schedule, start}. The schedule is turned into the
// task's repeat rule; `start` is the first day the history counts. Checking a habit off completes
// the task, which leaves a completion record for the occurrence; nothing here is stored.
//
// Days are day numbers (days since 1970-01-01, dates/dates.h); weekdays are 0 = Monday … 6 = Sunday.
// Everything here is a pure function of its arguments, safe on any thread.
#pragma once

#include "i18n/i18n.h"
#include "model/record.h"
#include "tasks/recurrence.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class EntityStore;

// ---- Schedules ------------------------------------------------------------------------------------

enum class HabitKind : std::uint8_t { Daily, Weekdays, Weekends, Weekly, Days, TimesPerWeek, EveryNDays };

// `daily`, `weekdays`, `weekends`, `weekly`, `days`, `timesPerWeek`, `everyNDays`.
std::string_view habitKindName(HabitKind kind);
std::optional<HabitKind> parseHabitKind(std::string_view name);

struct HabitSchedule {
  HabitKind kind = HabitKind::Daily;
  int day = 0;             // weekly: the weekday
  std::vector<int> days;   // days: the weekdays, Monday first, no repeats
  int times = 3;           // timesPerWeek: 1..6
  int n = 2;               // everyNDays: 2..30
  bool operator==(const HabitSchedule&) const = default;
};

// The stored form: {kind}, {kind, day: "MO"}, {kind, days: ["MO", …]}, {kind, times}, {kind, n}.
json::object habitScheduleToJson(const HabitSchedule& schedule);
// Reads a stored or sent schedule. Nothing for an unknown kind or a missing or ill-typed field;
// `days` are put in Monday-first order without repeats, `times` is capped at 6, `n` is rounded and
// clamped to 1..30, and every 1 day reads as `daily`.
std::optional<HabitSchedule> habitScheduleFromJson(const json::value& value);

// The weekdays of "N times a week": ⌊k × 7 ÷ N⌋ for k = 0 … N−1, N capped to 1..6.
std::vector<int> habitSpreadDays(int times);

// The repeat rule of a schedule, canonical. Raises VALIDATION_ERROR "Habit needs at least one day"
// (path "schedule.days", rule "min") for `days` with no day. `n` is rounded and clamped to 1..30;
// 1 gives FREQ=DAILY.
std::string habitRule(const HabitSchedule& schedule);

// The schedule a rule reads back as, for habits whose stored schedule is missing or unknown:
// nothing for a rule that does not parse or has UNTIL, BYMONTHDAY or BYMONTH; DAILY without weekdays
// is `daily` or `everyNDays`; WEEKLY with interval 1 and weekdays is `weekdays`, `weekends`, `daily`
// (all seven), `weekly` (one) or `days`. ("N times a week" comes back as `days`.)
std::optional<HabitSchedule> habitScheduleFromRule(std::string_view rule);

// "3 раза в неделю" for `timesPerWeek`, else the rule's phrase ("по будням", "every day"); empty for
// `days` without a day.
std::string habitScheduleText(const HabitSchedule& schedule, const I18n& i18n);

// ---- History ------------------------------------------------------------------------------------

// What a habit's figures are computed from: its rule, the first day of its history, and the days of
// its live completion records of kind `done` and `skipped` (sorted, no repeats).
struct HabitHistory {
  std::optional<RecurrenceRule> rule;  // none: the rule does not parse, nothing is planned
  std::int64_t start = 0;
  std::vector<std::int64_t> done;
  std::vector<std::int64_t> skipped;

  bool isDone(std::int64_t day) const;
  bool isSkipped(std::int64_t day) const;
};

// The planned days in [from, to]: occurrences of the rule anchored at `start`, never before `start`,
// none past the rule's UNTIL or on and after its pause, at most 20,000.
std::vector<std::int64_t> habitPlannedDays(const HabitHistory& history, std::int64_t from, std::int64_t to);

enum class HabitDayState : std::uint8_t { Done, Skipped, Missed, Due, Off };
std::string_view habitDayStateName(HabitDayState state);

// One state per day of [from, to]: done, else skipped, else (planned) missed before today and due
// from today on, else off.
std::vector<HabitDayState> habitDayStates(const HabitHistory& history, std::int64_t from, std::int64_t to,
                                          std::int64_t today);

struct HabitStreak {
  int current = 0;
  int best = 0;
  int total = 0;
  bool operator==(const HabitStreak&) const = default;
};

// Over the planned days from the later of `start` and today − 400 to today: a done day adds one, a
// skipped day and today itself leave the count, any other planned day resets it. `total` counts the
// done days from `start` to today.
HabitStreak habitStreak(const HabitHistory& history, std::int64_t today);

// Days in a row, back from today, on which every planned habit is done or skipped; days with
// nothing planned are passed over, and today does not end the run. 0 without habits.
int habitOverallStreak(const std::vector<const HabitHistory*>& histories, std::int64_t today);

struct HabitMissed {
  int planned = 0;
  int missed = 0;
  bool operator==(const HabitMissed&) const = default;
};

// Over the planned days from today − `days` (or each habit's start when `days` is nothing) to
// yesterday: those not skipped count as planned, and those not done as missed.
HabitMissed habitMissed(const std::vector<const HabitHistory*>& histories, std::int64_t today,
                        std::optional<int> days);

// ---- Habits in the store ---------------------------------------------------------------------------

struct HabitItem {
  Record task;
  std::string id;
  std::optional<HabitSchedule> schedule;  // the stored one, else the one its rule reads back as
  HabitHistory history;
};

// Every live, top-level task with `habit` set, a rule and a status other than `canceled`, ordered by
// `sortKey` then id; with `workspaceId`, only that workspace's. A missing or invalid `start` counts
// from the day the task was created (in `zone`), else from today.
std::vector<HabitItem> habitList(const EntityStore& store, std::int64_t today, std::string_view zone,
                                 std::optional<std::string_view> workspaceId = std::nullopt);

// ---- Creating and editing ----------------------------------------------------------------------------

// The first day of a habit with this rule seen from `today`: its first occurrence on or after today,
// or today when there is none.
std::string habitStartDay(std::string_view rule, std::string_view today);

}  // namespace vorsel
