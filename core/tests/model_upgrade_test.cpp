/*
 * Checks that upgradeRecord fills in the fields added to record types over time and repairs
 * ill-typed ones. Each test builds a JSON object from the shared base fields plus fields for one
 * entity type, wraps it with makeRecord, upgrades it, and reads single fields back through the
 * returned Record. Table cases lay their own fields over an old task or bare note, so only the
 * keys named in each expected text are checked. Other tests check that an upgrade leaves current
 * records, and types with nothing to add, equal to their input.
 */
#include "model/schemas.h"
#include "model/upgrade.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

namespace json = boost::json;

// The two ids differ only in the last hex digit; kLinked serves as the target of assignee and
// note-link fields.
constexpr const char* kId = "0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7c";
constexpr const char* kLinked = "0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7d";

// Fields every entity type in these tests starts from; per-type builders add their own keys on top
// of this object.
json::object base() {
  return {{"id", kId}, {"workspaceId", "0190f5a8-0000-7000-8000-000000000001"},
          {"createdBy", "0190f5a8-0000-7000-8000-000000000002"}, {"createdAt", "2023-05-01T10:00:00.000Z"},
          {"updatedAt", "2023-05-01T10:00:00.000Z"}, {"deletedAt", nullptr}};
}

// A task as a client wrote it before reminders lists, marks, habits, focus time and assignees.
json::object oldTask() {
  json::object t = base();
  // Each pair is assigned through operator[], so a later key with the same name would replace an
  // earlier one; tests overwrite single fields the same way.
  for (auto& [k, v] : std::initializer_list<std::pair<std::string_view, json::value>>{
           {"title", "Старая задача"}, {"description", ""}, {"projectId", nullptr}, {"sectionId", nullptr},
           {"parentId", nullptr}, {"status", "open"}, {"priority", 2}, {"dueDate", nullptr},
           {"dueTime", nullptr}, {"dueTz", nullptr}, {"deadlineDate", nullptr}, {"durationMin", nullptr},
           {"recurrenceRule", nullptr}, {"recurrenceMode", "schedule"}, {"tagIds", json::array()},
           {"sortKey", "a0"}, {"daySortKey", nullptr}, {"completedAt", nullptr}})
    t[k] = v;
  return t;
}

// as_object throws if the parsed text is not an object, so every case text below must be a JSON
// object.
json::object parseObject(std::string_view text) { return json::parse(text).as_object(); }

TEST(ModelUpgrade, OldTasksGetEveryLaterField) {
  // Record is read through ->, so each check looks up one field of the upgraded object with at,
  // which throws if the upgrade left the field out.
  const Record upgraded = upgradeRecord(EntityType::Task, makeRecord(oldTask()));
  EXPECT_EQ(upgraded->at("reminders"), json::array());
  EXPECT_EQ(upgraded->at("marks"), json::array());
  EXPECT_EQ(upgraded->at("blockedBy"), json::array());
  EXPECT_TRUE(upgraded->at("reminderMin").is_null());
  EXPECT_TRUE(upgraded->at("habit").is_null());
  EXPECT_EQ(upgraded->at("focusMs"), json::value(0));
  EXPECT_TRUE(upgraded->at("assigneeId").is_null());
  EXPECT_EQ(upgraded->at("assigneeIds"), json::array());
  // What the upgrade makes is a complete, valid record.
  EXPECT_EQ(checkRecord(EntityType::Task, *upgraded), std::vector<ErrorDetail>{});
  // A second upgrade of a complete record must compare equal to its input under Record's ==, so
  // upgrading is safe to repeat.
  EXPECT_EQ(upgradeRecord(EntityType::Task, upgraded), upgraded);
}

