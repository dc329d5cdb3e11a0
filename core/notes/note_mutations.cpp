/*
 * Registers the note mutations "note.create", "note.update", "note.delete" and "note.restore",
 * each with an argument schema and a handler that reads and writes note records through the
 * mutation store view. Create and update both resolve the project against live projects. Update
 * recomputes space, inCloud and the links from the merged record, so a note with a project is
 * always in the list and only a cloud note, or a list note shown in the cloud, keeps links. Delete
 * and restore only set or clear deletedAt.
 */
#include "notes/note_mutations.h"

#include "model/limits.h"
#include "model/values.h"
#include "tasks/mutation_support.h"

#include <unordered_set>

namespace vorsel {

using namespace domain;

namespace {

args::Schema spaceSchema() { return args::enumOf({"list", "cloud", "vault"}); }
// Cloud positions are integers within ±1,000,000, or null.
args::Schema positionSchema() { return args::integer().min(-1'000'000).max(1'000'000).nullable(); }
args::Schema titleSchema() { return args::text().max(limits::noteTitle); }
args::Schema bodySchema() { return args::text().max(limits::noteBody); }

// A project a note may be attached to: an existing, live one; anything else means none.
json::value resolveProject(const MutationStoreView& store, std::optional<std::string_view> projectId) {
  // An absent, missing or deleted project resolves to null, so the note is left unattached rather
  // than the mutation failing.
  Record project = liveLookup(store, EntityType::Project, projectId);
  return project ? json::value(json::string(*projectId)) : json::value(nullptr);
}

// ---- note.create -------------------------------------------------------------------------------

args::Schema createSchema() {
  using namespace args;
  return object({
      {"id", id()},
      {"title", titleSchema().orDefault("")},
      {"body", bodySchema().orDefault("")},
      {"projectId", id().nullable().orDefault(nullptr)},
      {"sortKey", orderingKeySchema()},
      {"space", spaceSchema().optional()},
      {"cloudX", positionSchema().optional()},
      {"cloudY", positionSchema().optional()},
  });
}

void createNote(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  // The id must not be taken yet.
  requireNew(store, EntityType::Note, id);
  json::value project = resolveProject(store, optionalText(a, "projectId"));
  std::string_view space = "list";
  // A resolved project forces the list space, and any given space is then ignored.
  if (project.is_null())
    if (auto given = optionalText(a, "space")) space = *given;
  // An absent position is stored as null.
  auto position = [&](std::string_view key) {
    const json::value* v = a.if_contains(key);
    return v ? *v : json::value(nullptr);
  };
  json::object n = baseFields(id, context);
  // The title is stored trimmed; the body is stored as given.
  n.emplace("title", trimText(textArg(a, "title")));
  n.emplace("body", a.at("body"));
  n.emplace("projectId", std::move(project));
  n.emplace("sortKey", a.at("sortKey"));
  n.emplace("space", space);
  n.emplace("cloudX", position("cloudX"));
  n.emplace("cloudY", position("cloudY"));
  // A new note starts with no links and not shown in the cloud, whatever its space.
  n.emplace("linkedTo", nullptr);
  n.emplace("linkedIds", json::array());
  n.emplace("inCloud", false);
  store.put(EntityType::Note, makeRecord(std::move(n)));
}

// ---- note.update -------------------------------------------------------------------------------

args::Schema updateSchema() {
  using namespace args;
  return object({
      {"id", id()},
      {"patch", patch({
                    {"title", titleSchema()},
                    {"body", bodySchema()},
                    {"projectId", id().nullable()},
                    {"sortKey", orderingKeySchema()},
                    {"space", spaceSchema()},
                    {"cloudX", positionSchema()},
                    {"cloudY", positionSchema()},
                    {"linkedTo", id().nullable()},
                    {"linkedIds", listOf(id()).max(limits::noteLinks)},
                    {"inCloud", boolean()},
                })},
  });
}

const json::array* arrayOf(const json::object& record, std::string_view key) {
  const json::value* v = record.if_contains(key);
  return v && v->is_array() ? &v->get_array() : nullptr;
}

bool lists(const json::array* ids, std::string_view id) {
  if (!ids) return false;
  for (const json::value& v : *ids)
    if (v.is_string() && v.get_string() == id) return true;
  return false;
}

// The links a note is asked to have, before filtering.
json::array candidateLinks(const json::object& stored, const json::object& patch) {
  // Explicit linkedIds replace the stored list. Otherwise a new linkedTo is put in front of the
  // old links so that it comes out first after filtering: old ["b","c"] with linkedTo "a" gives
  // ["a","b","c"].
  if (const json::value* given = patch.if_contains("linkedIds")) return given->get_array();
  const json::array* old = arrayOf(stored, "linkedIds");
  if (const json::value* pin = patch.if_contains("linkedTo")) {
    if (pin->is_null()) return {};  // unpinning clears every link
    json::array out{*pin};
    if (old) out.insert(out.end(), old->begin(), old->end());
    return out;
  }
  return old ? *old : json::array();
}

// Drops repeats, the note itself, notes that are missing or deleted, and notes that already link to
// this one (two notes never link to each other both ways); at most `noteLinks` are kept.
json::array filterLinks(const MutationStoreView& store, std::string_view self, const json::array& candidates) {
  json::array out;
  std::unordered_set<std::string_view> seen;
  for (const json::value& v : candidates) {
    // The limit counts only accepted links, so rejected candidates do not use up places.
    if (out.size() >= static_cast<std::size_t>(limits::noteLinks)) break;
    if (!v.is_string()) continue;
    // The views point into `candidates`, which outlives `seen`.
    std::string_view id(v.get_string().data(), v.get_string().size());
    if (id == self || !seen.insert(id).second) continue;
    Record other = store.get(EntityType::Note, id);
    // A note that already lists this one is skipped, which keeps links one-way.
    if (!isLive(other) || lists(arrayOf(*other, "linkedIds"), self)) continue;
    out.push_back(v);
  }
  return out;
}

void updateNote(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  Record stored = mustExist(store, EntityType::Note, id);
  const json::object& patch = patchArg(a);
  json::object n = *stored;
  // The patch is laid over a copy of the stored note, and the fields below are then derived again
  // from the merged result.
  for (const auto& [key, value] : patch) n[key] = value;
  if (const json::value* title = patch.if_contains("title"))
    n["title"] = trimText(std::string_view(title->get_string()));

  // The project is re-resolved only when the patch names it; otherwise the stored value stands.
  if (patch.contains("projectId")) n["projectId"] = resolveProject(store, optionalText(patch, "projectId"));
  const bool hasProject = textOf(n, "projectId").has_value();

  // A project forces the list and turns off inCloud. A note with a project patched to space
  // "cloud" ends up in the list with inCloud false and its links cleared.
  std::string space = hasProject ? "list" : std::string(textOr(n, "space", "list"));
  const json::value* inCloudValue = n.if_contains("inCloud");
  const bool inCloud = space == "list" && !hasProject && inCloudValue && inCloudValue->is_bool() &&
                       inCloudValue->get_bool();
  n["space"] = space;
  n["inCloud"] = inCloud;

  if (space == "cloud" || inCloud) {
    // Links are filtered again on every update of a linking note, even when the patch leaves them
    // alone, so links to notes deleted since then drop out. linkedTo is the first link that is
    // kept.
    json::array links = filterLinks(store, id, candidateLinks(*stored, patch));
    n["linkedTo"] = links.empty() ? json::value(nullptr) : links.front();
    n["linkedIds"] = std::move(links);
  } else {
    n["linkedTo"] = nullptr;
    n["linkedIds"] = json::array();
  }
  putChanged(store, EntityType::Note, std::move(n), context);
}

// ---- note.delete / note.restore ------------------------------------------------------------------

void setDeleted(MutationStoreView& store, const json::object& a, const MutationContext& context, bool deleted) {
  Record stored = mustExist(store, EntityType::Note, textArg(a, "id"));
  // A note already in the asked state is left untouched, so a repeated delete or restore writes
  // nothing.
  if (!isLive(stored) == deleted) return;
  json::object n = *stored;
  // A deletion records the mutation's time; a restore clears it.
  n["deletedAt"] = deleted ? json::value(context.now) : json::value(nullptr);
  putChanged(store, EntityType::Note, std::move(n), context);
}

}  // namespace

void registerNoteMutations(MutationRegistry& registry) {
  // Delete and restore share one schema that takes only the note id.
  auto idOnly = args::object({{"id", args::id()}});
  registry.add("note.create", createSchema(), createNote);
  registry.add("note.update", updateSchema(), updateNote);
  registry.add("note.delete", idOnly,
               [](MutationStoreView& store, const json::object& a, const MutationContext& context) {
                 setDeleted(store, a, context, true);
               });
  registry.add("note.restore", idOnly,
               [](MutationStoreView& store, const json::object& a, const MutationContext& context) {
                 setDeleted(store, a, context, false);
               });
}

}  // namespace vorsel
