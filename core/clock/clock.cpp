/*
 * Reads the wall clock in milliseconds and converts between millisecond instants, day counts and
 * ISO-8601 UTC timestamp texts. formatTimestamp splits an instant into whole days and a
 * millisecond remainder and turns the days into a date with civilFromDays. parseTimestamp checks
 * the fixed layout, the field ranges and the month lengths, then rebuilds the instant with
 * daysFromCivil.
 */
#include "clock/clock.h"

#include <chrono>
#include <cstdio>

namespace vorsel {

std::int64_t SystemClock::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

const SystemClock& SystemClock::instance() {
  // Built once, on first use; initialising a function-local static is thread-safe in C++.
  static const SystemClock clock;
  return clock;
}

// Howard Hinnant's civil-date algorithms: exact over the whole proleptic Gregorian calendar.
std::int64_t daysFromCivil(int y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and the leap
  // day falls at its end.
  y -= m <= 2;
  // Floor division, so negative years land in the right 400-year era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The shift makes 1970-01-01 day 0: it gives y=1969, era=4, yoe=369, doy=306, doe=135080, and
  // 4*146097+135080-719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& year, unsigned& month, unsigned& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

std::string formatTimestamp(std::int64_t ms) {
  // Floor division keeps the remainder non-negative before 1970: ms=-1 gives days=-1,
  // rest=86399999, which is 1969-12-31T23:59:59.999Z.
  std::int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  std::int64_t rest = ms - days * 86400000;
  int y;
  unsigned mo, d;
  civilFromDays(days, y, mo, d);
  const unsigned h = static_cast<unsigned>(rest / 3600000);
  const unsigned mi = static_cast<unsigned>(rest / 60000 % 60);
  const unsigned s = static_cast<unsigned>(rest / 1000 % 60);
  const unsigned f = static_cast<unsigned>(rest % 1000);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u.%03uZ", y, mo, d, h, mi, s, f);
  return buf;
}

namespace {
bool digits(std::string_view t, std::size_t at, std::size_t n, unsigned& out) {
  if (at + n > t.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(t[i] - '0');
  }
  return true;
}
}  // namespace

std::optional<std::int64_t> parseTimestamp(std::string_view t) {
  unsigned y, mo, d, h, mi, s;
  // Twenty characters is the shortest valid text (seconds plus "Z"), which also makes t[19]
  // readable below.
  if (t.size() < 20) return std::nullopt;
  if (!digits(t, 0, 4, y) || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' ||
      !digits(t, 8, 2, d) || t[10] != 'T' || !digits(t, 11, 2, h) || t[13] != ':' ||
      !digits(t, 14, 2, mi) || t[16] != ':' || !digits(t, 17, 2, s))
    return std::nullopt;
  std::size_t i = 19;
  unsigned frac = 0;
  if (t[i] == '.') {
    ++i;
    std::size_t start = i, n = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      // Only the first three fraction digits count: ".5" becomes 500 and ".12345" becomes 123.
      if (n < 3) frac = frac * 10 + static_cast<unsigned>(t[i] - '0');
      ++n;
      ++i;
    }
    // A dot with no digits after it is rejected.
    if (i == start) return std::nullopt;
    for (; n < 3; ++n) frac *= 10;
  }
  // The text must end with exactly one "Z" right after the seconds or the fraction.
  if (i + 1 != t.size() || t[i] != 'Z') return std::nullopt;
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 59) return std::nullopt;
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 2000 is a leap year, 1900 is not.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  unsigned maxDay = kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
  if (d < 1 || d > maxDay) return std::nullopt;
  return daysFromCivil(static_cast<int>(y), mo, d) * 86400000 +
         static_cast<std::int64_t>(h) * 3600000 + mi * 60000 + s * 1000 + frac;
}

}  // namespace vorsel
