// The live queries of the task pages, and the collapsed state of their groups.
//
// Every query answers JSON ready to render. Task lists are arrays of rows (see `writeTaskRow` in
// view_texts.h). A list that can be reordered carries its order: `sort` (`manual`, `time`,
// `priority`, `name`, looked up by the page's route and, for a section group, its section key;
// `viewKey` is the page's key in the `sorts` preference),
// `draggable` (only in `manual` order) and `dragHint` (the reason dragging is off, else null). Pages
// reorder through the engine call "tasks.reorder" with the ids of the list as shown and `keyField`.
//
//   "tasks.today" {route = "/today"}
//     {date, title, subtitle (today's long date), sort, draggable, dragHint, keyField "daySortKey",
//      progress {done, total, text} | null, completedToday,
//      overdue {title, count, moveAll, rows}, today {rows}, autofocus, empty {title, text} | null}
//   "tasks.upcoming" {route = "/upcoming"}
//     {from, to, quickAddDate (tomorrow), sort, draggable, dragHint, keyField "daySortKey",
//      previewHint, days [{date, title, relative, rows, previews}], empty {title, text} | null}
//     `previews` are future occurrences (rows with `preview` true), shown after the real tasks.
//   "tasks.calendar" {dates [Date…]} or {from, to}
//     {days [{date, title, relative, timed, untimed}]} (occurrences when `repeatsAhead` is on)
//   "tasks.dayCounts" {from, to}  {counts {Date: active tasks due that day}}
//   "tasks.inbox" {route = "/inbox", includeProjects = false}
//     {title, subtitle (task count), count, sort, draggable, dragHint, keyField "sortKey", rows,
//      empty {title, text} | null}
//   "tasks.project" {projectId, route = "/projects/" + id}
//     {found, project {id, name, description, color, icon, kind, archived, noSectionName} | null,
//      layout, keepCompleted, completedToggle, progress {done, total, text} | null, hasSections,
//      groups [{key (the sort key of the group), sectionId | null, title, description, count,
//               collapsed, collapseKey, sort, draggable, dragHint, rows}],
//      empty {title, text} | null}
//   "tasks.projects" {}  {projects [{id, name, color, icon, active, done, text, ratio}] (kind
//      `project`, manual order), archived [{id, name, color, text}] (archived projects, manual
//      order), areas [{id, name, color}]}
//   "tasks.subtasks" {parentId, includeDone = true}  {parentId, collapsed, progress | null, rows}
//   "tasks.logbook" {}  {groups [{date, title, relative, rows}], empty {title, text} | null}
//   "tasks.trash" {}  {title, subtitle, entries [{type, id, title, deletedAt}], empty | null}
//   "tasks.counts" {}  {today (due today and overdue, active), inbox (active inbox tasks)}
//   "tasks.tags" {}  {tags [{id, name, color}]}
#pragma once

#include "live/live_queries.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class LocalKeyStore;

// Registers every task query on `queries`.
void defineTaskQueries(LiveQueries& queries);

// ---- Collapsed state ----
// A section group is closed while "vorsel.collapsed." + group key holds "1"; the group key is
// "section." + section id, or "no-section." + project id for the group without a section. Subtask
// lists under rows are closed while their task id is in the JSON list under
// "vorsel:collapsed-subtasks" (the newest 500 kept).

inline constexpr std::string_view kCollapsedPrefix = "vorsel.collapsed.";
inline constexpr std::string_view kCollapsedSubtasksKey = "vorsel:collapsed-subtasks";
inline constexpr std::size_t kCollapsedSubtasksLimit = 500;

std::string sectionGroupKey(std::string_view sectionId);
std::string noSectionGroupKey(std::string_view projectId);

bool isGroupCollapsed(const LocalKeyStore* keys, std::string_view groupKey);
void setGroupCollapsed(LocalKeyStore& keys, std::string_view groupKey, bool collapsed);

std::vector<std::string> collapsedSubtasks(const LocalKeyStore* keys);
void setSubtasksCollapsed(LocalKeyStore& keys, std::string_view taskId, bool collapsed);

}  // namespace vorsel
