// Single actions through the real replica: where new items land, what copies carry, and the actions
// that do nothing when nothing would change.
#include "task_scenarios_support.h"

#include "model/ids.h"
#include "store/ordering_keys.h"

namespace vorsel {
namespace {

using namespace vorsel::testing;

using TaskActionsTest = SessionTest;

TEST_F(TaskActionsTest, NewItemsGoToTheBottomOfTheirSiblingsAndDatedOnesToTheTopOfTheDay) {
  const std::string first = add("первая");
  const std::string second = add("вторая");
  EXPECT_LT(field(first, "sortKey"), field(second, "sortKey"));
  // A deleted sibling still holds its place: the next task goes after it.
  const std::string third = add("третья");
  ASSERT_TRUE(onLoop([&] { return actions->remove(third); }));
  const std::string fourth = add("четвёртая");
  EXPECT_EQ(field(fourth, "sortKey"), keyAfter(field(third, "sortKey")));

  // Dated top-level tasks: each new one above the day's others; undated ones get no day key.
  const std::string early = add("утро", day->today());
  const std::string late = add("вечер", day->today());
  EXPECT_LT(field(late, "daySortKey"), field(early, "daySortKey"));
  EXPECT_EQ(field(first, "daySortKey"), "null");
  // A task without a day key counts with its sort key.
  onLoop([&] { return replica->mutate("task.update", json::object{{"id", early}, {"patch", json::object{{"daySortKey", nullptr}}}}); });
  const std::string top = add("первым делом", day->today());
  EXPECT_EQ(field(top, "daySortKey"), keyBefore(std::min(field(late, "daySortKey"), field(early, "sortKey"))));

  // Subtasks: at the bottom under their parent, no day key even with a date.
  CreateContext under;
  under.parentId = top;
  const std::string a = add("a", std::nullopt, under);
  const std::string b = add("b", std::nullopt, under);
  EXPECT_LT(field(a, "sortKey"), field(b, "sortKey"));
  EXPECT_EQ(field(a, "dueDate"), day->today());
  EXPECT_EQ(field(a, "daySortKey"), "null");

  // Projects after every project (deleted ones too), sections after the project's live sections.
  const std::string p1 = *onLoop([&] { return actions->createProject("Один"); });
  ASSERT_TRUE(onLoop([&] { return actions->deleteProject(p1); }));
  const std::string p2 = *onLoop([&] { return actions->createProject("Два", "berry"); });
  auto projectKey = [&](const std::string& id) { return std::string(textOr(*replica->store().get(EntityType::Project, id), "sortKey")); };
  EXPECT_EQ(projectKey(p2), keyAfter(projectKey(p1)));
  EXPECT_EQ(textOr(*replica->store().get(EntityType::Project, p2), "color"), "berry");
  const std::string s1 = *onLoop([&] { return actions->createSection(p2, "А"); });
  const std::string s2 = *onLoop([&] { return actions->createSection(p2, "Б"); });
  auto sectionKey = [&](const std::string& id) { return std::string(textOr(*replica->store().get(EntityType::Section, id), "sortKey")); };
  EXPECT_EQ(sectionKey(s2), keyAfter(sectionKey(s1)));
  ASSERT_TRUE(onLoop([&] { return actions->deleteSection(s2); }));
  const std::string s3 = *onLoop([&] { return actions->createSection(p2, "В"); });
  EXPECT_EQ(sectionKey(s3), keyAfter(sectionKey(s1)));
}

TEST_F(TaskActionsTest, DuplicateCopiesTheLiveChildrenOfATopLevelTaskAsOpenTasks) {
  ParsedTask p;
  p.priority = 2;
  p.dueTime = "09:30";
  p.tags = {{"дом", std::nullopt}};
  p.subtasks = {"открытая", "выполненная", "удалённая"};
  const std::string parent = add("уборка", dateIn(2), {}, p);
  std::map<std::string, std::string> child;
  for (const TaskEntry* e : views().children(parent)) child[std::string(e->title)] = std::string(e->id);
  ASSERT_TRUE(onLoop([&] { return actions->complete(child.at("выполненная")); }));
  ASSERT_TRUE(onLoop([&] { return actions->update(child.at("открытая"), json::object{{"dueDate", dateIn(4)}}); }));
  ASSERT_TRUE(onLoop([&] { return actions->remove(child.at("удалённая")); }));
  CreateContext underChild;
  underChild.parentId = child.at("открытая");
  add("внучка", std::nullopt, underChild);  // lands beside its context, under the parent
  const std::string grandchild = add("правнучка");
  onLoop([&] {
    return replica->mutate("task.move", json::object{{"id", grandchild}, {"projectId", nullptr}, {"sectionId", nullptr},
                                                      {"parentId", child.at("открытая")}, {"sortKey", "a0"}});
  });

  const std::string copy = *onLoop([&] { return actions->duplicate(parent); });
  EXPECT_EQ(toasts.back().message, "Задача скопирована");
  EXPECT_EQ(field(copy, "title"), "уборка");
  EXPECT_EQ(field(copy, "dueDate"), dateIn(2));
  EXPECT_EQ(field(copy, "dueTime"), "09:30");
  EXPECT_EQ(field(copy, "priority"), "2");
  EXPECT_EQ(field(copy, "tagIds"), field(parent, "tagIds"));
  EXPECT_GT(field(copy, "sortKey"), field(parent, "sortKey"));
  std::map<std::string, const TaskEntry*> copied;
  for (const TaskEntry* e : views().children(copy)) copied[std::string(e->title)] = e;
  ASSERT_EQ(copied.size(), 3u);  // open, done (now open) and the one beside; not the deleted one or the grandchild
  EXPECT_EQ(copied.at("выполненная")->status, TaskStatus::Open);
  EXPECT_EQ(copied.at("открытая")->dueDate, dateIn(4));  // children keep their own dates
  EXPECT_TRUE(views().children(std::string(copied.at("открытая")->id)).empty());

  // A subtask is copied alone, beside itself.
  const std::string single = *onLoop([&] { return actions->duplicate(child.at("открытая")); });
  EXPECT_EQ(field(single, "parentId"), parent);
  EXPECT_TRUE(views().children(single).empty());
}

TEST_F(TaskActionsTest, ActionsThatWouldChangeNothingWriteNothing) {
  const std::string project = *onLoop([&] { return actions->createProject("Дом"); });
  CreateContext inProject;
  inProject.projectId = project;
  const std::string a = add("задача", day->today(), inProject);
  const std::string b = add("другая", day->today());
  const std::size_t steps = feedback->size();
  const std::size_t shown = toasts.size();
  const std::uint64_t version = replica->store().getVersion();

  EXPECT_FALSE(onLoop([&] { return actions->setPriority(a, 0); }));
  EXPECT_FALSE(onLoop([&] { return actions->setPriorityMany({a, b}, 0); }));
  EXPECT_FALSE(onLoop([&] { return actions->move(a, project); }));
  EXPECT_FALSE(onLoop([&] { return actions->moveToSection(a, std::nullopt); }));
  EXPECT_FALSE(onLoop([&] { return actions->reorder({a, b}, 1, 1, "sortKey"); }));
  EXPECT_FALSE(onLoop([&] { return actions->renameProject(project, "  Дом "); }));
  EXPECT_FALSE(onLoop([&] { return actions->renameProject(project, "   "); }));
  EXPECT_FALSE(onLoop([&] { return actions->saveFocusTime(a, 400); }));  // rounds to 0, as stored
  EXPECT_EQ(*onLoop([&] { return actions->copyToDates(a, {day->today()}); }), 0);
  EXPECT_EQ(*onLoop([&] { return actions->completeMany({}); }), 0);
  EXPECT_EQ(replica->store().getVersion(), version);
  EXPECT_EQ(feedback->size(), steps);
  EXPECT_EQ(toasts.size(), shown);

  // completeMany skips what is closed; the count says how many it closed.
  ASSERT_TRUE(onLoop([&] { return actions->complete(a); }));
  EXPECT_EQ(*onLoop([&] { return actions->completeMany({a, b}); }), 1);
  EXPECT_EQ(toasts.back().message, "Выполнено задач: 1");
}

TEST_F(TaskActionsTest, SmallEditsStoreWhatTheUserMeant) {
  const std::string project = *onLoop([&] { return actions->createProject("Дом"); });
  const std::string a = add("задача");

  // Focus time: whole seconds, clamped, best effort.
  EXPECT_TRUE(onLoop([&] { return actions->saveFocusTime(a, 61'499.0); }));
  EXPECT_EQ(field(a, "focusMs"), "61000");
  EXPECT_TRUE(onLoop([&] { return actions->saveFocusTime(a, 5e12); }));
  EXPECT_EQ(field(a, "focusMs"), "2000000000");
  EXPECT_TRUE(onLoop([&] { return actions->saveFocusTime(a, -10); }));
  EXPECT_EQ(field(a, "focusMs"), "0");
  const std::size_t shown = toasts.size();
  EXPECT_FALSE(onLoop([&] { return actions->saveFocusTime(newId(), 1000); }));
  EXPECT_EQ(toasts.size(), shown);  // a failure here is not shown

  // Status: open or in progress only, through the engine call.
  EXPECT_EQ(call("tasks.setStatus", {{"id", a}, {"status", "in_progress"}}).at("ok"), true);
  EXPECT_EQ(field(a, "status"), "in_progress");
  EXPECT_THROW(call("tasks.setStatus", {{"id", a}, {"status", "done"}}), VorselError);
  EXPECT_EQ(field(a, "status"), "in_progress");

  // Tags by name: made once, then reused.
  ASSERT_TRUE(onLoop([&] { return actions->addTag(a, "#Срочно"); }));
  const std::string b = add("другая");
  ASSERT_TRUE(onLoop([&] { return actions->addTag(b, "Срочно"); }));
  EXPECT_EQ(field(a, "tagIds"), field(b, "tagIds"));
  EXPECT_EQ(query("tasks.tags").at("tags").as_array().size(), 1u);

  // Project names are trimmed; the no-section label equal to the default one stores nothing.
  ASSERT_TRUE(onLoop([&] { return actions->renameProject(project, "  Дача  "); }));
  EXPECT_EQ(textOr(*replica->store().get(EntityType::Project, project), "name"), "Дача");
  ASSERT_TRUE(onLoop([&] { return actions->setNoSectionName(project, " Без раздела "); }));
  EXPECT_EQ(textOr(*replica->store().get(EntityType::Project, project), "noSectionName"), "");
  ASSERT_TRUE(onLoop([&] { return actions->setNoSectionName(project, " Разное "); }));
  EXPECT_EQ(textOr(*replica->store().get(EntityType::Project, project), "noSectionName"), "Разное");
  EXPECT_EQ(query("tasks.project", {{"projectId", project}}).at("groups").at(0).at("title"), "Разное");

  // Archiving leaves the overview, with an undo that brings the project back.
  ASSERT_TRUE(onLoop([&] { return actions->archiveProject(project); }));
  EXPECT_EQ(toasts.back().message, "Архивировать");
  EXPECT_TRUE(query("tasks.projects").at("projects").as_array().empty());
  call("undo.run", {{"step", *toasts.back().undoStep}});
  EXPECT_EQ(query("tasks.projects").at("projects").as_array().size(), 1u);
}

}  // namespace
}  // namespace vorsel
