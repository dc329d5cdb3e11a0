// The task panel's live query: every field of one task as the panel shows and edits it.
#include "editing/editing.h"

#include "dates/dates.h"
#include "model/limits.h"
#include "tasks/recurrence.h"
#include "views/json_writer.h"
#include "views/task_views.h"
#include "views/view_texts.h"

namespace vorsel {

namespace {

using Context = LiveQueries::Context;

// Each choice is rendered through reminderText, so 1440 reads as the day before and 2880 as two
// days before.
constexpr int kMinuteChoices[] = {0, 5, 15, 30, 60, 120, 1440, 2880, 10080};
// A choice of 0 shows the same-day text instead of a day count.
constexpr int kDayChoices[] = {0, 1, 2, 3, 7, 14};
// This time is used when the task has no due time of its own.
constexpr std::string_view kDefaultReminderTime = "09:00";

std::string_view endKindName(RecurrenceEndKind kind) {
  switch (kind) {
    case RecurrenceEndKind::Never: return "never";
    case RecurrenceEndKind::Until: return "until";
    case RecurrenceEndKind::Count: return "count";
    case RecurrenceEndKind::Pause: return "pause";
  }
  // This covers a kind value outside the enumerators.
  return "never";
}

// What the repeat field opens with: the rule in words as the quick-add parser reads it back, without
// its end (the end row edits that, and a typed rule keeps it) and with the mode as a plain suffix.
std::string repeatEditText(Context& c, const TaskEntry& task) {
  // A task with no parsed rule opens with its raw rule text.
  if (!task.rule) return std::string(task.ruleText);
  std::optional<std::string> phrase;
  try {
    // Any exception while removing the end or putting the rule into words is handled like a rule
    // with no text in words.
    phrase = recurrenceText(withRecurrenceEnd(task.ruleText, RecurrenceEnd{}, 0), RecurrenceMode::Schedule, c.texts.i18n());
  } catch (const std::exception&) {
    phrase.reset();
  }
  if (!phrase) return std::string(task.ruleText);
  if (task.mode == RecurrenceMode::AfterCompletion) *phrase += ' ' + c.texts.text("recurrence.afterCompletion");
  return *phrase;
}

// Always writes both "repeat" and "end". A task that does not repeat gets null for both, and a
// habit gets a repeat object but a null end. `used` is the completion count and feeds the rule
// text and the end.
void writeRepeat(JsonWriter& w, Context& c, const TaskEntry& task, int used) {
  w.key("repeat");
  if (!task.repeating()) {
    w.null();
  } else {
    w.beginObject();
    w.field("rule", task.ruleText);
    w.field("mode", recurrenceModeName(task.mode));
    // A rule another client wrote that no longer parses still shows as written.
    const std::string& text = c.texts.ruleText(task, used);
    w.field("text", text.empty() ? std::string(task.ruleText) : text);
    w.field("editText", repeatEditText(c, task));
    w.field("habit", task.habit);
    w.endObject();
  }

  w.key("end");
  if (!task.repeating() || task.habit) {
    w.null();
    return;
  }
  // A rule that did not parse shows a default-constructed end.
  const RecurrenceEnd end = task.rule ? recurrenceEndOf(*task.rule, used) : RecurrenceEnd{};
  std::optional<std::string> due;
  if (!task.dueDate.empty()) due = std::string(task.dueDate);
  w.beginObject();
  w.field("kind", endKindName(end.kind));
  w.key("date").textOrNull(end.date);
  // The count is sent only for a count end, and 0 otherwise.
  w.field("times", end.kind == RecurrenceEndKind::Count ? static_cast<std::int64_t>(end.times) : 0);
  w.field("min", c.env.today);
  w.key("hint");
  if (end.kind == RecurrenceEndKind::Pause) {
    w.value(c.texts.text("recurrence.pauseHint"));
  } else {
    w.null();
  }
  // This is true only for a paused end on a task that has no due date.
  w.field("waiting", end.kind == RecurrenceEndKind::Pause && task.dueDate.empty());
  w.key("defaults").beginObject();
  // These are the values each end kind would open with, computed from the due date or today. The
  // client can switch kinds without another query.
  w.field("until", endForKind(RecurrenceEndKind::Until, {}, due, c.env.today).date);
  w.field("count", static_cast<std::int64_t>(endForKind(RecurrenceEndKind::Count, {}, due, c.env.today).times));
  w.field("pause", endForKind(RecurrenceEndKind::Pause, {}, due, c.env.today).date);
  w.endObject();
  w.endObject();
}

// Keeps the stored list apart from the effective list: a task with no stored reminders but with
// date and time shows its implicit default entry, marked not stored and with the default hint.
// "full" counts only stored entries.
void writeReminders(JsonWriter& w, Context& c, const json::object& task) {
  const Locale locale = c.env.locale;
  const bool hasDate = textOf(task, "dueDate").has_value();
  const std::optional<std::string_view> time = textOf(task, "dueTime");
  const json::array effective = effectiveReminders(task);
  const json::value* storedList = task.if_contains("reminders");
  const std::size_t stored = storedList != nullptr && storedList->is_array() ? storedList->get_array().size() : 0;
  const bool full = stored >= static_cast<std::size_t>(limits::remindersPerTask);

  w.key("reminders").beginObject();
  w.field("available", hasDate);
  w.field("hasTime", time.has_value());
  w.field("summary", remindersSummary(locale, effective));
  // Dimmed when there is nothing to remind and no due time.
  w.field("dimmed", effective.empty() && !time);
  w.key("entries").beginArray();
  for (std::size_t i = 0; i < effective.size(); ++i) {
    if (!effective[i].is_object()) continue;
    w.beginObject();
    // The index is the position in the effective array, and skipped non-object slots still take a
    // position, so indices match that array.
    w.field("index", i);
    w.field("text", reminderText(locale, effective[i].get_object()));
    w.field("stored", stored > 0);
    w.endObject();
  }
  w.endArray();
  w.key("hint");
  // The missing-date hint takes precedence over the default-reminder hint.
  if (!hasDate) {
    w.value(c.texts.text("reminders.needDate"));
  } else if (stored == 0 && !effective.empty()) {
    w.value(c.texts.text("reminders.defaultHint"));
  } else {
    w.null();
  }
  w.field("full", full);
  w.key("limitText");
  if (full) {
    w.value(c.texts.t("reminders.limit", {{"count", limits::remindersPerTask}}));
  } else {
    w.null();
  }
  w.field("defaultTime", time ? *time : kDefaultReminderTime);
  w.key("minuteChoices").beginArray();
  for (int minutes : kMinuteChoices) {
    w.beginObject();
    w.field("minutes", minutes);
    w.field("text", reminderText(locale, json::object{{"minutes", minutes}}));
    w.endObject();
  }
  w.endArray();
  w.key("dayChoices").beginArray();
  for (int days : kDayChoices) {
    w.beginObject();
    w.field("days", days);
    w.field("text", days == 0 ? c.texts.text("reminders.sameDay") : c.texts.plural("counts.days", days));
    w.endObject();
  }
  w.endArray();
  w.endObject();
}

// Projects of kind `project` that are not archived, each with its live sections, in manual order.
void writePlaces(JsonWriter& w, Context& c, std::string_view key = "places") {
  // The key is a parameter so the quick-add query can write the same list as "projects".
  w.key(key).beginArray();
  for (const Record& project : c.views.projects()) {
    // A project with no kind counts as one of kind project.
    if (textOr(*project, "kind", "project") != "project") continue;
    const std::string_view id = textOr(*project, "id");
    w.beginObject();
    w.field("id", id);
    w.field("name", textOr(*project, "name"));
    w.key("color").textOrNull(textOr(*project, "color"));
    w.key("sections").beginArray();
    for (const Record& section : c.views.sectionsOf(id)) {
      w.beginObject();
      w.field("id", textOr(*section, "id"));
      w.field("name", textOr(*section, "name"));
      w.endObject();
    }
    w.endArray();
    w.endObject();
  }
  w.endArray();
}

// The id was checked as a non-empty string by the validator in defineEditingQueries, so it is
// dereferenced here without a check. A missing or non-live task yields only id, found false and a
// message. Today is parsed from the environment as a day number to compare with due days.
std::string computePanel(Context& c) {
  const json::value* idParam = c.params.if_contains("id");
  const std::string_view id = idParam->get_string();
  const TaskEntry* task = c.views.task(id);
  JsonWriter w;
  w.beginObject();
  w.field("id", id);
  if (task == nullptr || !task->live) {
    w.field("found", false);
    w.field("message", c.texts.text("task.notFound"));
    w.endObject();
    return w.take();
  }
  const json::object& record = *task->record;
  const int used = c.views.completionsOf(task->id);
  const std::int64_t today = toDayNumber(*parseDate(c.env.today));

  w.field("found", true);
  w.field("title", task->title);
  w.field("description", textOr(record, "description"));
  w.field("status", taskStatusName(task->status));
  w.field("closed", !task->active());
  w.field("priority", static_cast<int>(task->priority));
  // The timer takes an active task none of whose blockers is still to be finished.
  bool blocked = false;
  for (std::string_view blocker : task->blockedBy) {
    const TaskEntry* b = c.views.task(blocker);
    blocked = blocked || (b != nullptr && b->live && b->active());
  }
  w.field("focusable", task->active() && !blocked);

  w.key("parent");
  const TaskEntry* parent = task->parentId.empty() ? nullptr : c.views.task(task->parentId);
  if (parent != nullptr && parent->live) {
    w.beginObject();
    w.field("id", parent->id);
    w.field("title", parent->title);
    w.endObject();
  } else {
    w.null();
  }

  w.key("due");
  if (task->dueDay != kNoDay) {
    w.beginObject();
    w.field("date", task->dueDate);
    w.field("text", c.texts.relativeDate(task->dueDay));
    // Only an active overdue task is Danger, and any task due today is Accent. For example, with
    // today as day 100 and the due day 99, an active task is Danger and a completed one is Normal.
    const DateTone tone = task->active() && task->dueDay < today ? DateTone::Danger
                          : task->dueDay == today               ? DateTone::Accent
                                                                : DateTone::Normal;
    w.field("tone", dateToneName(tone));
    w.endObject();
  } else {
    w.null();
  }
  w.key("time");
  if (!task->dueTime.empty()) {
    w.beginObject();
    w.field("value", task->dueTime);
    w.field("text", c.texts.time(task->dueTime));
    w.endObject();
  } else {
    w.null();
  }
  w.key("duration");
  if (task->durationMin) {
    w.beginObject();
    w.field("minutes", *task->durationMin);
    w.field("text", c.texts.duration(*task->durationMin));
    w.endObject();
  } else {
    w.null();
  }

  writeRepeat(w, c, *task, used);
  writeReminders(w, c, record);

  w.key("tags").beginArray();
  // Ids that are not strings and tags that are missing or not live are skipped without a message.
  if (const json::value* ids = record.if_contains("tagIds"); ids != nullptr && ids->is_array()) {
    for (const json::value& tagId : ids->get_array()) {
      if (!tagId.is_string()) continue;
      Record tag = c.views.tag(std::string_view(tagId.get_string()));
      if (!tag || !isLive(tag)) continue;
      w.beginObject();
      w.field("id", textOr(*tag, "id"));
      w.field("name", textOr(*tag, "name"));
      w.key("color").textOrNull(textOr(*tag, "color"));
      w.endObject();
    }
  }
  w.endArray();

  w.key("project");
  // The project is null when the task has none, or when it is missing or not live; the section
  // below follows the same rule.
  Record project = task->projectId.empty() ? nullptr : c.views.project(task->projectId);
  if (project && isLive(project)) {
    w.beginObject();
    w.field("id", textOr(*project, "id"));
    w.field("name", textOr(*project, "name"));
    w.key("color").textOrNull(textOr(*project, "color"));
    w.endObject();
  } else {
    w.null();
  }
  w.key("section");
  Record section = task->sectionId.empty() ? nullptr : c.views.section(task->sectionId);
  if (section && isLive(section)) {
    w.beginObject();
    w.field("id", textOr(*section, "id"));
    w.field("name", textOr(*section, "name"));
    w.endObject();
  } else {
    w.null();
  }
  // The places list is included so the panel can offer moving the task to another project or
  // section.
  writePlaces(w, c);
  w.endObject();
  return w.take();
}

// Writes the same project and section list as the panel under "projects", plus every tag that
// views.tags() returns, each with id and name only.
std::string computeQuickAddPlaces(Context& c) {
  JsonWriter w;
  w.beginObject();
  writePlaces(w, c, "projects");
  w.key("tags").beginArray();
  for (const Record& tag : c.views.tags()) {
    w.beginObject();
    w.field("id", textOr(*tag, "id"));
    w.field("name", textOr(*tag, "name"));
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return w.take();
}

}  // namespace

void defineDatePickerQueries(LiveQueries& queries);

// Registers "tasks.panel" with the entity types it reads, a parameter check and computePanel. An
// id that is absent or null fails as required, and a non-string or empty id fails as type.
// "quickAdd.places" has no parameter check.
void defineEditingQueries(LiveQueries& queries) {
  queries.define({"tasks.panel",
                  {EntityType::Task, EntityType::TaskCompletion, EntityType::Project, EntityType::Section, EntityType::Tag},
                  [](const json::object& params) {
                    const json::value* v = params.if_contains("id");
                    if (v == nullptr || v->is_null())
                      throw VorselError(codes::kValidation, "Invalid parameters for tasks.panel", {ErrorDetail{"id", "required"}});
                    if (!v->is_string() || v->get_string().empty())
                      throw VorselError(codes::kValidation, "Invalid parameters for tasks.panel", {ErrorDetail{"id", "type"}});
                  },
                  computePanel});
  queries.define({"quickAdd.places", {EntityType::Project, EntityType::Section, EntityType::Tag}, {}, computeQuickAddPlaces});
  defineDatePickerQueries(queries);
}

}  // namespace vorsel
