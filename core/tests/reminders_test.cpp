/*
 * Checks how reminders are derived and delivered for tasks synchronised into an entity store. Pure
 * functions turn a task's due date, due time and reminder entries into local minute strings,
 * decide whether a task still reminds a given user, word the notification body, and turn a local
 * wall-clock time into an instant. A ReminderIndex over the store must return exactly what a full
 * dueReminders scan returns after edits, deletions and zone changes. A ReminderScheduler is then
 * driven by manual wall and elapsed clocks plus a manual timer, with a recording notifier, to
 * check what fires, when, how often, and with which sound.
 */
#include "reminders/reminders.h"

#include "clock/day_clock.h"
#include "store/entity_store.h"
#include "sync/transport.h"
#include "views_support.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

using testing::taskRec;
using testing::vid;

// The current user; it is passed to remindsUser, the index and the scheduler, so its own marks
// silence a task.
const std::string kMe = "0190a5b2-7c3d-7e4f-8a1b-00000000000a";
// A second user whose marks must not silence the task for kMe.
const std::string kOther = "0190a5b2-7c3d-7e4f-8a1b-0000000000ff";

// Takes a minute-precision UTC string, so at("2026-03-10T18:00") parses "2026-03-10T18:00:00.000Z"
// into milliseconds; the string must parse, since the optional is dereferenced.
std::int64_t at(const std::string& utc) { return *parseTimestamp(utc + ":00.000Z"); }

// Lets the case tables write reminder lists inline as braced json values.
json::array list(std::initializer_list<json::value> entries) { return json::array(entries.begin(), entries.end()); }

// Expected moments are local minute strings. Once any entry or reminderMin is given, the default
// at the due time is dropped: 18:00 with reminderMin 15 gives only 17:45. Worked numbers: 00:10 on
// 2026-01-01 minus 30 minutes is 23:40 on 2025-12-31; 10080 minutes is seven days, so 03-10
// becomes 03-03. In the broken-entries case, -5, 99999, hour 25, 400 days, a bare string and an
// entry mixing minutes with days are each skipped, leaving only 30 minutes, which gives 17:30.
TEST(ReminderMoments, FollowTheDueDateTimeAndEachEntry) {
  struct Case {
    const char* name;
    json::object fields;
    std::vector<std::string> moments;
  };
  const std::vector<Case> cases = {
      {"timed task reminds at its due time by default", {{"dueDate", "2026-03-10"}, {"dueTime", "18:00"}}, {"2026-03-10T18:00"}},
      {"quick-add minutes before", {{"dueDate", "2026-03-10"}, {"dueTime", "18:00"}, {"reminderMin", 15}}, {"2026-03-10T17:45"}},
      {"a day before at a clock time", {{"dueDate", "2026-03-11"}, {"dueTime", "09:00"}, {"reminders", list({json::object{{"days", 1}, {"time", "20:00"}}})}}, {"2026-03-10T20:00"}},
      {"dated but untimed task has no default", {{"dueDate", "2026-03-11"}}, {}},
      {"untimed task with a same-day entry", {{"dueDate", "2026-03-11"}, {"reminders", list({json::object{{"days", 0}, {"time", "08:00"}}})}}, {"2026-03-11T08:00"}},
      {"minutes entry needs a time", {{"dueDate", "2026-03-11"}, {"reminders", list({json::object{{"minutes", 30}}})}}, {}},
      {"no due date, no moments", {{"dueTime", "10:00"}, {"reminders", list({json::object{{"days", 0}, {"time", "08:00"}}})}}, {}},
      {"minutes cross midnight and the year", {{"dueDate", "2026-01-01"}, {"dueTime", "00:10"}, {"reminders", list({json::object{{"minutes", 30}}})}}, {"2025-12-31T23:40"}},
      {"a week before", {{"dueDate", "2026-03-10"}, {"dueTime", "10:00"}, {"reminders", list({json::object{{"minutes", 10080}}})}}, {"2026-03-03T10:00"}},
      {"entries landing on one moment fire once, sorted",
       {{"dueDate", "2026-03-10"},
        {"dueTime", "18:00"},
        {"reminders", list({json::object{{"minutes", 0}}, json::object{{"minutes", 60}}, json::object{{"days", 0}, {"time", "17:00"}}})}},
       {"2026-03-10T17:00", "2026-03-10T18:00"}},
      {"broken entries from another device are skipped, the rest fire",
       {{"dueDate", "2026-03-10"},
        {"dueTime", "18:00"},
        {"reminders", list({json::object{{"minutes", -5}}, json::object{{"minutes", 99999}}, json::object{{"days", 2}, {"time", "25:00"}},
                            json::object{{"days", 400}, {"time", "10:00"}}, "soon", json::object{{"minutes", 5}, {"days", 1}, {"time", "10:00"}},
                            json::object{{"minutes", 30}}})}},
       {"2026-03-10T17:30"}},
      {"a list that is no list reads as none", {{"dueDate", "2026-03-10"}, {"dueTime", "18:00"}, {"reminders", "junk"}}, {"2026-03-10T18:00"}},
      {"an unreadable due time keeps day entries only",
       {{"dueDate", "2026-03-10"}, {"dueTime", "6pm"}, {"reminders", list({json::object{{"minutes", 5}}, json::object{{"days", 1}, {"time", "09:00"}}})}},
       {"2026-03-09T09:00"}},
      {"an unreadable due date has no moments", {{"dueDate", "2026-02-30"}, {"dueTime", "18:00"}}, {}},
  };
  // The case name is streamed so a failure names its row.
  for (const Case& c : cases) {
    EXPECT_EQ(reminderMoments(*taskRec(vid(1), "t", c.fields)), c.moments) << c.name;
  }
}

