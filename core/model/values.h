// The value formats that record fields are made of, and their checks.
//
// Every check reads the text form only, allocates nothing (unless it returns a new text) and is safe
// on any thread. Dates and times are checked by dates/dates.h (`isValidDate`, `isValidTime`),
// timestamps are read by clock/clock.h; this header adds the formats those do not cover.
//
// Text lengths everywhere in the model are counted in UTF-16 code units, the unit the pages and
// every other client count in: "ё" is one, "😀" is two.
#pragma once

#include "clock/clock.h"
#include "dates/dates.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

// Messages shown when a Time or a TimeZone is rejected.
inline constexpr std::string_view kExpectedTimeMessage = "Expected HH:mm";
inline constexpr std::string_view kUnknownTimeZoneMessage = "Unknown time zone";

// ---- Text ------------------------------------------------------------------------------------

// Length of a UTF-8 text in UTF-16 code units; code points above U+FFFF count two. The text is
// expected to be well-formed (parsed JSON always is); malformed bytes give an approximate count.
std::size_t utf16Length(std::string_view utf8);

// True when the UTF-16 length of `utf8` lies in [min, max]. Scans the text only when its byte
// length does not already decide the answer, so long texts within bounds cost nothing.
bool utf16LengthWithin(std::string_view utf8, std::size_t min, std::size_t max);

// Decodes the code point starting at byte `at` and moves `at` past it. A malformed sequence reads
// as U+FFFD and advances one byte.
char32_t decodeUtf8(std::string_view utf8, std::size_t& at);

// Appends the UTF-8 form of code point `c`.
void appendUtf8(std::string& out, char32_t c);

// The first `limit` UTF-16 units of a UTF-8 text, never splitting a character.
std::string cutUtf16(std::string_view utf8, std::size_t limit);

// Whitespace as text trimming understands it on every client: tab, line feed, vertical tab, form
// feed, carriage return, the Unicode space separators (U+0020, U+00A0, U+1680, U+2000–U+200A,
// U+202F, U+205F, U+3000), U+2028, U+2029 and U+FEFF.
bool isTextSpace(char32_t c);

// `utf8` without leading and trailing whitespace (a view into the same text).
std::string_view trimText(std::string_view utf8);

// Every run of whitespace made one space, then trimmed.
std::string collapseSpaces(std::string_view utf8);

// ---- Formats ---------------------------------------------------------------------------------

// Id: 8-4-4-4-12 hexadecimal digits (either case), version digit 1–8, variant digit 8, 9, a or b;
// the all-zero and all-f UUIDs are accepted too.
bool isValidId(std::string_view text);

// Timestamp: YYYY-MM-DDTHH:mm:ss, an optional fraction of any number of digits, then "Z". Offsets
// are not accepted. (This client writes exactly three fraction digits: see formatTimestamp.)
bool isValidTimestamp(std::string_view text);

// TimeZone: an IANA name of 1 to 64 characters that the time-zone database knows ("Europe/Moscow",
// "UTC", links such as "Europe/Kiev"). Names are matched exactly; custom offsets ("GMT+03:00") are
// not zone names. The database is read once; lookups after that are lock-free.
bool isValidTimeZone(std::string_view name);

// Colour: one of the twelve palette names, or "#" and six hexadecimal digits in either case.
inline constexpr std::array<std::string_view, 12> kColourNames = {
    "graphite", "berry", "coral", "ember", "amber", "volt",
    "moss",     "teal",  "ocean", "iris",  "violet", "rose"};
bool isValidColour(std::string_view text);
// True for a valid colour that is already in stored form (hex digits lower-case).
bool isStoredColour(std::string_view text);
// The stored form of a colour (hex digits lower-cased), or nothing when it is not a colour.
std::optional<std::string> normaliseColour(std::string_view text);

// OrderingKey as a record field: a text of 1 to 128 characters (how keys are made and compared is
// the ordering-keys module's business).
inline constexpr std::size_t kOrderingKeyMaxLength = 128;
bool isValidOrderingKey(std::string_view text);

// Priority: 0 (none), 1 (highest), 2 or 3.
inline constexpr bool isValidPriority(std::int64_t value) { return value >= 0 && value <= 3; }

// Weekday codes, Monday first.
inline constexpr std::array<std::string_view, 7> kWeekdays = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
// Index of a weekday code (0 = Monday), or -1.
int weekdayCodeIndex(std::string_view text);
inline bool isValidWeekday(std::string_view text) { return weekdayCodeIndex(text) >= 0; }

}  // namespace vorsel
