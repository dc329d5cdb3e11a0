/*
 * Runs the task, project and section actions on the replica: each public action wraps its work in
 * guarded, so a VorselError or any other exception becomes a danger toast and an empty answer.
 * Reads go to replica_.store() and every write is a named mutation through mutate. Reversible
 * actions capture the old field values before writing and hand a closure that writes them back to
 * feedback_, as undoable when a toast is wanted or recordUndo when not. New rows are placed by
 * siblingKey, after the last sibling, and dayTopKey, before the first task of the day. Quick-add
 * parser results, as JSON or native, are turned into ParsedTask first.
 */
#include "actions/task_actions.h"

#include "clock/day_clock.h"
#include "dates/dates.h"
#include "model/ids.h"
#include "model/values.h"
#include "replica/replica.h"
#include "store/ordering_keys.h"
#include "views/view_texts.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

namespace vorsel {

namespace {

// Caps how many done descendants completeOne remembers for the undo, and also stops its walk once
// that many are found.
constexpr std::size_t kMaxDoneSubtasks = 500;
// Title and description caps for a task made from a note, counted in UTF-16 units by cutUtf16.
constexpr std::size_t kTitleLimit = 500;
constexpr std::size_t kDescriptionLimit = 50000;
// The largest stored focus time: 2,000,000 seconds, a little over 23 days.
constexpr double kMaxFocusMs = 2000000000.0;

// Missing, null and non-string values all give nullopt: a number 5 under the key reads as no text,
// where the parsers below would throw.
std::optional<std::string> optionalText(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

json::value orNull(const std::optional<std::string>& text) {
  return text ? json::value(*text) : json::value(nullptr);
}

// Only a missing key takes the fallback; a key present with null answers null, which the undo
// closures write back as such.
json::value fieldOr(const json::object& o, std::string_view key, json::value fallback = nullptr) {
  const json::value* v = o.if_contains(key);
  return v == nullptr ? fallback : *v;
}

// A task with no status counts as open.
bool isActiveStatus(std::string_view status) { return status.empty() || status == "open" || status == "in_progress"; }

// Strips ASCII whitespace only; other Unicode spaces stay.
std::string trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// A line of a note body without its leading list or heading mark.
std::string withoutLineMark(std::string_view line) {
  std::string s = trim(line);
  std::string_view v = s;
  // Headings lose every leading '#': "## Plan" gives "Plan".
  if (!v.empty() && v.front() == '#') {
    while (!v.empty() && v.front() == '#') v.remove_prefix(1);
    return trim(v);
  }
  // Bullets lose the mark and an optional checkbox after spaces: "- [x] buy milk" and "* buy milk"
  // both give "buy milk"; a bare "-" gives an empty line.
  if (!v.empty() && (v.front() == '-' || v.front() == '*' || v.front() == '+')) {
    std::string_view rest = v.substr(1);
    std::string_view box = rest;
    while (!box.empty() && box.front() == ' ') box.remove_prefix(1);
    if (box.size() >= 3 && box[0] == '[' && (box[1] == ' ' || box[1] == 'x' || box[1] == 'X') && box[2] == ']')
      return trim(box.substr(3));
    return trim(rest);
  }
  // Numbered items need digits followed by '.' or ')': "12) call" gives "call", while a line of
  // only digits stays as it is.
  std::size_t digits = 0;
  while (digits < v.size() && v[digits] >= '0' && v[digits] <= '9') ++digits;
  if (digits > 0 && digits < v.size() && (v[digits] == '.' || v[digits] == ')')) return trim(v.substr(digits + 1));
  return std::string(v);
}

// A validation error with a single detail that names the offending argument path and the rule it
// broke.
VorselError invalid(std::string message, std::string path, std::string rule) {
  return VorselError(codes::kValidation, std::move(message), {ErrorDetail{std::move(path), std::move(rule)}});
}

// The fields `task.update` accepts in a patch.
constexpr std::string_view kPatchFields[] = {"title",       "description", "priority",       "status",     "dueDate",
                                             "dueTime",     "dueTz",       "deadlineDate",   "durationMin", "reminderMin",
                                             "reminders",   "recurrenceRule", "recurrenceMode", "daySortKey", "habit",
                                             "focusMs",     "assigneeId",  "assigneeIds",    "blockedBy"};

// Consulted by update: patch keys outside kPatchFields are still sent to the mutation, but their
// old values are not saved for the undo.
bool isPatchField(std::string_view key) {
  return std::find(std::begin(kPatchFields), std::end(kPatchFields), key) != std::end(kPatchFields);
}

}  // namespace

// ---- The parser's result -----------------------------------------------------------------------

ParsedTask parsedTaskFromJson(const json::object& o) {
  // A missing or null field reads as absent; a field of the wrong type throws a validation error
  // whose path is the key and rule "type", so {"priority": "2"} fails with path "priority".
  auto bad = [](std::string path) { return invalid("Invalid quick-add result", std::move(path), "type"); };
  auto text = [&](std::string_view key) -> std::optional<std::string> {
    const json::value* v = o.if_contains(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    if (!v->is_string()) throw bad(std::string(key));
    return std::string(v->get_string());
  };
  auto integer = [&](std::string_view key) -> std::optional<int> {
    const json::value* v = o.if_contains(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    // A value integerOf cannot read as an integer, or one outside 32-bit range, throws instead of
    // being cut down.
    auto n = integerOf(o, key);
    if (!n || *n < INT32_MIN || *n > INT32_MAX) throw bad(std::string(key));
    return static_cast<int>(*n);
  };
  auto texts = [&](std::string_view key) {
    std::vector<std::string> out;
    const json::value* v = o.if_contains(key);
    if (v == nullptr || v->is_null()) return out;
    if (!v->is_array()) throw bad(std::string(key));
    for (const json::value& item : v->get_array()) {
      if (!item.is_string()) throw bad(std::string(key));
      out.emplace_back(item.get_string());
    }
    return out;
  };

  ParsedTask p;
  p.title = text("title").value_or("");
  p.dueDate = text("dueDate");
  p.dueTime = text("dueTime");
  p.priority = integer("priority");
  p.projectId = text("projectId");
  p.sectionId = text("sectionId");
  p.durationMin = integer("durationMin");
  p.extraDates = texts("extraDates");
  p.subtasks = texts("subtasks");
  // Each tag must be an object with a non-empty name; tagId is optional and set when the parser
  // matched an existing tag.
  if (const json::value* tags = o.if_contains("tags"); tags != nullptr && !tags->is_null()) {
    if (!tags->is_array()) throw bad("tags");
    for (const json::value& tag : tags->get_array()) {
      if (!tag.is_object()) throw bad("tags");
      const json::object& t = tag.get_object();
      ParsedTask::Tag entry;
      entry.name = std::string(textOr(t, "name"));
      entry.tagId = optionalText(t, "tagId");
      if (entry.name.empty()) throw bad("tags");
      p.tags.push_back(std::move(entry));
    }
  }
  // A recurrence needs a non-empty rule; without a string mode the Repeat default mode stays.
  if (const json::value* r = o.if_contains("recurrence"); r != nullptr && !r->is_null()) {
    if (!r->is_object()) throw bad("recurrence");
    ParsedTask::Repeat repeat;
    repeat.rule = std::string(textOr(r->get_object(), "rule"));
    if (auto mode = optionalText(r->get_object(), "mode")) repeat.mode = *mode;
    if (repeat.rule.empty()) throw bad("recurrence");
    p.recurrence = std::move(repeat);
  }
  // Unlike the other fields, malformed spans are skipped rather than rejected. A date, datetime or
  // recurrence span sets namedDate, which createFromParsed uses to stop inheriting a date; a
  // project span sets namedProject.
  if (const json::value* spans = o.if_contains("spans"); spans != nullptr && spans->is_array()) {
    for (const json::value& span : spans->get_array()) {
      if (!span.is_object()) continue;
      const json::value* value = span.get_object().if_contains("value");
      if (value == nullptr || !value->is_object()) continue;
      std::string_view kind = textOr(value->get_object(), "kind");
      if (kind == "date" || kind == "datetime" || kind == "recurrence") p.namedDate = true;
      if (kind == "project") p.namedProject = true;
    }
  }
  // An explicit projectId counts as a named project even when no project span came with it.
  if (p.projectId) p.namedProject = true;
  return p;
}

// The same conversion from the parser's native result, with the same span rules for namedDate and
// namedProject.
ParsedTask parsedTaskFrom(const quick_add::Result& r) {
  ParsedTask p;
  p.title = r.title;
  p.dueDate = r.dueDate;
  p.dueTime = r.dueTime;
  p.priority = r.priority;
  for (const quick_add::ResultTag& tag : r.tags) p.tags.push_back(ParsedTask::Tag{tag.name, tag.tagId});
  p.projectId = r.projectId;
  p.sectionId = r.sectionId;
  p.durationMin = r.durationMin;
  if (r.recurrence) p.recurrence = ParsedTask::Repeat{r.recurrence->rule, r.recurrence->mode};
  p.extraDates = r.extraDates;
  p.subtasks = r.subtasks;
  for (const quick_add::Span& span : r.spans) {
    using quick_add::ValueKind;
    const ValueKind kind = span.value.kind;
    if (kind == ValueKind::Date || kind == ValueKind::DateTime || kind == ValueKind::Recurrence) p.namedDate = true;
    if (kind == ValueKind::Project) p.namedProject = true;
  }
  if (p.projectId) p.namedProject = true;
  return p;
}

// ---- The action set ------------------------------------------------------------------------------

TaskActions::TaskActions(Replica& replica, const DayClock& today, Feedback& feedback, std::function<Locale()> locale)
    : replica_(replica), day_(today), feedback_(feedback), locale_(std::move(locale)) {}

template <class F>
auto TaskActions::guarded(F f) -> decltype(f()) {
  return guardedAction(feedback_, locale_, f);
}

// Every write of the action set passes here; the replica's numeric answer is passed through but no
// caller in this file uses it.
std::int64_t TaskActions::mutate(std::string_view name, json::object args) {
  return replica_.mutate(name, json::value(std::move(args)));
}

// Missing or non-live tasks throw notFound, which the surrounding guarded call turns into a danger
// toast.
Record TaskActions::liveTask(std::string_view id) const {
  Record task = replica_.store().get(EntityType::Task, id);
  if (!task || !isLive(task)) throw notFound(EntityType::Task, id);
  return task;
}

std::string TaskActions::today() const { return day_.today(); }

std::string TaskActions::relativeDate(std::string_view date) const {
  return relativeDateText(locale_ ? locale_() : Locale::Ru, date, today());
}

std::string TaskActions::text(std::string_view key, TextValues values) const {
  return t(locale_ ? locale_() : Locale::Ru, key, values);
}

// Subtasks are compared with the other children of their parent; top-level tasks with tasks of the
// same project, or of no project, that have no parent and the same section, or no section. The
// result sorts after the greatest valid key among them.
std::string TaskActions::siblingKey(const std::optional<std::string>& projectId, const std::optional<std::string>& sectionId,
                                    const std::optional<std::string>& parentId) const {
  const EntityStore& store = replica_.store();
  std::vector<Record> siblings;
  if (parentId) {
    siblings = store.list(EntityType::Task, "parentId", *parentId);
  } else {
    std::vector<Record> inProject =
        projectId ? store.list(EntityType::Task, "projectId", *projectId) : store.list(EntityType::Task, "projectId", nullptr);
    for (Record& r : inProject) {
      if (!textOr(*r, "parentId").empty()) continue;
      std::string_view section = textOr(*r, "sectionId");
      // With sectionId "s1" only rows in "s1" count; without one only rows with an empty section
      // count.
      if (sectionId ? section != *sectionId : !section.empty()) continue;
      siblings.push_back(std::move(r));
    }
  }
  return keyAfter(greatestValidKey(siblings));
}

// Scans every task for live top-level tasks due on the date, using daySortKey or, when a task has
// none, its sortKey, and answers the key before the smallest valid one so the new task lands first
// in the day.
std::optional<std::string> TaskActions::dayTopKey(std::string_view date) const {
  std::optional<std::string_view> smallest;
  replica_.store().forEach(EntityType::Task, [&](const Record& r) {
    // The date first: it rules out nearly every task with one lookup.
    if (textOr(*r, "dueDate") != date || !isLive(r) || !textOr(*r, "parentId").empty()) return;
    std::string_view key = textOr(*r, "daySortKey");
    if (key.empty()) key = textOr(*r, "sortKey");
    if (!isValidKey(key)) return;
    if (!smallest || key < *smallest) smallest = key;
  });
  // The records stay in the store while this runs, so the view of the smallest key is still good.
  return keyBefore(smallest);
}

// Strips leading '#' marks and one "№", then trims: "##work " becomes "work". The id is the
// parser's match or the one tagId derives from the workspace and name; a tag is created, sorted
// after all others, only when no live record has that id.
std::string TaskActions::ensureTag(const std::string& rawName, const std::optional<std::string>& matchedId) {
  std::string_view name = rawName;
  while (!name.empty() && name.front() == '#') name.remove_prefix(1);
  if (name.starts_with("№")) name.remove_prefix(std::string_view("№").size());
  std::string clean = trim(name);
  const std::string id = matchedId ? *matchedId : tagId(replica_.workspaceId(), clean);
  Record existing = replica_.store().get(EntityType::Tag, id);
  if (existing && isLive(existing)) return id;
  std::vector<Record> tags = replica_.store().all(EntityType::Tag);
  mutate("tag.create", json::object{{"id", id}, {"name", clean}, {"sortKey", keyAfter(greatestValidKey(tags))}});
  return id;
}

// Any sortKey in args is replaced by the key after the last sibling, and a top-level task with a
// valid due date also gets the day-top key. args must hold a string "id"; without it at() throws
// inside the caller's guarded block.
std::string TaskActions::createTask(json::object args, const std::optional<std::string>& parentId) {
  const std::string id(args.at("id").get_string());
  std::optional<std::string> projectId = optionalText(args, "projectId");
  std::optional<std::string> sectionId = optionalText(args, "sectionId");
  args["sortKey"] = siblingKey(projectId, sectionId, parentId);
  if (!parentId) {
    if (auto due = optionalText(args, "dueDate"); due && isValidDate(*due)) args["daySortKey"] = *dayTopKey(*due);
  }
  mutate("task.create", std::move(args));
  return id;
}

// Only the fields listed below carry over to the copy; a copy without a due date also gets no due
// time. The copy is placed by createTask after its last sibling.
std::string TaskActions::copyTask(const json::object& source, const std::optional<std::string>& parentId,
                                  const std::optional<std::string>& dueDate) {
  const std::string id = newId();
  json::object args{{"id", id},
                    {"title", fieldOr(source, "title", "")},
                    {"description", fieldOr(source, "description", "")},
                    {"projectId", fieldOr(source, "projectId")},
                    {"sectionId", fieldOr(source, "sectionId")},
                    {"parentId", orNull(parentId)},
                    {"priority", fieldOr(source, "priority", 0)},
                    {"dueDate", orNull(dueDate)},
                    {"dueTime", dueDate ? fieldOr(source, "dueTime") : json::value(nullptr)},
                    {"durationMin", fieldOr(source, "durationMin")},
                    {"reminderMin", fieldOr(source, "reminderMin")},
                    {"reminders", fieldOr(source, "reminders", json::array())},
                    {"recurrenceRule", fieldOr(source, "recurrenceRule")},
                    {"recurrenceMode", fieldOr(source, "recurrenceMode", "schedule")},
                    {"tagIds", fieldOr(source, "tagIds", json::array())}};
  createTask(std::move(args), parentId);
  // Children are copied only when the source is top-level. Sorting by key first makes the copies
  // get created in the original order, each placed after the previous copy.
  if (textOr(source, "parentId").empty()) {
    // Direct children come along (open again), keeping their own dates; grandchildren do not.
    std::vector<Record> children = replica_.store().list(EntityType::Task, "parentId", textOr(source, "id"));
    std::sort(children.begin(), children.end(), [](const Record& a, const Record& b) { return compareByKey(a, b) < 0; });
    for (const Record& child : children) {
      // Deleted and canceled children are skipped; each kept child keeps its own due date and time
      // but takes the source's project and section.
      if (!isLive(child) || textOr(*child, "status") == "canceled") continue;
      const std::string childId = newId();
      const std::optional<std::string> childDue = optionalText(*child, "dueDate");
      json::object childArgs{{"id", childId},
                             {"title", fieldOr(*child, "title", "")},
                             {"description", fieldOr(*child, "description", "")},
                             {"projectId", fieldOr(source, "projectId")},
                             {"sectionId", fieldOr(source, "sectionId")},
                             {"parentId", id},
                             {"priority", fieldOr(*child, "priority", 0)},
                             {"dueDate", orNull(childDue)},
                             {"dueTime", childDue ? fieldOr(*child, "dueTime") : json::value(nullptr)},
                             {"durationMin", fieldOr(*child, "durationMin")},
                             {"reminderMin", fieldOr(*child, "reminderMin")},
                             {"reminders", fieldOr(*child, "reminders", json::array())},
                             {"recurrenceRule", fieldOr(*child, "recurrenceRule")},
                             {"recurrenceMode", fieldOr(*child, "recurrenceMode", "schedule")},
                             {"tagIds", fieldOr(*child, "tagIds", json::array())}};
      createTask(std::move(childArgs), id);
    }
  }
  return id;
}

// Subtasks and repeating tasks give no copies. Dates are sorted and deduplicated, capped at
// kMaxDateCopies, and only then is the task's own date removed, so a full list that includes it
// yields one copy fewer. Every date is checked before any copy is made, so one invalid date
// creates none.
std::vector<std::string> TaskActions::copyDates(const json::object& task, std::vector<std::string> dates) {
  std::vector<std::string> copies;
  if (!textOr(task, "parentId").empty() || !textOr(task, "recurrenceRule").empty()) return copies;
  std::sort(dates.begin(), dates.end());
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
  if (dates.size() > kMaxDateCopies) dates.resize(kMaxDateCopies);
  const std::string_view own = textOr(task, "dueDate");
  std::erase_if(dates, [&](const std::string& d) { return d == own; });
  for (const std::string& date : dates) {
    if (!isValidDate(date)) throw invalid("Invalid date " + date, "dates", "date");
  }
  for (const std::string& date : dates) copies.push_back(copyTask(task, std::nullopt, date));
  return copies;
}

std::optional<std::string> TaskActions::createFromParsed(const ParsedTask& parsed, const CreateContext& context,
                                                         const CreateOverrides& overrides) {
  return guarded([&]() -> std::optional<std::string> {
    const EntityStore& store = replica_.store();
    // Where: the override, the text, the place.
    std::optional<std::string> projectId = overrides.projectId ? overrides.projectId
                                           : parsed.projectId  ? parsed.projectId
                                                               : context.projectId;
    std::optional<std::string> sectionId;
    // An overridden project takes the overridden section, or none when that is absent. Otherwise a
    // project named in the text takes the parsed section, so typing another project in a section
    // view drops the view's section; with no named project the context section stays.
    if (overrides.projectId) {
      sectionId = overrides.sectionId;
    } else {
      sectionId = parsed.namedProject ? parsed.sectionId : context.sectionId;
    }

    // A task added to a subtask goes beside it.
    std::optional<std::string> parentId;
    Record parent;
    // Adding from a subtask makes the new task a sibling under that subtask's parent. When the
    // context task is not found, context.parentId is used as given and no parent record is read.
    if (context.parentId) {
      Record c = store.get(EntityType::Task, *context.parentId);
      std::optional<std::string> above = c ? optionalText(*c, "parentId") : std::nullopt;
      parentId = above ? above : context.parentId;
      parent = store.get(EntityType::Task, *parentId);
    }

    std::vector<std::string> tagIds;
    // Tags are resolved, and created when needed, before the task; two tags resolving to the same
    // id are kept once.
    for (const ParsedTask::Tag& tag : parsed.tags) {
      std::string id = ensureTag(tag.name, tag.tagId);
      if (std::find(tagIds.begin(), tagIds.end(), id) == tagIds.end()) tagIds.push_back(std::move(id));
    }

    std::optional<std::string> dueDate;
    // Due date order: the override; then an inherited date (the context date when pinDate is set,
    // else the parent's due date) unless the text named a date; then the parsed date, then the
    // context date. Adding "call" under a parent due on day D gives D; adding "call tomorrow"
    // takes the parsed date.
    if (overrides.dueDate) {
      dueDate = overrides.dueDate;
    } else {
      std::optional<std::string> inherited =
          context.pinDate ? context.dueDate : (parent ? optionalText(*parent, "dueDate") : std::nullopt);
      if (!parsed.namedDate && inherited) {
        dueDate = inherited;
      } else {
        dueDate = parsed.dueDate ? parsed.dueDate : context.dueDate;
      }
    }
    std::optional<std::string> dueTime;
    // A time is kept only with a date; an overridden time wins over the parsed one.
    if (dueDate) dueTime = overrides.dueTime ? overrides.dueTime : parsed.dueTime;

    // An overridden recurrence replaces the parsed one whole, rule and mode together.
    const std::optional<ParsedTask::Repeat>& repeat = overrides.recurrence ? overrides.recurrence : parsed.recurrence;
    const std::optional<int> duration = overrides.durationMin ? overrides.durationMin : parsed.durationMin;
    const std::string id = newId();
    json::object args{{"id", id},
                      {"title", parsed.title},
                      {"description", overrides.description.value_or("")},
                      {"projectId", orNull(projectId)},
                      {"sectionId", orNull(sectionId)},
                      {"parentId", orNull(parentId)},
                      {"priority", overrides.priority.value_or(parsed.priority.value_or(0))},
                      {"dueDate", orNull(dueDate)},
                      {"dueTime", orNull(dueTime)},
                      {"durationMin", duration ? json::value(*duration) : json::value(nullptr)},
                      {"reminderMin", overrides.reminderMin ? json::value(*overrides.reminderMin) : json::value(nullptr)},
                      {"reminders", overrides.reminders.value_or(json::array())},
                      {"recurrenceRule", repeat ? json::value(repeat->rule) : json::value(nullptr)},
                      {"recurrenceMode", repeat ? repeat->mode : std::string("schedule")}};
    json::array tags;
    for (const std::string& tag : tagIds) tags.emplace_back(tag);
    args["tagIds"] = std::move(tags);
    // createTask fills in sortKey and, for a dated top-level task, daySortKey before the create
    // mutation.
    createTask(std::move(args), parentId);

    // Subtask lines go under the new task, or beside it when it is a subtask itself.
    const std::optional<std::string> subParent = parentId ? parentId : std::optional<std::string>(id);
    for (const std::string& line : parsed.subtasks) {
      // Subtask lines carry only title, place and priority 0: no date, tags or recurrence.
      json::object sub{{"id", newId()},       {"title", line},        {"projectId", orNull(projectId)},
                       {"sectionId", orNull(sectionId)}, {"parentId", orNull(subParent)}, {"priority", 0}};
      createTask(std::move(sub), subParent);
    }

    std::vector<std::string> copies;
    // Extra-date copies are made for top-level tasks only. Overridden extra dates replace the
    // parsed list, and an overridden due date without overridden extras ignores the parsed extras.
    // The copies are made from the stored new task, so they carry its tags and fields.
    if (!parentId) {
      std::optional<std::vector<std::string>> extra = overrides.extraDates;
      if (!extra && !overrides.dueDate) extra = parsed.extraDates;
      if (extra && !extra->empty()) copies = copyDates(*store.get(EntityType::Task, id), *extra);
    }

    // One silent undo step deletes the copies and then the task itself.
    feedback_.recordUndo([this, id, copies] {
      for (const std::string& copy : copies) mutate("task.delete", json::object{{"id", copy}});
      mutate("task.delete", json::object{{"id", id}});
    });
    return id;
  });
}

// The parser sees today and the current time from the day clock, the locale code, live tags, live
// projects that are neither areas nor archived in key order, and live sections. literalRanges are
// passed through to the parser unchanged.
quick_add::Context TaskActions::parserContext(std::vector<std::pair<long long, long long>> literalRanges) const {
  const EntityStore& store = replica_.store();
  quick_add::Context c;
  c.today = today();
  c.nowTime = day_.nowTime();
  c.locale = std::string(localeCode(locale_ ? locale_() : Locale::Ru));
  c.literalRanges = std::move(literalRanges);
  for (const Record& tag : store.all(EntityType::Tag)) {
    if (isLive(tag)) c.tags.push_back({std::string(textOr(*tag, "id")), std::string(textOr(*tag, "name"))});
  }
  std::vector<std::string> liveProjects;
  std::vector<Record> projects = store.all(EntityType::Project);
  std::sort(projects.begin(), projects.end(), [](const Record& a, const Record& b) { return compareByKey(a, b) < 0; });
  for (const Record& project : projects) {
    if (!isLive(project) || textOr(*project, "kind") == "area") continue;
    const json::value* archived = project->if_contains("archivedAt");
    if (archived != nullptr && !archived->is_null()) continue;
    c.projects.push_back({std::string(textOr(*project, "id")), std::string(textOr(*project, "name")),
                          std::string(textOr(*project, "color"))});
  }
  for (const Record& section : store.all(EntityType::Section)) {
    if (isLive(section))
      c.sections.push_back({std::string(textOr(*section, "id")), std::string(textOr(*section, "projectId")),
                            std::string(textOr(*section, "name"))});
  }
  return c;
}

std::optional<std::string> TaskActions::createFromText(std::string_view text, const CreateContext& context,
                                                       const CreateOverrides& overrides,
                                                       std::vector<std::pair<long long, long long>> literalRanges) {
  // Parsing is guarded on its own: a parser failure shows its toast and answers nullopt before
  // anything is created.
  std::optional<ParsedTask> parsed = guarded([&]() -> std::optional<ParsedTask> {
    return parsedTaskFrom(quick_add::parse(text, parserContext(std::move(literalRanges))));
  });
  if (!parsed) return std::nullopt;
  return createFromParsed(*parsed, context, overrides);
}

std::optional<int> TaskActions::copyToDates(std::string_view taskId, std::vector<std::string> dates) {
  return guarded([&]() -> std::optional<int> {
    Record task = liveTask(taskId);
    std::vector<std::string> copies = copyDates(*task, std::move(dates));
    // No copies, as for a subtask, a repeating task or a list holding only the task's own date,
    // answers 0 with no toast or undo step.
    if (copies.empty()) return 0;
    const int count = static_cast<int>(copies.size());
    feedback_.undoable(plural(locale_ ? locale_() : Locale::Ru, "task.copiedToDates", count), [this, copies] {
      for (const std::string& copy : copies) mutate("task.delete", json::object{{"id", copy}});
    });
    return count;
  });
}

std::optional<std::string> TaskActions::duplicate(std::string_view taskId) {
  return guarded([&]() -> std::optional<std::string> {
    Record task = liveTask(taskId);
    // The duplicate keeps the parent and due date and is placed after its last sibling; children
    // come along only when the task is top-level.
    std::string copy = copyTask(*task, optionalText(*task, "parentId"), optionalText(*task, "dueDate"));
    feedback_.undoable(text("task.duplicatedToast"), [this, copy] { mutate("task.delete", json::object{{"id", copy}}); });
    return copy;
  });
}

std::optional<std::string> TaskActions::createFromNote(std::string_view noteId) {
  return guarded([&]() -> std::optional<std::string> {
    Record note = replica_.store().get(EntityType::Note, noteId);
    if (!note || !isLive(note)) throw notFound(EntityType::Note, noteId);
    // The note title wins; a blank title falls back to the first body line that is not empty once
    // its heading, bullet, checkbox or number mark is stripped, so a body whose first lines are
    // blank, then "- [ ]", then "## Groceries" gives "Groceries".
    std::string title = trim(textOr(*note, "title"));
    const std::string_view body = textOr(*note, "body");
    if (title.empty()) {
      std::string_view rest = body;
      while (!rest.empty() && title.empty()) {
        std::size_t end = rest.find('\n');
        title = withoutLineMark(rest.substr(0, end));
        // The last line has no newline, and the loop ends after reading it.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
    }
    title = cutUtf16(title, kTitleLimit);
    // The cut title, or the localized untitled text when nothing is left; the whole body, cut to
    // 50000 units, becomes the description.
    if (trim(title).empty()) title = text("task.untitled");
    const std::string id = newId();
    createTask(json::object{{"id", id},
                            {"title", title},
                            {"description", cutUtf16(body, kDescriptionLimit)},
                            {"projectId", fieldOr(*note, "projectId")},
                            {"priority", 0}},
               std::nullopt);
    feedback_.undoable(text("notes.taskCreatedToast"), [this, id] { mutate("task.delete", json::object{{"id", id}}); });
    return id;
  });
}

// ---- Habits ----------------------------------------------------------------------------------------

std::optional<std::string> TaskActions::createHabit(std::string_view title, const HabitSchedule& schedule,
                                                    std::optional<std::string> projectId) {
  return guarded([&]() -> std::optional<std::string> {
    // The rule is built from the schedule and the first due day is the habit start habitStartDay
    // picks from the rule and today; the schedule and start are stored under "habit" beside the
    // rule.
    const std::string rule = habitRule(schedule);
    const std::string start = habitStartDay(rule, today());
    const std::string id = newId();
    createTask(json::object{{"id", id},
                            {"title", trim(title)},
                            {"projectId", orNull(projectId)},
                            {"priority", 0},
                            {"dueDate", start},
                            {"recurrenceRule", rule},
                            {"recurrenceMode", "schedule"},
                            {"habit", json::object{{"schedule", habitScheduleToJson(schedule)}, {"start", start}}}},
               std::nullopt);
    feedback_.recordUndo([this, id] { mutate("task.delete", json::object{{"id", id}}); });
    return id;
  });
}

bool TaskActions::updateHabit(std::string_view taskId, std::string_view title, const HabitSchedule& schedule) {
  // Patches only what changed: a non-empty new title, and when the rule or the stored schedule
  // differs, a reset of rule, mode, due date and habit start. Nothing changed answers true with no
  // mutation and no undo step.
  return guarded([&] {
    Record task = liveTask(taskId);
    const std::string id(taskId);
    const std::string rule = habitRule(schedule);
    std::optional<HabitSchedule> stored;
    if (const json::value* habit = task->if_contains("habit"); habit != nullptr && habit->is_object()) {
      if (const json::value* s = habit->get_object().if_contains("schedule")) stored = habitScheduleFromJson(*s);
    }
    const std::string newTitle = trim(title);
    json::object patch;
    if (!newTitle.empty() && newTitle != textOr(*task, "title")) patch["title"] = newTitle;
    // A task with no readable stored schedule compares as different, so its habit fields are
    // rewritten.
    if (rule != textOr(*task, "recurrenceRule") || stored != schedule) {
      const std::string start = habitStartDay(rule, today());
      patch["recurrenceRule"] = rule;
      patch["recurrenceMode"] = "schedule";
      patch["dueDate"] = start;
      patch["habit"] = json::object{{"schedule", habitScheduleToJson(schedule)}, {"start", start}};
    }
    if (patch.empty()) return true;
    json::object old;
    for (const auto& [key, value] : patch) old[key] = fieldOr(*task, key);
    // Since the patch moves the due date, the old due time is saved too and the undo writes it
    // back with the date.
    if (patch.contains("dueDate")) old["dueTime"] = fieldOr(*task, "dueTime");
    mutate("task.update", json::object{{"id", id}, {"patch", std::move(patch)}});
    feedback_.recordUndo([this, id, old] { mutate("task.update", json::object{{"id", id}, {"patch", old}}); });
    return true;
  });
}

// ---- Completing ----------------------------------------------------------------------------------

bool TaskActions::completeOne(const Record& task, std::vector<UndoStep>* undoInto, CompleteResult* result, bool withToast) {
  // Blocked tasks give a danger toast and false; tasks already done or canceled give false
  // silently. Otherwise the task is completed and its undo step goes either to a toast or into
  // undoInto; with neither the step is dropped.
  const EntityStore& store = replica_.store();
  const std::string id(textOr(*task, "id"));
  // Any blocker that is live and open or in progress stops the completion, naming the first such
  // blocker; non-string entries and missing or deleted blockers are ignored.
  if (const json::value* blockers = task->if_contains("blockedBy"); blockers != nullptr && blockers->is_array()) {
    for (const json::value& b : blockers->get_array()) {
      if (!b.is_string()) continue;
      Record blocker = store.get(EntityType::Task, std::string_view(b.get_string().data(), b.get_string().size()));
      if (blocker && isLive(blocker) && isActiveStatus(textOr(*blocker, "status"))) {
        feedback_.error(text("team.blockedToast", {{"title", textOr(*blocker, "title")}}));
        return false;
      }
    }
  }
  if (!isActiveStatus(textOr(*task, "status"))) return false;

  const std::string completionId = newId();
  // Any status other than in_progress is brought back as open by the undo.
  const std::string previousStatus = textOr(*task, "status") == "in_progress" ? "in_progress" : "open";
  const std::optional<std::string> previousDue = optionalText(*task, "dueDate");
  // Descendants closed before this completion, so that an undo re-closes exactly them.
  json::array doneSubtasks;
  // Walks the whole subtree breadth-first; children that are not done are still queued so their
  // own children are checked. Only non-repeating done descendants are remembered, and the walk
  // ends once 500 are found.
  std::deque<std::string> queue{id};
  while (!queue.empty() && doneSubtasks.size() < kMaxDoneSubtasks) {
    std::string parent = std::move(queue.front());
    queue.pop_front();
    for (const Record& child : store.list(EntityType::Task, "parentId", parent)) {
      if (!isLive(child)) continue;
      std::string childId(textOr(*child, "id"));
      if (textOr(*child, "recurrenceRule").empty() && textOr(*child, "status") == "done" &&
          doneSubtasks.size() < kMaxDoneSubtasks)
        doneSubtasks.emplace_back(childId);
      queue.push_back(std::move(childId));
    }
  }

  // occurrenceDate is the due date before completion and completedOn today's date from the day
  // clock.
  mutate("task.complete", json::object{{"id", id},
                                       {"completionId", completionId},
                                       {"occurrenceDate", orNull(previousDue)},
                                       {"completedOn", today()}});
  // The record is read again after the mutation for the completedAt the undo must restore and the
  // next due date the toast may name.
  Record after = store.get(EntityType::Task, id);
  const json::value completedAt = after ? fieldOr(*after, "completedAt") : json::value(nullptr);
  UndoStep undo = [this, id, completionId, previousDue, previousStatus, completedAt, doneSubtasks] {
    mutate("task.undoComplete", json::object{{"id", id},
                                             {"completionId", completionId},
                                             {"previousDueDate", orNull(previousDue)},
                                             {"previousStatus", previousStatus},
                                             {"completedAt", completedAt},
                                             {"doneSubtasks", doneSubtasks}});
  };
  if (result != nullptr) result->sound = true;
  if (withToast) {
    std::string message;
    const std::optional<std::string> nextDue = after ? optionalText(*after, "dueDate") : std::nullopt;
    // A repeating task that is still not done and has a due date after completing gets a toast
    // with its next date; every other task gets the plain completed toast.
    if (!textOr(*task, "recurrenceRule").empty() && after && textOr(*after, "status") != "done" && nextDue) {
      message = text("task.recurringNext", {{"date", relativeDateText(locale_ ? locale_() : Locale::Ru, *nextDue, today())}});
    } else {
      message = text("task.completedToast");
    }
    feedback_.undoable(std::move(message), std::move(undo));
  } else if (undoInto != nullptr) {
    undoInto->push_back(std::move(undo));
  }
  return true;
}

std::optional<CompleteResult> TaskActions::complete(std::string_view taskId, CompleteOptions options) {
  return guarded([&]() -> std::optional<CompleteResult> {
    Record task = liveTask(taskId);
    CompleteResult result;
    if (!completeOne(task, nullptr, &result, true)) return std::nullopt;
    // silent only turns the sound off; the toast and undo step are unchanged.
    if (options.silent) result.sound = false;
    return result;
  });
}

std::optional<int> TaskActions::completeMany(const std::vector<std::string>& taskIds) {
  return guarded([&]() -> std::optional<int> {
    std::vector<UndoStep> undos;
    for (const std::string& id : taskIds) {
      Record task = replica_.store().get(EntityType::Task, id);
      // Missing, deleted and already closed tasks are skipped silently instead of failing the
      // batch.
      if (!task || !isLive(task) || !isActiveStatus(textOr(*task, "status"))) continue;
      completeOne(task, &undos, nullptr, false);
    }
    // Only completions that went through pushed an undo, so blocked tasks are not counted.
    const int count = static_cast<int>(undos.size());
    if (count > 0) {
      feedback_.undoable(text("task.completedMany", {{"count", count}}), [undos] {
        // Undone newest first, the reverse of the completion order.
        for (auto it = undos.rbegin(); it != undos.rend(); ++it) (*it)();
      });
    }
    return count;
  });
}

bool TaskActions::reopen(std::string_view taskId) {
  return guarded([&] {
    liveTask(taskId);
    // Reopening records no undo step.
    mutate("task.reopen", json::object{{"id", taskId}});
    return true;
  });
}

bool TaskActions::remove(std::string_view taskId) {
  return guarded([&] {
    liveTask(taskId);
    const std::string id(taskId);
    mutate("task.delete", json::object{{"id", id}});
    // The undo restores the deleted task with task.restore.
    feedback_.undoable(text("task.deletedToast"), [this, id] { mutate("task.restore", json::object{{"id", id}}); });
    return true;
  });
}

std::optional<int> TaskActions::removeMany(const std::vector<std::string>& taskIds) {
  return guarded([&]() -> std::optional<int> {
    std::vector<std::string> removed;
    for (const std::string& id : taskIds) {
      Record task = replica_.store().get(EntityType::Task, id);
      // Unlike reschedule, a missing or deleted id is skipped rather than failing the batch.
      if (!task || !isLive(task)) continue;
      mutate("task.delete", json::object{{"id", id}});
      removed.push_back(id);
    }
    const int count = static_cast<int>(removed.size());
    if (count > 0) {
      feedback_.undoable(text("task.deletedMany", {{"count", count}}), [this, removed] {
        for (const std::string& id : removed) mutate("task.restore", json::object{{"id", id}});
      });
    }
    return count;
  });
}

bool TaskActions::restore(std::string_view taskId) {
  return guarded([&] {
    // No liveness check, since the task to restore is normally deleted.
    mutate("task.restore", json::object{{"id", taskId}});
    return true;
  });
}

bool TaskActions::restoreFromTrash(const std::vector<TrashItem>& items) {
  return guarded([&] {
    // Restores every project first, then notes, then tasks, whatever the order of items; the
    // mutation name is the type's name plus ".restore".
    for (EntityType type : {EntityType::Project, EntityType::Note, EntityType::Task}) {
      for (const TrashItem& item : items) {
        if (item.type != type) continue;
        std::string name(entityTypeName(type));
        name += ".restore";
        mutate(name, json::object{{"id", item.id}});
      }
    }
    return true;
  });
}

// ---- Editing -------------------------------------------------------------------------------------

bool TaskActions::reschedule(const std::vector<std::string>& taskIds, std::optional<std::string> date) {
  return guarded([&] {
    struct Old {
      std::string id;
      json::value dueDate, dueTime, dueTz;
    };
    std::vector<Old> old;
    for (const std::string& id : taskIds) {
      Record task = liveTask(id);
      // Only the date is patched, but the old date, time and zone are saved so the undo puts back
      // all three.
      old.push_back(Old{id, fieldOr(*task, "dueDate"), fieldOr(*task, "dueTime"), fieldOr(*task, "dueTz")});
      mutate("task.update", json::object{{"id", id}, {"patch", json::object{{"dueDate", orNull(date)}}}});
    }
    // An empty id list answers false with no toast.
    if (old.empty()) return false;
    const Locale locale = locale_ ? locale_() : Locale::Ru;
    std::string when = date ? relativeDateText(locale, *date, today()) : t(locale, "dates.noDate");
    feedback_.undoable(t(locale, "task.rescheduledToast", {{"date", when}}), [this, old] {
      for (const Old& o : old)
        mutate("task.update", json::object{{"id", o.id},
                                           {"patch", json::object{{"dueDate", o.dueDate}, {"dueTime", o.dueTime}, {"dueTz", o.dueTz}}}});
    });
    return true;
  });
}

bool TaskActions::reorder(const std::vector<std::string>& ids, std::ptrdiff_t from, std::ptrdiff_t to, std::string_view field) {
  return guarded([&] {
    const bool day = field == "daySortKey";
    // Any field other than the two key fields is rejected as a validation error.
    if (!day && field != "sortKey") throw invalid("Unknown key field " + std::string(field), "field", "enum");
    std::vector<Record> tasks;
    std::vector<std::string> keys;
    for (const std::string& id : ids) {
      Record task = liveTask(id);
      std::string_view key = textOr(*task, "sortKey");
      // In day order a task without a daySortKey is ranked by its sortKey, the same fallback
      // dayTopKey uses.
      if (day && !textOr(*task, "daySortKey").empty()) key = textOr(*task, "daySortKey");
      keys.emplace_back(key);
      tasks.push_back(std::move(task));
    }
    std::optional<std::string> next = reorderKey(std::span<const std::string>(keys), from, to);
    // No key from reorderKey means nothing moves and the answer is false.
    if (!next) return false;
    const json::object& moved = *tasks[static_cast<std::size_t>(from)];
    const std::string id(textOr(moved, "id"));
    if (day) {
      json::value old = fieldOr(moved, "daySortKey");
      // Only the moved task's day key is written; the undo writes back its old value, null when it
      // had none.
      mutate("task.update", json::object{{"id", id}, {"patch", json::object{{"daySortKey", *next}}}});
      feedback_.recordUndo(
          [this, id, old] { mutate("task.update", json::object{{"id", id}, {"patch", json::object{{"daySortKey", old}}}}); });
    } else {
      const std::optional<std::string> projectId = optionalText(moved, "projectId");
      const std::optional<std::string> sectionId = optionalText(moved, "sectionId");
      const std::optional<std::string> parentId = optionalText(moved, "parentId");
      const std::string old(textOr(moved, "sortKey"));
      // A sortKey reorder goes through task.move with the task's own place unchanged and only the
      // key new.
      moveTo(moved, projectId, sectionId, parentId, *next);
      Record now = replica_.store().get(EntityType::Task, id);
      // moveTo reads just the id from the record, so the snapshot in the undo closure serves only
      // to name the task.
      feedback_.recordUndo([this, now, projectId, sectionId, parentId, old] { moveTo(*now, projectId, sectionId, parentId, old); });
    }
    return true;
  });
}

// One task.move carries the full place, project, section and parent, with the key; a null id there
// means none.
void TaskActions::moveTo(const json::object& task, const std::optional<std::string>& projectId,
                         const std::optional<std::string>& sectionId, const std::optional<std::string>& parentId,
                         const std::string& sortKey) {
  mutate("task.move", json::object{{"id", textOr(task, "id")},
                                   {"projectId", orNull(projectId)},
                                   {"sectionId", orNull(sectionId)},
                                   {"parentId", orNull(parentId)},
                                   {"sortKey", sortKey}});
}

bool TaskActions::setPriority(std::string_view taskId, int priority) {
  return guarded([&] {
    Record task = liveTask(taskId);
    json::value old = fieldOr(*task, "priority", 0);
    // An unchanged priority, counting a missing one as 0, answers false without a write or undo
    // step.
    if (integerOf(*task, "priority").value_or(0) == priority) return false;
    const std::string id(taskId);
    mutate("task.update", json::object{{"id", id}, {"patch", json::object{{"priority", priority}}}});
    feedback_.recordUndo([this, id, old] { mutate("task.update", json::object{{"id", id}, {"patch", json::object{{"priority", old}}}}); });
    return true;
  });
}

bool TaskActions::setPriorityMany(const std::vector<std::string>& taskIds, int priority) {
  return guarded([&] {
    std::vector<std::pair<std::string, json::value>> old;
    for (const std::string& id : taskIds) {
      Record task = liveTask(id);
      // liveTask throws on the first missing id; tasks already at the priority are skipped, and
      // one undo step restores all changed ones.
      if (integerOf(*task, "priority").value_or(0) == priority) continue;
      old.emplace_back(id, fieldOr(*task, "priority", 0));
      mutate("task.update", json::object{{"id", id}, {"patch", json::object{{"priority", priority}}}});
    }
    if (old.empty()) return false;
    feedback_.recordUndo([this, old] {
      for (const auto& [id, p] : old) mutate("task.update", json::object{{"id", id}, {"patch", json::object{{"priority", p}}}});
    });
    return true;
  });
}

bool TaskActions::setStatus(std::string_view taskId, std::string_view status) {
  return guarded([&] {
    liveTask(taskId);
    // Status changes record no undo step.
    mutate("task.update", json::object{{"id", taskId}, {"patch", json::object{{"status", status}}}});
    return true;
  });
}

bool TaskActions::saveFocusTime(std::string_view taskId, double ms) {
  // Focus time is best effort: a failure here is not the user's concern.
  try {
    Record task = replica_.store().get(EntityType::Task, taskId);
    if (!task || !isLive(task) || !std::isfinite(ms)) return false;
    // Rounded to whole seconds and clamped to 0..kMaxFocusMs: 1499 ms stores 1000, 1500 stores
    // 2000, a negative value stores 0.
    const double rounded = std::clamp(std::round(ms / 1000.0) * 1000.0, 0.0, kMaxFocusMs);
    const std::int64_t value = static_cast<std::int64_t>(rounded);
    // An unchanged value, counting a missing one as 0, answers false without writing.
    if (integerOf(*task, "focusMs").value_or(0) == value) return false;
    mutate("task.update", json::object{{"id", taskId}, {"patch", json::object{{"focusMs", value}}}});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// Counts the task's live completion records, which withRecurrenceEnd takes as its last argument.
int liveCompletions(const EntityStore& store, std::string_view taskId) {
  int n = 0;
  for (const Record& c : store.list(EntityType::TaskCompletion, "taskId", taskId)) n += isLive(c) ? 1 : 0;
  return n;
}

}  // namespace

bool TaskActions::setRecurrenceEnd(std::string_view taskId, const RecurrenceEnd& end) {
  return guarded([&] {
    Record task = liveTask(taskId);
    const std::string_view rule = textOr(*task, "recurrenceRule");
    // A task without a rule answers false.
    if (rule.empty()) return false;
    const std::string id(taskId);
    json::object patch{{"recurrenceRule", withRecurrenceEnd(rule, end, liveCompletions(replica_.store(), id))}};
    const std::string_view due = textOr(*task, "dueDate");
    // A pause whose date is on or before the current due date clears the due date; the old date,
    // time and zone are then saved for the undo along with the rule.
    if (end.kind == RecurrenceEndKind::Pause && !due.empty() && end.date <= due) patch["dueDate"] = nullptr;
    json::object old{{"recurrenceRule", std::string(rule)}};
    if (patch.contains("dueDate")) {
      old["dueDate"] = fieldOr(*task, "dueDate");
      old["dueTime"] = fieldOr(*task, "dueTime");
      old["dueTz"] = fieldOr(*task, "dueTz");
    }
    mutate("task.update", json::object{{"id", id}, {"patch", std::move(patch)}});
    feedback_.recordUndo([this, id, old] { mutate("task.update", json::object{{"id", id}, {"patch", old}}); });
    return true;
  });
}

bool TaskActions::resumeRecurrence(std::string_view taskId) {
  return guarded([&] {
    Record task = liveTask(taskId);
    const std::string_view rule = textOr(*task, "recurrenceRule");
    if (rule.empty()) return false;
    const std::string id(taskId);
    // A default RecurrenceEnd gives the rule with its end taken off.
    const std::string resumed = withRecurrenceEnd(rule, RecurrenceEnd{}, liveCompletions(replica_.store(), id));
    json::object patch{{"recurrenceRule", resumed}};
    const std::string_view due = textOr(*task, "dueDate");
    const std::string now = today();
    // A missing or past due date moves to the first occurrence on or after today, or to today when
    // the rule yields none; a due date today or later stays.
    if (due.empty() || due < now) patch["dueDate"] = firstOccurrenceOnOrAfter(resumed, now).value_or(now);
    json::object old{{"recurrenceRule", std::string(rule)}};
    if (patch.contains("dueDate")) {
      old["dueDate"] = fieldOr(*task, "dueDate");
      old["dueTime"] = fieldOr(*task, "dueTime");
      old["dueTz"] = fieldOr(*task, "dueTz");
    }
    mutate("task.update", json::object{{"id", id}, {"patch", std::move(patch)}});
    feedback_.recordUndo([this, id, old] { mutate("task.update", json::object{{"id", id}, {"patch", old}}); });
    return true;
  });
}

bool TaskActions::update(std::string_view taskId, const json::object& patch) {
  return guarded([&] {
    Record task = liveTask(taskId);
    const std::string id(taskId);
    mutate("task.update", json::object{{"id", id}, {"patch", patch}});
    // The old values of the patched keys, and of the keys the patch clears as a consequence (a
    // cleared date clears the time, a removed rule ends the habit), so that the undo gives back
    // what the user had.
    json::object old;
    // Saves a key's old value once, and only for keys in kPatchFields.
    auto keep = [&](std::string_view key) {
      if (!isPatchField(key) || old.contains(key)) return;
      json::value value = fieldOr(*task, key);
      // The old status is saved only when it was open or in progress, so this undo never writes
      // back a done, canceled or missing status.
      if (key == "status" && !(value.is_string() && isActiveStatus(std::string_view(value.get_string())))) return;
      old[key] = std::move(value);
    };
    // A patch setting dueDate saves date, time and zone; one setting dueTime saves time and zone;
    // a rule change saves the habit; either assignee key saves both.
    for (const auto& [key, value] : patch) {
      keep(key);
      if (key == "dueDate") {
        keep("dueTime");
        keep("dueTz");
      }
      if (key == "dueTime") keep("dueTz");
      if (key == "recurrenceRule") keep("habit");
      if (key == "assigneeId" || key == "assigneeIds") {
        keep("assigneeId");
        keep("assigneeIds");
      }
    }
    // With no saved keys no undo step is recorded.
    if (!old.empty()) {
      feedback_.recordUndo([this, id, old] { mutate("task.update", json::object{{"id", id}, {"patch", old}}); });
    }
    return true;
  });
}

bool TaskActions::move(std::string_view taskId, std::optional<std::string> projectId) {
  return guarded([&] {
    Record task = liveTask(taskId);
    const std::optional<std::string> oldProject = optionalText(*task, "projectId");
    const std::optional<std::string> oldSection = optionalText(*task, "sectionId");
    const std::optional<std::string> oldParent = optionalText(*task, "parentId");
    // A top-level task already in the target project answers false; a subtask always moves,
    // becoming a top-level task with no section placed after the project's last one.
    if (!oldParent && oldProject == projectId) return false;
    const std::string oldKey(textOr(*task, "sortKey"));
    moveTo(*task, projectId, std::nullopt, std::nullopt, siblingKey(projectId, std::nullopt, std::nullopt));
    std::string name;
    if (projectId) {
      Record project = replica_.store().get(EntityType::Project, *projectId);
      if (project) name = std::string(textOr(*project, "name"));
    }
    // The toast names the target project, or the no-project text when there is none or its name is
    // empty.
    if (name.empty()) name = text("task.noProject");
    Record now = replica_.store().get(EntityType::Task, taskId);
    feedback_.undoable(text("task.movedToast", {{"project", name}}),
                       [this, now, oldProject, oldSection, oldParent, oldKey] { moveTo(*now, oldProject, oldSection, oldParent, oldKey); });
    return true;
  });
}

bool TaskActions::moveToSection(std::string_view taskId, std::optional<std::string> sectionId, const std::vector<std::string>& shown,
                                std::ptrdiff_t at) {
  return guarded([&] {
    Record task = liveTask(taskId);
    const std::optional<std::string> project = optionalText(*task, "projectId");
    const std::optional<std::string> oldSection = optionalText(*task, "sectionId");
    const std::optional<std::string> oldParent = optionalText(*task, "parentId");
    // A top-level task already in the section answers false; a subtask always moves up to the top
    // level.
    if (!oldParent && oldSection == sectionId) return false;
    const std::string oldKey(textOr(*task, "sortKey"));
    // A key between the rows it was dropped between; the bottom when there is no such place.
    std::optional<std::string> key;
    // A drop index outside the shown rows puts the task at the bottom of the section.
    if (at >= 0 && at < static_cast<std::ptrdiff_t>(shown.size())) {
      std::vector<std::string> keys;
      for (const std::string& id : shown) {
        Record row = replica_.store().get(EntityType::Task, id);
        const bool sibling = row && optionalText(*row, "projectId") == project && optionalText(*row, "sectionId") == sectionId &&
                             !optionalText(*row, "parentId");
        // The drop place is used only when every shown row is a top-level task of this project and
        // section; any other row discards it.
        if (!sibling) {
          keys.clear();
          break;
        }
        keys.emplace_back(textOr(*row, "sortKey"));
      }
      if (!keys.empty()) {
        // The task's old key is appended last and reorderKey is asked for the key of moving that
        // last entry to index at among the shown rows.
        keys.emplace_back(oldKey);
        key = reorderKey(std::span<const std::string>(keys), static_cast<std::ptrdiff_t>(keys.size()) - 1, at);
      }
    }
    moveTo(*task, project, sectionId, std::nullopt, key ? *key : siblingKey(project, sectionId, std::nullopt));
    Record now = replica_.store().get(EntityType::Task, taskId);
    feedback_.recordUndo([this, now, project, oldSection, oldParent, oldKey] { moveTo(*now, project, oldSection, oldParent, oldKey); });
    return true;
  });
}

bool TaskActions::addTag(std::string_view taskId, std::string_view name) {
  return guarded([&] {
    liveTask(taskId);
    // The tag is created when no live tag with the derived id exists; adding a tag records no undo
    // step.
    const std::string tag = ensureTag(std::string(name), std::nullopt);
    mutate("task.addTag", json::object{{"id", taskId}, {"tagId", tag}});
    return true;
  });
}

bool TaskActions::removeTag(std::string_view taskId, std::string_view tagId) {
  return guarded([&] {
    Record task = liveTask(taskId);
    bool present = false;
    if (const json::value* tags = task->if_contains("tagIds"); tags != nullptr && tags->is_array()) {
      for (const json::value& t : tags->get_array()) present = present || (t.is_string() && t.get_string() == tagId);
    }
    const std::string id(taskId);
    const std::string tag(tagId);
    mutate("task.removeTag", json::object{{"id", id}, {"tagId", tag}});
    // The removal is sent either way, but an undo is recorded only when the task carried the tag.
    if (present) feedback_.recordUndo([this, id, tag] { mutate("task.addTag", json::object{{"id", id}, {"tagId", tag}}); });
    return true;
  });
}

// ---- Projects and sections -------------------------------------------------------------------

std::optional<std::string> TaskActions::createProject(std::string_view name, std::string_view color) {
  return guarded([&]() -> std::optional<std::string> {
    const std::string id = newId();
    std::vector<Record> projects = replica_.store().all(EntityType::Project);
    // The new project sorts after the greatest valid key among all stored projects; no undo step
    // is recorded.
    mutate("project.create", json::object{{"id", id}, {"name", name}, {"color", color}, {"sortKey", keyAfter(greatestValidKey(projects))}});
    return id;
  });
}

bool TaskActions::renameProject(std::string_view projectId, std::string_view name) {
  return guarded([&] {
    Record project = replica_.store().get(EntityType::Project, projectId);
    if (!project) throw notFound(EntityType::Project, projectId);
    const std::string clean = trim(name);
    // The trimmed name is required; an empty or unchanged name answers false, and a missing
    // project throws.
    if (clean.empty() || clean == textOr(*project, "name")) return false;
    mutate("project.update", json::object{{"id", projectId}, {"patch", json::object{{"name", clean}}}});
    return true;
  });
}

bool TaskActions::setProjectColor(std::string_view projectId, std::string_view color) {
  return guarded([&] {
    // Colour and description changes have no existence check here and no undo step.
    mutate("project.update", json::object{{"id", projectId}, {"patch", json::object{{"color", color}}}});
    return true;
  });
}

bool TaskActions::setProjectDescription(std::string_view projectId, std::string_view description) {
  return guarded([&] {
    mutate("project.update", json::object{{"id", projectId}, {"patch", json::object{{"description", description}}}});
    return true;
  });
}

bool TaskActions::archiveProject(std::string_view projectId) {
  return guarded([&] {
    const std::string id(projectId);
    mutate("project.archive", json::object{{"id", id}});
    // Archiving and unarchiving each undo by the opposite mutation.
    feedback_.undoable(text("project.archive"), [this, id] { mutate("project.unarchive", json::object{{"id", id}}); });
    return true;
  });
}

bool TaskActions::unarchiveProject(std::string_view projectId) {
  return guarded([&] {
    const std::string id(projectId);
    mutate("project.unarchive", json::object{{"id", id}});
    feedback_.undoable(text("taskPages.unarchivedToast"), [this, id] { mutate("project.archive", json::object{{"id", id}}); });
    return true;
  });
}

bool TaskActions::deleteProject(std::string_view projectId) {
  return guarded([&] {
    const std::string id(projectId);
    mutate("project.delete", json::object{{"id", id}});
    feedback_.undoable(text("project.deletedToast"), [this, id] { mutate("project.restore", json::object{{"id", id}}); });
    return true;
  });
}

bool TaskActions::reorderProjects(const std::vector<std::string>& ids, std::ptrdiff_t from, std::ptrdiff_t to) {
  return guarded([&] {
    std::vector<std::string> keys;
    for (const std::string& id : ids) {
      Record project = replica_.store().get(EntityType::Project, id);
      if (!project) throw notFound(EntityType::Project, id);
      keys.emplace_back(textOr(*project, "sortKey"));
    }
    std::optional<std::string> next = reorderKey(std::span<const std::string>(keys), from, to);
    if (!next) return false;
    // Only the moved project's sortKey is written, with no undo step.
    mutate("project.update",
           json::object{{"id", ids[static_cast<std::size_t>(from)]}, {"patch", json::object{{"sortKey", *next}}}});
    return true;
  });
}

bool TaskActions::setNoSectionName(std::string_view projectId, std::string_view name) {
  return guarded([&] {
    std::string clean = trim(name);
    // A name equal to the default label in either language is stored as an empty string, so typing
    // the English default in the Russian interface stores "" too.
    if (clean == t(Locale::Ru, "project.noSection") || clean == t(Locale::En, "project.noSection")) clean.clear();
    mutate("project.update", json::object{{"id", projectId}, {"patch", json::object{{"noSectionName", clean}}}});
    return true;
  });
}

std::optional<std::string> TaskActions::createSection(std::string_view projectId, std::string_view name) {
  return guarded([&]() -> std::optional<std::string> {
    std::vector<Record> sections;
    for (Record& s : replica_.store().list(EntityType::Section, "projectId", projectId)) {
      if (isLive(s)) sections.push_back(std::move(s));
    }
    const std::string id = newId();
    // The new section sorts after the greatest valid key among the project's live sections.
    mutate("section.create",
           json::object{{"id", id}, {"projectId", projectId}, {"name", name}, {"sortKey", keyAfter(greatestValidKey(sections))}});
    return id;
  });
}

bool TaskActions::renameSection(std::string_view sectionId, std::string_view name) {
  return guarded([&] {
    Record section = replica_.store().get(EntityType::Section, sectionId);
    if (!section) throw notFound(EntityType::Section, sectionId);
    const std::string clean = trim(name);
    // The trimmed name is required; an empty or unchanged name answers false, and a missing
    // section throws.
    if (clean.empty() || clean == textOr(*section, "name")) return false;
    mutate("section.update", json::object{{"id", sectionId}, {"patch", json::object{{"name", clean}}}});
    return true;
  });
}

bool TaskActions::deleteSection(std::string_view sectionId) {
  return guarded([&] {
    Record section = replica_.store().get(EntityType::Section, sectionId);
    if (!section || !isLive(section)) throw notFound(EntityType::Section, sectionId);
    const std::string id(sectionId);
    const std::string projectId(textOr(*section, "projectId"));
    // The tasks at the top of the section, with their places: the undo puts them back.
    std::vector<std::pair<std::string, std::string>> placed;
    // Only top-level tasks of the section are recorded, with their keys; the undo restores the
    // section and then moves each back into it at its old key.
    for (const Record& task : replica_.store().list(EntityType::Task, "sectionId", id)) {
      if (textOr(*task, "parentId").empty()) placed.emplace_back(textOr(*task, "id"), textOr(*task, "sortKey"));
    }
    mutate("section.delete", json::object{{"id", id}});
    feedback_.undoable(text("project.sectionDeletedToast"), [this, id, projectId, placed] {
      mutate("section.restore", json::object{{"id", id}});
      for (const auto& [taskId, key] : placed) {
        mutate("task.move", json::object{{"id", taskId}, {"projectId", projectId}, {"sectionId", id}, {"parentId", nullptr}, {"sortKey", key}});
      }
    });
    return true;
  });
}

}  // namespace vorsel
