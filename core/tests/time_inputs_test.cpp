/*
 * Table tests for readTimeInput, which turns a typed time of day into a zero-padded HH:MM string,
 * and readDurationInput, which turns a typed duration into whole minutes; each returns nullopt for
 * text it cannot read.
 */
#include "tasks/time_inputs.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

// вечера adds 12 to 7 but leaves 18 as it is, am and pm map 12 to 00 or 12, and hour 25 or minute
// 60 reads as nothing.
TEST(TimeInputs, ReadsTimesOfDay) {
  struct Case {
    const char* text;
    const char* time;  // nullptr: nothing
  };
  const Case cases[] = {
      {"8:05", "08:05"},   {"8.05", "08:05"},     {"8 05", "08:05"},   {"8:5", "08:05"},
      {"18", "18:00"},     {"7 вечера", "19:00"}, {"7 ВЕЧЕРА", "19:00"}, {"вечера 7", "19:00"},
      {"7 утра", "07:00"}, {"930", "09:30"},      {"1830", "18:30"},   {"12 am", "00:00"},
      {"12 pm", "12:00"},  {"12:30 a.m.", "00:30"}, {"7:15pm", "19:15"}, {"  9  30  ", "09:30"},
      {"0", "00:00"},      {"23:59", "23:59"},    {"25:00", nullptr},  {"12:60", nullptr},
      {"18 вечера", "18:00"}, {"", nullptr},      {"abc", nullptr},    {"в 9", nullptr},
      {"99", nullptr},
  };
  for (const auto& c : cases) {
    auto got = readTimeInput(c.text);
    if (c.time) {
      EXPECT_EQ(got, std::optional<std::string>(c.time)) << c.text;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.text;
    }
  }
}

TEST(TimeInputs, ReadsDurations) {
  struct Case {
    const char* text;
    // A 0 in the table means nullopt is expected, so "0" and "0.4" (no whole minutes) must read as
    // nothing, while "0.6" rounds to 1 and "2000" is capped at 1440.
    int minutes;  // 0: nothing
  };
  const Case cases[] = {
      {"45", 45},       {"1,5ч", 90},        {"1.5 h", 90},      {"1ч 30м", 90},      {"1ч30", 90},
      {"1 час 15 минут", 75}, {"2 hours", 120}, {"1:30", 90},    {"0:05", 5},         {"2000", 1440},
      {"30 min", 30},   {"90m", 90},         {"0.4", 0},         {"0.6", 1},          {"0", 0},
      {"", 0},          {"abc", 0},          {"1:5", 0},         {"1:75", 0},         {"30м 1ч", 0},
      {"1 hourly", 0},  {"1ч 30м 5", 0},     {"2Ч", 120},        {"1.5.3", 0},
  };
  for (const auto& c : cases) {
    auto got = readDurationInput(c.text);
    if (c.minutes) {
      EXPECT_EQ(got, std::optional<int>(c.minutes)) << c.text;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.text;
    }
  }
}

}  // namespace
}  // namespace vorsel
