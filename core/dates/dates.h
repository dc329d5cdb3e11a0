// Calendar dates and clock times in their text forms.
//
// A Date is "YYYY-MM-DD" (proleptic Gregorian, compares as text); a Time is "HH:mm". The engine keeps
// them as text in records and converts to a day number only to do arithmetic. Pure functions, safe on
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

struct CivilDate {
  int year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  auto operator<=>(const CivilDate&) const = default;
};

bool isLeapYear(int year);
unsigned daysInMonth(int year, unsigned month);

// Parses "YYYY-MM-DD" strictly: four-digit year, month 01-12, a day that exists in that month.
std::optional<CivilDate> parseDate(std::string_view text);
inline bool isValidDate(std::string_view text) { return parseDate(text).has_value(); }
std::string formatDate(const CivilDate& date);

// Day number: days since 1970-01-01 (negative before).
std::int64_t toDayNumber(const CivilDate& date);
CivilDate fromDayNumber(std::int64_t days);

// Date arithmetic on text dates. The input must be a valid Date.
std::string addDays(std::string_view date, std::int64_t days);
// Whole days from `from` to `to` (positive when `to` is later).
std::int64_t daysBetween(std::string_view from, std::string_view to);

// ISO weekday: 0 = Monday … 6 = Sunday.
int weekdayIndex(const CivilDate& date);
int weekdayIndex(std::string_view date);

// Parses "HH:mm" (00:00 to 23:59) into minutes after midnight.
std::optional<int> parseTime(std::string_view text);
inline bool isValidTime(std::string_view text) { return parseTime(text).has_value(); }
std::string formatTime(int minutesOfDay);

}  // namespace vorsel
