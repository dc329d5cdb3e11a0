/*
 * Tests the end of a recurrence rule (pause, UNTIL or COUNT): reading it from a rule string
 * together with the number of occurrences already used, writing a new end into a rule, carrying an
 * old end across a rule edit, telling whether a rule is paused, and moving an end to and from
 * JSON. Each RecurrenceEnd is a kind, a date and a count; the count means occurrences still to
 * come, while the rule's COUNT also includes the completed ones, so reading subtracts `used` and
 * writing adds it back.
 */
#include "tasks/recurrence.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorsel {
namespace {

using K = RecurrenceEndKind;

// A pause wins over UNTIL and COUNT. The remaining count is COUNT minus used, never below zero: 5
// - 2 = 3, while 5 - 7 gives 0. A rule that does not parse reads as Never.
TEST(RecurrenceEnd, ReadsThePauseFirstThenUntilThenCount) {
  struct Case { const char* rule; int used; RecurrenceEnd expected; };
  const Case cases[] = {
      {"FREQ=DAILY", 0, {K::Never, "", 0}},
      {"FREQ=DAILY;COUNT=5", 2, {K::Count, "", 3}},
      {"FREQ=DAILY;COUNT=5", 4, {K::Count, "", 1}},
      {"FREQ=DAILY;COUNT=5", 7, {K::Count, "", 0}},
      {"FREQ=DAILY;UNTIL=20240301", 3, {K::Until, "2024-03-01", 0}},
      {"FREQ=DAILY;UNTIL=20240301;X-PAUSE=20240201", 0, {K::Pause, "2024-02-01", 0}},
      {"FREQ=DAILY;COUNT=5;X-PAUSE=20240201", 0, {K::Pause, "2024-02-01", 0}},
      {"no rule at all", 0, {K::Never, "", 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(recurrenceEndOf(std::string_view(c.rule), c.used), c.expected) << c.rule;
}

TEST(RecurrenceEnd, SettingTheEndReplacesAllThreeEndFields) {
  struct Case { const char* rule; RecurrenceEnd end; int used; const char* expected; };
  const Case cases[] = {
      // COUNT counts the completed occurrences as well as the ones still to come.
      {"FREQ=DAILY", {K::Count, "", 3}, 2, "FREQ=DAILY;COUNT=5"},
      {"FREQ=DAILY;UNTIL=20240301", {K::Count, "", 3}, 0, "FREQ=DAILY;COUNT=3"},
      {"FREQ=DAILY", {K::Count, "", 0}, 4, "FREQ=DAILY;COUNT=5"},
      {"FREQ=DAILY", {K::Count, "", -3}, 0, "FREQ=DAILY;COUNT=1"},
      {"FREQ=DAILY", {K::Count, "", 2.5}, 0, "FREQ=DAILY;COUNT=3"},
      {"FREQ=DAILY", {K::Count, "", 2.4}, 0, "FREQ=DAILY;COUNT=2"},
      {"FREQ=DAILY", {K::Count, "", 999}, 9500, "FREQ=DAILY;COUNT=9999"},
      {"FREQ=DAILY", {K::Count, "", std::nan("")}, 1, "FREQ=DAILY;COUNT=2"},
      {"freq=weekly;byday=mo;count=4", {K::Until, "2024-05-31", 0}, 1, "FREQ=WEEKLY;BYDAY=MO;UNTIL=20240531"},
      {"FREQ=WEEKLY;COUNT=4", {K::Pause, "2024-05-01", 0}, 1, "FREQ=WEEKLY;X-PAUSE=20240501"},
      {"FREQ=WEEKLY;UNTIL=20240601;X-PAUSE=20240501", {K::Never, "", 0}, 1, "FREQ=WEEKLY"},
  };
  for (const auto& c : cases) EXPECT_EQ(withRecurrenceEnd(c.rule, c.end, c.used), c.expected) << c.rule;
}

TEST(RecurrenceEnd, SettingTheEndOfABadRuleOrWithABadDateRaises) {
  EXPECT_THROW(withRecurrenceEnd("FREQ=SOMETIMES", RecurrenceEnd{}, 0), VorselError);
  try {
    // An impossible calendar date is refused with this exact message rather than being moved to a
    // nearby day.
    withRecurrenceEnd("FREQ=DAILY", {K::Until, "2024-02-30", 0}, 0);
    FAIL();
  } catch (const VorselError& e) {
    EXPECT_EQ(e.message(), "Invalid recurrence rule: UNTIL is not a valid date");
  }
  // A pause with an empty date raises as well.
  EXPECT_THROW(withRecurrenceEnd("FREQ=DAILY", {K::Pause, "", 0}, 0), VorselError);
}

// The old end is added only when both rules parse and the new one has no end of its own; the
// result is then rewritten in uppercase. Otherwise the new text comes back untouched, lowercase
// included, as when there is no old rule or either rule fails to parse.
TEST(RecurrenceEnd, KeepEndCarriesTheOldEndOnlyWhenTheNewRuleHasNone) {
  struct Case { std::optional<std::string_view> before; const char* after; const char* expected; };
  const Case cases[] = {
      {std::nullopt, "freq=daily", "freq=daily"},
      {"FREQ=DAILY;COUNT=5", "freq=weekly;byday=mo", "FREQ=WEEKLY;BYDAY=MO;COUNT=5"},
      {"FREQ=DAILY;UNTIL=20240301;X-PAUSE=20240201", "FREQ=MONTHLY", "FREQ=MONTHLY;UNTIL=20240301;X-PAUSE=20240201"},
      {"FREQ=DAILY;COUNT=5", "FREQ=WEEKLY;COUNT=2", "FREQ=WEEKLY;COUNT=2"},
      {"FREQ=DAILY;COUNT=5", "FREQ=WEEKLY;X-PAUSE=20240101", "FREQ=WEEKLY;X-PAUSE=20240101"},
      {"FREQ=DAILY;COUNT=5", "FREQ=WEEKLY;UNTIL=20240101", "FREQ=WEEKLY;UNTIL=20240101"},
      {"FREQ=FORTNIGHTLY;COUNT=5", "freq=weekly", "freq=weekly"},
      {"FREQ=DAILY;COUNT=5", "not a rule", "not a rule"},
      {"FREQ=DAILY", "freq=weekly", "FREQ=WEEKLY"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(keepRecurrenceEnd(c.before, c.after), c.expected) << c.before.value_or("null") << " → " << c.after;
}

TEST(RecurrenceEnd, PausedOnlyWhenTheRuleParsesAndCarriesAPause) {
  EXPECT_TRUE(isRecurrencePaused("FREQ=DAILY;X-PAUSE=20240101"));
  EXPECT_FALSE(isRecurrencePaused("FREQ=DAILY;UNTIL=20240101"));
  // A rule whose pause date is impossible does not parse, so it does not count as paused.
  EXPECT_FALSE(isRecurrencePaused("FREQ=DAILY;X-PAUSE=20240230"));
  EXPECT_FALSE(isRecurrencePaused(std::nullopt));
}

TEST(RecurrenceEnd, TravelsAsJson) {
  const RecurrenceEnd ends[] = {{K::Never, "", 0}, {K::Until, "2024-03-01", 0}, {K::Pause, "2024-03-02", 0},
                                {K::Count, "", 7}};
  for (const auto& end : ends) EXPECT_EQ(recurrenceEndFromJson(recurrenceEndToJson(end)), end);
  // A pause stores its date under "from", and a count under "times".
  EXPECT_EQ(json::serialize(recurrenceEndToJson({K::Pause, "2024-03-02", 0})), R"({"kind":"pause","from":"2024-03-02"})");
  EXPECT_EQ(json::serialize(recurrenceEndToJson({K::Count, "", 7})), R"({"kind":"count","times":7})");
  // Missing fields, a count given as a string, an impossible date, an unknown kind and an empty
  // object each give nullopt, not a default end.
  for (const char* bad : {R"({"kind":"until"})", R"({"kind":"until","date":"2024-13-01"})", R"({"kind":"count"})",
                          R"({"kind":"count","times":"3"})", R"({"kind":"forever"})", R"({})"})
    EXPECT_EQ(recurrenceEndFromJson(json::parse(bad).as_object()), std::nullopt) << bad;
}

}  // namespace
}  // namespace vorsel
