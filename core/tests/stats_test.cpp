// Statistics on a small fixed account whose numbers are worked out by hand below: which completions
// count and on which local day, the figures of a period, the change against the previous one, the
// activity levels, the grid, and the focus time per project.
#include "task_scenarios_support.h"
#include "views_support.h"

#include "clock/clock.h"
#include "habits/habit_queries.h"
#include "stats/stats.h"
#include "stats/stats_queries.h"

namespace vorsel {
namespace {

using namespace vorsel::testing;


TEST(StatsFigures, ActivityLevelsAndChanges) {
  const std::tuple<int, int, int> levels[] = {{3, 4, 3}, {4, 4, 4}, {1, 4, 1}, {2, 4, 2}, {0, 4, 0},
                                              {1, 0, 0}, {-1, 4, 0}, {5, 8, 3}, {4, 8, 2}, {7, 8, 4}};
  for (auto [count, top, level] : levels) EXPECT_EQ(activityLevel(count, top), level) << count << " of " << top;

  EXPECT_EQ(statsChange(std::nullopt, 3), std::nullopt);
  EXPECT_EQ(statsChange(0, 3), 100);
  EXPECT_EQ(statsChange(0, 0), 0);
  EXPECT_EQ(statsChange(4, 3), -25);
  EXPECT_EQ(statsChange(3, 4), 33);
  EXPECT_EQ(statsChange(3, 3), 0);

  EXPECT_EQ(statsRangeFrom("7"), 7);
  EXPECT_EQ(statsRangeFrom("90"), 90);
  for (auto bad : {"", "365", "07", "thirty"}) EXPECT_EQ(statsRangeFrom(std::string_view(bad)), 30) << bad;
  EXPECT_EQ(statsRangeFrom(std::nullopt), 30);
}

TEST(StatsFigures, EventsCountOnTheLocalDayAcrossDaylightSaving) {
  // Berlin moves its clocks forward in the night to 29 March 2026: that day has 23 hours.
  EntityStore store;
  put(store, EntityType::Task,
      {taskRec(vid(1), "a", {{"status", "done"}, {"completedAt", "2026-03-28T23:30:00.000Z"}}),   // 00:30 on the 29th
       taskRec(vid(2), "b", {{"status", "done"}, {"completedAt", "2026-03-29T21:59:00.000Z"}}),   // 23:59 on the 29th
       taskRec(vid(3), "c", {{"status", "done"}, {"completedAt", "2026-03-29T22:30:00.000Z"}}),   // 00:30 on the 30th
       taskRec(vid(4), "d", {{"status", "done"}, {"completedAt", "2026-03-28T22:59:00.000Z"}})}); // 23:59 on the 28th
  TaskViews views(store);
  StatsEvents events;
  std::vector<int> series = events.series(store, views, "2026-03-30", "Europe/Berlin", 3);
  EXPECT_EQ(series, (std::vector<int>{1, 2, 1}));
  // The same instants in Moscow (no daylight saving, three hours ahead of UTC).
  EXPECT_EQ(events.series(store, views, "2026-03-30", "Europe/Moscow", 3), (std::vector<int>{0, 2, 2}));
}

class StatsTest : public SessionTest {
 protected:
  StatsTest() {
    defineHabitQueries(*live);
    defineStatsQueries(*live);
    for (EngineCall& c : statsCalls(*keys, [this] { return live.get(); })) calls.emplace(c.name, std::move(c.run));
  }

  static Record done(int n, const std::string& at, json::object more = {}) {
    more["status"] = "done";
    more["completedAt"] = at;
    return taskRec(vid(n), "t" + std::to_string(n), std::move(more));
  }

