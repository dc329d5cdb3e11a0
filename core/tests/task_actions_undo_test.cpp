// Every kind of action leaves an undo step that gives back exactly what the user had.
#include "task_scenarios_support.h"

#include "model/ids.h"

namespace vorsel {
namespace {

using namespace vorsel::testing;

// The fixture has one of each kind of item the actions touch: a project with a section, an inbox
// task dated today with a tag and a time, two sectioned tasks dated tomorrow, a daily repeating
// task, a parent with subtasks, and a note.
class ActionUndo : public SessionTest {
 protected:
  ActionUndo() {
    project = *onLoop([&] { return actions->createProject("Ремонт"); });
    section = *onLoop([&] { return actions->createSection(project, "Кухня"); });
    ParsedTask tagged;
    tagged.tags = {{"срочно", std::nullopt}};
    tagged.dueTime = "10:00";
    inbox = add("в распределении", day->today(), {}, tagged);
    CreateContext inSection;
    inSection.projectId = project;
    inSection.sectionId = section;
    sectioned = add("в разделе", dateIn(1), inSection);
    other = add("ещё в разделе", dateIn(1), inSection);
    ParsedTask daily;
    daily.recurrence = ParsedTask::Repeat{"FREQ=DAILY", "schedule"};
    repeating = add("каждый день", day->today(), {}, daily);
    ParsedTask lines;
    lines.subtasks = {"первая", "вторая"};
    parent = add("родитель", dateIn(2), {}, lines);
    // Completing the first subtask gives the parent one done and one open child. Undoing actions
    // on the parent must then bring back both statuses.
    onLoop([&] { return actions->complete(views().children(parent).at(0)->record->at("id").as_string()); });
    note = newId();
    onLoop([&] {
      // After the leading newline, the unchecked list line "- [ ] купить краску" is what
      // createFromNote turns into a task title.
      return replica->mutate("note.create", json::object{{"id", note}, {"title", ""}, {"body", "\n- [ ] купить краску\nещё"}, {"sortKey", "a0"}});
    });
  }

