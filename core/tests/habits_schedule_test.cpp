// Habit schedules and the figures of a habit's history: rules of the seven kinds, reading a rule
// back, day states, streaks across month, year and daylight-saving ends, the overall streak and the
// missed days.
#include "dates/dates.h"
#include "habits/habits.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

std::int64_t day(std::string_view date) { return toDayNumber(*parseDate(date)); }

json::value parse(std::string_view text) { return json::parse(text); }

TEST(HabitSchedules, EachKindTurnsIntoItsRule) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"kind":"daily"})", "FREQ=DAILY"},
      {R"({"kind":"weekdays"})", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"},
      {R"({"kind":"weekends"})", "FREQ=WEEKLY;BYDAY=SA,SU"},
      {R"({"kind":"weekly","day":"WE"})", "FREQ=WEEKLY;BYDAY=WE"},
      // Days come out Monday first whatever order they were picked in; all seven is daily.
      {R"({"kind":"days","days":["FR","MO","FR"]})", "FREQ=WEEKLY;BYDAY=MO,FR"},
      {R"({"kind":"days","days":["SU","SA","FR","TH","WE","TU","MO"]})", "FREQ=DAILY"},
      {R"({"kind":"timesPerWeek","times":1})", "FREQ=WEEKLY;BYDAY=MO"},
      {R"({"kind":"timesPerWeek","times":2})", "FREQ=WEEKLY;BYDAY=MO,TH"},
      {R"({"kind":"timesPerWeek","times":3})", "FREQ=WEEKLY;BYDAY=MO,WE,FR"},
      {R"({"kind":"timesPerWeek","times":4})", "FREQ=WEEKLY;BYDAY=MO,TU,TH,SA"},
      {R"({"kind":"timesPerWeek","times":5})", "FREQ=WEEKLY;BYDAY=MO,TU,WE,FR,SA"},
      {R"({"kind":"timesPerWeek","times":6})", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA"},
      {R"({"kind":"timesPerWeek","times":9})", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA"},
      {R"({"kind":"everyNDays","n":3})", "FREQ=DAILY;INTERVAL=3"},
      {R"({"kind":"everyNDays","n":2.6})", "FREQ=DAILY;INTERVAL=3"},
      {R"({"kind":"everyNDays","n":45})", "FREQ=DAILY;INTERVAL=30"},
      {R"({"kind":"everyNDays","n":1})", "FREQ=DAILY"},
  };
  for (const auto& [schedule, rule] : cases) {
    auto s = habitScheduleFromJson(parse(schedule));
    ASSERT_TRUE(s) << schedule;
    EXPECT_EQ(habitRule(*s), rule) << schedule;
  }
}

TEST(HabitSchedules, UnknownOrBrokenSchedulesReadAsNothingAndNoDayIsAnError) {
  for (std::string_view bad : {R"({"kind":"hourly"})", R"({"kind":"weekly"})", R"({"kind":"weekly","day":"XX"})",
                               R"({"kind":"days","days":"MO"})", R"({"kind":"timesPerWeek"})", R"("daily")", "null"}) {
    EXPECT_FALSE(habitScheduleFromJson(parse(bad))) << bad;
  }
  auto none = habitScheduleFromJson(parse(R"({"kind":"days","days":[]})"));
  ASSERT_TRUE(none);
  try {
    habitRule(*none);
    ADD_FAILURE() << "a schedule without days made a rule";
  } catch (const VorselError& e) {
    EXPECT_EQ(e.message(), "Habit needs at least one day");
  }
}

TEST(HabitSchedules, RulesReadBackIntoSchedules) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"FREQ=DAILY", R"({"kind":"daily"})"},
      {"FREQ=DAILY;INTERVAL=4", R"({"kind":"everyNDays","n":4})"},
      {"FREQ=WEEKLY;BYDAY=FR,TH,WE,TU,MO", R"({"kind":"weekdays"})"},
      {"FREQ=WEEKLY;BYDAY=SU,SA", R"({"kind":"weekends"})"},
      {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA,SU", R"({"kind":"daily"})"},
      {"FREQ=WEEKLY;BYDAY=TH", R"({"kind":"weekly","day":"TH"})"},
      // "3 times a week" has no rule of its own: it comes back as its days.
      {"FREQ=WEEKLY;BYDAY=MO,WE,FR", R"({"kind":"days","days":["MO","WE","FR"]})"},
  };
  for (const auto& [rule, schedule] : cases) {
    auto s = habitScheduleFromRule(rule);
    ASSERT_TRUE(s) << rule;
    EXPECT_EQ(json::serialize(habitScheduleToJson(*s)), schedule) << rule;
  }
  for (std::string_view none : {"FREQ=WEEKLY", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO", "FREQ=DAILY;UNTIL=20261231",
                                "FREQ=MONTHLY;BYMONTHDAY=1", "FREQ=YEARLY;BYMONTH=3", "FREQ=DAILY;BYDAY=MO", "nonsense"}) {
    EXPECT_FALSE(habitScheduleFromRule(none)) << none;
  }
}