  // Today is Monday 14 September 2026 in Moscow (UTC+3).
  void fixture() {
    put(replica->store(), EntityType::Project, {projectRec(vid(900), "Работа", {{"color", "berry"}})});
    put(replica->store(), EntityType::Task,
        {done(1, "2026-09-14T06:00:00.000Z", {{"projectId", vid(900)}, {"focusMs", 59000}}),
         // 01:30 on the 14th in Moscow, though still the 13th in UTC.
         done(2, "2026-09-13T22:30:00.000Z"),
         // A done subtask does not count.
         done(3, "2026-09-14T07:00:00.000Z", {{"parentId", vid(1)}}),
         // A repeating task counts through its completion record only.
         done(4, "2026-09-14T08:00:00.000Z", {{"recurrenceRule", "FREQ=DAILY"}}),
         // Deleted: neither its completion nor its focus time counts.
         done(5, "2026-09-12T08:00:00.000Z", {{"deletedAt", "2026-09-13T08:00:00.000Z"}, {"focusMs", 1000000}}),
         // A deleted repeating task: its completion record still counts.
         taskRec(vid(6), "t6", {{"recurrenceRule", "FREQ=DAILY"}, {"deletedAt", "2026-09-13T08:00:00.000Z"}}),
         done(7, "2026-09-10T10:00:00.000Z", {{"focusMs", 3600000}}),
         done(8, "2026-09-10T11:00:00.000Z"),
         done(9, "2026-09-08T11:00:00.000Z"),
         done(10, "2026-08-20T11:00:00.000Z"),
         done(11, "2026-08-20T12:00:00.000Z"),
         done(12, "2026-08-01T12:00:00.000Z"),
         taskRec(vid(13), "open", {{"projectId", vid(900)}, {"focusMs", 1500000}}),
         taskRec(vid(14), "gone project", {{"projectId", vid(901)}, {"focusMs", 120000}})});
    put(replica->store(), EntityType::TaskCompletion,
        {completionRec(vid(100), vid(4), "2026-09-14", "2026-09-14T08:00:00.000Z"),
         completionRec(vid(101), vid(4), "2026-09-13", "2026-09-13T08:00:00.000Z", {{"kind", "skipped"}}),
         completionRec(vid(102), vid(4), "2026-09-11", "2026-09-11T08:00:00.000Z", {{"deletedAt", "2026-09-12T08:00:00.000Z"}}),
         completionRec(vid(103), vid(6), "2026-09-12", "2026-09-12T08:00:00.000Z")});
  }

