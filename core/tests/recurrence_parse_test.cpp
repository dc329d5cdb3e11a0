/*
 * Checks the rule parser from three sides: normalizeRecurrenceRule's canonical text, the fields
 * parseRecurrenceRule fills in, and the reason text tryParseRecurrenceRule reports when it rejects
 * a rule. It also checks the VorselError that parsing throws and the mapping between mode names
 * and RecurrenceMode. The rejection table fixes each message's exact wording and which fault is
 * reported when a rule has several.
 */
#include "tasks/recurrence.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

// Canonical text drops a case-insensitive RRULE: prefix, surrounding whitespace (including
// no-break and ideographic spaces), empty parts, INTERVAL=1, WKST and UNTIL's time part. It
// uppercases keys and values and writes keys in the order FREQ, INTERVAL, BYDAY, BYMONTHDAY,
// BYMONTH, COUNT or UNTIL, then X-PAUSE. BYDAY stays accepted with DAILY.
TEST(RecurrenceParse, StoresTheCanonicalForm) {
  struct Case { const char* input; const char* canonical; };
  const Case cases[] = {
      {"RRULE:freq=daily;count=3", "FREQ=DAILY;COUNT=3"},
      {"freq=weekly;byday=mo,we", "FREQ=WEEKLY;BYDAY=MO,WE"},
      // Interval 1 and WKST are dropped; weekdays keep the order and repeats they were given in.
      {"  FREQ=WEEKLY;INTERVAL=1;;WKST=SU;BYDAY=TH,MO,TH ", "FREQ=WEEKLY;BYDAY=TH,MO,TH"},
      // Keys come out in the fixed order; signs and leading zeros of numbers are dropped.
      {"X-PAUSE=20240301;COUNT=5;BYMONTHDAY=+1,-1;INTERVAL=02;FREQ=MONTHLY",
       "FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=1,-1;COUNT=5;X-PAUSE=20240301"},
      {"FREQ=MONTHLY;BYDAY=+2tu,-1fr,01WE", "FREQ=MONTHLY;BYDAY=2TU,-1FR,1WE"},
      {"FREQ=YEARLY;BYMONTH=6,7;UNTIL=20251231T235959Z", "FREQ=YEARLY;BYMONTH=6,7;UNTIL=20251231"},
      {"FREQ=YEARLY;UNTIL=20251231t120000", "FREQ=YEARLY;UNTIL=20251231"},
      {"rRuLe:FREQ=DAILY;", "FREQ=DAILY"},
      {"\xC2\xA0\tFREQ=DAILY\n\xE3\x80\x80", "FREQ=DAILY"},  // no-break and ideographic spaces trimmed
      {"FREQ=DAILY;BYDAY=SA,SU;INTERVAL=99", "FREQ=DAILY;INTERVAL=99;BYDAY=SA,SU"},
      {"FREQ=WEEKLY;COUNT=9999", "FREQ=WEEKLY;COUNT=9999"},
      {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;X-PAUSE=20280229T000000", "FREQ=YEARLY;BYMONTHDAY=29;BYMONTH=2;X-PAUSE=20280229"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeRecurrenceRule(c.input), c.canonical) << c.input;
    // Normalizing canonical text again must return it unchanged, so stored rules can pass through
    // normalization repeatedly.
    EXPECT_EQ(normalizeRecurrenceRule(c.canonical), c.canonical) << "canonical text is a fixed point: " << c.canonical;
  }
}

TEST(RecurrenceParse, ReadsTheFieldsOfARule) {
  // byDay entries hold a weekday index counted from Monday as 0 (FR→4, MO→0, SU→6) and an ordinal
  // that is 0 when none is given. For example, -1FR becomes {4, -1}.
  RecurrenceRule rule = parseRecurrenceRule("FREQ=MONTHLY;INTERVAL=3;BYDAY=-1FR,2MO,SU;UNTIL=20240105");
  EXPECT_EQ(rule.freq, RecurrenceFrequency::Monthly);
  EXPECT_EQ(rule.interval, 3);
  ASSERT_EQ(rule.byDay.size(), 3u);
  EXPECT_EQ(rule.byDay[0], (RecurrenceWeekday{4, -1}));
  EXPECT_EQ(rule.byDay[1], (RecurrenceWeekday{0, 2}));
  EXPECT_EQ(rule.byDay[2], (RecurrenceWeekday{6, 0}));
  // 19727 is 2024-01-05 in the same day numbering that toDayNumber produces.
  EXPECT_EQ(rule.until, std::optional<std::int64_t>(19727));  // 2024-01-05
  // Parts missing from the text leave their optionals empty instead of filling in defaults.
  EXPECT_FALSE(rule.count);
  EXPECT_FALSE(rule.pausedFrom);
}

// Accepted ranges follow from the table: INTERVAL 1–99 (overflowing digits count as out of range),
// COUNT 1–9999 (so -0 fails), BYMONTHDAY ±1–31, BYMONTH 1–12, BYDAY ordinal ±1–5. Unsupported
// frequencies such as HOURLY report "FREQ is required", the same as a missing FREQ. Keys are
// uppercased in messages, Cyrillic included, and keeping the space in " COUNT" shows that parts
// are not trimmed. A BYDAY ordinal is range-checked before the MONTHLY-only rule, so 20MO reports
// range while 2MO reports frequency.
TEST(RecurrenceParse, NamesTheReasonARuleIsRejected) {
  struct Case { const char* input; const char* reason; };
  const Case cases[] = {
      {"", "empty"},
      {"   ", "empty"},
      {"rrule:", "empty"},
      {";;", "FREQ is required"},
      {"FREQ", "malformed part \"FREQ\""},
      {"FREQ=DAILY;=3", "malformed part \"=3\""},
      {"FREQ=DAILY;byhour=9", "BYHOUR is not supported"},
      {"FREQ=DAILY; COUNT=3", " COUNT is not supported"},
      {"FREQ=DAILY;ключ=1", "КЛЮЧ is not supported"},
      {"FREQ=DAILY;freq=weekly", "duplicate FREQ"},
      {"FREQ=DAILY;WKST=MO;wkst=su", "duplicate WKST"},
      {"INTERVAL=2", "FREQ is required"},
      {"FREQ=HOURLY", "FREQ is required"},
      {"FREQ=", "FREQ is required"},
      {"FREQ=DAILY;INTERVAL=x", "INTERVAL must be an integer"},
      {"FREQ=DAILY;INTERVAL=1.5", "INTERVAL must be an integer"},
      {"FREQ=DAILY;INTERVAL=", "INTERVAL must be an integer"},
      {"FREQ=DAILY;INTERVAL=+", "INTERVAL must be an integer"},
      {"FREQ=DAILY;INTERVAL=100", "INTERVAL out of range"},
      {"FREQ=DAILY;INTERVAL=0", "INTERVAL out of range"},
      {"FREQ=DAILY;INTERVAL=-1", "INTERVAL out of range"},
      {"FREQ=DAILY;INTERVAL=99999999999999999999", "INTERVAL out of range"},
      {"FREQ=DAILY;COUNT=10000", "COUNT out of range"},
      {"FREQ=DAILY;COUNT=-0", "COUNT out of range"},
      {"FREQ=MONTHLY;BYMONTHDAY=32", "BYMONTHDAY out of range"},
      {"FREQ=MONTHLY;BYMONTHDAY=0", "BYMONTHDAY out of range"},
      {"FREQ=MONTHLY;BYMONTHDAY=-32", "BYMONTHDAY out of range"},
      {"FREQ=MONTHLY;BYMONTHDAY=1,,2", "BYMONTHDAY must be an integer"},
      {"FREQ=YEARLY;BYMONTH=13", "BYMONTH out of range"},
      {"FREQ=YEARLY;BYMONTH=jan", "BYMONTH must be an integer"},
      {"FREQ=MONTHLY;BYDAY=6MO", "BYDAY ordinal out of range"},
      {"FREQ=MONTHLY;BYDAY=-0MO", "BYDAY ordinal out of range"},
      {"FREQ=MONTHLY;BYDAY=mo,xx", "BYDAY value \"XX\""},
      {"FREQ=MONTHLY;BYDAY=123MO", "BYDAY value \"123MO\""},
      {"FREQ=MONTHLY;BYDAY=+MO", "BYDAY value \"+MO\""},
      {"FREQ=MONTHLY;BYDAY=MO,", "BYDAY value \"\""},
      {"FREQ=MONTHLY;BYDAY=monday", "BYDAY value \"MONDAY\""},
      {"FREQ=WEEKLY;BYDAY=2MO", "BYDAY ordinals are supported only for MONTHLY"},
      {"FREQ=YEARLY;BYDAY=2MO", "BYDAY ordinals are supported only for MONTHLY"},
      {"FREQ=YEARLY;BYDAY=20MO", "BYDAY ordinal out of range"},
      {"FREQ=WEEKLY;BYMONTHDAY=1", "BYMONTHDAY requires MONTHLY or YEARLY"},
      {"FREQ=DAILY;BYMONTH=1", "BYMONTH requires YEARLY"},
      {"FREQ=MONTHLY;BYMONTH=1", "BYMONTH requires YEARLY"},
      {"FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13", "BYDAY and BYMONTHDAY cannot be combined"},
      {"FREQ=DAILY;UNTIL=20240101;COUNT=3", "UNTIL and COUNT cannot be combined"},
      {"FREQ=DAILY;UNTIL=2024-01-01", "UNTIL must be YYYYMMDD"},
      {"FREQ=DAILY;UNTIL=20240101T0000", "UNTIL must be YYYYMMDD"},
      {"FREQ=DAILY;UNTIL=20240101T000000ZZ", "UNTIL must be YYYYMMDD"},
      {"FREQ=DAILY;UNTIL=20230229T000000Z", "UNTIL is not a valid date"},
      {"FREQ=DAILY;X-PAUSE=20240230", "X-PAUSE is not a valid date"},
      {"FREQ=DAILY;X-PAUSE=20241301", "X-PAUSE is not a valid date"},
      {"FREQ=DAILY;X-PAUSE=", "X-PAUSE must be YYYYMMDD"},
      // Several faults: the first in the order parts, FREQ, numbers, combinations, dates.
      {"FREQ=WEEKLY;BYDAY=2MO;UNTIL=2024", "BYDAY ordinals are supported only for MONTHLY"},
      {"FREQ=DAILY;UNTIL=soon;COUNT=3", "UNTIL and COUNT cannot be combined"},
      {"FREQ=DAILY;COUNT=0;BYMONTH=1", "COUNT out of range"},
      {"FREQ=DAILY;COUNT=0;BYHOUR=1", "BYHOUR is not supported"},
  };
  // Each case must both fail and write exactly this reason into the out-parameter.
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(tryParseRecurrenceRule(c.input, &reason)) << c.input;
    EXPECT_EQ(reason, c.reason) << c.input;
  }
}

