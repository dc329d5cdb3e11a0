/*
 * Checks recurrenceText, which turns rule text, a mode and an optional count of completions into a
 * short phrase in Russian and English. Each Case row holds both expected phrases, and expectTexts
 * checks both locales from that one row. A phrase is a base description of the frequency and its
 * days, followed by " · " suffixes for after-completion mode, a pause or end date, and the
 * occurrences left.
 */
#include "tasks/recurrence.h"

#include "i18n/i18n.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

using M = RecurrenceMode;

struct Case {
  const char* rule;
  M mode;
  // When empty, no "more times" suffix appears even if the rule has COUNT.
  std::optional<int> used;
  const char* ru;
  const char* en;
};

// Builds both locales once and checks every row against each of them.
void expectTexts(std::initializer_list<Case> cases) {
  const I18n ru(Locale::Ru), en(Locale::En);
  for (const auto& c : cases) {
    EXPECT_EQ(recurrenceText(std::string_view(c.rule), c.mode, ru, c.used), c.ru) << c.rule;
    EXPECT_EQ(recurrenceText(std::string_view(c.rule), c.mode, en, c.used), c.en) << c.rule;
  }
}

// The Monday–Friday and Saturday–Sunday sets are recognized in any order. Other day lists keep the
// order given (TH,MO → "Thu, Mon"). With INTERVAL above 1, even the full weekday set is spelled
// out inside "every N weeks (…)".
TEST(RecurrenceText, NamesWeekdayRules) {
  expectTexts({
      {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", M::Schedule, {}, "по будням", "every weekday"},
      {"FREQ=WEEKLY;BYDAY=FR,TH,WE,TU,MO", M::Schedule, {}, "по будням", "every weekday"},
      {"FREQ=WEEKLY;BYDAY=SA,SU", M::Schedule, {}, "по выходным", "every weekend"},
      {"FREQ=WEEKLY;BYDAY=TH,MO", M::Schedule, {}, "по чт, пн", "every Thu, Mon"},
      {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA", M::Schedule, {}, "по пн, вт, ср, чт, пт, сб",
       "every Mon, Tue, Wed, Thu, Fri, Sat"},
      {"FREQ=WEEKLY;BYDAY=SU", M::Schedule, {}, "по вс", "every Sun"},
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH", M::Schedule, {}, "каждые 2 недели (пн, чт)", "every 2 weeks (Mon, Thu)"},
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TU,WE,TH,FR", M::Schedule, {}, "каждые 2 недели (пн, вт, ср, чт, пт)",
       "every 2 weeks (Mon, Tue, Wed, Thu, Fri)"},
  });
}

// Only a single positive BYMONTHDAY gets an ordinal. English suffixes give 11–13 "th" but 21–23
// "st/nd/rd", and -1 reads as the last day. Other negative days, several days, BYDAY ordinals or
// an INTERVAL above 1 fall back to the plain monthly phrase.
TEST(RecurrenceText, NamesMonthDays) {
  expectTexts({
      {"FREQ=MONTHLY;BYMONTHDAY=-1", M::Schedule, {}, "в последний день месяца", "on the last day of the month"},
      {"FREQ=MONTHLY;BYMONTHDAY=1", M::Schedule, {}, "каждое 1 число", "every 1st of the month"},
      {"FREQ=MONTHLY;BYMONTHDAY=2", M::Schedule, {}, "каждое 2 число", "every 2nd of the month"},
      {"FREQ=MONTHLY;BYMONTHDAY=3", M::Schedule, {}, "каждое 3 число", "every 3rd of the month"},
      {"FREQ=MONTHLY;BYMONTHDAY=4", M::Schedule, {}, "каждое 4 число", "every 4th of the month"},
      {"FREQ=MONTHLY;BYMONTHDAY=11", M::Schedule, {}, "каждое 11 число", "every 11th of the month"},
      {"FREQ=MONTHLY;BYMONTHDAY=12", M::Schedule, {}, "каждое 12 число", "every 12th of the month"},
      {"FREQ=MONTHLY;BYMONTHDAY=13", M::Schedule, {}, "каждое 13 число", "every 13th of the month"},
      {"FREQ=MONTHLY;BYMONTHDAY=21", M::Schedule, {}, "каждое 21 число", "every 21st of the month"},
      {"FREQ=MONTHLY;BYMONTHDAY=22", M::Schedule, {}, "каждое 22 число", "every 22nd of the month"},
      {"FREQ=MONTHLY;BYMONTHDAY=23", M::Schedule, {}, "каждое 23 число", "every 23rd of the month"},
      {"FREQ=MONTHLY;BYMONTHDAY=31", M::Schedule, {}, "каждое 31 число", "every 31st of the month"},
      // A day counted from the end other than the last one has no ordinal of its own.
      {"FREQ=MONTHLY;BYMONTHDAY=-2", M::Schedule, {}, "каждый месяц", "every month"},
      {"FREQ=MONTHLY;BYMONTHDAY=1,15", M::Schedule, {}, "каждый месяц", "every month"},
      {"FREQ=MONTHLY;BYDAY=-1FR", M::Schedule, {}, "каждый месяц", "every month"},
      {"FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=5", M::Schedule, {}, "каждые 2 месяца", "every 2 months"},
  });
}

