/*
 * Implements the text helpers and value-format checks that record fields use. UTF-8 text is
 * measured, cut and trimmed by UTF-16 units. All of this is built on decodeUtf8, which reads one
 * code point and turns a malformed one into U+FFFD. The id checks rest on a hex-digit table built
 * at compile time, and time zones on a set of ids read from ICU on first use. Colours are palette
 * names or "#" plus six hex digits, stored with lower-case digits.
 */
#include "model/values.h"

#include <unicode/strenum.h>
#include <unicode/timezone.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace vorsel {

// ---- Text ------------------------------------------------------------------------------------

std::size_t utf16Length(std::string_view utf8) {
  // Every byte that does not continue a sequence starts one code point; four-byte leads (0xF0 and
  // above) start a code point outside the basic plane, which takes a surrogate pair. Eight bytes
  // at a time: bit 7 of each byte of `continuation` marks a 10xxxxxx byte, of `wide` a 1111xxxx.
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const char* p = utf8.data();
  const std::size_t n = utf8.size();
  std::size_t units = 0, i = 0;
  // Example: the four bytes F0 9F 98 80 hold three continuation bytes and one wide lead, so they
  // count 4 - 3 + 1 = 2 units. Shifting the whole word lets bit 7 of each byte see bits 6, 5 and 4
  // of that same byte, and memcpy avoids an unaligned load.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t continuation = w & ~(w << 1) & kHigh;
    const std::uint64_t wide = w & (w << 1) & (w << 2) & (w << 3) & kHigh;
    units += 8 - static_cast<std::size_t>(std::popcount(continuation)) +
             static_cast<std::size_t>(std::popcount(wide));
  }
  // The zero to seven bytes left over are counted one at a time by the same rule.
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    units += ((c & 0xC0) != 0x80) + (c >= 0xF0);
  }
  return units;
}

bool utf16LengthWithin(std::string_view utf8, std::size_t min, std::size_t max) {
  // A UTF-16 unit takes one to three bytes, so bytes / 3 <= units <= bytes.
  const std::size_t bytes = utf8.size();
  // Example: 10 bytes against [1, 128] pass at once, since the units must lie between 3 and 10.
  // 500 bytes fail at once, since at least 166 units exceed 128. Only in between, for example 300
  // bytes against 128, is the text scanned.
  if (bytes <= max && bytes / 3 >= min) return true;
  if (bytes < min || bytes / 3 > max) return false;
  const std::size_t units = utf16Length(utf8);
  return units >= min && units <= max;
}