// A mark by kMe silences the task when its date is null (the whole task) or equals the due date
// 2026-03-10. A mark for 2026-03-03, or any mark by kOther, leaves it reminding.
TEST(ReminderMoments, OnlyLiveActiveTasksNotMarkedDoneByMeRemind) {
  struct Case {
    const char* name;
    json::object fields;
    bool reminds;
  };
  const std::vector<Case> cases = {
      {"open", {}, true},
      {"in progress", {{"status", "in_progress"}}, true},
      {"done", {{"status", "done"}}, false},
      {"canceled", {{"status", "canceled"}}, false},
      {"deleted", {{"deletedAt", "2026-03-01T00:00:00.000Z"}}, false},
      {"marked by me for the task", {{"marks", list({json::object{{"userId", kMe}, {"at", "2026-03-01T00:00:00.000Z"}, {"date", nullptr}}})}}, false},
      {"marked by me for this occurrence", {{"marks", list({json::object{{"userId", kMe}, {"at", "2026-03-01T00:00:00.000Z"}, {"date", "2026-03-10"}}})}}, false},
      {"marked by me for an earlier occurrence", {{"marks", list({json::object{{"userId", kMe}, {"at", "2026-03-01T00:00:00.000Z"}, {"date", "2026-03-03"}}})}}, true},
      {"marked by someone else", {{"marks", list({json::object{{"userId", kOther}, {"at", "2026-03-01T00:00:00.000Z"}, {"date", nullptr}}})}}, true},
  };
  for (const Case& c : cases) {
    // Every case shares a timed due moment, so only status, deletion and marks decide the result.
    json::object fields{{"dueDate", "2026-03-10"}, {"dueTime", "18:00"}};
    // Case fields overwrite or add keys on the shared base.
    for (auto& [k, v] : c.fields) fields[k] = v;
    EXPECT_EQ(remindsUser(*taskRec(vid(1), "t", fields), kMe), c.reminds) << c.name;
  }
}

// On the due day the body gives the time. Before it, the body gives the relative due date. English
// uses a 12-hour clock, so 00:05 reads "12:05 AM" and 18:00 reads "6:00 PM".
TEST(ReminderBody, SaysTheTimeOnTheDueDayAndTheRelativeDueDateBefore) {
  struct Case {
    const char* dueDate;
    std::optional<std::string> dueTime;
    const char* firing;
    const char* ru;
    const char* en;
  };
  const std::vector<Case> cases = {
      {"2026-03-10", "18:00", "2026-03-10", "Время: 18:00", "Time: 6:00 PM"},
      {"2026-03-11", "09:00", "2026-03-10", "Срок: Завтра, 09:00", "Due: Tomorrow, 9:00 AM"},
      {"2026-03-11", std::nullopt, "2026-03-11", "Срок: Сегодня", "Due: Today"},
      {"2026-03-10", "00:05", "2026-03-09", "Срок: Завтра, 00:05", "Due: Tomorrow, 12:05 AM"},
  };
  for (const Case& c : cases) {
    // Only dueDate and dueTime feed the body; the third argument is the local date the reminder
    // fires on.
    DueReminder r;
    r.dueDate = c.dueDate;
    r.dueTime = c.dueTime;
    EXPECT_EQ(reminderBody(Locale::Ru, r, c.firing), c.ru);
    EXPECT_EQ(reminderBody(Locale::En, r, c.firing), c.en);
  }
}

