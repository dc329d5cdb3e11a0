/*
 * Reads and writes the subset of iCalendar RRULE text used for repeating tasks and computes the
 * days a rule produces. parseInto splits the text into KEY=VALUE parts, checks them in a fixed
 * order and fills a RecurrenceRule; formatRecurrenceRule writes one back in a canonical key order.
 * Matcher compiles a rule into bit sets, must get setAnchor before matches or firstMatch, and
 * every public search builds one per call and bounds it with scanEnd. The end of a series (pause,
 * UNTIL or COUNT) is converted to and from JSON and written back into rule text.
 */
#include "tasks/recurrence.h"

#include "dates/dates.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vorsel {

namespace {

// The index is the weekday number, 0 = Monday, as weekdayOfDay returns it.
constexpr std::array<std::string_view, 7> kWeekdayCodes = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
// The index equals the RecurrenceFrequency value; parseInto and formatRecurrenceRule cast between
// them.
constexpr std::array<std::string_view, 4> kFrequencyNames = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};

// The accepted keys, in the order of their slots below.
enum Key { kFreq, kInterval, kByDay, kByMonthDay, kByMonth, kUntil, kWkst, kCount, kPause, kKeyCount };
// Must stay in the order of Key, since parseInto stores each value at the slot of its name.
constexpr std::array<std::string_view, kKeyCount> kKeyNames = {
    "FREQ", "INTERVAL", "BYDAY", "BYMONTHDAY", "BYMONTH", "UNTIL", "WKST", "COUNT", "X-PAUSE"};

const std::int64_t kLastDay = toDayNumber(CivilDate{9999, 12, 31});

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Compares text, upper-cased in ASCII only, against a pattern that must already be upper case;
// other bytes must be equal as they are.
bool equalsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (upperAscii(text[i]) != upper[i]) return false;
  return true;
}

// Upper case as people read it: ASCII by hand, anything else through ICU's root rules.
std::string upperCase(std::string_view s) {
  std::string out;
  if (isAscii(s)) {
    out.reserve(s.size());
    for (char c : s) out.push_back(upperAscii(c));
    return out;
  }
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// White space as text fields trim it: ASCII blanks and the Unicode space separators.
bool isSpaceCodePoint(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Decodes the UTF-8 sequence of `len` bytes at `p`; U+FFFD when it is not well formed.
char32_t decodeAt(std::string_view s, std::size_t p, std::size_t len) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[p + i]); };
  if (len == 1) return b(0);
  char32_t c = b(0) & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (b(i) & 0x3F);
  }
  return c;
}

