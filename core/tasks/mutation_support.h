// Pieces the task, project, section, tag and note handlers share: argument access, the two kinds of
// lookup, new-record base fields, text normalisation, the task tree (depth, height, subtree walk) and
// placement. Internal to the handlers; the module's contract is task_mutations.h.
//
// Everything here reads and writes only through the MutationStoreView it is given and takes the
// time from the MutationContext, so the handlers built on it stay deterministic.
#pragma once

#include "model/errors.h"
#include "model/limits.h"
#include "model/record.h"
#include "replica/args.h"
#include "replica/mutations.h"
#include "store/entity_store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel::domain {

// ---- Arguments ---------------------------------------------------------------------------------

// The text of a validated argument that the schema guarantees to be a text.
std::string_view textArg(const json::object& args, std::string_view key);
// The text of a nullable argument; nothing for null or absent.
std::optional<std::string_view> optionalText(const json::object& object, std::string_view key);
// The patch object of an "update" mutation.
const json::object& patchArg(const json::object& args);

// Argument schemas shared by several mutations.
args::Schema orderingKeySchema();  // 1 to 128 characters

// ---- Lookups -----------------------------------------------------------------------------------

// The entity in any state; NOT_FOUND "<type> <id> not found" when there is none.
Record mustExist(const MutationStoreView& store, EntityType type, std::string_view id);
// The entity when it exists and is live; null for a null id, a missing or a deleted entity.
Record liveLookup(const MutationStoreView& store, EntityType type, std::optional<std::string_view> id);
// CONFLICT "<type> <id> already exists" when the id is taken in any state.
void requireNew(const MutationStoreView& store, EntityType type, std::string_view id);

// The record's `id`.
std::string_view idOf(const json::object& record);
// Whether the nullable text `key` of `record` equals `value` (both absent/null counts as equal).
bool sameText(const json::object& record, std::string_view key, std::optional<std::string_view> value);
inline json::value nullableText(std::optional<std::string_view> text) {
  return text ? json::value(json::string(*text)) : json::value(nullptr);
}
inline std::optional<std::string_view> viewOf(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// ---- Writing -----------------------------------------------------------------------------------

// The common fields of a new record, in their fixed order: id, workspaceId, createdBy, createdAt,
// updatedAt (both `now`), deletedAt null.
json::object baseFields(std::string_view id, const MutationContext& context);

// Stores `record` with `updatedAt` = now.
void putChanged(MutationStoreView& store, EntityType type, json::object record, const MutationContext& context);

// ---- Text --------------------------------------------------------------------------------------

// Titles and names as stored: every run of whitespace becomes one space, the ends are trimmed.
// Empty afterwards: VALIDATION_ERROR "Text cannot be empty" {field, required}.
std::string requiredText(std::string_view text, std::string_view field);

// ---- Tasks -------------------------------------------------------------------------------------

// Parent links above the task, followed through stored tasks in any state, at most 4.
int taskDepth(const MutationStoreView& store, const json::object& task);

// Levels of descendants below the task that `keep` accepts (a descendant is reached only through
// accepted ones), counted breadth-first and stopped after 4 levels.
template <class Keep>
int subtreeHeight(const MutationStoreView& store, std::string_view taskId, Keep keep);

// Every descendant of the task, breadth-first through the parentId index, deleted ones included.
// Each task is visited once even when stored links form a loop.
std::vector<Record> descendants(const MutationStoreView& store, std::string_view taskId);

// A no-due-date task has no time or zone; a no-time task has no zone.
void keepDatesConsistent(json::object& task);

// Where a task lands: (projectId, sectionId, parentId), any of them null.
struct Placement {
  std::optional<std::string> projectId;
  std::optional<std::string> sectionId;
  std::optional<std::string> parentId;
};

// Places a subtree of height `height` at the requested spot: under the requested parent when it is
// live and deep enough room is left, else under its nearest live ancestor with room, else top-level
// in the requested project (and section, when it belongs to that project), else in the inbox.
// VALIDATION_ERROR "Tasks cannot be placed in an area" {projectId, area} when the project is an area.
Placement placeTask(const MutationStoreView& store, std::optional<std::string_view> projectId,
                    std::optional<std::string_view> sectionId, std::optional<std::string_view> parentId,
                    int height);

// Writes the placement's fields into a task record.
void applyPlacement(json::object& task, const Placement& placement);

// ---- Registration of the groups (task_mutations.cpp calls them) ----------------------------------

void registerProjectMutations(MutationRegistry& registry);   // project.* and section.*
void registerTagMutations(MutationRegistry& registry);       // tag.*, task.addTag, task.removeTag
void registerTaskEditMutations(MutationRegistry& registry);  // task.create/update/move/delete/restore
void registerTaskCompletionMutations(MutationRegistry& registry);  // complete, undoComplete, reopen

// ---- Template definitions ------------------------------------------------------------------------

template <class Keep>
int subtreeHeight(const MutationStoreView& store, std::string_view taskId, Keep keep) {
  std::vector<std::string> frontier{std::string(taskId)};
  int height = 0;
  while (!frontier.empty() && height < 4) {
    std::vector<std::string> next;
    for (const auto& id : frontier)
      for (const Record& child : store.list(EntityType::Task, "parentId", FieldValue(std::string_view(id))))
        if (keep(*child)) next.emplace_back(idOf(*child));
    if (next.empty()) break;
    ++height;
    frontier = std::move(next);
  }
  return height;
}

}  // namespace vorsel::domain
