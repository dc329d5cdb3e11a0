/*
 * Checks the UTC timestamp text used across the program: milliseconds since 1970 written with
 * exactly three fraction digits and a Z, strict parsing back, and a clock that only moves when
 * told.
 */
#include "clock/clock.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

TEST(Timestamp, FormatsWithThreeFractionDigits) {
  EXPECT_EQ(formatTimestamp(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(formatTimestamp(1709210096789), "2024-02-29T12:34:56.789Z");
  // One millisecond before 1970 gives the last millisecond of 1969, so a negative time goes back
  // to the earlier second.
  EXPECT_EQ(formatTimestamp(-1), "1969-12-31T23:59:59.999Z");
}

TEST(Timestamp, ParsesTheFormsItAccepts) {
  struct Case { const char* text; std::optional<std::int64_t> ms; };
  // Extra fraction digits are cut (.7891234 gives 789), one digit scales (.7 gives 700); a bare
  // dot, an offset, hour 24, a space and a missing leap day all fail.
  const Case cases[] = {
      {"2024-02-29T12:34:56.789Z", 1709210096789},
      {"2024-02-29T12:34:56Z", 1709210096000},
      {"2024-02-29T12:34:56.7891234Z", 1709210096789},
      {"2024-02-29T12:34:56.7Z", 1709210096700},
      {"2023-02-29T12:34:56.000Z", std::nullopt},
      {"2024-02-29T12:34:56.000+03:00", std::nullopt},
      {"2024-02-29T24:00:00.000Z", std::nullopt},
      {"2024-02-29T12:34:56.Z", std::nullopt},
      {"2024-02-29 12:34:56.000Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTimestamp(c.text), c.ms) << c.text;
}

// advance adds to the time it was given: 1000 + 250 ms prints as 00:00:01.250.
TEST(ManualClock, MovesOnlyWhenTold) {
  ManualClock clock(1000);
  EXPECT_EQ(clock.nowMs(), 1000);
  clock.advance(250);
  EXPECT_EQ(nowTimestamp(clock), "1970-01-01T00:00:01.250Z");
}

}  // namespace
}  // namespace vorsel