  std::string project, section, inbox, sectioned, other, repeating, parent, note;
};

// Each case starts from the state left by the previous case's undo, so an inexact undo also spoils
// every case after it.
TEST_F(ActionUndo, EveryActionKindIsUndoneExactly) {
  struct Case {
    const char* name;
    std::function<bool()> act;
  };
  auto ok = [](auto result) {
    if constexpr (std::is_same_v<decltype(result), bool>) {
      return result;
    } else {
      return result.has_value();
    }
  };
  const std::vector<Case> cases = {
      {"complete", [&] { return ok(actions->complete(inbox)); }},
      {"complete repeating", [&] { return ok(actions->complete(repeating)); }},
      {"complete parent", [&] { return ok(actions->complete(parent)); }},
      {"completeMany", [&] { return ok(actions->completeMany({inbox, sectioned, repeating})); }},
      {"remove", [&] { return ok(actions->remove(parent)); }},
      {"removeMany", [&] { return ok(actions->removeMany({inbox, sectioned})); }},
      {"duplicate", [&] { return ok(actions->duplicate(parent)); }},
      {"copyToDates", [&] { return ok(actions->copyToDates(inbox, {dateIn(3), dateIn(4)})); }},
      {"createFromParsed",
       [&] {
         ParsedTask p;
         p.title = "новая";
         p.subtasks = {"a", "b"};
         p.extraDates = {dateIn(6)};
         p.dueDate = dateIn(5);
         p.namedDate = true;
         return ok(actions->createFromParsed(p));
       }},
      {"createFromNote", [&] { return ok(actions->createFromNote(note)); }},
      {"reschedule", [&] { return ok(actions->reschedule({inbox, sectioned}, dateIn(7))); }},
      {"reschedule to no date", [&] { return ok(actions->reschedule({inbox}, std::nullopt)); }},
      {"reorder day key", [&] { return ok(actions->reorder({other, sectioned}, 1, 0, "daySortKey")); }},
      {"reorder sort key", [&] { return ok(actions->reorder({sectioned, other}, 0, 1, "sortKey")); }},
      {"setPriority", [&] { return ok(actions->setPriority(inbox, 1)); }},
      {"setPriorityMany", [&] { return ok(actions->setPriorityMany({inbox, sectioned, other}, 2)); }},
      {"update", [&] { return ok(actions->update(inbox, json::object{{"title", "другое"}, {"dueDate", nullptr}})); }},
      {"move", [&] { return ok(actions->move(sectioned, std::nullopt)); }},
      {"moveToSection", [&] { return ok(actions->moveToSection(sectioned, std::nullopt)); }},
      {"removeTag",
       [&] { return ok(actions->removeTag(inbox, std::string(task(inbox)->at("tagIds").at(0).as_string()))); }},
      {"setRecurrenceEnd pause", [&] { return ok(actions->setRecurrenceEnd(repeating, RecurrenceEnd{RecurrenceEndKind::Pause, day->today(), 0})); }},
      {"deleteSection", [&] { return ok(actions->deleteSection(section)); }},
      {"archiveProject", [&] { return ok(actions->archiveProject(project)); }},
      {"deleteProject", [&] { return ok(actions->deleteProject(project)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock.advance(1000);  // each action at its own moment, as a user's are
    const auto before = liveState();
    const std::size_t steps = feedback->size();
    ASSERT_TRUE(onLoop(c.act)) << (toasts.empty() ? "" : toasts.back().message);
    // A case that changed nothing would pass trivially, so the action must change the live state.
    EXPECT_NE(liveState(), before);
    // Each action adds exactly one undo step, even one that writes many records, such as
    // completeMany or createFromParsed with subtasks and extra dates.
    EXPECT_EQ(feedback->size(), steps + 1);
    ASSERT_EQ(call("undo.last").at("ran"), true);
    const auto after = liveState();
    // This loop only catches records that are new or changed after the undo.
    for (const auto& [key, record] : after) {
      auto it = before.find(key);
      EXPECT_TRUE(it != before.end() && it->second == record) << key << "\n now: " << record << "\n was: "
                                                              << (it == before.end() ? "absent" : it->second);
    }
    // Equal sizes then rule out a record that existed before and is missing after the undo.
    EXPECT_EQ(after.size(), before.size());
  }
}

TEST_F(ActionUndo, ResumingARuleIsUndoneAndDatesTheTask) {
  // Pausing clears the due date and writes the pause date into the rule as X-PAUSE, in digits
  // without dashes.
  ASSERT_TRUE(onLoop([&] { return actions->setRecurrenceEnd(repeating, RecurrenceEnd{RecurrenceEndKind::Pause, day->today(), 0}); }));
  EXPECT_EQ(field(repeating, "dueDate"), "null");
  EXPECT_EQ(field(repeating, "recurrenceRule"), "FREQ=DAILY;X-PAUSE=20260914");
  const auto paused = liveState();
  // Resuming strips X-PAUSE and dates the task today. Its undo must restore both the paused rule
  // and the empty date.
  ASSERT_TRUE(onLoop([&] { return actions->resumeRecurrence(repeating); }));
  EXPECT_EQ(field(repeating, "recurrenceRule"), "FREQ=DAILY");
  EXPECT_EQ(field(repeating, "dueDate"), day->today());
  call("undo.last");
  EXPECT_EQ(liveState(), paused);
}

TEST_F(ActionUndo, ToastsCarryTheirTextsAndTheStackKeepsThirty) {
  onLoop([&] { return actions->move(sectioned, std::nullopt); });
  EXPECT_EQ(toasts.back().message, "Перемещено в «Без проекта»");
  onLoop([&] { return actions->move(sectioned, project); });
  EXPECT_EQ(toasts.back().message, "Перемещено в «Ремонт»");
  onLoop([&] { return actions->reschedule({inbox}, dateIn(1)); });
  // A date one day ahead is shown by its word, not as a date.
  EXPECT_EQ(toasts.back().message, "Перенесено: Завтра");
  onLoop([&] { return actions->reschedule({inbox}, std::nullopt); });
  EXPECT_EQ(toasts.back().message, "Перенесено: Без даты");
  onLoop([&] { return actions->copyToDates(sectioned, {dateIn(2), dateIn(3)}); });
  // Two copy dates put the count 2 into the message.
  EXPECT_EQ(toasts.back().message, "Добавлено ещё в 2 дня");
  EXPECT_EQ(toasts.back().undoLabel, "Отменить");
  onLoop([&] { return actions->completeMany({sectioned, other}); });
  EXPECT_EQ(toasts.back().message, "Выполнено задач: 2");
  onLoop([&] { return actions->deleteSection(section); });
  EXPECT_EQ(toasts.back().message, "Раздел удалён, задачи остались в проекте");
  const std::string noted = *onLoop([&] { return actions->createFromNote(note); });
  // The title is the note's unchecked list line without its "- [ ] " marker.
  EXPECT_EQ(field(noted, "title"), "купить краску");
  EXPECT_EQ(toasts.back().message, "Задача создана из заметки");

  // Alternating 3 and 0 makes every call change the priority and record a step. After 40 steps the
  // stack is full, so older steps have been dropped at UndoFeedback::kLimit.
  for (int i = 0; i < 40; ++i) onLoop([&] { return actions->setPriority(inbox, i % 2 == 0 ? 3 : 0); });
  EXPECT_EQ(feedback->size(), UndoFeedback::kLimit);

  // A step that fails shows its error and is gone; it is not tried again.
  int runs = 0;
  // Records a step that always throws, on top of the full stack.
  feedback->recordUndo([&] {
    ++runs;
    throw VorselError(codes::kNotFound, "task x not found");
  });
  call("undo.last");
  EXPECT_TRUE(toasts.back().danger);
  EXPECT_EQ(toasts.back().message, "task x not found");
  // The failing step was taken off the stack, not kept for another try.
  EXPECT_EQ(feedback->size(), UndoFeedback::kLimit - 1);
  call("undo.last");
  // The second undo ran the next step down, a setPriority, and did not retry the failed step.
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace vorsel
