/*
 * Checks calendar dates as zero-padded YYYY-MM-DD text, day arithmetic across months, years and
 * leap days, and times of day held as minutes since midnight.
 */
#include "dates/dates.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

TEST(Dates, ValidityFollowsTheCalendar) {
  struct Case { const char* text; bool valid; };
  // A date needs four year digits, two each for month and day, dashes and nothing after; leap
  // years follow the Gregorian rule, so 2000 has 29 February and 1900 does not.
  const Case cases[] = {
      {"2024-02-29", true}, {"2023-02-29", false}, {"2000-02-29", true}, {"1900-02-29", false},
      {"2024-04-31", false}, {"2024-12-31", true}, {"2024-13-01", false}, {"2024-00-10", false},
      {"2024-1-01", false},  {"24-01-01", false},  {"2024/01/01", false}, {"2024-01-01 ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidDate(c.text), c.valid) << c.text;
}

TEST(Dates, ArithmeticCrossesMonthsYearsAndLeapDays) {
  EXPECT_EQ(addDays("2024-02-28", 1), "2024-02-29");
  EXPECT_EQ(addDays("2024-02-29", 1), "2024-03-01");
  EXPECT_EQ(addDays("2024-12-31", 1), "2025-01-01");
  EXPECT_EQ(addDays("2025-01-01", -1), "2024-12-31");
  EXPECT_EQ(daysBetween("2024-01-01", "2025-01-01"), 366);
  // Weekdays count from 0 on Monday to 6 on Sunday.
  EXPECT_EQ(weekdayIndex("2026-09-14"), 0);  // a Monday
  EXPECT_EQ(weekdayIndex("2026-12-13"), 6);  // a Sunday
}

TEST(Dates, TimesAreHoursAndMinutes) {
  // Times are minutes since midnight, so 23:59 is 1439; the hour needs two digits and stops at 23,
  // and formatTime pads both fields.
  EXPECT_EQ(parseTime("00:00"), 0);
  EXPECT_EQ(parseTime("23:59"), 23 * 60 + 59);
  EXPECT_EQ(parseTime("24:00"), std::nullopt);
  EXPECT_EQ(parseTime("9:30"), std::nullopt);
  EXPECT_EQ(formatTime(9 * 60 + 5), "09:05");
}

}  // namespace
}  // namespace vorsel
