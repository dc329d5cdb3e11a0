/*
 * Text helpers the import readers call on cell contents: trimming, case folding, line splitting,
 * the title and description limits, and reading an ISO-8601 time stamp with an offset into
 * milliseconds. The functions are independent of one another. The only state they keep is the
 * static Russian locale object in lowerCase.
 */
#include "transfer/detail/text_tools.h"

#include "clock/clock.h"
#include "dates/dates.h"
#include "model/values.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vorsel::transfer::detail {

namespace {

// Passed to cutUtf16 by importTitle and importDescription.
constexpr std::size_t kTitleLimit = 500;
constexpr std::size_t kDescriptionLimit = 50000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads `count` digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  // A run that would pass the end reads as nothing, so callers need not check the length first.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string trimmed(std::string_view text) { return std::string(trimText(text)); }

std::string lowerCase(std::string_view text) {
  bool ascii = true;
  // Pure ASCII text is lowered byte by byte without going through ICU. Any byte at or above 0x80
  // sends the whole text through ICU with Russian rules.
  for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  static const icu::Locale kRussian("ru");
  u.toLower(kRussian);
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Only A–Z are folded, and all other bytes must match exactly. So "Title" equals "TITLE", but
// Cyrillic words must match in case.
bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // A CR directly followed by LF is one line end, so "a\r\nb" gives [a, b] rather than [a, "",
    // b].
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // The text after the last line end is always added. So empty text gives one empty line, and a
  // trailing line end gives a final empty line.
  lines.push_back(text.substr(start));
  return lines;
}

std::string importTitle(std::string_view text) {
  // The title is trimmed again after cutting, since the cut can leave trailing whitespace. A title
  // that is empty after that becomes an em dash.
  std::string title = cutUtf16(trimText(text), kTitleLimit);
  std::string_view kept = trimText(title);
  return kept.empty() ? std::string("\u2014") : std::string(kept);
}

std::string importDescription(std::string_view text) { return cutUtf16(text, kDescriptionLimit); }

std::optional<std::int64_t> parseOffsetDateTime(std::string_view text) {
  // YYYY-MM-DDTHH:mm
  if (text.size() < 16 || text[10] != 'T' || text[13] != ':') return std::nullopt;
  auto date = parseDate(text.substr(0, 10));
  auto hour = digits(text, 11, 2);
  auto minute = digits(text, 14, 2);
  // Only the hour and minute ranges are checked here; the date is checked by parseDate.
  if (!date || !hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  std::size_t at = 16;
  int second = 0;
  if (at < text.size() && text[at] == ':') {
    auto s = digits(text, at + 1, 2);
    if (!s || *s > 59) return std::nullopt;
    second = *s;
    at += 3;
    // Fractional seconds are skipped, not kept. A '.' or ',' with no digits after it makes the
    // value invalid.
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
      ++at;
      const std::size_t first = at;
      while (at < text.size() && isDigit(text[at])) ++at;
      if (at == first) return std::nullopt;
    }
  }
  if (at >= text.size()) return std::nullopt;  // an offset is required
  int offsetMinutes = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const int sign = text[at] == '-' ? -1 : 1;
    auto h = digits(text, at + 1, 2);
    if (!h) return std::nullopt;
    at += 3;
    int m = 0;
    // Offset minutes are optional, with or without a colon: "+03", "+0300" and "+03:00" all give
    // 180 minutes.
    if (at < text.size()) {
      if (text[at] == ':') ++at;
      auto mm = digits(text, at, 2);
      if (!mm) return std::nullopt;
      m = *mm;
      at += 2;
    }
    if (*h > 23 || m > 59) return std::nullopt;
    offsetMinutes = sign * (*h * 60 + m);
  } else {
    return std::nullopt;
  }
  // Any text left after the offset makes the whole value invalid.
  if (at != text.size()) return std::nullopt;
  const std::int64_t day = toDayNumber(*date);
  const std::int64_t localMs = ((day * 24 + *hour) * 60 + *minute) * 60000 + static_cast<std::int64_t>(second) * 1000;
  // Subtracting the offset gives the UTC instant. For "…T10:00+03:00", the local 10:00 less 180
  // minutes is 07:00 UTC.
  return localMs - static_cast<std::int64_t>(offsetMinutes) * 60000;
}

}  // namespace vorsel::transfer::detail
