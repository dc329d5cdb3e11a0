// Live queries: results pushed only when an input moved and the result differs; the day clock.
#include "live/live_queries.h"

#include "clock/day_clock.h"
#include "prefs/local_keys.h"
#include "prefs/preferences.h"
#include "temp_dir.h"
#include "views/task_queries.h"
#include "views_support.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

namespace vorsel {
namespace {

using namespace vorsel::testing;
using T = EntityType;

// Turns a UTC timestamp literal into the milliseconds that the clock and date helpers take.
std::int64_t at(std::string_view timestamp) { return *parseTimestamp(timestamp); }

// Sets the Russian locale, which is why the expected subtitles and group titles below are Russian
// text.
LiveEnvironment russian() {
  LiveEnvironment env;
  env.locale = Locale::Ru;
  return env;
}

class LiveQueriesTest : public ::testing::Test {
 protected:
  // The clock starts at 10:00 UTC on 2026-09-14, and the day clock reads it in Moscow time. The
  // live queries get the day clock, preferences and local keys as sources. The task queries must
  // be defined before any test can watch one by name.
  LiveQueriesTest()
      : clock(at("2026-09-14T10:00:00.000Z")),
        day(loop, clock, "Europe/Moscow"),
        keys(dir.path()),
        prefs(keys),
        live(loop, store, LiveSources{&day, &prefs, nullptr, &keys}, russian()) {
    defineTaskQueries(live);
  }

  // Runs what the loop has queued (the coalesced refresh, preference changes).
  void drain() {
    // restart clears the stopped state left when an earlier poll ran out of work; without it,
    // every drain after the first would run nothing. poll then runs only the handlers already
    // ready, without blocking.
    loop.restart();
    loop.poll();
  }

  // Collects what one watch saw: the result returned when it started, every later push, and the
  // handle needed to unwatch.
  struct Watched {
    std::vector<json::value> pushes;
    json::value first;
    LiveQueries::Handle handle = 0;
  };
  std::unique_ptr<Watched> watch(std::string_view name, json::object params = {}) {
    // Heap-allocated so the address captured by the callback stays fixed while the unique_ptr is
    // moved out to the caller.
    auto w = std::make_unique<Watched>();
    Watched* raw = w.get();
    LiveQueries::Watch started =
        live.watch(name, params, [raw](const LiveQueries::Result& r) { raw->pushes.push_back(json::parse(*r)); });
    // The first result is returned by watch itself, so it never appears in pushes.
    w->first = json::parse(*started.result);
    w->handle = started.handle;
    return w;
  }

