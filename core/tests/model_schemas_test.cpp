/*
 * Checks the record schemas: checkRecord lists each broken rule as a path and rule name,
 * validateRecord returns the stored form or throws a VALIDATION_ERROR carrying those details, and
 * checkInvariants covers rules that tie several fields of one record together. Each test starts
 * from a known-good record built with base() and with(), changes one field, and compares the full
 * list of details, so each change must produce exactly the expected issues and nothing more. The
 * single-field helpers and the not-found and conflict error builders are checked against their
 * fixed paths, rule names and messages.
 */
#include "model/schemas.h"

#include <gtest/gtest.h>

#include <string>

namespace vorsel {
namespace {

namespace json = boost::json;

constexpr const char* kId = "0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7c";
constexpr const char* kOtherId = "0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7d";
constexpr const char* kWorkspace = "0190f5a8-0000-7000-8000-000000000001";
constexpr const char* kUser = "0190f5a8-0000-7000-8000-000000000002";
constexpr const char* kNow = "2024-02-29T12:34:56.789Z";

// The fields every type's record starts from: ids in valid form and times in the Z form that the
// schemas accept.
json::object base() {
  return {{"id", kId}, {"workspaceId", kWorkspace}, {"createdBy", kUser},
          {"createdAt", kNow}, {"updatedAt", kNow}, {"deletedAt", nullptr}};
}

// Takes the object by value and overwrites or adds each field, so the base records are never
// changed between cases.
json::object with(json::object o, std::initializer_list<std::pair<std::string_view, json::value>> fields) {
  for (const auto& [k, v] : fields) o[k] = v;
  return o;
}

// A complete task that passes every rule; it has a due date, time and zone together, the
// combination the invariants demand.
json::object task() {
  return with(base(), {{"title", "Позвонить маме"}, {"description", ""}, {"projectId", nullptr},
                       {"sectionId", nullptr}, {"parentId", nullptr}, {"status", "open"},
                       {"priority", 0}, {"dueDate", "2024-02-29"}, {"dueTime", "18:00"},
                       {"dueTz", "Europe/Moscow"}, {"deadlineDate", nullptr}, {"durationMin", nullptr},
                       {"reminderMin", nullptr}, {"reminders", json::array()}, {"recurrenceRule", nullptr},
                       {"recurrenceMode", "schedule"}, {"tagIds", json::array()}, {"sortKey", "a0"},
                       {"daySortKey", nullptr}, {"completedAt", nullptr}, {"marks", json::array()},
                       {"habit", nullptr}, {"focusMs", 0}, {"assigneeId", nullptr},
                       {"assigneeIds", json::array()}, {"blockedBy", json::array()}});
}

json::object project() {
  return with(base(), {{"kind", "project"}, {"parentId", nullptr}, {"name", "Дом"}, {"description", ""},
                       {"color", "ocean"}, {"icon", nullptr}, {"status", "active"}, {"deadlineDate", nullptr},
                       {"sortKey", "a0"}, {"archivedAt", nullptr}, {"noSectionName", ""}});
}

json::object section() {
  return with(base(), {{"projectId", kOtherId}, {"name", "Кухня"}, {"description", ""}, {"sortKey", "a0"}});
}

json::object tag() { return with(base(), {{"name", "работа"}, {"color", "#a1b2c3"}, {"sortKey", "a0"}}); }

json::object note() {
  return with(base(), {{"title", ""}, {"body", "text"}, {"projectId", nullptr}, {"sortKey", "a0"},
                       {"space", "list"}, {"cloudX", nullptr}, {"cloudY", nullptr}, {"linkedTo", nullptr},
                       {"linkedIds", json::array()}, {"inCloud", false}});
}

json::object completion() {
  return with(base(), {{"taskId", kOtherId}, {"occurrenceDate", "2024-02-29"}, {"kind", "done"},
                       {"completedAt", kNow}});
}

// Shorthand for the common expectation of exactly one issue.
std::vector<ErrorDetail> issue(std::string path, std::string rule) { return {ErrorDetail{path, rule}}; }

TEST(ModelSchemas, WellFormedRecordsOfEveryTypePass) {
  EXPECT_EQ(checkRecord(EntityType::Project, project()), std::vector<ErrorDetail>{});
  EXPECT_EQ(checkRecord(EntityType::Section, section()), std::vector<ErrorDetail>{});
  EXPECT_EQ(checkRecord(EntityType::Tag, tag()), std::vector<ErrorDetail>{});
  EXPECT_EQ(checkRecord(EntityType::Task, task()), std::vector<ErrorDetail>{});
  EXPECT_EQ(checkRecord(EntityType::Note, note()), std::vector<ErrorDetail>{});
  EXPECT_EQ(checkRecord(EntityType::TaskCompletion, completion()), std::vector<ErrorDetail>{});
}

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Makes n distinct well-formed ids that differ only in their last 12 hex digits, used to reach
// list length limits.
json::array idList(std::size_t n) {
  json::array list;
  for (std::size_t i = 0; i < n; ++i) {
    char id[48];
    std::snprintf(id, sizeof id, "0190f5a8-3c4e-7d2a-9b1c-%012zx", i);
    list.emplace_back(id);
  }
  return list;
}

// Parsing keeps the 64-bit all-ones integer as an unsigned value, which no signed literal could
// hold.
json::value parse(std::string_view text) { return json::parse(text); }

TEST(ModelSchemas, TaskFieldsBreakTheirOwnRule) {
  struct Case { const char* what; std::string field; json::value value; std::vector<ErrorDetail> expected; };
  // Title length is counted in UTF-16 units: 500 Cyrillic letters pass, 250 emoji are 500 units
  // and pass, 251 emoji are 502 and fail, as do 501 ASCII letters. A whole-number float such as
  // 2.0 counts as an integer but 1.5 does not; a null title is a type error, not a missing field.
  const Case cases[] = {
      {"empty title", "title", "", issue("title", "min")},
      {"501 characters", "title", json::value(repeat("x", 501)), issue("title", "max")},
      {"500 Cyrillic letters", "title", json::value(repeat("ж", 500)), {}},
      {"250 emoji are 500 units", "title", json::value(repeat("😀", 250)), {}},
      {"251 emoji", "title", json::value(repeat("😀", 251)), issue("title", "max")},
      {"title not text", "title", 5, issue("title", "type")},
      {"null title", "title", nullptr, issue("title", "type")},
      {"leap day", "dueDate", "2024-02-29", {}},
      {"no leap day", "dueDate", "2023-02-29", issue("dueDate", "format")},
      {"24:00", "dueTime", "24:00", issue("dueTime", "time")},
      {"9:30", "dueTime", "9:30", issue("dueTime", "time")},
      {"unknown zone", "dueTz", "Mars/Base", issue("dueTz", "time_zone")},
      {"priority 4", "priority", 4, issue("priority", "max")},
      {"priority -1", "priority", -1, issue("priority", "min")},
      {"priority 1.5", "priority", 1.5, issue("priority", "type")},
      {"priority 2.0", "priority", 2.0, {}},
      {"priority as text", "priority", "1", issue("priority", "type")},
      {"status", "status", "closed", issue("status", "enum")},
      {"canceled", "status", "canceled", {}},
      {"mode", "recurrenceMode", "weekly", issue("recurrenceMode", "enum")},
      {"duration 0", "durationMin", 0, issue("durationMin", "min")},
      {"duration 1441", "durationMin", 1441, issue("durationMin", "max")},
      {"focus above the bound", "focusMs", 2000000001, issue("focusMs", "max")},
      {"focus huge", "focusMs", parse("18446744073709551615"), issue("focusMs", "max")},
      {"focus 1e300", "focusMs", 1e300, issue("focusMs", "max")},
      {"20 tags", "tagIds", idList(20), {}},
      {"21 tags", "tagIds", idList(21), issue("tagIds", "max")},
      {"bad tag id", "tagIds", json::array{kId, "x"}, issue("tagIds.1", "format")},
      {"51 assignees", "assigneeIds", idList(51), issue("assigneeIds", "max")},
      {"21 blockers", "blockedBy", idList(21), issue("blockedBy", "max")},
      {"empty sort key", "sortKey", "", issue("sortKey", "min")},
      {"long day key", "daySortKey", json::value(repeat("a", 129)), issue("daySortKey", "max")},
      {"offset deletedAt", "deletedAt", "2024-02-29T12:34:56.000+03:00", issue("deletedAt", "format")},
      {"null createdAt", "createdAt", nullptr, issue("createdAt", "type")},
      {"bad project id", "projectId", "inbox", issue("projectId", "format")},
      {"empty rule", "recurrenceRule", "", issue("recurrenceRule", "min")},
      {"rule", "recurrenceRule", "FREQ=DAILY", {}},
  };
  // Each case changes one field of a fresh valid task, so the issue list must hold only that
  // field's failure.
  for (const auto& c : cases) {
    json::object t = task();
    t[c.field] = c.value;
    EXPECT_EQ(checkRecord(EntityType::Task, t), c.expected) << c.what;
  }
}

TEST(ModelSchemas, RemindersAreExactlyOneOfTwoShapes) {
  struct Case { const char* reminders; std::vector<ErrorDetail> expected; };
  // A reminder is either a minutes offset from 0 to 10080 or a days count from 0 to 365 with a
  // time. Both kinds at once, or neither, fails as a shape error on the entry. Minutes with a time
  // flags the time as unknown, and days without a time flags it as required. Eleven entries exceed
  // the limit.
  const Case cases[] = {
      {R"([{"minutes":0},{"minutes":10080},{"days":0,"time":"08:00"},{"days":365,"time":"23:59"}])", {}},
      {R"([{"minutes":15,"days":1}])", issue("reminders.0", "shape")},
      {R"([{"minutes":15,"days":1,"time":"09:00"}])", issue("reminders.0", "shape")},
      {R"([{}])", issue("reminders.0", "shape")},
      {R"([{"time":"09:00"}])", issue("reminders.0", "shape")},
      {R"([{"minutes":10081}])", issue("reminders.0.minutes", "max")},
      {R"([{"minutes":-1}])", issue("reminders.0.minutes", "min")},
      {R"([{"minutes":5,"time":"09:00"}])", issue("reminders.0.time", "unknown")},
      {R"([{"days":1}])", issue("reminders.0.time", "required")},
      {R"([{"days":366,"time":"09:00"}])", issue("reminders.0.days", "max")},
      {R"([{"days":1,"time":"24:00"}])", issue("reminders.0.time", "time")},
      {R"([{"days":1,"time":"09:00","note":"x"}])", issue("reminders.0.note", "unknown")},
      {R"([5])", issue("reminders.0", "type")},
      {R"({"minutes":5})", issue("reminders", "type")},
      {R"([{"minutes":1},{"minutes":2},{"minutes":3},{"minutes":4},{"minutes":5},{"minutes":6},
           {"minutes":7},{"minutes":8},{"minutes":9},{"minutes":10},{"minutes":11}])",
       issue("reminders", "max")},
  };
  for (const auto& c : cases) {
    json::object t = task();
    t["reminders"] = json::parse(c.reminders);
    EXPECT_EQ(checkRecord(EntityType::Task, t), c.expected) << c.reminders;
  }
}

