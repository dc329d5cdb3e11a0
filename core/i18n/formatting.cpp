// Times, durations, dates and weekday names in the two interface languages. Month and weekday names
// come from ICU's standard patterns for "ru-RU" and "en-US", formatted in UTC so that a calendar
// date never shifts with the device's time zone.
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <map>
#include <memory>

#include "dates/dates.h"
#include "i18n/i18n.h"

namespace vorsel {

namespace {

// Multiplying a day number by this gives the UDate, in milliseconds, that formatDay hands to ICU.
constexpr double kMsPerDay = 86400000.0;

// ICU formatters are not safe to share between threads, and building one is slow: each thread
// keeps its own, one per language and skeleton.
icu::SimpleDateFormat* formatterFor(Locale locale, const char* skeleton) {
  using Key = std::pair<int, std::string>;
  // thread_local, so each thread builds and keeps its own formatters. The key pairs the locale's
  // integer value with the skeleton text.
  thread_local std::map<Key, std::unique_ptr<icu::SimpleDateFormat>> cache;
  Key key{static_cast<int>(locale), skeleton};
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();

  UErrorCode status = U_ZERO_ERROR;
  icu::Locale icuLocale = icu::Locale::forLanguageTag(std::string(localeTag(locale)), status);
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(icuLocale, status));
  std::unique_ptr<icu::SimpleDateFormat> format;
  // If any ICU step fails, format stays null. The null is cached too, so the failing build is not
  // retried, and callers get an empty string.
  if (U_SUCCESS(status)) {
    icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_SUCCESS(status)) {
      format = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
      if (U_FAILURE(status)) {
        format.reset();
      } else {
        // The GMT zone is cloned because adoptTimeZone takes ownership of what it is given.
        format->adoptTimeZone(icu::TimeZone::getGMT()->clone());
      }
    }
  }
  // Returns the pointer stored in the cache, which may be null.
  return cache.emplace(std::move(key), std::move(format)).first->second.get();
}

