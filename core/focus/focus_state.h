// The timer page's state and its transitions: the initial state for a task, start and pause,
// restart and mode change, the cycles of work and breaks, and time up.
//
// A state is a plain value; every transition is a pure function of a state, the settings and "now",
// and answers the new state together with the alerts it raises (a cue and a notification), so that
// every rule is tested with chosen instants and no sleeping.
//
// Pure functions; safe on any thread.
#pragma once

#include "focus/focus_timer.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vorsel {

// What the timer reads of the attached task.
struct FocusTaskFacts {
  std::optional<int> durationMin;  // the estimate, when the task has one
  std::int64_t focusMs = 0;        // focus time already recorded on the task
};

// The last state of a task's timer that was left without completing the task.
struct KeptTimer {
  FocusMode mode = FocusMode::Pomodoro;
  FocusTimer timer;  // paused
  bool running = false;
};

struct FocusSettings {
  int timerMinutes = kDefaultTimerMinutes;  // pomodoro
  BreakPlan plan;
};

struct FocusState {
  FocusMode mode = FocusMode::Pomodoro;
  FocusTimer work;
  std::optional<FocusTimer> breakTimer;  // a break runs (or is paused)
  int breaksDone = 0;
  bool timeUpLatch = false;  // time up has been announced since the last (re)start
  bool operator==(const FocusState&) const = default;
};

// The target of a mode: the task's estimate, the pomodoro minutes, the cycles' work length, or none
// for the stopwatch. `estimate` without an estimate has none either (it is not offered then).
std::optional<std::int64_t> focusModeTarget(FocusMode mode, const std::optional<FocusTaskFacts>& task,
                                            const FocusSettings& settings);

// The modes offered, in button order: estimate (only for a task with an estimate), pomodoro, cycles,
// stopwatch.
std::vector<FocusMode> focusModesOffered(const std::optional<FocusTaskFacts>& task);

// The state on entering the timer for a task (none: no task attached).
//  1. Mode: the kept mode, else `estimate` for a task with an estimate, else `pomodoro`.
//  2. The kept timer, unless it has no time left; started again at `now` when it was running.
//  3. The task's recorded time, when it is below the mode's target (or there is none): running
//     from `now` with that much elapsed.
//  4. The kept timer wins unless the recorded time is more than a second ahead of it (time
//     recorded on another device).
//  5. Else a new timer: running from `now` for a task, paused at zero without one.
FocusState enterFocus(const std::optional<FocusTaskFacts>& task, const KeptTimer* kept, const FocusSettings& settings,
                      std::int64_t now);

enum class FocusAlertKind {
  BreakStarted,  // work period over, a break begins: cue, "break time" with the break's minutes
  BreakOver,     // the break ran out: cue, "break is over" with the timer's title
  TimeUp,        // the countdown reached zero for good: cue, "time is up" with the title
};

struct FocusAlert {
  FocusAlertKind kind;
  int minutes = 0;  // BreakStarted: the break's length in minutes
  bool operator==(const FocusAlert&) const = default;
};

struct FocusStep {
  FocusState state;
  std::vector<FocusAlert> alerts;
};

// True when no break runs, the work timer has a target with nothing left, and the mode is not
// `cycles` or every break of the run is done.
bool focusTimeUp(const FocusState& state, const FocusSettings& settings, std::int64_t now);

// Applies what time has brought, until nothing more changes: in `cycles`, a finished work period
// with breaks left starts the next break (the work timer is set paused at exactly its target) and
// a finished break ends with one more work period ahead (paused); time up is announced once per
// (re)start. The work timer keeps running at time up, so its elapsed time keeps growing.
FocusStep advanceFocus(const FocusState& state, const FocusSettings& settings, std::int64_t now);

// Start and pause: during a break the break timer, otherwise the work timer.
FocusState toggleFocus(const FocusState& state, std::int64_t now);

// A restart in `mode`: the latch cleared, any break dropped, the breaks done reset when the mode
// changes, and a new timer for the mode's target (running from `now` with a task, paused at zero
// without one).
FocusState restartFocus(const FocusState& state, FocusMode mode, const std::optional<FocusTaskFacts>& task,
                        const FocusSettings& settings, std::int64_t now);

// Skipping a break: the break ends with one more work period ahead, without cue or notification.
FocusState skipFocusBreak(const FocusState& state, const FocusSettings& settings, std::int64_t now);

// The timer whose clock is shown: the break timer during a break, else the work timer.
const FocusTimer& visibleFocusTimer(const FocusState& state);

}  // namespace vorsel
