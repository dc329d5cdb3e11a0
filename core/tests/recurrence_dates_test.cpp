/*
 * Tests the recurrence engine's date search: tables of rules per frequency, the pause, UNTIL and
 * search-bound edges, the first occurrence on or after a day, and the next due date after a
 * completion. The last part restates "is day x an occurrence" as plain calendar arithmetic on day
 * numbers (plainMatches, with plainNext scanning forward one day at a time) and checks
 * nextOccurrenceDay and isOccurrenceDay against it on 4000 seeded random rules. series and the
 * table tests go through the string-date API, while the random test works on day numbers and
 * converts to text only for failure messages.
 */
#include "tasks/recurrence.h"

#include "dates/dates.h"

#include <gtest/gtest.h>

#include <random>

namespace vorsel {
namespace {

// Dereferences parseDate's result unchecked, so it is only used on date literals known to be
// valid.
std::int64_t day(std::string_view date) { return toDayNumber(*parseDate(date)); }
std::string text(std::int64_t d) { return formatDate(fromDayNumber(d)); }
std::string orNull(const std::optional<std::string>& date) { return date ? *date : "null"; }

// The first `n` occurrences of the series anchored at `anchor`, from the anchor on.
std::vector<std::string> series(std::string_view rule, std::string_view anchor, std::size_t n) {
  RecurrenceRule parsed = parseRecurrenceRule(rule);
  std::vector<std::string> out;
  // The `after` argument is exclusive, so starting one day before the anchor lets the anchor
  // itself come out first when it matches the rule.
  std::string after = addDays(anchor, -1);
  while (out.size() < n) {
    auto next = nextOccurrence(parsed, after, anchor);
    // A series that ends stops the walk early, so the result is shorter than n and the comparison
    // with the expected list shows it.
    if (!next) break;
    out.push_back(*next);
    // Each occurrence becomes the exclusive lower bound for the next call, so the walk moves
    // strictly forward.
    after = *next;
  }
  return out;
}

using Dates = std::vector<std::string>;

TEST(RecurrenceNext, FollowsTheCalendarOfEachKindOfRule) {
  struct Case { const char* rule; const char* anchor; Dates expected; };
  const Case cases[] = {
      // Month days past the month's end fall on its last day.
      {"FREQ=MONTHLY;BYMONTHDAY=31", "2023-01-31", {"2023-01-31", "2023-02-28", "2023-03-31", "2023-04-30", "2023-05-31"}},
      {"FREQ=MONTHLY;BYMONTHDAY=31", "2024-01-31", {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30"}},
      {"FREQ=MONTHLY", "2024-01-31", {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30"}},
      {"FREQ=MONTHLY;BYMONTHDAY=-1", "2024-01-15", {"2024-01-31", "2024-02-29", "2024-03-31"}},
      // A negative day before the month's start falls on day 1.
      {"FREQ=MONTHLY;BYMONTHDAY=-31", "2024-02-01", {"2024-02-01", "2024-03-01", "2024-04-01"}},
      {"FREQ=MONTHLY;BYMONTHDAY=-3", "2023-02-01", {"2023-02-26", "2023-03-29", "2023-04-28"}},
      // Several days resolving to the same day match it once.
      {"FREQ=MONTHLY;BYMONTHDAY=29,30,31", "2023-02-01", {"2023-02-28", "2023-03-29", "2023-03-30", "2023-03-31", "2023-04-29", "2023-04-30"}},
      {"FREQ=MONTHLY;BYMONTHDAY=1,-1", "2024-01-31", {"2024-01-31", "2024-02-01", "2024-02-29", "2024-03-01"}},
      {"FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=15", "2024-01-20", {"2024-04-15", "2024-07-15", "2024-10-15"}},
      // Weekday ordinals.
      {"FREQ=MONTHLY;BYDAY=-1FR", "2024-01-01", {"2024-01-26", "2024-02-23", "2024-03-29", "2024-04-26"}},
      {"FREQ=MONTHLY;INTERVAL=2;BYDAY=2TU", "2024-01-01", {"2024-01-09", "2024-03-12", "2024-05-14"}},
      {"FREQ=MONTHLY;BYDAY=5MO", "2024-01-01", {"2024-01-29", "2024-04-29", "2024-07-29"}},
      {"FREQ=MONTHLY;BYDAY=-5SU", "2024-01-01", {"2024-03-03", "2024-06-02", "2024-09-01"}},
      {"FREQ=MONTHLY;BYDAY=1MO,-1MO", "2024-02-01", {"2024-02-05", "2024-02-26", "2024-03-04", "2024-03-25"}},
      {"FREQ=MONTHLY;BYDAY=TU", "2024-02-20", {"2024-02-20", "2024-02-27", "2024-03-05"}},
      // Weeks start on Monday: from a Wednesday, that week's Thursday, then two weeks on.
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH", "2024-01-03", {"2024-01-04", "2024-01-15", "2024-01-18", "2024-01-29"}},
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,MO", "2024-01-06", {"2024-01-07", "2024-01-15", "2024-01-21", "2024-01-29"}},
      {"FREQ=WEEKLY", "2024-01-03", {"2024-01-03", "2024-01-10", "2024-01-17"}},
      {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "2024-01-05", {"2024-01-05", "2024-01-08", "2024-01-09"}},
      // Days count from the anchor; weekdays filter them.
      {"FREQ=DAILY;INTERVAL=3", "2024-02-27", {"2024-02-27", "2024-03-01", "2024-03-04"}},
      {"FREQ=DAILY;BYDAY=MO,WE", "2024-01-03", {"2024-01-03", "2024-01-08", "2024-01-10"}},
      {"FREQ=DAILY;INTERVAL=2;BYDAY=SA", "2024-01-01", {"2024-01-13", "2024-01-27"}},
      {"FREQ=DAILY", "2023-12-30", {"2023-12-30", "2023-12-31", "2024-01-01"}},
      // A February 29 anchor falls on February 28 in common years.
      {"FREQ=YEARLY", "2024-02-29", {"2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"}},
      {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", "2023-01-01", {"2023-02-28", "2024-02-29", "2025-02-28"}},
      {"FREQ=YEARLY;INTERVAL=2", "2024-03-10", {"2024-03-10", "2026-03-10", "2028-03-10"}},
      {"FREQ=YEARLY;BYMONTH=3;BYDAY=SU", "2024-01-01", {"2024-03-03", "2024-03-10", "2024-03-17", "2024-03-24", "2024-03-31", "2025-03-02"}},
      {"FREQ=YEARLY;BYMONTH=12,1", "2024-01-05", {"2024-01-05", "2024-12-05", "2025-01-05"}},
      {"FREQ=YEARLY;BYMONTHDAY=1,15", "2024-03-10", {"2024-03-15", "2025-03-01", "2025-03-15"}},
      // Ends: UNTIL is inclusive; from the pause on there is nothing; COUNT is the caller's business.
      {"FREQ=DAILY;UNTIL=20240105", "2024-01-03", {"2024-01-03", "2024-01-04", "2024-01-05"}},
      {"FREQ=WEEKLY;UNTIL=20240116T000000Z", "2024-01-02", {"2024-01-02", "2024-01-09", "2024-01-16"}},
      {"FREQ=DAILY;X-PAUSE=20240105", "2024-01-03", {"2024-01-03", "2024-01-04"}},
      {"FREQ=DAILY;UNTIL=20240101", "2024-01-03", {}},
      {"FREQ=DAILY;COUNT=2", "2024-01-03", {"2024-01-03", "2024-01-04", "2024-01-05"}},
      // The last representable date ends every series.
      {"FREQ=DAILY", "9999-12-30", {"9999-12-30", "9999-12-31"}},
  };
  for (const auto& c : cases) {
    // An empty expected list still asks for three dates; asking for zero would never run the loop
    // and would pass whatever the rule does.
    std::size_t n = c.expected.empty() ? 3 : c.expected.size();
    EXPECT_EQ(series(c.rule, c.anchor, n), c.expected) << c.rule << " from " << c.anchor;
  }
}

TEST(RecurrenceNext, NothingOnOrAfterThePause) {
  // The pause day itself is excluded: after 2024-03-09 the next candidate would be 2024-03-10,
  // which is on the pause, so the result is null.
  RecurrenceRule rule = parseRecurrenceRule("FREQ=DAILY;X-PAUSE=20240310");
  for (const char* after : {"2024-03-09", "2024-03-10", "2024-03-11", "2025-01-01"})
    EXPECT_EQ(nextOccurrence(rule, after, "2024-01-01"), std::nullopt) << after;
  EXPECT_EQ(nextOccurrence(rule, "2024-03-08", "2024-01-01"), "2024-03-09");
}

TEST(RecurrenceNext, SearchesNoFurtherThanItsBound) {
  // The bound is 400 × interval + 400 days after the start; an anchor beyond it is never reached.
  RecurrenceRule daily = parseRecurrenceRule("FREQ=DAILY");
  // Daily with interval 1 gives a bound of 400 × 1 + 400 = 800 days, so an anchor 800 days after
  // `after` is still found and one at 801 is not.
  EXPECT_EQ(nextOccurrence(daily, "2024-01-01", addDays("2024-01-01", 800)), addDays("2024-01-01", 800));
  EXPECT_EQ(nextOccurrence(daily, "2024-01-01", addDays("2024-01-01", 801)), std::nullopt);
  RecurrenceRule every99 = parseRecurrenceRule("FREQ=DAILY;INTERVAL=99");
  // Interval 99 gives 400 × 99 + 400 = 40000 days, the same edge at a larger scale.
  EXPECT_EQ(nextOccurrence(every99, "2024-01-01", addDays("2024-01-01", 40000)), addDays("2024-01-01", 40000));
  EXPECT_EQ(nextOccurrence(every99, "2024-01-01", addDays("2024-01-01", 40001)), std::nullopt);
  // Bad dates give nothing rather than a guess.
  EXPECT_EQ(nextOccurrence(daily, "2024-02-30", "2024-01-01"), std::nullopt);
}

// The given day counts as a candidate; from Wednesday 2024-01-03 a BYDAY=MO rule moves on to
// Monday 2024-01-08. Unparsable rules or dates give nullopt, which orNull turns into "null".
TEST(RecurrenceNext, FirstOccurrenceOnOrAfterStartsTheSeriesOnThatDay) {
  struct Case { const char* rule; const char* date; const char* expected; };
  const Case cases[] = {
      {"FREQ=WEEKLY", "2024-01-03", "2024-01-03"},
      {"FREQ=MONTHLY", "2024-01-31", "2024-01-31"},
      {"FREQ=YEARLY", "2024-02-29", "2024-02-29"},
      {"FREQ=DAILY;INTERVAL=5", "2024-01-03", "2024-01-03"},
      {"FREQ=WEEKLY;BYDAY=MO", "2024-01-03", "2024-01-08"},
      {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "2024-01-06", "2024-01-08"},
      {"FREQ=MONTHLY;BYMONTHDAY=15", "2024-01-20", "2024-02-15"},
      {"FREQ=MONTHLY;BYMONTHDAY=-1", "2024-02-10", "2024-02-29"},
      {"FREQ=MONTHLY;BYDAY=-1FR", "2024-03-30", "2024-04-26"},
      {"FREQ=YEARLY;BYMONTH=1;BYMONTHDAY=1", "2024-03-10", "2025-01-01"},
      {"FREQ=DAILY;X-PAUSE=20240101", "2024-01-03", "null"},
      {"FREQ=DAILY;UNTIL=20240102", "2024-01-03", "null"},
      {"FREQ=DAILY;UNTIL=20240103", "2024-01-03", "2024-01-03"},
      {"not a rule", "2024-01-03", "null"},
      {"FREQ=DAILY", "not a date", "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(orNull(firstOccurrenceOnOrAfter(std::string_view(c.rule), c.date)), c.expected) << c.rule << " " << c.date;
}

// Traced on FREQ=DAILY;INTERVAL=3 done 2024-03-10: in schedule mode with due 03-08 the series is
// 03-08, 03-11, so 03-11; in after-completion mode it counts from the completion, 03-10 + 3 =
// 03-13. With due 03-07 both give 03-13, since the schedule series 03-07, 03-10, 03-13 has nothing
// after the completion before 03-13.
TEST(RecurrenceNext, NextAfterCompletionCountsFromTheDueDateOrTheCompletion) {
  using M = RecurrenceMode;
  struct Case {
    // used is the number of occurrences including the one just completed; with COUNT=3, a used of
    // 3 or more ends the series, and nullopt sets no limit.
    const char* rule; M mode; std::optional<std::string_view> due; const char* completed; std::optional<int> used;
    const char* expected;
  };
  const Case cases[] = {
      // Overdue in schedule mode: every missed occurrence up to the completion day is skipped.
      {"FREQ=DAILY", M::Schedule, "2024-03-07", "2024-03-10", 1, "2024-03-11"},
      {"FREQ=DAILY;INTERVAL=3", M::Schedule, "2024-03-07", "2024-03-10", 1, "2024-03-13"},
      {"FREQ=DAILY;INTERVAL=3", M::AfterCompletion, "2024-03-07", "2024-03-10", 1, "2024-03-13"},
      {"FREQ=DAILY;INTERVAL=3", M::AfterCompletion, "2024-03-08", "2024-03-10", 1, "2024-03-13"},
      {"FREQ=DAILY;INTERVAL=3", M::Schedule, "2024-03-08", "2024-03-10", 1, "2024-03-11"},
      {"FREQ=MONTHLY;BYMONTHDAY=31", M::Schedule, "2024-01-31", "2024-04-10", 1, "2024-04-30"},
      // Early: the occurrence after the due date.
      {"FREQ=WEEKLY", M::Schedule, "2024-03-14", "2024-03-10", 1, "2024-03-21"},
      {"FREQ=WEEKLY;BYDAY=MO,TH", M::Schedule, "2024-03-14", "2024-03-14", 1, "2024-03-18"},
      // Without a due date the series restarts at the completion.
      {"FREQ=WEEKLY", M::Schedule, std::nullopt, "2024-03-10", 1, "2024-03-17"},
      {"FREQ=MONTHLY", M::AfterCompletion, "2024-01-31", "2024-01-31", 1, "2024-02-29"},
      // COUNT counts the completion just made.
      {"FREQ=DAILY;COUNT=3", M::Schedule, "2024-03-10", "2024-03-10", 3, "null"},
      {"FREQ=DAILY;COUNT=3", M::Schedule, "2024-03-10", "2024-03-10", 4, "null"},
      {"FREQ=DAILY;COUNT=3", M::Schedule, "2024-03-10", "2024-03-10", 2, "2024-03-11"},
      {"FREQ=DAILY;COUNT=3", M::Schedule, "2024-03-10", "2024-03-10", std::nullopt, "2024-03-11"},
      // UNTIL and pauses end the series.
      {"FREQ=DAILY;UNTIL=20240310", M::Schedule, "2024-03-10", "2024-03-10", 1, "null"},
      {"FREQ=DAILY;UNTIL=20240311", M::Schedule, "2024-03-10", "2024-03-10", 1, "2024-03-11"},
      {"FREQ=DAILY;X-PAUSE=20240311", M::Schedule, "2024-03-10", "2024-03-10", 1, "null"},
      {"FREQ=DAILY;X-PAUSE=20240311", M::AfterCompletion, "2024-03-01", "2024-03-05", 1, "2024-03-06"},
      {"garbage", M::Schedule, "2024-03-10", "2024-03-10", 1, "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(orNull(nextAfterCompletion(std::string_view(c.rule), c.mode, c.due, c.completed, c.used)), c.expected)
        << c.rule << " " << recurrenceModeName(c.mode) << " due " << c.due.value_or("null") << " done " << c.completed;
}

// ---- The fast search against the plain day-by-day definition ------------------------------------------

// The occurrence test written as plainly as possible, one calendar question per line.
bool plainMatches(const RecurrenceRule& r, std::int64_t x, std::int64_t d) {
  if (x < d) return false;
  CivilDate xc = fromDayNumber(x), dc = fromDayNumber(d);
  int xw = weekdayIndex(xc), dw = weekdayIndex(dc);
  auto weekdayListed = [&] {
    for (auto e : r.byDay)
      if (e.weekday == xw) return true;
    return false;
  };
  auto dayMatch = [&] {
    int n = static_cast<int>(daysInMonth(xc.year, xc.month));
    int dd = static_cast<int>(xc.day);
    if (!r.byDay.empty()) {
      for (auto e : r.byDay) {
        if (e.weekday != xw) continue;
        if (e.nth == 0) return true;
        // (dd + 6) / 7 is the month's 7-day block holding the day: 2024-01-09 gives 15 / 7 = 2, so
        // 2TU matches that Tuesday.
        if (e.nth > 0 && (dd + 6) / 7 == e.nth) return true;
        // n - dd + 1 is the day's position counted from the month's end: in January, day 26 gives
        // 31 - 26 + 1 = 6, and (6 + 6) / 7 = 1, so -1FR matches Friday 2024-01-26.
        if (e.nth < 0 && (n - dd + 1 + 6) / 7 == -e.nth) return true;
      }
      return false;
    }
    std::vector<int> days(r.byMonthDay.begin(), r.byMonthDay.end());
    // Without BYMONTHDAY the anchor's own day of the month is the one to match.
    if (days.empty()) days.push_back(static_cast<int>(dc.day));
    for (int v : days) {
      // Positive days clamp to the month's length (31 in February 2023 gives 28); negative days
      // count from the end and clamp to day 1 (-3 with n = 28 gives 26, -31 with n = 29 gives -1
      // and so 1).
      int resolved = v > 0 ? std::min(v, n) : std::max(1, n + v + 1);
      if (resolved == dd) return true;
    }
    return false;
  };
  switch (r.freq) {
    case RecurrenceFrequency::Daily:
      // x ≥ d here, so the modulo is of a non-negative day count from the anchor.
      return (x - d) % r.interval == 0 && (r.byDay.empty() || weekdayListed());
    case RecurrenceFrequency::Weekly: {
      // x - xw and d - dw are the first days of the two weeks, so their difference divided by 7 is
      // a whole number of weeks between them.
      std::int64_t weeks = ((x - xw) - (d - dw)) / 7;
      // Without BYDAY a weekly rule repeats on the anchor's weekday.
      return weeks % r.interval == 0 && (r.byDay.empty() ? xw == dw : weekdayListed());
    }
    case RecurrenceFrequency::Monthly: {
      // Months are counted on year × 12 + month so that a year boundary adds exactly 12; for
      // example 2024-01 minus 2023-11 gives 2.
      long months = (xc.year * 12L + xc.month) - (dc.year * 12L + dc.month);
      return months % r.interval == 0 && dayMatch();
    }
    case RecurrenceFrequency::Yearly: {
      bool monthOk = r.byMonth.empty() ? xc.month == dc.month
                                       : std::find(r.byMonth.begin(), r.byMonth.end(), xc.month) != r.byMonth.end();
      // Years count from the anchor's year; without BYMONTH only the anchor's month qualifies.
      return (xc.year - dc.year) % r.interval == 0 && monthOk && dayMatch();
    }
  }
  return false;
}

std::optional<std::int64_t> plainNext(const RecurrenceRule& r, std::int64_t after, std::int64_t anchor) {
  // The same bound the engine is tested against above: 400 × interval + 400 days past `after`.
  for (std::int64_t i = 1; i <= 400L * r.interval + 400; ++i) {
    std::int64_t x = after + i;
    // UNTIL is inclusive and the pause exclusive; days are visited in increasing order, so the
    // first day past an end ends the search.
    if (r.until && x > *r.until) return std::nullopt;
    if (r.pausedFrom && x >= *r.pausedFrom) return std::nullopt;
    if (plainMatches(r, x, anchor)) return x;
  }
  return std::nullopt;
}

RecurrenceRule randomRule(std::mt19937& rng) {
  // Draws 0 to n - 1 by taking the generator's output modulo n.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  RecurrenceRule r;
  r.freq = static_cast<RecurrenceFrequency>(pick(4));
  // Interval 1 fills three of the eight slots, so most rules repeat every period; 99 stresses the
  // search bound.
  const int intervals[] = {1, 1, 1, 2, 3, 5, 12, 99};
  r.interval = intervals[pick(8)];
  bool monthly = r.freq == RecurrenceFrequency::Monthly, yearly = r.freq == RecurrenceFrequency::Yearly;
  int shape = pick(3);  // 0 nothing, 1 weekdays, 2 month days
  // Month days are only built for monthly and yearly rules; any other frequency that draws shape 2
  // gets weekdays instead.
  if (shape == 1 || (shape == 2 && !monthly && !yearly)) {
    for (int i = 0, n = 1 + pick(3); i < n; ++i) {
      std::int8_t nth = 0;
      // Only monthly weekdays get an ordinal, on half the draws, chosen from 1 to 5 or -1 to -5.
      if (monthly && pick(2) == 0) nth = static_cast<std::int8_t>(pick(2) == 0 ? 1 + pick(5) : -1 - pick(5));
      r.byDay.push_back({static_cast<std::int8_t>(pick(7)), nth});
    }
  } else if (shape == 2) {
    for (int i = 0, n = 1 + pick(3); i < n; ++i) {
      // A quarter of the month days fall on 28 to 31 to exercise the end-of-month clamping, and
      // one in three is made negative.
      int v = pick(4) == 0 ? 28 + pick(4) : 1 + pick(31);
      r.byMonthDay.push_back(static_cast<std::int8_t>(pick(3) == 0 ? -v : v));
    }
  }
  if (yearly && pick(2) == 0)
    for (int i = 0, n = 1 + pick(3); i < n; ++i) r.byMonth.push_back(static_cast<std::int8_t>(1 + pick(12)));
  std::int64_t base = day("2023-01-01");
  // About one rule in five gets an UNTIL and one in six a pause, each within 1500 days of
  // 2023-01-01, the same window as the anchors.
  if (pick(5) == 0) r.until = base + pick(1500);
  if (pick(6) == 0) r.pausedFrom = base + pick(1500);
  return r;
}

TEST(RecurrenceNext, AgreesWithTheDayByDayDefinition) {
  // A fixed seed keeps the 4000 rules the same on every run, so a failure can be reproduced.
  std::mt19937 rng(20240229);
  std::int64_t base = day("2023-01-01");
  for (int i = 0; i < 4000; ++i) {
    RecurrenceRule rule = randomRule(rng);
    std::int64_t anchor = base + static_cast<std::int64_t>(rng() % 1200);
    // `after` ranges from 40 days before the anchor to 359 days after it, covering searches that
    // begin before the series starts and ones inside it.
    std::int64_t after = anchor - 40 + static_cast<std::int64_t>(rng() % 400);
    // Rules built here must be rules the parser would accept.
    ASSERT_EQ(parseRecurrenceRule(formatRecurrenceRule(rule)), rule) << formatRecurrenceRule(rule);
    auto expected = plainNext(rule, after, anchor);
    auto actual = nextOccurrenceDay(rule, after, anchor);
    ASSERT_EQ(actual, expected) << formatRecurrenceRule(rule) << " after " << text(after) << " anchor " << text(anchor)
                                << ": got " << (actual ? text(*actual) : "null") << ", expected "
                                << (expected ? text(*expected) : "null");
    // Also checks the single-day test on 60 consecutive days, which covers days the search itself
    // would skip over.
    for (std::int64_t x = after; x < after + 60; ++x)
      ASSERT_EQ(isOccurrenceDay(rule, x, anchor), plainMatches(rule, x, anchor))
          << formatRecurrenceRule(rule) << " on " << text(x) << " anchor " << text(anchor);
  }
}

}  // namespace
}  // namespace vorsel
