// task.complete, task.undoComplete and task.reopen: closing a task or one occurrence of a repeating
// task, taking that back, and reopening.
//
// A repeating task is one record that moves along its series: completing it leaves a completion
// record for the occurrence and moves the record to the next date (or closes it when the series is
// over, or leaves it undated while the rule is paused). The completion id chosen by the client makes
// a completion and its undo exact even when they are replayed or arrive late.
#include "tasks/mutation_support.h"
#include "tasks/recurrence.h"
#include "tasks/task_mutations.h"

#include <unordered_set>

namespace vorsel::domain {

namespace {

bool isClosed(const json::object& task) {
  std::string_view status = textOr(task, "status");
  return status == "done" || status == "canceled";
}
bool isActive(const json::object& task) {
  std::string_view status = textOr(task, "status");
  return status == "open" || status == "in_progress";
}
bool repeats(const json::object& task) { return textOf(task, "recurrenceRule").has_value(); }

std::optional<std::string> copyText(const json::object& record, std::string_view key) {
  if (auto v = textOf(record, key)) return std::string(*v);
  return std::nullopt;
}

// ---- task.complete -------------------------------------------------------------------------------

args::Schema completeSchema() {
  using namespace args;
  return object({
      {"id", id()},
      {"completionId", id()},
      {"occurrenceDate", date().nullable()},
      {"completedOn", date()},
  });
}

void completeOnce(MutationStoreView& store, const json::object& stored, const MutationContext& context) {
  json::object t = stored;
  t["status"] = "done";
  t["completedAt"] = context.now;
  putChanged(store, EntityType::Task, std::move(t), context);
  for (const Record& d : descendants(store, idOf(stored))) {
    if (!isActive(*d)) continue;
    json::object next = *d;
    next["status"] = "done";
    next["completedAt"] = context.now;
    putChanged(store, EntityType::Task, std::move(next), context);
  }
}

// After a repeating task moved on from `oldDue`: its live, non-repeating descendants that are done
// or were due on or before `oldDue` are reopened, and the dated ones get `newDue` (when there is
// one). Subtasks follow the parent to its new date rather than shifting by the same interval.
void resetSubtasks(MutationStoreView& store, std::string_view taskId, const std::optional<std::string>& oldDue,
                   const std::optional<std::string>& newDue, const MutationContext& context) {
  for (const Record& d : descendants(store, taskId)) {
    if (!isLive(d) || repeats(*d)) continue;
    const bool done = textOr(*d, "status") == "done";
    auto due = textOf(*d, "dueDate");
    const bool dated = due && oldDue && *due <= *oldDue;
    if (!done && !(dated && newDue)) continue;
    json::object next = *d;
    if (done) {
      next["status"] = "open";
      next["completedAt"] = nullptr;
      next["marks"] = json::array();
    }
    if (dated && newDue) next["dueDate"] = *newDue;
    putChanged(store, EntityType::Task, std::move(next), context);
  }
}

void completeTask(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  const std::string_view id = textArg(a, "id");
  Record stored = mustExist(store, EntityType::Task, id);
  if (isClosed(*stored)) return;
  const std::optional<std::string> rule = copyText(*stored, "recurrenceRule");
  if (!rule) return completeOnce(store, *stored, context);

  // A completion of an occurrence that has already rolled forward (a second click, a replay from
  // another device) does nothing.
  const std::optional<std::string> oldDue = copyText(*stored, "dueDate");
  if (optionalText(a, "occurrenceDate") != viewOf(oldDue)) return;
  const std::string_view completionId = textArg(a, "completionId");
  if (store.get(EntityType::TaskCompletion, completionId)) return;

  json::object completion = baseFields(completionId, context);
  completion.emplace("taskId", id);
  completion.emplace("occurrenceDate", a.at("occurrenceDate"));
  completion.emplace("kind", "done");
  completion.emplace("completedAt", context.now);
  store.put(EntityType::TaskCompletion, makeRecord(std::move(completion)));

  int used = 0;
  for (const Record& c : store.list(EntityType::TaskCompletion, "taskId", FieldValue(id)))
    if (isLive(c)) ++used;
  const RecurrenceMode mode =
      parseRecurrenceMode(textOr(*stored, "recurrenceMode")).value_or(RecurrenceMode::Schedule);
  const std::optional<std::string> next =
      nextAfterCompletion(*rule, mode, viewOf(oldDue), textArg(a, "completedOn"), used);

  json::object t = *stored;
  if (next) {
    t["status"] = "open";
    t["dueDate"] = *next;
    t["completedAt"] = nullptr;
    putChanged(store, EntityType::Task, std::move(t), context);
    resetSubtasks(store, id, oldDue, next, context);
  } else if (isRecurrencePaused(*rule)) {
    // Waits undated until the rule is resumed.
    t["status"] = "open";
    t["dueDate"] = nullptr;
    t["dueTime"] = nullptr;
    t["dueTz"] = nullptr;
    t["completedAt"] = nullptr;
    putChanged(store, EntityType::Task, std::move(t), context);
    resetSubtasks(store, id, oldDue, std::nullopt, context);
  } else {
    // The series is over (UNTIL or COUNT).
    t["status"] = "done";
    t["completedAt"] = context.now;
    putChanged(store, EntityType::Task, std::move(t), context);
  }
}

// ---- task.undoComplete -----------------------------------------------------------------------------

args::Schema undoCompleteSchema() {
  using namespace args;
  return object({
      {"id", id()},
      {"completionId", id()},
      {"previousDueDate", date().nullable()},
      {"previousStatus", enumOf({"open", "in_progress"})},
      {"completedAt", timestamp().nullable()},
      {"doneSubtasks", listOf(id()).max(500).optional()},
  });
}

void undoRepeating(MutationStoreView& store, const json::object& stored, const json::object& a,
                   const MutationContext& context) {
  const std::string_view id = idOf(stored);
  Record completion = store.get(EntityType::TaskCompletion, textArg(a, "completionId"));
  // The record must be live and belong to this task: an undo never takes back another task's
  // occurrence.
  if (!isLive(completion) || !sameText(*completion, "taskId", id)) return;
  json::object removed = *completion;
  removed["deletedAt"] = context.now;
  putChanged(store, EntityType::TaskCompletion, std::move(removed), context);

  const std::optional<std::string> rolled = copyText(stored, "dueDate");
  const json::value& previousDue = a.at("previousDueDate");
  json::object t = stored;
  t["status"] = a.at("previousStatus");
  t["dueDate"] = previousDue;
  t["completedAt"] = nullptr;
  keepDatesConsistent(t);
  putChanged(store, EntityType::Task, std::move(t), context);

  std::unordered_set<std::string_view> wasDone;
  if (const json::value* list = a.if_contains("doneSubtasks"))
    for (const json::value& v : list->get_array()) wasDone.emplace(v.get_string().data(), v.get_string().size());
  const json::value* recordedAt = completion->if_contains("completedAt");
  const json::value completedAt = recordedAt ? *recordedAt : json::value(nullptr);
  for (const Record& d : descendants(store, id)) {
    if (repeats(*d)) continue;
    json::object next = *d;
    bool changed = false;
    if (textOr(*d, "status") == "open" && wasDone.contains(idOf(*d))) {
      next["status"] = "done";
      next["completedAt"] = completedAt;
      changed = true;
    }
    if (rolled && sameText(*d, "dueDate", *rolled)) {
      next["dueDate"] = previousDue;
      keepDatesConsistent(next);
      changed = true;
    }
    if (changed) putChanged(store, EntityType::Task, std::move(next), context);
  }
}

void undoOnce(MutationStoreView& store, const json::object& stored, const json::object& a,
              const MutationContext& context) {
  // Only the completion named by its time is taken back, never a later, separate one.
  if (textOr(stored, "status") != "done") return;
  const std::optional<std::string> closedAt = copyText(stored, "completedAt");
  if (viewOf(closedAt) != optionalText(a, "completedAt")) return;
  json::object t = stored;
  t["status"] = a.at("previousStatus");
  t["completedAt"] = nullptr;
  putChanged(store, EntityType::Task, std::move(t), context);
  for (const Record& d : descendants(store, idOf(stored))) {
    if (textOr(*d, "status") != "done" || copyText(*d, "completedAt") != closedAt) continue;
    json::object next = *d;
    next["status"] = "open";
    next["completedAt"] = nullptr;
    putChanged(store, EntityType::Task, std::move(next), context);
  }
}

void undoComplete(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  Record stored = mustExist(store, EntityType::Task, textArg(a, "id"));
  if (repeats(*stored))
    undoRepeating(store, *stored, a, context);
  else
    undoOnce(store, *stored, a, context);
}

// ---- task.reopen -----------------------------------------------------------------------------------

void reopenTask(MutationStoreView& store, const json::object& a, const MutationContext& context) {
  Record stored = mustExist(store, EntityType::Task, textArg(a, "id"));
  if (!isClosed(*stored)) return;
  json::object t = *stored;
  t["status"] = "open";
  t["completedAt"] = nullptr;
  putChanged(store, EntityType::Task, std::move(t), context);
  // An open subtask cannot sit under a closed parent: closed live ancestors reopen too.
  std::unordered_set<std::string> seen{std::string(idOf(*stored))};
  std::optional<std::string> parent = copyText(*stored, "parentId");
  while (parent && seen.insert(*parent).second) {
    Record p = store.get(EntityType::Task, *parent);
    if (!p) break;
    if (isLive(p) && isClosed(*p)) {
      json::object next = *p;
      next["status"] = "open";
      next["completedAt"] = nullptr;
      putChanged(store, EntityType::Task, std::move(next), context);
    }
    parent = copyText(*p, "parentId");
  }
}

}  // namespace

void registerTaskCompletionMutations(MutationRegistry& registry) {
  registry.add("task.complete", completeSchema(), completeTask);
  registry.add("task.undoComplete", undoCompleteSchema(), undoComplete);
  registry.add("task.reopen", args::object({{"id", args::id()}}), reopenTask);
}

}  // namespace vorsel::domain
