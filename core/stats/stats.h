// Statistics: what the user got done, counted per local calendar day, and the figures the
// statistics page shows from it.
//
// A completion event is a live, top-level, non-repeating task with status `done` and a
// `completedAt` (on the local date of that instant), or a live completion record of kind `done`
// (on the local date of its `completedAt`; this counts repeating tasks and habits, whatever became
// of the task since). Days are local to the device's time zone, so a day is 23 or 25 hours long
// around a daylight-saving change and an event counts on the day the user saw it happen.
//
// The series is the 180 days ending today, oldest first; every other figure is computed from it.
// The pure functions are safe on any thread; `StatsEvents` lives on the engine loop.
#pragma once

#include "model/record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class EntityStore;
class TaskViews;

inline constexpr int kStatsSeriesDays = 180;
// The choices of the period, in days, and the key the choice is kept under.
inline constexpr std::array<int, 3> kStatsRanges = {7, 30, 90};
inline constexpr std::string_view kStatsRangeKey = "vorsel.statsRange";

// The stored period: "7", "30" or "90"; anything else (or nothing) is 30.
int statsRangeFrom(std::optional<std::string_view> stored);

// Completion events per day. Keeps a digest of the completion records between calls, so a
// recomputation after a change reads only the records that changed.
class StatsEvents {
 public:
  // The events of the `days` days ending `today` (a Date) in `zone`, oldest first. `views` must
  // have been refreshed against `store`.
  std::vector<int> series(const EntityStore& store, const TaskViews& views, std::string_view today,
                          std::string_view zone, int days = kStatsSeriesDays);

 private:
  struct Entry {
    Record record;
    std::int64_t at = 0;  // the instant of a live `done` record, else none
    bool counts = false;
  };
  void refresh(const EntityStore& store);
  const std::vector<std::int64_t>& bounds(std::string_view today, std::string_view zone, int days);

  std::uint64_t version_ = ~0ull;
  std::vector<Entry> entries_;
  std::string boundsKey_;
  std::vector<std::int64_t> bounds_;  // the start of each day, and the end of the last
};

struct StatsOverall {
  int today = 0;
  // Days in a row with an event, back from today when today has one, else from yesterday.
  int streak = 0;
};
StatsOverall statsOverall(const std::vector<int>& series);

struct StatsPeriod {
  int days = 0;                      // n
  std::vector<int> counts;           // the last n days of the series
  int total = 0;
  std::optional<int> previousTotal;  // the n days before, when the series reaches back that far
  double average = 0;                // total / n to one decimal
  std::optional<int> recordIndex;    // into `counts`: the earliest day with the highest count, above 0
  int activeDays = 0;
  int longestStreak = 0;
  std::array<int, 7> weekdays{};     // sums, Monday first
  std::optional<int> bestWeekday;    // the first with the highest sum, above 0
};
// `firstWeekday` is the weekday (0 = Monday) of the series' first day.
StatsPeriod statsPeriod(const std::vector<int>& series, int days, int firstWeekday);

// The change against the previous period in percent: none without a previous total; 100 (or 0 when
// nothing was done now either) after an empty one; else round((total − previous) / previous × 100).
std::optional<int> statsChange(std::optional<int> previousTotal, int total);

// 0 for count ≤ 0 or top ≤ 0; else by count / top: 4 above 0.75, 3 above 0.5, 2 above 0.25, else 1.
int activityLevel(int count, int top);

// The activity grid: 18 weeks of 7 days, Monday first. `start` is the Monday of its first column,
// counted from the last Monday among the last 132 days of the series; days after today are empty.
struct StatsHeatmap {
  std::int64_t start = 0;  // a day number
  int top = 1;             // the highest count among those 132 days, at least 1
};
StatsHeatmap statsHeatmap(const std::vector<int>& series, std::int64_t today);

// Focus time recorded on tasks that are not deleted, summed per project (the empty id gathers the
// tasks without a project), largest first.
struct StatsFocusGroup {
  std::string projectId;
  std::int64_t ms = 0;
};
struct StatsFocus {
  std::vector<StatsFocusGroup> groups;
  std::int64_t totalMs = 0;
};
StatsFocus statsFocus(const EntityStore& store);

}  // namespace vorsel
