/*
 * Timer arithmetic, mode names, the minutes and break-count clamps, parsing of stored settings,
 * and clock text. Elapsed time is always elapsedBefore plus the running stretch up to `now`.
 * start, pause and extend return new timer values and never mutate. The break plan is parsed with
 * Boost.JSON using an error code, so malformed text yields defaults rather than an exception.
 */
#include "focus/focus_timer.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vorsel {

namespace json = boost::json;

std::int64_t focusElapsed(const FocusTimer& timer, std::int64_t now) {
  if (!timer.startedAt) return timer.elapsedBefore;
  // If `now` precedes startedAt, the running stretch adds zero instead of reducing the elapsed
  // time.
  return timer.elapsedBefore + std::max<std::int64_t>(0, now - *timer.startedAt);
}

std::optional<std::int64_t> focusRemaining(const FocusTimer& timer, std::int64_t now) {
  if (!timer.targetMs) return std::nullopt;
  // Overshoot gives 0, never a negative remaining.
  return std::max<std::int64_t>(0, *timer.targetMs - focusElapsed(timer, now));
}

FocusTimer newFocusTimer(std::optional<std::int64_t> targetMs, std::optional<std::int64_t> start) {
  return FocusTimer{targetMs, start, 0};
}

FocusTimer startFocusTimer(const FocusTimer& timer, std::int64_t now) {
  // Returning a running timer unchanged keeps startedAt where it is; moving it forward would drop
  // time.
  if (timer.startedAt) return timer;
  FocusTimer t = timer;
  t.startedAt = now;
  return t;
}

FocusTimer pauseFocusTimer(const FocusTimer& timer, std::int64_t now) {
  if (!timer.startedAt) return timer;
  // The running stretch is folded into elapsedBefore, so a later start counts from a fresh
  // instant.
  return FocusTimer{timer.targetMs, std::nullopt, focusElapsed(timer, now)};
}

FocusTimer extendFocusTimer(const FocusTimer& timer, int minutes, std::int64_t now) {
  const std::int64_t e = focusElapsed(timer, now);
  // The result is paused whether or not the input was running.
  return FocusTimer{e + static_cast<std::int64_t>(minutes) * 60000, std::nullopt, e};
}

FocusSnapshot focusSnapshot(const FocusTimer& timer, std::int64_t now) {
  return FocusSnapshot{pauseFocusTimer(timer, now), focusRunning(timer)};
}

std::string_view focusModeName(FocusMode mode) {
  switch (mode) {
    case FocusMode::Estimate:
      return "estimate";
    case FocusMode::Pomodoro:
      return "pomodoro";
    case FocusMode::Cycles:
      return "cycles";
    case FocusMode::Stopwatch:
      return "stopwatch";
  }
  // Reached only for a value outside the enumerators.
  return "pomodoro";
}

std::optional<FocusMode> parseFocusMode(std::string_view name) {
  // Matching is exact and case-sensitive, so "Pomodoro" gives nothing.
  for (FocusMode m : {FocusMode::Estimate, FocusMode::Pomodoro, FocusMode::Cycles, FocusMode::Stopwatch}) {
    if (focusModeName(m) == name) return m;
  }
  return std::nullopt;
}

int clampMinutes(double value) {
  if (!std::isfinite(value)) return kDefaultTimerMinutes;
  // Rounds, then clamps: 0.4 gives 1, 25.5 gives 26, 1000 gives 720.
  return static_cast<int>(std::clamp(std::round(value), double(kMinMinutes), double(kMaxMinutes)));
}

int clampBreakCount(double value, int fallback) {
  if (!std::isfinite(value)) return fallback;
  // 0 gives 1 and 12.6 gives 12.
  return static_cast<int>(std::clamp(std::round(value), 1.0, 12.0));
}

namespace {

// A finite number member of a stored object, or nothing.
std::optional<double> finiteMember(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  double d = v->to_number<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

BreakPlan readBreakPlan(const std::optional<std::string>& stored) {
  if (!stored) return {};
  boost::system::error_code ec;
  json::value v = json::parse(*stored, ec);
  if (ec || !v.is_object()) return {};
  auto work = finiteMember(v.get_object(), "work");
  auto count = finiteMember(v.get_object(), "count");
  // Both members must be finite numbers, or the whole plan falls back. {"work": 50.4, "count": 0}
  // gives {50, 1}.
  if (!work || !count) return {};
  return BreakPlan{clampMinutes(*work), clampBreakCount(*count, 4)};
}

std::string breakPlanText(const BreakPlan& plan) {
  return json::serialize(json::object{{"work", plan.work}, {"count", plan.count}});
}

int readTimerMinutes(const std::optional<std::string>& stored) {
  if (!stored) return kDefaultTimerMinutes;
  // Like a script's Number(): surrounding white space is allowed, an empty or partly numeric text
  // is not a number.
  std::string_view s = *stored;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  // NAN stays when the text is empty, so clampMinutes turns it into 30.
  double value = NAN;
  if (!s.empty()) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // " 45 " gives 45, while "45min" stops early and becomes NaN, so the result is 30.
    if (ec != std::errc() || end != s.data() + s.size()) value = NAN;
  }
  return clampMinutes(value);
}

// The 4th, 8th and 12th breaks are 900,000 ms; all others are 300,000.
std::int64_t breakLength(int n) { return n % 4 == 0 ? 900000 : 300000; }

std::string formatClock(std::int64_t ms) {
  // Negative ms shows as zero, and part seconds are dropped: 59,999 gives "0:59".
  const std::int64_t s = std::max<std::int64_t>(0, ms) / 1000;
  const std::int64_t h = s / 3600;
  const std::int64_t m = (s % 3600) / 60;
  const std::int64_t sec = s % 60;
  char buffer[48];
  if (h > 0) {
    // 3,725,000 ms gives s = 3725, then "1:02:05".
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                  static_cast<long long>(sec));
  } else {
    // Below an hour, minutes are not padded: 125,000 gives "2:05".
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(sec));
  }
  return buffer;
}

}  // namespace vorsel
