/*
 * Converts dates and times between their text forms ("YYYY-MM-DD", "HH:mm") and numbers, doing
 * date arithmetic on day numbers counted from 1970-01-01 through daysFromCivil and civilFromDays.
 * Parsing is strict and happens first in every text-taking function. Each of those has its own
 * fallback on bad input: addDays returns the text unchanged, daysBetween returns 0 and the text
 * overload of weekdayIndex returns -1.
 */
#include "dates/dates.h"

#include "clock/clock.h"

#include <cstdio>

namespace vorsel {

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not (divisible by 100 but not by 400).
bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(int year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Returning 0 for a month outside 1..12 makes any day fail parseDate's `d > daysInMonth` check.
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

namespace {
// Reads exactly n decimal digits starting at `at`; the caller must already have checked that the
// text is long enough. For example, "0207" gives 207. On a non-digit it returns false, leaving
// whatever had accumulated in out.
bool readDigits(std::string_view t, std::size_t at, std::size_t n, unsigned& out) {
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(t[i] - '0');
  }
  return true;
}
}  // namespace

std::optional<CivilDate> parseDate(std::string_view t) {
  // Length and separator checks come first, so the readDigits calls below stay inside the text.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  unsigned y, m, d;
  if (!readDigits(t, 0, 4, y) || !readDigits(t, 5, 2, m) || !readDigits(t, 8, 2, d)) return std::nullopt;
  // The day is checked against the real month length: "2023-02-29" is rejected, while "2024-02-29"
  // passes.
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(static_cast<int>(y), m)) return std::nullopt;
  return CivilDate{static_cast<int>(y), m, d};
}

std::string formatDate(const CivilDate& date) {
  char buf[16];
  // Pads to four year digits and two month and day digits, so a date parsed by parseDate formats
  // back to the same text.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", date.year, date.month, date.day);
  return buf;
}

std::int64_t toDayNumber(const CivilDate& date) { return daysFromCivil(date.year, date.month, date.day); }

CivilDate fromDayNumber(std::int64_t days) {
  CivilDate date;
  civilFromDays(days, date.year, date.month, date.day);
  return date;
}

std::string addDays(std::string_view date, std::int64_t days) {
  auto parsed = parseDate(date);
  // An unparseable date comes back unchanged rather than shifted.
  if (!parsed) return std::string(date);
  return formatDate(fromDayNumber(toDayNumber(*parsed) + days));
}

std::int64_t daysBetween(std::string_view from, std::string_view to) {
  auto a = parseDate(from), b = parseDate(to);
  // Invalid input on either side reads as 0, the same result as two equal dates.
  if (!a || !b) return 0;
  return toDayNumber(*b) - toDayNumber(*a);
}

int weekdayIndex(const CivilDate& date) {
  // 1970-01-01 was a Thursday (index 3).
  std::int64_t n = toDayNumber(date);
  // Adding 7 keeps C++'s remainder non-negative before 1970. For 1969-12-31, n = -1: (-1 % 7) is
  // -1, and (-1 + 7 + 3) % 7 = 2, which is Wednesday.
  return static_cast<int>(((n % 7) + 7 + 3) % 7);
}

int weekdayIndex(std::string_view date) {
  auto parsed = parseDate(date);
  return parsed ? weekdayIndex(*parsed) : -1;
}

std::optional<int> parseTime(std::string_view t) {
  if (t.size() != 5 || t[2] != ':') return std::nullopt;
  unsigned h, m;
  if (!readDigits(t, 0, 2, h) || !readDigits(t, 3, 2, m) || h > 23 || m > 59) return std::nullopt;
  // Hours and minutes are range-checked after reading: "07:30" gives 450, while "24:00" and
  // "12:60" give nothing.
  return static_cast<int>(h * 60 + m);
}

std::string formatTime(int minutesOfDay) {
  char buf[8];
  // The hour wraps at 24, so 1500 minutes formats as "01:00".
  std::snprintf(buf, sizeof buf, "%02d:%02d", minutesOfDay / 60 % 24, minutesOfDay % 60);
  return buf;
}

}  // namespace vorsel
