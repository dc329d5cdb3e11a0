// The engine calls of the timer page and the query of its task picker.
//
// Calls (each answers the session's view afterwards, see focus_session.h, unless said otherwise):
//
//   focus.view          {}
//   focus.attach        {taskId}          attaches a task; the frame goes to the timer page
//   focus.detach        {}
//   focus.toggle        {}                start / pause (also the mini timer's toggle)
//   focus.restart       {mode?}           the restart button (current mode) or a mode button
//   focus.setMinutes    {value}           the pomodoro minutes field: a number, the field's text, or
//                                         null / "" for an empty field (the value stays)
//   focus.stepMinutes   {delta: -5 | 5}   the shorter and longer buttons
//   focus.setBreakPlan  {work?, count?}   the break plan fields, read like the minutes field
//   focus.skipBreak     {}
//   focus.pageVisible   {visible}         the main window's page came into sight or left it
//   focus.complete      {}  → {sound} | null   completes the attached task (null: nothing attached,
//                                              or the completion failed and its toast was shown)
//
// A malformed field never fails: it commits as the minutes rule or the count clamp says. Arguments
// of the wrong shape (a mode that is not one of the four, a delta other than ±5) throw
// VALIDATION_ERROR "Invalid arguments for " + name.
//
// Query (registered by `defineFocusQueries`):
//
//   "focus.candidates" {query?, exclude?}
//     {rows [{id, title, date | null, overdue}], empty | null}
//     The overdue and today tasks in the Today page's order, then every other live task that is
//     `open` or `in_progress`, by due date with undated ones last; `exclude` (the attached task)
//     left out; titles containing the query, compared in lower case; at most 60 rows. `date` is
//     "Сегодня" / "Today" for today, else "dd.mm"; `empty` is the text for an empty list.
#pragma once

#include "focus/focus_session.h"
#include "live/engine_calls.h"
#include "live/live_queries.h"

#include <functional>

namespace vorsel {

// The calls over the session of the account that is open (the getter throws VorselError when none
// is).
EngineCalls focusCalls(std::function<FocusSession&()> session);

void defineFocusQueries(LiveQueries& queries);

// At most this many picker rows.
inline constexpr std::size_t kFocusCandidateLimit = 60;

}  // namespace vorsel
