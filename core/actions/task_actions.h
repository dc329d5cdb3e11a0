// The task action set: what views, the task panel, the quick-add field, shortcuts and bulk
// selection call. It picks new ids and ordering keys, fills defaults from the place where the user
// acted, runs the mutations one after another on the replica, and reports through the feedback
// object: confirmation toasts with an undo, silent undo steps, danger toasts.
//
// Every operation runs inside one guard: a VorselError becomes a danger toast with its message, any
// other failure the toast "Что-то пошло не так" / "Something went wrong", and the operation then
// answers nothing (an empty optional, or false). A failure in the middle of a chain (the second of
// several mutations) stops the chain: what was already committed stays, and no toast or undo step
// of the failed operation is registered.
//
// Operations name tasks by id. Each mutation is awaited before the next (the replica runs them
// synchronously), so a chain observes its own earlier writes.
//
// Ordering keys of new items: a new task goes to the bottom of its siblings (after the greatest
// valid key among the parent's children, or among the top-level tasks of the same project and
// section, deleted ones counted); a new top-level task with a due date also goes to the top of that
// day (`daySortKey` before the smallest day key among the live top-level tasks of the day). New
// projects and tags go after every key of their kind, new sections after the project's live
// sections.
//
// Lives on the engine loop with its replica.
#pragma once

#include "actions/feedback.h"
#include "habits/habits.h"
#include "i18n/i18n.h"
#include "model/record.h"
#include "tasks/quick_add_parser.h"
#include "tasks/recurrence.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class DayClock;
class Replica;

// The quick-add parser's result, as far as creating a task reads it.
struct ParsedTask {
  struct Tag {
    std::string name;
    std::optional<std::string> tagId;  // a matched existing tag
  };
  struct Repeat {
    std::string rule;
    std::string mode = "schedule";
  };
  std::string title;
  std::optional<std::string> dueDate;
  std::optional<std::string> dueTime;
  std::optional<int> priority;
  std::vector<Tag> tags;
  std::optional<std::string> projectId;
  std::optional<std::string> sectionId;
  std::optional<int> durationMin;
  std::optional<Repeat> recurrence;
  std::vector<std::string> extraDates;
  std::vector<std::string> subtasks;
  // The text held a date, date-time or repeat token.
  bool namedDate = false;
  // The text named a project.
  bool namedProject = false;
};

// Reads the parser's JSON result ({title, dueDate, …, spans [{value {kind}}]}). Throws VorselError
// (VALIDATION_ERROR) when it is not that shape.
ParsedTask parsedTaskFromJson(const json::object& parsed);
// The same from the parser's own result.
ParsedTask parsedTaskFrom(const quick_add::Result& result);

// Where the user typed.
struct CreateContext {
  std::optional<std::string> projectId;
  std::optional<std::string> sectionId;
  std::optional<std::string> parentId;
  std::optional<std::string> dueDate;
  bool pinDate = false;  // the place fixes the date (a day list)
};

// Explicit choices made in the quick-add form.
struct CreateOverrides {
  std::optional<std::string> projectId;
  std::optional<std::string> sectionId;
  std::optional<std::string> dueDate;
  std::optional<std::string> dueTime;
  std::optional<int> priority;
  std::optional<int> durationMin;
  std::optional<int> reminderMin;
  std::optional<json::array> reminders;
  std::optional<std::string> description;
  std::optional<ParsedTask::Repeat> recurrence;
  std::optional<std::vector<std::string>> extraDates;
};

struct CompleteOptions {
  bool silent = false;  // no completion sound
};

// What `complete` leaves for the page: whether to play the completion sound.
struct CompleteResult {
  bool sound = false;
};

// An entry chosen in the trash.
struct TrashItem {
  EntityType type;
  std::string id;
};

class TaskActions {
 public:
  static constexpr std::size_t kMaxDateCopies = 31;

  // `today` and `locale` are read at each operation. Everything given must outlive the action set.
  TaskActions(Replica& replica, const DayClock& today, Feedback& feedback, std::function<Locale()> locale);

  // ---- Creating ----
  // Reads a typed line with the quick-add parser (today, the time, the language and the account's
  // live tags, projects and sections as its context) and creates the task from it.
  std::optional<std::string> createFromText(std::string_view text, const CreateContext& context = {},
                                            const CreateOverrides& overrides = {},
                                            std::vector<std::pair<long long, long long>> literalRanges = {});
  // The parser's context as this account and this moment give it.
  quick_add::Context parserContext(std::vector<std::pair<long long, long long>> literalRanges = {}) const;
  // A date in the relative form of the interface language, seen from today.
  std::string relativeDate(std::string_view date) const;

  std::optional<std::string> createFromParsed(const ParsedTask& parsed, const CreateContext& context = {},
                                              const CreateOverrides& overrides = {});
  // One copy per date for a top-level, non-repeating task (at most 31, never on its own date).
  // The number of copies made.
  std::optional<int> copyToDates(std::string_view taskId, std::vector<std::string> dates);
  std::optional<std::string> duplicate(std::string_view taskId);
  std::optional<std::string> createFromNote(std::string_view noteId);
  // A note from a task (the row menu's "make a note"): the task's title trimmed and cut to 200
  // characters, its description as the body, its project; the note goes first in its list. The
  // toast's undo deletes the note. The new note's id.
  std::optional<std::string> makeNote(std::string_view taskId);

