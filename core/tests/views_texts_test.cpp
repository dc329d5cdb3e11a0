// Texts, orders and row content of the task views, over records stored the way sync delivers them.
#include "views/json_writer.h"
#include "views/task_views.h"
#include "views/view_texts.h"

#include "dates/dates.h"
#include "views_support.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

using namespace vorsel::testing;
using T = EntityType;

// Converts a date string to the day number the views use as today. The parse result is
// dereferenced, so callers pass valid dates only.
std::int64_t day(std::string_view date) { return toDayNumber(*parseDate(date)); }

// Covers each branch of relativeDateText against a fixed Monday. The day itself, the day before
// and the day after get words. The remaining days up to that week's Sunday get a weekday name.
// Other days in the same year show day and month, and other years add the year.
TEST(ViewTexts, RelativeDatesInBothLanguages) {
  struct Case {
    const char* date;
    const char* ru;
    const char* en;
  };
  // 2026-09-14 is a Monday.
  const Case cases[] = {
      {"2026-09-14", "Сегодня", "Today"},         {"2026-09-15", "Завтра", "Tomorrow"},
      {"2026-09-13", "Вчера", "Yesterday"},       {"2026-09-16", "ср", "Wed"},
      {"2026-09-20", "вс", "Sun"},                {"2026-09-21", "21 сент", "Sep 21"},
      {"2026-09-12", "12 сент", "Sep 12"},        {"2027-01-05", "5 янв. 2027\u202Fг", "Jan 5, 2027"},
      {"2025-12-31", "31 дек. 2025\u202Fг", "Dec 31, 2025"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relativeDateText(Locale::Ru, c.date, "2026-09-14"), c.ru) << c.date;
    EXPECT_EQ(relativeDateText(Locale::En, c.date, "2026-09-14"), c.en) << c.date;
  }
  // The day number is out of range for that month, so parsing fails and the text is empty.
  EXPECT_EQ(relativeDateText(Locale::Ru, "2026-02-30", "2026-09-14"), "");
}

// Russian times use a 24-hour clock and English a 12-hour clock with AM/PM, so 00:30 becomes 12:30
// AM. Durations leave out a zero part: 120 min is "2 ч", while 90 min keeps both parts.
TEST(ViewTexts, DayHeadersTimesAndDurations) {
  EXPECT_EQ(dayHeaderText(Locale::Ru, "2026-09-14"), "Понедельник, 14 сентября");
  EXPECT_EQ(dayHeaderText(Locale::En, "2026-09-14"), "Monday, September 14");
  ViewTexts ru(Locale::Ru, day("2026-09-14"));
  ViewTexts en(Locale::En, day("2026-09-14"));
  EXPECT_EQ(ru.time("18:05"), "18:05");
  EXPECT_EQ(en.time("18:05"), "6:05 PM");
  EXPECT_EQ(en.time("00:30"), "12:30 AM");
  EXPECT_EQ(ru.duration(45), "45 мин");
  EXPECT_EQ(ru.duration(120), "2 ч");
  EXPECT_EQ(en.duration(90), "1 h 30 min");
}

// Each test fills store with put and then builds TaskViews over it. today is the reference day for
// the day-based lists.
class ViewsFixture : public ::testing::Test {
 protected:
  EntityStore store;
  const std::string today = "2026-09-14";

  // Collects titles rather than ids, so expectations read as task names.
  std::vector<std::string> ids(const std::vector<const TaskEntry*>& list) {
    std::vector<std::string> out;
    for (const TaskEntry* e : list) out.emplace_back(e->title);
    return out;
  }
};

// Today's list puts timed tasks first, earliest time first, then untimed tasks by priority.
// Priority 1 comes before 3, and 0 comes after both. Among the priority-0 tasks, the one with a
// daySortKey comes before the one without, whatever its sortKey.
TEST_F(ViewsFixture, DayComparatorPutsTimesFirstThenPriorityThenDayKey) {
  put(store, T::Task,
      {taskRec(vid(1), "untimed P1", {{"dueDate", today}, {"priority", 1}, {"sortKey", "a1"}}),
       taskRec(vid(2), "timed none", {{"dueDate", today}, {"dueTime", "09:00"}, {"sortKey", "a2"}}),
       taskRec(vid(3), "untimed none", {{"dueDate", today}, {"sortKey", "a0"}}),
       taskRec(vid(4), "untimed P3", {{"dueDate", today}, {"priority", 3}, {"sortKey", "a5"}}),
       taskRec(vid(5), "timed early", {{"dueDate", today}, {"dueTime", "08:30"}, {"priority", 0}}),
       taskRec(vid(6), "day key first", {{"dueDate", today}, {"sortKey", "a9"}, {"daySortKey", "Zz"}})});
  TaskViews views(store);
  TodayLists lists = views.todayAndOverdue(day(today), {});
  EXPECT_EQ(ids(lists.today), (std::vector<std::string>{"timed early", "timed none", "untimed P1", "untimed P3",
                                                         "day key first", "untimed none"}));
}