HabitSchedule schedule(HabitKind kind, int times = 3, int n = 2) {
  HabitSchedule s;
  s.kind = kind;
  s.times = times;
  s.n = n;
  return s;
}

TEST(HabitSchedules, PhrasesInBothLanguages) {
  HabitSchedule walk = schedule(HabitKind::TimesPerWeek, 3);
  EXPECT_EQ(habitScheduleText(walk, I18n(Locale::Ru)), "3 раза в неделю");
  EXPECT_EQ(habitScheduleText(schedule(HabitKind::TimesPerWeek, 5), I18n(Locale::Ru)), "5 раз в неделю");
  EXPECT_EQ(habitScheduleText(schedule(HabitKind::TimesPerWeek, 1), I18n(Locale::En)), "1 time a week");
  EXPECT_EQ(habitScheduleText(schedule(HabitKind::Weekdays), I18n(Locale::Ru)), "по будням");
  EXPECT_EQ(habitScheduleText(schedule(HabitKind::Weekdays), I18n(Locale::En)), "every weekday");
  EXPECT_EQ(habitScheduleText(schedule(HabitKind::EveryNDays, 3, 5), I18n(Locale::Ru)), "каждые 5 дней");
  EXPECT_EQ(habitScheduleText(schedule(HabitKind::Days), I18n(Locale::Ru)), "");
}

// A history written as dates.
HabitHistory history(std::string_view rule, std::string_view start, std::vector<std::string_view> done,
                     std::vector<std::string_view> skipped = {}) {
  HabitHistory h;
  h.rule = tryParseRecurrenceRule(rule);
  h.start = day(start);
  for (auto d : done) h.done.push_back(day(d));
  for (auto d : skipped) h.skipped.push_back(day(d));
  std::sort(h.done.begin(), h.done.end());
  std::sort(h.skipped.begin(), h.skipped.end());
  return h;
}