TEST(ModelSchemas, MarksAndHabitsFollowTheirRecords) {
  struct Case { const char* field; const char* value; std::vector<ErrorDetail> expected; };
  // A mark needs userId, a Z-form at, and a date key that is present even when null; any extra key
  // fails. Each habit schedule kind checks its own field: weekly needs an upper-case day, days a
  // non-empty list of such days, timesPerWeek fails at 7, everyNDays fails at 1. Issue paths nest
  // under habit.schedule.
  const Case cases[] = {
      {"marks", R"([{"userId":"0190f5a8-0000-7000-8000-000000000002","at":"2024-02-29T12:00:00.000Z","date":null}])", {}},
      {"marks", R"([{"userId":"0190f5a8-0000-7000-8000-000000000002","at":"2024-02-29T12:00:00.000Z","date":"2024-02-29"}])", {}},
      {"marks", R"([{"userId":"0190f5a8-0000-7000-8000-000000000002","at":"2024-02-29T12:00:00+03:00","date":null}])",
       issue("marks.0.at", "format")},
      {"marks", R"([{"userId":"0190f5a8-0000-7000-8000-000000000002","at":"2024-02-29T12:00:00.000Z"}])",
       issue("marks.0.date", "required")},
      {"marks", R"([{"userId":"0190f5a8-0000-7000-8000-000000000002","at":"2024-02-29T12:00:00.000Z","date":null,"by":1}])",
       issue("marks.0.by", "unknown")},
      {"habit", R"({"schedule":{"kind":"daily"},"start":"2024-02-29"})", {}},
      {"habit", R"({"schedule":{"kind":"weekly","day":"MO"},"start":"2024-02-29"})", {}},
      {"habit", R"({"schedule":{"kind":"days","days":["MO","WE","FR"]},"start":"2024-02-29"})", {}},
      {"habit", R"({"schedule":{"kind":"timesPerWeek","times":3},"start":"2024-02-29"})", {}},
      {"habit", R"({"schedule":{"kind":"everyNDays","n":2},"start":"2024-02-29"})", {}},
      {"habit", R"({"schedule":{"kind":"weekly"},"start":"2024-02-29"})", issue("habit.schedule.day", "required")},
      {"habit", R"({"schedule":{"kind":"weekly","day":"mo"},"start":"2024-02-29"})", issue("habit.schedule.day", "format")},
      {"habit", R"({"schedule":{"kind":"days","days":[]},"start":"2024-02-29"})", issue("habit.schedule.days", "min")},
      {"habit", R"({"schedule":{"kind":"days","days":["MO","XX"]},"start":"2024-02-29"})", issue("habit.schedule.days.1", "format")},
      {"habit", R"({"schedule":{"kind":"timesPerWeek","times":7},"start":"2024-02-29"})", issue("habit.schedule.times", "max")},
      {"habit", R"({"schedule":{"kind":"everyNDays","n":1},"start":"2024-02-29"})", issue("habit.schedule.n", "min")},
      {"habit", R"({"schedule":{"kind":"hourly"},"start":"2024-02-29"})", issue("habit.schedule.kind", "enum")},
      {"habit", R"({"schedule":{"kind":"daily"}})", issue("habit.start", "required")},
      {"habit", R"({"schedule":{"kind":"daily"},"start":"2023-02-29"})", issue("habit.start", "format")},
      {"habit", R"({"start":"2024-02-29"})", issue("habit.schedule", "required")},
      {"habit", R"("daily")", issue("habit", "type")},
      // Unknown keys are not failures: the stored form drops them.
      {"habit", R"({"schedule":{"kind":"daily","day":"MO"},"start":"2024-02-29","color":"x"})", {}},
  };
  // The JSON text is printed on failure to name the case.
  for (const auto& c : cases) {
    json::object t = task();
    t[c.field] = json::parse(c.value);
    EXPECT_EQ(checkRecord(EntityType::Task, t), c.expected) << c.value;
  }
}

