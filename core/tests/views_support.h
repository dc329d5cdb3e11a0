// Records for tests of the task views, written straight into a store the way synchronised data
// arrives.
#pragma once

#include "store/entity_store.h"

#include <boost/json.hpp>

#include <string>
#include <vector>

namespace vorsel::testing {

// "0190a5b2-0000-7000-8000-" + twelve digits of n.
inline std::string vid(int n) {
  // Left-pads the number to twelve digits; n = 7 gives eleven zeros followed by 7.
  std::string digits = std::to_string(n);
  return "0190a5b2-0000-7000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// The fields every synchronised record carries. The fixed workspace, author and timestamps keep
// tests stable, and a null deletedAt keeps the record live; tests override it to make one deleted.
inline json::object baseRecord(const std::string& id) {
  return json::object{{"id", id},
                      {"workspaceId", "0190a5b2-7c3d-7e4f-8a1b-00000000000b"},
                      {"createdBy", "0190a5b2-7c3d-7e4f-8a1b-00000000000a"},
                      {"createdAt", "2026-01-01T00:00:00.000Z"},
                      {"updatedAt", "2026-01-01T00:00:00.000Z"},
                      {"deletedAt", nullptr}};
}

// A task with every field at its default, then `fields` on top.
inline Record taskRec(const std::string& id, const std::string& title, json::object fields = {}) {
  // Built in three layers: the base record, then the task defaults, then the caller's fields.
  json::object o = baseRecord(id);
  json::object defaults{{"title", title},        {"description", ""},       {"projectId", nullptr},
                        {"sectionId", nullptr},   {"parentId", nullptr},     {"status", "open"},
                        {"priority", 0},          {"dueDate", nullptr},      {"dueTime", nullptr},
                        {"dueTz", nullptr},       {"deadlineDate", nullptr}, {"durationMin", nullptr},
                        {"reminderMin", nullptr}, {"reminders", json::array()},
                        {"recurrenceRule", nullptr}, {"recurrenceMode", "schedule"},
                        {"tagIds", json::array()}, {"sortKey", "a0"},       {"daySortKey", nullptr},
                        {"completedAt", nullptr}, {"marks", json::array()}, {"habit", nullptr},
                        {"focusMs", 0},           {"assigneeId", nullptr},  {"assigneeIds", json::array()},
                        {"blockedBy", json::array()}};
  for (auto& [k, v] : defaults) o[k] = v;
  // The caller's fields are applied last, so they win over defaults. Keys the defaults don't have
  // are added as given.
  for (auto& [k, v] : fields) o[k] = v;
  return makeRecord(std::move(o));
}

inline Record projectRec(const std::string& id, const std::string& name, json::object fields = {}) {
  // Same layering as taskRec: base record, then project defaults, then the caller's fields.
  json::object o = baseRecord(id);
  json::object defaults{{"name", name},        {"description", ""},   {"kind", "project"},
                        {"parentId", nullptr}, {"color", "ocean"},    {"icon", nullptr},
                        {"status", "active"},  {"deadlineDate", nullptr}, {"sortKey", "a0"},
                        {"archivedAt", nullptr}, {"noSectionName", ""}};
  for (auto& [k, v] : defaults) o[k] = v;
  for (auto& [k, v] : fields) o[k] = v;
  return makeRecord(std::move(o));
}

inline Record sectionRec(const std::string& id, const std::string& projectId, const std::string& name,
                         json::object fields = {}) {
  json::object o = baseRecord(id);
  // projectId is set before the caller's fields are applied, so the fields can still replace it.
  o["projectId"] = projectId;
  o["name"] = name;
  o["description"] = "";
  o["sortKey"] = "a0";
  for (auto& [k, v] : fields) o[k] = v;
  return makeRecord(std::move(o));
}

inline Record tagRec(const std::string& id, const std::string& name, json::object fields = {}) {
  json::object o = baseRecord(id);
  o["name"] = name;
  o["color"] = "ocean";
  o["sortKey"] = "a0";
  for (auto& [k, v] : fields) o[k] = v;
  return makeRecord(std::move(o));
}

inline Record completionRec(const std::string& id, const std::string& taskId, const std::string& date,
                            const std::string& completedAt, json::object fields = {}) {
  // date names the occurrence being completed and completedAt the moment of completion. kind is
  // "done" unless the caller's fields change it.
  json::object o = baseRecord(id);
  o["taskId"] = taskId;
  o["occurrenceDate"] = date;
  o["kind"] = "done";
  o["completedAt"] = completedAt;
  for (auto& [k, v] : fields) o[k] = v;
  return makeRecord(std::move(o));
}

inline Record noteRec(const std::string& id, const std::string& title, json::object fields = {}) {
  json::object o = baseRecord(id);
  o["title"] = title;
  o["body"] = "";
  o["projectId"] = nullptr;
  o["sortKey"] = "a0";
  // Notes default to the "list" space; pass a space in fields to place one elsewhere.
  o["space"] = "list";
  for (auto& [k, v] : fields) o[k] = v;
  return makeRecord(std::move(o));
}

// Stores records as one batch.
inline void put(EntityStore& store, EntityType type, std::vector<Record> records) {
  std::vector<Change> batch;
  for (Record& r : records) {
    // The id is read before the record is moved into the Change, so every record must carry a
    // string id.
    std::string id(r->at("id").get_string());
    batch.push_back(Change{type, std::move(id), std::move(r)});
  }
  // All records go through one commit call, as a synchronised batch would.
  store.commit(batch);
}

}  // namespace vorsel::testing