TEST(ModelUpgrade, TaskFieldsAreRepairedOneByOne) {
  struct Case { const char* what; const char* fields; const char* expected; };
  // The rules the cases show: a lone assigneeId seeds assigneeIds only when no list exists, an
  // existing list is kept even if empty, and a value of the wrong JSON type falls back to the
  // default (focusMs 0, reminders [], reminderMin and habit null).
  const Case cases[] = {
      {"assignee without list", R"({"assigneeId":"0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7d"})",
       R"({"assigneeId":"0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7d","assigneeIds":["0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7d"]})"},
      {"list kept", R"({"assigneeId":"0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7d","assigneeIds":[]})",
       R"({"assigneeId":"0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7d","assigneeIds":[]})"},
      {"ill-typed assignee", R"({"assigneeId":5})", R"({"assigneeId":null,"assigneeIds":[]})"},
      {"focus as text", R"({"focusMs":"100"})", R"({"focusMs":0})"},
      {"focus kept", R"({"focusMs":1500})", R"({"focusMs":1500})"},
      {"reminders not a list", R"({"reminders":{"minutes":5}})", R"({"reminders":[]})"},
      {"reminders kept", R"({"reminders":[{"minutes":5}]})", R"({"reminders":[{"minutes":5}]})"},
      {"reminderMin kept", R"({"reminderMin":15})", R"({"reminderMin":15})"},
      {"reminderMin as text", R"({"reminderMin":"15"})", R"({"reminderMin":null})"},
      {"habit kept", R"({"habit":{"schedule":{"kind":"daily"},"start":"2024-01-01"}})",
       R"({"habit":{"schedule":{"kind":"daily"},"start":"2024-01-01"}})"},
      {"habit as text", R"({"habit":"daily"})", R"({"habit":null})"},
  };
  for (const auto& c : cases) {
    json::object t = oldTask();
    // Overlaying onto oldTask keeps every other old field, so each case changes exactly the keys
    // it names.
    for (const auto& kv : parseObject(c.fields)) t[kv.key()] = kv.value();
    const Record upgraded = upgradeRecord(EntityType::Task, makeRecord(t));
    // Only keys in expected are compared; for "ill-typed assignee" the number 5 becomes null and
    // the list becomes [].
    for (const auto& kv : parseObject(c.expected)) EXPECT_EQ(upgraded->at(kv.key()), kv.value()) << c.what;
  }
}

TEST(ModelUpgrade, NotesGainTheirSpaceFields) {
  struct Case { const char* what; const char* fields; const char* expected; };
  // A non-text space resets the whole space set, so cloudX 5 and a linkedTo are dropped; a single
  // linkedTo becomes a one-item linkedIds, and inCloud defaults to false.
  const Case cases[] = {
      {"no space at all", R"({})",
       R"({"space":"list","cloudX":null,"cloudY":null,"linkedTo":null,"linkedIds":[],"inCloud":false})"},
      {"space not text resets the set", R"({"space":null,"cloudX":5,"linkedTo":"0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7d"})",
       R"({"space":"list","cloudX":null,"linkedTo":null,"linkedIds":[],"inCloud":false})"},
      {"single link becomes the list", R"({"space":"cloud","linkedTo":"0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7d"})",
       R"({"space":"cloud","linkedIds":["0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7d"],"inCloud":false})"},
      {"no link", R"({"space":"list","linkedTo":null})", R"({"linkedIds":[],"inCloud":false})"},
      {"only inCloud missing", R"({"space":"vault","linkedIds":["0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7d"]})",
       R"({"space":"vault","linkedIds":["0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7d"],"inCloud":false})"},
      {"inCloud kept", R"({"space":"list","linkedIds":[],"inCloud":true})", R"({"inCloud":true})"},
  };
  for (const auto& c : cases) {
    // A note is only the base fields plus empty title and body, with no space fields unless a case
    // adds them.
    json::object n = base();
    n["title"] = "";
    n["body"] = "";
    for (const auto& kv : parseObject(c.fields)) n[kv.key()] = kv.value();
    const Record upgraded = upgradeRecord(EntityType::Note, makeRecord(n));
    for (const auto& kv : parseObject(c.expected)) EXPECT_EQ(upgraded->at(kv.key()), kv.value()) << c.what;
  }
}

TEST(ModelUpgrade, ProjectsAndSectionsGainTheirTexts) {
  json::object p = base();
  p["name"] = "Дом";
  EXPECT_EQ(upgradeRecord(EntityType::Project, makeRecord(p))->at("noSectionName"), json::value(""));
  p["noSectionName"] = "Разное";
  const Record current = makeRecord(p);
  EXPECT_EQ(upgradeRecord(EntityType::Project, current), current);

  json::object s = base();
  s["description"] = nullptr;
  // A section's null description becomes the empty string.
  EXPECT_EQ(upgradeRecord(EntityType::Section, makeRecord(s))->at("description"), json::value(""));
}

TEST(ModelUpgrade, CurrentRecordsAndOtherTypesPassUnchanged) {
  json::object n = base();
  n["space"] = "list";
  n["linkedIds"] = json::array{kLinked};
  n["inCloud"] = false;
  const Record note = makeRecord(n);
  EXPECT_EQ(upgradeRecord(EntityType::Note, note), note);

  const Record bare = makeRecord(base());
  // Tag and TaskCompletion records holding only the base fields come back equal, so the upgrade
  // adds nothing for these types.
  EXPECT_EQ(upgradeRecord(EntityType::Tag, bare), bare);
  EXPECT_EQ(upgradeRecord(EntityType::TaskCompletion, bare), bare);
}

}  // namespace
}  // namespace vorsel
