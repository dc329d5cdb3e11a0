// The task, project, section and tag mutations: the single definition of the planning rules.
//
// Each mutation is a name, an argument schema and a handler (see replica/mutations.h). The handler
// is a deterministic function of what it reads through the MutationStoreView, the validated
// arguments and the context {userId, workspaceId, now}: it never reads a clock or makes an id, so the
// device runs it at once, replays it in every rebase, and the service applies the very same handler
// to its own copy. Every updatedAt, deletedAt and completedAt one mutation writes carries the
// context's `now`; records deleted together therefore share one deletedAt, which restore relies on.
// Handlers never remove a record: deletion is the deletedAt timestamp.
//
// Arguments are validated before a handler runs (unknown keys rejected, defaults filled in); a
// failure is VALIDATION_ERROR "Invalid arguments for <name>" with one detail {path, rule} per issue.
// Handlers raise VorselError: VALIDATION_ERROR for broken rules (empty text, an area holding tasks,
// cycles, tag limits, tag id clashes, recurrence rules), NOT_FOUND "<type> <id> not found" for a
// must-exist lookup, CONFLICT "<type> <id> already exists" {id, unique} for a taken id.
//
// Re-applying a mutation that has already been applied is harmless: a creation fails with CONFLICT,
// archive/unarchive/delete/restore first check the target state, completion checks the status, the
// occurrence date and the completion id, and its undo checks the completion record or the
// completion time.
//
//   project.create    id, name, kind=project, parentId=null, color=ocean, icon=null, sortKey
//   project.update    id, patch{name, description, color, icon, status, deadlineDate, parentId,
//                     sortKey, noSectionName}
//   project.archive / project.unarchive / project.delete / project.restore    id
//   section.create    id, projectId, name, sortKey
//   section.update    id, patch{name, description, sortKey}
//   section.delete / section.restore    id
//   tag.create        id, name, color=ocean, sortKey (create or revive)
//   tag.update        id, patch{name, color, sortKey}
//   tag.delete        id
//   task.create       id, title, description="", projectId/sectionId/parentId=null, priority=0,
//                     dueDate/dueTime/dueTz=null, durationMin=null, reminderMin=null, reminders=[],
//                     recurrenceRule=null, recurrenceMode=schedule, tagIds=[], sortKey, daySortKey?,
//                     habit=null
//   task.update       id, patch{title, description, priority, status (open|in_progress), dueDate,
//                     dueTime, dueTz, deadlineDate, durationMin, reminderMin, reminders,
//                     recurrenceRule, recurrenceMode, daySortKey, habit, focusMs, assigneeId,
//                     assigneeIds, blockedBy}
//   task.move         id, projectId, sectionId, parentId (nullable, required), sortKey
//   task.complete     id, completionId, occurrenceDate (nullable), completedOn
//   task.undoComplete id, completionId, previousDueDate (nullable), previousStatus, completedAt
//                     (nullable), doneSubtasks? (at most 500 ids)
//   task.reopen / task.delete / task.restore    id
//   task.addTag / task.removeTag    id, tagId
//
// Placement (task.create, task.move, task.restore): a task never sits deeper than three parent
// links; one that would climbs to the nearest ancestor with room, else becomes top-level. A missing
// or deleted parent, project or section is never an error: the task falls back a level, down to the
// inbox. A subtask always carries its parent's project and section.
//
// Thread safety: the functions here are pure; registering is done once at start-up.
#pragma once

#include "model/record.h"
#include "replica/mutations.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorsel {

// Registers the 23 mutations above. Throws std::logic_error when one is already registered.
void registerTaskMutations(MutationRegistry& registry);

// A title or name as stored: every run of whitespace (any Unicode space, tab or line break) becomes
// one space and the ends are trimmed. Raises VALIDATION_ERROR "Text cannot be empty"
// {path = `field`, rule "required"} when nothing is left.
std::string normaliseText(std::string_view text, std::string_view field);

// The lead of a reminder entry, used only to order a list: {minutes} → the minutes; {days, time} →
// days × 1440 + (1440 − the time in minutes).
std::int64_t reminderLead(const json::object& reminder);

// A task's reminder list as stored: entries equal to an earlier one dropped (same minutes, or same
// days and time), the rest ordered by lead, largest first (equal leads keep their order), cut to 10.
// The entries must already be valid reminders.
json::array normaliseReminders(const json::array& reminders);

}  // namespace vorsel
