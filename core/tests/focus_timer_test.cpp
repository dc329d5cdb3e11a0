// The focus timer's pure rules: the record's operations, the minutes rule and the stored settings,
// the clock text, the initial state for a task, and a whole run of cycles with time up, all at
// chosen instants.
#include "focus/focus_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vorsel {
namespace {

constexpr std::int64_t kMin = 60000;
// A fixed instant in milliseconds; each rule takes its "now" as an argument, so every case below
// is checked at chosen instants with no real clock.
constexpr std::int64_t T0 = 1'800'000'000'000;  // an instant to start from

// A timer holds a target, an optional start instant (present only while running) and the
// milliseconds already banked; elapsed is banked plus now minus start, and remaining is target
// minus elapsed.
TEST(FocusTimer, OperationsDeriveEverythingFromNow) {
  FocusTimer t = newFocusTimer(25 * kMin, T0);
  EXPECT_TRUE(focusRunning(t));
  // Started at T0 with nothing banked, so elapsed at T0+90'000 is exactly 90'000.
  EXPECT_EQ(focusElapsed(t, T0 + 90'000), 90'000);
  EXPECT_EQ(focusRemaining(t, T0 + 90'000), 25 * kMin - 90'000);
  // A clock that went back never makes time negative.
  EXPECT_EQ(focusElapsed(t, T0 - 5000), 0);
  // Starting keeps the existing start instant, so a second start at T0+10 gives back an identical
  // timer.
  EXPECT_EQ(startFocusTimer(t, T0 + 10), t) << "starting a running timer changes nothing";

  // Pausing folds the 90'000 ms run into the banked field and clears the start.
  FocusTimer paused = pauseFocusTimer(t, T0 + 90'000);
  EXPECT_EQ(paused, (FocusTimer{25 * kMin, std::nullopt, 90'000}));
  EXPECT_EQ(pauseFocusTimer(paused, T0 + 999'999), paused) << "pausing a paused timer changes nothing";
  EXPECT_EQ(focusElapsed(paused, T0 + 999'999), 90'000);
  // Resumed at T0+200'000 and read 10'000 later: 90'000 banked plus 10'000 run gives 100'000; the
  // paused gap is not counted.
  EXPECT_EQ(focusElapsed(startFocusTimer(paused, T0 + 200'000), T0 + 210'000), 100'000);

  // Past the target the remaining time stays at zero while elapsed grows.
  EXPECT_EQ(focusRemaining(t, T0 + 30 * kMin), 0);
  // Elapsed is not capped at the target: 30 minutes on a 25-minute timer still reads 30 minutes.
  EXPECT_EQ(focusElapsed(t, T0 + 30 * kMin), 30 * kMin);

  // Extending: paused, one more period ahead of what has elapsed (the overshoot included).
  EXPECT_EQ(extendFocusTimer(t, 5, T0 + 26 * kMin), (FocusTimer{31 * kMin, std::nullopt, 26 * kMin}));

  // A snapshot turns the timer into a paused copy with the time up to now banked, plus a flag
  // recording whether it was running.
  FocusSnapshot snap = focusSnapshot(t, T0 + kMin);
  EXPECT_TRUE(snap.running);
  EXPECT_EQ(snap.timer, (FocusTimer{25 * kMin, std::nullopt, kMin}));
  EXPECT_FALSE(focusSnapshot(paused, T0).running);

  // Without a target the timer is a stopwatch: created paused, with no remaining time at all.
  FocusTimer stopwatch = newFocusTimer(std::nullopt);
  EXPECT_FALSE(focusRunning(stopwatch));
  EXPECT_EQ(focusRemaining(stopwatch, T0), std::nullopt);
}

TEST(FocusTimer, MinutesPlanAndClockReadMalformedValuesAsDefaults) {
  struct Minutes {
    double value;
    int expected;
  };
  // Minutes round to the nearest whole (2.5 gives 3, 720.4 gives 720) and clamp to 1..720; NaN and
  // infinity fall back to 30.
  for (const Minutes& c : std::vector<Minutes>{
           {25, 25}, {2.5, 3}, {0, 1}, {-40, 1}, {1000, 720}, {720.4, 720}, {NAN, 30}, {INFINITY, 30}}) {
    EXPECT_EQ(clampMinutes(c.value), c.expected) << c.value;
  }

  struct Stored {
    std::optional<std::string> text;
    int minutes;
  };
  // The whole stored text must be a number, surrounding spaces allowed, so "12abc" is the default;
  // a decimal rounds (17.6 gives 18) and the result is clamped like any minutes.
  for (const Stored& c : std::vector<Stored>{{std::nullopt, 30}, {"45", 45}, {" 12 ", 12}, {"", 30}, {"abc", 30},
                                             {"12abc", 30}, {"9999", 720}, {"0", 1}, {"17.6", 18}}) {
    EXPECT_EQ(readTimerMinutes(c.text), c.minutes) << c.text.value_or("<none>");
  }

  struct Plan {
    std::optional<std::string> text;
    BreakPlan plan;
  };
  // The plan must be a JSON object with a numeric work value; an array, a string work or a missing
  // work reads as the default {25, 4}, while numbers round and clamp (work 1..720, count 1..12).
  for (const Plan& c : std::vector<Plan>{
           {std::nullopt, {25, 4}},
           {R"({"work":50,"count":2})", {50, 2}},
           {R"({"work":0,"count":0})", {1, 1}},
           {R"({"work":5000,"count":99})", {720, 12}},
           {R"({"work":30.4,"count":2.6})", {30, 3}},
           {"not json", {25, 4}},
           {"[25,4]", {25, 4}},
           {R"({"work":"50","count":2})", {25, 4}},
           {R"({"count":2})", {25, 4}},
       }) {
    EXPECT_EQ(readBreakPlan(c.text), c.plan) << c.text.value_or("<none>");
  }
  // Writing a plan and reading it back gives the same plan.
  EXPECT_EQ(readBreakPlan(breakPlanText({40, 6})), (BreakPlan{40, 6}));

  struct Count {
    double value;
    int expected;
  };
  // The second argument is what NaN falls back to; other values round and clamp to 1..12.
  for (const Count& c : std::vector<Count>{{0, 1}, {99, 12}, {3.5, 4}, {NAN, 7}}) {
    EXPECT_EQ(clampBreakCount(c.value, 7), c.expected) << c.value;
  }

  // Every fourth break is long (15 minutes); all others are 5.
  for (int n : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(breakLength(n), 5 * kMin) << n;
  for (int n : {4, 8, 12}) EXPECT_EQ(breakLength(n), 15 * kMin) << n;

  struct Clock {
    std::int64_t ms;
    const char* text;
  };
  // Hours appear only from one hour on and then have no upper limit; seconds round down (59'999
  // shows 0:59) and negative times show 0:00.
  for (const Clock& c : std::vector<Clock>{{3'661'000, "1:01:01"}, {59'000, "0:59"}, {59'999, "0:59"}, {0, "0:00"},
                                           {-5000, "0:00"}, {25 * kMin, "25:00"}, {3'600'000, "1:00:00"},
                                           {100 * 3'600'000LL, "100:00:00"}}) {
    EXPECT_EQ(formatClock(c.ms), c.text) << c.ms;
  }
  EXPECT_EQ(parseFocusMode("cycles"), FocusMode::Cycles);
  // Mode names must match exactly; an unknown name gives nothing instead of a default.
  EXPECT_EQ(parseFocusMode("pomodoros"), std::nullopt);
}

TEST(FocusTimer, EnteringATaskPicksTheKeptTimerOrTheRecordedTime) {
  const FocusSettings settings;  // pomodoro 30, plan {25, 4}
  struct Case {
    const char* name;
    std::optional<FocusTaskFacts> task;
    std::optional<KeptTimer> kept;
    FocusMode mode;
    FocusTimer work;
  };
  // Facts are an estimate in minutes and recorded milliseconds. A kept timer is used unless
  // recorded time exceeds its elapsed by more than a second (12 against 4 minutes); a finished
  // countdown, kept or recorded, starts afresh.
  const std::vector<Case> cases{
      {"no task: paused at zero", std::nullopt, std::nullopt, FocusMode::Pomodoro, {30 * kMin, std::nullopt, 0}},
      {"a task: runs at once", FocusTaskFacts{}, std::nullopt, FocusMode::Pomodoro, {30 * kMin, T0, 0}},
      {"an estimate picks its mode", FocusTaskFacts{45, 0}, std::nullopt, FocusMode::Estimate, {45 * kMin, T0, 0}},
      {"recorded 10 of 30 minutes: runs on from there", FocusTaskFacts{std::nullopt, 10 * kMin}, std::nullopt,
       FocusMode::Pomodoro, {30 * kMin, T0, 10 * kMin}},
      {"recorded the whole 30 minutes: a fresh timer", FocusTaskFacts{std::nullopt, 30 * kMin}, std::nullopt,
       FocusMode::Pomodoro, {30 * kMin, T0, 0}},
      {"a kept running timer runs again from now", FocusTaskFacts{std::nullopt, 4 * kMin},
       KeptTimer{FocusMode::Stopwatch, {std::nullopt, std::nullopt, 4 * kMin}, true}, FocusMode::Stopwatch,
       {std::nullopt, T0, 4 * kMin}},
      {"a kept paused timer stays paused", FocusTaskFacts{std::nullopt, 4 * kMin},
       KeptTimer{FocusMode::Pomodoro, {30 * kMin, std::nullopt, 4 * kMin}, false}, FocusMode::Pomodoro,
       {30 * kMin, std::nullopt, 4 * kMin}},
      {"a kept finished countdown starts afresh", FocusTaskFacts{std::nullopt, 30 * kMin},
       KeptTimer{FocusMode::Pomodoro, {30 * kMin, std::nullopt, 31 * kMin}, true}, FocusMode::Pomodoro,
       {30 * kMin, T0, 0}},
      {"time recorded on another device wins over the kept timer", FocusTaskFacts{std::nullopt, 12 * kMin},
       KeptTimer{FocusMode::Pomodoro, {30 * kMin, std::nullopt, 4 * kMin}, false}, FocusMode::Pomodoro,
       {30 * kMin, T0, 12 * kMin}},
      {"within a second the kept timer still wins", FocusTaskFacts{std::nullopt, 4 * kMin + 1000},
       KeptTimer{FocusMode::Pomodoro, {30 * kMin, std::nullopt, 4 * kMin}, false}, FocusMode::Pomodoro,
       {30 * kMin, std::nullopt, 4 * kMin}},
      {"a kept estimate whose estimate is gone falls back to the pomodoro", FocusTaskFacts{},
       KeptTimer{FocusMode::Estimate, {45 * kMin, std::nullopt, 0}, false}, FocusMode::Pomodoro,
       {45 * kMin, std::nullopt, 0}},
  };
  for (const Case& c : cases) {
    // The kept timer is passed by pointer, null when none is kept.
    FocusState s = enterFocus(c.task, c.kept ? &*c.kept : nullptr, settings, T0);
    EXPECT_EQ(s.mode, c.mode) << c.name;
    EXPECT_EQ(s.work, c.work) << c.name;
    // Entering a task never begins on a break and always starts the break count at zero.
    EXPECT_FALSE(s.breakTimer) << c.name;
    EXPECT_EQ(s.breaksDone, 0) << c.name;
  }
}

// The alerts of one step, by kind.
std::vector<FocusAlertKind> kinds(const FocusStep& step) {
  std::vector<FocusAlertKind> out;
  for (const FocusAlert& a : step.alerts) out.push_back(a.kind);
  return out;
}

// With plan {25, 4} a run is four work periods each followed by a break, then a fifth period that
// ends in time up.
TEST(FocusTimer, ARunOfCyclesAlternatesWorkAndBreaksThenTimeIsUp) {
  FocusSettings settings;
  settings.plan = {25, 4};
  // Restarting with task facts starts the work timer running at T0.
  FocusState s = restartFocus(FocusState{}, FocusMode::Cycles, FocusTaskFacts{}, settings, T0);
  std::int64_t now = T0;
  std::vector<std::int64_t> breaks;
  for (int period = 1; period <= 4; ++period) {
    // A late wake-up: 7 seconds after the work period ended.
    now += 25 * kMin + 7000;
    FocusStep step = advanceFocus(s, settings, now);
    ASSERT_EQ(kinds(step), std::vector<FocusAlertKind>{FocusAlertKind::BreakStarted}) << period;
    s = step.state;
    EXPECT_EQ(s.breaksDone, period);
    // Each break raises the work target by one period, so after period n it is n times 25 minutes,
    // and elapsed is cut to that target, dropping the 7-second overshoot.
    EXPECT_EQ(s.work, (FocusTimer{static_cast<std::int64_t>(period) * 25 * kMin, std::nullopt,
                                  static_cast<std::int64_t>(period) * 25 * kMin}))
        << "the work timer stops at exactly its target, the overshoot is not work";
    ASSERT_TRUE(s.breakTimer);
    breaks.push_back(*s.breakTimer->targetMs);
    // The break alert carries the break length in whole minutes.
    EXPECT_EQ(step.alerts.front().minutes, *s.breakTimer->targetMs / kMin);
    EXPECT_EQ(advanceFocus(s, settings, now + kMin).alerts.size(), 0u) << "nothing more during the break";

    // The break timer starts at the wake-up instant, so its end is exactly its length later.
    now += *s.breakTimer->targetMs;
    step = advanceFocus(s, settings, now);
    ASSERT_EQ(kinds(step), std::vector<FocusAlertKind>{FocusAlertKind::BreakOver});
    s = step.state;
    EXPECT_FALSE(s.breakTimer);
    EXPECT_FALSE(focusRunning(s.work)) << "the next period waits for the user";
    EXPECT_EQ(focusRemaining(s.work, now), 25 * kMin);
    // The toggle stands in for the user starting the next period.
    s = toggleFocus(s, now);
  }
  // Only the fourth break is long, as breakLength(4) gives.
  EXPECT_EQ(breaks, (std::vector<std::int64_t>{5 * kMin, 5 * kMin, 5 * kMin, 15 * kMin}));

  // The fifth period ends the run: time is up once, and the timer keeps counting.
  now += 25 * kMin;
  // The fifth period ends at 125 minutes of work; with all four breaks taken it raises time up,
  // not another break.
  FocusStep up = advanceFocus(s, settings, now);
  EXPECT_EQ(kinds(up), std::vector<FocusAlertKind>{FocusAlertKind::TimeUp});
  EXPECT_TRUE(focusTimeUp(up.state, settings, now));
  EXPECT_TRUE(focusRunning(up.state.work));
  // Time up is latched in the state, so a later advance raises no second alert.
  EXPECT_TRUE(advanceFocus(up.state, settings, now + kMin).alerts.empty()) << "announced once";
  // Five periods of 25 minutes plus the minute after time up: 126 minutes in all.
  EXPECT_EQ(focusElapsed(up.state.work, now + kMin), 5 * 25 * kMin + kMin);

  // Skipping a break ends it without an alert, with the next period ahead.
  FocusState onBreak =
      advanceFocus(restartFocus(FocusState{}, FocusMode::Cycles, FocusTaskFacts{}, settings, now), settings, now + 25 * kMin)
          .state;
  ASSERT_TRUE(onBreak.breakTimer);
  // Skipping at 26 minutes ends the break at once and leaves the work paused with its target moved
  // to 50 minutes.
  FocusState skipped = skipFocusBreak(onBreak, settings, now + 26 * kMin);
  EXPECT_FALSE(skipped.breakTimer);
  EXPECT_EQ(skipped.work, (FocusTimer{50 * kMin, std::nullopt, 25 * kMin}));
  EXPECT_TRUE(advanceFocus(skipped, settings, now + 26 * kMin).alerts.empty());
}

TEST(FocusTimer, TimeUpTogglesAndRestarts) {
  FocusSettings settings;
  settings.timerMinutes = 30;
  // Task facts without an estimate give a running 30-minute pomodoro from T0.
  FocusState s = enterFocus(FocusTaskFacts{}, nullptr, settings, T0);

  // Pause and resume: the paused stretch does not count.
  s = toggleFocus(s, T0 + 10 * kMin);
  EXPECT_FALSE(focusRunning(s.work));
  s = toggleFocus(s, T0 + 15 * kMin);
  // Ten minutes run, five paused, five more: 15 minutes of work at T0+20.
  EXPECT_EQ(focusElapsed(s.work, T0 + 20 * kMin), 15 * kMin);

  // Time up after 30 minutes of work.
  EXPECT_TRUE(advanceFocus(s, settings, T0 + 34 * kMin).alerts.empty());
  // Work reaches 30 minutes at T0+35: ten before the pause and twenty after T0+15.
  FocusStep up = advanceFocus(s, settings, T0 + 35 * kMin);
  EXPECT_EQ(kinds(up), std::vector<FocusAlertKind>{FocusAlertKind::TimeUp});
  // Pausing at time up still works (the mini timer's toggle); a restart clears the latch.
  FocusState paused = toggleFocus(up.state, T0 + 36 * kMin);
  EXPECT_TRUE(focusTimeUp(paused, settings, T0 + 40 * kMin));
  // The restart drops the latch and begins a running timer at zero from the restart instant.
  FocusState again = restartFocus(paused, FocusMode::Pomodoro, FocusTaskFacts{}, settings, T0 + 40 * kMin);
  EXPECT_FALSE(again.timeUpLatch);
  EXPECT_EQ(again.work, (FocusTimer{30 * kMin, T0 + 40 * kMin, 0}));
  EXPECT_EQ(kinds(advanceFocus(again, settings, T0 + 70 * kMin)), std::vector<FocusAlertKind>{FocusAlertKind::TimeUp});

  // A stopwatch never reaches time up.
  FocusState watch = restartFocus(s, FocusMode::Stopwatch, FocusTaskFacts{}, settings, T0);
  // One hundred hours pass with no alert, since a stopwatch has no target.
  EXPECT_TRUE(advanceFocus(watch, settings, T0 + 100 * 60 * kMin).alerts.empty());

  // Restarting without a task: paused at zero. Changing the mode resets the breaks done.
  FocusState cycles = restartFocus(s, FocusMode::Cycles, std::nullopt, settings, T0);
  cycles.breaksDone = 3;
  // Restarting in the same mode keeps the breaks done; only a change of mode clears them.
  EXPECT_EQ(restartFocus(cycles, FocusMode::Cycles, std::nullopt, settings, T0).breaksDone, 3);
  FocusState pomodoro = restartFocus(cycles, FocusMode::Pomodoro, std::nullopt, settings, T0);
  EXPECT_EQ(pomodoro.breaksDone, 0);
  EXPECT_EQ(pomodoro.work, (FocusTimer{30 * kMin, std::nullopt, 0}));

  // During a break the toggle pauses the break, not the work timer.
  FocusState onBreak = advanceFocus(restartFocus(s, FocusMode::Cycles, FocusTaskFacts{}, settings, T0), settings,
                                    T0 + 25 * kMin)
                           .state;
  // The toggle acts on the break timer while a break is on, leaving the work timer as it was.
  FocusState breakPaused = toggleFocus(onBreak, T0 + 26 * kMin);
  EXPECT_FALSE(focusRunning(*breakPaused.breakTimer));
  EXPECT_EQ(breakPaused.work, onBreak.work);
  EXPECT_TRUE(advanceFocus(breakPaused, settings, T0 + 60 * kMin).alerts.empty()) << "a paused break never ends";
}

}  // namespace
}  // namespace vorsel
