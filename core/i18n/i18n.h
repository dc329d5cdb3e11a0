// Dictionaries, plural forms and the shared formatting rules of the two interface languages.
//
// The texts live in two JSON files (web/assets/i18n/ru.json and en.json), the one source for the
// engine and the pages; the engine embeds them when it is built. Each is a nested object with the
// same shape: groups of texts, where a leaf is a text and a plural entry is an object with the forms
// `one`, `few`, `many`, `other`. A text may hold placeholders: a name of ASCII letters, digits and
// underscores in braces, such as {count}.
//
// Each embedded dictionary is parsed once, on first use, into a flat table; lookups are a single
// hash probe and safe from any thread.
#pragma once

#include <boost/json.hpp>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

enum class Locale { Ru, En };

// "ru" → Ru, "en" → En; anything else is nothing.
std::optional<Locale> parseLocale(std::string_view code);
// "ru" or "en".
std::string_view localeCode(Locale locale);
// The tag for number and date formatting: "ru-RU" or "en-US".
std::string_view localeTag(Locale locale);

// A placeholder value: a name and its text. Numbers are written as a script engine writes them
// (2, 1.5, -3).
struct TextArg {
  TextArg(std::string_view name, std::string_view text) : name(name), text(text) {}
  TextArg(std::string_view name, const char* text) : name(name), text(text) {}
  TextArg(std::string_view name, const std::string& text) : name(name), text(text) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) TextArg(std::string_view name, T number)
      : name(name), text(std::to_string(number)) {}
  TextArg(std::string_view name, double number);

  std::string_view name;
  std::string text;
};

// A view of placeholder values, built from a braced list or a vector that outlives the call.
class TextValues {
 public:
  TextValues() = default;
  TextValues(std::initializer_list<TextArg> list) : values_(list.begin(), list.size()) {}
  TextValues(const std::vector<TextArg>& list) : values_(list) {}
  explicit TextValues(std::span<const TextArg> list) : values_(list) {}

  // The text of `name`, or nothing when it was not given.
  const std::string* find(std::string_view name) const;
  bool empty() const { return values_.empty(); }

 private:
  std::span<const TextArg> values_;
};

// Placeholder values from a JSON object (as pages send them): texts as they are, numbers as a script
// engine writes them, booleans as "true"/"false"; null members are left out (their placeholders stay
// as written). The object must outlive the result.
std::vector<TextArg> textValuesFromJson(const boost::json::object& values);

// One language's dictionary, flattened once into a table of dotted keys. Immutable after
// construction and safe to share between threads.
class Dictionary {
 public:
  // Parses `source` (a JSON object); text that is not a JSON object gives an empty dictionary, in
  // which every lookup shows its key.
  Dictionary(Locale locale, std::string_view source);
  ~Dictionary();
  Dictionary(Dictionary&&) noexcept;
  Dictionary& operator=(Dictionary&&) noexcept;

  // The embedded dictionary of a language, parsed on first use.
  static const Dictionary& of(Locale locale);

  Locale locale() const { return locale_; }

  // The text under a dotted key (walked group by group) with every {name} whose value is given
  // replaced. A missing key, or one that names a group or a plural entry, gives the key itself.
  std::string t(std::string_view key, TextValues values = {}) const;

  // The plural form of the entry under `key` for `count`, with {count} and the given values filled
  // in (a given value named count wins). The form: English `one` for |count| = 1, else `other`;
  // Russian `other` for a fraction, else by the last digits (`one` 1, 21…; `few` 2-4, 22…; `many`
  // 0, 5-20, 25…). A missing form falls back to `other`; a missing entry, or one without the form
  // and without `other`, gives the key. An entry that is a plain text serves every count.
  std::string plural(std::string_view key, double count, TextValues values = {}) const;

 private:
  struct Table;
  Locale locale_;
  std::unique_ptr<Table> table_;
};

// t and plural over the embedded dictionary of `locale`.
std::string t(Locale locale, std::string_view key, TextValues values = {});
std::string plural(Locale locale, std::string_view key, double count, TextValues values = {});

// "one", "few", "many" or "other".
std::string_view pluralForm(Locale locale, double count);

// Dictionary access bound to one language.
class I18n {
 public:
  explicit I18n(Locale locale) : locale_(locale) {}
  Locale locale() const { return locale_; }
  std::string t(std::string_view key, TextValues values = {}) const {
    return vorsel::t(locale_, key, values);
  }
  std::string plural(std::string_view key, double count, TextValues values = {}) const {
    return vorsel::plural(locale_, key, count, values);
  }

 private:
  Locale locale_;
};

// The embedded dictionary file of a language, byte for byte (for handing to the pages).
std::string_view dictionarySource(Locale locale);

// ---- Formatting shared by every view ----

// A time of day "HH:mm": Russian unchanged; English "h:mm AM" / "h:mm PM" with 0 shown as 12
// ("00:05" → "12:05 AM"). Text that is not a valid time is returned unchanged.
std::string formatTimeOfDay(Locale locale, std::string_view time);

// A duration in whole minutes: `duration.minutes`, `duration.hours` or `duration.hoursMinutes`
// (90 → "1 h 30 min"). Negative durations count as 0.
std::string formatDuration(Locale locale, std::int64_t minutes);

// The long month name and the year, first letter upper-cased, without the Russian year mark:
// "Сентябрь 2026", "September 2026". Empty for a month outside 1…12.
std::string formatMonthYear(Locale locale, int year, unsigned month);

// The short weekday of a date "YYYY-MM-DD" without any full stop: "пн", "Mon". Empty for an
// invalid date.
std::string formatShortWeekday(Locale locale, std::string_view date);

// The short weekday name of a weekday code "MO" … "SU". Empty for an unknown code.
std::string weekdayShortName(Locale locale, std::string_view code);

// The day of a month as an ordinal: Russian the number; English 1st, 2nd, 3rd, 4th, 11th, 21st….
std::string formatOrdinalDay(Locale locale, int day);

// The day number and the short month name of a date "YYYY-MM-DD", any trailing full stop removed:
// "14 сент", "Sep 14". Empty for an invalid date.
std::string formatShortDate(Locale locale, std::string_view date);

// The same with the year: "14 сент 2025 г", "Sep 14, 2025" (only a trailing full stop removed).
// Empty for an invalid date.
std::string formatShortDateWithYear(Locale locale, std::string_view date);

// The long weekday, the day and the long month name, first letter upper-cased: "Понедельник,
// 14 сентября", "Monday, September 14". Empty for an invalid date.
std::string formatLongDate(Locale locale, std::string_view date);

}  // namespace vorsel
