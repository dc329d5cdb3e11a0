// The phrase that names a repeat rule in the interface language.
#include "tasks/recurrence.h"

#include "dates/dates.h"
#include "i18n/i18n.h"

#include <array>

namespace vorsel {

namespace {

// Indexed by the weekday number held in each BYDAY entry, so index 0 is "MO". The codes are looked
// up through weekdayShortName and are never shown as they are.
constexpr std::array<std::string_view, 7> kWeekdayCodes = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
// Bit n stands for kWeekdayCodes[n], the same bit that weekdaySet sets for that weekday; here bits
// 0 to 4 are set.
constexpr std::uint32_t kWorkWeek = 0b0011111;  // Monday to Friday
constexpr std::uint32_t kWeekend = 0b1100000;   // Saturday and Sunday

// The set of weekdays in the rule's BYDAY list (ordinals aside).
std::uint32_t weekdaySet(const RecurrenceRule& rule) {
  std::uint32_t set = 0;
  // Ordinals are dropped and repeats fall onto one bit, so BYDAY=MO,1MO gives the same set as MO
  // alone.
  for (auto e : rule.byDay) set |= 1u << e.weekday;
  return set;
}

// The short weekday names in the order the rule lists them: "пн, чт" / "Mon, Thu".
std::string weekdayNames(const RecurrenceRule& rule, Locale locale) {
  std::string names;
  for (auto e : rule.byDay) {
    if (!names.empty()) names += ", ";
    names += weekdayShortName(locale, kWeekdayCodes[e.weekday]);
  }
  return names;
}

// Builds the phrase that comes before any " · " suffix. With interval 1 it picks the most specific
// wording it can: an exact work-week or weekend set, the listed weekdays, one day of the month,
// and otherwise the bare frequency word. Any other interval gives a plural "every N" phrase.
std::string basePhrase(const RecurrenceRule& rule, const I18n& i18n) {
  const Locale locale = i18n.locale();
  const bool weekly = rule.freq == RecurrenceFrequency::Weekly;
  if (rule.interval == 1) {
    if (weekly && !rule.byDay.empty()) {
      std::uint32_t set = weekdaySet(rule);
      // The sets must match exactly. Monday to Saturday is neither set, so it falls through to
      // onDays and lists all six days.
      if (set == kWorkWeek) return i18n.t("recurrence.weekdays");
      if (set == kWeekend) return i18n.t("recurrence.weekends");
      return i18n.t("recurrence.onDays", {{"days", weekdayNames(rule, locale)}});
    }
    // Applies only with no BYDAY and exactly one BYMONTHDAY. BYMONTHDAY=1,15 falls through to
    // "monthly".
    if (rule.freq == RecurrenceFrequency::Monthly && rule.byDay.empty() && rule.byMonthDay.size() == 1) {
      int day = rule.byMonthDay[0];
      if (day == -1) return i18n.t("recurrence.lastDayOfMonth");
      // Other days counted from the month's end have no ordinal; they read as "every month".
      if (day > 0) return i18n.t("recurrence.monthDay", {{"day", formatOrdinalDay(locale, day)}});
    }
    switch (rule.freq) {
      case RecurrenceFrequency::Daily: return i18n.t("recurrence.daily");
      case RecurrenceFrequency::Weekly: return i18n.t("recurrence.weekly");
      case RecurrenceFrequency::Monthly: return i18n.t("recurrence.monthly");
      case RecurrenceFrequency::Yearly: return i18n.t("recurrence.yearly");
    }
  }
  // The key is picked by the integer value of rule.freq, so this order has to follow the order of
  // the RecurrenceFrequency values.
  static constexpr std::array<std::string_view, 4> kEvery = {"recurrence.everyDays", "recurrence.everyWeeks",
                                                             "recurrence.everyMonths", "recurrence.everyYears"};
  // The interval is the plural count. An interval of 3 on a weekly rule picks the everyWeeks form
  // for 3.
  std::string phrase = i18n.plural(kEvery[static_cast<int>(rule.freq)], rule.interval);
  // Weekly rules with an interval other than 1 add their days in brackets after the phrase. The
  // work-week and weekend wordings are not used here.
  if (weekly && !rule.byDay.empty()) phrase += " (" + weekdayNames(rule, locale) + ")";
  return phrase;
}

}  // namespace

// Adds the after-completion marker, then at most one state suffix. A pause wins over UNTIL, and
// UNTIL wins over COUNT. The remaining-times suffix needs `used`; without it a COUNT rule shows no
// count. This overload always returns a phrase.
std::optional<std::string> recurrenceText(const RecurrenceRule& rule, RecurrenceMode mode, const I18n& i18n,
                                          std::optional<int> used) {
  const Locale locale = i18n.locale();
  std::string phrase = basePhrase(rule, i18n);
  auto add = [&](const std::string& suffix) { phrase += " · " + suffix; };
  if (mode == RecurrenceMode::AfterCompletion) add(i18n.t("recurrence.afterCompletion"));
  // Turns a stored day number (pausedFrom or until) into a date and then into the locale's short
  // form.
  auto date = [&](std::int64_t day) { return formatShortDate(locale, formatDate(fromDayNumber(day))); };
  // For COUNT, count 10 with 10 used gives 0, which is raised to 1, so the text never says none
  // are left.
  if (rule.pausedFrom)
    add(i18n.t("recurrence.pausedFrom", {{"date", date(*rule.pausedFrom)}}));
  else if (rule.until)
    add(i18n.t("recurrence.until", {{"date", date(*rule.until)}}));
  else if (rule.count && used)
    add(i18n.plural("recurrence.timesLeft", std::max(1, *rule.count - *used)));
  return phrase;
}

std::optional<std::string> recurrenceText(std::string_view ruleText, RecurrenceMode mode, const I18n& i18n,
                                          std::optional<int> used) {
  // Only the text form can fail: a rule that does not parse gives nullopt and nothing is built.
  auto rule = tryParseRecurrenceRule(ruleText);
  if (!rule) return std::nullopt;
  return recurrenceText(*rule, mode, i18n, used);
}

}  // namespace vorsel
