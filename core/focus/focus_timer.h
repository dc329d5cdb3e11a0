// The focus timer's record and its pure operations, the four modes, the minutes rule, the break plan
// and the clock text.
//
// A timer is an immutable value {targetMs, startedAt, elapsedBefore}: the work time at which the
// countdown reaches zero (none for a stopwatch), the wall-clock instant the current running stretch
// began (none while paused), and the work time of earlier stretches. Everything shown is derived
// from it and a given "now", never from counting ticks, so a suspended or throttled timer only
// delays the refresh, not the accounting.
//
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

struct FocusTimer {
  std::optional<std::int64_t> targetMs;   // none: a stopwatch
  std::optional<std::int64_t> startedAt;  // epoch ms; none while paused
  std::int64_t elapsedBefore = 0;
  bool operator==(const FocusTimer&) const = default;
};

// elapsedBefore + max(0, now − startedAt) while running.
std::int64_t focusElapsed(const FocusTimer& timer, std::int64_t now);
// max(0, targetMs − elapsed); none for a stopwatch.
std::optional<std::int64_t> focusRemaining(const FocusTimer& timer, std::int64_t now);
inline bool focusRunning(const FocusTimer& timer) { return timer.startedAt.has_value(); }

// A new timer; with `start` it runs from that instant, else it is paused at zero.
FocusTimer newFocusTimer(std::optional<std::int64_t> targetMs, std::optional<std::int64_t> start = std::nullopt);
// A paused timer starts at `now`; a running one is returned unchanged.
FocusTimer startFocusTimer(const FocusTimer& timer, std::int64_t now);
// A running timer keeps its elapsed time and stops; a paused one is returned unchanged.
FocusTimer pauseFocusTimer(const FocusTimer& timer, std::int64_t now);
// A paused timer with one more work period of `minutes` ahead of what has elapsed.
FocusTimer extendFocusTimer(const FocusTimer& timer, int minutes, std::int64_t now);

// The paused form of a timer and whether it was running: what is kept when a task is left.
struct FocusSnapshot {
  FocusTimer timer;
  bool running = false;
};
FocusSnapshot focusSnapshot(const FocusTimer& timer, std::int64_t now);

enum class FocusMode { Estimate, Pomodoro, Cycles, Stopwatch };

// `estimate`, `pomodoro`, `cycles`, `stopwatch`.
std::string_view focusModeName(FocusMode mode);
std::optional<FocusMode> parseFocusMode(std::string_view name);

// The minutes rule: a finite number is rounded and clamped to 1…720; anything else (NaN, an empty
// field) becomes 30.
int clampMinutes(double value);
// The count of breaks in one run: rounded and clamped to 1…12; a value that is not finite keeps
// `fallback`.
int clampBreakCount(double value, int fallback);

inline constexpr int kMinMinutes = 1;
inline constexpr int kMaxMinutes = 720;
inline constexpr int kDefaultTimerMinutes = 30;

// Work length and number of breaks of the cycles mode, kept as JSON {work, count}.
struct BreakPlan {
  int work = 25;
  int count = 4;
  bool operator==(const BreakPlan&) const = default;
};

// The stored plan; a missing, unreadable or malformed value (not JSON, not an object, a member that
// is not a finite number) gives the defaults {25, 4}. Members are normalised: work by the minutes
// rule, count by the count clamp.
BreakPlan readBreakPlan(const std::optional<std::string>& stored);
std::string breakPlanText(const BreakPlan& plan);

// The stored pomodoro minutes (a decimal text) by the minutes rule; missing means 30.
int readTimerMinutes(const std::optional<std::string>& stored);

// The n-th break of a run (n from 1): 15 minutes when n is a multiple of 4, else 5, in ms.
std::int64_t breakLength(int n);

// Whole seconds s = floor(max(0, ms) / 1000): "h:mm:ss" from one hour on, else "m:ss".
std::string formatClock(std::int64_t ms);

// Local keys of the timer.
namespace focus_keys {
inline constexpr std::string_view kMinutes = "vorsel.focusMinutes";
inline constexpr std::string_view kBreaks = "vorsel.focusBreaks";
}  // namespace focus_keys

}  // namespace vorsel