// One list of five tasks is sorted four ways with Russian rules. Manual follows sortKey a0 to a4.
// Priority puts 1, 2 and 3 first and then the priority-0 tasks in sortKey order. Name ignores case
// and collates ё next to е.
TEST_F(ViewsFixture, UserOrdersSortTheSameList) {
  put(store, T::Task,
      {taskRec(vid(1), "ёлка", {{"dueDate", "2026-09-20"}, {"priority", 2}, {"sortKey", "a3"}}),
       taskRec(vid(2), "Арбуз", {{"dueDate", "2026-09-20"}, {"dueTime", "10:00"}, {"sortKey", "a1"}}),
       taskRec(vid(3), "жук", {{"priority", 1}, {"sortKey", "a2"}}),
       taskRec(vid(4), "Дом", {{"dueDate", "2026-09-15"}, {"sortKey", "a0"}}),
       taskRec(vid(5), "еда", {{"dueDate", "2026-09-20"}, {"priority", 3}, {"sortKey", "a4"}})});
  TaskViews views(store);
  auto all = [&] {
    std::vector<const TaskEntry*> list;
    for (const TaskEntry& e : views.allTasks()) list.push_back(&e);
    return list;
  };
  struct Case {
    TaskSort sort;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {TaskSort::Manual, {"Дом", "Арбуз", "жук", "ёлка", "еда"}},
      // Undated last; on one date the untimed ones after the timed one.
      {TaskSort::Time, {"Дом", "Арбуз", "ёлка", "еда", "жук"}},
      {TaskSort::Priority, {"жук", "ёлка", "еда", "Дом", "Арбуз"}},
      // Russian collation: case ignored, ё sorts with е (after еда by the tertiary difference).
      {TaskSort::Name, {"Арбуз", "Дом", "еда", "ёлка", "жук"}},
  };
  for (const Case& c : cases) {
    std::vector<const TaskEntry*> list = all();
    orderTasks(list, c.sort, KeyField::SortKey, Locale::Ru);
    EXPECT_EQ(ids(list), c.expected) << taskSortName(c.sort);
  }
  // In day lists manual order is the day key.
  std::vector<const TaskEntry*> list = all();
  // Only Арбуз gets a day key, b0. In day-key order it must end last, after tasks whose sortKeys
  // all start with a.
  put(store, T::Task, {taskRec(vid(2), "Арбуз", {{"daySortKey", "b0"}, {"sortKey", "a1"}})});
  // The views are rebuilt from the store on refresh, which is why each put in these tests is
  // followed by one. all() is then called again for fresh entry pointers.
  views.refresh();
  list = all();
  orderTasks(list, TaskSort::Manual, KeyField::DayKey, Locale::Ru);
  EXPECT_EQ(ids(list).back(), "Арбуз");
}

// Renders one row with JsonWriter and parses it back, so tests can check fields as json::value.
// The task must exist, since task(id) is dereferenced.
json::value row(TaskViews& views, ViewTexts& texts, const std::string& id, RowOptions options = {}) {
  JsonWriter w;
  writeTaskRow(w, views, texts, *views.task(id), options);
  return json::parse(w.text());
}