TEST(ModelSchemas, OtherTypesBreakTheirOwnRules) {
  struct Case { EntityType type; json::object record; std::string field; json::value value; std::vector<ErrorDetail> expected; };
  // A colour must be six hex digits in either case. A tag name rejects spaces, a leading # or №,
  // and non-breaking spaces, and allows 50 letters but not 51. Note cloud coordinates accept
  // -1000000 but not 1000001. inCloud must be a boolean, not 0. A completion's occurrenceDate may
  // be null, but its completedAt may not.
  const Case cases[] = {
      {EntityType::Project, project(), "kind", "folder", issue("kind", "enum")},
      {EntityType::Project, project(), "name", json::value(repeat("п", 121)), issue("name", "max")},
      {EntityType::Project, project(), "icon", "", issue("icon", "min")},
      {EntityType::Project, project(), "icon", json::value(repeat("i", 33)), issue("icon", "max")},
      {EntityType::Project, project(), "color", "#abc", issue("color", "format")},
      {EntityType::Project, project(), "color", "#A1B2C3", {}},
      {EntityType::Project, project(), "status", "archived", issue("status", "enum")},
      {EntityType::Project, project(), "description", json::value(repeat("d", 10001)), issue("description", "max")},
      {EntityType::Section, section(), "description", json::value(repeat("d", 2001)), issue("description", "max")},
      {EntityType::Section, section(), "projectId", nullptr, issue("projectId", "type")},
      {EntityType::Tag, tag(), "name", "my tag", issue("name", "tag_name")},
      {EntityType::Tag, tag(), "name", "#work", issue("name", "tag_name")},
      {EntityType::Tag, tag(), "name", "№1", issue("name", "tag_name")},
      {EntityType::Tag, tag(), "name", "a\u00A0b", issue("name", "tag_name")},
      {EntityType::Tag, tag(), "name", "", issue("name", "min")},
      {EntityType::Tag, tag(), "name", json::value(repeat("т", 50)), {}},
      {EntityType::Tag, tag(), "name", json::value(repeat("т", 51)), issue("name", "max")},
      {EntityType::Note, note(), "title", json::value(repeat("t", 201)), issue("title", "max")},
      {EntityType::Note, note(), "space", "trash", issue("space", "enum")},
      {EntityType::Note, note(), "cloudX", -1000000, {}},
      {EntityType::Note, note(), "cloudY", 1000001, issue("cloudY", "max")},
      {EntityType::Note, note(), "linkedIds", idList(51), issue("linkedIds", "max")},
      {EntityType::Note, note(), "inCloud", 0, issue("inCloud", "type")},
      {EntityType::TaskCompletion, completion(), "kind", "missed", issue("kind", "enum")},
      {EntityType::TaskCompletion, completion(), "occurrenceDate", nullptr, {}},
      {EntityType::TaskCompletion, completion(), "completedAt", nullptr, issue("completedAt", "type")},
  };
  for (const auto& c : cases) {
    // Copied per case, so the shared prebuilt record is left as it was.
    json::object r = c.record;
    r[c.field] = c.value;
    EXPECT_EQ(checkRecord(c.type, r), c.expected) << entityTypeName(c.type) << "." << c.field;
  }
}

