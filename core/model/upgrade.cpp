/*
 * Fills in fields that older stored records lack, per entity type, and leaves every other field as
 * it is. upgradeRecord wraps the record in an Upgrade and runs that type's checks against
 * current(). Each check calls set only when a field is absent or has another JSON type. The first
 * set copies the record, and later checks read that copy. result then returns the copy as a new
 * record, or the original itself when nothing was set.
 */
#include "model/upgrade.h"

namespace vorsel {

namespace {

bool isText(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && v->is_string();
}

bool isList(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && v->is_array();
}

bool isBool(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && v->is_bool();
}

bool isNumber(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && v->is_number();
}

bool isNumberOrNull(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && (v->is_number() || v->is_null());
}

bool isRecordOrNull(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && (v->is_object() || v->is_null());
}

// Copies the record on the first change only.
class Upgrade {
 public:
  explicit Upgrade(const Record& record) : original_(record) {}

  // Reads always see the latest state, so a check placed after a set sees the value that set
  // wrote.
  const json::object& current() const { return copy_ ? *copy_ : *original_; }

  void set(std::string_view key, json::value value) {
    // The copy is made only once, on the first change; a record that needs nothing costs no
    // allocation.
    if (!copy_) copy_.emplace(*original_);
    (*copy_)[key] = std::move(value);
  }

  // With no set made, the very same Record comes back, so an unchanged record keeps its identity.
  Record result() { return copy_ ? makeRecord(std::move(*copy_)) : original_; }

 private:
  // Held by reference: an Upgrade must not outlive the record it was built from.
  const Record& original_;
  std::optional<json::object> copy_;
};

// Builds the one-element list [value] when the key holds a text, else an empty list; linkedTo
// "abc" gives ["abc"], while a null or missing linkedTo gives [].
json::array listOfTextOrEmpty(const json::object& o, std::string_view key) {
  json::array list;
  if (const json::value* v = o.if_contains(key); v != nullptr && v->is_string()) list.push_back(*v);
  return list;
}

void upgradeNote(Upgrade& u) {
  // A note without a text space is treated as predating spaces, so every space field is reset,
  // even any it already holds, and the finer checks below are skipped.
  if (!isText(u.current(), "space")) {
    u.set("space", "list");
    u.set("cloudX", nullptr);
    u.set("cloudY", nullptr);
    u.set("linkedTo", nullptr);
    u.set("linkedIds", json::array());
    u.set("inCloud", false);
    return;
  }
  if (!isList(u.current(), "linkedIds")) u.set("linkedIds", listOfTextOrEmpty(u.current(), "linkedTo"));
  if (!isBool(u.current(), "inCloud")) u.set("inCloud", false);
}

void upgradeTask(Upgrade& u) {
  // Each of the three keys is checked on its own, so a record keeps the lists it has and gets []
  // only for the others.
  for (std::string_view key : {"reminders", "marks", "blockedBy"})
    if (!isList(u.current(), key)) u.set(key, json::array());
  if (!isNumberOrNull(u.current(), "reminderMin")) u.set("reminderMin", nullptr);
  if (!isRecordOrNull(u.current(), "habit")) u.set("habit", nullptr);
  if (!isNumber(u.current(), "focusMs")) u.set("focusMs", 0);
  if (!isText(u.current(), "assigneeId") && !isNullField(u.current(), "assigneeId"))
    u.set("assigneeId", nullptr);
  if (!isList(u.current(), "assigneeIds")) u.set("assigneeIds", listOfTextOrEmpty(u.current(), "assigneeId"));
}

}  // namespace

Record upgradeRecord(EntityType type, const Record& record) {
  Upgrade u(record);
  // Tag and TaskCompletion gain nothing and fall through to result with the record unchanged.
  switch (type) {
    case EntityType::Project:
      if (!isText(u.current(), "noSectionName")) u.set("noSectionName", "");
      break;
    case EntityType::Section:
      if (!isText(u.current(), "description")) u.set("description", "");
      break;
    case EntityType::Note:
      upgradeNote(u);
      break;
    case EntityType::Task:
      upgradeTask(u);
      break;
    case EntityType::Tag:
    case EntityType::TaskCompletion:
      break;
  }
  return u.result();
}

}  // namespace vorsel