  json::value tile(const json::value& page, std::string_view key) {
    for (const json::value& t : page.at("tiles").as_array()) {
      if (t.at("key").as_string() == key) return t;
    }
    ADD_FAILURE() << "no tile " << key;
    return nullptr;
  }
};

TEST_F(StatsTest, TheFiguresOfAFixedAccount) {
  fixture();
  // Per day, 8 … 14 September: 1, 0, 2, 0, 1, 0, 3 (the 14th: tasks 1 and 2 and the record of 4; the
  // 12th: the record of the deleted task 6). Before: two on 20 August, one on 1 August.
  ASSERT_TRUE(call("stats.setRange", json::object{{"days", 7}}).at("ok").as_bool());
  json::value page = query("stats.page");
  EXPECT_EQ(page.at("range"), 7);
  EXPECT_EQ(page.at("summary").at("total"), 7);
  // Nothing in the seven days before: +100%.
  EXPECT_EQ(page.at("summary").at("badge").at("text"), "+100% к прошлым 7 дням");
  EXPECT_EQ(page.at("summary").at("badge").at("tone"), "up");
  EXPECT_EQ(page.at("summary").at("spark").at("line"), "0,36 36.7,52 73.3,20 110,52 146.7,36 183.3,52 220,4");
  EXPECT_EQ(tile(page, "today").at("value"), "3");
  EXPECT_EQ(tile(page, "streak").at("value"), "1 день");
  EXPECT_EQ(tile(page, "longestStreak").at("value"), "1 день");
  EXPECT_EQ(tile(page, "average").at("value"), "1");
  EXPECT_EQ(tile(page, "record").at("value"), "3");
  EXPECT_EQ(tile(page, "record").at("sub"), "Понедельник, 14 сентября");
  EXPECT_EQ(tile(page, "activeDays").at("value"), "4 из 7");

  const json::array& columns = page.at("chart").at("columns").as_array();
  ASSERT_EQ(columns.size(), 7u);
  std::vector<double> heights;
  for (const json::value& c : columns) heights.push_back(c.at("height").to_number<double>());
  EXPECT_EQ(heights, (std::vector<double>{0.333, 0.02, 0.667, 0.02, 0.333, 0.02, 1}));
  EXPECT_EQ(columns[4].at("weekend"), true);  // Saturday the 12th
  EXPECT_EQ(columns[6].at("today"), true);
  EXPECT_EQ(columns[6].at("label"), "Понедельник, 14 сентября: сделано 3");
  EXPECT_EQ(page.at("chart").at("average").at("at").to_number<double>(), 0.333);
  EXPECT_EQ(page.at("chart").at("first"), "8 сент");

  // By weekday, Monday first: Mon 3, Tue 1, Thu 2, Sat 1.
  std::vector<int> sums;
  for (const json::value& b : page.at("weekdays").at("bars").as_array()) sums.push_back(static_cast<int>(b.at("sum").as_int64()));
  EXPECT_EQ(sums, (std::vector<int>{3, 1, 0, 2, 0, 1, 0}));
  EXPECT_EQ(page.at("weekdays").at("bars").as_array()[0].at("best"), true);

  // Thirty days: 9 done against 1 in the thirty before.
  call("stats.setRange", json::object{{"days", 30}});
  page = query("stats.page");
  EXPECT_EQ(page.at("summary").at("total"), 9);
  EXPECT_EQ(page.at("summary").at("badge").at("text"), "+800% к прошлым 30 дням");
  EXPECT_EQ(tile(page, "average").at("value"), "0,3");
  EXPECT_EQ(tile(page, "activeDays").at("value"), "5 из 30");
  EXPECT_EQ(page.at("missed"), nullptr);  // no habits

  // The grid: 18 Mondays-first weeks ending with this one; today ringed, the days after it empty.
  const json::array& weeks = page.at("heatmap").at("weeks").as_array();
  ASSERT_EQ(weeks.size(), 18u);
  EXPECT_EQ(weeks[0].as_array()[0].at("date"), "2026-05-18");
  const json::array& last = weeks[17].as_array();
  EXPECT_EQ(last[0].at("today"), true);
  EXPECT_EQ(last[0].at("level"), 4);
  EXPECT_EQ(last[1], nullptr);
  EXPECT_EQ(weeks[16].as_array()[3].at("level"), 3);  // 2 of 3 on Thursday the 10th
  EXPECT_EQ(page.at("heatmap").at("rows").as_array()[0], "пн");
  EXPECT_EQ(page.at("heatmap").at("rows").as_array()[1], "");

  // Focus: 60 min without a project, 25 min in Работа (59 s + 25 min), 2 min in a project that is
  // gone; the deleted task's time is left out. 87 whole minutes in all.
  const json::value& focus = page.at("focus");
  EXPECT_EQ(focus.at("total"), "Всего: 1 ч 27 мин");
  const json::array& projects = focus.at("projects").as_array();
  ASSERT_EQ(projects.size(), 3u);
  EXPECT_EQ(projects[0].at("name"), "Без проекта");
  EXPECT_EQ(projects[0].at("time"), "1 ч");
  EXPECT_EQ(projects[0].at("color"), nullptr);
  EXPECT_EQ(projects[1].at("name"), "Работа");
  EXPECT_EQ(projects[1].at("color"), "berry");
  EXPECT_EQ(projects[1].at("time"), "25 мин");
  EXPECT_EQ(projects[2].at("name"), "Без проекта");
  EXPECT_EQ(projects[2].at("time"), "2 мин");
  EXPECT_EQ(projects[2].at("id"), json::value(vid(901)));

  // The stored period survives, and a bad one is refused.
  EXPECT_EQ(keys->get(kStatsRangeKey), "30");
  EXPECT_THROW(call("stats.setRange", json::object{{"days", 365}}), VorselError);
}

TEST_F(StatsTest, QuietAccountsAndTheSmallestFocusTime) {
  json::value page = query("stats.page");
  EXPECT_EQ(page.at("range"), 30);
  EXPECT_EQ(page.at("summary").at("badge").at("text"), "Столько же, сколько за прошлые 30 дней");
  EXPECT_EQ(page.at("summary").at("badge").at("tone"), "same");
  EXPECT_EQ(tile(page, "record").at("value"), "\u2014");
  EXPECT_EQ(tile(page, "record").at("sub"), "Пока нет");
  EXPECT_EQ(page.at("chart").at("average"), nullptr);
  EXPECT_EQ(page.at("focus").at("total"), nullptr);
  EXPECT_EQ(page.at("focus").at("empty"), "Запустите «Одну задачу» — здесь появится, сколько времени ушло на каждый проект.");

  put(replica->store(), EntityType::Task, {taskRec(vid(1), "short", {{"focusMs", 59000}, {"status", "done"}})});
  EXPECT_EQ(query("stats.page").at("focus").at("total"), "Всего: 1 мин");

  // A fall shows its minus; yesterday's event carries the streak though today has none.
  put(replica->store(), EntityType::Task,
      {done(2, "2026-09-13T10:00:00.000Z"), done(3, "2026-09-12T10:00:00.000Z"), done(4, "2026-08-20T10:00:00.000Z"),
       done(5, "2026-08-10T10:00:00.000Z"), done(6, "2026-08-11T10:00:00.000Z"), done(7, "2026-08-12T10:00:00.000Z")});
  page = query("stats.page");
  EXPECT_EQ(tile(page, "streak").at("value"), "2 дня");
  EXPECT_EQ(tile(page, "today").at("value"), "0");
  // 30 days: the 12th, 13th and 20 August = 3 against 10, 11, 12 August = 3 → the same; 7 days: 2 against 0.
  EXPECT_EQ(page.at("summary").at("badge").at("tone"), "same");
  call("stats.setRange", json::object{{"days", 90}});
  page = query("stats.page");
  EXPECT_EQ(page.at("summary").at("total"), 6);
  EXPECT_EQ(page.at("summary").at("badge").at("text"), "+100% к прошлым 90 дням");
}

}  // namespace
}  // namespace vorsel
