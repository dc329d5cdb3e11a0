// Scenarios of the task pages: actions run through the real replica, then the store and the live
// query results are checked the way a page would see them.
#include "task_scenarios_support.h"

#include "dates/dates.h"
#include "model/ids.h"

namespace vorsel {
namespace {

using namespace vorsel::testing;

using TaskScenarios = SessionTest;

// The fixture's default clock and the Europe/Moscow day clock make today the Monday that the
// subtitle check below names. Three tasks are set up: two due today and one two days overdue.
TEST_F(TaskScenarios, TodayHidesCompletedTasksUnlessKeepCompletedIsOn) {
  const std::string today = day->today();
  const std::string a = add("позвонить", today);
  const std::string b = add("написать", today);
  // Dated two days back, so this task is expected in the overdue section, not in today's rows.
  add("просроченная", dateIn(-2));
  // ASSERT rather than EXPECT, because every later check assumes this task is now done.
  ASSERT_TRUE(onLoop([&] { return actions->complete(a); }).has_value());
  EXPECT_EQ(field(a, "status"), "done");
  EXPECT_EQ(toasts.back().message, "Задача выполнена");

  json::value page = query("tasks.today");
  EXPECT_EQ(titles(page.at("today").at("rows")), std::vector<std::string>{"написать"});
  EXPECT_EQ(titles(page.at("overdue").at("rows")), std::vector<std::string>{"просроченная"});
  EXPECT_EQ(page.at("overdue").at("count"), 1);
  // The denominator is 2, not 3. Only the two tasks due today count; the overdue one does not, and
  // the completed one counts once.
  EXPECT_EQ(page.at("progress").at("text"), "1 из 2");
  EXPECT_EQ(page.at("subtitle"), "Понедельник, 14 сентября");

  // The preference change is only noticed through queued work, so settle() must run before the
  // query. Otherwise the page would still be built with the old setting.
  onLoop([&] { prefs->updatePreferences(json::object{{"keepCompleted", true}}); });
  settle();
  page = query("tasks.today");
  // With keepCompleted on, the closed task stays in the list after the open one and is flagged as
  // closed.
  EXPECT_EQ(titles(page.at("today").at("rows")), (std::vector<std::string>{"написать", "позвонить"}));
  EXPECT_EQ(page.at("today").at("rows").at(1).at("closed"), true);
  EXPECT_EQ(page.at("progress").at("text"), "1 из 2");  // counted once

  // Both closed: the day is complete.
  onLoop([&] { return actions->complete(b); });
  // keepCompleted is switched off again so the closed-day empty state can appear. With it on, the
  // closed rows would still be listed.
  onLoop([&] { prefs->updatePreferences(json::object{{"keepCompleted", false}}); });
  // The overdue task's id was not kept when it was added, so it is found by title. views()
  // refreshes the digests first.
  std::string overdue;
  for (const TaskEntry& e : views().allTasks())
    if (e.title == "просроченная") overdue = std::string(e.id);
  // Removing the overdue task leaves nothing open for the day. Together with both today-tasks
  // done, this produces the empty state checked below.
  onLoop([&] { return actions->remove(overdue); });
  settle();
  page = query("tasks.today");
  EXPECT_EQ(page.at("empty").at("title"), "День закрыт");
  EXPECT_EQ(page.at("autofocus"), true);
}

// A daily repeating task is completed on its due day. It stays open, moves to tomorrow, and a
// separate completion record is kept for today.
TEST_F(TaskScenarios, RepeatingTaskCompletedTodayRollsForwardAndCountsAsDone) {
  ParsedTask parsed;
  // Daily rule: completing rolls the due date forward by one day instead of closing the task.
  parsed.recurrence = ParsedTask::Repeat{"FREQ=DAILY", "schedule"};
  const std::string id = add("зарядка", day->today(), {}, parsed);
  ASSERT_TRUE(onLoop([&] { return actions->complete(id); }).has_value());
  EXPECT_EQ(field(id, "status"), "open");
  EXPECT_EQ(field(id, "dueDate"), dateIn(1));
  EXPECT_EQ(toasts.back().message, "Следующий раз: Завтра");
  int completions = 0;
  // Completions are separate TaskCompletion records listed by taskId. Only live ones are counted,
  // and exactly one is expected.
  for (const Record& c : replica->store().list(EntityType::TaskCompletion, "taskId", id)) completions += isLive(c) ? 1 : 0;
  EXPECT_EQ(completions, 1);

  json::value page = query("tasks.today");
  EXPECT_TRUE(page.at("today").at("rows").as_array().empty());
  // The today rows are empty, yet progress reads 1 of 1, because the completion record counts as
  // done for today.
  EXPECT_EQ(page.at("progress").at("text"), "1 из 1");
  EXPECT_EQ(page.at("completedToday"), 1);
  EXPECT_EQ(page.at("empty").at("title"), "День закрыт");

  // The toast's undo gives the occurrence back.
  EXPECT_EQ(call("undo.run", {{"step", *toasts.back().undoStep}}).at("ran"), true);
  // The undo step carried by the toast is run through the engine call. It puts the occurrence back
  // on today.
  EXPECT_EQ(field(id, "dueDate"), day->today());
  page = query("tasks.today");
  EXPECT_EQ(titles(page.at("today").at("rows")), std::vector<std::string>{"зарядка"});
  // After the undo, the completion no longer counts, so progress drops to 0 of 1.
  EXPECT_EQ(page.at("progress").at("text"), "0 из 1");
}

// Upcoming covers tomorrow through 14 days ahead. Today and day 15 fall outside that window.
TEST_F(TaskScenarios, UpcomingShowsFourteenDaysWithOrWithoutFutureOccurrences) {
  add("сегодня", day->today());
  add("завтра", dateIn(1));
  add("через две недели", dateIn(14));
  // Day 15 is one day past the window, so it must not appear.
  add("через пятнадцать дней", dateIn(15));
  ParsedTask daily;
  daily.recurrence = ParsedTask::Repeat{"FREQ=DAILY", "schedule"};
  const std::string flowers = add("полить цветы", dateIn(2), {}, daily);

  json::value page = query("tasks.upcoming");
  std::vector<std::string> dates;
  for (const json::value& d : page.at("days").as_array()) dates.emplace_back(d.at("date").as_string());
  // With repeatsAhead off, only days that hold a task are listed. That gives tomorrow, day 2 (the
  // daily task) and day 14.
  EXPECT_EQ(dates, (std::vector<std::string>{dateIn(1), dateIn(2), dateIn(14)}));
  EXPECT_EQ(page.at("days").at(0).at("relative"), "Завтра");
  EXPECT_EQ(page.at("days").at(0).at("title"), "Вторник, 15 сентября");
  // The quick-add date is the first listed day, tomorrow.
  EXPECT_EQ(page.at("quickAddDate"), json::value(dateIn(1)));
  for (const json::value& d : page.at("days").as_array()) EXPECT_TRUE(d.at("previews").as_array().empty());

  // With repeatsAhead on, every day of the window is listed and future occurrences of repeating
  // tasks show as previews.
  onLoop([&] { prefs->updatePreferences(json::object{{"repeatsAhead", true}}); });
  settle();
  page = query("tasks.upcoming");
  ASSERT_EQ(page.at("days").as_array().size(), 14u);  // every day from tomorrow on
  const json::value& second = page.at("days").at(1);
  // Index 1 is dateIn(2), the repeating task's real due date. The task itself sits there as a row,
  // so that day has no preview.
  EXPECT_EQ(titles(second.at("rows")), std::vector<std::string>{"полить цветы"});  // the real one
  EXPECT_TRUE(second.at("previews").as_array().empty());
  const json::value& third = page.at("days").at(2);
  EXPECT_EQ(third.at("date"), json::value(dateIn(3)));
  ASSERT_EQ(third.at("previews").as_array().size(), 1u);
  // Previews are task ids. Their rows are looked up in previewRows by that id, as the next line
  // does.
  EXPECT_EQ(third.at("previews").at(0), json::value(flowers));
  const json::value& preview = page.at("previewRows").at(third.at("previews").at(0).as_string());
  EXPECT_EQ(preview.at("title"), "полить цветы");
  EXPECT_EQ(preview.at("preview"), true);
  // A preview row carries no due text of its own.
  EXPECT_TRUE(preview.at("due").is_null());
  EXPECT_EQ(preview.at("repeat").at("hint"), "каждый день");
  EXPECT_TRUE(page.at("days").at(0).at("previews").as_array().empty());  // nothing before the due date
  // Index 0 is dateIn(1), so index 13 is dateIn(14), the last day of the window.
  EXPECT_EQ(page.at("days").at(13).at("date"), json::value(dateIn(14)));
}

// One project with five tasks, a parent with two subtasks, and a lone task are deleted in that
// order.
TEST_F(TaskScenarios, TrashShowsWhatComesBackOnceAndRestoresProjectsFirst) {
  const std::string project = *onLoop([&] { return actions->createProject("Ремонт"); });
  CreateContext inProject;
  inProject.projectId = project;
  std::vector<std::string> projectTasks;
  for (int i = 0; i < 5; ++i) projectTasks.push_back(add("задача " + std::to_string(i), std::nullopt, inProject));
  ParsedTask withSubtasks;
  withSubtasks.subtasks = {"первая", "вторая"};
  const std::string parent = add("с подзадачами", std::nullopt, {}, withSubtasks);
  const std::string lone = add("одинокая");

  ASSERT_TRUE(onLoop([&] { return actions->deleteProject(project); }));
  // Each deletion is stamped at a later time, so the newest-first order of the trash entries is
  // deterministic.
  clock.advance(1000);
  ASSERT_TRUE(onLoop([&] { return actions->remove(parent); }));
  clock.advance(1000);
  ASSERT_TRUE(onLoop([&] { return actions->remove(lone); }));

  json::value trash = query("tasks.trash");
  // Three entries, not ten. The project's tasks and the parent's subtasks come back with their
  // owner, so they are not listed on their own.
  ASSERT_EQ(trash.at("entries").as_array().size(), 3u);
  EXPECT_EQ(trash.at("entries").at(0).at("title"), "одинокая");  // newest first
  EXPECT_EQ(trash.at("entries").at(1).at("title"), "с подзадачами");
  EXPECT_EQ(trash.at("entries").at(2).at("type"), "project");
  EXPECT_EQ(trash.at("entries").at(2).at("title"), "Ремонт");
  // field() prints a JSON null as "null", so anything else means deletedAt was set when the
  // project was deleted.
  for (const std::string& id : projectTasks) EXPECT_NE(field(id, "deletedAt"), "null");

  // The task is listed before the project. The checks below still expect the project's tasks back
  // inside it.
  json::array items{json::object{{"type", "task"}, {"id", parent}}, json::object{{"type", "project"}, {"id", project}}};
  EXPECT_EQ(call("trash.restore", {{"items", items}}).at("ok"), true);
  for (const std::string& id : projectTasks) {
    EXPECT_EQ(field(id, "deletedAt"), "null");
    EXPECT_EQ(field(id, "projectId"), project);
  }
  // The subtasks came back together with their parent.
  EXPECT_EQ(views().subtaskProgress(parent).total, 2);
  trash = query("tasks.trash");
  // Only the lone task is left. Since the list is not empty, there is no empty-state block.
  ASSERT_EQ(trash.at("entries").as_array().size(), 1u);
  EXPECT_EQ(trash.at("empty").is_null(), true);
}

// Three undated inbox tasks are checked under each sort. Then manual order is changed by dragging,
// in the inbox and in the Today list.
TEST_F(TaskScenarios, EveryOrderOfTheInboxAndDraggingInManualOrder) {
  ParsedTask p1;
  // Under the priority sort this task comes first, so priority 1 ranks above no priority.
  p1.priority = 1;
  const std::string b = add("Бета");
  const std::string a = add("альфа", std::nullopt, {}, p1);
  const std::string g = add("гамма");
  struct Case {
    const char* sort;
    std::vector<std::string> expected;
  };
  // Undated tasks: `time` falls back to the manual order.
  const Case cases[] = {{"manual", {"Бета", "альфа", "гамма"}},
                        {"time", {"Бета", "альфа", "гамма"}},
                        {"priority", {"альфа", "Бета", "гамма"}},
                        {"name", {"альфа", "Бета", "гамма"}}};
  // "альфа" sorts before "Бета" by name even though uppercase Cyrillic letters precede lowercase
  // ones in code order. So the name comparison ignores case.
  for (const Case& c : cases) {
    // The sort is stored per view key, and settle() lets the stored change reach the live query.
    call("views.setSort", {{"key", "/inbox"}, {"sort", c.sort}});
    settle();
    json::value page = query("tasks.inbox");
    EXPECT_EQ(titles(page.at("rows")), c.expected) << c.sort;
    EXPECT_EQ(page.at("sort"), c.sort);
    // Only the manual order can be dragged.
    EXPECT_EQ(page.at("draggable"), std::string_view(c.sort) == "manual");
  }
  // The last case left the inbox sorted by name, so the page shows the hint explaining why
  // dragging is off.
  EXPECT_EQ(query("tasks.inbox").at("dragHint"), "Перетаскивание работает в своём порядке");

  // A null sort clears the stored choice, and the view falls back to manual.
  call("views.setSort", {{"key", "/inbox"}, {"sort", nullptr}});
  settle();
  EXPECT_EQ(query("tasks.inbox").at("sort"), "manual");
  // Drag "гамма" to the top.
  EXPECT_EQ(call("tasks.reorder", {{"ids", json::array{b, a, g}}, {"from", 2}, {"to", 0}, {"field", "sortKey"}}).at("ok"), true);
  // Moving index 2 to index 0 in the given id order puts "гамма" first and shifts the rest down.
  EXPECT_EQ(titles(query("tasks.inbox").at("rows")), (std::vector<std::string>{"гамма", "Бета", "альфа"}));
  // In the Today list dragging writes the day key and leaves the sibling key alone.
  const std::string x = add("x", day->today());
  const std::string y = add("y", day->today());
  EXPECT_EQ(titles(query("tasks.today").at("today").at("rows")), (std::vector<std::string>{"y", "x"}));  // newest on top
  const std::string sortKeyBefore = field(x, "sortKey");
  // Reordering by daySortKey changes only the Today order. The check below confirms sortKey is
  // unchanged.
  call("tasks.reorder", {{"ids", json::array{y, x}}, {"from", 1}, {"to", 0}, {"field", "daySortKey"}});
  EXPECT_EQ(titles(query("tasks.today").at("today").at("rows")), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(field(x, "sortKey"), sortKeyBefore);
}

// Quick-add contexts: parent, subtask, day list, extra dates, tags.
TEST_F(TaskScenarios, QuickAddContextsPlaceDateAndCopyTheTask) {
  const std::string parent = add("родитель", dateIn(3));
  CreateContext underParent;
  underParent.parentId = parent;
  const std::string sub = add("подзадача", std::nullopt, underParent);
  EXPECT_EQ(field(sub, "parentId"), parent);
  EXPECT_EQ(field(sub, "dueDate"), dateIn(3));  // inherited from the parent

  // Typed with a subtask as the context: it lands beside that subtask.
  CreateContext underSub;
  // The context is itself a subtask. The new task is expected under that subtask's parent, one
  // level up, not nested deeper.
  underSub.parentId = sub;
  ParsedTask lines;
  lines.subtasks = {"строка"};
  const std::string beside = add("соседка", std::nullopt, underSub, lines);
  EXPECT_EQ(field(beside, "parentId"), parent);
  // Three children of the parent: the first subtask, the sibling, and the sibling's typed line,
  // which also lands at the parent level.
  EXPECT_EQ(views().children(parent).size(), 3u);  // the line goes beside as well

  // 40 extra dates: 31 copies, all after the task's own date.
  ParsedTask many;
  for (int i = 1; i <= 40; ++i) many.extraDates.push_back(dateIn(i));
  const std::string copied = add("планёрка", day->today(), {}, many);
  int copies = 0;
  for (const TaskEntry& e : views().allTasks()) {
    if (e.title == "планёрка" && e.id != copied) {
      ++copies;
      EXPECT_GT(e.dueDate, day->today());
      // The copies kept are the earliest ones, none later than dateIn(31).
      EXPECT_LE(e.dueDate, dateIn(31));
    }
  }
  EXPECT_EQ(copies, 31);

  // The own date among the extra dates is skipped; a repeating task gets no copies.
  ParsedTask own;
  // Today matches the task's own date, and dateIn(5) is given twice.
  own.extraDates = {day->today(), dateIn(5), dateIn(5)};
  add("встреча", day->today(), {}, own);
  ParsedTask repeating;
  repeating.recurrence = ParsedTask::Repeat{"FREQ=WEEKLY", "schedule"};
  repeating.extraDates = {dateIn(1), dateIn(2)};
  add("отчёт", day->today(), {}, repeating);
  int meetings = 0, reports = 0;
  for (const TaskEntry& e : views().allTasks()) {
    meetings += e.title == "встреча" ? 1 : 0;
    reports += e.title == "отчёт" ? 1 : 0;
  }
  // Two meetings are expected: the original plus one copy on dateIn(5). The own date is skipped
  // and the repeated date yields one copy.
  EXPECT_EQ(meetings, 2);
  // A repeating task ignores its extra dates entirely.
  EXPECT_EQ(reports, 1);

  // Tags are made on demand, once.
  ParsedTask tagged;
  // Two names differing only in case resolve to one tag. Its id comes from the workspace and the
  // first spelling.
  tagged.tags = {{"Работа", std::nullopt}, {"работа", std::nullopt}};
  const std::string t = add("с тегом", std::nullopt, {}, tagged);
  Record record = task(t);
  ASSERT_EQ(record->at("tagIds").as_array().size(), 1u);
  EXPECT_EQ(record->at("tagIds").at(0), json::value(tagId(kWorkspace, "Работа")));
  EXPECT_EQ(query("tasks.tags").at("tags").at(0).at("name"), "Работа");
}

// The parser's result arrives as a JSON object through the engine call, the way the bridge sends
// it.
TEST_F(TaskScenarios, TheParserResultArrivesAsJson) {
  const std::string project = *onLoop([&] { return actions->createProject("Дом"); });
  json::object parsed{{"title", "купить хлеб"},
                      {"dueDate", dateIn(1)},
                      {"dueTime", "18:00"},
                      {"priority", 2},
                      {"tags", json::array{json::object{{"name", "магазин"}, {"tagId", nullptr}}}},
                      {"projectId", project},
                      {"sectionId", nullptr},
                      {"durationMin", 30},
                      {"recurrence", nullptr},
                      {"extraDates", json::array()},
                      {"subtasks", json::array{"батон"}},
                      {"spans", json::array{json::object{{"start", 0}, {"end", 6}, {"text", "завтра"},
                                                         {"value", json::object{{"kind", "date"}, {"date", dateIn(1)}}}}}}};
  // The context proposes today, but the parsed dueDate of tomorrow wins.
  json::value result = call("tasks.createFromParsed", {{"parsed", parsed}, {"context", json::object{{"dueDate", day->today()}}}});
  const std::string id(result.at("id").as_string());
  EXPECT_EQ(field(id, "dueDate"), dateIn(1));
  EXPECT_EQ(field(id, "dueTime"), "18:00");
  EXPECT_EQ(field(id, "projectId"), project);
  // durationMin is stored as a number, so field() serializes it as "30".
  EXPECT_EQ(field(id, "durationMin"), "30");
  json::value upcoming = query("tasks.upcoming");
  // Day 0 of upcoming is tomorrow, and this task is its only row.
  const json::value& row = upcoming.at("days").at(0).at("rows").at(0);
  EXPECT_EQ(row.at("due").at("text"), "Завтра 18:00");
  EXPECT_EQ(row.at("duration"), "30 мин");
  // The row shows tag names with a leading "#".
  EXPECT_EQ(row.at("tags").at(0).at("name"), "#магазин");
  EXPECT_EQ(row.at("project").at("name"), "Дом");
  EXPECT_EQ(row.at("subtasks").at("text"), "0/1");

  // A non-object "parsed" must throw a validation error whose first detail points at the "parsed"
  // argument.
  try {
    call("tasks.createFromParsed", {{"parsed", "text"}});
    FAIL();
  } catch (const VorselError& e) {
    EXPECT_EQ(e.code(), "VALIDATION_ERROR");
    EXPECT_EQ(e.details().at(0).path, "parsed");
  }
}

TEST_F(TaskScenarios, ABlockedTaskCannotBeCompleted) {
  const std::string blocker = add("получить доступ");
  const std::string blocked = add("выложить релиз");
  // blockedBy holds the ids of tasks that must be done first.
  ASSERT_TRUE(onLoop([&] { return actions->update(blocked, json::object{{"blockedBy", json::array{blocker}}}); }));
  // Counts the undo steps so the check below can show a refused completion adds none.
  const std::size_t steps = feedback->size();
  // The call returns null when the action refuses. The reason is given in a danger toast instead.
  EXPECT_TRUE(call("tasks.complete", {{"id", blocked}}).is_null());
  EXPECT_EQ(toasts.back().message, "Сначала выполните «получить доступ»");
  EXPECT_TRUE(toasts.back().danger);
  EXPECT_EQ(field(blocked, "status"), "open");
  EXPECT_EQ(feedback->size(), steps);
  // Row 1 is the blocked task, since the inbox keeps the order of adding. It names its blocker in
  // a hint.
  EXPECT_EQ(query("tasks.inbox").at("rows").at(1).at("blocker").at("hint"), "Ждёт: получить доступ");

  call("tasks.complete", {{"id", blocker}});
  // Once the blocker is done, completing succeeds and the result asks for a sound.
  EXPECT_EQ(call("tasks.complete", {{"id", blocked}}).at("sound"), true);
  EXPECT_EQ(field(blocked, "status"), "done");
}

TEST_F(TaskScenarios, AFailureMidChainKeepsWhatWasDoneAndRegistersNothing) {
  ParsedTask parsed;
  // The 600-character subtask is expected to fail task.create. The subtask after it is never
  // attempted.
  parsed.subtasks = {"нормальная", std::string(600, 'x'), "не дойдёт"};
  const std::size_t steps = feedback->size();
  auto id = onLoop([&] { return actions->createFromParsed([&] {
                                  ParsedTask p = parsed;
                                  p.title = "цепочка";
                                  return p;
                                }()); });
  EXPECT_FALSE(id.has_value());
  EXPECT_TRUE(toasts.back().danger);
  EXPECT_EQ(toasts.back().message, "Invalid arguments for task.create");
  // The failed chain registers no undo step at all.
  EXPECT_EQ(feedback->size(), steps);
  std::vector<std::string> made;
  for (const TaskEntry& e : views().allTasks()) made.emplace_back(e.title);
  // The parent and the subtask created before the failure remain in the store.
  EXPECT_EQ(made, (std::vector<std::string>{"цепочка", "нормальная"}));
}

TEST_F(TaskScenarios, WatchedQueriesArePushedAfterAnEngineCall) {
  const std::string id = add("watch me", day->today());
  // query.watch returns a handle and the current result. Later changes arrive through the pushes
  // callback.
  json::value watched = call("query.watch", {{"name", "tasks.today"}, {"params", json::object{}}});
  const std::int64_t handle = watched.at("handle").as_int64();
  EXPECT_EQ(titles(watched.at("result").at("today").at("rows")), std::vector<std::string>{"watch me"});
  json::value counts = call("query.watch", {{"name", "tasks.counts"}});
  EXPECT_EQ(counts.at("result").at("today"), 1);

  call("tasks.complete", {{"id", id}});
  settle();
  // One push per watched query after the change, so two in total.
  ASSERT_EQ(pushes.size(), 2u);
  std::map<std::int64_t, json::value> byHandle;
  // Handles are cast to int64 to match the handle values that came back as JSON.
  for (auto& [h, result] : pushes) byHandle[static_cast<std::int64_t>(h)] = result;
  EXPECT_TRUE(byHandle.at(handle).at("today").at("rows").as_array().empty());
  EXPECT_EQ(byHandle.at(counts.at("handle").as_int64()).at("today"), 0);

  // After unwatching today, undoing the completion changes both queries, but only counts is
  // pushed.
  call("query.unwatch", {{"handle", handle}});
  call("undo.last");
  settle();
  EXPECT_EQ(pushes.size(), 3u);  // only the counts
}

TEST_F(TaskScenarios, QuickAddReadsTheLineWithTheAccountsTagsProjectsAndSections) {
  const std::string project = *onLoop([&] { return actions->createProject("Дом"); });
  // The project exists before the line is read, so "@Дом" resolves to it. The tag "#семья" does
  // not exist yet and is made.
  const std::string id = *onLoop([&] { return actions->createFromText("завтра в 18:00 позвонить маме #семья @Дом"); });
  EXPECT_EQ(field(id, "title"), "позвонить маме");
  EXPECT_EQ(field(id, "dueDate"), dateIn(1));
  EXPECT_EQ(field(id, "dueTime"), "18:00");
  EXPECT_EQ(field(id, "projectId"), project);
  EXPECT_EQ(query("tasks.tags").at("tags").at(0).at("name"), "семья");
  // The tag now exists, so the next line matches it instead of making another.
  json::value parsed = call("tasks.parse", {{"text", "ещё раз #семья"}});
  // The tag now exists, so the parse returns the tag's id, derived from the workspace and the
  // name.
  EXPECT_EQ(parsed.at("tags").at(0).at("tagId"), json::value(tagId(kWorkspace, "семья")));

  // Typed under a subtask: beside it, with the parent's date; a date typed in the line wins.
  CreateContext underParent;
  underParent.parentId = id;
  const std::string sub = *onLoop([&] { return actions->createFromText("список", underParent); });
  CreateContext underSub;
  underSub.parentId = sub;
  // Typed under a subtask, the task lands under that subtask's parent and takes the parent's date,
  // tomorrow.
  const std::string beside = *onLoop([&] { return actions->createFromText("ещё пункт", underSub); });
  EXPECT_EQ(field(beside, "parentId"), id);
  EXPECT_EQ(field(beside, "dueDate"), dateIn(1));
  // A date named in the line overrides the inherited one.
  const std::string dated = *onLoop([&] { return actions->createFromText("послезавтра отдельно", underSub); });
  EXPECT_EQ(field(dated, "dueDate"), dateIn(2));

  // A day list pins its date unless the line names one.
  CreateContext dayList;
  dayList.dueDate = dateIn(5);
  dayList.pinDate = true;
  // pinDate makes the context's date apply when the line names none.
  const std::string pinned = *onLoop([&] { return actions->createFromText("в день списка", dayList); });
  EXPECT_EQ(field(pinned, "dueDate"), dateIn(5));

  // A repeating line makes one task, dated by its rule, and no copies.
  const std::string gym = *onLoop([&] { return actions->createFromText("каждый день зарядка"); });
  // The rule is stored as written, and the task is dated today by its daily rule.
  EXPECT_EQ(field(gym, "recurrenceRule"), "FREQ=DAILY");
  EXPECT_EQ(field(gym, "dueDate"), day->today());
}

TEST_F(TaskScenarios, DatePickerChoicesAndPreview) {
  // 2026-09-14 is a Monday.
  json::value choices = query("dates.choices");
  // Monday 14th: the weekend choice is Saturday the 19th, and next week starts Monday the 21st.
  EXPECT_EQ(choices.at("weekend").at("date"), "2026-09-19");
  EXPECT_EQ(choices.at("weekend").at("label"), "На выходных");
  EXPECT_EQ(choices.at("nextWeek").at("date"), "2026-09-21");
  EXPECT_EQ(choices.at("tomorrow").at("relative"), "Завтра");
  clock.set(*parseTimestamp("2026-09-19T09:00:00.000Z"));  // a Saturday
  // Moving the manual clock alone is not enough. recheck() makes the day clock notice the new day,
  // and settle() lets dependent queries refresh.
  onLoop([&] { day->recheck(); });
  settle();
  choices = query("dates.choices");
  // On Saturday the weekend choice jumps to the following Saturday, while next week is still
  // Monday the 21st.
  EXPECT_EQ(choices.at("weekend").at("date"), "2026-09-26");
  EXPECT_EQ(choices.at("nextWeek").at("date"), "2026-09-21");

  json::value preview = call("dates.preview", {{"text", "через 3 дня"}});
  // Three days after Saturday the 19th is Tuesday the 22nd. The text ends with the short weekday
  // name.
  EXPECT_EQ(preview.at("date"), "2026-09-22");
  EXPECT_EQ(preview.at("text"), "\u21B5 вт");
  // Text with no recognisable date yields a placeholder text instead of a date.
  EXPECT_EQ(call("dates.preview", {{"text", "когда-нибудь"}}).at("text"), "\u2014");
}

}  // namespace
}  // namespace vorsel
