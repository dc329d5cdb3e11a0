/*
 * Checks the locale formatters for times of day, durations, month with year, weekday names,
 * English ordinals and short dates, pairing Russian and English outputs for each input. Input they
 * cannot read gives an empty string or, for times, is returned unchanged. The last test moves TZ
 * far from UTC to show that dates are formatted as calendar dates, and then restores it. On
 * Windows the portability header provides setenv and unsetenv.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include "portability/posix_without_windows_h.h"  // setenv, unsetenv
#endif

#include "i18n/i18n.h"

namespace vorsel {
namespace {

TEST(FormatTimeOfDay, TwelveHourClockInEnglishOnly) {
  struct Case {
    const char* time;
    const char* en;
  };
  // Hour 0 becomes 12 AM and 12 becomes PM, with the leading zero dropped; "24:00", the one-digit
  // "7:30" and "" are returned unchanged.
  const Case cases[] = {
      {"00:05", "12:05 AM"}, {"12:30", "12:30 PM"}, {"09:07", "9:07 AM"},
      {"11:59", "11:59 AM"}, {"13:00", "1:00 PM"},  {"23:59", "11:59 PM"},
      {"24:00", "24:00"},    {"7:30", "7:30"},      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatTimeOfDay(Locale::En, c.time), c.en) << c.time;
    EXPECT_EQ(formatTimeOfDay(Locale::Ru, c.time), c.time);
  }
}

TEST(FormatDuration, HoursAndMinutes) {
  struct Case {
    std::int64_t minutes;
    const char* ru;
    const char* en;
  };
  // Negative minutes clamp to 0, whole hours drop the minutes, and 1440 stays 24 hours rather than
  // becoming a day.
  const Case cases[] = {
      {0, "0 мин", "0 min"},
      {5, "5 мин", "5 min"},
      {60, "1 ч", "1 h"},
      {90, "1 ч 30 мин", "1 h 30 min"},
      {125, "2 ч 5 мин", "2 h 5 min"},
      {1440, "24 ч", "24 h"},
      {-10, "0 мин", "0 min"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDuration(Locale::Ru, c.minutes), c.ru) << c.minutes;
    EXPECT_EQ(formatDuration(Locale::En, c.minutes), c.en) << c.minutes;
  }
}

TEST(FormatMonthYear, LongMonthAndYearCapitalisedWithoutYearMark) {
  struct Case {
    int year;
    unsigned month;
    const char* ru;
    const char* en;
  };
  const Case cases[] = {
      {2026, 9, "Сентябрь 2026", "September 2026"},
      {2026, 5, "Май 2026", "May 2026"},
      {2025, 1, "Январь 2025", "January 2025"},
      {1999, 12, "Декабрь 1999", "December 1999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatMonthYear(Locale::Ru, c.year, c.month), c.ru);
    EXPECT_EQ(formatMonthYear(Locale::En, c.year, c.month), c.en);
  }
  // A month outside 1–12 gives an empty string.
  EXPECT_EQ(formatMonthYear(Locale::Ru, 2026, 13), "");
}

TEST(FormatWeekday, ShortNamesWithoutFullStops) {
  const char* codes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  const char* ru[] = {"пн", "вт", "ср", "чт", "пт", "сб", "вс"};
  const char* en[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  // 2024-01-01 was a Monday, so these dates line up with the codes MO…SU.
  const char* dates[] = {"2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04",
                         "2024-01-05", "2024-01-06", "2024-01-07"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(weekdayShortName(Locale::Ru, codes[i]), ru[i]);
    EXPECT_EQ(weekdayShortName(Locale::En, codes[i]), en[i]);
    EXPECT_EQ(formatShortWeekday(Locale::Ru, dates[i]), ru[i]);
    EXPECT_EQ(formatShortWeekday(Locale::En, dates[i]), en[i]);
  }
  // Codes must be upper case, and an impossible date such as 30 February gives an empty string.
  EXPECT_EQ(weekdayShortName(Locale::En, "mo"), "");
  EXPECT_EQ(formatShortWeekday(Locale::En, "2024-02-30"), "");
}

TEST(FormatOrdinalDay, EnglishSuffixes) {
  struct Case {
    int day;
    const char* en;
  };
  // 11, 12 and 13 take "th" even though they end in 1, 2 and 3.
  const Case cases[] = {
      {1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},   {10, "10th"}, {11, "11th"}, {12, "12th"},
      {13, "13th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {30, "30th"}, {31, "31st"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatOrdinalDay(Locale::En, c.day), c.en);
    EXPECT_EQ(formatOrdinalDay(Locale::Ru, c.day), std::to_string(c.day));
  }
}

TEST(FormatShortDate, DayAndShortMonth) {
  struct Case {
    const char* date;
    const char* ru;
    const char* en;
  };
  const Case cases[] = {
      {"2026-09-14", "14 сент", "Sep 14"}, {"2026-05-01", "1 мая", "May 1"},
      {"2026-01-31", "31 янв", "Jan 31"},  {"2024-02-29", "29 февр", "Feb 29"},
      {"2026-06-09", "9 июн", "Jun 9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatShortDate(Locale::Ru, c.date), c.ru) << c.date;
    EXPECT_EQ(formatShortDate(Locale::En, c.date), c.en) << c.date;
  }
  // A month without its leading zero is not read, so the result is empty.
  EXPECT_EQ(formatShortDate(Locale::Ru, "2026-9-14"), "");
}

TEST(FormatShortDate, DoesNotShiftWithTheLocalTimeZone) {
  const char* saved = std::getenv("TZ");
  // The value is copied, since setenv may invalidate the pointer getenv returned.
  std::string old = saved ? saved : "";
  ::setenv("TZ", "Pacific/Pago_Pago", 1);
  ::tzset();
  // At UTC−11, treating midnight UTC as local time would give Dec 31, a Wednesday; tzset makes the
  // C library read the new TZ.
  EXPECT_EQ(formatShortDate(Locale::En, "2026-01-01"), "Jan 1");
  EXPECT_EQ(formatShortWeekday(Locale::En, "2026-01-01"), "Thu");
  // EXPECT failures do not return early, so TZ is always restored for later tests.
  if (saved) {
    ::setenv("TZ", old.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace vorsel
