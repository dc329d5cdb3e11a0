/*
 * Converts habit schedules between their stored JSON form, their recurrence rule and a display
 * phrase, and computes a habit's figures from its history. habitList is the entry point from the
 * store: it keeps the qualifying habit tasks, takes the stored schedule or reads one back from the
 * rule, fixes the start day, and gathers done and skipped completion days into sorted vectors
 * without repeats. Every figure function first asks habitPlannedDays for the rule's occurrences in
 * a range, then checks each one against those vectors by binary search, so the vectors must stay
 * sorted.
 */
#include "habits/habits.h"

#include "clock/day_clock.h"
#include "dates/dates.h"
#include "model/values.h"
#include "store/entity_store.h"
#include "store/ordering_keys.h"

#include <algorithm>
#include <cmath>

namespace vorsel {

namespace {

constexpr std::string_view kWeekdayCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
// Upper bound on the days one habitPlannedDays call returns, which limits the loop over very wide
// ranges.
constexpr std::size_t kMaxPlanned = 20000;
// Streaks look back at most this many days before today, which bounds the planned days fetched per
// habit.
constexpr std::int64_t kStreakWindow = 400;

std::optional<std::int64_t> dayOf(std::string_view date) {
  auto parsed = parseDate(date);
  if (!parsed) return std::nullopt;
  return toDayNumber(*parsed);
}

// Accepts only a string whose code weekdayCodeIndex recognizes; the result is its Monday-first
// position.
std::optional<int> weekdayOf(const json::value& v) {
  if (!v.is_string()) return std::nullopt;
  const int i = weekdayCodeIndex(std::string_view(v.get_string().data(), v.get_string().size()));
  if (i < 0) return std::nullopt;
  return i;
}

// A whole number from a JSON number (rounded), or nothing.
std::optional<int> roundedNumber(const json::value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->to_number<double>();
  if (!std::isfinite(d)) return std::nullopt;
  // Rounding and then clamping to ±1,000,000 keeps the cast to int in range: 2.6 gives 3 and 1e12
  // gives 1000000. NaN and infinities have already been refused.
  return static_cast<int>(std::clamp(std::round(d), -1e6, 1e6));
}

// Planned-day lists and both history vectors are kept ascending, and this binary search relies on
// that.
bool contains(const std::vector<std::int64_t>& sorted, std::int64_t day) {
  return std::binary_search(sorted.begin(), sorted.end(), day);
}

RecurrenceRule weeklyOn(const std::vector<int>& days) {
  RecurrenceRule r;
  r.freq = RecurrenceFrequency::Weekly;
  for (int d : days) r.byDay.push_back(RecurrenceWeekday{static_cast<std::int8_t>(d), 0});
  return r;
}

// Monday-first, no repeats.
std::vector<int> ordered(std::vector<int> days) {
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return days;
}

}  // namespace

std::string_view habitKindName(HabitKind kind) {
  switch (kind) {
    case HabitKind::Daily: return "daily";
    case HabitKind::Weekdays: return "weekdays";
    case HabitKind::Weekends: return "weekends";
    case HabitKind::Weekly: return "weekly";
    case HabitKind::Days: return "days";
    case HabitKind::TimesPerWeek: return "timesPerWeek";
    case HabitKind::EveryNDays: return "everyNDays";
  }
  // Reached only for a value outside the seven enumerators, which reads as daily.
  return "daily";
}

std::optional<HabitKind> parseHabitKind(std::string_view name) {
  for (HabitKind k : {HabitKind::Daily, HabitKind::Weekdays, HabitKind::Weekends, HabitKind::Weekly, HabitKind::Days,
                      HabitKind::TimesPerWeek, HabitKind::EveryNDays}) {
    if (habitKindName(k) == name) return k;
  }
  return std::nullopt;
}

json::object habitScheduleToJson(const HabitSchedule& s) {
  json::object o{{"kind", habitKindName(s.kind)}};
  switch (s.kind) {
    // Out-of-range weekdays are clamped into the code table instead of indexing past it; `times`
    // is clamped to 1..6, while `n` is written as held.
    case HabitKind::Weekly: o["day"] = kWeekdayCodes[std::clamp(s.day, 0, 6)]; break;
    case HabitKind::Days: {
      json::array days;
      for (int d : ordered(s.days)) days.emplace_back(kWeekdayCodes[std::clamp(d, 0, 6)]);
      o["days"] = std::move(days);
      break;
    }
    case HabitKind::TimesPerWeek: o["times"] = std::clamp(s.times, 1, 6); break;
    case HabitKind::EveryNDays: o["n"] = s.n; break;
    default: break;
  }
  return o;
}

std::optional<HabitSchedule> habitScheduleFromJson(const json::value& value) {
  if (!value.is_object()) return std::nullopt;
  const json::object& o = value.get_object();
  auto kind = parseHabitKind(textOr(o, "kind"));
  if (!kind) return std::nullopt;
  HabitSchedule s;
  s.kind = *kind;
  switch (*kind) {
    case HabitKind::Weekly: {
      const json::value* day = o.if_contains("day");
      auto d = day ? weekdayOf(*day) : std::nullopt;
      if (!d) return std::nullopt;
      s.day = *d;
      break;
    }
    // Any unknown weekday code rejects the whole schedule. An empty array is accepted here;
    // habitRule is what refuses a `days` schedule with no day.
    case HabitKind::Days: {
      const json::value* days = o.if_contains("days");
      if (days == nullptr || !days->is_array()) return std::nullopt;
      for (const json::value& d : days->get_array()) {
        auto w = weekdayOf(d);
        if (!w) return std::nullopt;
        s.days.push_back(*w);
      }
      s.days = ordered(std::move(s.days));
      break;
    }
    case HabitKind::TimesPerWeek: {
      auto times = roundedNumber(o.if_contains("times"));
      if (!times) return std::nullopt;
      // A sent 7.4 rounds to 7 and is capped to 6; 0 becomes 1.
      s.times = std::clamp(*times, 1, 6);
      break;
    }
    case HabitKind::EveryNDays: {
      auto n = roundedNumber(o.if_contains("n"));
      if (!n) return std::nullopt;
      // A sent 0.4 rounds to 0, clamps to 1 and so becomes daily; 45 becomes 30.
      s.n = std::clamp(*n, 1, 30);
      // Every single day is the daily schedule (a stored `everyNDays` counts from 2).
      if (s.n == 1) s = HabitSchedule{};
      break;
    }
    default: break;
  }
  return s;
}

std::vector<int> habitSpreadDays(int times) {
  const int n = std::clamp(times, 1, 6);
  std::vector<int> out;
  // Integer division spreads the days: 3 gives 0, 2, 4 (Monday, Wednesday, Friday); 6 gives 0 … 5,
  // which leaves Sunday out.
  for (int k = 0; k < n; ++k) out.push_back(k * 7 / n);
  return out;
}

// Daily and everyNDays use the default-constructed rule, the latter with only its interval set to
// the clamped n. Every other kind becomes a weekly rule on its weekdays.
std::string habitRule(const HabitSchedule& s) {
  RecurrenceRule r;
  switch (s.kind) {
    case HabitKind::Daily: break;
    case HabitKind::Weekdays: r = weeklyOn({0, 1, 2, 3, 4}); break;
    case HabitKind::Weekends: r = weeklyOn({5, 6}); break;
    case HabitKind::Weekly: r = weeklyOn({std::clamp(s.day, 0, 6)}); break;
    case HabitKind::Days: {
      std::vector<int> days = ordered(s.days);
      std::erase_if(days, [](int d) { return d < 0 || d > 6; });
      if (days.empty())
        throw VorselError(codes::kValidation, "Habit needs at least one day", {ErrorDetail{"schedule.days", "min"}});
      // A `days` schedule naming all seven weekdays keeps the default rule, the same as daily.
      if (days.size() < 7) r = weeklyOn(days);
      break;
    }
    case HabitKind::TimesPerWeek: r = weeklyOn(habitSpreadDays(s.times)); break;
    case HabitKind::EveryNDays: r.interval = std::clamp(s.n, 1, 30); break;
  }
  return formatRecurrenceRule(r);
}

// Only rules a habit schedule can express are read back, and a weekly rule must have interval 1
// and at least one weekday.
std::optional<HabitSchedule> habitScheduleFromRule(std::string_view text) {
  auto rule = tryParseRecurrenceRule(text);
  if (!rule || rule->until || !rule->byMonthDay.empty() || !rule->byMonth.empty()) return std::nullopt;
  HabitSchedule s;
  if (rule->freq == RecurrenceFrequency::Daily && rule->byDay.empty()) {
    if (rule->interval == 1) return s;
    s.kind = HabitKind::EveryNDays;
    // The interval is taken as parsed, without the 2..30 clamp of habitScheduleFromJson.
    s.n = rule->interval;
    return s;
  }
  if (rule->freq != RecurrenceFrequency::Weekly || rule->interval != 1 || rule->byDay.empty()) return std::nullopt;
  std::vector<int> days;
  for (const RecurrenceWeekday& d : rule->byDay) days.push_back(d.weekday);
  days = ordered(std::move(days));
  // Matching uses the sorted weekday list without repeats, so BYDAY=FR,MO,WE reads as `days` [0,
  // 2, 4]; the rule of a three-times-a-week habit comes back the same way.
  if (days == std::vector<int>{0, 1, 2, 3, 4}) {
    s.kind = HabitKind::Weekdays;
  } else if (days == std::vector<int>{5, 6}) {
    s.kind = HabitKind::Weekends;
  } else if (days.size() == 7) {
    s.kind = HabitKind::Daily;
  } else if (days.size() == 1) {
    s.kind = HabitKind::Weekly;
    s.day = days.front();
  } else {
    s.kind = HabitKind::Days;
    s.days = std::move(days);
  }
  return s;
}

std::string habitScheduleText(const HabitSchedule& schedule, const I18n& i18n) {
  // timesPerWeek is phrased by its count, because its rule's fixed spread days would otherwise be
  // described as particular weekdays.
  if (schedule.kind == HabitKind::TimesPerWeek) return i18n.plural("habits.timesPerWeek", std::clamp(schedule.times, 1, 6));
  if (schedule.kind == HabitKind::Days && schedule.days.empty()) return {};  // no day picked yet
  return recurrenceText(habitRule(schedule), RecurrenceMode::Schedule, i18n).value_or(std::string());
}

// ---- History ------------------------------------------------------------------------------------

bool HabitHistory::isDone(std::int64_t day) const { return contains(done, day); }
bool HabitHistory::isSkipped(std::int64_t day) const { return contains(skipped, day); }

std::vector<std::int64_t> habitPlannedDays(const HabitHistory& h, std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> out;
  if (!h.rule) return out;
  const std::int64_t first = std::max(from, h.start);
  if (first > to) return out;
  // Asking for the next occurrence after first − 1 makes `first` itself count when it is an
  // occurrence. The loop stops past `to`, when the rule yields no more days, or at kMaxPlanned.
  std::optional<std::int64_t> x = nextOccurrenceDay(*h.rule, first - 1, h.start);
  while (x && *x <= to && out.size() < kMaxPlanned) {
    out.push_back(*x);
    x = nextOccurrenceDay(*h.rule, *x, h.start);
  }
  return out;
}

std::string_view habitDayStateName(HabitDayState state) {
  switch (state) {
    case HabitDayState::Done: return "done";
    case HabitDayState::Skipped: return "skipped";
    case HabitDayState::Missed: return "missed";
    case HabitDayState::Due: return "due";
    case HabitDayState::Off: return "off";
  }
  return "off";
}

std::vector<HabitDayState> habitDayStates(const HabitHistory& h, std::int64_t from, std::int64_t to, std::int64_t today) {
  std::vector<HabitDayState> out;
  if (to < from) return out;
  // Done and skipped come before the plan, so a completion on an unplanned day still shows as
  // done. Planned days are fetched once for the whole range and then looked up day by day.
  const std::vector<std::int64_t> planned = habitPlannedDays(h, from, to);
  out.reserve(static_cast<std::size_t>(to - from + 1));
  for (std::int64_t d = from; d <= to; ++d) {
    if (h.isDone(d)) {
      out.push_back(HabitDayState::Done);
    } else if (h.isSkipped(d)) {
      out.push_back(HabitDayState::Skipped);
    } else if (contains(planned, d)) {
      out.push_back(d < today ? HabitDayState::Missed : HabitDayState::Due);
    } else {
      out.push_back(HabitDayState::Off);
    }
  }
  return out;
}

HabitStreak habitStreak(const HabitHistory& h, std::int64_t today) {
  HabitStreak s;
  // Walks the planned days oldest first. Example: planned 10, 11 and 12 with today = 12, done on
  // 10 and 11, nothing on 12, gives current 2 and best 2, because the pending today does not
  // reset. Had 11 been skipped instead, current would be 1. `best` only sees days inside the
  // window.
  for (std::int64_t d : habitPlannedDays(h, std::max(h.start, today - kStreakWindow), today)) {
    if (h.isDone(d)) {
      ++s.current;
      s.best = std::max(s.best, s.current);
    } else if (!h.isSkipped(d) && d != today) {
      s.current = 0;
    }
  }
  // Counts done days in [start, today] by bounds on the sorted vector; the streak window does not
  // apply here, and done days before start or after today are left out.
  const auto first = std::lower_bound(h.done.begin(), h.done.end(), h.start);
  const auto last = std::upper_bound(h.done.begin(), h.done.end(), today);
  s.total = first < last ? static_cast<int>(last - first) : 0;
  return s;
}

int habitOverallStreak(const std::vector<const HabitHistory*>& histories, std::int64_t today) {
  if (histories.empty()) return 0;
  struct Plan {
    const HabitHistory* history;
    std::vector<std::int64_t> days;  // planned days of its streak window
  };
  std::vector<Plan> plans;
  // `earliest` starts at today + 1 and drops to the oldest window start, so the backward walk
  // covers every plan; each habit's planned days are fetched once here.
  std::int64_t earliest = today + 1;
  for (const HabitHistory* h : histories) {
    const std::int64_t from = std::max(h->start, today - kStreakWindow);
    earliest = std::min(earliest, from);
    plans.push_back(Plan{h, habitPlannedDays(*h, from, today)});
  }
  int count = 0;
  // Walks back from today. A day counts only when at least one habit is planned on it and every
  // planned habit is done or skipped. Example: an unfinished today, then two fully kept days,
  // gives 2; any earlier broken day ends the run.
  for (std::int64_t d = today; d >= earliest; --d) {
    bool anyPlanned = false;
    bool allKept = true;
    for (const Plan& p : plans) {
      if (!contains(p.days, d)) continue;
      anyPlanned = true;
      if (!p.history->isDone(d) && !p.history->isSkipped(d)) allKept = false;
    }
    if (!anyPlanned) continue;
    if (allKept) {
      ++count;
    } else if (d != today) {
      break;
    }
  }
  return count;
}

HabitMissed habitMissed(const std::vector<const HabitHistory*>& histories, std::int64_t today, std::optional<int> days) {
  HabitMissed m;
  for (const HabitHistory* h : histories) {
    // With `days`, the range starts that many days before today, and habitPlannedDays still clips
    // it to the start; without `days`, it starts at each habit's own start. Today is excluded
    // because it can still be done.
    const std::int64_t from = days ? today - *days : h->start;
    for (std::int64_t d : habitPlannedDays(*h, from, today - 1)) {
      if (h->isSkipped(d)) continue;
      ++m.planned;
      if (!h->isDone(d)) ++m.missed;
    }
  }
  return m;
}

// ---- Habits in the store ---------------------------------------------------------------------------

std::vector<HabitItem> habitList(const EntityStore& store, std::int64_t today, std::string_view zone,
                                 std::optional<std::string_view> workspaceId) {
  std::vector<HabitItem> out;
  store.forEach(EntityType::Task, [&](const Record& r) {
    const json::object& t = *r;
    const json::value* habit = t.if_contains("habit");
    // A habit is only a live task whose `habit` is an object, with no parent, not canceled and
    // with a nonempty repeat rule; the workspace filter applies only when one is given.
    if (habit == nullptr || !habit->is_object() || !isLive(r)) return;
    if (!textOr(t, "parentId").empty() || textOr(t, "status") == "canceled") return;
    const std::string_view rule = textOr(t, "recurrenceRule");
    if (rule.empty()) return;
    if (workspaceId && textOr(t, "workspaceId") != *workspaceId) return;
    HabitItem item;
    item.task = r;
    item.id = std::string(textOr(t, "id"));
    const json::object& h = habit->get_object();
    // A stored schedule that fails to parse falls back to the one read from the rule, which may
    // itself be nothing.
    if (const json::value* s = h.if_contains("schedule")) item.schedule = habitScheduleFromJson(*s);
    if (!item.schedule) item.schedule = habitScheduleFromRule(rule);
    // Planned days come from the task's own rule, parsed separately from the schedule; an
    // unparsable rule leaves it empty.
    item.history.rule = tryParseRecurrenceRule(rule);
    // The start day is the habit's `start` when it is a valid date, else the local date of
    // `createdAt` in `zone`, else today.
    if (auto start = dayOf(textOr(h, "start"))) {
      item.history.start = *start;
    } else if (auto created = localDateOfTimestamp(textOr(t, "createdAt"), zone); created && dayOf(*created)) {
      item.history.start = *dayOf(*created);
    } else {
      item.history.start = today;
    }
    out.push_back(std::move(item));
  });
  for (HabitItem& item : out) {
    // Completions are matched by taskId; records that are not live, lack a parsable
    // occurrenceDate, or have any other kind are dropped.
    for (const Record& c : store.list(EntityType::TaskCompletion, "taskId", item.id)) {
      if (!isLive(c)) continue;
      auto day = dayOf(textOr(*c, "occurrenceDate"));
      if (!day) continue;
      const std::string_view kind = textOr(*c, "kind");
      if (kind == "done") {
        item.history.done.push_back(*day);
      } else if (kind == "skipped") {
        item.history.skipped.push_back(*day);
      }
    }
    // Sorting and removing repeats give contains() and the streak bounds the order they need; two
    // records for the same day count once.
    for (auto* days : {&item.history.done, &item.history.skipped}) {
      std::sort(days->begin(), days->end());
      days->erase(std::unique(days->begin(), days->end()), days->end());
    }
  }
  // Ordered by compareByKey on the task records, with id breaking ties so equal keys still give a
  // fixed order.
  std::sort(out.begin(), out.end(), [](const HabitItem& a, const HabitItem& b) {
    if (int c = compareByKey(a.task, b.task); c != 0) return c < 0;
    return a.id < b.id;
  });
  return out;
}

// Falls back to the given today string, unchanged, when the rule has no occurrence on or after it.
std::string habitStartDay(std::string_view rule, std::string_view today) {
  return firstOccurrenceOnOrAfter(rule, today).value_or(std::string(today));
}

}  // namespace vorsel