TEST(ModelSchemas, MissingFieldsAreRequiredUnlessTheyHaveADefault) {
  json::object t = task();
  t.erase("id");
  t.erase("title");
  // Two missing required fields give two issues, id listed before title.
  EXPECT_EQ(checkRecord(EntityType::Task, t),
            (std::vector<ErrorDetail>{{"id", "required"}, {"title", "required"}}));

  json::object older = task();
  // These eight fields have defaults, so a record written without any of them still passes.
  for (const char* key : {"reminderMin", "reminders", "marks", "habit", "focusMs", "assigneeId", "assigneeIds", "blockedBy"})
    older.erase(key);
  EXPECT_TRUE(checkRecord(EntityType::Task, older).empty());
}

TEST(ModelSchemas, FieldsInAnyOrderAndUnknownTopLevelKeysAreAccepted) {
  json::object shuffled;
  json::object t = task();
  // Copies the task's fields in reverse order to show that field order does not matter.
  for (auto it = t.end(); it != t.begin();) {
    --it;
    shuffled[it->key()] = it->value();
  }
  // An unknown top-level key is tolerated, unlike unknown keys inside reminders or marks.
  shuffled["futureField"] = 1;
  EXPECT_TRUE(checkRecord(EntityType::Task, shuffled).empty());
}

