// Habits through the real replica and action set: creating and editing them, checking them off on
// several days, what the habits page shows, and the automatic skip of missed days.
#include "task_scenarios_support.h"
#include "views_support.h"

#include "habits/auto_skip.h"
#include "habits/habit_queries.h"
#include "stats/stats_queries.h"
#include "sync/sync_engine.h"

namespace vorsel {
namespace {

using namespace vorsel::testing;

// Fixture that extends SessionTest with the habit and stats queries and the habit engine calls, so
// tests can read "habits.page" and "stats.page" and run "habits.create" or "habits.describe"
// through call().
class HabitsTest : public SessionTest {
 protected:
  HabitsTest() {
    // The queries are defined on the live set before any test runs query("habits.page") or
    // query("stats.page").
    defineHabitQueries(*live);
    defineStatsQueries(*live);
    // The actions getter is a lambda, so each call reaches the fixture's actions when it runs
    // rather than when it is registered; the locale is fixed to Russian, which is why the page
    // texts asserted below are Russian.
    for (EngineCall& c : habitCalls([this]() -> TaskActions& { return *actions; }, [] { return Locale::Ru; }))
      calls.emplace(c.name, std::move(c.run));
  }

  // Moves the clock to noon in Moscow of `date` and lets the day clock see it.
  void setToday(const std::string& date) {
    // 09:00 UTC is noon at UTC+3; recheck runs on the loop so the day clock takes the new date
    // before any query reads today.
    clock.set(*parseTimestamp(date + "T09:00:00.000Z"));
    onLoop([&] { day->recheck(); });
    settle();
  }

  // Failures are recorded without aborting: an unreadable schedule or a refused create returns ""
  // so the test goes on.
  std::string create(const std::string& title, const std::string& schedule, std::optional<std::string> project = std::nullopt) {
    auto s = habitScheduleFromJson(json::parse(schedule));
    EXPECT_TRUE(s) << schedule;
    auto id = onLoop([&] { return actions->createHabit(title, *s, project); });
    // The last toast is printed only when one exists, since back() on an empty list is undefined.
    EXPECT_TRUE(id) << (toasts.empty() ? "" : toasts.back().message);
    return id.value_or("");
  }

  void complete(const std::string& id) { ASSERT_TRUE(onLoop([&] { return actions->complete(id); })); }

  // Looks the habit up by id in the page's habits array; when it is absent the test fails and an
  // empty object is returned.
  json::object habitOnPage(const std::string& id) {
    json::value page = query("habits.page");
    for (const json::value& h : page.at("habits").as_array()) {
      if (h.at("id").as_string() == id) return h.as_object();
    }
    ADD_FAILURE() << "habit " << id << " is not on the page";
    return {};
  }

