/*
 * Builds the timer page's state and moves it forward. enterFocus picks a mode, then chooses
 * between a kept timer, the task's recorded time and a fresh timer. advanceFocus turns elapsed
 * time into break starts, break ends and a single time-up alert. toggleFocus, restartFocus and
 * skipFocusBreak apply user actions. Each function copies the state and returns a new one, reads
 * the clock only from `now`, and leaves timer arithmetic to the focus_timer functions. While
 * breakTimer is set, start, pause and the shown clock act on the break.
 */
#include "focus/focus_state.h"

namespace vorsel {

std::optional<std::int64_t> focusModeTarget(FocusMode mode, const std::optional<FocusTaskFacts>& task,
                                            const FocusSettings& settings) {
  switch (mode) {
    case FocusMode::Estimate:
      // Minutes become ms after widening, so the product cannot overflow int: an estimate of 45
      // gives 2,700,000.
      if (task && task->durationMin) return static_cast<std::int64_t>(*task->durationMin) * 60000;
      return std::nullopt;
    case FocusMode::Pomodoro:
      return static_cast<std::int64_t>(settings.timerMinutes) * 60000;
    case FocusMode::Cycles:
      return static_cast<std::int64_t>(settings.plan.work) * 60000;
    case FocusMode::Stopwatch:
      return std::nullopt;
  }
  // Reached only for a value outside the four enumerators.
  return std::nullopt;
}

std::vector<FocusMode> focusModesOffered(const std::optional<FocusTaskFacts>& task) {
  std::vector<FocusMode> modes;
  // Estimate is added first, and only when there is an estimate, so the button order stays fixed.
  if (task && task->durationMin) modes.push_back(FocusMode::Estimate);
  modes.insert(modes.end(), {FocusMode::Pomodoro, FocusMode::Cycles, FocusMode::Stopwatch});
  return modes;
}

FocusState enterFocus(const std::optional<FocusTaskFacts>& task, const KeptTimer* kept, const FocusSettings& settings,
                      std::int64_t now) {
  const bool hasEstimate = task && task->durationMin;
  FocusState s;
  s.mode = kept ? kept->mode : hasEstimate ? FocusMode::Estimate : FocusMode::Pomodoro;
  // An estimate removed since the task was left: the estimate mode is no longer offered.
  if (s.mode == FocusMode::Estimate && !hasEstimate) s.mode = FocusMode::Pomodoro;
  const std::optional<std::int64_t> target = focusModeTarget(s.mode, task, settings);

  std::optional<FocusTimer> restore;
  // value_or(1) treats a stopwatch, which has no target, as having time left, so it is always
  // restorable. A countdown with 0 left is dropped.
  if (kept && focusRemaining(kept->timer, now).value_or(1) > 0) {
    // A kept timer is stored paused, so a running one restarts at `now` and the time spent away is
    // not counted.
    restore = kept->running ? startFocusTimer(kept->timer, now) : kept->timer;
  }
  std::optional<FocusTimer> saved;
  // Recorded time is used only when it is positive and below the target. For example, target
  // 1,500,000 and focusMs 600,000 give a timer running from now with 900,000 left. With no target,
  // any positive time qualifies.
  if (task && task->focusMs > 0 && (!target || task->focusMs < *target)) {
    saved = FocusTimer{target, now, task->focusMs};
  }
  // Kept elapsed 600,000 wins against recorded 601,000 (601,000 ≥ 601,000) but loses against
  // recorded 601,001.
  if (restore && (!saved || focusElapsed(*restore, now) + 1000 >= task->focusMs)) {
    s.work = *restore;
  } else if (saved) {
    s.work = *saved;
  } else {
    // With no task there is no start instant, so the timer waits paused at zero.
    s.work = newFocusTimer(target, task ? std::optional<std::int64_t>(now) : std::nullopt);
  }
  return s;
}

bool focusTimeUp(const FocusState& state, const FocusSettings& settings, std::int64_t now) {
  if (state.breakTimer) return false;
  const std::optional<std::int64_t> remaining = focusRemaining(state.work, now);
  // A stopwatch (no remaining) or a countdown still going is never time up.
  if (!remaining || *remaining > 0) return false;
  // In cycles with plan.count 4, time up is reported only at the end of the fifth work period,
  // after the fourth break.
  return state.mode != FocusMode::Cycles || state.breaksDone >= settings.plan.count;
}

FocusStep advanceFocus(const FocusState& state, const FocusSettings& settings, std::int64_t now) {
  FocusStep step{state, {}};
  FocusState& s = step.state;
  // Each step starts a break that has time left or ends one with a paused work period ahead, so
  // the loop settles after a step or two; the bound is only a guard.
  for (int guard = 0; guard < 8 && s.mode == FocusMode::Cycles; ++guard) {
    if (!s.breakTimer) {
      const std::optional<std::int64_t> remaining = focusRemaining(s.work, now);
      // The loop stops when work time is left or every break is done. The final work period's end
      // is then left to the time-up check below.
      if (!remaining || *remaining > 0 || s.breaksDone >= settings.plan.count) break;
      const int n = s.breaksDone + 1;
      s.breaksDone = n;
      // Exactly the target, not the overshoot: the time of a late wake-up is not work.
      s.work = FocusTimer{s.work.targetMs, std::nullopt, *s.work.targetMs};
      // The break runs from now: n = 4 gives 900,000 ms and an alert of 15 minutes.
      s.breakTimer = newFocusTimer(breakLength(n), now);
      step.alerts.push_back(FocusAlert{FocusAlertKind::BreakStarted, static_cast<int>(breakLength(n) / 60000)});
    } else {
      // A break with time left stops the loop without changing anything.
      if (focusRemaining(*s.breakTimer, now).value_or(1) > 0) break;
      s.breakTimer.reset();
      // New target = elapsed + plan.work: with elapsed 1,500,000 and work 25 the target becomes
      // 3,000,000. The timer is paused until toggled.
      s.work = extendFocusTimer(s.work, settings.plan.work, now);
      step.alerts.push_back(FocusAlert{FocusAlertKind::BreakOver});
    }
  }
  // The latch limits TimeUp to one alert per (re)start; only restartFocus clears it.
  if (!s.timeUpLatch && focusTimeUp(s, settings, now)) {
    s.timeUpLatch = true;
    step.alerts.push_back(FocusAlert{FocusAlertKind::TimeUp});
  }
  return step;
}

FocusState toggleFocus(const FocusState& state, std::int64_t now) {
  FocusState s = state;
  if (s.breakTimer) {
    s.breakTimer = focusRunning(*s.breakTimer) ? pauseFocusTimer(*s.breakTimer, now) : startFocusTimer(*s.breakTimer, now);
  } else {
    s.work = focusRunning(s.work) ? pauseFocusTimer(s.work, now) : startFocusTimer(s.work, now);
  }
  return s;
}

FocusState restartFocus(const FocusState& state, FocusMode mode, const std::optional<FocusTaskFacts>& task,
                        const FocusSettings& settings, std::int64_t now) {
  FocusState s = state;
  s.timeUpLatch = false;
  s.breakTimer.reset();
  // Restarting in the same mode keeps the count of breaks taken, so a cycles run keeps its place
  // in the break plan.
  if (mode != s.mode) s.breaksDone = 0;
  s.mode = mode;
  s.work = newFocusTimer(focusModeTarget(mode, task, settings), task ? std::optional<std::int64_t>(now) : std::nullopt);
  return s;
}

FocusState skipFocusBreak(const FocusState& state, const FocusSettings& settings, std::int64_t now) {
  // Without a break the same state is returned.
  if (!state.breakTimer) return state;
  FocusState s = state;
  s.breakTimer.reset();
  // Same result as a break running out in advanceFocus, but no alert is raised and breaksDone is
  // unchanged.
  s.work = extendFocusTimer(s.work, settings.plan.work, now);
  return s;
}

// The returned reference points into `state` and is valid only while that state lives.
const FocusTimer& visibleFocusTimer(const FocusState& state) { return state.breakTimer ? *state.breakTimer : state.work; }

}  // namespace vorsel