TEST(ModelSchemas, ValidationGivesTheStoredForm) {
  // Already stored: the same record comes back.
  const Record stored = makeRecord(task());
  // A record already in stored form comes back equal.
  EXPECT_EQ(validateRecord(EntityType::Task, stored), stored);

  // Defaults filled in.
  json::object older = task();
  older.erase("focusMs");
  older.erase("marks");
  const Record completed = validateRecord(EntityType::Task, makeRecord(older));
  // Missing fields are filled in: focusMs becomes 0 and marks an empty array.
  EXPECT_EQ(completed->at("focusMs"), json::value(0));
  EXPECT_EQ(completed->at("marks"), json::array());

  json::object n = note();
  for (const char* key : {"space", "cloudX", "cloudY", "linkedTo", "linkedIds", "inCloud"}) n.erase(key);
  const Record filled = validateRecord(EntityType::Note, makeRecord(n));
  // With its six fields removed, the note is rebuilt exactly as note() writes it, so those values
  // are the note defaults.
  EXPECT_EQ(*filled, note());

  // Colours lower-cased.
  const Record coloured = validateRecord(EntityType::Tag, makeRecord(with(tag(), {{"color", "#A1B2C3"}})));
  // The upper-case hex colour is stored in lower case.
  EXPECT_EQ(coloured->at("color"), json::value("#a1b2c3"));

  // Unknown habit keys dropped, at both levels.
  json::object habitTask = task();
  habitTask["habit"] = json::parse(
      R"({"schedule":{"kind":"weekly","day":"MO","n":3},"start":"2024-02-29","emoji":"x"})");
  const Record cleaned = validateRecord(EntityType::Task, makeRecord(habitTask));
  // The weekly schedule keeps only kind and day; n is dropped along with the habit's emoji key.
  EXPECT_EQ(cleaned->at("habit"), json::parse(R"({"schedule":{"kind":"weekly","day":"MO"},"start":"2024-02-29"})"));
}

