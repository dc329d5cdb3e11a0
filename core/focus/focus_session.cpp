/*
 * Runs the focus timer of one account. The constructor makes three wake-up timers from the
 * scheduler, loads the stored minutes and break plan, enters an initial page state with no task,
 * and subscribes to store commits. Every user action runs inside `act`, which defers store notices
 * until the action ends so `checkAttached` sees the finished result. State changes go through
 * `apply`, which advances the state with the clock, raises alerts, saves focus time when the work
 * timer changed, re-arms the wake-ups and pushes the view. `leavePage`/`enterPage` swap the page
 * state keyed by `shown_`, parking the left task's timer in `kept_`.
 */
#include "focus/focus_session.h"

#include "model/errors.h"
#include "prefs/local_keys.h"

#include <cmath>
#include <stdexcept>

namespace vorsel {

namespace {

// The save wake-up is started only when none is pending, so this cadence runs from when the work
// timer began running and is not pushed back by each refresh.
constexpr std::int64_t kSaveEveryMs = 60000;
// Wake-ups come a little after the instant they aim at, so the clock has surely moved on.
constexpr std::int64_t kWakeSlackMs = 5;

// Tasks with these statuses can't stay attached.
bool closedStatus(std::string_view status) { return status == "done" || status == "canceled"; }

// Contains only the timer's record fields, not the current time, so a running timer yields the
// same key from tick to tick. `miniState` relies on this to avoid rebuilding each second.
json::value timerKey(const FocusTimer& t) {
  return json::array{t.targetMs ? json::value(*t.targetMs) : json::value(nullptr),
                     t.startedAt ? json::value(*t.startedAt) : json::value(nullptr), t.elapsedBefore};
}

}  // namespace

struct FocusSession::Wakeups {
  std::unique_ptr<Timer> tick;  // the next whole second of the shown clock
  std::unique_ptr<Timer> zero;  // the instant a running countdown reaches zero
  std::unique_ptr<Timer> save;  // every minute while the work timer runs
};

// Missing any of the four dependencies throws `invalid_argument`. Without a locale getter, Russian
// is used.
FocusSession::FocusSession(FocusSessionOptions options) : options_(std::move(options)) {
  if (!options_.store || !options_.actions || !options_.clock || !options_.scheduler) {
    throw std::invalid_argument("the focus session needs a store, actions, a clock and a scheduler");
  }
  if (!options_.locale) options_.locale = [] { return Locale::Ru; };
  wakeups_ = std::make_unique<Wakeups>();
  wakeups_->tick = options_.scheduler->makeTimer();
  wakeups_->zero = options_.scheduler->makeTimer();
  wakeups_->save = options_.scheduler->makeTimer();
  if (options_.keys) {
    settings_.timerMinutes = readTimerMinutes(options_.keys->get(focus_keys::kMinutes));
    settings_.plan = readBreakPlan(options_.keys->get(focus_keys::kBreaks));
  }
  // The initial state has no task facts and no kept timer. `shown_` is still empty here, so
  // nothing is saved.
  state_ = enterFocus(std::nullopt, nullptr, settings_, now());
  // During an action the notice is only flagged, and `act` handles it once. Otherwise the attached
  // task is rechecked at once.
  unsubscribe_ = options_.store->subscribe([this] {
    if (busy_) {
      commitSeen_ = true;
      return;
    }
    checkAttached();
  });
}

// Unsubscribing first keeps store notices from reaching a session being torn down. The timers are
// cancelled because their callbacks capture `this`.
FocusSession::~FocusSession() {
  if (unsubscribe_) unsubscribe_();
  wakeups_->tick->cancel();
  wakeups_->zero->cancel();
  wakeups_->save->cancel();
  // The page state ends with the session: what the timer holds is recorded.
  try {
    // A destructor must not throw, so any failure of the final save is swallowed.
    if (shown_ && !completing_) save();
  } catch (...) {
    // best effort: the replica may be closing
  }
}

// Runs one action: commits it causes (saving focus time) are looked at once it is done.
template <class F>
void FocusSession::act(F f) {
  // Actions nest (`complete` runs `detach`, which calls `act` again). Only the outermost call
  // clears `busy_` and handles a deferred commit notice.
  const bool outer = !busy_;
  busy_ = true;
  try {
    f();
  } catch (...) {
    // On failure the outermost call frees the session for later actions. A `commitSeen_` flag
    // stays set until some later outermost action finishes.
    if (outer) busy_ = false;
    throw;
  }
  if (!outer) return;
  busy_ = false;
  if (commitSeen_) {
    commitSeen_ = false;
    checkAttached();
  }
}

// ---- Reading the task --------------------------------------------------------------------------

Record FocusSession::shownTask() const {
  if (!shown_) return nullptr;
  Record task = options_.store->get(EntityType::Task, *shown_);
  return isLive(task) ? task : nullptr;
}

// Returns facts whenever a task is shown, even when its record is missing. In that case
// `durationMin` is absent and `focusMs` is 0. Durations of zero or less, or ones that don't fit an
// int, count as no estimate.
std::optional<FocusTaskFacts> FocusSession::facts() const {
  if (!shown_) return std::nullopt;
  FocusTaskFacts f;
  if (Record task = options_.store->get(EntityType::Task, *shown_)) {
    if (auto d = integerOf(*task, "durationMin"); d && *d > 0 && *d <= INT32_MAX) f.durationMin = static_cast<int>(*d);
    f.focusMs = integerOf(*task, "focusMs").value_or(0);
  }
  return f;
}

std::string FocusSession::title() const {
  if (Record task = shownTask()) return std::string(textOr(*task, "title"));
  return t(options_.locale(), "nav.timer");
}

const KeptTimer* FocusSession::kept(const std::string& taskId) const {
  auto it = kept_.find(taskId);
  return it == kept_.end() ? nullptr : &it->second;
}

// ---- The page state ----------------------------------------------------------------------------

void FocusSession::save() {
  // Records the work timer's elapsed time only, so break time never reaches the task.
  if (!shown_) return;
  options_.actions->saveFocusTime(*shown_, static_cast<double>(focusElapsed(state_.work, now())));
}

// A task closed from the timer loses its kept entry and is not saved here, because `complete`
// already saved it. Any other left task keeps a snapshot, which is saved. The completing flag is
// consumed either way.
void FocusSession::leavePage() {
  // The minute of saving belongs to the timer that is left.
  wakeups_->save->cancel();
  if (shown_) {
    if (completing_) {
      kept_.erase(*shown_);
    } else {
      FocusSnapshot snap = focusSnapshot(state_.work, now());
      kept_[*shown_] = KeptTimer{state_.mode, snap.timer, snap.running};
      save();
    }
  }
  completing_ = false;
}

// A task with a kept entry resumes from its snapshot; otherwise `enterFocus` starts fresh. `apply`
// follows, so time that passed while the task was parked is advanced at once.
void FocusSession::enterPage() {
  shown_ = attached_;
  const std::optional<FocusTaskFacts> task = facts();
  state_ = enterFocus(task, shown_ ? kept(*shown_) : nullptr, settings_, now());
  // A fresh work timer is a change of the record: the task's time follows it at once.
  save();
  apply(state_);
}

bool FocusSession::attachable(std::string_view taskId) const {
  Record task = options_.store->get(EntityType::Task, taskId);
  return isLive(task) && !closedStatus(textOr(*task, "status"));
}

void FocusSession::checkAttached() {
  // Detaching swaps the page state itself, so there is no refresh on that path.
  if (attached_ && !attachable(*attached_)) return detach();
  if (shown_) refresh();
}

void FocusSession::apply(FocusState next) {
  const std::int64_t n = now();
  // `advanceFocus` may move the state on to the present, for example ending a countdown or a
  // break. The alerts describe those steps.
  FocusStep step = advanceFocus(next, settings_, n);
  // Compares the work timer before and after, so a break-only change doesn't trigger a save.
  const bool workChanged = !(step.state.work == state_.work);
  state_ = std::move(step.state);
  for (const FocusAlert& alert : step.alerts) {
    // Without an alert callback, alerts are dropped but the state still advances.
    if (!options_.alert) continue;
    const Locale locale = options_.locale();
    switch (alert.kind) {
      case FocusAlertKind::BreakStarted:
        options_.alert({t(locale, "focus.breakTime"), t(locale, "focus.breakBody", {{"minutes", alert.minutes}})});
        break;
      case FocusAlertKind::BreakOver:
        options_.alert({t(locale, "focus.breakOver"), title()});
        break;
      case FocusAlertKind::TimeUp:
        options_.alert({t(locale, "focus.timeUp"), t(locale, "focus.timeUpBody", {{"title", title()}})});
        break;
    }
  }
  if (workChanged) save();
  arm();
  push();
}

void FocusSession::refresh() { apply(state_); }

// Each arm recomputes all three wake-ups from the current state, so any apply leaves exactly the
// timers the new state needs.
void FocusSession::arm() {
  const std::int64_t n = now();
  const FocusTimer& visible = visibleFocusTimer(state_);
  // The timers die with the session, so `this` is safe in their tasks.
  if (focusRunning(visible) && pageVisible_) {
    const std::int64_t elapsed = focusElapsed(visible, n);
    // Aims at the next whole second of the shown clock: with 2300 ms elapsed, the wake-up comes in
    // 1000 − 300 + 5 = 705 ms.
    wakeups_->tick->start(1000 - elapsed % 1000 + kWakeSlackMs, [this] { act([this] { refresh(); }); });
  } else {
    wakeups_->tick->cancel();
  }
  const std::optional<std::int64_t> remaining = focusRemaining(visible, n);
  if (focusRunning(visible) && remaining && *remaining > 0) {
    wakeups_->zero->start(*remaining + kWakeSlackMs, [this] { act([this] { refresh(); }); });
  } else {
    wakeups_->zero->cancel();
  }
  // Saving is keyed to the work timer even during a break, and only while a task is shown to save
  // onto.
  if (focusRunning(state_.work) && shown_) {
    if (!wakeups_->save->pending()) {
      wakeups_->save->start(kSaveEveryMs, [this] {
        act([this] {
          save();
          refresh();
        });
      });
    }
  } else {
    wakeups_->save->cancel();
  }
}

// Compares serialized text with the last view sent, so identical views are never pushed twice.
// `view()` also updates that text.
void FocusSession::push() {
  if (!options_.changed) return;
  json::object v = build();
  std::string text = json::serialize(v);
  if (text == lastView_) return;
  lastView_ = std::move(text);
  options_.changed(v);
}

// ---- Actions -----------------------------------------------------------------------------------

void FocusSession::attach(const std::string& taskId) {
  act([&] {
    // The counter moves even for a task that is rejected, which lets the page move to the timer
    // every time.
    ++attachCount_;
    // A task that cannot be shown is let go at once; the counter still moves the frame.
    attached_ = taskId;
    if (!attachable(taskId)) attached_.reset();
    if (shown_ != attached_) {
      leavePage();
      enterPage();
    } else {
      // The same task is already shown, so only the new `attachCount` needs to reach the page.
      push();
    }
  });
}

void FocusSession::detach() {
  act([&] {
    attached_.reset();
    if (shown_) {
      leavePage();
      enterPage();
    } else {
      push();
    }
  });
}

void FocusSession::toggle() {
  act([&] { apply(toggleFocus(state_, now())); });
}

void FocusSession::restart(std::optional<FocusMode> mode) {
  // The check runs before `act`, so a rejected estimate leaves the state and view untouched.
  const FocusMode m = mode.value_or(state_.mode);
  const std::optional<FocusTaskFacts> task = facts();
  if (m == FocusMode::Estimate && !(task && task->durationMin)) {
    throw VorselError(codes::kValidation, "The task has no estimate", {ErrorDetail{"mode", "enum"}});
  }
  act([&] { apply(restartFocus(state_, m, task, settings_, now())); });
}

void FocusSession::setMinutes(std::optional<double> value) {
  // An empty field or an unchanged clamped value only re-pushes, letting the page restore its
  // field from the view.
  if (!value) return push();
  const int minutes = clampMinutes(*value);
  if (minutes == settings_.timerMinutes) return push();
  settings_.timerMinutes = minutes;
  storeSettings();
  restart(FocusMode::Pomodoro);
}

void FocusSession::stepMinutes(int delta) {
  const int current = settings_.timerMinutes;
  // At a bound the step is ignored. Otherwise the sum goes through `setMinutes`, where
  // `clampMinutes` keeps it in range.
  if ((delta < 0 && current <= kMinMinutes) || (delta > 0 && current >= kMaxMinutes)) return;
  setMinutes(static_cast<double>(current + delta));
}

void FocusSession::setBreakPlan(std::optional<double> work, std::optional<double> count) {
  BreakPlan plan = settings_.plan;
  if (work) plan.work = clampMinutes(*work);
  // The current count is passed as the fallback for an unreadable field value.
  if (count) plan.count = clampBreakCount(*count, plan.count);
  if (plan == settings_.plan) return push();
  settings_.plan = plan;
  storeSettings();
  // Reset before the restart, so the fresh cycles run starts with no breaks done.
  state_.breaksDone = 0;
  restart(FocusMode::Cycles);
}

void FocusSession::skipBreak() {
  act([&] { apply(skipFocusBreak(state_, settings_, now())); });
}

std::optional<CompleteResult> FocusSession::complete() {
  if (!attached_) return std::nullopt;
  // Copied because `detach` clears `attached_` before the action set is called.
  const std::string taskId = *attached_;
  std::optional<CompleteResult> result;
  act([&] {
    // The time up to this moment is recorded before the task closes.
    if (shown_ == attached_) save();
    // Makes the nested `leavePage` drop the kept entry and skip a second save.
    completing_ = true;
    detach();
    // Runs inside the action, so commits from completing are deferred. By then no task is shown,
    // so `checkAttached` has nothing to redo.
    result = options_.actions->complete(taskId);
  });
  return result;
}

void FocusSession::setPageVisible(bool visible) {
  if (visible == pageVisible_) return;
  pageVisible_ = visible;
  // The refresh re-arms the tick for the new visibility and pushes the view, which may not have
  // moved while hidden.
  act([this] { refresh(); });
}

void FocusSession::storeSettings() {
  if (!options_.keys) return;
  // Failed writes are ignored: the values live on in memory.
  options_.keys->set(focus_keys::kMinutes, std::to_string(settings_.timerMinutes));
  options_.keys->set(focus_keys::kBreaks, breakPlanText(settings_.plan));
}

// ---- The view ----------------------------------------------------------------------------------

json::value FocusSession::miniState() {
  const std::string shownTitle = title();
  std::string key = json::serialize(json::array{timerKey(state_.work),
                                                state_.breakTimer ? timerKey(*state_.breakTimer) : json::value(nullptr),
                                                attached_ ? json::value(*attached_) : json::value(nullptr),
                                                json::value(shownTitle)});
  if (key == miniKey_) return mini_;
  miniKey_ = std::move(key);
  const std::int64_t n = now();
  // Null when nothing is attached, no break runs and the work timer is idle at zero elapsed.
  if (!attached_ && !state_.breakTimer && !focusRunning(state_.work) && focusElapsed(state_.work, n) == 0) {
    mini_ = nullptr;
    return mini_;
  }
  const FocusTimer& visible = visibleFocusTimer(state_);
  const std::optional<std::int64_t> remaining = focusRemaining(visible, n);
  mini_ = json::object{{"title", shownTitle},
                       {"running", focusRunning(visible)},
                       {"remainingMs", remaining ? json::value(*remaining) : json::value(nullptr)},
                       {"elapsedMs", focusElapsed(visible, n)},
                       {"at", n},
                       {"onBreak", state_.breakTimer.has_value()}};
  return mini_;
}

json::object FocusSession::view() {
  json::object v = build();
  lastView_ = json::serialize(v);
  return v;
}

json::object FocusSession::build() {
  const std::int64_t n = now();
  const Locale locale = options_.locale();
  const std::optional<FocusTaskFacts> task = facts();
  json::object v;
  v["attachCount"] = attachCount_;
  v["taskId"] = attached_ ? json::value(*attached_) : json::value(nullptr);
  Record record = shownTask();
  if (record) {
    json::value project = nullptr;
    if (auto projectId = textOf(*record, "projectId")) {
      Record p = options_.store->get(EntityType::Project, *projectId);
      if (isLive(p)) {
        project = json::object{{"name", textOr(*p, "name")},
                               {"color", p->if_contains("color") ? p->at("color") : json::value(nullptr)}};
      }
    }
    v["task"] = json::object{{"id", *shown_}, {"title", textOr(*record, "title")}, {"project", std::move(project)}};
  } else {
    v["task"] = nullptr;
  }
  v["title"] = title();
  v["mode"] = focusModeName(state_.mode);
  json::array modes;
  for (FocusMode m : focusModesOffered(task)) {
    std::string label;
    switch (m) {
      case FocusMode::Estimate:
        label = t(locale, "focus.estimate", {{"duration", formatDuration(locale, *task->durationMin)}});
        break;
      case FocusMode::Pomodoro:
        label = t(locale, "focus.pomodoro", {{"minutes", settings_.timerMinutes}});
        break;
      case FocusMode::Cycles:
        label = t(locale, "focus.cycles");
        break;
      case FocusMode::Stopwatch:
        label = t(locale, "focus.stopwatch");
        break;
    }
    modes.push_back(json::object{{"mode", focusModeName(m)}, {"label", label}, {"current", m == state_.mode}});
  }
  v["modes"] = std::move(modes);

  const FocusTimer& visible = visibleFocusTimer(state_);
  const bool timeUp = focusTimeUp(state_, settings_, n);
  const bool onBreak = state_.breakTimer.has_value();
  const std::int64_t elapsed = focusElapsed(state_.work, n);
  std::int64_t shown;
  if (onBreak) {
    // During a break the clock counts down the break. Otherwise it shows the work countdown if
    // there is one, else the elapsed time for the stopwatch.
    shown = *focusRemaining(*state_.breakTimer, n);
  } else if (auto remaining = focusRemaining(state_.work, n)) {
    shown = *remaining;
  } else {
    shown = elapsed;
  }
  v["clock"] = formatClock(shown);
  v["tone"] = timeUp ? "up" : focusRunning(visible) ? "running" : "paused";
  if (onBreak) {
    // Every fourth completed break is long, and so is the break with none done yet: 4 gives long,
    // 1 gives short.
    v["line"] = t(locale, state_.breaksDone % 4 == 0 ? "focus.longBreak" : "focus.shortBreak");
  } else if (timeUp) {
    v["line"] = t(locale, "focus.timeUp");
  } else if (state_.work.targetMs && elapsed > 0) {
    v["line"] = t(locale, "focus.elapsed", {{"time", formatClock(elapsed)}});
  } else {
    v["line"] = nullptr;
  }
  v["running"] = focusRunning(visible);
  v["workRunning"] = focusRunning(state_.work);
  v["onBreak"] = onBreak;
  v["timeUp"] = timeUp;
  // "start" only before any work time is banked; a paused break, or a paused timer with elapsed
  // time, says "resume".
  v["toggle"] = focusRunning(visible) ? "pause" : (!onBreak && state_.work.elapsedBefore == 0) ? "start" : "resume";
  v["minutes"] = json::object{{"value", settings_.timerMinutes},
                              {"shorter", settings_.timerMinutes > kMinMinutes},
                              {"longer", settings_.timerMinutes < kMaxMinutes}};
  v["plan"] = json::object{{"work", settings_.plan.work},
                           {"count", settings_.plan.count},
                           {"done", state_.breaksDone},
                           {"label", plural(locale, "focus.cyclesDone", state_.breaksDone)}};
  // The ambient loop plays only while the work timer runs outside a break.
  v["ambient"] = focusRunning(state_.work) && !onBreak;
  v["mini"] = miniState();
  return v;
}

}  // namespace vorsel