// The main task covers row content. The blocker is the first unfinished task in blockedBy.
// Yesterday with a time shows in danger tone. Subtasks count done over open plus done: three
// children give 1/2 because the canceled one is left out. A description of only whitespace counts
// as none. Tags drop deleted and unknown ids. The project appears only with showProject.
TEST_F(ViewsFixture, RowContentFollowsTheRecordAndItsNeighbours) {
  put(store, T::Project, {projectRec(vid(100), "Дом", {{"color", "teal"}})});
  put(store, T::Tag,
      {tagRec(vid(200), "work"), tagRec(vid(201), "old", {{"deletedAt", "2026-09-01T00:00:00.000Z"}})});
  put(store, T::Task,
      {taskRec(vid(1), "blocker done", {{"status", "done"}}), taskRec(vid(2), "blocker open"),
       taskRec(vid(3), "main",
               {{"projectId", vid(100)},
                {"dueDate", "2026-09-13"},
                {"dueTime", "18:30"},
                {"durationMin", 90},
                {"description", "  \n "},
                {"tagIds", json::array{vid(201), vid(200), vid(999)}},
                {"blockedBy", json::array{vid(1), vid(2)}},
                {"status", "in_progress"}}),
       taskRec(vid(4), "child done", {{"parentId", vid(3)}, {"status", "done"}}),
       taskRec(vid(5), "child open", {{"parentId", vid(3)}}),
       taskRec(vid(6), "child canceled", {{"parentId", vid(3)}, {"status", "canceled"}}),
       taskRec(vid(7), "repeating",
               {{"dueDate", today}, {"recurrenceRule", "FREQ=DAILY"}, {"description", "notes"}}),
       taskRec(vid(8), "habit", {{"dueDate", "2026-09-20"},
                                 {"recurrenceRule", "FREQ=DAILY"},
                                 {"habit", json::object{{"schedule", json::object{{"kind", "daily"}}}, {"start", today}}}})});
  TaskViews views(store);
  ViewTexts texts(Locale::Ru, day(today));

  RowOptions withProject;
  withProject.showProject = true;
  json::value main = row(views, texts, vid(3), withProject);
  EXPECT_EQ(main.at("blocker").at("title"), "blocker open");
  EXPECT_EQ(main.at("blocker").at("hint"), "Ждёт: blocker open");
  EXPECT_EQ(main.at("due").at("text"), "Вчера 18:30");
  EXPECT_EQ(main.at("due").at("tone"), "danger");
  EXPECT_EQ(main.at("due").at("time"), "18:30");
  EXPECT_TRUE(main.at("repeat").is_null());
  EXPECT_EQ(main.at("duration"), "1 ч 30 мин");
  EXPECT_EQ(main.at("subtasks").at("text"), "1/2");
  EXPECT_EQ(main.at("subtasks").at("tone"), "normal");
  EXPECT_EQ(main.at("statusLabel"), "В работе");
  EXPECT_EQ(main.at("hasDescription"), false);
  ASSERT_EQ(main.at("tags").as_array().size(), 1u);
  EXPECT_EQ(main.at("tags").at(0).at("name"), "#work");
  EXPECT_EQ(main.at("project").at("name"), "Дом");
  EXPECT_EQ(main.at("project").at("color"), "teal");
  EXPECT_TRUE(row(views, texts, vid(3)).at("project").is_null());

  // A repeating task due today has accent tone and no time, and carries a repeat hint.
  json::value repeating = row(views, texts, vid(7));
  EXPECT_EQ(repeating.at("due").at("text"), "Сегодня");
  EXPECT_EQ(repeating.at("due").at("tone"), "accent");
  EXPECT_TRUE(repeating.at("due").at("time").is_null());
  EXPECT_EQ(repeating.at("repeat").at("habit"), false);
  EXPECT_TRUE(repeating.at("repeat").at("hint").is_string());
  EXPECT_EQ(repeating.at("hasDescription"), true);
  EXPECT_TRUE(repeating.at("blocker").is_null());
  EXPECT_TRUE(repeating.at("subtasks").is_null());

  // A habit due on the coming Sunday shows its weekday in normal tone and is labelled as a habit.
  json::value habit = row(views, texts, vid(8));
  EXPECT_EQ(habit.at("repeat").at("label"), "Привычка");
  EXPECT_EQ(habit.at("due").at("text"), "вс");
  EXPECT_EQ(habit.at("due").at("tone"), "normal");

  // Finishing the open child makes the progress complete.
  put(store, T::Task, {taskRec(vid(5), "child open", {{"parentId", vid(3)}, {"status", "done"}})});
  views.refresh();
  json::value after = row(views, texts, vid(3));
  EXPECT_EQ(after.at("subtasks").at("text"), "2/2");
  EXPECT_EQ(after.at("subtasks").at("tone"), "success");

  // A row of a closed task is not in danger even when its date has passed.
  put(store, T::Task, {taskRec(vid(3), "main", {{"dueDate", "2026-09-13"}, {"status", "done"}})});
  views.refresh();
  EXPECT_EQ(row(views, texts, vid(3)).at("due").at("tone"), "normal");
  EXPECT_EQ(row(views, texts, vid(3)).at("closed"), true);
}

// The string holds a quote, a backslash, a newline, a control character and a non-ASCII letter.
// Parsing the writer's output must return each one unchanged.
TEST(JsonWriter, EscapesTexts) {
  JsonWriter w;
  w.beginObject().field("a", std::string_view("q\"b\\\n\x01 ё")).field("n", 3).nullField("z").endObject();
  json::value v = json::parse(w.text());
  EXPECT_EQ(v.at("a"), "q\"b\\\n\x01 ё");
  EXPECT_EQ(v.at("n"), 3);
}

}  // namespace
}  // namespace vorsel