TEST(ModelSchemas, ValidationFailuresCarryTheirMessages) {
  struct Case { EntityType type; json::object record; std::string message; std::vector<ErrorDetail> details; };
  // A single failure carries its rule's message, while two failures carry the general "Invalid
  // task record" with both details.
  const Case cases[] = {
      {EntityType::Task, with(task(), {{"dueTime", "24:00"}}), "Expected HH:mm", issue("dueTime", "time")},
      {EntityType::Task, with(task(), {{"dueTz", "Europe/Atlantis"}}), "Unknown time zone", issue("dueTz", "time_zone")},
      {EntityType::Tag, with(tag(), {{"name", "my tag"}}), "Tag name cannot contain spaces or #", issue("name", "tag_name")},
      {EntityType::Task, with(task(), {{"title", ""}, {"priority", 9}}), "Invalid task record",
       {{"title", "min"}, {"priority", "max"}}},
  };
  for (const auto& c : cases) {
    try {
      validateRecord(c.type, makeRecord(c.record));
      // Reached only if validation did not throw.
      ADD_FAILURE() << c.message;
    } catch (const VorselError& e) {
      EXPECT_EQ(e.code(), "VALIDATION_ERROR");
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.details(), c.details);
    }
  }
}

TEST(ModelSchemas, SingleFieldsAreCheckedUnderTheCallersPath) {
  std::vector<ErrorDetail> issues;
  // checkField returns whether the field exists for the type; a known field returns true even when
  // its value fails, and issues are added under the caller's path.
  EXPECT_TRUE(checkField(EntityType::Task, "title", json::value(""), "patch.title", issues));
  EXPECT_TRUE(checkField(EntityType::Task, "reminders", json::parse(R"([{"days":1}])"), "patch.reminders", issues));
  // A null dueTime passes as a single field; needing a date is checked as an invariant instead.
  EXPECT_TRUE(checkField(EntityType::Task, "dueTime", json::value(nullptr), "patch.dueTime", issues));
  // color is not a Task field, so the result is false and no issue is added.
  EXPECT_FALSE(checkField(EntityType::Task, "color", json::value("x"), "x", issues));
  EXPECT_EQ(issues, (std::vector<ErrorDetail>{{"patch.title", "min"}, {"patch.reminders.0.time", "required"}}));

  issues.clear();
  // Two letters against a maximum of one give a max issue.
  checkText(json::value("ёё"), 1, 1, "name", issues);
  checkInteger(json::value(7), 1, 6, "times", issues);
  checkReminder(json::parse(R"({"minutes":1,"days":1})"), "entry", issues);
  // A userId that is not an id fails format under the path mark.userId.
  checkMark(json::parse(R"({"userId":"x","at":"2024-02-29T12:00:00.000Z","date":null})"), "mark", issues);
  checkHabit(json::parse(R"({"schedule":{"kind":"daily"}})"), "args.habit", issues);
  EXPECT_EQ(issues, (std::vector<ErrorDetail>{{"name", "max"}, {"times", "max"}, {"entry", "shape"},
                                              {"mark.userId", "format"}, {"args.habit.start", "required"}}));

  EXPECT_TRUE(isValidTagName("работа"));
  EXPECT_FALSE(isValidTagName("ра бота"));
  EXPECT_EQ(ruleMessage("time"), "Expected HH:mm");
  // The max rule has no message of its own.
  EXPECT_EQ(ruleMessage("max"), "");
}

