// The date picker's month grid, and the times a chosen time implies.
#include "editing/editing.h"

#include "dates/dates.h"
#include "views/json_writer.h"
#include "views/task_views.h"
#include "views/view_texts.h"

namespace vorsel {

namespace {

using Context = LiveQueries::Context;

// Monday first, matching weekdayIndex's 0 = Monday. These codes are what weekdayShortName is asked
// to name.
constexpr std::string_view kWeekdayCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// "YYYY-MM" → year and month; nothing for anything else.
std::optional<std::pair<int, unsigned>> parseMonth(std::string_view text) {
  // The month is checked by appending "-01" and parsing it as a date, so "2024-13" and "2024-1x"
  // both fail.
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  auto date = parseDate(std::string(text) + "-01");
  if (!date) return std::nullopt;
  return std::make_pair(date->year, date->month);
}

std::string monthText(int year, unsigned month) {
  // Formats the first of the month and keeps only the "YYYY-MM" prefix.
  std::string date = formatDate(CivilDate{year, month, 1});
  return date.substr(0, 7);
}

// Lays the month out as whole Monday-to-Sunday weeks, padding with days from the neighbouring
// months, and counts each day's items from the task views.
std::string computeMonth(Context& c) {
  const json::value* param = c.params.if_contains("month");
  // A missing or non-string "month" falls back to today's month. The validator rejects strings
  // that do not parse, and today is read as a valid date, so month always holds a value here.
  auto month = parseMonth(param != nullptr && param->is_string() ? std::string_view(param->get_string()) : c.env.today.substr(0, 7));
  const auto [year, m] = *month;
  const std::int64_t first = toDayNumber(CivilDate{year, m, 1});
  const std::int64_t last = first + daysInMonth(year, m) - 1;
  // Widened to whole weeks. May 2024 starts on Wednesday (index 2) and ends on Friday (index 4),
  // so the grid runs from 29 April to 2 June: 35 days, five weeks.
  const std::int64_t start = first - weekdayIndex(fromDayNumber(first));
  const std::int64_t end = last + (6 - weekdayIndex(fromDayNumber(last)));
  const std::int64_t today = toDayNumber(*parseDate(c.env.today));

  // One slot per grid day, indexed by day number minus start; days that have no group keep 0.
  std::vector<int> counts(static_cast<std::size_t>(end - start + 1), 0);
  for (const DayGroup& group : c.views.daysInRange(start, end, ViewOptions{})) {
    counts[static_cast<std::size_t>(group.day - start)] = static_cast<int>(group.items.size());
  }

  JsonWriter w;
  w.beginObject();
  w.field("month", monthText(year, m));
  w.field("title", formatMonthYear(c.env.locale, year, m));
  // January's previous month is December of the year before, and December's next is January of the
  // year after.
  w.field("previous", monthText(m == 1 ? year - 1 : year, m == 1 ? 12 : m - 1));
  w.field("next", monthText(m == 12 ? year + 1 : year, m == 12 ? 1 : m + 1));
  w.key("weekdays").beginArray();
  for (std::string_view code : kWeekdayCodes) w.value(weekdayShortName(c.env.locale, code));
  w.endArray();
  w.key("weeks").beginArray();
  // start is a Monday and end a Sunday, so the span is a multiple of 7 and each row holds exactly
  // seven days.
  for (std::int64_t day = start; day <= end; day += 7) {
    w.beginArray();
    for (std::int64_t d = day; d < day + 7; ++d) {
      const CivilDate date = fromDayNumber(d);
      w.beginObject();
      w.field("date", c.texts.date(d));
      w.field("day", static_cast<int>(date.day));
      w.field("inMonth", d >= first && d <= last);
      w.field("today", d == today);
      w.field("past", d < today);
      w.field("count", counts[static_cast<std::size_t>(d - start)]);
      w.endObject();
    }
    w.endArray();
  }
  w.endArray();
  w.endObject();
  return w.take();
}

}  // namespace

// Times compare correctly as zero-padded "HH:mm" text. A time equal to now counts as passed: with
// now "14:00", choosing "14:00" gives tomorrow.
std::string dateForChosenTime(const std::optional<std::string>& date, std::string_view time, std::string_view today,
                              std::string_view nowTime) {
  if (date && *date != today) return *date;
  return time > nowTime ? std::string(today) : addDays(today, 1);
}

std::vector<std::string> timeGrid() {
  std::vector<std::string> out;
  // 07:00 through 23:00 inclusive in 30-minute steps: 33 entries.
  for (int minutes = 7 * 60; minutes <= 23 * 60; minutes += 30) out.push_back(formatTime(minutes));
  return out;
}

void defineDatePickerQueries(LiveQueries& queries) {
  queries.define({"dates.month",
                  {EntityType::Task},
                  [](const json::object& params) {
                    const json::value* v = params.if_contains("month");
                    // A missing or null month is allowed and means today's month. Anything else
                    // must parse as "YYYY-MM", or a validation error names "month" with "format".
                    if (v == nullptr || v->is_null()) return;
                    if (!v->is_string() || !parseMonth(std::string_view(v->get_string())))
                      throw VorselError(codes::kValidation, "Invalid parameters for dates.month", {ErrorDetail{"month", "format"}});
                  },
                  computeMonth});
}

}  // namespace vorsel
