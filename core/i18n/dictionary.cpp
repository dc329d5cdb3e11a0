// Lookup, placeholders and plural forms over the embedded dictionaries.
#include <array>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "i18n/i18n.h"

namespace vorsel {

namespace detail {
// Defined by the file generated at build time from the dictionary files.
std::string_view embeddedDictionary(Locale locale);
}  // namespace detail

namespace json = boost::json;

namespace {

// The values are positions in kFormNames and in Entry::forms, so all three must keep the same
// order. plural falls back to kOther.
enum PluralIndex { kOne, kFew, kMany, kOther };
constexpr std::array<std::string_view, 4> kFormNames = {"one", "few", "many", "other"};

// One reachable key of a dictionary: a text, or a group (which may be a plural entry).
struct Entry {
  // isText tells a string leaf from an object group. A group keeps isText false even when it has
  // no plural forms, so t returns the key for it.
  bool isText = false;
  std::string text;                                 // when isText
  // An element is filled only when the group has a string member under that form name. A form
  // given as an object or a number stays empty.
  std::array<std::optional<std::string>, 4> forms;  // text members named like plural forms
};

// is_transparent, together with std::equal_to<>, lets find take a string_view without building a
// std::string for each lookup.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using EntryMap = std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>>;

// Flattens the nested object into dotted keys. A member whose name holds "." can never be reached
// by walking a dotted key, so it is left out.
void flatten(const json::object& group, const std::string& prefix, bool root, EntryMap& table) {
  for (const auto& [name, value] : group) {
    std::string_view member(name);
    if (member.find('.') != std::string_view::npos) continue;
    // Root members use their bare name. Nested members join the prefix with a dot: member "hours"
    // of group "duration" becomes "duration.hours".
    std::string key = root ? std::string(member) : prefix + "." + std::string(member);
    if (value.is_string()) {
      Entry entry;
      entry.isText = true;
      entry.text = std::string(value.get_string());
      table.insert_or_assign(std::move(key), std::move(entry));
    } else if (value.is_object()) {
      Entry entry;
      const json::object& inner = value.get_object();
      for (std::size_t i = 0; i < kFormNames.size(); ++i) {
        // if_contains reads only string members named like a form. Any other members of the group
        // still become their own keys through the recursion.
        if (const json::value* form = inner.if_contains(kFormNames[i]); form && form->is_string()) {
          entry.forms[i] = std::string(form->get_string());
        }
      }
      // The recursion reads key as its prefix, so key must be moved only afterwards, on the next
      // line. The recursion also enters each form as a text key, such as "x.one", so t can read a
      // single form.
      flatten(inner, key, false, table);
      table.insert_or_assign(std::move(key), std::move(entry));
    }
  }
}

// Accepts ASCII only. Any byte above ASCII, such as the start of a UTF-8 Cyrillic letter, ends the
// name, so braces around such text are never a placeholder.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Replaces every {name} whose value is given; the rest stays as written.
std::string fill(std::string_view text, const TextValues& values, const TextValues* extra = nullptr) {
  // Without a brace, or without any values, nothing can be replaced, so the text is copied
  // unchanged.
  if (text.find('{') == std::string_view::npos || (values.empty() && extra == nullptr)) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find('{', i);
    if (open == std::string_view::npos) break;
    std::size_t end = open + 1;
    while (end < text.size() && isNameChar(text[end])) ++end;
    // A brace not followed by at least one name character and then "}" is copied as it is, and the
    // scan resumes right after it. For "{{a}": the first "{" is copied, then "{a}" is read as a
    // placeholder.
    if (end == open + 1 || end >= text.size() || text[end] != '}') {
      out.append(text.substr(i, open + 1 - i));
      i = open + 1;
      continue;
    }
    std::string_view name = text.substr(open + 1, end - open - 1);
    // values is searched before extra, so a caller's value named count overrides the count that
    // plural adds.
    const std::string* value = values.find(name);
    if (value == nullptr && extra != nullptr) value = extra->find(name);
    out.append(text.substr(i, open - i));
    if (value != nullptr) {
      out.append(*value);
    } else {
      // A name with no value keeps its braces, so "{x}" stays "{x}".
      out.append(text.substr(open, end + 1 - open));
    }
    i = end + 1;
  }
  // Appends everything after the last handled brace, including the tail left when no further "{"
  // was found.
  out.append(text.substr(i));
  return out;
}

// A number as a script engine writes it: whole numbers without a fraction, shortest round-trip
// digits otherwise, exponent form outside 1e-7 … 1e21.
std::string numberText(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
  // -0 also compares equal to 0, so it prints as "0", without a sign.
  if (number == 0) return "0";
  char buffer[64];
  double magnitude = std::fabs(number);
  if (magnitude >= 1e-7 && magnitude < 1e21) {
    // to_chars without a precision gives the shortest digits that read back to the same value,
    // with no trailing fraction: 2.0 gives "2" and 1.5 gives "1.5".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
  }
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  std::string text(buffer, result.ptr);
  // "1.5e-07" → "1.5e-7"
  std::size_t e = text.find('e');
  if (e != std::string::npos && e + 2 < text.size()) {
    // digits is the position just after the exponent's sign. The loop strips leading zeros but
    // keeps the last digit, so "1.5e-07" becomes "1.5e-7" and "1e+21" stays as it is.
    std::size_t digits = e + 2;
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  }
  return text;
}

}  // namespace

