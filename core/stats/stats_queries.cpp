/*
 * Builds the statistics page as one serialized JSON object for the "stats.page" live query, and
 * registers the "stats.setRange" call that stores the chosen period. computePage reads today, the
 * locale, the time zone and the stored range key from the context, and asks the shared
 * StatsState's events for a per-day series of done counts. From that series it derives the overall
 * figures, the chosen period and its change badge, the tiles, missed habits, bar chart, heatmap,
 * weekday bars and focus time per project. The StatsState is made once per defineStatsQueries call
 * and captured by the compute lambda, so every run of the query reuses the same events object.
 * After stats.setRange writes the key, it tells the open account's queries that local keys
 * changed.
 */
#include "stats/stats_queries.h"

#include "dates/dates.h"
#include "habits/habits.h"
#include "i18n/i18n.h"
#include "prefs/local_keys.h"
#include "stats/stats.h"
#include "views/task_views.h"
#include "views/view_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace vorsel {

namespace {

using Context = LiveQueries::Context;

// Size of the sparkline's box: spark() spreads its points across the width and closes the area
// polygon at this height.
constexpr double kSparkWidth = 220;
constexpr double kSparkHeight = 56;
// At most this many projects are listed in the focus section, taken from the front of statsFocus's
// groups.
constexpr std::size_t kFocusProjects = 8;
// Columns of the heatmap, seven days each; days before the series starts or after today become
// null cells.
constexpr int kHeatmapWeeks = 18;

// A number to one decimal as the interface language writes it: "2", "1.5" / "1,5".
std::string localNumber(double value, Locale locale) {
  // snprintf rounds to one decimal and a trailing ".0" is dropped, so 2.04 gives "2" and 1.46
  // gives "1.5"; Russian then gets a decimal comma, "1,5".
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  std::string text = buffer;
  if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  if (locale == Locale::Ru) std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// Locale-free number for SVG coordinates: it rounds to tenths first, and adding 0.0 turns a
// negative zero into 0 so it never prints as "-0"; a trailing ".0" is dropped, so 52.0 gives "52".
std::string oneDecimal(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", std::round(value * 10) / 10 + 0.0);
  std::string text = buffer;
  if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

// Whole minutes, at least one.
std::string focusTime(std::int64_t ms, Locale locale) { return formatDuration(locale, std::max<std::int64_t>(1, ms / 60000)); }

// Window in days for the missed-habits count: 30 for "month", std::nullopt for "all", and 7 for
// anything else, "week" included.
std::optional<int> missedDays(std::string_view choice) {
  if (choice == "month") return 30;
  if (choice == "all") return std::nullopt;
  return 7;
}

// Absent, non-string or unknown values fall back to "week". For "month" and "all" the returned
// view points into params' own string, so it is valid only as long as params is.
std::string_view missedChoice(const json::object& params) {
  const json::value* v = params.if_contains("missed");
  if (v == nullptr || !v->is_string()) return "week";
  std::string_view s(v->get_string().data(), v->get_string().size());
  return s == "month" || s == "all" ? s : "week";
}

// Point i sits at x = i·220/(n−1), y = 52 − count/max·48, so the busiest day reaches y 4 and an
// empty day sits at 52. For counts {0, 2, 4}: max 4, line "0,52 110,28 220,4". Fewer than two
// counts give null, since no line can be drawn.
json::value spark(const std::vector<int>& counts) {
  const std::size_t n = counts.size();
  if (n < 2) return nullptr;
  // The maximum is at least 1, so an all-zero series divides by 1 and lies flat at y 52.
  const int m = std::max(1, *std::max_element(counts.begin(), counts.end()));
  std::string line;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) line += ' ';
    line += oneDecimal(static_cast<double>(i) * kSparkWidth / static_cast<double>(n - 1));
    line += ',';
    line += oneDecimal(52.0 - static_cast<double>(counts[i]) / m * 48.0);
  }
  // The area polygon closes the line down to the box's bottom corners: it starts at "0,56" and
  // ends at "220,56".
  std::string area = "0," + oneDecimal(kSparkHeight) + " " + line + " " + oneDecimal(kSparkWidth) + "," + oneDecimal(kSparkHeight);
  return json::object{{"width", kSparkWidth}, {"height", kSparkHeight}, {"line", line}, {"area", area}};
}

// One summary tile; sub defaults to null for tiles without a second line.
json::object tile(std::string_view key, std::string label, std::string value, json::value sub = nullptr) {
  return json::object{{"key", key}, {"label", std::move(label)}, {"value", std::move(value)}, {"sub", std::move(sub)}};
}

// State kept between runs of stats.page: its events object is reused by every evaluation of the
// query.
struct StatsState {
  StatsEvents events;
};

std::string computePage(Context& c, StatsState& state) {
  const Locale locale = c.env.locale;
  const I18n& i18n = c.texts.i18n();
  // All date arithmetic uses day numbers. c.env.today is expected to parse as a date. The series
  // covers kStatsSeriesDays days ending today, so first is its oldest day and series[d − first] is
  // day d's count.
  const std::int64_t today = toDayNumber(*parseDate(c.env.today));
  const std::int64_t first = today - (kStatsSeriesDays - 1);
  // With no key store, or nothing stored under the range key, statsRangeFrom gets nullopt and
  // picks the period itself.
  std::optional<std::string> stored = c.env.localKeys ? c.env.localKeys->get(kStatsRangeKey) : std::nullopt;
  const int n = statsRangeFrom(stored ? std::optional<std::string_view>(*stored) : std::nullopt);

  const std::vector<int> series = state.events.series(c.views.store(), c.views, c.env.today, c.env.timeZone);
  const StatsOverall overall = statsOverall(series);
  const StatsPeriod period = statsPeriod(series, n, weekdayIndex(fromDayNumber(first)));
  const std::optional<int> change = statsChange(period.previousTotal, period.total);
  // Oldest day of the period, so period.counts[i] belongs to periodStart + i; with n 7 and today
  // as day 100 it is day 94.
  const std::int64_t periodStart = today - n + 1;
  // Tallest day of the period, at least 1, so bar heights and the average line never divide by
  // zero when nothing was done.
  const int m = std::max(1, period.counts.empty() ? 0 : *std::max_element(period.counts.begin(), period.counts.end()));

  json::object out;
  out["title"] = c.texts.text("stats.title");
  out["rangeLabel"] = c.texts.text("stats.range");
  out["range"] = n;
  json::array ranges;
  // One choice per entry of kStatsRanges, each labelled by a text key built from its day count,
  // e.g. "stats.range30".
  for (int r : kStatsRanges) ranges.push_back(json::object{{"days", r}, {"label", c.texts.text("stats.range" + std::to_string(r))}});
  out["ranges"] = std::move(ranges);

  json::object badge;
  // No change value means there is no previous period to compare. A change of 0 reads as "same"; a
  // positive change gets an explicit "+", while a negative one carries its own minus sign.
  if (!change) {
    badge = json::object{{"text", c.texts.text("stats.firstPeriod")}, {"tone", "none"}};
  } else if (*change == 0) {
    badge = json::object{{"text", i18n.t("stats.sameAsPrevious", {{"days", n}})}, {"tone", "same"}};
  } else {
    badge = json::object{
        {"text", i18n.t("stats.vsPrevious", {{"sign", *change > 0 ? "+" : ""}, {"percent", *change}, {"days", n}})},
        {"tone", *change > 0 ? "up" : "down"}};
  }
  out["summary"] = json::object{{"title", i18n.t("stats.doneInRange", {{"days", n}})},
                                {"total", period.total},
                                {"badge", std::move(badge)},
                                {"spark", spark(period.counts)}};

  json::array tiles;
  tiles.push_back(tile("today", c.texts.text("stats.today"), std::to_string(overall.today)));
  tiles.push_back(tile("streak", c.texts.text("stats.streak"), i18n.plural("stats.streakDays", overall.streak)));
  tiles.push_back(tile("longestStreak", c.texts.text("stats.longestStreak"), i18n.plural("stats.streakDays", period.longestStreak)));
  tiles.push_back(tile("average", c.texts.text("stats.average"), localNumber(period.average, locale)));
  // recordIndex indexes period.counts, so the record's date is periodStart plus that index.
  if (period.recordIndex) {
    tiles.push_back(tile("record", c.texts.text("stats.record"),
                         std::to_string(period.counts[static_cast<std::size_t>(*period.recordIndex)]),
                         json::value(c.texts.longDate(periodStart + *period.recordIndex))));
  } else {
    // Without a record the value is an em dash, with the no-record text as its second line.
    tiles.push_back(tile("record", c.texts.text("stats.record"), "\u2014", json::value(c.texts.text("stats.noRecord"))));
  }
  tiles.push_back(tile("activeDays", c.texts.text("stats.activeDays"),
                       i18n.t("stats.activeDaysValue", {{"count", period.activeDays}, {"total", n}})));
  out["tiles"] = std::move(tiles);

  std::vector<HabitItem> habits = habitList(c.views.store(), today, c.env.timeZone);
  // missed is null when there are no habits at all.
  if (habits.empty()) {
    out["missed"] = nullptr;
  } else {
    // The pointers refer into habits, a local that outlives the habitMissed call below.
    std::vector<const HabitHistory*> histories;
    for (const HabitItem& h : habits) histories.push_back(&h.history);
    const std::string_view choice = missedChoice(c.params);
    const HabitMissed missed = habitMissed(histories, today, missedDays(choice));
    json::array choices;
    // The choices are always these three keys in this order, whichever one is selected.
    for (auto [key, label] : {std::pair{"week", "stats.missedWeek"}, std::pair{"month", "stats.missedMonth"},
                              std::pair{"all", "stats.missedAll"}}) {
      choices.push_back(json::object{{"key", key}, {"label", c.texts.text(label)}});
    }
    out["missed"] = json::object{{"title", c.texts.text("stats.missedHabits")},
                                 {"choices", std::move(choices)},
                                 {"choice", choice},
                                 {"count", missed.missed},
                                 {"hint", i18n.t("stats.missedHabitsHint", {{"planned", missed.planned}})}};
  }

  json::array columns;
  for (int i = 0; i < n; ++i) {
    const std::int64_t day = periodStart + i;
    const int done = period.counts[static_cast<std::size_t>(i)];
    // weekend marks indices 5 and 6, the last two in the Monday-first order that the weekday bars
    // also use.
    const int weekday = weekdayIndex(fromDayNumber(day));
    // Heights are fractions of the tallest day: an empty day gets a 0.02 stub and any other day at
    // least 0.06. With m 20, one done gives 0.05, raised to 0.06; ten done give 0.5. Values are
    // rounded to three decimals.
    const double height = done == 0 ? 0.02 : std::max(0.06, static_cast<double>(done) / m);
    columns.push_back(json::object{{"date", c.texts.date(day)},
                                   {"done", done},
                                   {"height", std::round(height * 1000) / 1000},
                                   {"today", day == today},
                                   {"weekend", weekday >= 5},
                                   {"label", i18n.t("stats.doneOn", {{"date", c.texts.longDate(day)}, {"count", done}})}});
  }
  json::value average = nullptr;
  // The average line is drawn only for a positive average, on the bars' scale (average / m).
  if (period.average > 0) {
    average = json::object{{"at", std::round(period.average / m * 1000) / 1000},
                           {"label", c.texts.text("stats.averageLine") + " " + localNumber(period.average, locale)}};
  }
  out["chart"] = json::object{{"title", c.texts.text("stats.chartRange")},
                              {"columns", std::move(columns)},
                              {"average", std::move(average)},
                              {"first", formatShortDate(locale, c.texts.date(periodStart))},
                              {"last", c.texts.text("stats.today")}};

  const StatsHeatmap heat = statsHeatmap(series, today);
  json::array weeks;
  for (int w = 0; w < kHeatmapWeeks; ++w) {
    json::array week;
    for (int r = 0; r < 7; ++r) {
      // Cell (w, r) is day heat.start + 7w + r, one column per week with rows in the MO…SU order
      // of the row labels; cells after today or before the series begins are null.
      const std::int64_t day = heat.start + w * 7 + r;
      if (day > today || day < first) {
        week.push_back(nullptr);
        continue;
      }
      // day − first is in range, because the check above rejected days outside the series.
      const int done = series[static_cast<std::size_t>(day - first)];
      week.push_back(json::object{{"date", c.texts.date(day)},
                                  {"level", activityLevel(done, heat.top)},
                                  {"today", day == today},
                                  {"label", i18n.t("stats.doneOn", {{"date", c.texts.longDate(day)}, {"count", done}})}});
    }
    weeks.push_back(std::move(week));
  }
  json::array rows;
  // Only the Monday, Wednesday and Friday rows get a label; the other four get an empty string, so
  // there are still seven rows.
  for (std::string_view code : {"MO", "TU", "WE", "TH", "FR", "SA", "SU"}) {
    rows.push_back(json::value(code == "MO" || code == "WE" || code == "FR" ? weekdayShortName(locale, code) : std::string()));
  }
  out["heatmap"] = json::object{{"title", c.texts.text("stats.heatmap")},
                                {"rows", std::move(rows)},
                                {"weeks", std::move(weeks)},
                                {"less", c.texts.text("stats.less")},
                                {"more", c.texts.text("stats.more")}};

  // Bars scale to the largest weekday sum, at least 1; best marks the index statsPeriod reports,
  // if it reports one.
  const int largest = std::max(1, *std::max_element(period.weekdays.begin(), period.weekdays.end()));
  json::array bars;
  constexpr std::string_view kCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  for (int w = 0; w < 7; ++w) {
    const int sum = period.weekdays[static_cast<std::size_t>(w)];
    bars.push_back(json::object{{"label", weekdayShortName(locale, kCodes[w])},
                                {"sum", sum},
                                {"ratio", std::round(static_cast<double>(sum) / largest * 1000) / 1000},
                                {"best", period.bestWeekday && *period.bestWeekday == w}});
  }
  out["weekdays"] = json::object{{"title", c.texts.text("stats.weekdays")}, {"bars", std::move(bars)}};

  const StatsFocus focus = statsFocus(c.views.store());
  json::object focusOut{{"title", c.texts.text("stats.focus")}};
  json::array projects;
  // A total of zero or less gives the empty message, a null total and no projects.
  if (focus.totalMs <= 0) {
    focusOut["empty"] = c.texts.text("stats.focusEmpty");
    focusOut["total"] = nullptr;
  } else {
    focusOut["empty"] = nullptr;
    focusOut["total"] = i18n.t("stats.focusTotal", {{"time", focusTime(focus.totalMs, locale)}});
    // The first group is the 100% mark for the ratios: with top at 90 minutes, a 45-minute project
    // gets 0.5. A positive total is taken to mean groups is non-empty.
    const std::int64_t top = focus.groups.front().ms;
    for (std::size_t i = 0; i < focus.groups.size() && i < kFocusProjects; ++i) {
      const StatsFocusGroup& g = focus.groups[i];
      Record project = c.views.project(g.projectId);
      // A missing project record, or one with no name, is listed under the no-project label; an
      // empty projectId becomes a null id, and an empty color a null color.
      std::string_view name = project ? textOr(*project, "name") : std::string_view();
      std::string_view color = project ? textOr(*project, "color") : std::string_view();
      projects.push_back(json::object{{"id", g.projectId.empty() ? json::value(nullptr) : json::value(g.projectId)},
                                      {"name", name.empty() ? c.texts.text("stats.noProject") : std::string(name)},
                                      {"color", color.empty() ? json::value(nullptr) : json::value(color)},
                                      {"time", focusTime(g.ms, locale)},
                                      {"ratio", std::round(static_cast<double>(g.ms) / static_cast<double>(top) * 1000) / 1000}});
    }
  }
  focusOut["projects"] = std::move(projects);
  out["focus"] = std::move(focusOut);
  return json::serialize(out);
}

}  // namespace

