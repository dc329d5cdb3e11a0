// The day clock: local dates in a zone, where a local day starts, and the rollover one second after
// local midnight, by timer and on a recheck.
#include "clock/day_clock.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace vorsel {
namespace {

std::int64_t at(const char* timestamp) { return *parseTimestamp(timestamp); }

TEST(DayClock, LocalDatesAndDayStartsFollowTheZone) {
  struct Case {
    const char* instant;
    const char* zone;
    const char* date;
  };
  for (const Case& c : std::vector<Case>{
           {"2026-12-13T20:59:59.999Z", "Europe/Moscow", "2026-12-13"},
           {"2026-12-13T21:00:00.000Z", "Europe/Moscow", "2026-12-14"},
           {"2026-03-08T04:59:59.999Z", "America/New_York", "2026-03-07"},
           {"2026-03-08T05:00:00.000Z", "America/New_York", "2026-03-08"},
           {"2026-12-13T23:30:00.000Z", "UTC", "2026-12-13"},
           // A name ICU does not know counts as UTC.
           {"2026-12-13T23:30:00.000Z", "Mars/Olympus", "2026-12-13"},
       }) {
    EXPECT_EQ(localDateAt(at(c.instant), c.zone), c.date) << c.instant << " " << c.zone;
  }

  EXPECT_EQ(formatTimestamp(localDayStartMs("2026-12-14", "Europe/Moscow")), "2026-12-13T21:00:00.000Z");
  // The day daylight saving starts on still begins at local midnight in New York (the gap is at 2:00).
  EXPECT_EQ(formatTimestamp(localDayStartMs("2026-03-08", "America/New_York")), "2026-03-08T05:00:00.000Z");
  // In São Paulo in 2018 the clocks jumped from midnight to 1:00: the day began at the end of the gap.
  EXPECT_EQ(formatTimestamp(localDayStartMs("2018-11-04", "America/Sao_Paulo")), "2018-11-04T03:00:00.000Z");
  LocalDayBounds bounds = localDayBounds("2026-03-08", "America/New_York");
  EXPECT_EQ(bounds.start, "2026-03-08T05:00:00.000Z");
  EXPECT_EQ(bounds.end, "2026-03-09T04:00:00.000Z");  // a 23-hour day

  EXPECT_EQ(localDateOfTimestamp("2026-12-13T21:00:00Z", "Europe/Moscow"), "2026-12-14");
  EXPECT_EQ(localDateOfTimestamp("13.12.2026", "Europe/Moscow"), std::nullopt);
  EXPECT_TRUE(isKnownTimeZone("Europe/Moscow"));
  EXPECT_FALSE(isKnownTimeZone("Mars/Olympus"));
}

TEST(DayClock, RollsOverOneSecondAfterMidnightAndOnARecheck) {
  boost::asio::io_context loop;
  ManualClock clock(at("2026-12-13T20:59:00.000Z"));  // 23:59 in Moscow
  DayClock day(loop, clock, "Europe/Moscow");
  EXPECT_EQ(day.today(), "2026-12-13");
  EXPECT_EQ(day.timeZone(), "Europe/Moscow");
  EXPECT_EQ(day.msUntilRollover(), 61000);

  std::vector<std::string> heard;
  auto id = day.subscribe([&](const std::string& today) { heard.push_back(today); });

  // A recheck on the same day says nothing.
  day.recheck();
  EXPECT_TRUE(heard.empty());

  // The window comes back after midnight: the date moves at once.
  clock.set(at("2026-12-13T22:00:00.000Z"));
  day.recheck();
  EXPECT_EQ(day.today(), "2026-12-14");
  EXPECT_EQ(heard, std::vector<std::string>{"2026-12-14"});

  // The timer: armed 150 ms before midnight, it fires one second after it, when the clock has
  // moved on as far.
  clock.set(localDayStartMs("2026-12-15", "Europe/Moscow") - 150);
  day.recheck();
  EXPECT_EQ(day.today(), "2026-12-14");
  EXPECT_EQ(day.msUntilRollover(), 1150);
  clock.advance(1150);
  loop.run_for(std::chrono::seconds(2));
  EXPECT_EQ(day.today(), "2026-12-15");
  EXPECT_EQ(heard, (std::vector<std::string>{"2026-12-14", "2026-12-15"}));

  // A listener that left hears nothing more.
  day.unsubscribe(id);
  clock.advance(86400000);
  day.recheck();
  EXPECT_EQ(day.today(), "2026-12-16");
  EXPECT_EQ(heard.size(), 2u);
}

TEST(DayClock, AnUnknownZoneFallsBackToTheDevicesZone) {
  boost::asio::io_context loop;
  ManualClock clock(at("2026-12-13T12:00:00.000Z"));
  DayClock day(loop, clock, "Mars/Olympus");
  EXPECT_EQ(day.timeZone(), deviceTimeZone());
  EXPECT_TRUE(isKnownTimeZone(day.timeZone()) || day.timeZone() == "UTC");
}

}  // namespace
}  // namespace vorsel
