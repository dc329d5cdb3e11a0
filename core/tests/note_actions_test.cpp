// The note actions through the real replica: keys of new notes, a note from a task and its undo,
// moves between spaces and the cloud with their undo, reordering a newest-first list, deleting, and
// the editor's save at the size limit.
#include "model/limits.h"
#include "model/values.h"
#include "notes_support.h"

namespace vorsel {
namespace {

using namespace vorsel::testing;

class NoteActionsTest : public NotesTest {
 protected:
  json::value page(std::string_view space = "list") { return query("notes.page", {{"space", space}}); }
  std::vector<std::string> listed(std::string_view space = "list") { return titles(page(space).at("rows")); }
};

TEST_F(NoteActionsTest, NewNotesGoFirstEvenAfterADeletedOneWithTheHighestKey) {
  note("первая");
  const std::string second = note("вторая");
  onLoop([&] { return noteActions().remove(second); });
  note("третья");
  EXPECT_EQ(listed(), (std::vector<std::string>{"третья", "первая"}));
  EXPECT_GT(noteField(ids(page().at("rows"))[0], "sortKey"), noteField(second, "sortKey"));
}

TEST_F(NoteActionsTest, CreateSendsTheSpaceOnlyOutsideTheListAndRoundsThePosition) {
  NoteDraft cloud;
  cloud.space = "cloud";
  cloud.cloudX = 10.6;
  cloud.cloudY = -3.4;
  const std::string a = note("облако", "", cloud);
  EXPECT_EQ(noteField(a, "space"), "cloud");
  EXPECT_EQ(noteField(a, "cloudX"), "11");
  EXPECT_EQ(noteField(a, "cloudY"), "-3");

  const std::string project = *onLoop([&] { return actions->createProject("Дача"); });
  NoteDraft inProject;
  inProject.projectId = project;
  inProject.space = "vault";
  const std::string b = note("на проекте", "", inProject);
  EXPECT_EQ(noteField(b, "space"), "list") << "a project keeps its notes in the list space";
  EXPECT_EQ(noteField(b, "projectId"), project);
}

TEST_F(NoteActionsTest, MakeANoteFromATaskAndUndoIt) {
  const std::string project = *onLoop([&] { return actions->createProject("Дача"); });
  CreateContext inProject;
  inProject.projectId = project;
  // A title whose 200th unit is the first half of an emoji: the emoji is left out whole.
  const std::string taskId = add("   " + std::string(199, 'x') + "😀 хвост  ", std::nullopt, inProject);
  onLoop([&] { return actions->update(taskId, json::object{{"description", "купить краску\nи кисти"}}); });

  const std::string made = *onLoop([&] { return noteActions().createFromTask(taskId); });
  EXPECT_EQ(noteField(made, "title"), std::string(199, 'x'));
  EXPECT_EQ(noteField(made, "body"), "купить краску\nи кисти");
  EXPECT_EQ(noteField(made, "projectId"), project);
  EXPECT_EQ(toasts.back().message, "Заметка создана из задачи");
  ASSERT_TRUE(toasts.back().undoStep.has_value());

  ASSERT_EQ(call("undo.run", {{"step", static_cast<std::int64_t>(*toasts.back().undoStep)}}).at("ran"), true);
  EXPECT_FALSE(isLive(noteRecord(made)));
  EXPECT_TRUE(isLive(task(taskId))) << "the task stays";
  // The undone note is a deletion like any other: one entry in the trash, which can bring it back.
  json::value trash = query("tasks.trash");
  std::vector<std::string> entries;
  for (const json::value& e : trash.at("entries").as_array()) entries.emplace_back(e.at("id").as_string());
  EXPECT_EQ(entries, (std::vector<std::string>{made}));

  // Through the call, the answer names the note's project: the page to go to, which a task row on
  // its own project's page does not name.
  const json::value again = call("tasks.makeNote", {{"id", taskId}});
  EXPECT_EQ(again.at("projectId"), json::value(project));
  EXPECT_EQ(noteField(std::string(again.at("id").as_string()), "projectId"), project);

  // An unknown or deleted task makes no note and says why.
  onLoop([&] { return actions->remove(taskId); });
  const std::size_t before = replica->store().size(EntityType::Note);
  EXPECT_EQ(call("tasks.makeNote", {{"id", taskId}}), json::value(nullptr));
  EXPECT_EQ(replica->store().size(EntityType::Note), before);
  EXPECT_TRUE(toasts.back().danger);
}

TEST_F(NoteActionsTest, MovingBetweenSpacesDropsLinksAndProjectAndTheUndoGivesThemBack) {
  const std::string project = *onLoop([&] { return actions->createProject("Дача"); });
  const std::string target = note("цель");
  const std::string other = note("другая");
  const std::string moving = note("движется");
  onLoop([&] { return noteActions().setInCloud(moving, true); });
  onLoop([&] { return noteActions().place(moving, 1, 2, std::optional<std::string>(target)); });
  onLoop([&] { return noteActions().link(moving, other); });
  ASSERT_EQ(noteField(moving, "linkedIds"), "[\"" + target + "\",\"" + other + "\"]");

  ASSERT_TRUE(onLoop([&] { return noteActions().moveTo(moving, "vault"); }));
  EXPECT_EQ(noteField(moving, "space"), "vault");
  EXPECT_EQ(noteField(moving, "linkedIds"), "[]");
  EXPECT_EQ(noteField(moving, "inCloud"), "false");
  EXPECT_FALSE(onLoop([&] { return noteActions().moveTo(moving, "vault"); })) << "already there";

  ASSERT_EQ(call("undo.last").at("ran"), true);
  EXPECT_EQ(noteField(moving, "space"), "list");
  EXPECT_EQ(noteField(moving, "inCloud"), "true");
  EXPECT_EQ(noteField(moving, "linkedIds"), "[\"" + target + "\",\"" + other + "\"]");
  EXPECT_EQ(noteField(moving, "linkedTo"), target);

  // A project note leaves its project when it moves; the undo brings it back.
  NoteDraft inProject;
  inProject.projectId = project;
  const std::string projectNote = note("проектная", "", inProject);
  ASSERT_TRUE(onLoop([&] { return noteActions().moveTo(projectNote, "cloud"); }));
  EXPECT_EQ(noteField(projectNote, "projectId"), "null");
  EXPECT_EQ(noteField(projectNote, "space"), "cloud");
  call("undo.last");
  EXPECT_EQ(noteField(projectNote, "projectId"), project);
  EXPECT_EQ(noteField(projectNote, "space"), "list");
}

TEST_F(NoteActionsTest, TakingANoteOutOfTheCloudAndBackKeepsItsLinks) {
  const std::string a = note("a");
  const std::string b = note("b");
  onLoop([&] { return noteActions().setInCloud(a, true); });
  onLoop([&] { return noteActions().link(a, b); });
  EXPECT_FALSE(onLoop([&] { return noteActions().setInCloud(a, true); })) << "nothing to change";

  ASSERT_TRUE(onLoop([&] { return noteActions().setInCloud(a, false); }));
  EXPECT_EQ(noteField(a, "linkedIds"), "[]");
  call("undo.last");
  EXPECT_EQ(noteField(a, "inCloud"), "true");
  EXPECT_EQ(noteField(a, "linkedIds"), "[\"" + b + "\"]");

  // Only list notes without a project are shown in the cloud as well.
  NoteDraft vaultDraft;
  vaultDraft.space = "vault";
  const std::string hidden = note("в сейфе", "", vaultDraft);
  EXPECT_FALSE(onLoop([&] { return noteActions().setInCloud(hidden, true); }));
}

TEST_F(NoteActionsTest, ReorderOnANewestFirstList) {
  for (const char* t : {"d", "c", "b", "a"}) note(t);
  ASSERT_EQ(listed(), (std::vector<std::string>{"a", "b", "c", "d"}));
  struct Case {
    int from, to;
    std::vector<std::string> expected;
  };
  for (const Case& c : {Case{3, 0, {"d", "a", "b", "c"}}, Case{0, 2, {"a", "b", "d", "c"}}, Case{1, 1, {"a", "b", "d", "c"}},
                        Case{2, 99, {"a", "b", "c", "d"}}}) {
    const std::vector<std::string> shown = ids(page().at("rows"));
    onLoop([&] { return noteActions().reorder(shown, c.from, c.to); });
    EXPECT_EQ(listed(), c.expected) << c.from << " → " << c.to;
  }
  call("undo.last");
  EXPECT_EQ(listed(), (std::vector<std::string>{"a", "b", "d", "c"}));
}

TEST_F(NoteActionsTest, DeleteShowsAToastWhoseUndoRestores) {
  const std::string id = note("удаляемая");
  ASSERT_TRUE(onLoop([&] { return noteActions().remove(id); }));
  EXPECT_EQ(toasts.back().message, "Заметка удалена");
  EXPECT_TRUE(listed().empty());
  call("undo.run", {{"step", static_cast<std::int64_t>(*toasts.back().undoStep)}});
  EXPECT_EQ(listed(), (std::vector<std::string>{"удаляемая"}));
}

TEST_F(NoteActionsTest, SaveWritesOnlyChangesAndRefusesABodyOverTheLimitKeepingTheStoredOne) {
  const std::string id = note("черновик", "текст");
  auto save = [&](std::string title, std::string body) {
    return call("notes.save", {{"id", id}, {"title", std::move(title)}, {"body", std::move(body)}});
  };
  EXPECT_EQ(save("черновик", "текст").at("saved"), false);
  EXPECT_EQ(save("черновик", "текст и ещё").at("saved"), true);
  EXPECT_EQ(noteField(id, "body"), "текст и ещё");

  // At the limit it saves; one unit more (a character of two units at the end) does not.
  const std::string full(static_cast<std::size_t>(limits::noteBody), 'a');
  EXPECT_EQ(save("черновик", full).at("saved"), true);
  const std::size_t toastsBefore = toasts.size();
  json::value refused = save("черновик", full.substr(1) + "😀");
  EXPECT_EQ(refused.at("failed"), true);
  EXPECT_EQ(refused.at("message"), "Заметка длиннее 200 000 знаков — сократите её, чтобы сохранить");
  EXPECT_EQ(noteField(id, "body"), full) << "the stored body stays as it was";
  ASSERT_EQ(toasts.size(), toastsBefore + 1);
  EXPECT_TRUE(toasts.back().danger);

  // Saving blocks writes them in blocks form.
  json::value blocks = call("notes.save", {{"id", id},
                                           {"title", "черновик"},
                                           {"blocks", json::array{json::object{{"title", "План"}, {"body", "шаг"}, {"pinned", false}}}}});
  EXPECT_EQ(blocks.at("saved"), true);
  EXPECT_EQ(noteField(id, "body"), "## План\nшаг");
}

TEST_F(NoteActionsTest, AHandedOverTextBecomesANoteEvenWithALongEmojiTitle) {
  std::string title;
  for (int i = 0; i < 150; ++i) title += "😀";  // 150 code points, 300 units
  json::value made = call("notes.createFromText", {{"title", title}, {"body", "тело"}});
  ASSERT_TRUE(made.is_object());
  const std::string id(made.at("id").as_string());
  EXPECT_EQ(utf16Length(noteField(id, "title")), 200u);
  EXPECT_EQ(noteField(id, "body"), "тело");
  // Over the body limit no note is made, and the answer says so.
  EXPECT_EQ(call("notes.createFromText", {{"title", "x"}, {"body", std::string(200001, 'a')}}), json::value(nullptr));
}

}  // namespace
}  // namespace vorsel