// Russian picks its word form from the last digits: ending in 1 but not 11 takes the singular
// ("каждый 21 день"), 2–4 but not 12–14 take "дня", and the rest take "дней". The word for "every"
// agrees in the same way. BYDAY with DAILY and BYMONTH/BYMONTHDAY with YEARLY do not change the
// base phrase.
TEST(RecurrenceText, NamesIntervalsWithPluralForms) {
  expectTexts({
      {"FREQ=DAILY", M::Schedule, {}, "каждый день", "every day"},
      {"FREQ=WEEKLY", M::Schedule, {}, "каждую неделю", "every week"},
      {"FREQ=MONTHLY", M::Schedule, {}, "каждый месяц", "every month"},
      {"FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=8", M::Schedule, {}, "каждый год", "every year"},
      {"FREQ=DAILY;BYDAY=MO,WE", M::Schedule, {}, "каждый день", "every day"},
      {"FREQ=DAILY;INTERVAL=2", M::Schedule, {}, "каждые 2 дня", "every 2 days"},
      {"FREQ=DAILY;INTERVAL=5", M::Schedule, {}, "каждые 5 дней", "every 5 days"},
      {"FREQ=DAILY;INTERVAL=11", M::Schedule, {}, "каждые 11 дней", "every 11 days"},
      {"FREQ=DAILY;INTERVAL=21", M::Schedule, {}, "каждый 21 день", "every 21 days"},
      {"FREQ=DAILY;INTERVAL=22", M::Schedule, {}, "каждые 22 дня", "every 22 days"},
      {"FREQ=WEEKLY;INTERVAL=3", M::Schedule, {}, "каждые 3 недели", "every 3 weeks"},
      {"FREQ=WEEKLY;INTERVAL=12", M::Schedule, {}, "каждые 12 недель", "every 12 weeks"},
      {"FREQ=WEEKLY;INTERVAL=21", M::Schedule, {}, "каждую 21 неделю", "every 21 weeks"},
      {"FREQ=MONTHLY;INTERVAL=3", M::Schedule, {}, "каждые 3 месяца", "every 3 months"},
      {"FREQ=MONTHLY;INTERVAL=14", M::Schedule, {}, "каждые 14 месяцев", "every 14 months"},
      {"FREQ=MONTHLY;INTERVAL=31", M::Schedule, {}, "каждый 31 месяц", "every 31 months"},
      {"FREQ=YEARLY;INTERVAL=2", M::Schedule, {}, "каждые 2 года", "every 2 years"},
      {"FREQ=YEARLY;INTERVAL=5", M::Schedule, {}, "каждые 5 лет", "every 5 years"},
      {"FREQ=YEARLY;INTERVAL=21", M::Schedule, {}, "каждый 21 год", "every 21 years"},
  });
}

// Suffixes come in the order mode, pause or end date, then occurrences left. When both are present
// the pause replaces the UNTIL date. What is left is COUNT minus used, but never less than 1: 5−2
// gives 3, while 5−7 still shows 1. Dates show day and short month without a year.
TEST(RecurrenceText, AddsModeAndEndSuffixes) {
  expectTexts({
      {"FREQ=DAILY;INTERVAL=3", M::AfterCompletion, {}, "каждые 3 дня · после выполнения",
       "every 3 days · after completion"},
      {"FREQ=DAILY;X-PAUSE=20241012", M::Schedule, {}, "каждый день · пауза с 12 окт", "every day · paused from Oct 12"},
      {"FREQ=DAILY;UNTIL=20241012", M::Schedule, {}, "каждый день · до 12 окт", "every day · until Oct 12"},
      {"FREQ=WEEKLY;UNTIL=20250103;X-PAUSE=20241012", M::Schedule, {}, "каждую неделю · пауза с 12 окт",
       "every week · paused from Oct 12"},
      {"FREQ=DAILY;COUNT=5", M::Schedule, 4, "каждый день · ещё 1 раз", "every day · 1 more time"},
      {"FREQ=DAILY;COUNT=5", M::Schedule, 2, "каждый день · ещё 3 раза", "every day · 3 more times"},
      {"FREQ=DAILY;COUNT=30", M::Schedule, 5, "каждый день · ещё 25 раз", "every day · 25 more times"},
      {"FREQ=DAILY;COUNT=30", M::Schedule, 9, "каждый день · ещё 21 раз", "every day · 21 more times"},
      {"FREQ=DAILY;COUNT=5", M::Schedule, 7, "каждый день · ещё 1 раз", "every day · 1 more time"},
      {"FREQ=DAILY;COUNT=5", M::Schedule, {}, "каждый день", "every day"},
      {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;COUNT=10", M::AfterCompletion, 0, "по будням · после выполнения · ещё 10 раз",
       "every weekday · after completion · 10 more times"},
  });
}

TEST(RecurrenceText, NothingForARuleThatDoesNotParse) {
  // A rule that does not parse gives nullopt in either locale, whether or not used is given.
  EXPECT_EQ(recurrenceText(std::string_view("FREQ=SOMETIMES"), M::Schedule, I18n(Locale::Ru)), std::nullopt);
  EXPECT_EQ(recurrenceText(std::string_view(""), M::Schedule, I18n(Locale::En), 1), std::nullopt);
}

}  // namespace
}  // namespace vorsel