  // ---- Habits ----
  // A habit with this schedule's rule, due on its first day on or after today (which is also where
  // its history starts), in the project's list (or the inbox) at the bottom; a silent undo step
  // deletes it. The new id.
  std::optional<std::string> createHabit(std::string_view title, const HabitSchedule& schedule,
                                         std::optional<std::string> projectId = std::nullopt);
  // Writes a changed, non-empty title; a changed schedule also restarts the habit (rule, due date
  // and history start) at its first day on or after today. Silent undo.
  bool updateHabit(std::string_view taskId, std::string_view title, const HabitSchedule& schedule);

  // ---- Completing and removing ----
  std::optional<CompleteResult> complete(std::string_view taskId, CompleteOptions options = {});
  // The number completed.
  std::optional<int> completeMany(const std::vector<std::string>& taskIds);
  bool reopen(std::string_view taskId);
  bool remove(std::string_view taskId);
  std::optional<int> removeMany(const std::vector<std::string>& taskIds);
  bool restore(std::string_view taskId);
  // Projects first, then notes, then tasks, so tasks find their projects live again.
  bool restoreFromTrash(const std::vector<TrashItem>& items);

  // ---- Editing ----
  // `date` null clears the date (and with it the time).
  bool reschedule(const std::vector<std::string>& taskIds, std::optional<std::string> date);
  // `ids` is the list as displayed; the task shown at `from` is dropped at `to`. `field` is
  // "daySortKey" (day lists) or "sortKey".
  bool reorder(const std::vector<std::string>& ids, std::ptrdiff_t from, std::ptrdiff_t to, std::string_view field);
  bool setPriority(std::string_view taskId, int priority);
  bool setPriorityMany(const std::vector<std::string>& taskIds, int priority);
  bool setStatus(std::string_view taskId, std::string_view status);
  bool saveFocusTime(std::string_view taskId, double ms);
  bool setRecurrenceEnd(std::string_view taskId, const RecurrenceEnd& end);
  bool resumeRecurrence(std::string_view taskId);
  bool update(std::string_view taskId, const json::object& patch);
  bool move(std::string_view taskId, std::optional<std::string> projectId);
  // `shown` and `at`, when given, place the task among the section's rows as displayed (the ids in
  // manual order): it lands at index `at`. Otherwise it goes to the bottom of the section.
  bool moveToSection(std::string_view taskId, std::optional<std::string> sectionId, const std::vector<std::string>& shown = {},
                     std::ptrdiff_t at = -1);
  bool addTag(std::string_view taskId, std::string_view name);
  bool removeTag(std::string_view taskId, std::string_view tagId);

  // ---- Projects and sections ----
  std::optional<std::string> createProject(std::string_view name, std::string_view color = "ocean");
  bool renameProject(std::string_view projectId, std::string_view name);
  bool setProjectColor(std::string_view projectId, std::string_view color);
  bool setProjectDescription(std::string_view projectId, std::string_view description);
  bool archiveProject(std::string_view projectId);
  // Brings an archived project back into the lists; its toast's undo archives it again.
  bool unarchiveProject(std::string_view projectId);
  bool deleteProject(std::string_view projectId);
  bool reorderProjects(const std::vector<std::string>& ids, std::ptrdiff_t from, std::ptrdiff_t to);
  // The label of the group without a section; empty, or the default label, stores "".
  bool setNoSectionName(std::string_view projectId, std::string_view name);
  std::optional<std::string> createSection(std::string_view projectId, std::string_view name);
  bool renameSection(std::string_view sectionId, std::string_view name);
  bool deleteSection(std::string_view sectionId);

 private:
  template <class F>
  auto guarded(F f) -> decltype(f());
  std::int64_t mutate(std::string_view name, json::object args);
  Record liveTask(std::string_view id) const;
  std::string today() const;
  std::string text(std::string_view key, TextValues values = {}) const;

  std::string siblingKey(const std::optional<std::string>& projectId, const std::optional<std::string>& sectionId,
                         const std::optional<std::string>& parentId) const;
  std::optional<std::string> dayTopKey(std::string_view date) const;
  std::string ensureTag(const std::string& name, const std::optional<std::string>& matchedId);
  // Creates a task from a full argument record, placing its keys; returns its id.
  std::string createTask(json::object args, const std::optional<std::string>& parentId);
  std::string copyTask(const json::object& source, const std::optional<std::string>& parentId,
                       const std::optional<std::string>& dueDate);
  std::vector<std::string> copyDates(const json::object& task, std::vector<std::string> dates);
  bool completeOne(const Record& task, std::vector<UndoStep>* undoInto, CompleteResult* result, bool withToast);
  void moveTo(const json::object& task, const std::optional<std::string>& projectId,
              const std::optional<std::string>& sectionId, const std::optional<std::string>& parentId,
              const std::string& sortKey);

  Replica& replica_;
  const DayClock& day_;
  Feedback& feedback_;
  std::function<Locale()> locale_;
};

}  // namespace vorsel