  // Members are built in declaration order, and each constructor uses only members above it: day
  // needs loop and clock, keys needs dir, prefs needs keys, and live needs all of them. Reordering
  // these fields would hand a constructor an object not yet built.
  boost::asio::io_context loop;
  ManualClock clock;
  DayClock day;
  TempDir dir;
  LocalKeyStore keys;
  PreferencesStore prefs;
  EntityStore store;
  LiveQueries live;
};

TEST_F(LiveQueriesTest, PushesOnlyWhenAReadTypeChangedAndTheResultDiffers) {
  put(store, T::Task, {taskRec(vid(1), "inbox task")});
  auto inbox = watch("tasks.inbox");
  EXPECT_EQ(inbox->first.at("rows").as_array().size(), 1u);
  // One inbox task gives the singular form of the count.
  EXPECT_EQ(inbox->first.at("subtitle"), "1 задача");

  put(store, T::Note, {noteRec(vid(50), "a note")});  // not read by the inbox
  drain();
  EXPECT_TRUE(inbox->pushes.empty());

  put(store, T::Task, {taskRec(vid(2), "dated", {{"dueDate", "2026-09-20"}})});  // read, but not shown
  drain();
  // A task changed, so the inbox is recomputed; the dated task stays out of the list, so the
  // result is unchanged and nothing is pushed.
  EXPECT_TRUE(inbox->pushes.empty());

  put(store, T::Task, {taskRec(vid(3), "second"), taskRec(vid(4), "third")});
  put(store, T::Task, {taskRec(vid(5), "fourth")});
  drain();
  ASSERT_EQ(inbox->pushes.size(), 1u);  // two commits, one round
  // Traced count: the first undated task plus three new ones make 4, with the dated task left out;
  // 4 takes the plural form shown.
  EXPECT_EQ(inbox->pushes[0].at("subtitle"), "4 задачи");

  // After unwatch, a later task change adds no push and the watch count falls to zero.
  live.unwatch(inbox->handle);
  put(store, T::Task, {taskRec(vid(6), "fifth")});
  drain();
  EXPECT_EQ(inbox->pushes.size(), 1u);
  EXPECT_EQ(live.watchCount(), 0u);
}

TEST_F(LiveQueriesTest, TodayRollsOverAtLocalMidnight) {
  // 10:00 UTC is 13:00 in Moscow; the next local midnight is 21:00 UTC.
  EXPECT_EQ(day.today(), "2026-09-14");
  // From 10:00 to 21:00 UTC is 11 hours; the expectation adds 1000 ms, so the rollover is aimed
  // one second past local midnight, the instant 21:00:01 the clock is set to below.
  EXPECT_EQ(day.msUntilRollover(), 11 * 3600000 + 1000);
  put(store, T::Task, {taskRec(vid(1), "tomorrow's", {{"dueDate", "2026-09-15"}})});
  auto today = watch("tasks.today");
  // The task is due tomorrow, so today's list starts empty.
  EXPECT_TRUE(today->first.at("today").at("rows").as_array().empty());

  clock.set(at("2026-09-14T21:00:01.000Z"));
  // Moving the manual clock alone changes nothing here; recheck makes the day clock read it again,
  // and the drain then delivers the refreshed query.
  day.recheck();
  drain();
  EXPECT_EQ(day.today(), "2026-09-15");
  ASSERT_EQ(today->pushes.size(), 1u);
  EXPECT_EQ(today->pushes[0].at("today").at("rows").at(0).at("title"), "tomorrow's");
  EXPECT_EQ(today->pushes[0].at("subtitle"), "Вторник, 15 сентября");
}

TEST_F(LiveQueriesTest, PreferenceAndCollapsedChangesReachTheirQueries) {
  put(store, T::Project, {projectRec(vid(100), "Дом")});
  put(store, T::Section, {sectionRec(vid(110), vid(100), "Кухня")});
  put(store, T::Task, {taskRec(vid(1), "b", {{"projectId", vid(100)}, {"sortKey", "a0"}}),
                       taskRec(vid(2), "a", {{"projectId", vid(100)}, {"sortKey", "a1"}}),
                       taskRec(vid(3), "done", {{"projectId", vid(100)}, {"status", "done"}})});
  // None of the tasks has a section, so they fill the first group, and the section Кухня forms the
  // second group.
  auto project = watch("tasks.project", {{"projectId", vid(100)}});
  const json::value& first = project->first;
  EXPECT_EQ(first.at("groups").as_array().size(), 2u);
  EXPECT_EQ(first.at("groups").at(0).at("title"), "Без раздела");
  // Only two of the three tasks count, because the done task is hidden until completed tasks are
  // kept.
  EXPECT_EQ(first.at("groups").at(0).at("count"), 2);
  // "b" comes first because its sortKey a0 sorts before a1.
  EXPECT_EQ(first.at("groups").at(0).at("rows").at(0).at("title"), "b");
  // Progress counts one done task out of all three.
  EXPECT_EQ(first.at("progress").at("text"), "1 из 3");

  // The sort preference is keyed by the project's no-section group; switching it to "name" puts
  // "a" before "b" and reports the group as not draggable.
  prefs.setSort(noSectionKeyOf("/projects/" + vid(100)), "name");
  drain();
  ASSERT_EQ(project->pushes.size(), 1u);
  EXPECT_EQ(project->pushes[0].at("groups").at(0).at("sort"), "name");
  EXPECT_EQ(project->pushes[0].at("groups").at(0).at("draggable"), false);
  EXPECT_EQ(project->pushes[0].at("groups").at(0).at("rows").at(0).at("title"), "a");

  // Keeping completed tasks brings the done task back, so the group counts 3.
  prefs.setProjectKeepCompleted(vid(100), true);
  drain();
  ASSERT_EQ(project->pushes.size(), 2u);
  EXPECT_EQ(project->pushes[1].at("groups").at(0).at("count"), 3);

  // The collapsed flag is written straight into the local keys, so the test calls localKeysChanged
  // before draining to make the live queries recompute.
  setGroupCollapsed(keys, sectionGroupKey(vid(110)), true);
  live.localKeysChanged();
  drain();
  ASSERT_EQ(project->pushes.size(), 3u);
  EXPECT_EQ(project->pushes[2].at("groups").at(1).at("collapsed"), true);
  // The flag is stored as "1" under a key built from the section id.
  EXPECT_EQ(*keys.get("vorsel.collapsed.section." + vid(110)), "1");
}

TEST_F(LiveQueriesTest, BadQueriesAreRefused) {
  try {
    // An unknown query name fails as NOT_FOUND.
    live.watch("tasks.nope", {}, {});
    FAIL();
  } catch (const VorselError& e) {
    EXPECT_EQ(e.code(), "NOT_FOUND");
  }
  try {
    // The project query without its projectId parameter fails validation, and the detail names the
    // missing parameter.
    live.watch("tasks.project", {}, {});
    FAIL();
  } catch (const VorselError& e) {
    EXPECT_EQ(e.code(), "VALIDATION_ERROR");
    EXPECT_EQ(e.details().at(0).path, "projectId");
  }
  // A calendar range whose end comes before its start is refused as well.
  EXPECT_THROW(live.watch("tasks.calendar", {{"from", "2026-09-10"}, {"to", "2026-09-01"}}, {}), VorselError);
  // None of the refused watches was registered.
  EXPECT_EQ(live.watchCount(), 0u);
}

TEST(CollapsedState, SubtaskListsKeepTheNewest500) {
  TempDir dir;
  LocalKeyStore keys(dir.path());
  // Marks 502 ids collapsed, oldest first.
  for (int i = 0; i < 502; ++i) setSubtasksCollapsed(keys, vid(i), true);
  std::vector<std::string> ids = collapsedSubtasks(&keys);
  ASSERT_EQ(ids.size(), 500u);
  // Only the newest 500 are kept, so vid(0) and vid(1) are dropped and vid(2) leads.
  EXPECT_EQ(ids.front(), vid(2));
  setSubtasksCollapsed(keys, vid(300), false);
  ids = collapsedSubtasks(&keys);
  // Clearing one flag removes that id, leaving 499.
  EXPECT_EQ(ids.size(), 499u);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), vid(300)), 0);
  keys.set(kCollapsedSubtasksKey, "not json");
  // A stored value that is not JSON reads as an empty list rather than throwing.
  EXPECT_TRUE(collapsedSubtasks(&keys).empty());
}

TEST(DayClockZones, LocalDatesAndDayBounds) {
  // 20:59:59.999 UTC is 23:59:59.999 in Moscow, still the 14th; one millisecond later it is the
  // 15th.
  EXPECT_EQ(localDateAt(at("2026-09-14T20:59:59.999Z"), "Europe/Moscow"), "2026-09-14");
  EXPECT_EQ(localDateAt(at("2026-09-14T21:00:00.000Z"), "Europe/Moscow"), "2026-09-15");
  // An unknown zone does not throw, and here it gives the UTC date.
  EXPECT_EQ(localDateAt(at("2026-09-14T21:00:00.000Z"), "Nowhere/Unknown"), "2026-09-14");
  // New York leaves summer time on 2026-11-01: that day has 25 hours.
  LocalDayBounds b = localDayBounds("2026-11-01", "America/New_York");
  // Bounds are UTC instants: local midnight is 04:00Z while summer time holds, and the next
  // midnight is 05:00Z, 25 hours later.
  EXPECT_EQ(b.start, "2026-11-01T04:00:00.000Z");
  EXPECT_EQ(b.end, "2026-11-02T05:00:00.000Z");
  EXPECT_FALSE(deviceTimeZone().empty());
}

}  // namespace
}  // namespace vorsel
