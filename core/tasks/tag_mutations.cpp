// tag.* and the two task mutations that edit a task's tag list.
//
// Tag ids are derived from the workspace and the normalised name, so two devices that create #Work
// and work make the same tag: creating it again is harmless, and creating it after a deletion
// revives it. A deleted tag stays in the tag lists of tasks.
#include "model/ids.h"
#include "model/schemas.h"
#include "model/values.h"
#include "tasks/mutation_support.h"
#include "tasks/task_mutations.h"

namespace vorsel::domain {

namespace {

// Whitespace, "#" and "№" are refused outright; an empty name passes here and is refused by the
// handler with its own message.
args::Schema tagNameSchema() {
  // The check gets the rule name and message. Its predicate lets "" through so that tagName can
  // refuse it with the "required" detail.
  return args::text().max(limits::tagName).check(std::string(rules::kTagName), std::string(kTagNameMessage),
                                                 [](const json::value& v) {
                                                   std::string_view name = v.get_string();
                                                   return name.empty() || isValidTagName(name);
                                                 });
}

// Returns the trimmed text, which is what gets stored. An input that trims to nothing throws.
std::string tagName(std::string_view raw) {
  std::string_view name = trimText(raw);
  if (name.empty())
    throw VorselError(codes::kValidation, "Tag name cannot be empty", {ErrorDetail{"name", "required"}});
  return std::string(name);
}

args::Schema createTagSchema() {
  using namespace args;
  return object({
      {"id", id()},
      {"name", tagNameSchema()},
      {"color", colour().orDefault("ocean")},
      {"sortKey", orderingKeySchema()},
  });
}

// Looks up the id first. A stored record with this id and a different normalised name throws. The
// same name on a live record changes nothing. The same name on a deleted record is revived by
// clearing deletedAt only, so the colour and sortKey sent with this call are ignored in both
// cases.
void createTag(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  std::string name = tagName(textArg(a, "name"));
  if (Record stored = store.get(EntityType::Tag, id)) {
    if (normaliseTagName(textOr(*stored, "name")) != normaliseTagName(name))
      throw VorselError(codes::kValidation, "Tag id is already used by another tag", {ErrorDetail{"id", "unique"}});
    if (isLive(stored)) return;  // the same tag, already there: it keeps its first spelling
    json::object revived = *stored;
    revived["deletedAt"] = nullptr;
    putChanged(store, EntityType::Tag, std::move(revived), context);
    return;
  }
  json::object t = baseFields(id, context);
  t.emplace("name", std::move(name));
  // "color" is always present here because the schema gives it a default.
  t.emplace("color", a.at("color"));
  t.emplace("sortKey", a.at("sortKey"));
  store.put(EntityType::Tag, makeRecord(std::move(t)));
}

args::Schema updateTagSchema() {
  using namespace args;
  return object({
      {"id", id()},
      {"patch", patch({
                    {"name", tagNameSchema()},
                    {"color", colour()},
                    {"sortKey", orderingKeySchema()},
                })},
  });
}

// Patch keys are copied as they are, and then a patched name is replaced by its trimmed form. A
// name that trims to empty throws before anything is written. The new name is not checked against
// other tags.
void updateTag(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  Record stored = mustExist(store, EntityType::Tag, textArg(a, "id"));
  const json::object& patch = patchArg(a);
  json::object t = *stored;
  for (const auto& [key, value] : patch) t[key] = value;
  if (const json::value* name = patch.if_contains("name")) t["name"] = tagName(std::string_view(name->get_string()));
  putChanged(store, EntityType::Tag, std::move(t), context);
}

// A tag that is already deleted keeps its first deletedAt. Tasks keep its id in their tagIds.
void deleteTag(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  Record stored = mustExist(store, EntityType::Tag, textArg(a, "id"));
  if (!isLive(stored)) return;
  json::object t = *stored;
  t["deletedAt"] = context.now;
  putChanged(store, EntityType::Tag, std::move(t), context);
}

// ---- A task's tags -----------------------------------------------------------------------------

args::Schema taskTagSchema() { return args::object({{"id", args::id()}, {"tagId", args::id()}}); }

// Entries that are not strings never match.
bool listsId(const json::array& ids, std::string_view id) {
  for (const json::value& v : ids)
    if (v.is_string() && v.get_string() == id) return true;
  return false;
}

// Returns a copy, so edits do not reach the stored record. A missing field or one that is not an
// array gives an empty list.
json::array tagIdsOf(const json::object& task) {
  const json::value* v = task.if_contains("tagIds");
  return v && v->is_array() ? v->get_array() : json::array();
}

void addTag(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  Record stored = mustExist(store, EntityType::Task, textArg(a, "id"));
  const std::string_view tagId = textArg(a, "tagId");
  json::array ids = tagIdsOf(*stored);
  // A tag already listed, or an id with no stored tag, is a silent no-op. store.get also returns
  // deleted tags, so a deleted tag can still be added.
  if (listsId(ids, tagId) || !store.get(EntityType::Tag, tagId)) return;
  // The limit is checked before appending: with a limit of L, a task holding L tags throws, and
  // one holding L-1 reaches L.
  if (ids.size() >= static_cast<std::size_t>(limits::tagsPerTask))
    throw VorselError(codes::kValidation, "A task can have at most " + std::to_string(limits::tagsPerTask) + " tags",
                      {ErrorDetail{"tagIds", "max"}});
  ids.emplace_back(tagId);
  json::object t = *stored;
  t["tagIds"] = std::move(ids);
  putChanged(store, EntityType::Task, std::move(t), context);
}

void removeTag(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  Record stored = mustExist(store, EntityType::Task, textArg(a, "id"));
  const std::string_view tagId = textArg(a, "tagId");
  json::array ids = tagIdsOf(*stored);
  // If the id is not listed, nothing is written. Otherwise every copy of the id is removed, and
  // entries that are not strings are kept.
  if (!listsId(ids, tagId)) return;
  json::array kept;
  for (const json::value& v : ids)
    if (!(v.is_string() && v.get_string() == tagId)) kept.push_back(v);
  json::object t = *stored;
  t["tagIds"] = std::move(kept);
  putChanged(store, EntityType::Task, std::move(t), context);
}

}  // namespace

// These are the mutation names that clients send; each one is paired with the schema its arguments
// are checked against.
void registerTagMutations(MutationRegistry& registry) {
  registry.add("tag.create", createTagSchema(), createTag);
  registry.add("tag.update", updateTagSchema(), updateTag);
  registry.add("tag.delete", args::object({{"id", args::id()}}), deleteTag);
  registry.add("task.addTag", taskTagSchema(), addTag);
  registry.add("task.removeTag", taskTagSchema(), removeTag);
}

}  // namespace vorsel::domain
