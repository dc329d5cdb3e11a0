// "Make a note" from a task's menu: the note carries the task's title, description and project, and
// its undo takes the note away again.
#include "task_scenarios_support.h"

namespace vorsel {
namespace {

using namespace vorsel::testing;

class MakeNote : public SessionTest {
 protected:
  // Reads a note straight from the replica store; callers test the result for presence and
  // liveness.
  Record note(const std::string& id) const { return replica->store().get(EntityType::Note, id); }
};

TEST_F(MakeNote, TheNoteTakesTitleDescriptionAndProjectAndGoesFirst) {
  const std::string project = *onLoop([&] { return actions->createProject("Дача"); });
  CreateContext inProject;
  inProject.projectId = project;
  // The title is 230 x's padded with spaces; the note drops the padding and keeps the first 200.
  const std::string task = add("   " + std::string(230, 'x') + "  ", std::nullopt, inProject);
  onLoop([&] { return actions->update(task, json::object{{"description", "купить краску\nи кисти"}}); });
  const std::string first = *onLoop([&] { return actions->makeNote(task); });
  // A second note from the same task lets the sort keys be compared and shows that undo affects
  // only the latest note.
  const std::string second = *onLoop([&] { return actions->makeNote(task); });

  Record made = note(first);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->at("title").as_string(), std::string(200, 'x'));
  EXPECT_EQ(made->at("body").as_string(), "купить краску\nи кисти");
  EXPECT_EQ(made->at("projectId").as_string(), project);
  // Notes list newest first by key: the later note's key is greater.
  EXPECT_GT(std::string(note(second)->at("sortKey").as_string()), std::string(made->at("sortKey").as_string()));
  EXPECT_EQ(toasts.back().message, "Заметка создана из задачи");
  ASSERT_TRUE(toasts.back().undoStep.has_value());

  // The undo step is cast to int64 for the JSON argument; running the latest toast's step removes
  // only the second note.
  ASSERT_EQ(call("undo.run", {{"step", static_cast<std::int64_t>(*toasts.back().undoStep)}}).at("ran"), true);
  EXPECT_FALSE(isLive(note(second)));
  EXPECT_TRUE(isLive(note(first)));
}

TEST_F(MakeNote, AnUnknownOrDeletedTaskMakesNoNote) {
  const std::string task = add("удалённая");
  onLoop([&] { return actions->remove(task); });
  const std::size_t before = replica->store().all(EntityType::Note).size();
  // A deleted task and an id that was never used both give null.
  EXPECT_EQ(call("tasks.makeNote", {{"id", task}}), json::value(nullptr));
  EXPECT_EQ(call("tasks.makeNote", {{"id", "0190a5b2-7c3d-7e4f-8a1b-00000000ffff"}}), json::value(nullptr));
  EXPECT_EQ(replica->store().all(EntityType::Note).size(), before);
  // The refusal is reported as a danger toast.
  EXPECT_EQ(toasts.back().danger, true);
}

}  // namespace
}  // namespace vorsel