  // The states of the seven-day strip in page order, ending with today; for example {"off", …,
  // "due"} for a habit that starts today.
  static std::vector<std::string> strip(const json::object& habit) {
    std::vector<std::string> out;
    for (const json::value& d : habit.at("strip").as_array()) out.emplace_back(d.at("state").as_string());
    return out;
  }
};

TEST_F(HabitsTest, ANewHabitStartsOnItsFirstPlannedDayAndItsUndoDeletesIt) {
  // From Tuesday the 15th, the three-times rule MO,WE,FR next falls on Wednesday the 16th, which
  // becomes both dueDate and the habit's start.
  setToday("2026-09-15");  // a Tuesday
  const std::string walk = create("  Прогулка 30 минут ", R"({"kind":"timesPerWeek","times":3})");
  EXPECT_EQ(field(walk, "title"), "Прогулка 30 минут");
  EXPECT_EQ(field(walk, "recurrenceRule"), "FREQ=WEEKLY;BYDAY=MO,WE,FR");
  EXPECT_EQ(field(walk, "recurrenceMode"), "schedule");
  EXPECT_EQ(field(walk, "dueDate"), "2026-09-16");
  EXPECT_EQ(field(walk, "dueTime"), "null");
  EXPECT_EQ(field(walk, "habit"), R"({"schedule":{"kind":"timesPerWeek","times":3},"start":"2026-09-16"})");
  EXPECT_TRUE(toasts.empty());
  // Undoing the creation marks the task deleted through deletedAt rather than leaving it live.
  ASSERT_TRUE(onLoop([&] { return feedback->undoLast(); }));
  EXPECT_NE(field(walk, "deletedAt"), "null");

  // A project's menu makes it in that project; a days schedule without days is refused with a toast.
  const std::string project = *onLoop([&] { return actions->createProject("Здоровье"); });
  const std::string water = create("Вода", R"({"kind":"daily"})", project);
  EXPECT_EQ(field(water, "projectId"), project);
  EXPECT_EQ(field(water, "dueDate"), "2026-09-15");
  // The action refuses a days schedule with no days and shows the same message habitRule throws.
  auto none = onLoop([&] { return actions->createHabit("Ничего", *habitScheduleFromJson(json::parse(R"({"kind":"days","days":[]})"))); });
  EXPECT_FALSE(none);
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back().message, "Habit needs at least one day");
  // The engine call refuses a schedule it cannot read before anything runs.
  try {
    // An unknown kind fails while the schedule is parsed, so the call throws a validation error
    // and nothing is created.
    call("habits.create", json::object{{"title", "x"}, {"schedule", json::object{{"kind", "hourly"}}}});
    ADD_FAILURE() << "an unknown kind was accepted";
  } catch (const VorselError& e) {
    EXPECT_EQ(e.code(), codes::kValidation);
  }
  EXPECT_EQ(call("habits.describe", json::object{{"schedule", json::object{{"kind", "weekends"}}}}).at("text"), "по выходным");
}

TEST_F(HabitsTest, CheckedOffOnTwoDaysTheStripAndTheStreaksShowIt) {
  // No setToday here, so the clock is at the fixture's Monday the 14th; the strip is all off
  // before today because the habit starts today.
  const std::string water = create("Вода", R"({"kind":"daily"})");  // Monday 14 September
  const std::string mondays = create("Отчёт", R"({"kind":"weekly","day":"MO"})");
  json::object h = habitOnPage(water);
  EXPECT_EQ(h.at("canComplete"), true);
  EXPECT_EQ(h.at("next"), nullptr);
  EXPECT_EQ(strip(h), (std::vector<std::string>{"off", "off", "off", "off", "off", "off", "due"}));

  complete(water);
  complete(mondays);
  // On Tuesday water is not yet done: doneToday is null, and yesterday's completion alone gives a
  // streak of 1.
  setToday("2026-09-15");
  h = habitOnPage(water);
  EXPECT_EQ(h.at("doneToday"), nullptr);
  EXPECT_EQ(h.at("canComplete"), true);
  EXPECT_EQ(h.at("currentText"), "1 день");
  complete(water);

  h = habitOnPage(water);
  // With the 14th and 15th done, current, best and total are all 2, and canComplete turns false
  // for the rest of the day.
  EXPECT_EQ(strip(h), (std::vector<std::string>{"off", "off", "off", "off", "off", "done", "done"}));
  EXPECT_EQ(h.at("current"), 2);
  EXPECT_EQ(h.at("best"), "Рекорд: 2");
  EXPECT_EQ(h.at("total"), 2);
  EXPECT_EQ(h.at("doneToday"), "Сегодня сделано");
  EXPECT_EQ(h.at("canComplete"), false);
  EXPECT_EQ(h.at("scheduleText"), "каждый день");
  // The Monday habit is neither due nor done today: its next day is shown.
  json::object m = habitOnPage(mondays);
  // Tuesday is not a Monday, so the page shows the next planned weekday instead of a due state.
  EXPECT_EQ(m.at("next"), "Дальше: пн");
  EXPECT_EQ(m.at("scheduleText"), "по пн");
  json::value page = query("habits.page");
  // Monday had both habits done and Tuesday had water, the only habit planned that day, done, so
  // the overall run is 2 days.
  EXPECT_EQ(page.at("overall").at("count"), 2);
  EXPECT_EQ(page.at("overall").at("text"), "2 дня");
  // This fixture never sets the habits preference, so the page reports habits as not enabled.
  EXPECT_EQ(page.at("enabled"), false);

  // A missed day resets the streak but not the record.
  setToday("2026-09-17");
  h = habitOnPage(water);
  EXPECT_EQ(h.at("current"), 0);
  EXPECT_EQ(h.at("best"), "Рекорд: 2");
  // Strip Fri 11…Thu 17: off before the start on the 14th, done on 14 and 15, missed on 16, due on
  // 17.
  EXPECT_EQ(strip(h), (std::vector<std::string>{"off", "off", "off", "done", "done", "missed", "due"}));
}

TEST_F(HabitsTest, ANewScheduleRestartsTheHistoryAtItsFirstDay) {
  setToday("2026-09-16");
  // Done on 16, 17 and 18, so the daily habit is next due on Saturday the 19th.
  const std::string gym = create("Зал", R"({"kind":"daily"})");
  for (std::string d : {"2026-09-16", "2026-09-17", "2026-09-18"}) {
    setToday(d);
    complete(gym);
  }
  setToday("2026-09-19");  // Saturday
  EXPECT_EQ(habitOnPage(gym).at("total"), 3);

  // The title alone changes nothing else.
  auto daily = *habitScheduleFromJson(json::parse(R"({"kind":"daily"})"));
  // The same schedule with a new title keeps the due date and the start.
  ASSERT_TRUE(onLoop([&] { return actions->updateHabit(gym, "Спортзал", daily); }));
  EXPECT_EQ(field(gym, "title"), "Спортзал");
  EXPECT_EQ(field(gym, "dueDate"), "2026-09-19");

  auto weekdays = *habitScheduleFromJson(json::parse(R"({"kind":"weekdays"})"));
  // A blank title keeps the old one, while the weekdays schedule moves the start to Monday the
  // 21st, the first weekday after Saturday.
  ASSERT_TRUE(onLoop([&] { return actions->updateHabit(gym, "  ", weekdays); }));
  EXPECT_EQ(field(gym, "title"), "Спортзал");
  EXPECT_EQ(field(gym, "recurrenceRule"), "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR");
  EXPECT_EQ(field(gym, "dueDate"), "2026-09-21");
  EXPECT_EQ(field(gym, "habit"), R"({"schedule":{"kind":"weekdays"},"start":"2026-09-21"})");
  json::object h = habitOnPage(gym);
  // The three completions fall before the new start, so they no longer count toward total or best.
  EXPECT_EQ(h.at("total"), 0);
  EXPECT_EQ(h.at("best"), "Рекорд: 0");
  // The completion records stay stored.
  EXPECT_EQ(views().completionsOf(gym), 3);
  // Its silent undo gives the old schedule back.
  ASSERT_TRUE(onLoop([&] { return feedback->undoLast(); }));
  EXPECT_EQ(field(gym, "recurrenceRule"), "FREQ=DAILY");
  EXPECT_EQ(habitOnPage(gym).at("total"), 3);
}

TEST_F(HabitsTest, AnEveryThreeDaysHabitCompletedLateMovesAlongItsGrid) {
  // With n = 3 from Monday the 14th, the planned days are 14, 17, 20 and so on.
  const std::string h = create("Полить цветы", R"({"kind":"everyNDays","n":3})");  // due Monday 14
  setToday("2026-09-18");
  // Completing late on the 18th advances to the next grid day after it, the 20th, not three days
  // after the completion.
  complete(h);
  // The grid counts from the due date: 14, 17, 20.
  EXPECT_EQ(field(h, "dueDate"), "2026-09-20");
}

TEST_F(HabitsTest, AutoSkipMovesMissedHabitsOnceAndTheDaysCountAsMissed) {
  const std::string water = create("Вода", R"({"kind":"daily"})");  // due Monday 14
  CreateContext under;
  under.parentId = water;
  // A subtask under the habit, due on the same day and already completed.
  const std::string glass = add("стакан", std::string("2026-09-14"), under);
  complete(glass);
  const std::string later = create("Растяжка", R"({"kind":"weekly","day":"FR"})");  // due Friday 18
  setToday("2026-09-17");

  SyncStatus syncing;
  syncing.state = std::string(sync_state::kSyncing);
  SyncStatus idle;
  idle.lastSyncedAt = "2026-09-17T09:00:00.000Z";
  // The enabled instance; statusChanged returns true only on the pass that moved something.
  HabitAutoSkip skip;
  // Off in the preferences: the first idle pass settles it for this run and nothing moves.
  HabitAutoSkip off;
  // With the preference off, the first idle status settles this instance and moves nothing.
  EXPECT_FALSE(onLoop([&] { return off.statusChanged(idle, *replica, prefs->getPreferences(), day->today()); }));
  EXPECT_TRUE(off.settled());
  EXPECT_EQ(field(water, "dueDate"), "2026-09-14");

  // While the status is syncing nothing happens; the next idle pass moves the overdue daily habit
  // to today, the 17th, and leaves the Friday habit due on the 18th.
  prefs->updatePreferences(json::object{{"habits", true}, {"habitAutoSkip", true}});
  EXPECT_FALSE(onLoop([&] { return skip.statusChanged(syncing, *replica, prefs->getPreferences(), day->today()); }));
  EXPECT_TRUE(onLoop([&] { return skip.statusChanged(idle, *replica, prefs->getPreferences(), day->today()); }));
  EXPECT_EQ(field(water, "dueDate"), "2026-09-17");
  EXPECT_EQ(field(later, "dueDate"), "2026-09-18");
  // Its subtask comes along, open again.
  EXPECT_EQ(field(glass, "status"), "open");
  EXPECT_EQ(field(glass, "dueDate"), "2026-09-17");
  // The skip records no completions, so 14, 15 and 16 show as missed on the strip and in the stats
  // count of 3.
  EXPECT_EQ(views().completionsOf(water), 0);
  json::object h = habitOnPage(water);
  EXPECT_EQ(strip(h), (std::vector<std::string>{"off", "off", "off", "missed", "missed", "missed", "due"}));
  EXPECT_EQ(query("stats.page").at("missed").at("count"), 3);

  // Only once per run.
  setToday("2026-09-19");
  // The same instance does nothing on a later idle status even though more days have passed
  // unmarked.
  EXPECT_FALSE(onLoop([&] { return skip.statusChanged(idle, *replica, prefs->getPreferences(), day->today()); }));
  EXPECT_EQ(field(water, "dueDate"), "2026-09-17");
}

TEST_F(HabitsTest, BadHabitRecordsAreShownWithoutBreakingThePage) {
  // Records from other clients: an unknown kind (read back from its rule), a start after today, a
  // rule that no longer parses, a canceled one and a subtask (both left out).
  auto put = [&](const std::string& id, json::object habit, std::string rule, json::object more = {}) {
    json::object fields{{"recurrenceRule", std::move(rule)}, {"habit", std::move(habit)}, {"dueDate", "2026-09-14"}};
    for (auto& [k, v] : more) fields[k] = v;
    vorsel::testing::put(replica->store(), EntityType::Task, {taskRec(id, "h" + id.substr(id.size() - 1), fields)});
  };
  // An unknown kind falls back to the rule, and TU,TH matches neither weekdays nor weekends, so it
  // reads back as a days schedule.
  put(vid(1), json::object{{"schedule", json::object{{"kind", "fortnightly"}}}, {"start", "2026-09-01"}},
      "FREQ=WEEKLY;BYDAY=TU,TH");
  put(vid(2), json::object{{"schedule", json::object{{"kind", "daily"}}}, {"start", "2026-10-01"}}, "FREQ=DAILY");
  // BYHOUR keeps the rule from parsing as a habit rule, yet the schedule text still comes from the
  // stored daily kind.
  put(vid(3), json::object{{"schedule", json::object{{"kind", "daily"}}}, {"start", "2026-09-01"}}, "FREQ=DAILY;BYHOUR=3");
  put(vid(4), json::object{{"schedule", json::object{{"kind", "daily"}}}, {"start", "2026-09-01"}}, "FREQ=DAILY",
      json::object{{"status", "canceled"}});
  put(vid(5), json::object{{"schedule", json::object{{"kind", "daily"}}}, {"start", "2026-09-01"}}, "FREQ=DAILY",
      json::object{{"parentId", vid(1)}});
  json::value page = query("habits.page");
  // The canceled record and the subtask are left off the page, leaving 3.
  ASSERT_EQ(page.at("habits").as_array().size(), 3u);
  json::object unknown = habitOnPage(vid(1));
  EXPECT_EQ(unknown.at("schedule"), json::parse(R"({"kind":"days","days":["TU","TH"]})"));
  EXPECT_EQ(unknown.at("scheduleText"), "по вт, чт");
  json::object future = habitOnPage(vid(2));
  EXPECT_EQ(future.at("current"), 0);
  // A start in October is after today, so nothing is planned and every strip day is off.
  EXPECT_EQ(strip(future), (std::vector<std::string>(7, "off")));
  json::object broken = habitOnPage(vid(3));
  EXPECT_EQ(broken.at("scheduleText"), "каждый день");
  EXPECT_EQ(broken.at("current"), 0);
  // The stats page must also build with these records present.
  EXPECT_NO_THROW(query("stats.page"));
}

}  // namespace
}  // namespace vorsel