// Goes through numberText, so 3.0 is written "3" and not "3.000000".
TextArg::TextArg(std::string_view name, double number) : name(name), text(numberText(number)) {}

const std::string* TextValues::find(std::string_view name) const {
  // Later values win, as when a caller's values are spread over the defaults.
  for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
    // Searching from the back means that with {{"n",1},{"n",2}}, find("n") gives "2". The pointer
    // is valid only while the viewed TextArg list lives.
    if (it->name == name) return &it->text;
  }
  return nullptr;
}

std::vector<TextArg> textValuesFromJson(const json::object& values) {
  std::vector<TextArg> out;
  out.reserve(values.size());
  for (const auto& [name, value] : values) {
    // key views the object's own member name. This is why the object must outlive the returned
    // vector.
    std::string_view key(name);
    switch (value.kind()) {
      case json::kind::string:
        out.emplace_back(key, std::string_view(value.get_string()));
        break;
      case json::kind::int64:
        // Integers use the integral TextArg constructor (std::to_string). Doubles go through
        // numberText.
        out.emplace_back(key, value.get_int64());
        break;
      case json::kind::uint64:
        out.emplace_back(key, value.get_uint64());
        break;
      case json::kind::double_:
        out.emplace_back(key, value.get_double());
        break;
      case json::kind::bool_:
        out.emplace_back(key, value.get_bool() ? "true" : "false");
        break;
      case json::kind::null:
        // No TextArg is added, so fill leaves a {name} placeholder for this member as written.
        break;
      default:
        // Arrays and objects become their serialized JSON text.
        out.emplace_back(key, json::serialize(value));
        break;
    }
  }
  return out;
}

std::optional<Locale> parseLocale(std::string_view code) {
  if (code == "ru") return Locale::Ru;
  if (code == "en") return Locale::En;
  return std::nullopt;
}

std::string_view localeCode(Locale locale) {
  // Every locale other than Ru maps to the English code. of and pluralForm use the same two-way
  // split.
  return locale == Locale::Ru ? "ru" : "en";
}

std::string_view localeTag(Locale locale) {
  return locale == Locale::Ru ? "ru-RU" : "en-US";
}

std::string_view dictionarySource(Locale locale) {
  return detail::embeddedDictionary(locale);
}

// Kept behind a unique_ptr, so the header only declares Table and EntryMap stays in this file.
struct Dictionary::Table {
  EntryMap entries;