// Minutes are counted from local midnight, so 18 * 60 is 18:00. Moscow is UTC+3 here, so 18:00
// local is 15:00 UTC.
TEST(LocalDateTime, ReadsWallClockMomentsInTheZone) {
  EXPECT_EQ(localDateTimeMs("2026-03-10", 18 * 60, "UTC"), at("2026-03-10T18:00"));
  EXPECT_EQ(localDateTimeMs("2026-03-10", 18 * 60, "Europe/Moscow"), at("2026-03-10T15:00"));
  // Either side of a daylight-saving change the offset of that side applies.
  EXPECT_EQ(localDateTimeMs("2026-03-28", 12 * 60, "Europe/Berlin"), at("2026-03-28T11:00"));
  // Berlin is UTC+1 on 03-28 and UTC+2 from 03-29, so local noon is 11:00 and then 10:00 UTC. The
  // skipped 02:30 lands at 01:30 UTC, which is 03:30 local summer time.
  EXPECT_EQ(localDateTimeMs("2026-03-29", 12 * 60, "Europe/Berlin"), at("2026-03-29T10:00"));
  // A moment the clocks skip still exists, just after the gap.
  EXPECT_EQ(localDateTimeMs("2026-03-29", 2 * 60 + 30, "Europe/Berlin"), at("2026-03-29T01:30"));
}

// A store with a few tasks, written the way synchronised data arrives.
class ReminderStore : public ::testing::Test {
 protected:
  // Wraps the record in a one-change commit keyed by its own "id" field.
  void put(const Record& task) {
    Change c{EntityType::Task, std::string(textOr(*task, "id")), task};
    store.commit(std::span<const Change>(&c, 1));
  }
  // A change carrying a null record is how a removal is committed.
  void remove(const std::string& id) {
    Change c{EntityType::Task, id, nullptr};
    store.commit(std::span<const Change>(&c, 1));
  }
  // Renders each reminder as title@minute of its UTC instant, for example "a@2026-03-10T18:00", so
  // lists compare as plain strings.
  static std::vector<std::string> keys(const std::vector<DueReminder>& list) {
    std::vector<std::string> out;
    for (const DueReminder& r : list) out.push_back(r.title + "@" + formatTimestamp(r.at).substr(0, 16));
    return out;
  }

  EntityStore store;
};

