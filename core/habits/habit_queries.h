// The live queries and engine calls of the habits section.
//
//   "habits.page" {}
//     {enabled, title, overall {title, count, text, hint},
//      habits [{id, title, projectId, schedule | null, scheduleText, next | null,
//               strip [{date, state: done | skipped | missed | due | off, weekday, label}],
//               current, currentText, best, total, doneToday | null, canComplete, doneLabel}],
//      addMore, newHabit, empty {text, action} | null}
//   "habits.settings" {}  {habits, habitAutoSkip}   the two preferences, for the sidebar and settings
//   "habits.dialog" {id?}
//     {title, habit {id, title, schedule} | null, templates [{id, emoji, name, title, schedule}],
//      kinds [{kind, label}], weekdays [{code, label}], defaultDay, texts {…}}
//
//   habits.create {title, schedule, projectId?} → {id}
//   habits.update {id, title, schedule} → {ok}
//   habits.describe {schedule} → {text}     the schedule's phrase, for the dialog's preview
//
// Lives on the engine loop with the queries.
#pragma once

#include "actions/task_actions.h"
#include "live/engine_calls.h"
#include "live/live_queries.h"

#include <functional>

namespace vorsel {

void defineHabitQueries(LiveQueries& queries);

// `actions` gives the action set of the open account (and throws when none is).
EngineCalls habitCalls(std::function<TaskActions&()> actions, std::function<Locale()> locale);

}  // namespace vorsel
