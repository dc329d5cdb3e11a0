/*
 * Helpers the mutation handlers share, all working through the given MutationStoreView. Lookups
 * come in a strict form (any state, throwing) and a live form (null when absent or not live). The
 * task-tree walks stop even on looping parent links. placeTask combines these to choose where a
 * task and its subtree may land, and applyPlacement writes that choice into the record.
 */
#include "tasks/mutation_support.h"

#include "model/values.h"

#include <unordered_set>

namespace vorsel::domain {

std::string_view textArg(const json::object& args, std::string_view key) {
  // No check here: a missing key or a non-text value throws from at or get_string, and the view
  // points into `args`.
  const json::string& s = args.at(key).get_string();
  return {s.data(), s.size()};
}

std::optional<std::string_view> optionalText(const json::object& object, std::string_view key) {
  return textOf(object, key);
}

const json::object& patchArg(const json::object& args) { return args.at("patch").get_object(); }

args::Schema orderingKeySchema() {
  return args::text().min(1).max(static_cast<std::int64_t>(kOrderingKeyMaxLength));
}

Record mustExist(const MutationStoreView& store, EntityType type, std::string_view id) {
  Record record = store.get(type, id);
  // Deleted records count as existing here, unlike in liveLookup.
  if (!record) throw notFound(type, id);
  return record;
}

Record liveLookup(const MutationStoreView& store, EntityType type, std::optional<std::string_view> id) {
  if (!id) return nullptr;
  Record record = store.get(type, *id);
  return isLive(record) ? record : nullptr;
}

void requireNew(const MutationStoreView& store, EntityType type, std::string_view id) {
  // A deleted record still holds its id, so ids are never reused.
  if (store.get(type, id)) throw conflict(type, id);
}

std::string_view idOf(const json::object& record) { return textOr(record, "id"); }

bool sameText(const json::object& record, std::string_view key, std::optional<std::string_view> value) {
  return textOf(record, key) == value;
}

json::object baseFields(std::string_view id, const MutationContext& context) {
  json::object o;
  o.reserve(32);
  o.emplace("id", id);
  o.emplace("workspaceId", context.workspaceId);
  o.emplace("createdBy", context.userId);
  o.emplace("createdAt", context.now);
  o.emplace("updatedAt", context.now);
  o.emplace("deletedAt", nullptr);
  return o;
}

void putChanged(MutationStoreView& store, EntityType type, json::object record, const MutationContext& context) {
  record["updatedAt"] = context.now;
  store.put(type, makeRecord(std::move(record)));
}

std::string requiredText(std::string_view text, std::string_view field) {
  std::string out = collapseSpaces(text);
  if (out.empty())
    throw VorselError(codes::kValidation, "Text cannot be empty", {ErrorDetail{std::string(field), "required"}});
  return out;
}

int taskDepth(const MutationStoreView& store, const json::object& task) {
  int depth = 0;
  std::optional<std::string_view> parent = textOf(task, "parentId");
  Record current;
  // Only parents found in the store count, so a dangling link ends the count. The cap ends it on
  // loops: with A and B each the other's parent, depth from A is 4.
  while (parent && depth < 4) {
    current = store.get(EntityType::Task, *parent);
    if (!current) break;
    ++depth;
    parent = textOf(*current, "parentId");
  }
  return depth;
}

std::vector<Record> descendants(const MutationStoreView& store, std::string_view taskId) {
  std::vector<Record> out;
  // The root is seeded as seen, so a link back to it neither returns it nor walks it again.
  std::unordered_set<std::string> seen{std::string(taskId)};
  std::vector<std::string> frontier{std::string(taskId)};
  while (!frontier.empty()) {
    std::vector<std::string> next;
    for (const auto& id : frontier)
      for (Record& child : store.list(EntityType::Task, "parentId", FieldValue(std::string_view(id)))) {
        std::string childId(idOf(*child));
        if (!seen.insert(childId).second) continue;
        next.push_back(std::move(childId));
        out.push_back(std::move(child));
      }
    frontier = std::move(next);
  }
  return out;
}

void keepDatesConsistent(json::object& task) {
  // Order matters: dueTime is cleared first, so a task with no date also loses its zone on the
  // next line.
  if (!textOf(task, "dueDate")) task["dueTime"] = nullptr;
  if (!textOf(task, "dueTime")) task["dueTz"] = nullptr;
}

Placement placeTask(const MutationStoreView& store, std::optional<std::string_view> projectId,
                    std::optional<std::string_view> sectionId, std::optional<std::string_view> parentId,
                    int height) {
  Record parent = liveLookup(store, EntityType::Task, parentId);
  // Climb to the nearest ancestor with room. Stored links from elsewhere may loop; a parent seen
  // twice ends the climb with no parent.
  std::unordered_set<std::string> seen;
  // taskDepth(parent) + 1 is the placed task's depth, and adding `height` gives the depth of its
  // deepest descendant. For example, a parent at depth 2 and a subtree of height 1 put the deepest
  // task at depth 4; the climb goes on while that exceeds limits::taskDepth. An ancestor that is
  // not live ends the climb with no parent.
  while (parent && taskDepth(store, *parent) + 1 + height > limits::taskDepth) {
    if (!seen.emplace(idOf(*parent)).second) {
      parent = nullptr;
      break;
    }
    parent = liveLookup(store, EntityType::Task, textOf(*parent, "parentId"));
  }
  // A parent wins: the requested project and section are dropped, and the parent's own are taken.
  if (parent) {
    Placement p;
    if (auto v = textOf(*parent, "projectId")) p.projectId = std::string(*v);
    if (auto v = textOf(*parent, "sectionId")) p.sectionId = std::string(*v);
    p.parentId = std::string(idOf(*parent));
    return p;
  }
  Record project = liveLookup(store, EntityType::Project, projectId);
  // The area check runs before the missing-project case, so only a live area throws; a missing or
  // deleted project leaves every field empty, which is the inbox.
  if (project && textOr(*project, "kind") == "area")
    throw VorselError(codes::kValidation, "Tasks cannot be placed in an area", {ErrorDetail{"projectId", "area"}});
  if (!project) return {};
  Placement p;
  p.projectId = std::string(idOf(*project));
  Record section = liveLookup(store, EntityType::Section, sectionId);
  // The section is kept only when it is live and belongs to the chosen project; otherwise the task
  // sits in the project with no section.
  if (section && sameText(*section, "projectId", *p.projectId)) p.sectionId = std::string(idOf(*section));
  return p;
}

void applyPlacement(json::object& task, const Placement& placement) {
  auto value = [](const std::optional<std::string>& v) {
    return v ? json::value(json::string(*v)) : json::value(nullptr);
  };
  // All three fields are written, nulls included, so a move to the top level clears an old
  // parentId.
  task["projectId"] = value(placement.projectId);
  task["sectionId"] = value(placement.sectionId);
  task["parentId"] = value(placement.parentId);
}

}  // namespace vorsel::domain