TEST(ModelSchemas, InvariantsWithinOneRecord) {
  struct Case { const char* what; EntityType type; json::object record; std::vector<ErrorDetail> expected; };
  // A due time needs a due date, and a zone needs a time. A repeated tag is flagged at its second
  // occurrence, index 2. Reminders are compared by content, so a different key order does not hide
  // a duplicate. An area must be top level, while a plain project may have a parent.
  const Case cases[] = {
      {"consistent", EntityType::Task, task(), {}},
      {"time without date", EntityType::Task, with(task(), {{"dueDate", nullptr}, {"dueTz", nullptr}}),
       issue("dueTime", "needs_due_date")},
      {"zone without time", EntityType::Task, with(task(), {{"dueTime", nullptr}}), issue("dueTz", "needs_due_time")},
      {"repeated tag", EntityType::Task, with(task(), {{"tagIds", json::array{kOtherId, kId, kOtherId}}}),
       issue("tagIds.2", "unique")},
      {"blocked by itself", EntityType::Task, with(task(), {{"blockedBy", json::array{kId}}}), issue("blockedBy.0", "self")},
      {"equal reminders in another key order", EntityType::Task,
       with(task(), {{"reminders", json::parse(R"([{"days":1,"time":"09:00"},{"time":"09:00","days":1}])")}}),
       issue("reminders.1", "unique")},
      {"area with a parent", EntityType::Project, with(project(), {{"kind", "area"}, {"parentId", kOtherId}}),
       issue("parentId", "area_top_level")},
      {"project in an area", EntityType::Project, with(project(), {{"parentId", kOtherId}}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(checkInvariants(c.type, c.record), c.expected) << c.what;
}

TEST(ModelErrors, NotFoundAndConflictSpeakTheirFixedMessages) {
  // notFound builds its message from the type name and the id, and adds no details.
  const VorselError missing = notFound(EntityType::Task, kId);
  EXPECT_EQ(missing.code(), "NOT_FOUND");
  EXPECT_EQ(missing.message(), std::string("task ") + kId + " not found");
  EXPECT_TRUE(missing.details().empty());

  const VorselError taken = conflict(EntityType::TaskCompletion, kId);
  EXPECT_EQ(taken.code(), "CONFLICT");
  EXPECT_EQ(taken.message(), std::string("taskCompletion ") + kId + " already exists");
  // conflict always points at the id field with the unique rule.
  EXPECT_EQ(taken.details(), issue("id", "unique"));
  // The serialised form lists code, message and details in that order.
  EXPECT_EQ(json::serialize(taken.toJson()),
            std::string(R"({"code":"CONFLICT","message":"taskCompletion )") + kId +
                R"( already exists","details":[{"path":"id","rule":"unique"}]})");
}

}  // namespace
}  // namespace vorsel
