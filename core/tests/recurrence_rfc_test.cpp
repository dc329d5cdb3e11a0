// The worked examples of iCalendar's recurrence rules (RFC 5545), run through this engine.
//
// Each example keeps its DTSTART as the anchor and its COUNT as the number of dates to take. Where the
// engine deliberately answers differently from the RFC, the case says so and lists the engine's answer:
//   - UNTIL is an inclusive date; its time is ignored (the RFC compares instants, so an UNTIL at
//     midnight UTC excludes that day's 09:00 New York occurrence).
//   - A month day past the month's end falls on the last day instead of being skipped.
//   - WKST is ignored: weeks always start on Monday.
//   - Only DAILY, WEEKLY, MONTHLY and YEARLY with INTERVAL, BYDAY, BYMONTHDAY, BYMONTH, UNTIL and COUNT;
//     BYDAY ordinals only with MONTHLY; BYDAY and BYMONTHDAY not together. Rules outside this subset
//     are rejected with their reason rather than read partly.
#include "tasks/recurrence.h"

#include "dates/dates.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace vorsel {
namespace {

using Dates = std::vector<std::string>;

// Dates of one month: md(1997, 9, {2, 4}) → 1997-09-02, 1997-09-04.
Dates md(int year, unsigned month, std::initializer_list<unsigned> days) {
  Dates out;
  for (unsigned d : days) out.push_back(formatDate(CivilDate{year, month, d}));
  return out;
}

Dates mdRange(int year, unsigned month, unsigned first, unsigned last) {
  Dates out;
  for (unsigned d = first; d <= last; ++d) out.push_back(formatDate(CivilDate{year, month, d}));
  return out;
}

Dates join(std::initializer_list<Dates> parts) {
  Dates out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The series from DTSTART: at most COUNT dates, or `limit` for open-ended rules.
Dates expand(std::string_view ruleText, std::string_view dtstart, std::size_t limit) {
  RecurrenceRule rule = parseRecurrenceRule(ruleText);
  std::size_t n = rule.count ? static_cast<std::size_t>(*rule.count) : limit;
  std::int64_t anchor = toDayNumber(*parseDate(dtstart));
  Dates out;
  std::int64_t after = anchor - 1;
  while (out.size() < n) {
    auto next = nextOccurrenceDay(rule, after, anchor);
    if (!next) break;
    out.push_back(formatDate(fromDayNumber(*next)));
    after = *next;
  }
  return out;
}

struct Example {
  const char* title;
  const char* dtstart;
  const char* rule;
  Dates expected;
  std::size_t limit = 0;  // for rules without COUNT: how many dates to compare (0: all of `expected`)
};

TEST(RecurrenceRfcExamples, SupportedExamplesGiveTheRfcDates) {
  const Example examples[] = {
      {"daily for 10 occurrences", "1997-09-02", "RRULE:FREQ=DAILY;COUNT=10", mdRange(1997, 9, 2, 11)},
      {"every other day, forever", "1997-09-02", "RRULE:FREQ=DAILY;INTERVAL=2",
       join({md(1997, 9, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}), md(1997, 10, {2, 4})})},
      {"every 10 days, 5 occurrences", "1997-09-02", "RRULE:FREQ=DAILY;INTERVAL=10;COUNT=5",
       join({md(1997, 9, {2, 12, 22}), md(1997, 10, {2, 12})})},
      {"every day in January, for 3 years", "1998-01-01",
       "RRULE:FREQ=YEARLY;UNTIL=20000131T140000Z;BYMONTH=1;BYDAY=SU,MO,TU,WE,TH,FR,SA",
       join({mdRange(1998, 1, 1, 31), mdRange(1999, 1, 1, 31), mdRange(2000, 1, 1, 31)}), 200},
      {"weekly for 10 occurrences", "1997-09-02", "RRULE:FREQ=WEEKLY;COUNT=10",
       join({md(1997, 9, {2, 9, 16, 23, 30}), md(1997, 10, {7, 14, 21, 28}), md(1997, 11, {4})})},
      {"weekly until December 24, 1997", "1997-09-02", "RRULE:FREQ=WEEKLY;UNTIL=19971224T000000Z",
       join({md(1997, 9, {2, 9, 16, 23, 30}), md(1997, 10, {7, 14, 21, 28}), md(1997, 11, {4, 11, 18, 25}),
             md(1997, 12, {2, 9, 16, 23})}),
       100},
      {"every other week, forever", "1997-09-02", "RRULE:FREQ=WEEKLY;INTERVAL=2;WKST=SU",
       join({md(1997, 9, {2, 16, 30}), md(1997, 10, {14, 28}), md(1997, 11, {11, 25}), md(1997, 12, {9, 23}),
             md(1998, 1, {6, 20}), md(1998, 2, {3, 17})})},
      {"weekly on Tuesday and Thursday, 10 occurrences", "1997-09-02",
       "RRULE:FREQ=WEEKLY;COUNT=10;WKST=SU;BYDAY=TU,TH",
       join({md(1997, 9, {2, 4, 9, 11, 16, 18, 23, 25, 30}), md(1997, 10, {2})})},
      {"every other week on Tuesday and Thursday, 8 occurrences", "1997-09-02",
       "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=8;WKST=SU;BYDAY=TU,TH",
       join({md(1997, 9, {2, 4, 16, 18, 30}), md(1997, 10, {2, 14, 16})})},
      {"monthly on the first Friday, 10 occurrences", "1997-09-05", "RRULE:FREQ=MONTHLY;COUNT=10;BYDAY=1FR",
       join({md(1997, 9, {5}), md(1997, 10, {3}), md(1997, 11, {7}), md(1997, 12, {5}), md(1998, 1, {2}),
             md(1998, 2, {6}), md(1998, 3, {6}), md(1998, 4, {3}), md(1998, 5, {1}), md(1998, 6, {5})})},
      {"monthly on the first Friday until December 24, 1997", "1997-09-05",
       "RRULE:FREQ=MONTHLY;UNTIL=19971224T000000Z;BYDAY=1FR",
       join({md(1997, 9, {5}), md(1997, 10, {3}), md(1997, 11, {7}), md(1997, 12, {5})}), 100},
      {"every other month on the first and last Sunday, 10 occurrences", "1997-09-07",
       "RRULE:FREQ=MONTHLY;INTERVAL=2;COUNT=10;BYDAY=1SU,-1SU",
       join({md(1997, 9, {7, 28}), md(1997, 11, {2, 30}), md(1998, 1, {4, 25}), md(1998, 3, {1, 29}),
             md(1998, 5, {3, 31})})},
      {"monthly on the second-to-last Monday, 6 months", "1997-09-22", "RRULE:FREQ=MONTHLY;COUNT=6;BYDAY=-2MO",
       join({md(1997, 9, {22}), md(1997, 10, {20}), md(1997, 11, {17}), md(1997, 12, {22}), md(1998, 1, {19}),
             md(1998, 2, {16})})},
      {"monthly on the third-to-the-last day, forever", "1997-09-28", "RRULE:FREQ=MONTHLY;BYMONTHDAY=-3",
       join({md(1997, 9, {28}), md(1997, 10, {29}), md(1997, 11, {28}), md(1997, 12, {29}), md(1998, 1, {29}),
             md(1998, 2, {26})})},
      {"monthly on the 2nd and 15th, 10 occurrences", "1997-09-02", "RRULE:FREQ=MONTHLY;COUNT=10;BYMONTHDAY=2,15",
       join({md(1997, 9, {2, 15}), md(1997, 10, {2, 15}), md(1997, 11, {2, 15}), md(1997, 12, {2, 15}),
             md(1998, 1, {2, 15})})},
      {"monthly on the first and last day, 10 occurrences", "1997-09-30",
       "RRULE:FREQ=MONTHLY;COUNT=10;BYMONTHDAY=1,-1",
       join({md(1997, 9, {30}), md(1997, 10, {1, 31}), md(1997, 11, {1, 30}), md(1997, 12, {1, 31}),
             md(1998, 1, {1, 31}), md(1998, 2, {1})})},
      {"every 18 months on the 10th to 15th, 10 occurrences", "1997-09-10",
       "RRULE:FREQ=MONTHLY;INTERVAL=18;COUNT=10;BYMONTHDAY=10,11,12,13,14,15",
       join({mdRange(1997, 9, 10, 15), mdRange(1999, 3, 10, 13)})},
      {"every Tuesday, every other month", "1997-09-02", "RRULE:FREQ=MONTHLY;INTERVAL=2;BYDAY=TU",
       join({md(1997, 9, {2, 9, 16, 23, 30}), md(1997, 11, {4, 11, 18, 25}), md(1998, 1, {6, 13, 20, 27}),
             md(1998, 3, {3, 10, 17, 24, 31})})},
      {"yearly in June and July, 10 occurrences", "1997-06-10", "RRULE:FREQ=YEARLY;COUNT=10;BYMONTH=6,7",
       join({md(1997, 6, {10}), md(1997, 7, {10}), md(1998, 6, {10}), md(1998, 7, {10}), md(1999, 6, {10}),
             md(1999, 7, {10}), md(2000, 6, {10}), md(2000, 7, {10}), md(2001, 6, {10}), md(2001, 7, {10})})},
      {"every other year in January, February and March, 10 occurrences", "1997-03-10",
       "RRULE:FREQ=YEARLY;INTERVAL=2;COUNT=10;BYMONTH=1,2,3",
       join({md(1997, 3, {10}), md(1999, 1, {10}), md(1999, 2, {10}), md(1999, 3, {10}), md(2001, 1, {10}),
             md(2001, 2, {10}), md(2001, 3, {10}), md(2003, 1, {10}), md(2003, 2, {10}), md(2003, 3, {10})})},
      {"every Thursday in March, forever", "1997-03-13", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=TH",
       join({md(1997, 3, {13, 20, 27}), md(1998, 3, {5, 12, 19, 26}), md(1999, 3, {4, 11, 18, 25})})},
      {"every Thursday in June, July and August, forever", "1997-06-05", "RRULE:FREQ=YEARLY;BYDAY=TH;BYMONTH=6,7,8",
       join({md(1997, 6, {5, 12, 19, 26}), md(1997, 7, {3, 10, 17, 24, 31}), md(1997, 8, {7, 14, 21, 28}),
             md(1998, 6, {4, 11, 18, 25}), md(1998, 7, {2, 9, 16, 23, 30}), md(1998, 8, {6, 13, 20, 27}),
             md(1999, 6, {3, 10, 17, 24}), md(1999, 7, {1, 8, 15, 22, 29}), md(1999, 8, {5, 12, 19, 26})})},
      {"every other week on Tuesday and Sunday with weeks from Monday", "1997-08-05",
       "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO", md(1997, 8, {5, 10, 19, 24})},
  };
  for (const auto& e : examples) {
    std::size_t limit = e.limit != 0 ? e.limit : e.expected.size();
    EXPECT_EQ(expand(e.rule, e.dtstart, limit), e.expected) << e.title << ": " << e.rule;
  }
}

TEST(RecurrenceRfcExamples, DeliberateDifferencesFromTheRfc) {
  const Example examples[] = {
      // RFC: September 2 to December 23 (UNTIL is midnight UTC, before that day's 09:00 EST start).
      // Here UNTIL is the last allowed date, so December 24 is included.
      {"daily until December 24, 1997", "1997-09-02", "RRULE:FREQ=DAILY;UNTIL=19971224T000000Z",
       join({mdRange(1997, 9, 2, 30), mdRange(1997, 10, 1, 31), mdRange(1997, 11, 1, 30), mdRange(1997, 12, 1, 24)}),
       200},
      // RFC: ends on October 2 (the UNTIL instant falls before the October 7 occurrence).
      {"weekly on Tuesday and Thursday for five weeks", "1997-09-02",
       "RRULE:FREQ=WEEKLY;UNTIL=19971007T000000Z;WKST=SU;BYDAY=TU,TH",
       join({md(1997, 9, {2, 4, 9, 11, 16, 18, 23, 25, 30}), md(1997, 10, {2, 7})}), 100},
      // RFC: ends on December 22; the inclusive UNTIL date adds Wednesday December 24.
      {"every other week on Monday, Wednesday and Friday until December 24, 1997", "1997-09-01",
       "RRULE:FREQ=WEEKLY;INTERVAL=2;UNTIL=19971224T000000Z;WKST=SU;BYDAY=MO,WE,FR",
       join({md(1997, 9, {1, 3, 5, 15, 17, 19, 29}), md(1997, 10, {1, 3, 13, 15, 17, 27, 29, 31}),
             md(1997, 11, {10, 12, 14, 24, 26, 28}), md(1997, 12, {8, 10, 12, 22, 24})}),
       100},
      // RFC with WKST=SU: August 5, 17, 19, 31. Weeks here always start on Monday, so WKST=SU gives the
      // same dates as WKST=MO.
      {"every other week on Tuesday and Sunday with weeks from Sunday", "1997-08-05",
       "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU", md(1997, 8, {5, 10, 19, 24})},
      // RFC: January 15 and 30, February 15, March 15 and 30 (February 30 does not exist and is skipped).
      // Here the 30th of a shorter month falls on its last day.
      {"monthly on the 15th and 30th, 5 occurrences", "2007-01-15", "RRULE:FREQ=MONTHLY;BYMONTHDAY=15,30;COUNT=5",
       join({md(2007, 1, {15, 30}), md(2007, 2, {15, 28}), md(2007, 3, {15})})},
      // Not an RFC example, but the same rule: the RFC skips years without February 29.
      {"yearly from February 29", "2024-02-29", "RRULE:FREQ=YEARLY;COUNT=3",
       join({md(2024, 2, {29}), md(2025, 2, {28}), md(2026, 2, {28})})},
  };
  for (const auto& e : examples) {
    std::size_t limit = e.limit != 0 ? e.limit : e.expected.size();
    EXPECT_EQ(expand(e.rule, e.dtstart, limit), e.expected) << e.title << ": " << e.rule;
  }
}

TEST(RecurrenceRfcExamples, ExamplesOutsideTheSubsetAreRejectedWithTheirReason) {
  struct Case { const char* rule; const char* reason; };
  const Case cases[] = {
      {"RRULE:FREQ=DAILY;UNTIL=20000131T140000Z;BYMONTH=1", "BYMONTH requires YEARLY"},
      {"RRULE:FREQ=YEARLY;INTERVAL=3;COUNT=10;BYYEARDAY=1,100,200", "BYYEARDAY is not supported"},
      {"RRULE:FREQ=YEARLY;BYDAY=20MO", "BYDAY ordinal out of range"},
      {"RRULE:FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO", "BYWEEKNO is not supported"},
      {"RRULE:FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13", "BYDAY and BYMONTHDAY cannot be combined"},
      {"RRULE:FREQ=MONTHLY;BYDAY=SA;BYMONTHDAY=7,8,9,10,11,12,13", "BYDAY and BYMONTHDAY cannot be combined"},
      {"RRULE:FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8",
       "BYDAY and BYMONTHDAY cannot be combined"},
      {"RRULE:FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3", "BYSETPOS is not supported"},
      {"RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2", "BYSETPOS is not supported"},
      {"RRULE:FREQ=HOURLY;INTERVAL=3;UNTIL=19970902T170000Z", "FREQ is required"},
      {"RRULE:FREQ=MINUTELY;INTERVAL=15;COUNT=6", "FREQ is required"},
      {"RRULE:FREQ=DAILY;BYHOUR=9,10,11,12,13,14,15,16;BYMINUTE=0,20,40", "BYHOUR is not supported"},
      {"RRULE:FREQ=MINUTELY;INTERVAL=20;BYHOUR=9,10,11,12,13,14,15,16", "BYHOUR is not supported"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(tryParseRecurrenceRule(c.rule, &reason)) << c.rule;
    EXPECT_EQ(reason, c.reason) << c.rule;
  }
}

}  // namespace
}  // namespace vorsel
