// task.create, task.update, task.move, task.delete and task.restore, and the registration of the
// whole group.
#include "tasks/task_mutations.h"

#include "model/values.h"
#include "tasks/mutation_support.h"
#include "tasks/recurrence.h"

#include <algorithm>
#include <unordered_set>

namespace vorsel {

using namespace domain;

namespace {

// A reminder has exactly one of two shapes: minutes before, or a day count plus a time of day.
args::Schema reminderSchema() {
  using namespace args;
  return oneOf({object({{"minutes", integer().min(0).max(limits::reminderBeforeMin)}}),
                object({{"days", integer().min(0).max(limits::reminderDays)}, {"time", time()}})});
}

args::Schema habitSchema() {
  using namespace args;
  auto weekday = enumOf({"MO", "TU", "WE", "TH", "FR", "SA", "SU"});
  // A tagged union on "kind". Each kind accepts only its own fields, for example timesPerWeek 1 to
  // 6 and everyNDays 2 to 30. strip drops extra keys instead of failing.
  auto schedule = tagged("kind", {
                                     {"daily", object({})},
                                     {"weekdays", object({})},
                                     {"weekends", object({})},
                                     {"weekly", object({{"day", weekday}})},
                                     {"days", object({{"days", listOf(weekday).min(1).max(7)}})},
                                     {"timesPerWeek", object({{"times", integer().min(1).max(6)}})},
                                     {"everyNDays", object({{"n", integer().min(2).max(30)}})},
                                 })
                      .strip();
  // Unknown keys of a habit are dropped, not refused: newer clients may add some.
  return object({{"schedule", schedule}, {"start", date()}}).strip();
}

args::Schema titleSchema() { return args::text().max(limits::taskTitle); }

// Ids in their first-occurrence order, repeats dropped; `skip` is left out as well.
json::array uniqueIds(const json::array& ids, std::optional<std::string_view> skip = std::nullopt) {
  json::array out;
  out.reserve(ids.size());
  std::unordered_set<std::string_view> seen;
  for (const json::value& v : ids) {
    if (!v.is_string()) continue;
    // The views in `seen` point into `ids`, which outlives the loop. For example, ["a","b","a",7]
    // with skip "b" gives ["a"].
    std::string_view id(v.get_string().data(), v.get_string().size());
    if (skip && id == *skip) continue;
    if (seen.insert(id).second) out.push_back(v);
  }
  return out;
}

std::optional<std::string_view> nullableArg(const json::object& args, std::string_view key) {
  return optionalText(args, key);
}

// ---- task.create -------------------------------------------------------------------------------

args::Schema createSchema() {
  using namespace args;
  // Every field except id, title, sortKey and daySortKey gets a default, so createTask reads them
  // with at(). daySortKey may be absent and is read with if_contains.
  return object({
      {"id", id()},
      {"title", titleSchema()},
      {"description", text().max(limits::taskDescription).orDefault("")},
      {"projectId", id().nullable().orDefault(nullptr)},
      {"sectionId", id().nullable().orDefault(nullptr)},
      {"parentId", id().nullable().orDefault(nullptr)},
      {"priority", integer().min(0).max(3).orDefault(0)},
      {"dueDate", date().nullable().orDefault(nullptr)},
      {"dueTime", time().nullable().orDefault(nullptr)},
      {"dueTz", timeZone().nullable().orDefault(nullptr)},
      {"durationMin", integer().min(1).max(limits::durationMin).nullable().orDefault(nullptr)},
      {"reminderMin", integer().min(1).max(limits::reminderMin).nullable().orDefault(nullptr)},
      {"reminders", listOf(reminderSchema()).max(limits::remindersPerTask).orDefault(json::array())},
      {"recurrenceRule", text().min(1).max(limits::recurrenceRule).nullable().orDefault(nullptr)},
      {"recurrenceMode", enumOf({"schedule", "after_completion"}).orDefault("schedule")},
      {"tagIds", listOf(id()).max(limits::tagsPerTask).orDefault(json::array())},
      {"sortKey", orderingKeySchema()},
      {"daySortKey", orderingKeySchema().nullable().optional()},
      {"habit", habitSchema().nullable().orDefault(nullptr)},
  });
}

void createTask(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  // An id that is already stored is refused, so a replayed create cannot overwrite the task.
  requireNew(store, EntityType::Task, id);
  std::string title = normaliseText(textArg(a, "title"), "title");
  // Height 0, because a new task has nothing below it. Move and restore pass the height of their
  // subtree instead.
  Placement placement = placeTask(store, nullableArg(a, "projectId"), nullableArg(a, "sectionId"),
                                  nullableArg(a, "parentId"), 0);
  json::value rule = nullptr;
  // The stored rule is the normalised text; without a rule the field stays null.
  if (auto text = optionalText(a, "recurrenceRule")) rule = normalizeRecurrenceRule(*text);

  json::object t = baseFields(id, context);
  t.emplace("title", std::move(title));
  t.emplace("description", a.at("description"));
  // The three placement keys start as null and then receive whatever placeTask resolved.
  t.emplace("projectId", nullptr);
  t.emplace("sectionId", nullptr);
  t.emplace("parentId", nullptr);
  applyPlacement(t, placement);
  t.emplace("status", "open");
  t.emplace("priority", a.at("priority"));
  t.emplace("dueDate", a.at("dueDate"));
  t.emplace("dueTime", a.at("dueTime"));
  t.emplace("dueTz", a.at("dueTz"));
  t.emplace("deadlineDate", nullptr);
  t.emplace("durationMin", a.at("durationMin"));
  t.emplace("reminderMin", a.at("reminderMin"));
  // Reminders are stored deduplicated, ordered by lead and capped.
  t.emplace("reminders", normaliseReminders(a.at("reminders").get_array()));
  t.emplace("recurrenceRule", std::move(rule));
  t.emplace("recurrenceMode", a.at("recurrenceMode"));
  // Repeated tag ids are dropped, but the ids are not checked against stored tags, unlike
  // task.addTag.
  t.emplace("tagIds", uniqueIds(a.at("tagIds").get_array()));
  t.emplace("sortKey", a.at("sortKey"));
  const json::value* daySortKey = a.if_contains("daySortKey");
  t.emplace("daySortKey", daySortKey ? *daySortKey : json::value(nullptr));
  t.emplace("completedAt", nullptr);
  t.emplace("marks", json::array());
  t.emplace("habit", a.at("habit"));
  // Fields that create does not accept start empty; task.update can set them.
  t.emplace("focusMs", 0);
  t.emplace("assigneeId", nullptr);
  t.emplace("assigneeIds", json::array());
  t.emplace("blockedBy", json::array());
  // Runs once all the date fields are in place.
  keepDatesConsistent(t);
  store.put(EntityType::Task, makeRecord(std::move(t)));
}

// ---- task.update -------------------------------------------------------------------------------

args::Schema updateSchema() {
  using namespace args;
  // The status patch is limited to open and in_progress; done and canceled are reached only
  // through the completion mutations.
  return object({
      {"id", id()},
      {"patch", patch({
                    {"title", titleSchema()},
                    {"description", text().max(limits::taskDescription)},
                    {"priority", integer().min(0).max(3)},
                    {"status", enumOf({"open", "in_progress"})},
                    {"dueDate", date().nullable()},
                    {"dueTime", time().nullable()},
                    {"dueTz", timeZone().nullable()},
                    {"deadlineDate", date().nullable()},
                    {"durationMin", integer().min(1).max(limits::durationMin).nullable()},
                    {"reminderMin", integer().min(1).max(limits::reminderMin).nullable()},
                    {"reminders", listOf(reminderSchema()).max(limits::remindersPerTask)},
                    {"recurrenceRule", text().min(1).max(limits::recurrenceRule).nullable()},
                    {"recurrenceMode", enumOf({"schedule", "after_completion"})},
                    {"daySortKey", orderingKeySchema().nullable()},
                    {"habit", habitSchema().nullable()},
                    {"focusMs", integer().min(0).max(2'000'000'000)},
                    {"assigneeId", id().nullable()},
                    {"assigneeIds", listOf(id()).max(limits::assignees)},
                    {"blockedBy", listOf(id()).max(limits::blockedBy)},
                })},
  });
}

bool isClosedStatus(std::string_view status) { return status == "done" || status == "canceled"; }

// Copies the patch as it is, then replaces the fields that need normalising. keepDatesConsistent
// runs last so it sees the final values.
void updateTask(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  Record stored = mustExist(store, EntityType::Task, id);
  const json::object& patch = patchArg(a);
  json::object t = *stored;
  const bool closed = isClosedStatus(textOr(*stored, "status"));
  for (const auto& [key, value] : patch) {
    // A closed task keeps its status, while the rest of the patch still applies.
    if (key == "status" && closed) continue;  // only task.reopen reopens
    t[key] = value;
  }
  if (const json::value* title = patch.if_contains("title"))
    t["title"] = normaliseText(std::string_view(title->get_string()), "title");
  if (const json::value* reminders = patch.if_contains("reminders"))
    t["reminders"] = normaliseReminders(reminders->get_array());
  // assigneeIds wins when both are sent: ["u2","u1","u2"] becomes ["u2","u1"], and assigneeId
  // becomes "u2", or null for an empty list.
  if (const json::value* ids = patch.if_contains("assigneeIds")) {
    json::array unique = uniqueIds(ids->get_array());
    t["assigneeId"] = unique.empty() ? json::value(nullptr) : unique.front();
    t["assigneeIds"] = std::move(unique);
  } else if (const json::value* assignee = patch.if_contains("assigneeId")) {
    // With only assigneeId, the list becomes [assigneeId], or [] for null.
    t["assigneeIds"] = assignee->is_null() ? json::array() : json::array{*assignee};
  }
  if (const json::value* blockers = patch.if_contains("blockedBy"))
    t["blockedBy"] = uniqueIds(blockers->get_array(), id);
  if (const json::value* rule = patch.if_contains("recurrenceRule")) {
    // The null rule was already copied by the loop above; here the habit is cleared as well.
    if (rule->is_null())
      t["habit"] = nullptr;  // a task that stops repeating stops being a habit
    else
      t["recurrenceRule"] = normalizeRecurrenceRule(std::string_view(rule->get_string()));
  }
  keepDatesConsistent(t);
  putChanged(store, EntityType::Task, std::move(t), context);
}

// ---- task.move ---------------------------------------------------------------------------------

args::Schema moveSchema() {
  using namespace args;
  return object({
      {"id", id()},
      {"projectId", id().nullable()},
      {"sectionId", id().nullable()},
      {"parentId", id().nullable()},
      {"sortKey", orderingKeySchema()},
  });
}

// Checks for a cycle, resolves the placement using the subtree height, writes the task, and then
// moves its descendants to the same project and section.
void moveTask(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  Record stored = mustExist(store, EntityType::Task, id);
  std::vector<Record> subtree = descendants(store, id);
  if (auto parent = nullableArg(a, "parentId")) {
    // Moving a task under itself or under any of its descendants throws before anything is
    // written.
    bool inside = *parent == id || std::any_of(subtree.begin(), subtree.end(), [&](const Record& d) {
                    return idOf(*d) == *parent;
                  });
    if (inside)
      throw VorselError(codes::kValidation, "A task cannot be moved inside itself", {ErrorDetail{"parentId", "cycle"}});
  }
  // Only live descendants count toward the height, so deleted ones do not limit how deep the task
  // can go.
  const int height = subtreeHeight(store, id, [](const json::object& t) { return isLive(&t); });
  Placement placement =
      placeTask(store, nullableArg(a, "projectId"), nullableArg(a, "sectionId"), nullableArg(a, "parentId"), height);

  json::object t = *stored;
  applyPlacement(t, placement);
  t["sortKey"] = a.at("sortKey");
  putChanged(store, EntityType::Task, std::move(t), context);

  // Descendants keep their parentId, so the tree keeps its shape; only project and section follow
  // the move.
  const json::value projectId = nullableText(viewOf(placement.projectId));
  const json::value sectionId = nullableText(viewOf(placement.sectionId));
  for (const Record& d : subtree) {
    const bool sameProject = sameText(*d, "projectId", viewOf(placement.projectId));
    const bool sameSection = sameText(*d, "sectionId", viewOf(placement.sectionId));
    // Descendants already in the new project and section are not rewritten.
    if (sameProject && sameSection) continue;
    json::object next = *d;
    next["projectId"] = projectId;
    next["sectionId"] = sectionId;
    putChanged(store, EntityType::Task, std::move(next), context);
  }
}

// ---- task.delete / task.restore ------------------------------------------------------------------

args::Schema idOnlySchema() { return args::object({{"id", args::id()}}); }

// The task and all its live descendants get the same deletedAt, which restoreTask later uses to
// find this batch. Descendants deleted earlier keep their older time.
void deleteTask(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  Record stored = mustExist(store, EntityType::Task, id);
  // Deleting a task that is already deleted leaves its time unchanged.
  if (!isLive(stored)) return;
  json::object t = *stored;
  t["deletedAt"] = context.now;
  putChanged(store, EntityType::Task, std::move(t), context);
  for (const Record& d : descendants(store, id)) {
    if (!isLive(d)) continue;
    json::object next = *d;
    next["deletedAt"] = context.now;
    putChanged(store, EntityType::Task, std::move(next), context);
  }
}

void restoreTask(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  Record stored = mustExist(store, EntityType::Task, id);
  if (isLive(stored)) return;
  // The deletion time names the batch to bring back.
  const std::string batch(textOr(*stored, "deletedAt"));
  auto inBatch = [&](const json::object& t) { return textOr(t, "deletedAt") == batch; };
  // The height of what will be live afterwards: the subtree deleted in the same batch comes back
  // with the task, so it has to fit under the new parent too.
  const int height = subtreeHeight(store, id, [&](const json::object& t) { return isLive(&t) || inBatch(t); });
  // The stored project, section and parent are checked again, with the height of the subtree that
  // will come back.
  Placement placement = placeTask(store, textOf(*stored, "projectId"), textOf(*stored, "sectionId"),
                                  textOf(*stored, "parentId"), height);
  json::object t = *stored;
  applyPlacement(t, placement);
  t["deletedAt"] = nullptr;
  putChanged(store, EntityType::Task, std::move(t), context);

  const json::value projectId = nullableText(viewOf(placement.projectId));
  const json::value sectionId = nullableText(viewOf(placement.sectionId));
  for (const Record& d : descendants(store, id)) {
    // Only descendants deleted in the same batch return. If a child was deleted at T1 and the task
    // at T2, restoring the task leaves the child deleted.
    if (isLive(d) || !inBatch(*d)) continue;
    json::object next = *d;
    next["deletedAt"] = nullptr;
    next["projectId"] = projectId;
    next["sectionId"] = sectionId;
    putChanged(store, EntityType::Task, std::move(next), context);
  }
}

}  // namespace

// The field name is passed on so that a failing title can name its field.
std::string normaliseText(std::string_view text, std::string_view field) { return requiredText(text, field); }

namespace domain {

void registerTaskEditMutations(MutationRegistry& registry) {
  registry.add("task.create", createSchema(), createTask);
  registry.add("task.update", updateSchema(), updateTask);
  registry.add("task.move", moveSchema(), moveTask);
  registry.add("task.delete", idOnlySchema(), deleteTask);
  registry.add("task.restore", idOnlySchema(), restoreTask);
}

}  // namespace domain

// Registers the four groups of project, tag, task-edit and task-completion mutations with one
// registry in one call.
void registerTaskMutations(MutationRegistry& registry) {
  registerProjectMutations(registry);
  registerTagMutations(registry);
  registerTaskEditMutations(registry);
  registerTaskCompletionMutations(registry);
}

}  // namespace vorsel
