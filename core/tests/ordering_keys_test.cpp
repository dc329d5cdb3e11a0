/*
 * Tests the ordering keys that keep lists sorted by plain string comparison: generating a key
 * before, after or between neighbours, checking the format, and the error text for bad input. It
 * also covers the reorder helper, picking the greatest valid key from records, and the tie-break
 * by id. In these keys the head letter fixes how many integer digits follow: lowercase a to z give
 * 1 to 26 digits, and uppercase Z down to A cover the integers below "a0". An optional fraction
 * may follow, but it cannot end in '0'. The last tests insert thousands of keys to show they stay
 * strictly between their neighbours and valid.
 */
#include "store/ordering_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vorsel {
namespace {

using Key = std::optional<std::string_view>;
// Stands for a missing neighbour at either end of the list.
constexpr auto none = std::nullopt;

// The head z with 26 top digits is the largest integer part, so anything after it has to grow a
// fraction.
const std::string kLargestInteger = "z" + std::string(26, 'z');
// The head A with 26 zeros is the lowest integer part. The validity cases show it is accepted only
// with a fraction after it.
const std::string kSmallestInteger = "A" + std::string(26, '0');

// Returns the exception text, or "(no error)", so that failure cases can be compared as strings.
std::string messageOf(Key a, Key b) {
  try {
    keyBetween(a, b);
  } catch (const OrderingKeyError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(OrderingKeys, GeneratedKeysAreFixed) {
  using Owned = std::optional<std::string>;
  struct Case {
    Owned a, b;
    std::string expected;
  };
  // For example, between "a0" and "a1" the fraction digit V is chosen, about midway through the 62
  // digit characters. After "az" the integer overflows to the two-digit head b, giving "b00".
  // Before "a0" the key drops to head Z, giving "Zz".
  const Case cases[] = {
      {none, none, "a0"},
      {"a0", none, "a1"},
      {"az", none, "b00"},
      {"Zz", none, "a0"},
      {"Yzz", none, "Z0"},
      {none, "a0", "Zz"},
      {none, "a1", "a0"},
      {none, "b00", "az"},
      {none, "Z0", "Yzz"},
      {"a0", "a1", "a0V"},
      {"a0", "a0V", "a0G"},
      {"a0V", "a1", "a0l"},
      {"a0V", "a0W", "a0VV"},
      {"a1", "a0", "a0V"},  // neighbours swapped
      {none, "a0V", "a0"},
      {"a0zz", none, "a1"},  // the fraction goes when the integer can grow
      {"a0", "a0001", "a0000V"},
      {"a0", "a2", "a1"},
      {"a0zzzz", "a1", "a0zzzzV"},
      {kLargestInteger, none, kLargestInteger + "V"},
      {none, kSmallestInteger + "V", kSmallestInteger + "G"},
  };
  // Each owned string is viewed as an optional string_view for the call, and it stays alive in the
  // case array.
  for (const auto& c : cases) {
    EXPECT_EQ(keyBetween(c.a ? Key(*c.a) : none, c.b ? Key(*c.b) : none), c.expected)
        << c.a.value_or("none") << " .. " << c.b.value_or("none");
  }
  EXPECT_EQ(keyAfter("a0"), "a1");
  EXPECT_EQ(keyBefore("a0"), "Zz");
  // With no neighbour at all, keyAfter gives the first key, "a0".
  EXPECT_EQ(keyAfter(none), "a0");
}

TEST(OrderingKeys, ValidityFollowsTheFormat) {
  struct Case {
    std::string key;
    bool valid;
  };
  // "b0" has too few digits for head b, "a00" has too many for head a, "a0V0" ends its fraction in
  // '0', and the run of 26 z's lacks one digit for head z.
  const Case cases[] = {
      {"a0", true},   {"b00", true},  {"zzzzzzzzzzzzzzzzzzzzzzzzzzz", true}, {"Zz", true},
      {"a0V", true},  {"a0~", true},  {kSmallestInteger + "1", true},        {"a", false},
      {"b0", false},  {"a00", false}, {"a0V0", false},                       {kSmallestInteger, false},
      {"!x", false},  {"", false},    {"0a", false},                         {"zzzzzzzzzzzzzzzzzzzzzzzzzz", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidKey(c.key), c.valid) << c.key;
}

TEST(OrderingKeys, FailuresCarryTheirMessages) {
  struct Case {
    std::optional<std::string> a, b;
    std::string message;
  };
  // A bad whole key is quoted in full, while an unknown head is quoted alone, as a whole UTF-8
  // character where it is multi-byte. Equal neighbours fail with their fractions around " >= ":
  // empty for "a0", and "V" for "a0V".
  const Case cases[] = {
      {"a", none, "invalid order key: a"},
      {"a0", "a00", "invalid order key: a00"},
      {none, "a0V0", "invalid order key: a0V0"},
      {kSmallestInteger, none, "invalid order key: " + kSmallestInteger},
      {"!x", none, "invalid order key head: !"},
      {"", none, "invalid order key head: "},
      {"\xD0\xAF" "0", none, "invalid order key head: \xD0\xAF"},  // a whole Cyrillic letter
      {"a0", "a0", " >= "},
      {"a0V", "a0V", "V >= V"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(messageOf(c.a ? Key(*c.a) : none, c.b ? Key(*c.b) : none), c.message) << c.a.value_or("none");
}

TEST(OrderingKeys, KeyBeforeNeverLandsOnTheReservedInteger) {
  // The key one above the lowest integer part. Stepping its integer down would give the lowest
  // part itself.
  const std::string justAbove = "A" + std::string(25, '0') + "1";
  std::string below = keyBefore(justAbove);
  // So keyBefore keeps the lowest integer part and adds the fraction V instead.
  EXPECT_EQ(below, kSmallestInteger + "V");
  EXPECT_TRUE(isValidKey(below));
  EXPECT_LT(below, justAbove);
}

TEST(OrderingKeys, ReorderPlacesBetweenTheNewNeighbours) {
  struct Case {
    std::vector<std::string> keys;
    std::ptrdiff_t from, to;
    std::optional<std::string> expected;
  };
  const std::vector<std::string> abc = {"a0", "a1", "a2"};
  // The new key goes between the neighbours the item will have, with its own key left out. So
  // moving from 0 to 1 lands between "a1" and "a2". No move, a source index out of range, or bad
  // or equal neighbours give nullopt, while a target out of range is clamped.
  const Case cases[] = {
      {abc, 0, 2, "a3"},
      {abc, 2, 0, "Zz"},
      {abc, 1, 1, std::nullopt},
      {abc, 0, 1, "a1V"},
      {abc, 2, 1, "a0V"},
      {abc, 0, 99, "a3"},  // clamped to the end
      {abc, 2, -5, "Zz"},  // clamped to the start
      {abc, 3, 0, std::nullopt},
      {abc, -1, 0, std::nullopt},
      {{"a0", "a0", "a2"}, 2, 1, std::nullopt},  // equal neighbours
      {{"a0", "!bad", "a2"}, 0, 1, std::nullopt},  // invalid neighbour
      {{"a0"}, 0, 1, "a0"},  // alone in the list: no neighbours at all
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reorderKey(c.keys, c.from, c.to), c.expected) << c.from << " -> " << c.to;
  }
  std::vector<std::string_view> views = {"a0", "a1", "a2"};
  // The same helper accepts string_view vectors.
  EXPECT_EQ(reorderKey(views, 0, 2), "a3");
}

Record item(std::string_view id, json::value sortKey) {
  return makeRecord(json::object{{"id", id}, {"sortKey", sortKey}});
}

TEST(OrderingKeys, GreatestValidKeySkipsInvalidKeys) {
  // "zz" is invalid because head z needs 26 digits. "a00" and a null sortKey are invalid too, and
  // the null record is skipped. That leaves "a5V" as the greatest.
  std::vector<Record> records = {item("1", "a3"), item("2", "zz"), item("3", "a5V"), item("4", nullptr),
                                 item("5", "a00"), nullptr};
  EXPECT_EQ(greatestValidKey(records), "a5V");
  // keyAfter drops the fraction and steps the integer: "a5V" becomes "a6".
  EXPECT_EQ(keyAfter(greatestValidKey(records)), "a6");
  EXPECT_EQ(greatestValidKey(std::vector<Record>{item("1", "!!")}), std::nullopt);
  EXPECT_EQ(greatestValidKey(std::vector<Record>{}), std::nullopt);
  EXPECT_EQ(keyAfter(greatestValidKey(std::vector<Record>{})), "a0");
  auto day = makeRecord(json::object{{"id", "d"}, {"sortKey", "a9"}, {"daySortKey", "Zz"}});
  // The optional field name selects which key is read, here daySortKey in place of sortKey.
  EXPECT_EQ(greatestValidKey(std::vector<Record>{day}, "daySortKey"), "Zz");
}

TEST(OrderingKeys, EqualKeysSortByIdTheSameEverywhere) {
  // Two records share "a1". Sorting the original and a shuffled copy must give the same order,
  // because ties are broken by id.
  std::vector<Record> records = {item("c", "a1"), item("b", "a1"), item("z", "a0"), item("a", "a1V")};
  std::vector<Record> shuffled = {records[3], records[1], records[2], records[0]};
  auto byKey = [](const Record& x, const Record& y) { return compareByKey(x, y) < 0; };
  std::sort(records.begin(), records.end(), byKey);
  std::sort(shuffled.begin(), shuffled.end(), byKey);
  std::vector<std::string> order;
  for (size_t i = 0; i < records.size(); ++i) {
    order.emplace_back(textOr(*records[i], "id"));
    EXPECT_EQ(records[i], shuffled[i]);
  }
  // "z" has the lowest key, then "b" before "c" by id on the tied key, then "a" with "a1V".
  EXPECT_EQ(order, (std::vector<std::string>{"z", "b", "c", "a"}));
  EXPECT_EQ(compareByKey(item("x", "a1"), item("x", "a2")), -1);
  EXPECT_EQ(compareByKey(item("x", "a1"), item("x", "a1")), 0);
  // Returns 1 because the keys are equal and id "b" sorts after "a".
  EXPECT_EQ(compareKeyThenId("a1", "b", "a1", "a"), 1);
}

// Inserting at random places in a growing list: every new key lands strictly between its
// neighbours and is valid, so the list stays sorted by key.
TEST(OrderingKeys, RandomInsertionsStayBetweenAndValid) {
  // The fixed seed makes the random positions the same on every run.
  std::mt19937 rng(7);
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) {
    // Any position from the front to just past the end can be picked, so inserts at both ends are
    // covered.
    std::size_t pos = keys.empty() ? 0 : rng() % (keys.size() + 1);
    Key lo = pos > 0 ? Key(keys[pos - 1]) : none;
    Key hi = pos < keys.size() ? Key(keys[pos]) : none;
    std::string k = keyBetween(lo, hi);
    ASSERT_TRUE(isValidKey(k)) << k;
    if (lo) {
      ASSERT_LT(*lo, k);
    }
    if (hi) {
      ASSERT_LT(k, *hi);
    }
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(pos), k);
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // No two adjacent keys are equal, so every key is unique.
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

// The worst cases: always at the same end, or always bisecting toward one neighbour.
TEST(OrderingKeys, LongRunsAtOneSpotStayBetweenAndValid) {
  std::string last = "a0";
  // Twenty thousand keyBefore steps push the key through ever longer integer parts on the negative
  // side.
  for (int i = 0; i < 20000; ++i) {  // crosses many integer lengths downwards
    std::string k = keyBefore(last);
    ASSERT_TRUE(isValidKey(k) && k < last) << last << " -> " << k;
    last = k;
  }
  last = "a0";
  for (int i = 0; i < 20000; ++i) {
    std::string k = keyAfter(last);
    ASSERT_TRUE(isValidKey(k) && last < k) << last << " -> " << k;
    last = k;
  }
  // Always bisecting toward "a0" makes the fractions grow longer. Each key must still sort above
  // "a0".
  const std::string low = "a0";
  std::string high = "a1";
  for (int i = 0; i < 2000; ++i) {
    std::string k = keyBetween(low, high);
    ASSERT_TRUE(isValidKey(k) && low < k && k < high) << high << " -> " << k;
    high = k;
  }
  // The mirror case: always bisecting toward "a1" from below.
  std::string lowEnd = "a0";
  for (int i = 0; i < 2000; ++i) {
    std::string k = keyBetween(lowEnd, "a1");
    ASSERT_TRUE(isValidKey(k) && lowEnd < k && k < "a1") << lowEnd << " -> " << k;
    lowEnd = k;
  }
}

}  // namespace
}  // namespace vorsel