// The date of a day number formatted with the locale's best pattern for `skeleton`.
icu::UnicodeString formatDay(Locale locale, const char* skeleton, std::int64_t dayNumber) {
  icu::UnicodeString out;
  // A null formatter leaves out empty.
  if (icu::SimpleDateFormat* format = formatterFor(locale, skeleton)) {
    format->format(static_cast<UDate>(static_cast<double>(dayNumber) * kMsPerDay), out);
  }
  return out;
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

void removeFullStops(icu::UnicodeString& text) {
  // Removes every full stop anywhere in the text, not only a trailing one.
  text.findAndReplace(icu::UnicodeString(u"."), icu::UnicodeString());
}

void removeTrailingFullStop(icu::UnicodeString& text) {
  if (text.endsWith(icu::UnicodeString(u"."))) text.truncate(text.length() - 1);
}

// Drops a trailing Russian year mark "г." and any white space before it.
void removeYearMark(icu::UnicodeString& text) {
  if (!text.endsWith(icu::UnicodeString(u"г."))) return;
  // end starts just before the two-character mark, then moves back over Unicode white space,
  // including non-breaking spaces.
  int32_t end = text.length() - 2;
  while (end > 0 && u_isUWhiteSpace(text.char32At(end - 1))) --end;
  text.truncate(end);
}

void upperCaseFirst(icu::UnicodeString& text) {
  if (text.isEmpty()) return;
  UChar32 first = text.char32At(0);
  UChar32 upper = u_toupper(first);
  // U16_LENGTH is 1 or 2 code units, so a first letter stored as a surrogate pair is replaced
  // whole.
  if (upper != first) text.replace(0, U16_LENGTH(first), upper);
}

std::optional<int> weekdayCodeIndex(std::string_view code) {
  // The index runs from 0 for Monday to 6 for Sunday, and weekdayShortName adds it to a Monday's
  // day number.
  static constexpr std::array<std::string_view, 7> kCodes = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (kCodes[i] == code) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string formatTimeOfDay(Locale locale, std::string_view time) {
  // Russian returns the input as written, even when it is not a valid time.
  if (locale == Locale::Ru) return std::string(time);
  std::optional<int> minutes = parseTime(time);
  if (!minutes) return std::string(time);
  int hour = *minutes / 60;
  int minute = *minutes % 60;
  // Hour 0 and hour 12 both show as 12: "00:05" gives "12:05 AM", and "13:07" gives 787 minutes
  // and then "1:07 PM".
  int shown = hour % 12 == 0 ? 12 : hour % 12;
  std::string out = std::to_string(shown);
  out += ':';
  // The two minute digits are written separately, so 5 minutes shows as "05".
  out += static_cast<char>('0' + minute / 10);
  out += static_cast<char>('0' + minute % 10);
  out += hour < 12 ? " AM" : " PM";
  return out;
}

std::string formatDuration(Locale locale, std::int64_t minutes) {
  // Clamped, so a negative duration ends up in duration.minutes with m = 0.
  if (minutes < 0) minutes = 0;
  std::int64_t h = minutes / 60;
  std::int64_t m = minutes % 60;
  if (h == 0) return t(locale, "duration.minutes", {{"m", m}});
  if (m == 0) return t(locale, "duration.hours", {{"h", h}});
  return t(locale, "duration.hoursMinutes", {{"h", h}, {"m", m}});
}

std::string formatMonthYear(Locale locale, int year, unsigned month) {
  if (month < 1 || month > 12) return {};
  // Uses the first day of the month. The year mark is removed before the first letter is
  // upper-cased.
  icu::UnicodeString text = formatDay(locale, "yMMMM", toDayNumber(CivilDate{year, month, 1}));
  removeYearMark(text);
  upperCaseFirst(text);
  return utf8(text);
}

std::string formatShortWeekday(Locale locale, std::string_view date) {
  std::optional<CivilDate> parsed = parseDate(date);
  if (!parsed) return {};
  icu::UnicodeString text = formatDay(locale, "EEE", toDayNumber(*parsed));
  removeFullStops(text);
  return utf8(text);
}

std::string weekdayShortName(Locale locale, std::string_view code) {
  std::optional<int> index = weekdayCodeIndex(code);
  if (!index) return {};
  // A week that starts on a Monday: 14 September 2026.
  icu::UnicodeString text = formatDay(locale, "EEE", toDayNumber(CivilDate{2026, 9, 14}) + *index);
  removeFullStops(text);
  return utf8(text);
}

std::string formatOrdinalDay(Locale locale, int day) {
  std::string number = std::to_string(day);
  if (locale == Locale::Ru) return number;
  int lastTwo = (day < 0 ? -day : day) % 100;
  int last = lastTwo % 10;
  // 11 to 13 are tested before the last digit, so 112 gives "112th" while 21 gives "21st".
  if (lastTwo >= 11 && lastTwo <= 13) return number + "th";
  if (last == 1) return number + "st";
  if (last == 2) return number + "nd";
  if (last == 3) return number + "rd";
  return number + "th";
}

std::string formatShortDate(Locale locale, std::string_view date) {
  std::optional<CivilDate> parsed = parseDate(date);
  if (!parsed) return {};
  icu::UnicodeString text = formatDay(locale, "MMMd", toDayNumber(*parsed));
  // Only a trailing full stop is removed, unlike the weekday formats, which remove every full
  // stop.
  removeTrailingFullStop(text);
  return utf8(text);
}

std::string formatShortDateWithYear(Locale locale, std::string_view date) {
  std::optional<CivilDate> parsed = parseDate(date);
  if (!parsed) return {};
  icu::UnicodeString text = formatDay(locale, "yMMMd", toDayNumber(*parsed));
  removeTrailingFullStop(text);
  return utf8(text);
}

std::string formatLongDate(Locale locale, std::string_view date) {
  std::optional<CivilDate> parsed = parseDate(date);
  if (!parsed) return {};
  icu::UnicodeString text = formatDay(locale, "EEEEMMMMd", toDayNumber(*parsed));
  upperCaseFirst(text);
  return utf8(text);
}

}  // namespace vorsel
