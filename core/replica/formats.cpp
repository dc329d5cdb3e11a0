#include "replica/formats.h"

#include "clock/clock.h"
#include "dates/dates.h"
#include "replica/args.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <array>
#include <cctype>

namespace vorsel::args {
namespace {

// TEMPORARY until the entity model's value checks are on main.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isValidId(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return false;
    } else if (!isHex(s[i])) {
      return false;
    }
  }
  if (s == "00000000-0000-0000-0000-000000000000") return true;
  std::string lower(s);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "ffffffff-ffff-ffff-ffff-ffffffffffff") return true;
  return s[14] >= '1' && s[14] <= '8' && std::string_view("89abAB").find(s[19]) != std::string_view::npos;
}
bool isValidTimeZone(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString canonical;
  UBool system = false;
  icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))),
                                canonical, system, status);
  return U_SUCCESS(status) && system;
}
constexpr std::array<std::string_view, 12> kColourNames = {
    "graphite", "berry", "coral", "ember", "amber", "volt", "moss", "teal", "ocean", "iris", "violet", "rose"};
bool isValidColour(std::string_view s) {
  for (auto n : kColourNames)
    if (n == s) return true;
  if (s.size() != 7 || s[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i)
    if (!isHex(s[i])) return false;
  return true;
}

}  // namespace

bool formatAccepts(Format format, std::string_view text) {
  switch (format) {
    case Format::Id: return isValidId(text);
    case Format::Date: return isValidDate(text);
    case Format::Time: return isValidTime(text);
    case Format::Timestamp: return parseTimestamp(text).has_value();
    case Format::TimeZone: return isValidTimeZone(text);
    case Format::Colour: return isValidColour(text);
  }
  return false;
}

std::string_view formatCode(Format format) {
  switch (format) {
    case Format::Id: return issue::kId;
    case Format::Date: return issue::kDate;
    case Format::Time: return issue::kTime;
    case Format::Timestamp: return issue::kTimestamp;
    case Format::TimeZone: return issue::kTimeZone;
    case Format::Colour: return issue::kColour;
  }
  return issue::kType;
}

std::string formatMessage(Format format) {
  switch (format) {
    case Format::Id: return "Invalid id";
    case Format::Date: return "Invalid date";
    case Format::Time: return "Expected HH:mm";
    case Format::Timestamp: return "Invalid timestamp";
    case Format::TimeZone: return "Unknown time zone";
    case Format::Colour: return "Invalid colour";
  }
  return "Invalid value";
}

std::string normaliseColour(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out[0] == '#')
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace vorsel::args
