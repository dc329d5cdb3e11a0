/*
 * Checks the id helpers: time-ordered version 7 ids drawn from a clock, random version 4 device
 * ids, name-based version 5 ids, and the tag name normalisation that tag ids are built from. A
 * manual clock fixes the millisecond, so each test can step time forward or back and read the
 * timestamp straight out of the id text with timePart and hexMs. The ordering tests rely on ids
 * being lower-case hex, so that comparing strings compares ids. The thread test shares one
 * generator across four threads and checks that ids stay ordered and distinct.
 */
#include "model/ids.h"
#include "model/values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace vorsel {
namespace {

constexpr std::int64_t kMs = 1709210096789;  // 2024-02-29T12:34:56.789Z
constexpr const char* kWorkspace = "0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7c";

// The 48-bit timestamp part of a v7 id as 12 hex digits.
std::string timePart(const std::string& id) { return id.substr(0, 8) + id.substr(9, 4); }

// Formats ms as 12 zero-padded lower-case hex digits, the same width and case that timePart
// returns, so the two compare as text; 16 bytes hold the 12 digits and the terminator.
std::string hexMs(std::int64_t ms) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%012llx", static_cast<unsigned long long>(ms));
  return buf;
}

// Every byte 0xff: seeds the counter at its very top.
class SaturatedRandom final : public RandomSource {
 public:
  void fill(std::uint8_t* out, std::size_t size) override { std::fill_n(out, size, 0xFF); }
};

TEST(ModelIds, Version7CarriesTheMillisecond) {
  ManualClock clock(kMs);
  IdGenerator ids(clock);
  const std::string id = ids.next();
  EXPECT_TRUE(isValidId(id)) << id;
  // Position 14 holds the version digit and position 19 the variant digit, which must be one of 8,
  // 9, a or b.
  EXPECT_EQ(id[14], '7');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  EXPECT_EQ(timePart(id), hexMs(kMs));
  EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos);  // lower case, so text order is id order
}

TEST(ModelIds, LaterIdsCompareGreaterWhateverTheClockDoes) {
  ManualClock clock(kMs);
  IdGenerator ids(clock);
  std::vector<std::string> made;
  // All 1000 ids share the same millisecond, so only the counter keeps them ordered.
  for (int i = 0; i < 1000; ++i) made.push_back(ids.next());  // one millisecond
  clock.advance(1);
  made.push_back(ids.next());
  clock.set(kMs - 5000);  // the clock steps back
  for (int i = 0; i < 10; ++i) made.push_back(ids.next());
  clock.set(kMs + 10);
  made.push_back(ids.next());

  // Checks both order and uniqueness over all 1012 ids.
  EXPECT_TRUE(std::is_sorted(made.begin(), made.end()));
  EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), made.size());
  EXPECT_EQ(timePart(made[999]), hexMs(kMs));
  EXPECT_EQ(timePart(made[1000]), hexMs(kMs + 1));
  // Indices 1001 to 1010 are the ten ids made after the clock stepped back; they keep millisecond
  // kMs+1 rather than dropping to kMs-5000.
  EXPECT_EQ(timePart(made[1005]), hexMs(kMs + 1));  // kept while the clock is behind
  EXPECT_EQ(timePart(made.back()), hexMs(kMs + 10));
}

TEST(ModelIds, CounterOverflowMovesToTheNextMillisecond) {
  ManualClock clock(kMs);
  SaturatedRandom random;
  IdGenerator ids(clock, random);
  const std::string first = ids.next();  // counter seeded at its maximum
  // The counter cannot grow past its maximum, so the second id takes the next millisecond instead.
  const std::string second = ids.next();
  EXPECT_EQ(timePart(first), hexMs(kMs));
  EXPECT_EQ(timePart(second), hexMs(kMs + 1));
  EXPECT_LT(first, second);
  clock.advance(1);  // the real clock catches up with the borrowed millisecond
  const std::string third = ids.next();
  // The expectation is kMs+2, not kMs+1: once the real clock reaches the borrowed millisecond, the
  // next id still has to move past it to stay greater.
  EXPECT_EQ(timePart(third), hexMs(kMs + 2));
  EXPECT_LT(second, third);
}

