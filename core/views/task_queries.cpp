/*
 * Builds the JSON answers of the task pages, registers each one as a live query, and keeps the
 * collapsed state of section groups and subtask lists in a local key store. defineTaskQueries
 * pairs each query name with a list of entity types, a parameter check that throws a validation
 * error, and a compute function. The compute functions read their parameters as if those checks
 * had passed, so helpers such as dayOf dereference parsed dates without testing them. Each compute
 * function asks c.views for entries and orders them with the sort that the preferences hold for
 * the page, and for a project also for each section. It streams the result through one JsonWriter
 * and takes every visible text and row from c.texts. tasks.project and tasks.subtasks read the
 * collapsed-state helpers at the end through c.env.localKeys.
 */
#include "views/task_queries.h"

#include "clock/day_clock.h"
#include "dates/dates.h"
#include "model/ids.h"
#include "prefs/local_keys.h"
#include "prefs/preferences.h"
#include "views/json_writer.h"
#include "views/task_views.h"
#include "views/view_texts.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace vorsel {

namespace {

using Context = LiveQueries::Context;

// Upcoming covers tomorrow through today + 14, so with today as day 100 the range is days 101 to
// 114.
constexpr std::int64_t kUpcomingDays = 14;
// The most entries the logbook asks c.views for, across all of its days.
constexpr std::size_t kLogbookLimit = 300;
// The logbook window counts today, so 7 days reach back to today − 6.
constexpr std::int64_t kLogbookDays = 7;
// Caps both an inclusive from–to range and the length of an explicit dates list.
constexpr std::int64_t kCalendarMaxDays = 400;

// Every rejected parameter yields one validation error that holds a single detail: the offending
// path and the rule it broke ("required", "type", "format", "min" or "max").
VorselError badParam(std::string_view path, std::string_view rule, std::string_view query) {
  return VorselError(codes::kValidation, "Invalid parameters for " + std::string(query),
                     {ErrorDetail{std::string(path), std::string(rule)}});
}

// An optional text parameter; a present value that is not a text is rejected by the checks.
std::string_view paramText(const json::object& params, std::string_view key, std::string_view fallback = {}) {
  const json::value* v = params.if_contains(key);
  if (v == nullptr || !v->is_string()) return fallback;
  return {v->get_string().data(), v->get_string().size()};
}

// Anything other than a present bool, including null or a number, falls back to the default.
bool paramBool(const json::object& params, std::string_view key, bool fallback) {
  const json::value* v = params.if_contains(key);
  return v != nullptr && v->is_bool() ? v->get_bool() : fallback;
}

// A missing key or an explicit null is accepted; only a present non-text value is rejected.
void checkOptionalText(const json::object& params, std::string_view key, std::string_view query) {
  const json::value* v = params.if_contains(key);
  if (v != nullptr && !v->is_string() && !v->is_null()) throw badParam(key, "type", query);
}

void checkOptionalBool(const json::object& params, std::string_view key, std::string_view query) {
  const json::value* v = params.if_contains(key);
  if (v != nullptr && !v->is_bool() && !v->is_null()) throw badParam(key, "type", query);
}

// The rules are tested in order and the first failure is reported: missing or null gives
// "required", a non-text gives "type", and an empty text gives "format".
void checkId(const json::object& params, std::string_view key, std::string_view query) {
  const json::value* v = params.if_contains(key);
  if (v == nullptr || v->is_null()) throw badParam(key, "required", query);
  if (!v->is_string()) throw badParam(key, "type", query);
  if (v->get_string().empty()) throw badParam(key, "format", query);
}

// Same order as checkId, but "format" here means the text fails isValidDate.
void checkDate(const json::object& params, std::string_view key, std::string_view query) {
  const json::value* v = params.if_contains(key);
  if (v == nullptr || v->is_null()) throw badParam(key, "required", query);
  if (!v->is_string()) throw badParam(key, "type", query);
  if (!isValidDate(std::string_view(v->get_string().data(), v->get_string().size()))) throw badParam(key, "format", query);
}

// Dereferences the parse result unchecked, so callers pass only dates that a check or the
// environment has already made valid.
std::int64_t dayOf(std::string_view date) { return toDayNumber(*parseDate(date)); }

// The defaults are built once, on the first call, and are used whenever the environment carries no
// preferences.
const json::object& prefsOf(const Context& c) {
  static const json::object kDefaults = defaultPreferences();
  return c.env.preferences ? *c.env.preferences : kDefaults;
}

// True only for a stored bool true; a missing key, a null or a value of another type means false.
bool keepCompleted(const Context& c) {
  const json::value* v = prefsOf(c).if_contains("keepCompleted");
  return v != nullptr && v->is_bool() && v->get_bool();
}

bool repeatsAhead(const Context& c) {
  const json::value* v = prefsOf(c).if_contains("repeatsAhead");
  return v != nullptr && v->is_bool() && v->get_bool();
}

// Without a section key the sort is the page's own; project groups pass their section sort key so
// that each group can keep its own order.
TaskSort sortOf(const Context& c, std::string_view pageKey, std::optional<std::string_view> sectionKey = std::nullopt) {
  return parseTaskSort(sortFor(prefsOf(c), pageKey, sectionKey));
}

// Writes three fields into the object that is already open; dragHint is null exactly when dragging
// is allowed, and otherwise carries the text explaining why it is not.
void writeOrder(JsonWriter& w, ViewTexts& texts, TaskSort sort) {
  w.field("sort", taskSortName(sort));
  w.field("draggable", sort == TaskSort::Manual);
  w.key("dragHint");
  if (sort == TaskSort::Manual) {
    w.null();
  } else {
    w.value(texts.text("sort.dragHint"));
  }
}

// Every row in the list gets the same options, so showProject applies to the whole list.
void writeRows(JsonWriter& w, Context& c, const std::vector<const TaskEntry*>& list, bool showProject) {
  w.beginArray();
  RowOptions options;
  options.showProject = showProject;
  for (const TaskEntry* e : list) c.texts.row(w, c.views, *e, options);
  w.endArray();
}

void writeDayRows(JsonWriter& w, Context& c, const std::vector<DayItem>& items, bool showProject) {
  w.beginArray();
  for (const DayItem& item : items) {
    RowOptions options;
    options.showProject = showProject;
    // Only a virtual item (a repeat occurrence) carries its day, so its row shows that occurrence
    // rather than the task's stored date.
    if (item.isVirtual) options.occurrenceDay = item.day;
    c.texts.row(w, c.views, *item.task, options);
  }
  w.endArray();
}

// The caller writes the key first; an empty or non-positive total writes null instead of an
// object.
void writeProgress(JsonWriter& w, ViewTexts& texts, std::string_view textKey, Progress p) {
  if (p.total <= 0) {
    w.null();
    return;
  }
  w.beginObject();
  w.field("done", p.done);
  w.field("total", p.total);
  w.field("text", texts.t(textKey, {{"done", p.done}, {"total", p.total}}));
  w.endObject();
}

// Unlike writeProgress, this writes its own "empty" key, and writes null when the list is not
// empty.
void writeEmpty(JsonWriter& w, ViewTexts& texts, bool empty, std::string_view titleKey, std::string_view textKey) {
  w.key("empty");
  if (!empty) {
    w.null();
    return;
  }
  w.beginObject();
  w.field("title", texts.text(titleKey));
  w.field("text", texts.text(textKey));
  w.endObject();
}

// Writes the date, long title and relative label into an object the caller has opened.
void writeDayHead(JsonWriter& w, ViewTexts& texts, std::int64_t day) {
  w.field("date", texts.date(day));
  w.field("title", texts.longDate(day));
  w.field("relative", texts.relativeDate(day));
}

// ---- tasks.today ----

std::string computeToday(Context& c) {
  // Lists are fetched unsorted and then ordered here with the page's sort, so the view layer and
  // the page cannot disagree on order.
  const std::int64_t today = dayOf(c.env.today);
  const std::string pageKey = pageKeyOf(paramText(c.params, "route", "/today"));
  ViewOptions options;
  options.includeDone = keepCompleted(c);
  options.sorted = false;
  TodayLists lists = c.views.todayAndOverdue(today, options);
  const TaskSort sort = sortOf(c, pageKey);
  orderTasks(lists.overdue, sort, KeyField::DayKey, c.env.locale);
  orderTasks(lists.today, sort, KeyField::DayKey, c.env.locale);

  // Done counts what was completed on today's local date in the environment's time zone; active
  // counts only today's list, not the overdue one. With done 2 and 3 active today, progress is 2
  // of 5.
  const int done = c.views.completedToday(c.env.today, c.env.timeZone);
  int active = 0;
  for (const TaskEntry* e : lists.today) active += e->active() ? 1 : 0;
  const bool empty = lists.overdue.empty() && lists.today.empty();

  JsonWriter w = JsonWriter::forResult();
  // A size guess of about 320 bytes per row: 2 overdue and 3 today reserve 256 + 5 × 320 = 1856
  // bytes.
  w.reserve(256 + 320 * (lists.overdue.size() + lists.today.size()));
  w.beginObject();
  w.field("date", c.env.today);
  w.field("title", c.texts.text("today.title"));
  w.field("subtitle", c.texts.longDate(today));
  w.field("viewKey", pageKey);
  writeOrder(w, c.texts, sort);
  w.field("keyField", "daySortKey");
  w.key("progress");
  writeProgress(w, c.texts, "today.progress", Progress{done, done + active});
  w.field("completedToday", done);
  w.key("overdue").beginObject();
  w.field("title", c.texts.text("today.overdue"));
  w.field("count", lists.overdue.size());
  w.field("moveAll", c.texts.text("today.moveAll"));
  w.key("rows");
  writeRows(w, c, lists.overdue, true);
  w.endObject();
  w.key("today").beginObject();
  w.key("rows");
  writeRows(w, c, lists.today, true);
  w.endObject();
  w.field("autofocus", empty);
  // Once something has been completed today, an empty page shows the day-complete texts instead of
  // the plain empty ones.
  if (done > 0) {
    writeEmpty(w, c.texts, empty, "today.dayComplete", "today.dayCompleteHint");
  } else {
    writeEmpty(w, c.texts, empty, "today.emptyTitle", "today.emptyHint");
  }
  w.endObject();
  return w.take();
}

// ---- tasks.upcoming ----

std::string computeUpcoming(Context& c) {
  const std::int64_t today = dayOf(c.env.today);
  const std::string pageKey = pageKeyOf(paramText(c.params, "route", "/upcoming"));
  ViewOptions options;
  options.includeDone = keepCompleted(c);
  if (repeatsAhead(c)) options.repeatsToday = today;
  options.sorted = false;
  // Starts at tomorrow because today's tasks belong to tasks.today.
  const std::int64_t from = today + 1;
  const std::int64_t to = today + kUpcomingDays;
  std::vector<DayGroup> days = c.views.daysInRange(from, to, options);
  const TaskSort sort = sortOf(c, pageKey);

  // Counted first only to size the buffer: 10 real items and 20 occurrences reserve 4096 + 4000 +
  // 1600 = 9696 bytes.
  std::size_t realCount = 0, occurrenceCount = 0;
  for (const DayGroup& group : days) {
    for (const DayItem& item : group.items) (item.isVirtual ? occurrenceCount : realCount) += 1;
  }
  JsonWriter w = JsonWriter::forResult();
  // Rows run to a few hundred bytes; a future occurrence is its task id on the day, plus at most
  // one shared row per task.
  w.reserve(4096 + 400 * realCount + 80 * occurrenceCount);
  w.beginObject();
  w.field("title", c.texts.text("upcoming.title"));
  w.field("from", c.texts.date(from));
  w.field("to", c.texts.date(to));
  w.field("quickAddDate", c.texts.date(from));
  w.field("viewKey", pageKey);
  writeOrder(w, c.texts, sort);
  w.field("keyField", "daySortKey");
  w.field("previewHint", c.texts.text("upcoming.previewHint"));
  w.key("days").beginArray();
  std::vector<DayItem> real;
  std::vector<DayItem> previews;
  std::vector<const TaskEntry*> previewed;  // each repeating task once
  std::unordered_set<const TaskEntry*> seen;
  for (DayGroup& group : days) {
    real.clear();
    previews.clear();
    // Real tasks and occurrences are ordered separately with the same sort, so occurrences always
    // follow the real rows of their day.
    for (const DayItem& item : group.items) (item.isVirtual ? previews : real).push_back(item);
    orderTasks(real, sort, KeyField::DayKey, c.env.locale);
    orderTasks(previews, sort, KeyField::DayKey, c.env.locale);
    w.beginObject();
    writeDayHead(w, c.texts, group.day);
    w.key("rows");
    writeDayRows(w, c, real, true);
    w.key("previews").beginArray();
    for (const DayItem& item : previews) {
      // A day's previews array holds only task ids; the row for each id is written under
      // previewRows.
      w.trusted(item.task->id);
      // The set keeps the first-seen order in previewed while making sure each repeating task is
      // written only once.
      if (seen.insert(item.task).second) previewed.push_back(item.task);
    }
    w.endArray();
    w.endObject();
  }
  w.endArray();
  // A future occurrence shows the same row on every day it falls on: written once per task.
  w.key("previewRows").beginObject();
  for (const TaskEntry* e : previewed) {
    RowOptions options;
    options.showProject = true;
    options.previewTemplate = true;
    w.key(e->id);
    c.texts.row(w, c.views, *e, options);
  }
  w.endObject();
  writeEmpty(w, c.texts, days.empty(), "upcoming.emptyTitle", "upcoming.emptyHint");
  w.endObject();
  return w.take();
}

// ---- tasks.calendar and tasks.dayCounts ----

void checkRange(const json::object& params, std::string_view query) {
  checkDate(params, "from", query);
  checkDate(params, "to", query);
  const std::int64_t from = dayOf(paramText(params, "from"));
  const std::int64_t to = dayOf(paramText(params, "to"));
  if (to < from) throw badParam("to", "min", query);
  // Inclusive count: from day 10 to day 409 is 400 days and passes, while to day 410 is rejected
  // as "max".
  if (to - from + 1 > kCalendarMaxDays) throw badParam("to", "max", query);
}

void checkCalendar(const json::object& params) {
  constexpr std::string_view kQuery = "tasks.calendar";
  // A present, non-null dates list takes precedence, and from/to are then not checked at all.
  if (const json::value* list = params.if_contains("dates"); list != nullptr && !list->is_null()) {
    if (!list->is_array()) throw badParam("dates", "type", kQuery);
    if (list->get_array().size() > static_cast<std::size_t>(kCalendarMaxDays)) throw badParam("dates", "max", kQuery);
    for (std::size_t i = 0; i < list->get_array().size(); ++i) {
      const json::value& d = list->get_array()[i];
      // The error path names the failing entry, such as "dates.3".
      if (!d.is_string() || !isValidDate(std::string_view(d.get_string().data(), d.get_string().size())))
        throw badParam("dates." + std::to_string(i), "format", kQuery);
    }
    return;
  }
  checkRange(params, kQuery);
}

std::string computeCalendar(Context& c) {
  std::vector<std::int64_t> days;
  // Mirrors checkCalendar: an array means explicit days in the given order, otherwise the
  // inclusive from–to range.
  if (const json::value* list = c.params.if_contains("dates"); list != nullptr && list->is_array()) {
    for (const json::value& d : list->get_array()) days.push_back(dayOf(std::string_view(d.get_string().data(), d.get_string().size())));
  } else {
    const std::int64_t from = dayOf(paramText(c.params, "from"));
    const std::int64_t to = dayOf(paramText(c.params, "to"));
    for (std::int64_t d = from; d <= to; ++d) days.push_back(d);
  }
  ViewOptions options;
  options.includeDone = keepCompleted(c);
  // repeatsToday is set only when the preference is on; otherwise the options keep their defaults.
  if (repeatsAhead(c)) options.repeatsToday = dayOf(c.env.today);
  std::vector<CalendarDay> result = c.views.calendarDays(days, options);

  JsonWriter w = JsonWriter::forResult();
  w.beginObject();
  w.key("days").beginArray();
  for (const CalendarDay& day : result) {
    w.beginObject();
    writeDayHead(w, c.texts, day.day);
    w.key("timed");
    writeDayRows(w, c, day.timed, true);
    w.key("untimed");
    writeDayRows(w, c, day.untimed, true);
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return w.take();
}

std::string computeDayCounts(Context& c) {
  const std::int64_t from = dayOf(paramText(c.params, "from"));
  const std::int64_t to = dayOf(paramText(c.params, "to"));
  // Default options, unlike the other pages: neither keepCompleted nor repeatsAhead has any effect
  // here.
  std::vector<DayGroup> days = c.views.daysInRange(from, to, ViewOptions{});
  JsonWriter w = JsonWriter::forResult();
  w.beginObject();
  w.key("counts").beginObject();
  for (const DayGroup& group : days) {
    // Each day is keyed by its formatted date text, so the object maps dates to item counts.
    w.key(c.texts.date(group.day));
    w.value(group.items.size());
  }
  w.endObject();
  w.endObject();
  return w.take();
}

// ---- tasks.inbox ----

std::string computeInbox(Context& c) {
  const std::string pageKey = pageKeyOf(paramText(c.params, "route", "/inbox"));
  ViewOptions options;
  options.includeDone = keepCompleted(c);
  // The same flag decides whether the project is shown in each row.
  options.includeProjects = paramBool(c.params, "includeProjects", false);
  options.sorted = false;
  std::vector<const TaskEntry*> list = c.views.inbox(options);
  const TaskSort sort = sortOf(c, pageKey);
  orderTasks(list, sort, KeyField::SortKey, c.env.locale);

  JsonWriter w = JsonWriter::forResult();
  w.beginObject();
  w.field("title", c.texts.text("inbox.title"));
  // The task count passes through the plural text so that the subtitle agrees with the number.
  w.field("subtitle", c.texts.plural("counts.tasks", static_cast<double>(list.size())));
  w.field("count", list.size());
  w.field("viewKey", pageKey);
  writeOrder(w, c.texts, sort);
  w.field("keyField", "sortKey");
  w.key("rows");
  writeRows(w, c, list, options.includeProjects);
  writeEmpty(w, c.texts, list.empty(), "inbox.emptyTitle", "inbox.emptyHint");
  w.endObject();
  return w.take();
}

// ---- tasks.project ----

void writeProjectHead(JsonWriter& w, const json::object& p) {
  w.beginObject();
  w.field("id", textOr(p, "id"));
  w.field("name", textOr(p, "name"));
  w.field("description", textOr(p, "description"));
  w.key("color").textOrNull(textOr(p, "color"));
  w.key("icon").textOrNull(textOr(p, "icon"));
  // An empty or missing kind is reported as "project".
  w.field("kind", textOr(p, "kind").empty() ? std::string_view("project") : textOr(p, "kind"));
  const json::value* archived = p.if_contains("archivedAt");
  // A project counts as archived while archivedAt is present and non-null.
  w.field("archived", archived != nullptr && !archived->is_null());
  w.field("noSectionName", textOr(p, "noSectionName"));
  w.endObject();
}

std::string computeProject(Context& c) {
  const std::string_view projectId = paramText(c.params, "projectId");
  // The default route is built from the id, so each project keeps its own sort entries unless a
  // route is given.
  const std::string route = "/projects/" + std::string(projectId);
  const std::string pageKey = pageKeyOf(paramText(c.params, "route", route));
  Record project = c.views.project(projectId);

  JsonWriter w = JsonWriter::forResult();
  w.beginObject();
  // A missing or no longer live project answers only found false with a null project, and no
  // groups.
  if (!project || !isLive(project)) {
    w.field("found", false);
    w.nullField("project");
    w.endObject();
    return w.take();
  }
  const json::object& prefs = prefsOf(c);
  // Keeping completed tasks is decided per project here, not by the global keepCompleted
  // preference.
  const bool keep = keepCompletedFor(prefs, projectId);
  ViewOptions options;
  options.includeDone = keep;
  options.sorted = false;
  std::vector<ProjectGroup> groups = c.views.projectGroups(projectId, options);
  const Progress progress = c.views.projectProgress(projectId);
  // True whenever projectGroups returns more than one group.
  const bool hasSections = groups.size() > 1;

  w.field("found", true);
  w.field("viewKey", pageKey);
  w.key("project");
  writeProjectHead(w, *project);
  w.field("layout", projectLayoutOf(prefs, projectId));
  w.field("keepCompleted", keep);
  w.field("completedToggle", c.texts.text(keep ? "project.hideCompleted" : "project.showCompleted"));
  w.key("progress");
  writeProgress(w, c.texts, "project.progress", progress);
  w.field("hasSections", hasSections);
  w.key("groups").beginArray();
  for (ProjectGroup& group : groups) {
    std::string sortKey;
    std::string collapseKey(kCollapsedPrefix);
    std::string_view sectionId;
    std::string title;
    std::string_view description;
    if (group.section) {
      sectionId = textOr(*group.section, "id");
      sortKey = sectionKeyOf(sectionId);
      collapseKey += sectionGroupKey(sectionId);
      title = textOr(*group.section, "name");
      description = textOr(*group.section, "description");
    } else {
      sortKey = noSectionKeyOf(pageKey);
      collapseKey += noSectionGroupKey(projectId);
      title = textOr(*project, "noSectionName");
      // A project without its own name for the section-less group falls back to the shared
      // localized text.
      if (title.empty()) title = c.texts.text("project.noSection");
    }
    const TaskSort sort = sortOf(c, pageKey, std::string_view(sortKey));
    orderTasks(group.tasks, sort, KeyField::SortKey, c.env.locale);
    w.beginObject();
    w.field("key", sortKey);
    w.key("sectionId").textOrNull(sectionId);
    w.field("title", title);
    w.field("description", description);
    w.field("count", group.tasks.size());
    w.field("collapsed", c.env.localKeys != nullptr &&
                             isGroupCollapsed(c.env.localKeys, std::string_view(collapseKey).substr(kCollapsedPrefix.size())));
    w.field("collapseKey", collapseKey);
    writeOrder(w, c.texts, sort);
    w.key("rows");
    writeRows(w, c, group.tasks, false);
    w.endObject();
  }
  w.endArray();
  // A project reads as empty only when it counts no tasks and has no sections, so a project with
  // empty sections still shows them.
  writeEmpty(w, c.texts, progress.total == 0 && !hasSections, "project.emptyTitle", "project.emptyHint");
  w.endObject();
  return w.take();
}

// ---- tasks.projects ----

std::string computeProjects(Context& c) {
  // Tallies are keyed by project id, viewing the task entries' own strings.
  struct Counts {
    int active = 0;
    int done = 0;
  };
  std::unordered_map<std::string_view, Counts> counts;
  for (const TaskEntry& e : c.views.allTasks()) {
    // Only live, top-level tasks with a project are counted, so subtasks never inflate a project's
    // totals.
    if (!e.live || !e.topLevel() || e.projectId.empty()) continue;
    if (e.active()) ++counts[e.projectId].active;
    if (e.done()) ++counts[e.projectId].done;
  }
  std::vector<Record> projects = c.views.projects();
  JsonWriter w = JsonWriter::forResult();
  w.beginObject();
  w.key("projects").beginArray();
  for (const Record& p : projects) {
    // Areas are left out of the project list and written separately under "areas".
    if (textOr(*p, "kind") == "area") continue;
    const std::string_view id = textOr(*p, "id");
    Counts n;
    if (auto it = counts.find(id); it != counts.end()) n = it->second;
    w.beginObject();
    w.field("id", id);
    w.field("name", textOr(*p, "name"));
    w.key("color").textOrNull(textOr(*p, "color"));
    w.key("icon").textOrNull(textOr(*p, "icon"));
    w.key("parentId").textOrNull(textOr(*p, "parentId"));
    w.field("active", n.active);
    w.field("done", n.done);
    if (n.active > 0) {
      w.field("text", c.texts.plural("projects.openTasks", n.active));
    } else if (n.done == 0) {
      w.field("text", c.texts.text("projects.noTasks"));
    } else {
      w.field("text", c.texts.text("projects.allDone"));
    }
    const int all = n.active + n.done;
    // The share of counted tasks that are done: 1 done and 3 active give 0.25, and a project with
    // no tasks gives 0.
    w.field("ratio", all == 0 ? 0.0 : static_cast<double>(n.done) / all);
    w.endObject();
  }
  w.endArray();
  // Archived projects leave every list but this one, where they can be brought back.
  std::vector<Record> archived;
  for (Record& p : c.views.store().all(EntityType::Project)) {
    const json::value* at = p->if_contains("archivedAt");
    if (isLive(p) && at != nullptr && !at->is_null()) archived.push_back(std::move(p));
  }
  // Ties on sortKey fall back to the id, so the order is the same on every run.
  std::sort(archived.begin(), archived.end(), [](const Record& a, const Record& b) {
    return std::pair(textOr(*a, "sortKey"), textOr(*a, "id")) < std::pair(textOr(*b, "sortKey"), textOr(*b, "id"));
  });
  w.key("archived").beginArray();
  for (const Record& p : archived) {
    const std::string_view id = textOr(*p, "id");
    Counts n;
    if (auto it = counts.find(id); it != counts.end()) n = it->second;
    w.beginObject();
    w.field("id", id);
    w.field("name", textOr(*p, "name"));
    w.key("color").textOrNull(textOr(*p, "color"));
    // The same three-way text choice as in the project list, written as one expression.
    w.field("text", n.active > 0 ? c.texts.plural("projects.openTasks", n.active) : c.texts.text(n.done == 0 ? "projects.noTasks" : "projects.allDone"));
    w.endObject();
  }
  w.endArray();
  w.key("areas").beginArray();
  for (const Record& p : projects) {
    if (textOr(*p, "kind") != "area") continue;
    w.beginObject();
    w.field("id", textOr(*p, "id"));
    w.field("name", textOr(*p, "name"));
    w.key("color").textOrNull(textOr(*p, "color"));
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return w.take();
}

// ---- tasks.subtasks ----

std::string computeSubtasks(Context& c) {
  const std::string_view parentId = paramText(c.params, "parentId");
  ViewOptions options;
  options.includeDone = paramBool(c.params, "includeDone", true);
  std::vector<const TaskEntry*> list = c.views.subtasks(parentId, options);
  bool collapsed = false;
  if (c.env.localKeys != nullptr) {
    // True if parentId appears anywhere in the stored list of collapsed subtask parents.
    for (const std::string& id : collapsedSubtasks(c.env.localKeys)) collapsed = collapsed || id == parentId;
  }
  JsonWriter w = JsonWriter::forResult();
  w.beginObject();
  w.field("parentId", parentId);
  w.field("collapsed", collapsed);
  w.key("progress");
  Progress p = c.views.subtaskProgress(parentId);
  if (p.total > 0) {
    w.beginObject();
    w.field("done", p.done);
    w.field("total", p.total);
    // A plain "done/total" label, so 2 of 3 reads "2/3"; the tone becomes "success" only when all
    // are done, as in 3/3.
    w.field("text", std::to_string(p.done) + "/" + std::to_string(p.total));
    w.field("tone", p.done == p.total ? "success" : "normal");
    w.endObject();
  } else {
    w.null();
  }
  w.key("rows");
  writeRows(w, c, list, false);
  w.endObject();
  return w.take();
}

// ---- tasks.logbook ----

std::string computeLogbook(Context& c) {
  const std::int64_t today = dayOf(c.env.today);
  // With today as day 100 and a 7-day window, since is the date of day 94.
  const std::string since = formatDate(fromDayNumber(today - (kLogbookDays - 1)));
  std::vector<const TaskEntry*> list = c.views.logbook(kLogbookLimit, since, c.env.timeZone);
  JsonWriter w = JsonWriter::forResult();
  w.beginObject();
  w.field("title", c.texts.text("logbook.title"));
  w.key("groups").beginArray();
  std::string current;
  bool open = false;
  for (const TaskEntry* e : list) {
    // The completion time is preferred; updatedAt stands in when completedAt is empty.
    std::string_view at = e->completedAt.empty() ? e->updatedAt : e->completedAt;
    // A timestamp that cannot be turned into a local date is filed under today.
    std::string date = localDateOfTimestamp(at, c.env.timeZone).value_or(c.env.today);
    // Groups form from consecutive entries only, so if the same date came back later in the list
    // it would open a second group.
    if (!open || date != current) {
      if (open) w.endArray().endObject();
      current = date;
      open = true;
      w.beginObject();
      writeDayHead(w, c.texts, dayOf(current));
      w.key("rows").beginArray();
    }
    RowOptions options;
    options.showProject = true;
    c.texts.row(w, c.views, *e, options);
  }
  // Closes the last group left open by the loop; an empty list opened none.
  if (open) w.endArray().endObject();
  w.endArray();
  writeEmpty(w, c.texts, list.empty(), "logbook.emptyTitle", "logbook.emptyHint");
  w.endObject();
  return w.take();
}

// ---- tasks.trash ----

// A note's title as lists show it: its title, else the first line of its body with text, else
// "Без названия" / "Untitled".
std::string noteTitle(const json::object& note, ViewTexts& texts) {
  std::string_view title = textOr(note, "title");
  // Trims only spaces, tabs and carriage returns from both ends.
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  };
  if (!trim(title).empty()) return std::string(trim(title));
  std::string_view body = textOr(note, "body");
  while (!body.empty()) {
    std::size_t end = body.find('\n');
    std::string_view line = trim(body.substr(0, end));
    // The first body line with text becomes the title, cut to at most 200 bytes.
    if (!line.empty()) return std::string(line.substr(0, 200));
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return texts.text("task.untitled");
}

std::string computeTrash(Context& c) {
  std::vector<TrashEntry> entries = c.views.trash();
  JsonWriter w = JsonWriter::forResult();
  w.beginObject();
  w.field("title", c.texts.text("trash.title"));
  w.field("subtitle", c.texts.text("trash.subtitle"));
  w.key("entries").beginArray();
  for (const TrashEntry& entry : entries) {
    const json::object& o = *entry.entity;
    w.beginObject();
    w.field("type", entityTypeName(entry.type));
    w.field("id", textOr(o, "id"));
    switch (entry.type) {
      case EntityType::Task: w.field("title", textOr(o, "title")); break;
      case EntityType::Project: w.field("title", textOr(o, "name")); break;
      // Notes, and any other type besides tasks and projects, take their title through noteTitle.
      default: w.field("title", noteTitle(o, c.texts)); break;
    }
    w.field("deletedAt", textOr(o, "deletedAt"));
    w.endObject();
  }
  w.endArray();
  writeEmpty(w, c.texts, entries.empty(), "trash.emptyTitle", "trash.emptyHint");
  w.endObject();
  return w.take();
}

// ---- tasks.counts and tasks.tags ----

std::string computeCounts(Context& c) {
  const NavigationCounts counts = c.views.navigationCounts(dayOf(c.env.today));
  JsonWriter w = JsonWriter::forResult();
  w.beginObject();
  w.field("today", counts.today);
  w.field("inbox", counts.inbox);
  w.endObject();
  return w.take();
}

std::string computeTags(Context& c) {
  JsonWriter w = JsonWriter::forResult();
  w.beginObject();
  w.key("tags").beginArray();
  for (const Record& tag : c.views.tags()) {
    w.beginObject();
    w.field("id", textOr(*tag, "id"));
    w.field("name", textOr(*tag, "name"));
    w.key("color").textOrNull(textOr(*tag, "color"));
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return w.take();
}

// ---- dates.choices ----

std::string computeDateChoices(Context& c) {
  const std::int64_t today = dayOf(c.env.today);
  // Monday is 0, so Saturday is 5 and Sunday is 6.
  const int weekday = weekdayIndex(fromDayNumber(today));  // 0 = Monday
  // Days to the next Saturday, a full week ahead if today is Saturday: Wednesday (2) gives 3,
  // Saturday gives 0 and becomes 7, Sunday gives 6.
  int toSaturday = (5 - weekday + 7) % 7;
  if (toSaturday == 0) toSaturday = 7;
  // Days to the next Monday, never today: Wednesday (2) gives 5, and Monday gives 0, which becomes
  // 7.
  int toMonday = (7 - weekday) % 7;
  if (toMonday == 0) toMonday = 7;
  JsonWriter w = JsonWriter::forResult();
  w.beginObject();
  // Writes each choice as an object under its key, with the formatted date, a label and the
  // relative text.
  auto choice = [&](std::string_view key, std::string_view label, std::int64_t day) {
    w.key(key).beginObject();
    w.field("date", c.texts.date(day));
    w.field("label", c.texts.text(label));
    w.field("relative", c.texts.relativeDate(day));
    w.endObject();
  };
  choice("today", "dates.today", today);
  choice("tomorrow", "dates.tomorrow", today + 1);
  choice("weekend", "dates.weekend", today + toSaturday);
  choice("nextWeek", "dates.nextWeek", today + toMonday);
  w.field("placeholder", c.texts.text("dates.placeholder"));
  w.field("pick", c.texts.text("dates.pick"));
  w.field("remove", c.texts.text("dates.remove"));
  w.field("several", c.texts.text("dates.several"));
  w.field("severalHint", c.texts.text("dates.severalHint"));
  w.endObject();
  return w.take();
}

// The entity types given to the queries that write task rows; tasks.project lists its own set with
// Section added.
const std::vector<EntityType> kTaskRowTypes = {EntityType::Task, EntityType::TaskCompletion, EntityType::Project,
                                               EntityType::Tag};

}  // namespace

void defineTaskQueries(LiveQueries& queries) {
  // Builds a check for queries whose only parameter is an optional route, with the query name
  // bound so that errors name it.
  auto routeCheck = [](std::string_view name) {
    return [name](const json::object& params) { checkOptionalText(params, "route", name); };
  };
  queries.define({"tasks.today", kTaskRowTypes, routeCheck("tasks.today"), computeToday});
  queries.define({"tasks.upcoming", kTaskRowTypes, routeCheck("tasks.upcoming"), computeUpcoming});
  queries.define({"tasks.calendar", kTaskRowTypes, checkCalendar, computeCalendar});
  queries.define({"tasks.dayCounts",
                  {EntityType::Task},
                  [](const json::object& params) { checkRange(params, "tasks.dayCounts"); },
                  computeDayCounts});
  queries.define({"tasks.inbox", kTaskRowTypes,
                  [](const json::object& params) {
                    checkOptionalText(params, "route", "tasks.inbox");
                    checkOptionalBool(params, "includeProjects", "tasks.inbox");
                  },
                  computeInbox});
  queries.define({"tasks.project",
                  {EntityType::Task, EntityType::TaskCompletion, EntityType::Project, EntityType::Section, EntityType::Tag},
                  [](const json::object& params) {
                    checkId(params, "projectId", "tasks.project");
                    checkOptionalText(params, "route", "tasks.project");
                  },
                  computeProject});
  // An empty check: the query takes no parameters, so none are validated.
  queries.define({"tasks.projects", {EntityType::Project, EntityType::Task}, {}, computeProjects});
  queries.define({"tasks.subtasks", kTaskRowTypes,
                  [](const json::object& params) {
                    checkId(params, "parentId", "tasks.subtasks");
                    checkOptionalBool(params, "includeDone", "tasks.subtasks");
                  },
                  computeSubtasks});
  queries.define({"tasks.logbook", kTaskRowTypes, {}, computeLogbook});
  queries.define({"tasks.trash", {EntityType::Task, EntityType::Project, EntityType::Note}, {}, computeTrash});
  queries.define({"tasks.counts", {EntityType::Task}, {}, computeCounts});
  queries.define({"tasks.tags", {EntityType::Tag}, {}, computeTags});
  queries.define({"dates.choices", {}, {}, computeDateChoices});
}

// ---- Collapsed state ----

std::string sectionGroupKey(std::string_view sectionId) { return "section." + std::string(sectionId); }
// Paired with sectionGroupKey, so the group without a section stays distinct for each project.
std::string noSectionGroupKey(std::string_view projectId) { return "no-section." + std::string(projectId); }

// A group is closed only when the stored value is exactly "1"; a missing store, a missing key or
// any other value means open.
bool isGroupCollapsed(const LocalKeyStore* keys, std::string_view groupKey) {
  if (keys == nullptr) return false;
  std::optional<std::string> v = keys->get(std::string(kCollapsedPrefix) + std::string(groupKey));
  return v && *v == "1";
}

// Opening removes the key instead of storing another value, so only closed groups take space.
void setGroupCollapsed(LocalKeyStore& keys, std::string_view groupKey, bool collapsed) {
  std::string key = std::string(kCollapsedPrefix) + std::string(groupKey);
  if (collapsed) {
    keys.set(key, "1");
  } else {
    keys.remove(key);
  }
}

// A missing key, unparsable JSON or a non-array all give an empty list; entries that are not texts
// are skipped.
std::vector<std::string> collapsedSubtasks(const LocalKeyStore* keys) {
  std::vector<std::string> out;
  if (keys == nullptr) return out;
  std::optional<std::string> stored = keys->get(kCollapsedSubtasksKey);
  if (!stored) return out;
  boost::system::error_code error;
  json::value v = json::parse(*stored, error);
  if (error || !v.is_array()) return out;
  for (const json::value& id : v.get_array()) {
    if (id.is_string()) out.emplace_back(id.get_string());
  }
  return out;
}

void setSubtasksCollapsed(LocalKeyStore& keys, std::string_view taskId, bool collapsed) {
  std::vector<std::string> ids = collapsedSubtasks(&keys);
  // Removing the id first keeps ids unique and moves an id that is closed again to the newest end.
  std::erase(ids, std::string(taskId));
  if (collapsed) ids.emplace_back(taskId);
  // The newest ids are at the end; the oldest leave first.
  if (ids.size() > kCollapsedSubtasksLimit) ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(kCollapsedSubtasksLimit));
  json::array list;
  for (const std::string& id : ids) list.emplace_back(id);
  keys.set(kCollapsedSubtasksKey, json::serialize(list));
}

}  // namespace vorsel