// The thrown error carries the validation code, the reason behind the "Invalid recurrence rule: "
// prefix, and a detail pairing the recurrenceRule field with "rrule".
TEST(RecurrenceParse, RaisesAValidationErrorOnTheRuleField) {
  try {
    parseRecurrenceRule("FREQ=WEEKLY;BYDAY=2MO");
    FAIL() << "a weekly rule with an ordinal must be rejected";
  } catch (const VorselError& e) {
    EXPECT_EQ(e.code(), codes::kValidation);
    EXPECT_EQ(e.message(), "Invalid recurrence rule: BYDAY ordinals are supported only for MONTHLY");
    EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{"recurrenceRule", "rrule"}}));
  }
  // normalizeRecurrenceRule throws on an invalid rule as well, instead of returning text.
  EXPECT_THROW(normalizeRecurrenceRule("FREQ=DAILY;UNTIL=20240101;COUNT=2"), VorselError);
}

// Mode names match only in exact lowercase; any other spelling returns nullopt, and
// recurrenceModeName maps back to the same names.
TEST(RecurrenceParse, ReadsTheModeNames) {
  EXPECT_EQ(parseRecurrenceMode("schedule"), RecurrenceMode::Schedule);
  EXPECT_EQ(parseRecurrenceMode("after_completion"), RecurrenceMode::AfterCompletion);
  EXPECT_EQ(parseRecurrenceMode("AFTER_COMPLETION"), std::nullopt);
  EXPECT_EQ(recurrenceModeName(RecurrenceMode::AfterCompletion), "after_completion");
  EXPECT_EQ(recurrenceModeName(RecurrenceMode::Schedule), "schedule");
}

}  // namespace
}  // namespace vorsel
