// The focus timer of a signed-in account: the attached task, the kept timers of tasks that were
// left, the timer page's state with its wake-ups, and the recording of focus time on the task.
//
// One FocusSession serves the main window. The page renders the view it computes (`view`) and sends
// the user's intent back (attach, toggle, restart, …); the session pushes a new view whenever what
// the page shows moves: at every whole second of the visible clock while a timer runs, at the
// instant a countdown reaches zero, after every action, and after store commits that touch the
// attached task.
//
// Which task is shown: the attached one, as long as it is live and neither `done` nor `canceled`;
// otherwise the session detaches at once. Switching the shown task (attach, detach, the task
// becoming invalid) ends the page state: the left task's timer goes into the kept map (paused, with
// whether it ran) and its elapsed time is saved, unless the task was completed from the timer, in
// which case its kept entry is dropped. The new key then gets the initial state of `enterFocus`.
//
// Recorded focus time is always the work timer's elapsed time (breaks never count): saved through
// the action set's `saveFocusTime` whenever the work timer record changes, every 60 seconds while it
// runs, and when the page state ends.
//
// The pomodoro minutes ("vorsel.focusMinutes") and the break plan ("vorsel.focusBreaks") are read
// once when the session starts and written on every change.
//
// View (JSON, all texts in the interface language):
//   {attachCount, taskId | null, task {id, title, project {name, color} | null} | null,
//    title (the task's title, or the timer page's name without a task), mode,
//    modes [{mode, label, current}], clock, tone: "up" | "running" | "paused", line | null,
//    running (the shown timer runs), workRunning, onBreak, timeUp,
//    toggle: "start" | "pause" | "resume",
//    minutes {value, shorter, longer} (whether the buttons are enabled),
//    plan {work, count, done, label}, ambient (the ambient loop should play),
//    mini {title, running, remainingMs | null, elapsedMs, at, onBreak} | null}
// `mini` is the state the mini timer mirrors: recomputed when the work timer, the break timer, the
// attached task or the title changes (not on every tick), null when no task is attached, no break
// runs and the work timer is paused with nothing elapsed.
//
// Lives on the engine loop with its store, actions and scheduler; nothing here is safe across
// threads.
#pragma once

#include "actions/task_actions.h"
#include "clock/clock.h"
#include "focus/focus_state.h"
#include "i18n/i18n.h"
#include "model/record.h"
#include "store/entity_store.h"
#include "sync/transport.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vorsel {

class LocalKeyStore;

// What a cue asks of the page: play the timer-end cue and show a system notification.
struct FocusNotice {
  std::string title;
  std::string body;
};

struct FocusSessionOptions {
  EntityStore* store = nullptr;
  TaskActions* actions = nullptr;
  const Clock* clock = nullptr;
  Scheduler* scheduler = nullptr;
  LocalKeyStore* keys = nullptr;  // null: defaults, nothing written
  std::function<Locale()> locale;
  // A new view differs from the last one pushed.
  std::function<void(const json::object& view)> changed;
  // A cycle step or time up: cue and notification.
  std::function<void(const FocusNotice& notice)> alert;
};

class FocusSession {
 public:
  explicit FocusSession(FocusSessionOptions options);
  // Ends the page state (its time is saved) and stops every wake-up.
  ~FocusSession();
  FocusSession(const FocusSession&) = delete;
  FocusSession& operator=(const FocusSession&) = delete;

  // Attaches a task (the counter rises, so the frame goes to the timer page) and shows it.
  void attach(const std::string& taskId);
  void detach();
  // Start and pause: the break timer during a break, else the work timer.
  void toggle();
  // Restarts in `mode` (none: the current one). Throws VALIDATION_ERROR for `estimate` when the
  // shown task has no estimate.
  void restart(std::optional<FocusMode> mode);
  // The pomodoro minutes from the field (none: the field was empty, the value stays), or one step
  // of ±5 from the buttons. A changed value is stored and restarts `pomodoro`.
  void setMinutes(std::optional<double> value);
  void stepMinutes(int delta);
  // The break plan from its fields (none: empty, the value stays). A changed plan is stored, the
  // breaks done reset and `cycles` restarts.
  void setBreakPlan(std::optional<double> work, std::optional<double> count);
  void skipBreak();
  // Completes the attached task from the timer: its time is saved, its kept entry dropped, the
  // task detached and completed through the action set. Nothing without a task.
  std::optional<CompleteResult> complete();
  // Whether the main window's page can be seen. While it cannot, the clock's whole seconds wake
  // nothing (a hidden page has no clock to show); cycle steps, time up and the saving of the
  // recorded time go on, and the view is pushed again as the page comes back.
  void setPageVisible(bool visible);

  // The view as of now; also becomes the last one pushed.
  json::object view();

  const std::optional<std::string>& attached() const { return attached_; }
  std::uint64_t attachCount() const { return attachCount_; }
  const FocusState& state() const { return state_; }
  const FocusSettings& settings() const { return settings_; }
  // The kept timer of a task, if any.
  const KeptTimer* kept(const std::string& taskId) const;

 private:
  struct Wakeups;
  std::optional<FocusTaskFacts> facts() const;
  Record shownTask() const;
  std::string title() const;
  std::int64_t now() const { return options_.clock->nowMs(); }

  // Replaces the state: alerts for what time brought, saves when the work timer changed, re-arms
  // the wake-ups and pushes the view when it moved.
  void apply(FocusState next);
  void refresh();
  void arm();
  void save();
  void leavePage();
  void enterPage();
  void checkAttached();
  bool attachable(std::string_view taskId) const;
  json::value miniState();
  void storeSettings();
  void push();
  json::object build();
  template <class F>
  void act(F f);

  FocusSessionOptions options_;
  std::optional<std::string> attached_;  // the attached task id
  std::uint64_t attachCount_ = 0;
  std::optional<std::string> shown_;  // the key of the page state: the task it was built for
  bool completing_ = false;
  bool pageVisible_ = true;
  FocusState state_;
  FocusSettings settings_;
  std::map<std::string, KeptTimer, std::less<>> kept_;
  std::unique_ptr<Wakeups> wakeups_;
  EntityStore::Unsubscribe unsubscribe_;
  std::string lastView_;
  std::string miniKey_;
  json::value mini_;
  bool busy_ = false;          // inside an action: store notices wait for its end
  bool commitSeen_ = false;   // a commit arrived while busy
};

}  // namespace vorsel
