/*
 * Table-driven checks of the value rules that records are validated against: id and timestamp
 * texts, time zone names, colours and their stored form, lengths counted in UTF-16 units, ordering
 * keys, Unicode trimming, UTF-8 decoding with replacement, priorities, weekday codes, and the
 * limits table as one JSON object. Each table loop streams the input text after a failed
 * expectation so the failing case is named.
 */
#include "model/limits.h"
#include "model/values.h"

#include <gtest/gtest.h>

#include <string>

namespace vorsel {
namespace {

// Concatenates unit the given number of times; zero times gives the empty string.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(ModelValues, IdsFollowTheUuidTextRule) {
  struct Case { const char* text; bool valid; };
  // By these cases, versions 1 to 8 with variant digit 8, 9, a or b pass in either letter case,
  // and the all-zero and all-f texts pass as special values; other versions or variants fail.
  const Case cases[] = {
      {"0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7c", true},   // version 7
      {"0190F5A8-3C4E-4D2A-AB1C-2F3E4D5A6B7C", true},   // upper case, version 4, variant a
      {"0190f5a8-3c4e-1d2a-8b1c-2f3e4d5a6b7c", true},   // version 1, variant 8
      {"0190f5a8-3c4e-8d2a-bb1c-2f3e4d5a6b7c", true},   // version 8, variant b
      {"00000000-0000-0000-0000-000000000000", true},   // nil
      {"ffffffff-ffff-ffff-ffff-ffffffffffff", true},   // max
      {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", true},
      {"0190f5a8-3c4e-0d2a-9b1c-2f3e4d5a6b7c", false},  // version 0
      {"0190f5a8-3c4e-9d2a-9b1c-2f3e4d5a6b7c", false},  // version 9
      {"0190f5a8-3c4e-7d2a-cb1c-2f3e4d5a6b7c", false},  // variant c
      {"0190f5a8-3c4e-7d2a-7b1c-2f3e4d5a6b7c", false},  // variant 7
      {"00000000-0000-0000-0000-00000000000f", false},  // neither nil nor max, version 0
      {"0190f5a83c4e7d2a9b1c2f3e4d5a6b7c", false},      // no hyphens
      {"0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7", false},   // short
      {"0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7g", false},  // not hex
      {"{0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7}", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidId(c.text), c.valid) << c.text;
}

TEST(ModelValues, TimestampsAreUtcWithAnyFraction) {
  struct Case { const char* text; bool valid; };
  // Only an upper-case Z suffix passes, with a fraction of any length or none; an offset, even
  // +00:00, fails, as do an impossible date (29 February 2023), hour 24 and a space instead of T.
  const Case cases[] = {
      {"2024-02-29T12:34:56.789Z", true},
      {"2024-02-29T12:34:56Z", true},
      {"2024-02-29T12:34:56.123456789Z", true},
      {"2024-02-29T12:34:56.7Z", true},
      {"2024-02-29T12:34:56.000+03:00", false},  // offsets are not UTC texts
      {"2024-02-29T12:34:56.000+00:00", false},
      {"2024-02-29T12:34:56.000z", false},
      {"2024-02-29T12:34:56.000", false},
      {"2023-02-29T12:34:56.000Z", false},
      {"2024-02-29T24:00:00.000Z", false},
      {"2024-02-29 12:34:56.000Z", false},
      {"2024-02-29", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidTimestamp(c.text), c.valid) << c.text;
}

TEST(ModelValues, TimeZonesComeFromTheDatabase) {
  struct Case { std::string name; bool valid; };
  // Names are matched exactly, so lower case fails; linked names and Etc zones pass, while offset
  // texts and a 65-character name fail.
  const Case cases[] = {
      {"Europe/Moscow", true},
      {"UTC", true},
      {"America/Argentina/Buenos_Aires", true},
      {"Asia/Yekaterinburg", true},
      {"Europe/Kiev", true},  // a link to Europe/Kyiv
      {"Etc/GMT+3", true},
      {"Mars/Olympus_Mons", false},
      {"europe/moscow", false},
      {"GMT+03:00", false},  // a custom offset, not a zone name
      {"+03:00", false},
      {"", false},
      {repeat("A", 65), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidTimeZone(c.name), c.valid) << c.name;
}

TEST(ModelValues, ColoursAreNamesOrLowerCasedHex) {
  struct Case { const char* text; std::optional<std::string> stored; };
  const Case cases[] = {
      {"ocean", "ocean"},       {"graphite", "graphite"}, {"rose", "rose"},
      {"#A1B2C3", "#a1b2c3"},   {"#a1b2c3", "#a1b2c3"},   {"#AbCdEf", "#abcdef"},
      {"#abc", std::nullopt},   {"Ocean", std::nullopt},  {"blue", std::nullopt},
      {"a1b2c3", std::nullopt}, {"#a1b2c3 ", std::nullopt}, {"#a1b2cg", std::nullopt},
      {"", std::nullopt},
  };
  // Three views of one rule: normaliseColour gives the stored form or nullopt, isValidColour holds
  // when normalising succeeds, and isStoredColour holds only when the text already equals that
  // form, so "#A1B2C3" is valid but not stored.
  for (const auto& c : cases) {
    EXPECT_EQ(normaliseColour(c.text), c.stored) << c.text;
    EXPECT_EQ(isValidColour(c.text), c.stored.has_value()) << c.text;
    EXPECT_EQ(isStoredColour(c.text), c.stored.has_value() && *c.stored == c.text) << c.text;
  }
}

TEST(ModelValues, TextLengthCountsUtf16Units) {
  // Characters in the Basic Multilingual Plane count one unit and an emoji outside it counts two,
  // so "a😀б" gives 1 + 2 + 1 = 4.
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("task"), 4u);
  EXPECT_EQ(utf16Length("ёлка"), 4u);
  EXPECT_EQ(utf16Length("中文"), 2u);
  EXPECT_EQ(utf16Length("😀"), 2u);
  EXPECT_EQ(utf16Length("a😀б"), 4u);

  // Bounds hold in units whichever way the bytes fall.
  EXPECT_TRUE(utf16LengthWithin(repeat("ж", 120), 1, 120));
  EXPECT_FALSE(utf16LengthWithin(repeat("ж", 121), 1, 120));
  EXPECT_TRUE(utf16LengthWithin(repeat("中", 120), 1, 120));
  EXPECT_FALSE(utf16LengthWithin(repeat("😀", 61), 1, 120));
  EXPECT_TRUE(utf16LengthWithin(repeat("😀", 60), 1, 120));
  EXPECT_FALSE(utf16LengthWithin("", 1, 120));
  EXPECT_TRUE(utf16LengthWithin("", 0, 120));
}

TEST(ModelValues, OrderingKeysAreOneTo128Characters) {
  // Keys must be 1 to 128 characters; the empty key and 129 characters fail.
  EXPECT_FALSE(isValidOrderingKey(""));
  EXPECT_TRUE(isValidOrderingKey("a0"));
  EXPECT_TRUE(isValidOrderingKey(repeat("z", 128)));
  EXPECT_FALSE(isValidOrderingKey(repeat("z", 129)));
}

TEST(ModelValues, TrimmingKnowsUnicodeWhitespace) {
  struct Case { std::string text; std::string trimmed; };
  // Leading and trailing whitespace by Unicode's definition is removed, including no-break,
  // ideographic, line and paragraph separators and the byte-order mark; inner spaces stay, and
  // zero-width space is not removed.
  const Case cases[] = {
      {"  work  ", "work"},
      {"\t\r\nwork\n", "work"},
      {"\u00A0work\u3000", "work"},
      {"\uFEFF\u2028work\u2029\u202F", "work"},
      {"\u2003рабо та\u2009", "рабо та"},
      {"\u200Bwork", "\u200Bwork"},  // zero-width space is not whitespace
      {" \u00A0 ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trimText(c.text), c.trimmed) << c.text;
}

TEST(ModelValues, DecodingReplacesMalformedBytes) {
  const std::string text = "a\xC3\xA9\xE2\x84\x96\xF0\x9F\x98\x80\xC0\xAF\xE2\x84";
  std::vector<char32_t> seen;
  // decodeUtf8 returns one code point per call and moves at past what it read; the loop relies on
  // every call advancing at, malformed bytes included, and such bytes give U+FFFD rather than
  // ending decoding.
  for (std::size_t at = 0; at < text.size();) seen.push_back(decodeUtf8(text, at));
  const std::vector<char32_t> expected = {U'a', 0xE9, 0x2116, 0x1F600, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD};
  EXPECT_EQ(seen, expected);
}

TEST(ModelValues, PrioritiesAndWeekdays) {
  // Priorities run 0 to 3; weekday codes are two upper-case letters indexed from MO as 0 to SU as
  // 6.
  EXPECT_TRUE(isValidPriority(0));
  EXPECT_TRUE(isValidPriority(3));
  EXPECT_FALSE(isValidPriority(4));
  EXPECT_FALSE(isValidPriority(-1));
  EXPECT_EQ(weekdayCodeIndex("MO"), 0);
  EXPECT_EQ(weekdayCodeIndex("SU"), 6);
  EXPECT_FALSE(isValidWeekday("mo"));
  EXPECT_FALSE(isValidWeekday("MON"));
}

TEST(ModelLimits, TableIsShownToThePagesAsOneObject) {
  const boost::json::object o = limits::toJson();
  // toJson makes one key per kTable row, and the first key is taskTitle, so the object keeps the
  // table's order.
  EXPECT_EQ(o.size(), limits::kTable.size());
  EXPECT_EQ(o.begin()->key(), "taskTitle");
  EXPECT_EQ(o.at("taskTitle").as_int64(), 500);
  EXPECT_EQ(o.at("noteBody").as_int64(), 200000);
  EXPECT_EQ(o.at("reminderBeforeMin").as_int64(), 10080);
  EXPECT_EQ(o.at("pushBatch").as_int64(), 500);
  EXPECT_EQ(o.at("pullVersionsPerPage").as_int64(), 200);
}

}  // namespace
}  // namespace vorsel
