/*
 * Builds the JSON of the habits section's three live queries and its three engine calls.
 * defineHabitQueries registers page, settings and dialog with LiveQueries. Each compute function
 * reads today, the preferences and the locale from the context, gets the habits from habitList and
 * serializes one object. The page turns each habit's history into a seven-day strip, streak
 * figures and a due state; the dialog shows the habit being edited together with templates, kinds
 * and weekday labels. habitCalls wraps create, update and describe, and each reads its schedule
 * through scheduleArg before reaching the task actions or the schedule phrase.
 */
#include "habits/habit_queries.h"

#include "dates/dates.h"
#include "habits/habits.h"
#include "i18n/i18n.h"
#include "prefs/preferences.h"
#include "views/view_texts.h"

namespace vorsel {

namespace {

using Context = LiveQueries::Context;

// Length of each habit's strip on the page: the seven days ending with today.
constexpr int kStripDays = 7;

// A ready-made habit offered in the dialog; a `times` of 0 leaves the schedule's own default count
// in place.
struct Template {
  std::string_view id;
  std::string_view emoji;
  HabitKind kind;
  int times;
};

constexpr Template kTemplates[] = {
    {"water", "\U0001F4A7", HabitKind::Daily, 0},          {"exercise", "\U0001F3C3", HabitKind::Daily, 0},
    {"reading", "\U0001F4D6", HabitKind::Daily, 0},        {"meditation", "\U0001F9D8", HabitKind::Daily, 0},
    {"walk", "\U0001F6B6", HabitKind::TimesPerWeek, 3},    {"language", "\U0001F5E3\uFE0F", HabitKind::Weekdays, 0},
    {"sleep", "\U0001F634", HabitKind::Daily, 0},          {"journal", "\u270D\uFE0F", HabitKind::Daily, 0},
};

constexpr std::string_view kWeekdayCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// True only when the preferences object exists and holds a JSON true under `key`; a missing
// object, a missing key or a non-boolean value all read as off.
bool preference(const Context& c, std::string_view key) {
  if (!c.env.preferences) return false;
  const json::value* v = c.env.preferences->if_contains(key);
  return v != nullptr && v->is_bool() && v->get_bool();
}

std::int64_t todayOf(const Context& c) { return toDayNumber(*parseDate(c.env.today)); }

// A validation error whose message names the query, with one detail carrying the offending
// parameter's path and the broken rule; the dialog's parameter check throws it.
VorselError badParam(std::string_view path, std::string_view rule, std::string_view query) {
  return VorselError(codes::kValidation, "Invalid parameters for " + std::string(query),
                     {ErrorDetail{std::string(path), std::string(rule)}});
}

// The phrase of a habit: its schedule's, else its rule's.
std::string scheduleText(const HabitItem& item, const I18n& i18n) {
  // habitScheduleText can raise VorselError through habitRule, for example for a `days` schedule
  // whose days are all out of range. The error is swallowed so the phrase falls back to the task's
  // stored rule, and to an empty string when that rule has no phrase.
  if (item.schedule) {
    try {
      return habitScheduleText(*item.schedule, i18n);
    } catch (const VorselError&) {
    }
  }
  return recurrenceText(textOr(*item.task, "recurrenceRule"), RecurrenceMode::Schedule, i18n).value_or(std::string());
}

std::string computePage(Context& c) {
  const std::int64_t today = todayOf(c);
  const I18n& i18n = c.texts.i18n();
  std::vector<HabitItem> habits = habitList(c.views.store(), today, c.env.timeZone);
  // Every habit's history is collected by pointer so the overall streak is computed once across
  // all habits; the pointers stay valid because `habits` is not changed after this.
  std::vector<const HabitHistory*> histories;
  for (const HabitItem& h : habits) histories.push_back(&h.history);
  const int overall = habitOverallStreak(histories, today);

  json::object out;
  out["enabled"] = preference(c, "habits");
  out["title"] = c.texts.text("habits.title");
  out["overall"] = json::object{{"title", c.texts.text("habits.overall")},
                                {"count", overall},
                                {"text", i18n.plural("habits.days", overall)},
                                {"hint", c.texts.text("habits.overallHint")}};
  json::array list;
  for (const HabitItem& h : habits) {
    const json::object& task = *h.task;
    const HabitStreak streak = habitStreak(h.history, today);
    // States cover today − 6 … today, so with today = 20000 the strip runs 19994 … 20000 and strip
    // index i reads states[i]. Passing today as the last argument makes today itself `due` rather
    // than `missed`.
    const std::vector<HabitDayState> states = habitDayStates(h.history, today - (kStripDays - 1), today, today);
    json::array strip;
    for (int i = 0; i < kStripDays; ++i) {
      const std::int64_t day = today - (kStripDays - 1) + i;
      const std::string& date = c.texts.date(day);
      strip.push_back(json::object{{"date", date},
                                   {"state", habitDayStateName(states[static_cast<std::size_t>(i)])},
                                   {"weekday", formatShortWeekday(c.env.locale, date)},
                                   {"label", c.texts.longDate(day)}});
    }
    const std::string_view due = textOr(task, "dueDate");
    auto dueDay = parseDate(due);
    const bool doneToday = h.history.isDone(today);
    // A habit is due when its task's due date parses, falls on or before today and the task status
    // is not done; `canComplete` also requires that today is not already checked off.
    const bool isDue = dueDay && toDayNumber(*dueDay) <= today && textOr(task, "status") != "done";
    std::string text = scheduleText(h, i18n);
    json::value next = nullptr;
    // The next-date hint appears only for a habit that is neither due nor done today but still has
    // a due date, which means its next occurrence lies ahead.
    if (!isDue && !doneToday && dueDay) next = i18n.t("habits.next", {{"date", c.texts.relativeDate(toDayNumber(*dueDay))}});
    // An empty projectId becomes null. A habit with no readable schedule sends null for
    // `schedule`, while `scheduleText` still falls back to its rule's phrase.
    json::object item{{"id", h.id},
                      {"title", textOr(task, "title")},
                      {"projectId", textOr(task, "projectId").empty() ? json::value(nullptr) : json::value(textOr(task, "projectId"))},
                      {"schedule", h.schedule ? json::value(habitScheduleToJson(*h.schedule)) : json::value(nullptr)},
                      {"scheduleText", text},
                      {"next", next},
                      {"strip", std::move(strip)},
                      {"current", streak.current},
                      {"currentText", i18n.plural("habits.days", streak.current)},
                      {"best", i18n.t("habits.best", {{"count", streak.best}})},
                      {"total", streak.total},
                      {"doneToday", doneToday ? json::value(c.texts.text("habits.doneToday")) : json::value(nullptr)},
                      {"canComplete", !doneToday && isDue},
                      {"doneLabel", c.texts.text("habits.done")}};
    list.push_back(std::move(item));
  }
  out["habits"] = std::move(list);
  out["addMore"] = c.texts.text("habits.addMore");
  out["newHabit"] = c.texts.text("habits.new");
  // `empty` is always present: the empty-state texts when there are no habits, otherwise null.
  if (habits.empty()) {
    out["empty"] = json::object{{"text", c.texts.text("habits.empty")}, {"action", c.texts.text("habits.new")}};
  } else {
    out["empty"] = nullptr;
  }
  return json::serialize(out);
}

std::string computeSettings(Context& c) {
  // Both flags use the same true-only reading as the page's `enabled`.
  return json::serialize(json::object{{"habits", preference(c, "habits")}, {"habitAutoSkip", preference(c, "habitAutoSkip")}});
}

std::string computeDialog(Context& c) {
  const std::int64_t today = todayOf(c);
  const I18n& i18n = c.texts.i18n();
  json::object out;
  json::value habit = nullptr;
  // The habit is looked up only when `id` is a string. A missing or null id, or one matching no
  // habit, leaves `habit` null and gives the new-habit title. The loop does not stop at a match,
  // so the last habit with that id is the one used. A habit without a readable schedule is shown
  // with the default one, daily.
  if (const json::value* id = c.params.if_contains("id"); id != nullptr && id->is_string()) {
    for (const HabitItem& h : habitList(c.views.store(), today, c.env.timeZone)) {
      if (h.id != id->get_string()) continue;
      habit = json::object{{"id", h.id},
                           {"title", textOr(*h.task, "title")},
                           {"schedule", habitScheduleToJson(h.schedule.value_or(HabitSchedule{}))}};
    }
  }
  out["title"] = c.texts.text(habit.is_null() ? "habits.new" : "habits.edit");
  out["habit"] = habit;
  json::array templates;
  // Each template's schedule starts from the defaults, so only its kind and, for a nonzero
  // `times`, the count are set; its name and title come from keys under habits.templates.<id>.
  for (const Template& t : kTemplates) {
    HabitSchedule s;
    s.kind = t.kind;
    if (t.times > 0) s.times = t.times;
    const std::string prefix = "habits.templates." + std::string(t.id);
    templates.push_back(json::object{{"id", t.id},
                                     {"emoji", t.emoji},
                                     {"name", i18n.t(prefix + ".name")},
                                     {"title", i18n.t(prefix + ".title")},
                                     {"schedule", habitScheduleToJson(s)}});
  }
  out["templates"] = std::move(templates);
  json::array kinds;
  // The same seven kinds in the same order as parseHabitKind, each labelled from
  // habits.kinds.<name>.
  for (HabitKind k : {HabitKind::Daily, HabitKind::Weekdays, HabitKind::Weekends, HabitKind::Weekly, HabitKind::Days,
                      HabitKind::TimesPerWeek, HabitKind::EveryNDays}) {
    kinds.push_back(json::object{{"kind", habitKindName(k)}, {"label", i18n.t("habits.kinds." + std::string(habitKindName(k)))}});
  }
  out["kinds"] = std::move(kinds);
  json::array weekdays;
  for (std::string_view code : kWeekdayCodes) weekdays.push_back(json::object{{"code", code}, {"label", weekdayShortName(c.env.locale, code)}});
  out["weekdays"] = std::move(weekdays);
  // The weekly picker defaults to today's weekday, used as an index into the Monday-first code
  // table.
  out["defaultDay"] = kWeekdayCodes[weekdayIndex(fromDayNumber(today))];
  json::object texts;
  // Dialog labels come from habits.dialog.<key>; the input placeholder reuses the new-habit text.
  for (std::string_view key : {"what", "custom", "taskName", "taskNameHint", "howOften", "whichDay", "whichDays",
                               "timesLabel", "everyLabel", "create", "save", "delete", "cancel", "less", "more"}) {
    texts[key] = i18n.t("habits.dialog." + std::string(key));
  }
  texts["placeholder"] = c.texts.text("habits.new");
  out["texts"] = std::move(texts);
  return json::serialize(out);
}

// Reads `schedule` from the call's arguments. When it is absent, a.fail gets rule "required"; when
// it is present but habitScheduleFromJson rejects it, rule "format". Both use the path "schedule".
HabitSchedule scheduleArg(const CallArgs& a, const json::object& args) {
  const json::value* s = args.if_contains("schedule");
  std::optional<HabitSchedule> schedule = s ? habitScheduleFromJson(*s) : std::nullopt;
  if (!schedule) a.fail("schedule", s ? "format" : "required");
  return *schedule;
}

}  // namespace

void defineHabitQueries(LiveQueries& queries) {
  queries.define({"habits.page", {EntityType::Task, EntityType::TaskCompletion}, {}, computePage});
  queries.define({"habits.settings", {}, {}, computeSettings});
  // The dialog is the only query with a parameter check: `id` may be missing, null or a string,
  // and any other type throws badParam with path "id" and rule "type".
  queries.define({"habits.dialog",
                  {EntityType::Task, EntityType::TaskCompletion},
                  [](const json::object& params) {
                    const json::value* id = params.if_contains("id");
                    if (id != nullptr && !id->is_null() && !id->is_string()) throw badParam("id", "type", "habits.dialog");
                  },
                  computeDialog});
}

// Each call invokes `actions` or `locale` when it runs instead of capturing their results, so it
// uses the account and language in effect at that moment.
EngineCalls habitCalls(std::function<TaskActions&()> actions, std::function<Locale()> locale) {
  EngineCalls calls;
  calls.push_back({"habits.create", [actions](const json::object& args) -> json::value {
                     CallArgs a("habits.create", args);
                     HabitSchedule schedule = scheduleArg(a, args);
                     auto id = actions().createHabit(a.text("title"), schedule, a.optionalText("projectId"));
                     // createHabit may return no id, and then the call answers null instead of
                     // {id}.
                     return id ? json::value(json::object{{"id", *id}}) : json::value(nullptr);
                   }});
  calls.push_back({"habits.update", [actions](const json::object& args) -> json::value {
                     CallArgs a("habits.update", args);
                     HabitSchedule schedule = scheduleArg(a, args);
                     return json::object{{"ok", actions().updateHabit(a.text("id"), a.text("title"), schedule)}};
                   }});
  calls.push_back({"habits.describe", [locale](const json::object& args) -> json::value {
                     CallArgs a("habits.describe", args);
                     HabitSchedule schedule = scheduleArg(a, args);
                     // Without a locale function, the phrase is built in Locale::Ru.
                     return json::object{{"text", habitScheduleText(schedule, I18n(locale ? locale() : Locale::Ru))}};
                   }});
  return calls;
}

}  // namespace vorsel