TEST(ModelIds, MonotonicAcrossThreadsWithinOneMillisecond) {
  ManualClock clock(kMs);
  IdGenerator ids(clock);
  // Four threads share one generator while the clock stands still, so 80000 ids fall in a single
  // millisecond.
  constexpr int kThreads = 4, kEach = 20000;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      made[t].reserve(kEach);
      for (int i = 0; i < kEach; ++i) made[t].push_back(ids.next());
    });
  for (auto& thread : threads) thread.join();

  std::set<std::string> all;
  for (const auto& list : made) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(list.begin(), list.end());
  }
  // No id is repeated across threads.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  const std::string after = ids.next();
  EXPECT_GT(after, *all.rbegin());
  // Even after 80000 ids the counter has not spilled into the next millisecond.
  EXPECT_EQ(timePart(after), hexMs(kMs));
}

TEST(ModelIds, SharedGeneratorOnTheSystemClock) {
  // newId uses a shared generator on the real clock; 1000 calls in a row must still give strictly
  // increasing ids.
  std::string previous = newId();
  for (int i = 0; i < 1000; ++i) {
    std::string next = newId();
    ASSERT_LT(previous, next);
    previous = std::move(next);
  }
}

TEST(ModelIds, DeviceIdsAreRandomVersion4) {
  const std::string a = newDeviceId(), b = newDeviceId();
  EXPECT_TRUE(isValidId(a)) << a;
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  // Two random ids made back to back differ.
  EXPECT_NE(a, b);
}

TEST(ModelIds, Version5MatchesTheStandardExample) {
  // DNS namespace, "www.example.com".
  EXPECT_EQ(uuidV5("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "www.example.com"),
            "2ed6657d-e927-568b-95e1-2665a8aea6a2");
  // An upper-case namespace parses to the same bytes and gives the same result.
  EXPECT_EQ(uuidV5("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "www.example.com"),
            "2ed6657d-e927-568b-95e1-2665a8aea6a2");
  // A namespace that is not an id throws std::invalid_argument.
  EXPECT_THROW(uuidV5("not-a-uuid", "x"), std::invalid_argument);
}

TEST(ModelIds, TagNamesNormalise) {
  struct Case { std::string name; std::string normalised; };
  const Case cases[] = {
      {"Work", "work"},
      {"#work", "work"},
      {"№Work", "work"},
      {"#№#Work", "work"},
      {"  Work\u00A0", "work"},
      {"Работа", "работа"},
      {"#РАБОТА", "работа"},
      {"ЁЛКА", "ёлка"},
      {"Caf\u0065\u0301", "caf\u00E9"},  // NFC composes e + combining acute
      {"w#rk", "w#rk"},                  // only a leading run goes
      {"#", ""},
  };
  // The input name is printed on failure so a broken case can be found.
  for (const auto& c : cases) EXPECT_EQ(normaliseTagName(c.name), c.normalised) << c.name;
}

TEST(ModelIds, TagIdsAreSharedBySpellingsOfOneName) {
  const std::string work = tagId(kWorkspace, "work");
  EXPECT_EQ(work, "26cae6f5-50dd-5dbf-8c59-0a675e3d5982");  // pinned: peers derive the same id
  // Each of these spellings normalises to "work", so all of them give the same id.
  for (const char* spelling : {"Work", "#work", "№Work", " #WORK "}) EXPECT_EQ(tagId(kWorkspace, spelling), work) << spelling;
  EXPECT_EQ(tagId(kWorkspace, "Работа"), "1b0be0a6-c92b-5967-85c6-d566f61ba0f7");
  // Case folding covers Cyrillic, so both spellings give one id.
  EXPECT_EQ(tagId(kWorkspace, "#РАБОТА"), tagId(kWorkspace, "работа"));
  EXPECT_NE(tagId(kWorkspace, "works"), work);
  // The workspace id is part of the derivation: a neighbouring workspace gives a different id for
  // the same name.
  EXPECT_NE(tagId("0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7d", "work"), work);
  EXPECT_TRUE(isValidId(work));
  // Position 14 shows version 5, the name-based form.
  EXPECT_EQ(work[14], '5');
}

}  // namespace
}  // namespace vorsel
