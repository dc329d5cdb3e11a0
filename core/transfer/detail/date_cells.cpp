#include "dates/dates.h"
#include "model/values.h"
#include "tasks/quick_add_parser.h"
#include "tasks/recurrence.h"
#include "transfer/detail/readers.h"
#include "transfer/detail/text_tools.h"

#include <unicode/uchar.h>

namespace vorsel::transfer::detail {

namespace {

// Placed before a date phrase so that the parser has a title to leave over.
constexpr std::string_view kPlaceholder = "x ";

// Removes every "!" that directly follows "every" or a word beginning with "кажд" or "ежед"; true
// when there was one.
bool takeAfterCompletionMarks(std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool found = false;
  std::size_t wordStart = std::string::npos;  // in `out`
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t from = at;
    const char32_t c = decodeUtf8(text, at);
    if (c == U'!' && wordStart != std::string::npos) {
      const std::string word = lowerCase(std::string_view(out).substr(wordStart));
      if (word == "every" || word.starts_with("кажд") || word.starts_with("ежед")) {
        found = true;
        wordStart = std::string::npos;
        continue;
      }
    }
    const bool letter = u_isalpha(static_cast<UChar32>(c));
    if (letter && wordStart == std::string::npos) wordStart = out.size();
    if (!letter) wordStart = std::string::npos;
    out.append(text, from, at - from);
  }
  text = std::move(out);
  return found;
}

// "YYYY-MM-DD" at the start, then "T" or a space and "HH:mm".
std::optional<DateCell> isoCell(std::string_view text) {
  if (text.size() < 10 || !isValidDate(text.substr(0, 10))) return std::nullopt;
  DateCell cell;
  cell.date = std::string(text.substr(0, 10));
  if (text.size() >= 16 && (text[10] == 'T' || text[10] == ' ') && isValidTime(text.substr(11, 5))) {
    const std::string time(text.substr(11, 5));
    if (time != "00:00") cell.time = time;
  }
  return cell;
}

// Pins a monthly or yearly rule to the day (and month) of its first date.
std::string pinToDate(const std::string& ruleText, const std::string& date) {
  std::optional<RecurrenceRule> rule = tryParseRecurrenceRule(ruleText);
  std::optional<CivilDate> day = parseDate(date);
  if (!rule || !day) return ruleText;
  const bool monthly = rule->freq == RecurrenceFrequency::Monthly;
  const bool yearly = rule->freq == RecurrenceFrequency::Yearly;
  if (!monthly && !yearly) return ruleText;
  // A rule on weekdays ("the first Monday") keeps them: month days cannot go with weekdays.
  if (rule->byDay.empty()) {
    rule->byMonthDay.clear();
    rule->byMonthDay.push_back(static_cast<std::int8_t>(day->day));
  }
  if (yearly) {
    rule->byMonth.clear();
    rule->byMonth.push_back(static_cast<std::int8_t>(day->month));
  }
  return formatRecurrenceRule(*rule);
}

}  // namespace

DateCell readDateCell(std::string_view raw, const ReadContext& context) {
  std::string text = trimmed(raw);
  const bool afterCompletion = takeAfterCompletionMarks(text);
  text = trimmed(text);
  if (text.empty()) return {};
  if (auto iso = isoCell(text)) return *iso;

  quick_add::Context parserContext;
  parserContext.today = context.today;
  parserContext.nowTime = context.nowTime;
  const std::string line = std::string(kPlaceholder) + text;
  for (std::string_view locale : {"en", "ru"}) {
    parserContext.locale = std::string(locale);
    quick_add::Result r = quick_add::parse(line, parserContext);
    if (!r.dueDate && !r.recurrence) continue;
    DateCell cell;
    cell.date = r.dueDate;
    if (r.dueDate) cell.time = r.dueTime;
    if (r.recurrence) {
      ImportRepeat repeat{r.recurrence->rule, r.recurrence->mode.empty() ? "schedule" : r.recurrence->mode};
      if (r.dueDate) repeat.rule = pinToDate(repeat.rule, *r.dueDate);
      if (afterCompletion) repeat.mode = "after_completion";
      cell.repeat = std::move(repeat);
    }
    return cell;
  }
  return {};
}

std::optional<std::string> acceptedRule(std::string_view text) {
  std::string_view rule = trimText(text);
  if (rule.size() >= 6 && equalsAsciiNoCase(rule.substr(0, 6), "RRULE:")) rule.remove_prefix(6);
  std::optional<RecurrenceRule> parsed = tryParseRecurrenceRule(rule);
  if (!parsed) return std::nullopt;
  std::string canonical = formatRecurrenceRule(*parsed);
  if (utf16Length(canonical) > 500) return std::nullopt;
  return canonical;
}

}  // namespace vorsel::transfer::detail
