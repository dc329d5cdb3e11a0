// The page queries a scenario test does not reach: the logbook, the projects overview, the
// calendar, the navigation counts and the subtask lists through the real replica; project groups,
// the trash and the day's completions over records as sync delivers them.
#include "task_scenarios_support.h"
#include "views_support.h"

#include "model/ids.h"

namespace vorsel {
namespace {

using namespace vorsel::testing;

using TaskPages = SessionTest;

// Collects the string at `key` from each item of a JSON array, keeping the array's order.
std::vector<std::string> texts(const json::value& list, std::string_view key) {
  std::vector<std::string> out;
  for (const json::value& item : list.as_array()) out.emplace_back(item.at(key).as_string());
  return out;
}

TEST_F(TaskPages, LogbookGroupsTheLastSevenDaysByLocalCompletionDate) {
  ParsedTask daily;
  // A daily repeating task, completed later to show that its completion does not appear among the
  // logbook rows.
  daily.recurrence = ParsedTask::Repeat{"FREQ=DAILY", "schedule"};
  const std::string repeating = add("зарядка", day->today(), {}, daily);
  struct Done {
    const char* title;
    const char* at;  // Moscow is three hours ahead
  };
  // In Moscow time: the 6th at 12:00 (eight days back), the 8th at 12:00, the 13th at 23:30, and
  // 00:30 on the 14th, although the UTC date is still the 13th.
  const Done done[] = {{"восемь дней назад", "2026-09-06T09:00:00.000Z"},
                      {"шесть дней назад", "2026-09-08T09:00:00.000Z"},
                      {"вчера поздно", "2026-09-13T20:30:00.000Z"},
                      {"сегодня за полночь", "2026-09-13T21:30:00.000Z"}};
  std::map<std::string, std::string> ids;
  for (const Done& d : done) ids[d.title] = add(d.title);
  for (const Done& d : done) {
    // Each completion runs with the clock at its own moment. The day is rechecked first so that
    // "today" follows the clock.
    clock.set(*parseTimestamp(d.at));
    onLoop([&] { day->recheck(); });
    ASSERT_TRUE(onLoop([&] { return actions->complete(ids[d.title]); }).has_value());
  }
  // The final "now" is 12:00 on the 14th in Moscow, so the seven days reach back to the 8th and
  // the 6th falls outside.
  clock.set(*parseTimestamp("2026-09-14T09:00:00.000Z"));
  onLoop([&] { day->recheck(); });
  ASSERT_TRUE(onLoop([&] { return actions->complete(repeating); }).has_value());
  settle();

  json::value page = query("tasks.logbook");
  const json::value& groups = page.at("groups");
  // Groups run newest first by local date. The completion at 21:30Z on the 13th lands in the
  // 14th's group.
  EXPECT_EQ(texts(groups, "date"), (std::vector<std::string>{"2026-09-14", "2026-09-13", "2026-09-08"}));
  EXPECT_EQ(texts(groups, "relative"), (std::vector<std::string>{"Сегодня", "Вчера", "8 сент"}));
  EXPECT_EQ(groups.at(0).at("title"), "Понедельник, 14 сентября");
  EXPECT_EQ(titles(groups.at(0).at("rows")), std::vector<std::string>{"сегодня за полночь"});  // not the repeating task
  EXPECT_EQ(titles(groups.at(1).at("rows")), std::vector<std::string>{"вчера поздно"});
  EXPECT_EQ(groups.at(0).at("rows").at(0).at("closed"), true);
  // "empty" is null whenever there are groups to show.
  EXPECT_TRUE(page.at("empty").is_null());

  // Unticking reopens the task and it leaves the logbook.
  call("tasks.reopen", {{"id", ids["сегодня за полночь"]}});
  EXPECT_EQ(texts(query("tasks.logbook").at("groups"), "date"), (std::vector<std::string>{"2026-09-13", "2026-09-08"}));
}

TEST_F(TaskPages, ProjectsOverviewCountsTheTopLevelTasksOfEachProject) {
  const std::string busy = *onLoop([&] { return actions->createProject("Ремонт"); });
  const std::string finished = *onLoop([&] { return actions->createProject("Переезд"); });
  const std::string empty = *onLoop([&] { return actions->createProject("Пустой"); });
  const std::string archived = *onLoop([&] { return actions->createProject("Архив"); });
  CreateContext inBusy, inFinished;
  inBusy.projectId = busy;
  inFinished.projectId = finished;
  ParsedTask withSub;
  // The subtask does not count toward the card of "Ремонт".
  withSub.subtasks = {"подзадача не считается"};
  add("покрасить", std::nullopt, inBusy, withSub);
  add("купить краску", std::nullopt, inBusy);
  // Created and completed at once, so "Ремонт" has one done and two active tasks, and "Переезд"
  // has only one done task.
  onLoop([&] { return actions->complete(add("снять обои", std::nullopt, inBusy)); });
  onLoop([&] { return actions->complete(add("упаковать", std::nullopt, inFinished)); });
  onLoop([&] { return actions->archiveProject(archived); });

  json::value overview = query("tasks.projects");
  const json::value& cards = overview.at("projects");
  // The archived project is left out of this list; the rest keep their creation order.
  EXPECT_EQ(texts(cards, "name"), (std::vector<std::string>{"Ремонт", "Переезд", "Пустой"}));
  EXPECT_EQ(cards.at(0).at("active"), 2);
  EXPECT_EQ(cards.at(0).at("done"), 1);
  EXPECT_EQ(cards.at(0).at("text"), "Осталось 2 задачи");
  // ratio is done over all counted tasks: 1 / (2 + 1) = 1/3.
  EXPECT_NEAR(cards.at(0).at("ratio").to_number<double>(), 1.0 / 3.0, 1e-5);
  EXPECT_EQ(cards.at(1).at("text"), "Всё сделано");
  EXPECT_EQ(cards.at(1).at("ratio").to_number<double>(), 1.0);
  EXPECT_EQ(cards.at(2).at("text"), "Задач пока нет");
  EXPECT_EQ(cards.at(2).at("id"), json::value(empty));

  // The archived one waits in a group of its own, from where it comes back with an undo.
  EXPECT_EQ(texts(overview.at("archived"), "name"), (std::vector<std::string>{"Архив"}));
  EXPECT_EQ(overview.at("archived").at(0).at("text"), "Задач пока нет");
  // Unarchived, the project joins the end of the main list.
  call("projects.unarchive", {{"id", archived}});
  EXPECT_TRUE(query("tasks.projects").at("archived").as_array().empty());
  EXPECT_EQ(texts(query("tasks.projects").at("projects"), "name"), (std::vector<std::string>{"Ремонт", "Переезд", "Пустой", "Архив"}));
  // Undo reverses the unarchive and puts the project back in the archived group.
  call("undo.last");
  EXPECT_EQ(texts(query("tasks.projects").at("archived"), "name"), (std::vector<std::string>{"Архив"}));
}

TEST_F(TaskPages, CalendarSplitsTimedFromUntimedAndAddsFutureOccurrences) {
  ParsedTask timed;
  timed.dueTime = "10:00";
  add("созвон", dateIn(1), {}, timed);
  add("без времени", dateIn(1));
  ParsedTask daily;
  daily.recurrence = ParsedTask::Repeat{"FREQ=DAILY", "schedule"};
  add("полить цветы", dateIn(1), {}, daily);

  // With "dates", only the listed days come back: two days, with the day in between skipped.
  json::value page = query("tasks.calendar", {{"dates", json::array{dateIn(1), dateIn(3)}}});
  ASSERT_EQ(page.at("days").as_array().size(), 2u);
  const json::value& first = page.at("days").at(0);
  EXPECT_EQ(titles(first.at("timed")), std::vector<std::string>{"созвон"});
  // One day's order: the newest task at the top of the day.
  EXPECT_EQ(titles(first.at("untimed")), (std::vector<std::string>{"полить цветы", "без времени"}));
  EXPECT_TRUE(page.at("days").at(1).at("untimed").as_array().empty());  // repeatsAhead is off

  onLoop([&] { prefs->updatePreferences(json::object{{"repeatsAhead", true}}); });
  settle();
  // With from/to, the range includes both ends: three days.
  page = query("tasks.calendar", {{"from", dateIn(1)}, {"to", dateIn(3)}});
  ASSERT_EQ(page.at("days").as_array().size(), 3u);
  const json::value& third = page.at("days").at(2);
  EXPECT_EQ(third.at("date"), json::value(dateIn(3)));
  ASSERT_EQ(titles(third.at("untimed")), std::vector<std::string>{"полить цветы"});
  // The future occurrence of the daily task is marked as a preview, unlike the real task on its
  // own date.
  EXPECT_EQ(third.at("untimed").at(0).at("preview"), true);
  EXPECT_EQ(page.at("days").at(0).at("untimed").at(0).at("preview"), false);  // the real one on its date

  // A reversed range and a date not in year-month-day form are both refused.
  EXPECT_THROW(query("tasks.calendar", {{"from", dateIn(3)}, {"to", dateIn(1)}}), VorselError);
  EXPECT_THROW(query("tasks.calendar", {{"dates", json::array{"14.09.2026"}}}), VorselError);
}

TEST_F(TaskPages, NavigationCountsAndTheInboxFollowTheTasks) {
  const std::string project = *onLoop([&] { return actions->createProject("Дом"); });
  add("сегодня", day->today());
  add("просрочена", dateIn(-3));
  add("завтра", dateIn(1));
  const std::string loose = add("без даты");
  // Created for today and completed right away.
  onLoop([&] { return actions->complete(add("уже сделана", day->today())); });
  CreateContext under;
  under.parentId = loose;
  add("подзадача на сегодня", day->today(), under);
  // query.watch returns the current result and registers the query, so later changes arrive in
  // `pushes`.
  json::value counts = call("query.watch", {{"name", "tasks.counts"}});
  EXPECT_EQ(counts.at("result").at("today"), 2);
  EXPECT_EQ(counts.at("result").at("inbox"), 1);
  // The dated tasks and the subtask stay out of the inbox rows, leaving the one undated top-level
  // task.
  EXPECT_EQ(titles(query("tasks.inbox").at("rows")), std::vector<std::string>{"без даты"});

  // Given a project it leaves the inbox (unless the inbox lists every undated task).
  call("tasks.move", {{"id", loose}, {"projectId", project}});
  settle();
  ASSERT_FALSE(pushes.empty());
  // Moving the task into a project pushes a fresh count with the inbox at 0.
  EXPECT_EQ(pushes.back().second.at("inbox"), 0);
  EXPECT_TRUE(query("tasks.inbox").at("rows").as_array().empty());
  EXPECT_EQ(query("tasks.inbox").at("empty").at("title"), "Всё распределено");
  // With includeProjects, undated tasks that belong to a project are listed too, each with its
  // project attached.
  json::value all = query("tasks.inbox", {{"includeProjects", true}});
  EXPECT_EQ(titles(all.at("rows")), std::vector<std::string>{"без даты"});
  EXPECT_EQ(all.at("rows").at(0).at("project").at("name"), "Дом");
}

TEST_F(TaskPages, SubtaskListsShowProgressAndFoldByTaskId) {
  ParsedTask lines;
  lines.subtasks = {"раз", "два"};
  const std::string parent = add("список", std::nullopt, {}, lines);
  // Completes the first subtask, "раз", so one of the two is done.
  onLoop([&] { return actions->complete(std::string(views().children(parent).at(0)->id)); });
  json::value watched = call("query.watch", {{"name", "tasks.subtasks"}, {"params", json::object{{"parentId", parent}}}});
  const json::value& list = watched.at("result");
  EXPECT_EQ(titles(list.at("rows")), (std::vector<std::string>{"раз", "два"}));  // done ones too
  // The progress text is done over total: 1 of 2.
  EXPECT_EQ(list.at("progress").at("text"), "1/2");
  EXPECT_EQ(list.at("progress").at("tone"), "normal");
  EXPECT_EQ(list.at("collapsed"), false);

  call("views.setSubtasksCollapsed", {{"taskId", parent}, {"collapsed", true}});
  settle();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes.back().second.at("collapsed"), true);
  // Collapsed task ids are kept under this key as a JSON array.
  EXPECT_EQ(*keys->get("vorsel:collapsed-subtasks"), "[\"" + parent + "\"]");
  // A key of the form "section." plus an id is accepted but does not change the watched subtask
  // list, so nothing is pushed.
  call("views.setGroupCollapsed", {{"key", "section." + newId()}, {"collapsed", true}});
  settle();
  EXPECT_EQ(pushes.size(), 1u);  // the same result is not pushed again
  // A key not in that form is refused.
  EXPECT_THROW(call("views.setGroupCollapsed", {{"key", "whatever"}, {"collapsed", true}}), VorselError);
}

// ---- Over stored records ----

std::vector<std::string> titlesOf(const std::vector<const TaskEntry*>& list) {
  std::vector<std::string> out;
  for (const TaskEntry* e : list) out.emplace_back(e->title);
  return out;
}

TEST(TaskQueries, ProjectGroupsKeepEmptySectionsAndCatchTasksOfDeletedSections) {
  EntityStore store;
  using T = EntityType;
  const std::string p = vid(100);
  put(store, T::Project, {projectRec(p, "Дом")});
  put(store, T::Section,
      {sectionRec(vid(110), p, "Кухня", {{"sortKey", "a2"}}), sectionRec(vid(111), p, "Ванная", {{"sortKey", "a1"}}),
       sectionRec(vid(112), p, "Снесена", {{"deletedAt", "2026-09-01T00:00:00.000Z"}})});
  put(store, T::Task,
      {taskRec(vid(1), "в кухне", {{"projectId", p}, {"sectionId", vid(110)}, {"sortKey", "a1"}}),
       taskRec(vid(2), "из снесённой", {{"projectId", p}, {"sectionId", vid(112)}, {"sortKey", "a5"}}),
       taskRec(vid(3), "без раздела", {{"projectId", p}, {"sortKey", "a3"}}),
       taskRec(vid(4), "сделана", {{"projectId", p}, {"status", "done"}, {"sortKey", "a0"}}),
       taskRec(vid(5), "отменена", {{"projectId", p}, {"status", "canceled"}}),
       taskRec(vid(6), "подзадача", {{"projectId", p}, {"parentId", vid(3)}}),
       taskRec(vid(7), "удалена", {{"projectId", p}, {"deletedAt", "2026-09-02T00:00:00.000Z"}}),
       taskRec(vid(8), "чужая", {{"projectId", vid(101)}})});
  TaskViews views(store);
  std::vector<ProjectGroup> groups = views.projectGroups(p, {});
  // The group without a section comes first, then sections by sortKey: "Ванная" (a1) before
  // "Кухня" (a2). The deleted section has no group.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_FALSE(groups[0].section);
  // By sortKey, a3 before a5. The done, canceled, nested, deleted and foreign tasks are not
  // listed.
  EXPECT_EQ(titlesOf(groups[0].tasks), (std::vector<std::string>{"без раздела", "из снесённой"}));
  EXPECT_EQ(textOr(*groups[1].section, "name"), "Ванная");
  EXPECT_TRUE(groups[1].tasks.empty());  // kept, the page decides
  EXPECT_EQ(titlesOf(groups[2].tasks), std::vector<std::string>{"в кухне"});
  ViewOptions withDone;
  withDone.includeDone = true;
  // includeDone adds the done task, first by its sortKey a0, but the canceled one stays out.
  EXPECT_EQ(titlesOf(views.projectGroups(p, withDone)[0].tasks),
            (std::vector<std::string>{"сделана", "без раздела", "из снесённой"}));
  // Progress leaves out canceled, deleted and nested tasks.
  EXPECT_EQ(views.projectProgress(p), (Progress{1, 4}));
  // Task 3 has one subtask, which is not done.
  EXPECT_EQ(views.subtaskProgress(vid(3)), (Progress{0, 1}));
}

TEST(TaskQueries, TrashListsWhatWasDeletedOnItsOwnNewestFirst) {
  EntityStore store;
  using T = EntityType;
  const std::string at1 = "2026-09-10T10:00:00.000Z", at2 = "2026-09-11T10:00:00.000Z", at3 = "2026-09-12T10:00:00.000Z";
  put(store, T::Project, {projectRec(vid(100), "Снесённый", {{"deletedAt", at2}})});
  put(store, T::Task,
      {taskRec(vid(1), "родитель", {{"deletedAt", at1}}),
       taskRec(vid(2), "ушла с родителем", {{"parentId", vid(1)}, {"deletedAt", at1}}),
       taskRec(vid(3), "удалена раньше родителя", {{"parentId", vid(1)}, {"deletedAt", "2026-09-09T10:00:00.000Z"}}),
       taskRec(vid(4), "ушла с проектом", {{"projectId", vid(100)}, {"deletedAt", at2}}),
       taskRec(vid(5), "удалена из проекта раньше", {{"projectId", vid(100)}, {"deletedAt", at1}}),
       taskRec(vid(6), "жива", {{"projectId", vid(100)}})});
  put(store, T::Note,
      {noteRec(vid(50), "", {{"body", "\n  первая строка\nвторая"}, {"deletedAt", at3}}),
       noteRec(vid(51), "секрет", {{"space", "vault"}, {"deletedAt", at3}})});
  TaskViews views(store);
  std::vector<std::string> listed;
  // Each entry is labelled with its type and its name or title. Note 50 has an empty title, so it
  // shows as "note:".
  for (const TrashEntry& e : views.trash()) {
    listed.emplace_back(std::string(entityTypeName(e.type)) + ":" +
                        std::string(textOr(*e.entity, e.type == T::Project ? "name" : "title")));
  }
  // Newest deletion first. Task 2 went with its parent and task 4 went with the project, so
  // neither is listed. The note in the "vault" space is not listed, and task 6 is live.
  EXPECT_EQ(listed, (std::vector<std::string>{"note:", "project:Снесённый", "task:родитель", "task:удалена из проекта раньше",
                                              "task:удалена раньше родителя"}));
}

TEST(TaskQueries, CompletedTodayCountsLocalDaysAndCompletionRecords) {
  EntityStore store;
  using T = EntityType;
  // Moscow: the 14th runs from 2026-09-13T21:00Z to 2026-09-14T21:00Z.
  put(store, T::Task,
      {taskRec(vid(1), "после полуночи", {{"status", "done"}, {"completedAt", "2026-09-13T21:30:00.000Z"}}),
       taskRec(vid(2), "до полуночи", {{"status", "done"}, {"completedAt", "2026-09-13T20:30:00.000Z"}}),
       taskRec(vid(3), "подзадача", {{"status", "done"}, {"parentId", vid(1)}, {"completedAt", "2026-09-14T08:00:00.000Z"}}),
       taskRec(vid(4), "закрытая серия", {{"status", "done"}, {"recurrenceRule", "FREQ=DAILY;COUNT=2"},
                                          {"completedAt", "2026-09-14T08:00:00.000Z"}}),
       taskRec(vid(5), "серия", {{"recurrenceRule", "FREQ=DAILY"}, {"dueDate", "2026-09-15"}})});
  // Completion records of the repeating tasks. Record 63 is deleted, and record 61 is for the
  // 13th.
  put(store, T::TaskCompletion,
      {completionRec(vid(60), vid(5), "2026-09-14", "2026-09-14T08:00:00.000Z"),
       completionRec(vid(61), vid(5), "2026-09-13", "2026-09-13T08:00:00.000Z"),
       completionRec(vid(62), vid(4), "2026-09-14", "2026-09-14T08:00:00.000Z"),
       completionRec(vid(63), vid(5), "2026-09-12", "2026-09-14T09:00:00.000Z", {{"deletedAt", "2026-09-14T10:00:00.000Z"}})});
  TaskViews views(store);
  // In Moscow, task 1 at 00:30 on the 14th counts, but task 2 at 23:30 on the 13th does not. The
  // subtask does not count, and the closed series counts through record 62 rather than its own
  // completedAt.
  EXPECT_EQ(views.completedToday("2026-09-14", "Europe/Moscow"), 3);  // vid 1, and the records 60 and 62
  // In UTC both tasks fall on the 13th, so only records 60 and 62, stamped on the 14th at 08:00Z,
  // are counted.
  EXPECT_EQ(views.completedToday("2026-09-14", "UTC"), 2);
}

}  // namespace
}  // namespace vorsel