// A stray continuation byte or an unknown lead counts as one byte, so scans always move forward.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// The front is trimmed one decoded code point at a time; at the back up to three continuation
// bytes are walked back to a lead, which is trimmed only when its own length matches, so a
// trailing "C2 A0" (no-break space) goes.
std::string_view trimText(std::string_view s) {
  while (!s.empty()) {
    std::size_t len = std::min(sequenceLength(static_cast<unsigned char>(s.front())), s.size());
    if (!isSpaceCodePoint(decodeAt(s, 0, len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
    std::size_t len = s.size() - start;
    if (sequenceLength(static_cast<unsigned char>(s[start])) != len || !isSpaceCodePoint(decodeAt(s, start, len)))
      break;
    s.remove_suffix(len);
  }
  return s;
}

// An optional sign followed by digits; the value saturates far beyond every allowed range.
bool readInteger(std::string_view s, long& out) {
  std::size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return false;
  long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = std::min(v * 10 + (s[i] - '0'), 1'000'000'000L);
  }
  out = negative ? -v : v;
  return true;
}

// Exactly two letters, in any case: "mo" gives 0, "MON" gives -1.
int weekdayCode(std::string_view s) {
  if (s.size() != 2) return -1;
  for (std::size_t i = 0; i < kWeekdayCodes.size(); ++i)
    if (equalsUpper(s, kWeekdayCodes[i])) return static_cast<int>(i);
  return -1;
}

// ISO weekday (0 = Monday) of a day number; 1970-01-01 was a Thursday.
int weekdayOfDay(std::int64_t day) { return static_cast<int>(((day % 7) + 7 + 3) % 7); }

// Replaces reason, when given, with the parts joined together; always false, so callers can write
// return fail(...).
template <typename... Parts>
bool fail(std::string* reason, const Parts&... parts) {
  if (reason != nullptr) {
    reason->clear();
    (reason->append(parts), ...);
  }
  return false;
}

// A comma list of integers in [low, high] without 0.
template <typename List>
bool readIntegerList(std::string_view value, std::string_view field, long low, long high, List& out,
                     std::string* reason) {
  std::size_t start = 0;
  while (true) {
    std::size_t comma = value.find(',', start);
    std::string_view item = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    long v = 0;
    if (!readInteger(item, v)) return fail(reason, field, " must be an integer");
    if (v < low || v > high || v == 0) return fail(reason, field, " out of range");
    out.push_back(static_cast<std::int8_t>(v));
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

bool readSingleInteger(std::string_view value, std::string_view field, long low, long high, int& out,
                       std::string* reason) {
  long v = 0;
  if (!readInteger(value, v)) return fail(reason, field, " must be an integer");
  if (v < low || v > high || v == 0) return fail(reason, field, " out of range");
  out = static_cast<int>(v);
  return true;
}

// YYYYMMDD, optionally followed by "T", six digits and an optional "Z"; the time is ignored.
bool readRuleDate(std::string_view value, std::string_view field, std::optional<std::int64_t>& out,
                  std::string* reason) {
  auto digits = [&](std::size_t from, std::size_t n) {
    if (value.size() < from + n) return false;
    for (std::size_t i = from; i < from + n; ++i)
      if (value[i] < '0' || value[i] > '9') return false;
    return true;
  };
  bool shaped = value.size() == 8 && digits(0, 8);
  if (!shaped && (value.size() == 15 || value.size() == 16) && digits(0, 8) && upperAscii(value[8]) == 'T' &&
      digits(9, 6))
    shaped = value.size() == 15 || upperAscii(value[15]) == 'Z';
  if (!shaped) return fail(reason, field, " must be YYYYMMDD");
  auto number = [&](std::size_t from, std::size_t n) {
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) v = v * 10 + (value[i] - '0');
    return v;
  };
  int year = number(0, 4), month = number(4, 2), day = number(6, 2);
  if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month))
    return fail(reason, field, " is not a valid date");
  out = toDayNumber(CivilDate{year, static_cast<unsigned>(month), static_cast<unsigned>(day)});
  return true;
}

// Items look like "MO", "2TU", "-1FR" or "+3WE"; up to three digits are scanned so that a third
// can be seen and refused, and a sign without digits ("-MO") fails.
bool readByDay(std::string_view value, RecurrenceRule& rule, std::string* reason) {
  std::size_t start = 0;
  while (true) {
    std::size_t comma = value.find(',', start);
    std::string_view item = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // [sign] up to two digits, then the weekday code.
    std::size_t i = 0;
    bool sign = !item.empty() && (item[0] == '+' || item[0] == '-');
    if (sign) ++i;
    std::size_t digitsFrom = i;
    while (i < item.size() && i - digitsFrom < 3 && item[i] >= '0' && item[i] <= '9') ++i;
    std::size_t digitCount = i - digitsFrom;
    int weekday = weekdayCode(item.substr(i));
    if (weekday < 0 || digitCount > 2 || (sign && digitCount == 0))
      return fail(reason, "BYDAY value \"", upperCase(item), "\"");
    RecurrenceWeekday element{static_cast<std::int8_t>(weekday), 0};
    if (digitCount > 0 || sign) {
      long nth = 0;
      // This cannot fail: the shape was checked above. "0MO" reads 0 and is refused with the
      // out-of-range reason.
      readInteger(item.substr(0, digitsFrom + digitCount), nth);
      if (nth < -5 || nth > 5 || nth == 0) return fail(reason, "BYDAY ordinal out of range");
      element.nth = static_cast<std::int8_t>(nth);
    }
    rule.byDay.push_back(element);
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// The checks run in a fixed order (the parts, FREQ, numbers and weekdays, combinations, dates), so a
// rule with several faults is always rejected for the same one.
bool parseInto(std::string_view text, RecurrenceRule& rule, std::string* reason) {
  text = trimText(text);
  if (text.size() >= 6 && equalsUpper(text.substr(0, 6), "RRULE:")) text.remove_prefix(6);
  if (text.empty()) return fail(reason, "empty");

  // Values by key. A part holding anything but ASCII is upper-cased into `owned` first; ASCII parts are
  // read in place, case-insensitively.
  std::array<std::optional<std::string_view>, kKeyCount> values;
  std::array<std::string, kKeyCount> owned;
  std::size_t start = 0;
  // The loop ends once start passes the end of the text after the last part.
  while (start <= text.size()) {
    std::size_t semicolon = text.find(';', start);
    std::size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
    std::string_view part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    std::size_t eq = part.find('=');
    if (eq == std::string_view::npos || eq == 0) return fail(reason, "malformed part \"", part, "\"");
    std::string_view key = part.substr(0, eq), value = part.substr(eq + 1);
    std::string upperKey, upperValue;
    if (!isAscii(part)) {
      upperKey = upperCase(key);
      upperValue = upperCase(value);
      key = upperKey;
      value = upperValue;
    }
    int slot = -1;
    for (int k = 0; k < kKeyCount; ++k)
      if (equalsUpper(key, kKeyNames[k])) slot = k;
    if (slot < 0) return fail(reason, upperCase(key), " is not supported");
    if (values[slot]) return fail(reason, "duplicate ", kKeyNames[slot]);
    if (!upperKey.empty()) {
      // upperValue dies with this iteration, so the value is moved into owned to keep the stored
      // view valid.
      owned[slot] = std::move(upperValue);
      value = owned[slot];
    }
    values[slot] = value;
  }

  int freq = -1;
  if (values[kFreq])
    for (std::size_t i = 0; i < kFrequencyNames.size(); ++i)
      if (equalsUpper(*values[kFreq], kFrequencyNames[i])) freq = static_cast<int>(i);
  // A missing FREQ and an unknown one give the same reason.
  if (freq < 0) return fail(reason, "FREQ is required");
  rule.freq = static_cast<RecurrenceFrequency>(freq);

  if (values[kInterval] && !readSingleInteger(*values[kInterval], "INTERVAL", 1, 99, rule.interval, reason))
    return false;
  if (values[kByDay] && !readByDay(*values[kByDay], rule, reason)) return false;
  if (values[kByMonthDay] &&
      !readIntegerList(*values[kByMonthDay], "BYMONTHDAY", -31, 31, rule.byMonthDay, reason))
    return false;
  if (values[kByMonth] && !readIntegerList(*values[kByMonth], "BYMONTH", 1, 12, rule.byMonth, reason))
    return false;
  if (values[kCount]) {
    int count = 0;
    if (!readSingleInteger(*values[kCount], "COUNT", 1, 9999, count, reason)) return false;
    rule.count = count;
  }
  bool monthly = rule.freq == RecurrenceFrequency::Monthly, yearly = rule.freq == RecurrenceFrequency::Yearly;
  if (!monthly && std::any_of(rule.byDay.begin(), rule.byDay.end(), [](auto e) { return e.nth != 0; }))
    return fail(reason, "BYDAY ordinals are supported only for MONTHLY");
  if (!rule.byMonthDay.empty() && !monthly && !yearly) return fail(reason, "BYMONTHDAY requires MONTHLY or YEARLY");
  if (!rule.byMonth.empty() && !yearly) return fail(reason, "BYMONTH requires YEARLY");
  if (!rule.byDay.empty() && !rule.byMonthDay.empty()) return fail(reason, "BYDAY and BYMONTHDAY cannot be combined");
  // Presence of UNTIL is enough here; its date is only parsed after this check.
  if (values[kUntil] && rule.count) return fail(reason, "UNTIL and COUNT cannot be combined");
  if (values[kUntil] && !readRuleDate(*values[kUntil], "UNTIL", rule.until, reason)) return false;
  if (values[kPause] && !readRuleDate(*values[kPause], "X-PAUSE", rule.pausedFrom, reason)) return false;
  return true;
}

// Writes formatDate's text with every '-' removed.
void appendCompactDate(std::string& out, std::int64_t day) {
  std::string text = formatDate(fromDayNumber(day));
  for (char c : text)
    if (c != '-') out.push_back(c);
}

// ---- Matching ---------------------------------------------------------------------------------------

// A rule compiled for one anchor into bit sets, so that testing a day costs a few shifts.
class Matcher {
 public:
  // Ordinals go into nth_: "2MO" sets bit 2 of nth_[0] and "-1FR" sets bit 9 of nth_[4];
  // BYMONTHDAY=-1 sets bit 1 of negativeDays_.
  explicit Matcher(const RecurrenceRule& rule) : freq_(rule.freq), interval_(rule.interval) {
    for (auto e : rule.byDay) {
      if (e.nth == 0) weekdays_ |= 1u << e.weekday;
      else if (e.nth > 0) nth_[e.weekday] |= 1u << e.nth;
      else nth_[e.weekday] |= 1u << (8 - e.nth);
    }
    hasByDay_ = !rule.byDay.empty();
    for (auto d : rule.byMonthDay) {
      if (d > 0) positiveDays_ |= 1u << d;
      else negativeDays_ |= 1u << -d;
    }
    hasMonthDays_ = !rule.byMonthDay.empty();
    for (auto m : rule.byMonth) months_ |= 1u << m;
  }

  // Can be called again on the same Matcher: without BYMONTHDAY the anchor's day of month replaces
  // positiveDays_, and a WEEKLY rule without BYDAY uses the anchor's weekday.
  void setAnchor(std::int64_t anchor) {
    anchor_ = anchor;
    anchorDate_ = fromDayNumber(anchor);
    anchorWeekday_ = weekdayOfDay(anchor);
    // The Monday of the anchor's week.
    anchorWeekStart_ = anchor - anchorWeekday_;
    anchorMonthIndex_ = static_cast<std::int64_t>(anchorDate_.year) * 12 + anchorDate_.month - 1;
    if (!hasMonthDays_) {
      positiveDays_ = 1u << anchorDate_.day;
      negativeDays_ = 0;
    }
    if (freq_ == RecurrenceFrequency::Weekly && !hasByDay_) weekdays_ = 1u << anchorWeekday_;
  }

  std::int64_t anchor() const { return anchor_; }

  // Months from the anchor's month to the month of `date`.
  std::int64_t monthOffset(const CivilDate& date) const {
    // With the anchor in March and date in May of the same year, the offset is 2.
    return static_cast<std::int64_t>(date.year) * 12 + date.month - 1 - anchorMonthIndex_;
  }

  // The month-level half of the test for MONTHLY and YEARLY: interval and BYMONTH.
  bool monthMatches(int year, unsigned month) const {
    // MONTHLY needs the month offset to be a multiple of INTERVAL; YEARLY needs the year
    // difference to be one, and the month to be in BYMONTH or else be the anchor's month.
    if (freq_ == RecurrenceFrequency::Monthly) return monthOffset(CivilDate{year, month, 1}) % interval_ == 0;
    if ((year - anchorDate_.year) % interval_ != 0) return false;
    return months_ != 0 ? (months_ >> month & 1u) != 0 : month == anchorDate_.month;
  }

  // Day match within a month of `length` days.
  bool dayMatches(unsigned day, unsigned length, int weekday) const {
    if (hasByDay_) {
      if ((weekdays_ >> weekday & 1u) != 0) return true;
      std::uint32_t nth = nth_[weekday];
      if (nth == 0) return false;
      // fromStart is 1 for days 1 to 7 and 2 for days 8 to 14; fromEnd is 1 for the last seven
      // days, so in a 31-day month "-1FR" matches a Friday on day 25 to 31.
      unsigned fromStart = (day + 6) / 7, fromEnd = (length - day + 7) / 7;
      return (nth >> fromStart & 1u) != 0 || (nth >> (8 + fromEnd) & 1u) != 0;
    }
    // A month day past the month's end falls on its last day; a negative one before its start on day 1.
    if (day < length ? (positiveDays_ >> day & 1u) != 0 : (positiveDays_ >> length) != 0) return true;
    unsigned fromEnd = length - day + 1;
    // For day 30 of a 30-day month fromEnd is 1; on day 1 any negative day at or beyond the
    // month's length matches, so -31 in a 28-day month falls on day 1.
    return day > 1 ? (negativeDays_ >> fromEnd & 1u) != 0 : (negativeDays_ >> length) != 0;
  }

  bool matches(std::int64_t day) const {
    // Days before the anchor never match.
    if (day < anchor_) return false;
    int weekday = weekdayOfDay(day);
    switch (freq_) {
      case RecurrenceFrequency::Daily:
        return (day - anchor_) % interval_ == 0 && (!hasByDay_ || (weekdays_ >> weekday & 1u) != 0);
      case RecurrenceFrequency::Weekly:
        // The distance between the two weeks' Mondays is an exact multiple of 7; with INTERVAL=2
        // the anchor's week matches and the week after does not.
        return ((day - weekday - anchorWeekStart_) / 7) % interval_ == 0 && (weekdays_ >> weekday & 1u) != 0;
      default: {
        CivilDate date = fromDayNumber(day);
        return monthMatches(date.year, date.month) &&
               dayMatches(date.day, daysInMonth(date.year, date.month), weekday);
      }
    }
  }

  // The first matching day in [first, last], or nothing. Jumps over days that cannot match, which
  // gives the same answer as testing each day in turn.
  std::optional<std::int64_t> firstMatch(std::int64_t first, std::int64_t last) const {
    first = std::max(first, anchor_);
    if (first > last) return std::nullopt;
    switch (freq_) {
      case RecurrenceFrequency::Daily: {
        // Rounds up to the next day a whole number of intervals from the anchor: anchor 10, first
        // 15, INTERVAL=3 gives 16.
        std::int64_t x = first + (interval_ - (first - anchor_) % interval_) % interval_;
        if (!hasByDay_) return x <= last ? std::optional(x) : std::nullopt;
        for (; x <= last; x += interval_)
          if ((weekdays_ >> weekdayOfDay(x) & 1u) != 0) return x;
        return std::nullopt;
      }
      case RecurrenceFrequency::Weekly: {
        std::int64_t x = first;
        int weekday = weekdayOfDay(x);
        while (x <= last) {
          if (((x - weekday - anchorWeekStart_) / 7) % interval_ != 0) {
            // A week outside the interval is left at once for the next Monday.
            x += 7 - weekday;
            weekday = 0;
            continue;
          }
          if ((weekdays_ >> weekday & 1u) != 0) return x;
          ++x;
          weekday = weekday == 6 ? 0 : weekday + 1;
        }
        return std::nullopt;
      }
      default: {
        CivilDate date = fromDayNumber(first);
        unsigned length = daysInMonth(date.year, date.month);
        int weekday = weekdayOfDay(first);
        std::int64_t x = first;
        // Moves x to day 1 of the next month, advancing weekday by the days skipped.
        auto nextMonth = [&] {
          unsigned rest = length - date.day + 1;
          x += rest;
          weekday = static_cast<int>((weekday + rest) % 7);
          date.day = 1;
          if (++date.month > 12) {
            date.month = 1;
            ++date.year;
          }
          length = daysInMonth(date.year, date.month);
        };
        // The first day of `month` (counted on past 12) of `year`.
        auto jumpTo = [&](int year, unsigned month) {
          // Carries a month past 12 into the year: month 14 of year y becomes month 2 of y + 1.
          year += static_cast<int>((month - 1) / 12);
          month = (month - 1) % 12 + 1;
          date = CivilDate{year, month, 1};
          x = toDayNumber(date);
          weekday = weekdayOfDay(x);
          length = daysInMonth(year, month);
        };
        while (x <= last) {
          if (!monthMatches(date.year, date.month)) {
            // Outside the interval, go straight to the next month or year that is inside it.
            if (freq_ == RecurrenceFrequency::Yearly && (date.year - anchorDate_.year) % interval_ != 0)
              jumpTo(date.year + interval_ - (date.year - anchorDate_.year) % interval_, 1);
            else if (freq_ == RecurrenceFrequency::Monthly)
              jumpTo(date.year, date.month + static_cast<unsigned>(interval_ - monthOffset(date) % interval_));
            else
              nextMonth();
            continue;
          }
          if (dayMatches(date.day, length, weekday)) return x;
          // Inside a matching month the walk goes day by day until the month ends.
          if (date.day == length) {
            nextMonth();
          } else {
            ++x;
            ++date.day;
            weekday = weekday == 6 ? 0 : weekday + 1;
          }
        }
        return std::nullopt;
      }
    }
  }

  // The scan of a next-occurrence search after `after`: bounded by the rule's reach, its UNTIL, its
  // pause and the last representable date.
  static std::int64_t scanEnd(const RecurrenceRule& rule, std::int64_t after) {
    // The search reaches 400 days plus 400 per interval past after, so INTERVAL=2 gives after +
    // 1200; UNTIL is inclusive, the pause day itself is excluded, and nothing lies past kLastDay.
    std::int64_t last = after + 400L * rule.interval + 400;
    if (rule.until) last = std::min(last, *rule.until);
    if (rule.pausedFrom) last = std::min(last, *rule.pausedFrom - 1);
    return std::min(last, kLastDay);
  }

 private:
  RecurrenceFrequency freq_;
  int interval_;
  bool hasByDay_ = false;
  bool hasMonthDays_ = false;
  std::uint32_t weekdays_ = 0;                // bit per weekday without ordinal
  std::array<std::uint32_t, 7> nth_{};        // per weekday: bit k for ordinal k, bit 8+k for −k
  std::uint32_t positiveDays_ = 0;            // bit d for month day d
  std::uint32_t negativeDays_ = 0;            // bit d for month day −d
  std::uint32_t months_ = 0;                  // bit m for month m
  std::int64_t anchor_ = 0;
  CivilDate anchorDate_;
  int anchorWeekday_ = 0;
  std::int64_t anchorWeekStart_ = 0;
  std::int64_t anchorMonthIndex_ = 0;
};

// Text that parseDate rejects gives nothing.
std::optional<std::int64_t> dayOf(std::string_view date) {
  auto parsed = parseDate(date);
  if (!parsed) return std::nullopt;
  return toDayNumber(*parsed);
}

std::optional<std::string> dateOf(std::optional<std::int64_t> day) {
  if (!day) return std::nullopt;
  return formatDate(fromDayNumber(*day));
}

std::optional<std::int64_t> nextAfterCompletionDay(const RecurrenceRule& rule, RecurrenceMode mode,
                                                   std::optional<std::int64_t> due, std::int64_t completedOn,
                                                   std::optional<int> used) {
  // A counted series whose used count has reached COUNT has no next date.
  if (rule.count && used && *used >= *rule.count) return std::nullopt;
  // Without a due day, or in after-completion mode, the series restarts at the completion day and
  // the next date is strictly after it.
  if (mode == RecurrenceMode::AfterCompletion || !due) return nextOccurrenceDay(rule, completedOn, completedOn);
  // On schedule, the due day stays the anchor and the search starts after the later of due and
  // completion, so dates missed before a late completion are skipped.
  return nextOccurrenceDay(rule, std::max(*due, completedOn), *due);
}

}  // namespace

// ---- Text form ----------------------------------------------------------------------------------------

std::optional<RecurrenceMode> parseRecurrenceMode(std::string_view text) {
  // Only these two exact lower-case names are accepted.
  if (text == "schedule") return RecurrenceMode::Schedule;
  if (text == "after_completion") return RecurrenceMode::AfterCompletion;
  return std::nullopt;
}

// Every mode other than AfterCompletion is written as "schedule".
std::string_view recurrenceModeName(RecurrenceMode mode) {
  return mode == RecurrenceMode::AfterCompletion ? "after_completion" : "schedule";
}

// A validation error whose detail names the recurrenceRule field.
VorselError recurrenceRuleError(std::string_view reason) {
  return VorselError(codes::kValidation, "Invalid recurrence rule: " + std::string(reason),
                     {ErrorDetail{"recurrenceRule", "rrule"}});
}

// reason may be null; then no reason is written.
std::optional<RecurrenceRule> tryParseRecurrenceRule(std::string_view text, std::string* reason) {
  RecurrenceRule rule;
  if (!parseInto(text, rule, reason)) return std::nullopt;
  return rule;
}

RecurrenceRule parseRecurrenceRule(std::string_view text) {
  std::string reason;
  RecurrenceRule rule;
  // Unlike tryParseRecurrenceRule, this throws the reason as a validation error.
  if (!parseInto(text, rule, &reason)) throw recurrenceRuleError(reason);
  return rule;
}

// Keys come out in a fixed order, INTERVAL only when it is not 1; a BYDAY ordinal of -1 on Friday
// is written "-1FR" and a positive one has no sign.
std::string formatRecurrenceRule(const RecurrenceRule& rule) {
  std::string out = "FREQ=";
  out += kFrequencyNames[static_cast<int>(rule.freq)];
  if (rule.interval != 1) out += ";INTERVAL=" + std::to_string(rule.interval);
  auto list = [&](std::string_view key, const auto& items, auto write) {
    if (items.empty()) return;
    out += ';';
    out += key;
    out += '=';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ',';
      write(items[i]);
    }
  };
  list("BYDAY", rule.byDay, [&](RecurrenceWeekday e) {
    if (e.nth != 0) out += std::to_string(e.nth);
    out += kWeekdayCodes[e.weekday];
  });
  list("BYMONTHDAY", rule.byMonthDay, [&](std::int8_t d) { out += std::to_string(d); });
  list("BYMONTH", rule.byMonth, [&](std::int8_t m) { out += std::to_string(m); });
  if (rule.until) {
    out += ";UNTIL=";
    appendCompactDate(out, *rule.until);
  }
  if (rule.count) out += ";COUNT=" + std::to_string(*rule.count);
  if (rule.pausedFrom) {
    out += ";X-PAUSE=";
    appendCompactDate(out, *rule.pausedFrom);
  }
  return out;
}

// Throws on invalid text; "rrule:freq=weekly;interval=1" becomes "FREQ=WEEKLY".
std::string normalizeRecurrenceRule(std::string_view text) { return formatRecurrenceRule(parseRecurrenceRule(text)); }

// ---- Dates of a series --------------------------------------------------------------------------------

bool isOccurrenceDay(const RecurrenceRule& rule, std::int64_t day, std::int64_t anchor) {
  // A new Matcher is built on each call.
  Matcher matcher(rule);
  matcher.setAnchor(anchor);
  return matcher.matches(day);
}

std::optional<std::int64_t> nextOccurrenceDay(const RecurrenceRule& rule, std::int64_t after, std::int64_t anchor) {
  Matcher matcher(rule);
  matcher.setAnchor(anchor);
  // The result is strictly after `after`, and the search stops at scanEnd.
  return matcher.firstMatch(after + 1, Matcher::scanEnd(rule, after));
}

std::optional<std::string> nextOccurrence(const RecurrenceRule& rule, std::string_view after, std::string_view anchor) {
  auto a = dayOf(after), d = dayOf(anchor);
  // Either date failing to parse gives nothing.
  if (!a || !d) return std::nullopt;
  return dateOf(nextOccurrenceDay(rule, *a, *d));
}

std::optional<std::int64_t> firstOccurrenceOnOrAfterDay(const RecurrenceRule& rule, std::int64_t date) {
  // The date itself is the anchor and the search starts on it, so it is returned when the rule
  // lets it match.
  return nextOccurrenceDay(rule, date - 1, date);
}

std::optional<std::string> firstOccurrenceOnOrAfter(const RecurrenceRule& rule, std::string_view date) {
  auto x = dayOf(date);
  if (!x) return std::nullopt;
  return dateOf(firstOccurrenceOnOrAfterDay(rule, *x));
}

std::optional<std::string> firstOccurrenceOnOrAfter(std::string_view ruleText, std::string_view date) {
  auto rule = tryParseRecurrenceRule(ruleText);
  // An unparseable rule gives nothing.
  if (!rule) return std::nullopt;
  return firstOccurrenceOnOrAfter(*rule, date);
}

std::optional<std::string> nextAfterCompletion(const RecurrenceRule& rule, RecurrenceMode mode,
                                               std::optional<std::string_view> dueDate,
                                               std::string_view completedOn, std::optional<int> used) {
  auto completed = dayOf(completedOn);
  // An unreadable completion day gives nothing; an unreadable due day counts as no due day.
  if (!completed) return std::nullopt;
  std::optional<std::int64_t> due = dueDate ? dayOf(*dueDate) : std::nullopt;
  return dateOf(nextAfterCompletionDay(rule, mode, due, *completed, used));
}

std::optional<std::string> nextAfterCompletion(std::string_view ruleText, RecurrenceMode mode,
                                               std::optional<std::string_view> dueDate,
                                               std::string_view completedOn, std::optional<int> used) {
  auto rule = tryParseRecurrenceRule(ruleText);
  if (!rule) return std::nullopt;
  return nextAfterCompletion(*rule, mode, dueDate, completedOn, used);
}

// ---- End of a series ------------------------------------------------------------------------------------

json::object recurrenceEndToJson(const RecurrenceEnd& end) {
  switch (end.kind) {
    case RecurrenceEndKind::Pause: return {{"kind", "pause"}, {"from", end.date}};
    case RecurrenceEndKind::Until: return {{"kind", "until"}, {"date", end.date}};
    case RecurrenceEndKind::Count: {
      json::object o{{"kind", "count"}};
      // A whole number below 1e15 in size is written as an integer, so 3.0 becomes 3 while 2.5
      // stays 2.5.
      if (end.times == std::floor(end.times) && std::abs(end.times) < 1e15)
        o["times"] = static_cast<std::int64_t>(end.times);
      else
        o["times"] = end.times;
      return o;
    }
    case RecurrenceEndKind::Never: break;
  }
  return {{"kind", "never"}};
}

std::optional<RecurrenceEnd> recurrenceEndFromJson(const json::object& value) {
  auto kind = textOf(value, "kind");
  if (!kind) return std::nullopt;
  // A dated end needs its key to hold text that isValidDate accepts.
  auto dated = [&](RecurrenceEndKind k, std::string_view key) -> std::optional<RecurrenceEnd> {
    auto date = textOf(value, key);
    if (!date || !isValidDate(*date)) return std::nullopt;
    return RecurrenceEnd{k, std::string(*date), 0};
  };
  // An unknown kind gives nothing.
  if (*kind == "never") return RecurrenceEnd{};
  if (*kind == "until") return dated(RecurrenceEndKind::Until, "date");
  if (*kind == "pause") return dated(RecurrenceEndKind::Pause, "from");
  if (*kind == "count") {
    const json::value* times = value.if_contains("times");
    if (times == nullptr || !times->is_number()) return std::nullopt;
    double t = times->to_number<double>();
    // Any finite number is accepted here; withRecurrenceEnd rounds and caps it.
    if (!std::isfinite(t)) return std::nullopt;
    return RecurrenceEnd{RecurrenceEndKind::Count, {}, t};
  }
  return std::nullopt;
}

RecurrenceEnd recurrenceEndOf(const RecurrenceRule& rule, int used) {
  // A pause outranks UNTIL, and UNTIL outranks COUNT.
  if (rule.pausedFrom) return {RecurrenceEndKind::Pause, formatDate(fromDayNumber(*rule.pausedFrom)), 0};
  if (rule.until) return {RecurrenceEndKind::Until, formatDate(fromDayNumber(*rule.until)), 0};
  if (!rule.count) return {};
  // The remaining count never goes below 0: COUNT=5 with 7 used gives 0.
  return {RecurrenceEndKind::Count, {}, static_cast<double>(std::max(0, *rule.count - used))};
}

RecurrenceEnd recurrenceEndOf(std::string_view ruleText, int used) {
  auto rule = tryParseRecurrenceRule(ruleText);
  // An unparseable rule reads as never ending.
  return rule ? recurrenceEndOf(*rule, used) : RecurrenceEnd{};
}

std::string withRecurrenceEnd(std::string_view ruleText, const RecurrenceEnd& end, int used) {
  // Throws on invalid rule text.
  RecurrenceRule rule = parseRecurrenceRule(ruleText);
  // All three ends are cleared first, so the rule never holds both UNTIL and COUNT, which
  // parseInto refuses.
  rule.until.reset();
  rule.count.reset();
  rule.pausedFrom.reset();
  switch (end.kind) {
    case RecurrenceEndKind::Until:
      rule.until = dayOf(end.date);
      if (!rule.until) throw recurrenceRuleError("UNTIL is not a valid date");
      break;
    case RecurrenceEndKind::Pause:
      rule.pausedFrom = dayOf(end.date);
      if (!rule.pausedFrom) throw recurrenceRuleError("X-PAUSE is not a valid date");
      break;
    case RecurrenceEndKind::Count: {
      // At least one more occurrence; an unreadable number counts as one.
      double more = std::isnan(end.times) ? 1 : std::max(1.0, std::floor(end.times + 0.5));
      double total = std::min(9999.0, std::max(0, used) + more);
      rule.count = static_cast<int>(total);
      break;
    }
    case RecurrenceEndKind::Never: break;
  }
  return formatRecurrenceRule(rule);
}

std::string keepRecurrenceEnd(std::optional<std::string_view> oldRule, std::string_view newRule) {
  if (!oldRule) return std::string(newRule);
  auto before = tryParseRecurrenceRule(*oldRule);
  auto after = tryParseRecurrenceRule(newRule);
  // The new text is returned unchanged when either rule fails to parse or the new one has an end
  // of its own; only a carried-over end makes the output canonical.
  if (!before || !after || after->until || after->count || after->pausedFrom) return std::string(newRule);
  after->until = before->until;
  after->count = before->count;
  after->pausedFrom = before->pausedFrom;
  return formatRecurrenceRule(*after);
}

bool isRecurrencePaused(std::optional<std::string_view> ruleText) {
  if (!ruleText) return false;
  auto rule = tryParseRecurrenceRule(*ruleText);
  // True only when the text parses and has X-PAUSE.
  return rule && rule->pausedFrom;
}

// ---- Future occurrences ------------------------------------------------------------------------------------

void listOccurrences(const RecurrenceRule& rule, RecurrenceMode mode, std::int64_t due,
                     const OccurrenceWindow& window, int used, std::vector<std::int64_t>& out) {
  // The current occurrence is the task itself, so a counted series has count − used − 1 left to show.
  int remaining = rule.count ? *rule.count - used - 1 : 400;
  // The search starts after the later of due and today, so the due day itself is never listed.
  std::int64_t cursor = std::max(due, window.today);
  Matcher matcher(rule);
  matcher.setAnchor(due);
  bool afterCompletion = mode == RecurrenceMode::AfterCompletion;
  for (int step = 0; remaining > 0 && step < 400; ++step, --remaining) {
    // After completion, each occurrence becomes the anchor for the next; on schedule the anchor
    // stays on due.
    if (afterCompletion) matcher.setAnchor(cursor);
    auto next = matcher.firstMatch(cursor + 1, Matcher::scanEnd(rule, cursor));
    if (!next || *next > window.to) return;
    // Dates before window.from are skipped but still use up the remaining count; the first date
    // past window.to ends the listing.
    if (*next >= window.from) out.push_back(*next);
    cursor = *next;
  }
}

void listTaskOccurrences(const json::object& task, const OccurrenceWindow& window, int used,
                         std::vector<std::int64_t>& out) {
  auto status = textOf(task, "status");
  // Only open or in_progress tasks that are live are listed.
  if (!status || (*status != "open" && *status != "in_progress")) return;
  if (!isLive(&task)) return;
  // A task with a non-null parentId or habit gets no listing.
  for (std::string_view key : {"parentId", "habit"}) {
    const json::value* v = task.if_contains(key);
    if (v != nullptr && !v->is_null()) return;
  }
  auto ruleText = textOf(task, "recurrenceRule");
  auto dueText = textOf(task, "dueDate");
  if (!ruleText || !dueText) return;
  auto due = dayOf(*dueText);
  if (!due) return;
  auto rule = tryParseRecurrenceRule(*ruleText);
  if (!rule) return;
  // A missing or unknown mode falls back to Schedule.
  auto mode = parseRecurrenceMode(textOr(task, "recurrenceMode")).value_or(RecurrenceMode::Schedule);
  listOccurrences(*rule, mode, *due, window, used, out);
}

std::vector<std::string> occurrenceListing(const json::object& task, std::string_view from, std::string_view to,
                                           std::string_view today, int used) {
  std::vector<std::string> dates;
  auto f = dayOf(from), l = dayOf(to), t = dayOf(today);
  // Any of the three dates failing to parse gives an empty list.
  if (!f || !l || !t) return dates;
  std::vector<std::int64_t> days;
  listTaskOccurrences(task, OccurrenceWindow{*f, *l, *t}, used, days);
  dates.reserve(days.size());
  for (auto day : days) dates.push_back(formatDate(fromDayNumber(day)));
  return dates;
}

}  // namespace vorsel