// Registers stats.page with the Task, TaskCompletion and Project entity types. Its validator
// rejects a "missed" that is present but neither null nor a string; unknown strings pass here and
// fall back to "week" in missedChoice.
void defineStatsQueries(LiveQueries& queries) {
  // Made once here and captured by the compute lambda, so every run of the query shares it.
  auto state = std::make_shared<StatsState>();
  queries.define({"stats.page",
                  {EntityType::Task, EntityType::TaskCompletion, EntityType::Project},
                  [](const json::object& params) {
                    const json::value* v = params.if_contains("missed");
                    if (v != nullptr && !v->is_null() && !v->is_string())
                      throw VorselError(codes::kValidation, "Invalid parameters for stats.page", {ErrorDetail{"missed", "type"}});
                  },
                  [state](Context& c) { return computePage(c, *state); }});
}

// keys is captured by reference and must outlive the returned calls; queries is asked at call
// time, so the call reaches whichever account is open then, or none.
EngineCalls statsCalls(LocalKeyStore& keys, std::function<LiveQueries*()> queries) {
  EngineCalls calls;
  calls.push_back({"stats.setRange", [&keys, queries](const json::object& args) -> json::value {
                     CallArgs a("stats.setRange", args);
                     const std::int64_t days = a.integer("days");
                     // Only a value listed in kStatsRanges is accepted; anything else is reported
                     // on "days" as "enum".
                     if (std::find(kStatsRanges.begin(), kStatsRanges.end(), days) == kStatsRanges.end()) a.fail("days", "enum");
                     keys.set(kStatsRangeKey, std::to_string(days));
                     // The open account's queries are told that a local key changed; without an
                     // open account only the stored key changes.
                     if (LiveQueries* q = queries ? queries() : nullptr) q->localKeysChanged();
                     return json::object{{"ok", true}};
                   }});
  return calls;
}

}  // namespace vorsel
