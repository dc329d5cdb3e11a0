// Reminders that fire: the moments a task's reminders fall on, the index of those moments over the
// whole account, the notification texts, and the scheduler that shows them while the app runs.
//
// Firing is local and only while the app runs: there is no background service. The scheduler
// checks every 15 seconds (and whenever it is told a window became visible or the computer woke)
// which moments fell since its last check, at most 10 minutes back, and hands those notices to the
// host's notification facility. It remembers what it showed in this run, so an overlapping window
// never shows a moment twice; moments that fell before it started are never shown, so a restart
// repeats nothing.
//
// Threads: the functions are pure. ReminderIndex and ReminderScheduler live on the engine loop with
// the store they read.
#pragma once

#include "clock/clock.h"
#include "i18n/i18n.h"
#include "model/record.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorsel {

class EntityStore;
class Scheduler;
class Timer;

// ---- Moments ----

// The fire moments of a task as local wall-clock texts "YYYY-MM-DDTHH:mm", de-duplicated and
// sorted: none without a valid `dueDate`; per effective reminder, a {minutes} entry fires that many
// calendar minutes before the due date and time (and never without `dueTime`), a {days, time}
// entry at `time` that many days before the due date. Entries that break the record's rules (a
// shape of neither kind, numbers out of range, a bad time, as a newer or broken peer may send) are
// skipped; the rest still fire.
std::vector<std::string> reminderMoments(const json::object& task);

// One reminder due in a window.
struct DueReminder {
  std::string taskId;
  std::string title;
  std::int64_t at = 0;                // the instant of the moment in the device's zone
  std::optional<std::int64_t> dueAt;  // the instant of the due date and time, when there is a time
  std::string dueDate;
  std::optional<std::string> dueTime;
};

// Whether a task can remind `userId`: live, open or in progress, and not already marked done by that
// user (a shared task's mark for its current occurrence).
bool remindsUser(const json::object& task, std::string_view userId);

// The due reminders in (from, to] of every task of the store that can remind `userId`, subtasks
// included (a repeating task is its current occurrence), sorted by `at`, then `taskId`. Scans every
// task: the plain form, for tests and one-off reads; the scheduler uses ReminderIndex.
std::vector<DueReminder> dueReminders(const EntityStore& store, std::int64_t from, std::int64_t to,
                                      std::string_view userId, std::string_view zone);

// The body of a reminder's notification fired on local date `firingDate`: `reminders.body` with
// the time when the task is due that day and has a time, else `reminders.bodyDue` with the relative
// date of the due date seen from that day and ", " and the time when there is one.
std::string reminderBody(Locale locale, const DueReminder& reminder, std::string_view firingDate);

// ---- Index ----

// Every fire moment of the account's tasks, ordered by instant, so a check reads only the moments in
// its window. `refresh` brings it up to date with the store: it does nothing while the store's task
// version and the zone stay the same, and otherwise recomputes only the tasks whose record changed (finding them costs a pointer comparison per task).
class ReminderIndex {
 public:
  ReminderIndex(const EntityStore& store, std::string userId);

  void refresh(std::string_view zone);
  // The due reminders in (from, to], as `dueReminders` lists them. Call `refresh` first.
  std::vector<DueReminder> due(std::int64_t from, std::int64_t to) const;
  // How many moments are indexed.
  std::size_t size() const { return byInstant_.size(); }

 private:
  struct Entry {
    Record task;
    std::vector<std::int64_t> instants;
  };
  void index(const std::string& id, Entry& entry, const Record& task);
  void unindex(const std::string& id, Entry& entry);

  const EntityStore& store_;
  std::string userId_;
  std::string zone_;
  std::optional<std::uint64_t> version_;
  // The task records in the store's table order at the last refresh: the store keeps a replaced
  // record in its place, so a walk in step finds the changed ones by comparing pointers alone.
  std::vector<Record> order_;
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  std::unordered_map<std::string, Entry, IdHash, std::equal_to<>> tasks_;
  std::set<std::pair<std::int64_t, std::string>> byInstant_;
};

// ---- Scheduler ----

// What one notification shows.
struct ReminderNotice {
  std::string taskId;
  std::string title;
  std::string body;
  // Carries the system's own sound (else silent: the app plays its chosen sound itself).
  bool systemSound = true;
};

// The host's notification facility as the scheduler sees it.
class ReminderNotifier {
 public:
  virtual ~ReminderNotifier() = default;
  // Shows the notices when the notification service allows it, and then calls `done` on the engine
  // loop with whether it did. A notice the service fails to show is dropped; nothing is retried.
  virtual void deliver(std::vector<ReminderNotice> notices, std::function<void(bool shown)> done) = 0;
};

// The reminder settings as the scheduler reads them at each check.
struct ReminderSettings {
  bool on = true;                   // preference `reminders`
  std::string sound = "default";    // preference `reminderSound`
  bool customSoundStored = false;   // a file of one's own is stored for `custom`
};

// True when reminders play the app's sound themselves (silent notifications): a named sound, or
// `custom` with a stored file.
bool usesOwnReminderSound(const ReminderSettings& settings);

struct ReminderSchedulerOptions {
  const EntityStore* store = nullptr;
  std::string userId;
  const Clock* clock = nullptr;
  // Measures elapsed time the way the check timer does (it stands still while the computer sleeps);
  // optional. When the wall clock has moved past it by more than a check interval, the computer
  // slept: `woke` runs.
  const Clock* monotonic = nullptr;
  Scheduler* scheduler = nullptr;
  ReminderNotifier* notifier = nullptr;
  std::function<std::string()> zone;
  std::function<Locale()> locale;
  std::function<ReminderSettings()> settings;
  // Plays the chosen sound once for a check that showed reminders silently.
  std::function<void(const std::string& sound)> playSound;
  std::function<void()> woke;
};

class ReminderScheduler {
 public:
  static constexpr std::int64_t kCheckMs = 15'000;
  static constexpr std::int64_t kCatchUpMs = 600'000;

  explicit ReminderScheduler(ReminderSchedulerOptions options);
  ~ReminderScheduler();
  ReminderScheduler(const ReminderScheduler&) = delete;
  ReminderScheduler& operator=(const ReminderScheduler&) = delete;

  // Follows the `reminders` setting: on starts a run (its start moment is now, nothing shown yet)
  // unless one runs; off ends it and forgets what it showed.
  void settingsChanged();
  bool running() const { return running_; }

  // One check now, as the timer does: a window became visible or the computer woke. Does nothing
  // while not running.
  void check();

 private:
  void arm();

  ReminderSchedulerOptions options_;
  ReminderIndex index_;
  std::unique_ptr<Timer> timer_;
  bool running_ = false;
  std::int64_t last_ = 0;
  std::optional<std::int64_t> lastMonotonic_;
  std::set<std::pair<std::int64_t, std::string>> shown_;
  std::shared_ptr<bool> alive_;
};

}  // namespace vorsel
