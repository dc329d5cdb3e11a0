// project.* and section.*: projects and areas, their archive and trash, and the sections of a
// project.
//
// An area groups projects and holds no tasks or sections; areas are never nested. Deleting a project
// takes its sections and tasks with it under the project's own deletedAt, so restoring it brings back
// exactly that batch; deleting an area only detaches its projects.
#include "model/values.h"
#include "tasks/mutation_support.h"
#include "tasks/task_mutations.h"

#include <unordered_set>

namespace vorsel::domain {

namespace {

// Any kind other than "area", including a missing one, is treated as a project.
bool isArea(const json::object& project) { return textOr(project, "kind") == "area"; }

// A validation error whose detail names `parentId` and the broken rule.
VorselError parentError(std::string message, std::string rule) {
  return VorselError(codes::kValidation, std::move(message), {ErrorDetail{"parentId", std::move(rule)}});
}

// The parent a project may have: only a live area, never for an area itself, never itself. A missing
// or deleted parent becomes none.
json::value resolveParent(const MutationStoreView& store, std::string_view projectId, std::string_view kind,
                          std::optional<std::string_view> parentId) {
  // The checks run in order: no parent, an area as the child, self-parenting, then the lookup.
  // Only a live parent that is not an area throws; a missing one silently yields null.
  if (!parentId) return nullptr;
  if (kind == "area") throw parentError("Areas cannot be nested", "area_top_level");
  if (*parentId == projectId) throw parentError("Project cannot contain itself", "cycle");
  Record parent = liveLookup(store, EntityType::Project, parentId);
  if (!parent) return nullptr;
  if (!isArea(*parent)) throw parentError("Only areas can contain projects", "parent_kind");
  return json::string(*parentId);
}

// Names are capped by the project-name limit, and icons must be 1–32 characters.
args::Schema nameSchema() { return args::text().max(limits::projectName); }
args::Schema iconSchema() { return args::text().min(1).max(32); }
args::Schema idOnly() { return args::object({{"id", args::id()}}); }

// ---- Projects ------------------------------------------------------------------------------------

args::Schema createProjectSchema() {
  using namespace args;
  return object({
      {"id", id()},
      {"name", nameSchema()},
      {"kind", enumOf({"project", "area"}).orDefault("project")},
      {"parentId", id().nullable().orDefault(nullptr)},
      {"color", colour().orDefault("ocean")},
      {"icon", iconSchema().nullable().orDefault(nullptr)},
      {"sortKey", orderingKeySchema()},
  });
}

// The id must be new before anything else is checked. The new record starts active, unarchived,
// with an empty description and no deadline, and it goes through `store.put` directly.
void createProject(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  requireNew(store, EntityType::Project, id);
  std::string name = requiredText(textArg(a, "name"), "name");
  const std::string_view kind = textArg(a, "kind");
  // The parent is resolved against the new id, so a request naming itself as parent is rejected.
  json::value parent = resolveParent(store, id, kind, optionalText(a, "parentId"));
  json::object p = baseFields(id, context);
  p.emplace("kind", kind);
  p.emplace("parentId", std::move(parent));
  p.emplace("name", std::move(name));
  p.emplace("description", "");
  p.emplace("color", a.at("color"));
  p.emplace("icon", a.at("icon"));
  p.emplace("status", "active");
  p.emplace("deadlineDate", nullptr);
  p.emplace("sortKey", a.at("sortKey"));
  p.emplace("archivedAt", nullptr);
  p.emplace("noSectionName", "");
  store.put(EntityType::Project, makeRecord(std::move(p)));
}

args::Schema updateProjectSchema() {
  using namespace args;
  return object({
      {"id", id()},
      {"patch", patch({
                    {"name", nameSchema()},
                    {"description", text().max(limits::projectDescription)},
                    {"color", colour()},
                    {"icon", iconSchema().nullable()},
                    {"status", enumOf({"active", "paused", "done"})},
                    {"deadlineDate", date().nullable()},
                    {"parentId", id().nullable()},
                    {"sortKey", orderingKeySchema()},
                    {"noSectionName", text().max(limits::sectionName)},
                })},
  });
}

void updateProject(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  Record stored = mustExist(store, EntityType::Project, id);
  const json::object& patch = patchArg(a);
  json::object p = *stored;
  for (const auto& [key, value] : patch) p[key] = value;
  if (const json::value* name = patch.if_contains("name"))
    p["name"] = requiredText(std::string_view(name->get_string()), "name");
  if (const json::value* description = patch.if_contains("description"))
    p["description"] = trimText(std::string_view(description->get_string()));
  if (const json::value* label = patch.if_contains("noSectionName"))
    p["noSectionName"] = trimText(std::string_view(label->get_string()));
  if (patch.contains("parentId"))
    p["parentId"] = resolveParent(store, id, textOr(*stored, "kind"), optionalText(patch, "parentId"));
  putChanged(store, EntityType::Project, std::move(p), context);
}

void setArchived(MutationStoreView& store, const json::object& a, const MutationContext& context, bool archived) {
  Record stored = mustExist(store, EntityType::Project, textArg(a, "id"));
  // A request that matches the current state writes nothing; `archivedAt` counts as set when it is
  // a string.
  if (textOf(*stored, "archivedAt").has_value() == archived) return;
  json::object p = *stored;
  p["archivedAt"] = archived ? json::value(context.now) : json::value(nullptr);
  putChanged(store, EntityType::Project, std::move(p), context);
}

void archiveProject(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  setArchived(store, a, context, true);
}
void unarchiveProject(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  setArchived(store, a, context, false);
}

// A project that is already deleted is left alone, so its original batch timestamp is preserved.
void deleteProject(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  Record stored = mustExist(store, EntityType::Project, id);
  if (!isLive(stored)) return;
  json::object p = *stored;
  p["deletedAt"] = context.now;
  putChanged(store, EntityType::Project, std::move(p), context);
  if (isArea(*stored)) {
    // The projects of an area outlive it, at the top level.
    for (const Record& child : store.list(EntityType::Project, "parentId", FieldValue(id))) {
      // Only live children are detached; deleted ones keep their `parentId`.
      if (!isLive(child)) continue;
      json::object next = *child;
      next["parentId"] = nullptr;
      putChanged(store, EntityType::Project, std::move(next), context);
    }
    return;
  }
  // Live sections and tasks get the same `context.now` as the project, and `restoreProject` uses
  // that value as the batch key. Items deleted earlier keep their own timestamps and stay deleted
  // on restore.
  for (EntityType type : {EntityType::Section, EntityType::Task})
    for (const Record& r : store.list(type, "projectId", FieldValue(id))) {
      if (!isLive(r)) continue;
      json::object next = *r;
      next["deletedAt"] = context.now;
      putChanged(store, type, std::move(next), context);
    }
}

void restoreProject(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  Record stored = mustExist(store, EntityType::Project, id);
  if (isLive(stored)) return;
  // The project's deletion timestamp names the batch; a record belongs to it only if it is deleted
  // with exactly that value.
  const std::string batch(textOr(*stored, "deletedAt"));
  auto inBatch = [&](const json::object& r) { return !isLive(&r) && textOr(r, "deletedAt") == batch; };
  auto restore = [&](EntityType type, const json::object& r) {
    json::object next = r;
    next["deletedAt"] = nullptr;
    putChanged(store, type, std::move(next), context);
  };

  // Everything is found before anything is written: reads through a view with many pending writes
  // cost more.
  std::vector<Record> sections;
  for (Record& section : store.list(EntityType::Section, "projectId", FieldValue(id)))
    if (inBatch(*section)) sections.push_back(std::move(section));
  // The project's own tasks, then breadth-first their children of the same batch (subtasks normally
  // carry the project too; this also brings back ones that do not).
  std::vector<Record> tasks;
  // Keeps a task from being taken twice, for example a subtask found both by `projectId` and as a
  // child of a listed task.
  std::unordered_set<std::string_view> seen;
  for (Record& task : store.list(EntityType::Task, "projectId", FieldValue(id)))
    if (inBatch(*task) && seen.insert(idOf(*task)).second) tasks.push_back(std::move(task));
  // Each pass scans only the tasks added by the previous pass, and the loop stops when a pass adds
  // none. For example, 3 project tasks give a pass over [0,3); if it adds 2 children, the next
  // pass covers [3,5).
  for (std::size_t level = 0, end = tasks.size(); level < end; level = end, end = tasks.size())
    for (std::size_t i = level; i < end; ++i)
      for (Record& child : store.list(EntityType::Task, "parentId", FieldValue(idOf(*tasks[i]))))
        if (inBatch(*child) && seen.insert(idOf(*child)).second) tasks.push_back(std::move(child));

  json::object p = *stored;
  // If the parent area is missing or not live, the project comes back at the top level.
  if (!liveLookup(store, EntityType::Project, textOf(*stored, "parentId"))) p["parentId"] = nullptr;
  p["deletedAt"] = nullptr;
  // The project is written before its sections and tasks.
  putChanged(store, EntityType::Project, std::move(p), context);
  for (const Record& section : sections) restore(EntityType::Section, *section);
  for (const Record& task : tasks) restore(EntityType::Task, *task);
}

// ---- Sections ------------------------------------------------------------------------------------

args::Schema sectionNameSchema() { return args::text().max(limits::sectionName); }

args::Schema createSectionSchema() {
  using namespace args;
  return object({
      {"id", id()},
      {"projectId", id()},
      {"name", sectionNameSchema()},
      {"sortKey", orderingKeySchema()},
  });
}

// Sections cannot be created in an area. A section created in a deleted project copies that
// project's `deletedAt`, so the project's batch match in `restoreProject` includes it.
void createSection(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  requireNew(store, EntityType::Section, id);
  Record project = mustExist(store, EntityType::Project, textArg(a, "projectId"));
  if (isArea(*project))
    throw VorselError(codes::kValidation, "Sections cannot be placed in an area", {ErrorDetail{"projectId", "area"}});
  std::string name = requiredText(textArg(a, "name"), "name");
  json::object s = baseFields(id, context);
  // A section added to a deleted project is born deleted with it (and comes back with it).
  if (!isLive(project)) s["deletedAt"] = std::string(textOr(*project, "deletedAt"));
  s.emplace("projectId", a.at("projectId"));
  s.emplace("name", std::move(name));
  s.emplace("description", "");
  s.emplace("sortKey", a.at("sortKey"));
  store.put(EntityType::Section, makeRecord(std::move(s)));
}

args::Schema updateSectionSchema() {
  using namespace args;
  return object({
      {"id", id()},
      {"patch", patch({
                    {"name", sectionNameSchema()},
                    {"description", text().max(limits::sectionDescription)},
                    {"sortKey", orderingKeySchema()},
                })},
  });
}

// Same raw-then-normalise pattern as `updateProject`; `projectId` is not patchable, so a section
// never changes project here.
void updateSection(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  Record stored = mustExist(store, EntityType::Section, textArg(a, "id"));
  const json::object& patch = patchArg(a);
  json::object s = *stored;
  for (const auto& [key, value] : patch) s[key] = value;
  if (const json::value* name = patch.if_contains("name"))
    s["name"] = requiredText(std::string_view(name->get_string()), "name");
  if (const json::value* description = patch.if_contains("description"))
    s["description"] = trimText(std::string_view(description->get_string()));
  putChanged(store, EntityType::Section, std::move(s), context);
}

void deleteSection(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  Record stored = mustExist(store, EntityType::Section, id);
  if (!isLive(stored)) return;
  json::object s = *stored;
  s["deletedAt"] = context.now;
  putChanged(store, EntityType::Section, std::move(s), context);
  // The tasks stay in the project, in the group without a section.
  for (const Record& task : store.list(EntityType::Task, "sectionId", FieldValue(id))) {
    json::object next = *task;
    next["sectionId"] = nullptr;
    putChanged(store, EntityType::Task, std::move(next), context);
  }
}

void restoreSection(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  Record stored = mustExist(store, EntityType::Section, textArg(a, "id"));
  if (isLive(stored)) return;
  // Only the section comes back; tasks detached on delete keep `sectionId` null.
  json::object s = *stored;
  s["deletedAt"] = nullptr;
  putChanged(store, EntityType::Section, std::move(s), context);
}

}  // namespace

// Binds each mutation name to its argument schema and handler; archive, unarchive, delete and
// restore take only an id.
void registerProjectMutations(MutationRegistry& registry) {
  registry.add("project.create", createProjectSchema(), createProject);
  registry.add("project.update", updateProjectSchema(), updateProject);
  registry.add("project.archive", idOnly(), archiveProject);
  registry.add("project.unarchive", idOnly(), unarchiveProject);
  registry.add("project.delete", idOnly(), deleteProject);
  registry.add("project.restore", idOnly(), restoreProject);
  registry.add("section.create", createSectionSchema(), createSection);
  registry.add("section.update", updateSectionSchema(), updateSection);
  registry.add("section.delete", idOnly(), deleteSection);
  registry.add("section.restore", idOnly(), restoreSection);
}

}  // namespace vorsel::domain