  const Entry* find(std::string_view key) const {
    auto it = entries.find(key);
    // The pointer goes into a map node. It stays valid because the table never changes after
    // construction.
    return it == entries.end() ? nullptr : &it->second;
  }
};

Dictionary::Dictionary(Locale locale, std::string_view source)
    : locale_(locale), table_(std::make_unique<Table>()) {
  json::error_code ec;
  json::value root = json::parse(source, ec);
  // Parse errors come back through ec rather than an exception. A failed parse or a root that is
  // not an object leaves the table empty.
  if (!ec && root.is_object()) flatten(root.get_object(), {}, true, table_->entries);
}

// Defaulted here, where Table is complete, because unique_ptr<Table> needs the complete type to
// destroy it.
Dictionary::~Dictionary() = default;
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;

const Dictionary& Dictionary::of(Locale locale) {
  // Function-local statics are initialized once, with thread-safe initialization. The first call
  // to of parses both languages.
  static const Dictionary ru(Locale::Ru, detail::embeddedDictionary(Locale::Ru));
  static const Dictionary en(Locale::En, detail::embeddedDictionary(Locale::En));
  return locale == Locale::Ru ? ru : en;
}

std::string Dictionary::t(std::string_view key, TextValues values) const {
  const Entry* entry = table_->find(key);
  // A group or a plural entry has isText false, so it gives its key the same way a missing key
  // does.
  if (entry == nullptr || !entry->isText) return std::string(key);
  return fill(entry->text, values);
}

std::string_view pluralForm(Locale locale, double count) {
  double n = std::fabs(count);
  // Exact comparison: 1 and -1 give "one"; 0, 1.5 and NaN give "other".
  if (locale == Locale::En) return n == 1 ? kFormNames[kOne] : kFormNames[kOther];
  // NaN and infinity fail isfinite, and fractions differ from their floor, so both give "other".
  if (!std::isfinite(n) || n != std::floor(n)) return kFormNames[kOther];
  double r = std::fmod(n, 10);
  double h = std::fmod(n, 100);
  // The last digit with the last two digits: 21 gives r=1, h=21, "one"; 11 gives h=11, so it falls
  // to "many"; 112 gives r=2, h=12, "many"; 0 gives "many".
  if (r == 1 && h != 11) return kFormNames[kOne];
  if (r >= 2 && r <= 4 && !(h >= 12 && h <= 14)) return kFormNames[kFew];
  return kFormNames[kMany];
}

std::string Dictionary::plural(std::string_view key, double count, TextValues values) const {
  const Entry* entry = table_->find(key);
  if (entry == nullptr) return std::string(key);
  // The count is written by numberText, so 2.5 fills {count} with "2.5". countValues views this
  // local, so it must not leave the call.
  const TextArg countArg("count", count);
  const TextValues countValues(std::span<const TextArg>(&countArg, 1));
  // A plain text entry serves every count. Only {count} and the given values are filled.
  if (entry->isText) return fill(entry->text, values, &countValues);

  std::string_view form = pluralForm(locale_, count);
  std::size_t index = kOther;
  // Maps the form name back to its index. pluralForm returns only names from kFormNames, so a
  // match is always found.
  for (std::size_t i = 0; i < kFormNames.size(); ++i) {
    if (kFormNames[i] == form) index = i;
  }
  // A missing form falls back to "other": Russian 5 asks for "many", and an entry with only "one"
  // and "other" answers with "other".
  const std::optional<std::string>& chosen = entry->forms[index] ? entry->forms[index] : entry->forms[kOther];
  if (!chosen) return std::string(key);
  return fill(*chosen, values, &countValues);
}

std::string t(Locale locale, std::string_view key, TextValues values) {
  return Dictionary::of(locale).t(key, values);
}

std::string plural(Locale locale, std::string_view key, double count, TextValues values) {
  return Dictionary::of(locale).plural(key, count, values);
}

}  // namespace vorsel
