// The engine calls of the task action set, the undo stack and the view settings.
//
// Each action answers JSON once it has run; when the action failed (its danger toast has been shown)
// the answer is null for calls that return something and {"ok": false} for the others. Arguments of
// the wrong shape throw VALIDATION_ERROR "Invalid arguments for " + name.
//
//   tasks.createFromParsed {parsed, context?, overrides?} → {id}
//       parsed: the parser's result; context {projectId, sectionId, parentId, dueDate, pinDate};
//       overrides {projectId, sectionId, dueDate, dueTime, priority, durationMin, reminderMin,
//                  reminders, description, recurrence {rule, mode}, extraDates}
//   tasks.createFromText {text, context?, overrides?, literalRanges?} → {id}
//       the line read by the quick-add parser with the account's tags, projects and sections
//   tasks.parse {text, literalRanges?} → the parser's result (for highlighting the field)
//   dates.preview {text} → {date | null, text: "↵ " + the relative date, or "—"}  (date picker)
//   tasks.copyToDates {id, dates} → {count}        tasks.duplicate {id} → {id}
//   tasks.createFromNote {noteId} → {id}
//   tasks.complete {id, silent?} → {sound}        tasks.completeMany {ids} → {count}
//   tasks.reopen {id}   tasks.remove {id}   tasks.restore {id} → {ok}
//   tasks.removeMany {ids} → {count}
//   tasks.reschedule {ids, date | null} → {ok}
//   tasks.reorder {ids, from, to, field: "daySortKey" | "sortKey"} → {ok}
//   tasks.setPriority {id, priority}   tasks.setPriorityMany {ids, priority} → {ok}
//   tasks.setStatus {id, status: "open" | "in_progress"} → {ok}
//   tasks.saveFocusTime {id, ms} → {ok}
//   tasks.setRecurrenceEnd {id, end: {kind, date} | {kind, from} | {kind} | {kind, times}} → {ok}
//   tasks.resumeRecurrence {id} → {ok}
//   tasks.update {id, patch} → {ok}
//   tasks.move {id, projectId | null}   tasks.moveToSection {id, sectionId | null} → {ok}
//   tasks.addTag {id, name}   tasks.removeTag {id, tagId} → {ok}
//   trash.restore {items: [{type: "task" | "project" | "note", id}]} → {ok}
//   projects.create {name, color?} → {id}
//   projects.rename {id, name}   projects.setColor {id, color}   projects.setDescription {id, description}
//   projects.archive {id}   projects.remove {id}   projects.setNoSectionName {id, name}
//   projects.reorder {ids, from, to} → {ok}
//   sections.create {projectId, name} → {id}   sections.rename {id, name}   sections.remove {id} → {ok}
//   undo.last {} → {ran}          (Ctrl+Z)
//   undo.run {step} → {ran}       (a toast's "Отменить" / "Undo")
//   views.setSort {key, sort | null} → {ok}       (key: a page or section key of `sorts`)
//   views.setGroupCollapsed {key, collapsed} → {ok}  (key: "section.<id>" or "no-section.<projectId>")
//   views.setSubtasksCollapsed {taskId, collapsed} → {ok}
//   views.setProjectKeepCompleted {projectId, keep} → {ok}
//   views.setProjectLayout {projectId, layout: "list" | "board"} → {ok}
#pragma once

#include "actions/feedback.h"
#include "actions/task_actions.h"
#include "live/engine_calls.h"

#include <functional>

namespace vorsel {

class DayClock;
class LocalKeyStore;
class PreferencesStore;

EngineCalls taskActionCalls(TaskActions& actions, UndoFeedback& undo);
// The same calls for a host whose action set changes with the signed-in account: each call asks for
// the current one (the getters throw VorselError when no account is open).
EngineCalls taskActionCalls(std::function<TaskActions&()> actions, std::function<UndoFeedback&()> undo);

// The view settings: orders, collapsed groups, per-project flags. The queries that read them are
// told at once.
EngineCalls viewSettingCalls(LiveQueries& queries, PreferencesStore& preferences, LocalKeyStore& keys);
// The same with the queries of the current account, or null when none is open (the settings are
// the device's and are written either way).
EngineCalls viewSettingCalls(std::function<LiveQueries*()> queries, PreferencesStore& preferences, LocalKeyStore& keys);

// Everything the task pages call, in one table: the actions and the undo stack, the view settings,
// the live queries ("query.watch", "query.unwatch", "query.run"; `push` hears later results) and the
// day clock ("clock.today", "clock.recheck").
struct TaskPageParts {
  TaskActions& actions;
  UndoFeedback& undo;
  LiveQueries& queries;
  PreferencesStore& preferences;
  LocalKeyStore& keys;
  DayClock& clock;
};
EngineCalls taskPageCalls(TaskPageParts parts,
                          std::function<void(LiveQueries::Handle handle, const LiveQueries::Result& result)> push);

}  // namespace vorsel
