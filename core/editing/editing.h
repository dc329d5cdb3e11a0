// The task editors: the quick-add field, the task panel, the date picker, the time and duration
// inputs, the repeat and end editors and the reminder editor. Pages draw them; this module computes
// what they show and turns what the user typed or chose into task actions.
//
// Live queries (registered by `defineEditingQueries`):
//
//   "tasks.panel" {id}
//     {found, id, title, description, status, closed, priority, focusable (the timer's "single task"
//      button: active, no blocker still open), parent {id, title} | null,
//      due {date, text, tone} | null, time {value, text} | null, duration {minutes, text} | null,
//      repeat {rule, mode, text, habit} | null,
//      end {kind, date, times, min, hint | null, waiting, defaults {until, count, pause}} | null
//          (repeating tasks that are not habits),
//      reminders {available, hasTime, summary, dimmed, entries [{index, text, stored}], hint | null,
//                 full, limitText | null, defaultTime, minuteChoices [{minutes, text}],
//                 dayChoices [{days, text}]},
//      tags [{id, name, color}], project {id, name, color} | null, section {id, name} | null,
//      places [{id, name, color, sections [{id, name}]}]}
//   "quickAdd.places" {}
//     {projects [{id, name, color, sections [{id, name}]}], tags [{id, name}]}   what "@", "@…/" and
//     "#" complete: projects of kind `project` that are not archived, their live sections, live tags
//   "dates.month" {month "YYYY-MM"}
//     {month, title, previous, next, weekdays [names, Monday first],
//      weeks [[{date, day, inMonth, today, past, count}]]}   (count: active tasks due that day)
//
// Engine calls (`editingCalls`):
//
//   quickAdd.parse {text, literalRanges?}
//       → {title, spans [{start, end, kind}], chips [{start, end, kind, label}], hint | null,
//          values {dueDate, dueTime, priority, projectId, durationMin, extraDates}}
//   quickAdd.create {text, literalRanges?, place {defaults, undated, view?}, overrides?}
//       → {id, landed {message, route, action} | null} | {error} (a parse without a title) | null
//         (the action failed; its toast was shown). `landed` says where the task went when the
//         place's page (`view`, see quickAddLanding) does not list it.
//   quickAdd.createMany {lines, place} → {count}
//   quickAdd.pasteQuestion {count} → {text}
//   quickAdd.choices {} → {times [{time, label}], durations [{minutes, label}],
//                          reminders [{minutes | null, label}], priorities [{priority, label}]}
//   parser.parse {text, context?} → the parser's result, with the context the caller gives
//   inputs.time {text?, time?, date?} → {time | null, label | null, preview, date | null}
//   inputs.duration {text} → {minutes | null, preview}
//   tasks.setTime {id, time | null} → {ok}
//   tasks.setRepeatText {id, text} → {ok, message?}
//   tasks.removeRepeat {id} → {ok}
//   tasks.setEnd {id, kind, date?, count?} → {ok}
//   tasks.addReminder {id, reminder {minutes} | {days, time}} → {ok}
//   tasks.removeReminder {id, index} → {ok}
//
// Places. A quick-add field sits in a place described by {defaults {projectId, sectionId, parentId,
// dueDate, pinDate}, undated}. The base context of a new task is `defaults` alone when the place has
// a parent or is undated, else `defaults` over {dueDate: today}: a task typed on Today without a
// date is due today, one typed in a project stays undated.
//
// Everything here lives on the engine loop with the session's replica.
#pragma once

#include "actions/task_actions.h"
#include "i18n/i18n.h"
#include "live/engine_calls.h"
#include "live/live_queries.h"
#include "model/record.h"
#include "tasks/quick_add_parser.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class DayClock;
class EntityStore;

// ---- Quick add ----

// One recognised piece of a quick-add text as a chip under the field: the span it stands for and its
// label ("Завтра +2", "18:00", "по будням", "P1", "#здоровье", "Дом / Кухня", "2 ч").
struct QuickAddChip {
  long long start = 0;
  long long end = 0;
  std::string kind;  // date, time, datetime, recurrence, priority, tag, project, duration
  std::string label;
};

// `store`, when given, names the sections as stored.
std::vector<QuickAddChip> quickAddChips(const quick_add::Result& result, Locale locale, std::string_view today,
                                        const EntityStore* store = nullptr);

// What the text says, as the quick-add form's starting values: {dueDate, dateText, dueTime, timeText,
// priority, projectId, projectName, durationMin, durationText, repeats, extraDates}; a value the text
// does not give is null (false, an empty list). `projectName` is the project chip's label.
json::object quickAddValues(const quick_add::Result& result, Locale locale, std::string_view today,
                            const std::optional<std::string>& projectName);

// A place's base context (see above). Throws VALIDATION_ERROR for a place of the wrong shape.
CreateContext baseCreateContext(const json::object& place, std::string_view today);

// Where the new task `taskId` went when the page `view` it was typed on does not list it:
// {message, route, action}, the toast that says so and the page that shows it. Null when the page
// lists it, for a subtask, or without a view. Views: "today", "upcoming", "inbox",
// "project:" + id, "calendar:" + first date + ":" + last date.
json::value quickAddLanding(const EntityStore& store, std::string_view taskId, std::string_view view, std::string_view today,
                            Locale locale);

// ---- Dates and times ----

// The date a time chosen for a task implies: with no date, or today's date, today when the time is
// still ahead, else tomorrow; any other date stays.
std::string dateForChosenTime(const std::optional<std::string>& date, std::string_view time, std::string_view today,
                              std::string_view nowTime);

// The times of the time grid: 07:00 to 23:00 every 30 minutes.
std::vector<std::string> timeGrid();

// ---- Repeats ----

// The end a switch of kind writes, with the defaults taken from B = the due date when it is after
// today, else today: until B + 30 days, 10 more times, a pause from today. `current` is the end the
// task has now; switching to the kind it already has keeps it.
RecurrenceEnd endForKind(RecurrenceEndKind kind, const RecurrenceEnd& current, const std::optional<std::string>& dueDate,
                         std::string_view today);

// The number of times typed into the count field: 1 to 999 more times; empty, non-numeric or zero
// text keeps `current`, more than 999 becomes 999.
int endCountFromText(std::string_view text, int current);

// ---- Reminders ----

// A task's effective reminders: its `reminders` when there are any, else with a due date and a due
// time the single entry {minutes: reminderMin or 0}, else none.
json::array effectiveReminders(const json::object& task);

// "В момент срока", "За 15 мин", "За 2 дня", "За 3 дня в 09:00" / "At due time", "15 min before"…
std::string reminderText(Locale locale, const json::object& entry);

// The summary of a list: none "Напоминание", one its text, more "3 напоминания".
std::string remindersSummary(Locale locale, const json::array& entries);

// The list stored after adding `entry` to the effective list (normalised), or nothing when the list
// already holds the most a task may have.
std::optional<json::array> remindersWith(const json::object& task, const json::object& entry);

// ---- Registration ----

void defineEditingQueries(LiveQueries& queries);

// What the calls use, asked for at each call: the account that is open may change between calls.
// The accessors throw VorselError (UNAVAILABLE) when no account is open.
struct EditingEnvironment {
  std::function<TaskActions&()> actions;
  std::function<const EntityStore&()> store;
  std::function<const DayClock&()> day;
  std::function<Locale()> locale;
};

EngineCalls editingCalls(EditingEnvironment environment);

}  // namespace vorsel