char32_t decodeUtf8(std::string_view s, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(at);
  if (c < 0x80) {
    ++at;
    return c;
  }
  std::size_t extra;
  char32_t cp;
  // C0 and C1 are left out because they could only start overlong two-byte forms. Leads above F4
  // would pass U+10FFFF, and a stray continuation byte also falls to the else branch.
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    cp = c & 0x07;
  } else {
    ++at;
    return 0xFFFD;
  }
  // Every extra byte must lie before the end, so a sequence cut short at the end of the text reads
  // as U+FFFD and advances one byte.
  if (at + extra >= s.size()) {
    ++at;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i <= extra; ++i) {
    const unsigned char b = byte(at + i);
    if ((b & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  // kMinimum is indexed by the count of extra bytes: E0 80 80 decodes to 0, which is below 0x800
  // for a three-byte form, so it is rejected.
  if (cp < kMinimum[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    ++at;
    return 0xFFFD;
  }
  at += extra + 1;
  return cp;
}

// Picks the one- to four-byte form by the code point's range; the value itself is not
// range-checked here.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string cutUtf16(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return std::string(s);  // bytes >= UTF-16 units
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t next = at;
    const char32_t c = decodeUtf8(s, next);
    // Example: "a😀" with limit 2 keeps only "a", because the emoji's two units would make three. A
    // malformed byte decodes as U+FFFD and counts one unit.
    const std::size_t width = c > 0xFFFF ? 2 : 1;
    if (units + width > limit) break;
    units += width;
    at = next;
  }
  return std::string(s.substr(0, at));
}

bool isTextSpace(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trimText(std::string_view s) {
  std::size_t begin = 0;
  // Code points are decoded forward until the first non-space, so begin always lands on a code
  // point boundary.
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!isTextSpace(decodeUtf8(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the first byte of the last code point.
    std::size_t start = end - 1;
    // At most three continuation bytes are stepped over, and never past begin, so a four-byte
    // character is the longest one looked at.
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4)
      --start;
    std::size_t next = start;
    const char32_t c = decodeUtf8(s, next);
    // When the bytes from start do not decode exactly up to end (a malformed tail), trimming stops
    // rather than cut into them.
    if (next != end || !isTextSpace(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string collapseSpaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // space marks a pending run of whitespace, which only becomes one ' ' before the next non-space.
  // Leading and trailing runs therefore vanish: "  a \t b  " gives "a b".
  bool space = false;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t from = at;
    const char32_t c = decodeUtf8(s, at);
    if (isTextSpace(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    // The original bytes are copied rather than re-encoded, so a malformed byte passes through
    // unchanged even though it decoded as U+FFFD.
    out.append(s.substr(from, at - from));
  }
  return out;
}

// ---- Formats ---------------------------------------------------------------------------------

namespace {

constexpr signed char hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<signed char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<signed char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<signed char>(c - 'A' + 10);
  return -1;
}

// Hex digit values by byte, -1 for every other byte: ids are checked for every record stored.
constexpr std::array<signed char, 256> kHexTable = [] {
  std::array<signed char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = hexValue(static_cast<char>(c));
  return table;
}();

inline int hexAt(std::string_view t, std::size_t i) { return kHexTable[static_cast<unsigned char>(t[i])]; }

bool isHex(char c) { return kHexTable[static_cast<unsigned char>(c)] >= 0; }

}  // namespace

bool isValidId(std::string_view t) {
  // The length and the four hyphen positions are checked first, so the digit loops below index
  // within the 36 bytes.
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
  // OR of all digit values (zero only for the nil id), AND of them (15 only for the max id), and
  // the OR of the raw table entries (negative when any byte is not a hex digit).
  int any = 0, all = 15, bad = 0;
  const auto take = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const int v = hexAt(t, i);
      // Once any byte gives -1, bad stays negative, since OR-ing further values never clears its
      // sign bit.
      bad |= v;
      any |= v;
      all &= v;
    }
  };
  take(0, 8);
  take(9, 13);
  take(14, 18);
  take(19, 23);
  take(24, 36);
  if (bad < 0) return false;
  // The nil and max ids skip the version and variant rules.
  if (any == 0 || all == 15) return true;
  // Position 14 is the first digit of the third group and 19 of the fourth. In
  // 123e4567-e89b-42d3-a456-426614174000 they are 4 and a (10), so that id passes.
  const int version = hexAt(t, 14);
  const int variant = hexAt(t, 19);
  return version >= 1 && version <= 8 && variant >= 8 && variant <= 11;
}

bool isValidTimestamp(std::string_view text) { return parseTimestamp(text).has_value(); }

namespace {

// Every zone id of the database, read once. The views point into `names`, which never changes
// after construction.
struct ZoneIds {
  // Owns the id strings, and ids holds only views into them. names is filled completely before the
  // first view is taken, so no reallocation moves them later.
  std::vector<std::string> names;
  std::unordered_set<std::string_view> ids;

  ZoneIds() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> all(
        icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_ANY, nullptr, nullptr, status));
    // When ICU fails, both sets stay empty and every zone name is then rejected.
    if (U_FAILURE(status) || !all) return;
    int32_t length = 0;
    while (const char* id = all->next(&length, status)) {
      // A failure partway through keeps the ids already read.
      if (U_FAILURE(status)) break;
      names.emplace_back(id, static_cast<std::size_t>(length));
    }
    ids.reserve(names.size());
    for (const auto& name : names) ids.insert(name);
  }
};

const ZoneIds& zoneIds() {
  // A function-local static is built once, on the first call, and C++ makes that initialisation
  // thread-safe.
  static const ZoneIds zones;
  return zones;
}

}  // namespace

bool isValidTimeZone(std::string_view name) {
  // The empty-name and length checks come before the hash lookup; a 65-unit name is refused
  // without a lookup.
  if (name.empty() || utf16Length(name) > 64) return false;
  return zoneIds().ids.contains(name);
}

namespace {

bool isColourName(std::string_view text) {
  for (std::string_view name : kColourNames)
    if (name == text) return true;
  return false;
}

bool isHexColour(std::string_view t) {
  if (t.size() != 7 || t[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i)
    if (!isHex(t[i])) return false;
  return true;
}

}  // namespace

bool isValidColour(std::string_view text) { return isHexColour(text) || isColourName(text); }

// Palette names pass as they are. A hex colour passes only with no upper-case A–F, so "#a1b2c3" is
// in stored form and "#A1B2C3" is not.
bool isStoredColour(std::string_view text) {
  if (isColourName(text)) return true;
  if (!isHexColour(text)) return false;
  for (char c : text)
    if (c >= 'A' && c <= 'F') return false;
  return true;
}

// Only A–F are lower-cased: "#A1B2C3" becomes "#a1b2c3". Palette names come back unchanged, and
// anything else gives nullopt.
std::optional<std::string> normaliseColour(std::string_view text) {
  if (isColourName(text)) return std::string(text);
  if (!isHexColour(text)) return std::nullopt;
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool isValidOrderingKey(std::string_view text) {
  return utf16LengthWithin(text, 1, kOrderingKeyMaxLength);
}

int weekdayCodeIndex(std::string_view text) {
  // Codes match exactly and case-sensitively, so "mo" gives -1.
  for (std::size_t i = 0; i < kWeekdays.size(); ++i)
    if (kWeekdays[i] == text) return static_cast<int>(i);
  return -1;
}

}  // namespace vorsel