TEST_F(ReminderStore, TheIndexAnswersAsTheScanThroughEditsDeletionsAndZones) {
  put(taskRec(vid(1), "a", {{"dueDate", "2026-03-10"}, {"dueTime", "18:00"}}));
  put(taskRec(vid(2), "b", {{"dueDate", "2026-03-10"}, {"dueTime", "18:00"}, {"parentId", vid(1)}}));
  put(taskRec(vid(3), "c", {{"dueDate", "2026-03-11"}, {"reminders", list({json::object{{"days", 1}, {"time", "17:00"}}})}}));
  put(taskRec(vid(4), "d", {{"dueDate", "2026-03-10"}, {"dueTime", "18:00"}, {"status", "done"}}));
  // Built once for kMe and refreshed before each query, so it must follow the commits made in
  // between.
  ReminderIndex index(store, kMe);

  // Refreshes the index for the zone, then asserts that it agrees with a full scan over the same
  // window; the index result is returned for the expected-value check.
  auto both = [&](std::int64_t from, std::int64_t to, std::string_view zone) {
    index.refresh(zone);
    auto indexed = keys(index.due(from, to));
    EXPECT_EQ(indexed, keys(dueReminders(store, from, to, kMe, zone)));
    return indexed;
  };
  // The window is open at its start and closed at its end; subtasks remind; done tasks do not.
  EXPECT_EQ(both(at("2026-03-10T16:59"), at("2026-03-10T18:00"), "UTC"),
            (std::vector<std::string>{"c@2026-03-10T17:00", "a@2026-03-10T18:00", "b@2026-03-10T18:00"}));
  // 17:00 is excluded as the window's start, and 18:00 lies past the end at 17:59, so nothing is
  // due.
  EXPECT_EQ(both(at("2026-03-10T17:00"), at("2026-03-10T17:59"), "UTC"), (std::vector<std::string>{}));

  put(taskRec(vid(1), "a", {{"dueDate", "2026-03-10"}, {"dueTime", "18:00"}, {"status", "done"}}));
  remove(vid(2));
  put(taskRec(vid(3), "c", {{"dueDate", "2026-03-11"}, {"deletedAt", "2026-03-01T00:00:00.000Z"}}));
  put(taskRec(vid(4), "d", {{"dueDate", "2026-03-10"}, {"dueTime", "18:00"}, {"reminderMin", 30}}));
  // a is done, b removed, c soft-deleted, and d reopened with reminderMin 30, so only d fires, at
  // 18:00 minus 30 = 17:30.
  EXPECT_EQ(both(at("2026-03-10T00:00"), at("2026-03-11T00:00"), "UTC"), (std::vector<std::string>{"d@2026-03-10T17:30"}));

  // The same wall-clock moment is another instant in another zone.
  EXPECT_EQ(both(at("2026-03-10T14:00"), at("2026-03-10T15:00"), "Europe/Moscow"), (std::vector<std::string>{"d@2026-03-10T14:30"}));

  // A task removed and stored again comes back at the end of the store's table.
  put(taskRec(vid(2), "b", {{"dueDate", "2026-03-10"}, {"dueTime", "17:40"}}));
  remove(vid(4));
  // In Moscow, d's 17:30 local would be 14:30 UTC, but d is now removed; b's 17:40 local is 14:40
  // UTC, inside the 14:00 to 15:00 window.
  EXPECT_EQ(both(at("2026-03-10T14:00"), at("2026-03-10T15:00"), "Europe/Moscow"), (std::vector<std::string>{"b@2026-03-10T14:40"}));
}

// Records what the scheduler hands to the notification facility.
class RecordingNotifier final : public ReminderNotifier {
 public:
  // Keeps every notice, counts batches, and answers synchronously with permitted, so a test can
  // simulate the service refusing.
  void deliver(std::vector<ReminderNotice> notices, std::function<void(bool)> done) override {
    for (ReminderNotice& n : notices) shown.push_back(std::move(n));
    ++batches;
    done(permitted);
  }
  std::vector<ReminderNotice> shown;
  int batches = 0;
  bool permitted = true;
};

class ReminderSchedulerTest : public ReminderStore {
 protected:
  // The wall clock starts at 17:55 UTC. The timers are built on clock, so run advances the wall
  // clock through timers alongside mono.
  ReminderSchedulerTest() : clock(at("2026-03-10T17:55")), mono(1'000'000), timers(clock) {}

  // Zone is fixed to UTC. Locale and settings are read through lambdas on each call, so changing
  // those fixture fields affects later checks. Sounds and wake-ups are recorded for assertions.
  std::unique_ptr<ReminderScheduler> start() {
    ReminderSchedulerOptions o;
    o.store = &store;
    o.userId = kMe;
    o.clock = &clock;
    o.monotonic = &mono;
    o.scheduler = &timers;
    o.notifier = &notifier;
    o.zone = [] { return std::string("UTC"); };
    o.locale = [this] { return locale; };
    o.settings = [this] { return settings; };
    o.playSound = [this](const std::string& s) { sounds.push_back(s); };
    o.woke = [this] { ++wakes; };
    return std::make_unique<ReminderScheduler>(std::move(o));
  }
  // Time passes while the computer is awake: both clocks move and the timer fires.
  void run(std::int64_t ms) {
    // Time advances in steps of at most kCheckMs, so a long run still gets one timer firing per
    // interval; a run of 2.5 intervals moves one, one, then half an interval.
    for (std::int64_t left = ms; left > 0; left -= ReminderScheduler::kCheckMs) {
      const std::int64_t step = std::min(left, ReminderScheduler::kCheckMs);
      mono.advance(step);
      timers.advance(step);
    }
  }
  // systemSound false shows up as " | silent", so tests can see when the app plays its own sound
  // instead.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const ReminderNotice& n : notifier.shown) out.push_back(n.title + " | " + n.body + (n.systemSound ? "" : " | silent"));
    return out;
  }

  ManualClock clock;
  // The elapsed-time clock; the sleep test jumps the wall clock while this one stays put.
  ManualClock mono;
  ManualScheduler timers;
  RecordingNotifier notifier;
  ReminderSettings settings;
  Locale locale = Locale::Ru;
  std::vector<std::string> sounds;
  int wakes = 0;
};

