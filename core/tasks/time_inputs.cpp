/*
 * Reads the time-of-day and duration fields from free text. Both readers first pass the text
 * through `simplified`, so later scans see lower case, single spaces and no spaces at the ends.
 * The time reader strips the morning and afternoon words and then reads digits. The duration
 * reader either splits on a colon or walks number, unit, number, unit with `decimal` and `unit`.
 * No state is kept between calls.
 */
#include "tasks/time_inputs.h"

#include "dates/dates.h"
#include "tasks/quick_add_text.h"

#include <cmath>

namespace vorsel {

using namespace quick_add_detail;

namespace {

// Lower case, whitespace runs as one space, trimmed.
std::u32string simplified(std::string_view text) {
  TypedText typed;
  typed.assign(text);
  std::u32string out;
  for (char32_t c : typed.cps) {
    if (isSpace(c)) {
      // The empty check drops leading whitespace and the last-character check keeps each run to
      // one space; a trailing space that can remain is popped below.
      if (!out.empty() && out.back() != U' ') out.push_back(U' ');
    } else {
      out.push_back(toLower(c));
    }
  }
  while (!out.empty() && out.back() == U' ') out.pop_back();
  return out;
}

// Removes every occurrence of `word`; true when there was one.
bool removeAll(std::u32string& s, std::u32string_view word) {
  bool found = false;
  for (std::size_t at = s.find(word); at != std::u32string::npos; at = s.find(word, at)) {
    s.erase(at, word.size());
    found = true;
  }
  return found;
}

// Digits and underscore are word characters but not letters here, so a unit directly followed by a
// number, as in "1h30m", still ends where the number starts.
bool isLetter(char32_t c) { return isWordChar(c) && !isDigit(c) && c != U'_'; }

// A decimal number ("1", "1.5") at i; its value and the position after it, or -1.
int decimal(std::u32string_view s, std::size_t i, double& value) {
  std::size_t k = i;
  double v = 0;
  while (k < s.size() && isDigit(s[k])) v = v * 10 + static_cast<double>(s[k++] - U'0');
  if (k == i) return -1;
  if (k + 1 < s.size() && s[k] == U'.' && isDigit(s[k + 1])) {
    double scale = 0.1;
    ++k;
    while (k < s.size() && isDigit(s[k])) {
      v += scale * static_cast<double>(s[k++] - U'0');
      scale /= 10;
    }
  }
  value = v;
  return static_cast<int>(k);
}

// The longest unit of `units` at i that is not followed by another letter; the position after it.
template <std::size_t N>
int unit(std::u32string_view s, std::size_t i, const std::u32string_view (&units)[N]) {
  int best = -1;
  for (auto u : units) {
    // Every listed unit is tried and the furthest end wins: in "1часа", "ч" and "час" are skipped
    // because a letter follows them, and "часа" is taken.
    if (s.substr(i, u.size()) != u) continue;
    std::size_t e = i + u.size();
    if (e < s.size() && isLetter(s[e])) continue;
    best = std::max(best, static_cast<int>(e));
  }
  return best;
}

std::size_t skipSpaces(std::u32string_view s, std::size_t i) {
  while (i < s.size() && s[i] == U' ') ++i;
  return i;
}

}  // namespace

std::optional<std::string> readTimeInput(std::string_view text) {
  std::u32string s = simplified(text);
  bool afternoon = false, morning = false;
  // Each word is removed wherever it appears in the text; if both kinds appear, the afternoon rule
  // below wins.
  afternoon |= removeAll(s, U"p.m.");
  morning |= removeAll(s, U"a.m.");
  afternoon |= removeAll(s, U"pm");
  morning |= removeAll(s, U"am");
  afternoon |= removeAll(s, U"вечера");
  morning |= removeAll(s, U"утра");
  std::size_t i = skipSpaces(s, 0);

  int hour = -1, minutes = 0;
  std::size_t k = i;
  while (k < s.size() && k - i < 2 && isDigit(s[k])) ++k;
  if (k == i) return std::nullopt;
  hour = 0;
  for (std::size_t d = i; d < k; ++d) hour = hour * 10 + static_cast<int>(s[d] - U'0');
  bool hasMinutes = false;
  if (k + 1 < s.size() && (s[k] == U':' || s[k] == U'.' || s[k] == U' ') && isDigit(s[k + 1])) {
    std::size_t m = k + 1;
    minutes = 0;
    while (m < s.size() && m - (k + 1) < 2 && isDigit(s[m])) minutes = minutes * 10 + static_cast<int>(s[m++] - U'0');
    hasMinutes = true;
  }
  // Without separated minutes, all the digits in the text are gathered; three or four of them read
  // as H MM or HH MM, so "930" gives hour 9 and minutes 30. Any other count keeps the leading hour
  // with zero minutes.
  if (!hasMinutes) {
    std::u32string digits;
    for (char32_t c : s)
      if (isDigit(c)) digits.push_back(c);
    if (digits.size() == 3 || digits.size() == 4) {
      hour = 0;
      for (std::size_t d = 0; d + 2 < digits.size(); ++d) hour = hour * 10 + static_cast<int>(digits[d] - U'0');
      minutes = static_cast<int>(digits[digits.size() - 2] - U'0') * 10 + static_cast<int>(digits.back() - U'0');
    }
  }
  // "7 вечера" leaves hour 7, which becomes 19; "12 pm" stays 12, and "12 am" becomes 0.
  if (afternoon && hour < 12) hour += 12;
  else if (morning && !afternoon && hour == 12) hour = 0;
  if (hour > 23 || minutes > 59) return std::nullopt;
  return formatTime(hour * 60 + minutes);
}

std::optional<int> readDurationInput(std::string_view text) {
  std::u32string s = simplified(text);
  for (auto& c : s)
    if (c == U',') c = U'.';
  if (s.empty()) return std::nullopt;

  double total = 0;
  // "1:30".
  std::size_t colon = s.find(U':');
  if (colon != std::u32string::npos) {
    double hours = 0;
    // The number before the colon must fill the whole prefix and have no dot, so "1.5:30" and
    // ":30" are refused, while "1:30" gives 60 + 30 = 90.
    if (decimal(s, 0, hours) != static_cast<int>(colon) || s.find(U'.') != std::u32string::npos) return std::nullopt;
    if (s.size() != colon + 3 || !isDigit(s[colon + 1]) || !isDigit(s[colon + 2])) return std::nullopt;
    int minutes = static_cast<int>(s[colon + 1] - U'0') * 10 + static_cast<int>(s[colon + 2] - U'0');
    if (minutes > 59) return std::nullopt;
    total = hours * 60 + minutes;
  } else {
    static constexpr std::u32string_view kHourUnits[] = {U"ч", U"час", U"часа", U"часов", U"h", U"hr", U"hour", U"hours"};
    static constexpr std::u32string_view kMinuteUnits[] = {U"м", U"мин", U"минут", U"минута", U"минуты",
                                                           U"m", U"min", U"mins", U"minutes"};
    std::size_t i = 0;
    bool any = false;
    double amount = 0;
    // For "1ч 30м", 1 followed by "ч" adds 60, then 30 followed by "м" ends the text, giving 90.
    // "45" has no unit and counts as minutes, and "2h" stops after the hour part with 120.
    int e = decimal(s, i, amount);
    if (e < 0) return std::nullopt;
    std::size_t u = skipSpaces(s, static_cast<std::size_t>(e));
    int h = unit(s, u, kHourUnits);
    if (h >= 0) {
      total += amount * 60;
      any = true;
      i = skipSpaces(s, static_cast<std::size_t>(h));
      if (i < s.size()) {
        e = decimal(s, i, amount);
        if (e < 0) return std::nullopt;
        u = skipSpaces(s, static_cast<std::size_t>(e));
      } else {
        e = -1;
      }
    }
    if (e >= 0) {
      int m = unit(s, u, kMinuteUnits);
      std::size_t end = m >= 0 ? static_cast<std::size_t>(m) : static_cast<std::size_t>(e);
      // Anything left after the minute amount and its optional unit refuses the whole text, as in
      // "1 2".
      if (skipSpaces(s, end) != s.size()) return std::nullopt;
      total += amount;
      any = true;
    }
    if (!any) return std::nullopt;
  }
  // Rounding happens once, on the total: "0,4" rounds to 0 and is refused, "0,5" rounds to 1, and
  // "30h" gives 1,800, which is capped at 1,440.
  long long minutes = std::llround(total);
  if (minutes < 1) return std::nullopt;
  return static_cast<int>(std::min<long long>(minutes, 1440));
}

}  // namespace vorsel