TEST(HabitHistories, Streaks) {
  struct Case {
    std::string_view name;
    HabitHistory history;
    std::string_view today;
    HabitStreak expected;  // current, best, total
  };
  const Case cases[] = {
      {"today not yet done does not break the run",
       history("FREQ=DAILY", "2026-09-01", {"2026-09-12", "2026-09-13"}), "2026-09-14", {2, 2, 2}},
      {"a missed yesterday resets it",
       history("FREQ=DAILY", "2026-09-01", {"2026-09-11", "2026-09-12"}), "2026-09-14", {0, 2, 2}},
      {"today done counts",
       history("FREQ=DAILY", "2026-09-12", {"2026-09-12", "2026-09-13", "2026-09-14"}), "2026-09-14", {3, 3, 3}},
      {"a skipped day neither breaks nor extends",
       history("FREQ=DAILY", "2026-09-10", {"2026-09-10", "2026-09-11", "2026-09-13"}, {"2026-09-12"}), "2026-09-14",
       {3, 3, 3}},
      {"across the year end", history("FREQ=DAILY", "2025-12-28",
                                      {"2025-12-29", "2025-12-30", "2025-12-31", "2026-01-01", "2026-01-02"}),
       "2026-01-03", {5, 5, 5}},
      {"across the end of February in a leap year",
       history("FREQ=DAILY", "2028-02-27", {"2028-02-27", "2028-02-28", "2028-02-29", "2028-03-01"}), "2028-03-02",
       {4, 4, 4}},
      // The clocks go forward in Europe on 2026-03-29; the days of a habit are calendar dates.
      {"across a daylight-saving day", history("FREQ=DAILY", "2026-03-28", {"2026-03-28", "2026-03-29", "2026-03-30"}),
       "2026-03-31", {3, 3, 3}},
      {"weekdays: the weekend is not planned",
       history("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "2026-09-01", {"2026-09-10", "2026-09-11", "2026-09-14"}),
       "2026-09-14", {3, 3, 3}},
      {"the best run stays after a break",
       history("FREQ=DAILY", "2026-09-01", {"2026-09-01", "2026-09-02", "2026-09-03", "2026-09-05", "2026-09-13"}),
       "2026-09-14", {1, 3, 5}},
      {"done days before the start do not count",
       history("FREQ=DAILY", "2026-09-13", {"2026-09-11", "2026-09-12", "2026-09-13"}), "2026-09-14", {1, 1, 1}},
      {"a start after today has nothing yet", history("FREQ=DAILY", "2026-09-20", {"2026-09-14"}), "2026-09-14",
       {0, 0, 0}},
      {"a rule that does not parse plans nothing", history("FREQ=SOMETIMES", "2026-09-01", {"2026-09-13"}),
       "2026-09-14", {0, 0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(habitStreak(c.history, day(c.today)), c.expected) << c.name;
}

TEST(HabitHistories, AnEveryThreeDaysHabitKeepsItsGrid) {
  // Planned on the 1st, 4th, 7th, 10th, 13th: done on 4, 7 (late completions change nothing here),
  // 10 and 13.
  HabitHistory h = history("FREQ=DAILY;INTERVAL=3", "2026-09-01", {"2026-09-04", "2026-09-07", "2026-09-10", "2026-09-13"});
  EXPECT_EQ(habitPlannedDays(h, day("2026-09-01"), day("2026-09-14")),
            (std::vector<std::int64_t>{day("2026-09-01"), day("2026-09-04"), day("2026-09-07"), day("2026-09-10"),
                                       day("2026-09-13")}));
  EXPECT_EQ(habitStreak(h, day("2026-09-14")), (HabitStreak{4, 4, 4}));
}

TEST(HabitHistories, DayStatesOfAStrip) {
  HabitHistory h = history("FREQ=WEEKLY;BYDAY=MO,WE,FR", "2026-09-07", {"2026-09-09", "2026-09-12"}, {"2026-09-11"});
  // Tue 8 … Mon 14: the 9th done; the 11th skipped; the 12th (a Saturday) done off plan; today due.
  std::vector<std::string_view> names;
  for (HabitDayState s : habitDayStates(h, day("2026-09-08"), day("2026-09-16"), day("2026-09-14")))
    names.push_back(habitDayStateName(s));
  EXPECT_EQ(names, (std::vector<std::string_view>{"off", "done", "off", "skipped", "done", "off", "due", "off", "due"}));
  // Before the start nothing is planned, so nothing is missed.
  for (HabitDayState s : habitDayStates(h, day("2026-09-01"), day("2026-09-06"), day("2026-09-14")))
    EXPECT_EQ(s, HabitDayState::Off);
  HabitHistory missed = history("FREQ=DAILY", "2026-09-12", {});
  EXPECT_EQ(habitDayStates(missed, day("2026-09-13"), day("2026-09-13"), day("2026-09-14")).front(), HabitDayState::Missed);
}

TEST(HabitHistories, OverallStreakCountsPerfectDays) {
  // A daily habit and a Monday-only one; today is Wednesday 16 September.
  HabitHistory daily = history("FREQ=DAILY", "2026-09-01", {"2026-09-13", "2026-09-14", "2026-09-15"});
  HabitHistory mondays = history("FREQ=WEEKLY;BYDAY=MO", "2026-09-01", {"2026-09-14"});
  EXPECT_EQ(habitOverallStreak({&daily, &mondays}, day("2026-09-16")), 3);
  // Monday with only the daily one done ends the run; Tuesday still counts.
  HabitHistory noMonday = history("FREQ=WEEKLY;BYDAY=MO", "2026-09-01", {});
  EXPECT_EQ(habitOverallStreak({&daily, &noMonday}, day("2026-09-16")), 1);
  // Today done counts; days with nothing planned are passed over.
  HabitHistory weekends = history("FREQ=WEEKLY;BYDAY=SA,SU", "2026-09-01", {"2026-09-12", "2026-09-13"});
  EXPECT_EQ(habitOverallStreak({&weekends}, day("2026-09-16")), 2);
  EXPECT_EQ(habitOverallStreak({}, day("2026-09-16")), 0);
}

TEST(HabitHistories, MissedDaysLeaveTodayOutAndSkippedDaysUnplanned) {
  // Today 14 Sep. Daily since 1 Sep: 13 planned days before today, 1 skipped, 4 done.
  HabitHistory daily = history("FREQ=DAILY", "2026-09-01",
                               {"2026-09-10", "2026-09-11", "2026-09-12", "2026-09-14"}, {"2026-09-13"});
  HabitHistory mondays = history("FREQ=WEEKLY;BYDAY=MO", "2026-09-01", {"2026-09-07"});
  const std::int64_t today = day("2026-09-14");
  // Last 7 days (7…13): daily planned 6 (13 skipped), missed 7, 8, 9; Mondays: the 7th, done.
  EXPECT_EQ(habitMissed({&daily, &mondays}, today, 7), (HabitMissed{7, 3}));
  // All time: daily 1…12 planned (the 13th skipped), 9 of them missed; Mondays the 7th, done.
  EXPECT_EQ(habitMissed({&daily, &mondays}, today, std::nullopt), (HabitMissed{13, 9}));
}

}  // namespace
}  // namespace vorsel