// Купить is due 03-11 09:00 with an entry of one day before at 18:01, so it fires on 03-10 at
// 18:01. The English body appears because the locale was switched before that check.
TEST_F(ReminderSchedulerTest, ShowsEachMomentOnceInTheCheckAfterIt) {
  put(taskRec(vid(1), "Позвонить", {{"dueDate", "2026-03-10"}, {"dueTime", "18:00"}}));
  put(taskRec(vid(2), "Купить", {{"dueDate", "2026-03-11"}, {"dueTime", "09:00"}, {"reminders", list({json::object{{"days", 1}, {"time", "18:01"}}})}}));
  auto scheduler = start();

  run(4 * 60'000 + 45'000);  // 17:59:45
  EXPECT_TRUE(shown().empty());
  run(15'000);  // 18:00:00
  EXPECT_EQ(shown(), (std::vector<std::string>{"Позвонить | Время: 18:00"}));
  locale = Locale::En;
  run(60'000);
  EXPECT_EQ(shown(), (std::vector<std::string>{"Позвонить | Время: 18:00", "Купить | Due: Tomorrow, 9:00 AM"}));
  // Checks out of turn (a window became visible) and later checks repeat nothing.
  scheduler->check();
  // Repeated explicit checks in the same minute must not re-deliver.
  scheduler->check();
  run(30 * 60'000);
  EXPECT_EQ(notifier.shown.size(), 2u);
  // No wake-up was seen because the wall clock never ran ahead of elapsed time; no sound was
  // played with the default settings.
  EXPECT_EQ(wakes, 0);
  EXPECT_TRUE(sounds.empty());
}

// The scheduler starts at 17:55, so early at 17:54 is never shown. The second scheduler starts at
// 17:57, after soon's 17:56, so a restart repeats nothing; the notifier is shared, which keeps the
// count at one.
TEST_F(ReminderSchedulerTest, MomentsBeforeTheStartAreNeverShownSoARestartRepeatsNothing) {
  put(taskRec(vid(1), "early", {{"dueDate", "2026-03-10"}, {"dueTime", "17:54"}}));
  put(taskRec(vid(2), "soon", {{"dueDate", "2026-03-10"}, {"dueTime", "17:56"}}));
  auto first = start();
  run(2 * 60'000);
  EXPECT_EQ(shown(), (std::vector<std::string>{"soon | Время: 17:56"}));
  first.reset();
  auto second = start();
  run(10 * 60'000);
  EXPECT_EQ(notifier.shown.size(), 1u);
}

// After a 30-minute jump with no elapsed time, the catch-up window is (18:15, 18:25]. That keeps
// 18:20 and 18:25 and drops 18:14 (eleven minutes ago) and 18:00. The jump counts as one wake-up,
// and the next minute repeats nothing.
TEST_F(ReminderSchedulerTest, AfterSleepOnlyTheLastTenMinutesAreCaughtUp) {
  put(taskRec(vid(1), "twenty-five ago", {{"dueDate", "2026-03-10"}, {"dueTime", "18:00"}}));
  put(taskRec(vid(2), "eleven ago", {{"dueDate", "2026-03-10"}, {"dueTime", "18:14"}}));
  put(taskRec(vid(3), "five ago", {{"dueDate", "2026-03-10"}, {"dueTime", "18:20"}}));
  put(taskRec(vid(4), "exactly now", {{"dueDate", "2026-03-10"}, {"dueTime", "18:25"}}));
  auto scheduler = start();
  run(15'000);
  // Asleep from 17:55:15 to 18:25:00: the wall clock moves, elapsed time does not.
  clock.set(at("2026-03-10T18:25"));
  scheduler->check();
  EXPECT_EQ(shown(), (std::vector<std::string>{"five ago | Время: 18:20", "exactly now | Время: 18:25"}));
  EXPECT_EQ(wakes, 1);
  run(60'000);
  EXPECT_EQ(notifier.shown.size(), 2u);
  EXPECT_EQ(wakes, 1);
}

// Moving the clock back to 17:50 and forward past 17:56 again must not re-show that moment.
TEST_F(ReminderSchedulerTest, AClockSetBackAndForwardAgainRepeatsNothing) {
  put(taskRec(vid(1), "once", {{"dueDate", "2026-03-10"}, {"dueTime", "17:56"}}));
  auto scheduler = start();
  run(60'000);
  ASSERT_EQ(notifier.shown.size(), 1u);
  clock.set(at("2026-03-10T17:50"));
  scheduler->check();
  clock.set(at("2026-03-10T17:57"));
  scheduler->check();
  EXPECT_EQ(notifier.shown.size(), 1u);
}

// Three moments due in one check give three silent notices and one "bell". "custom" without a
// stored file gives a system-sound notice and no app sound. A refused batch is silent and plays
// nothing.
TEST_F(ReminderSchedulerTest, OwnSoundsPlayOncePerCheckOverSilentNotifications) {
  for (int i = 1; i <= 3; ++i) put(taskRec(vid(i), "t" + std::to_string(i), {{"dueDate", "2026-03-10"}, {"dueTime", "17:56"}}));
  put(taskRec(vid(4), "later", {{"dueDate", "2026-03-10"}, {"dueTime", "17:58"}}));
  put(taskRec(vid(5), "last", {{"dueDate", "2026-03-10"}, {"dueTime", "18:00"}}));
  settings.sound = "bell";
  auto scheduler = start();
  run(60'000);
  EXPECT_EQ(shown(), (std::vector<std::string>{"t1 | Время: 17:56 | silent", "t2 | Время: 17:56 | silent", "t3 | Время: 17:56 | silent"}));
  EXPECT_EQ(sounds, (std::vector<std::string>{"bell"}));

  // `custom` without a stored file falls back to the system's sound, and the app plays nothing.
  settings.sound = "custom";
  run(2 * 60'000);
  EXPECT_EQ(shown().back(), "later | Время: 17:58");
  EXPECT_EQ(sounds.size(), 1u);

  // Refused by the notification service: no sound either.
  settings.sound = "pop";
  notifier.permitted = false;
  run(2 * 60'000);
  EXPECT_EQ(shown().back(), "last | Время: 18:00 | silent");
  EXPECT_EQ(sounds.size(), 1u);
}

// Edits after start take effect: done first is done, moved is moved to 18:05. While switched off,
// running() is false and 17:57 passes unshown; turning back on at 17:58 does not catch it up, so
// only moved fires.
TEST_F(ReminderSchedulerTest, FollowsTheSwitchAndTheTasks) {
  put(taskRec(vid(1), "done first", {{"dueDate", "2026-03-10"}, {"dueTime", "17:56"}}));
  put(taskRec(vid(2), "while off", {{"dueDate", "2026-03-10"}, {"dueTime", "17:57"}}));
  put(taskRec(vid(3), "moved", {{"dueDate", "2026-03-10"}, {"dueTime", "17:58"}}));
  auto scheduler = start();
  // Completing a task before its moment, or moving it, changes what fires.
  put(taskRec(vid(1), "done first", {{"dueDate", "2026-03-10"}, {"dueTime", "17:56"}, {"status", "done"}}));
  put(taskRec(vid(3), "moved", {{"dueDate", "2026-03-10"}, {"dueTime", "18:05"}}));
  settings.on = false;
  scheduler->settingsChanged();
  EXPECT_FALSE(scheduler->running());
  run(3 * 60'000);  // 17:58
  EXPECT_TRUE(shown().empty());
  settings.on = true;
  scheduler->settingsChanged();
  run(8 * 60'000);
  EXPECT_EQ(shown(), (std::vector<std::string>{"moved | Время: 18:05"}));
}

}  // namespace
}  // namespace vorsel
