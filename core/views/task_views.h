// Task views: which tasks each page shows, in which groups and order, with which counts.
//
// `TaskViews` reads one EntityStore. It keeps a digest of every task (the fields the views compare,
// the parsed repeat rule, the live children and the completion counts) and re-reads only the
// records whose object changed since the last `refresh`, so a view recomputed after one mutation
// costs a walk over small structs, not over JSON. Every query is a pure function of the store as of
// the last `refresh` and its parameters; the entries and pointers it returns stay valid until the
// next `refresh`.
//
// Orders:
//  - the day comparator (date-based lists): tasks with a time first, times as text; priority with 0
//    counted as 4; the day key (`daySortKey`, else `sortKey`); id;
//  - the manual comparator (project lists, subtasks, projects, sections): `sortKey`, then id;
//  - the user's order of a list (`orderTasks`): `manual` (the list's key field, then id), `time`
//    (due date with none as 9999-12-31, due time with none as 99:99, then manual), `priority`
//    (0 counted as 4, then manual), `name` (title in the collation of the interface language, then
//    manual).
//
// Lives on the engine loop with its store; nothing here is safe across threads.
#pragma once

#include "i18n/i18n.h"
#include "model/record.h"
#include "store/entity_store.h"
#include "tasks/recurrence.h"

#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

enum class TaskStatus : std::uint8_t { Open, InProgress, Done, Canceled };

// `open`, `in_progress`, `done`, `canceled`; anything else reads as `open`.
TaskStatus parseTaskStatus(std::string_view text);
std::string_view taskStatusName(TaskStatus status);

inline constexpr std::int64_t kNoDay = std::numeric_limits<std::int64_t>::min();

// The first 16 bytes of an ordering key as two numbers, so that most key comparisons are two
// integer comparisons. Keys of at most 16 bytes compare exactly by their prefix.
struct KeyPrefix {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
  static KeyPrefix of(std::string_view key);
  auto operator<=>(const KeyPrefix&) const = default;
};

// One task as the views read it. Texts view the record's own strings; an absent or null field is
// the empty text (ids and keys are never empty).
struct TaskEntry {
  Record record;
  std::string_view id;
  std::string_view title;
  std::string_view projectId;
  std::string_view sectionId;
  std::string_view parentId;
  std::string_view sortKey;
  std::string_view daySortKey;
  std::string_view dueDate;
  std::string_view dueTime;
  std::string_view completedAt;
  std::string_view updatedAt;
  std::string_view deletedAt;
  std::string_view ruleText;  // empty: not repeating
  KeyPrefix sortKeyPrefix;
  KeyPrefix dayKeyPrefix;
  boost::container::small_vector<std::string_view, 2> tagIds;
  boost::container::small_vector<std::string_view, 1> blockedBy;
  std::int64_t dueDay = kNoDay;
  std::int64_t completedAtMs = kNoDay;  // the instant of `completedAt`; kNoDay when none
  std::optional<RecurrenceRule> rule;  // the rule when it parses
  RecurrenceMode mode = RecurrenceMode::Schedule;
  TaskStatus status = TaskStatus::Open;
  std::int8_t priority = 0;
  std::optional<int> durationMin;
  bool live = true;
  bool habit = false;
  bool hasDescription = false;  // the description holds more than white space
  std::uint32_t index = 0;      // position in `TaskViews::allTasks`

  bool topLevel() const { return parentId.empty(); }
  bool active() const { return status == TaskStatus::Open || status == TaskStatus::InProgress; }
  bool done() const { return status == TaskStatus::Done; }
  bool repeating() const { return !ruleText.empty(); }
  // `daySortKey`, or `sortKey` when it is null.
  std::string_view dayKey() const { return daySortKey.empty() ? sortKey : daySortKey; }
  // Priority for sorting: 1, 2, 3, then none as 4.
  int priorityRank() const { return priority == 0 ? 4 : priority; }
};

// A task in a date-based list: the task itself on its due date, or a future occurrence of a
// repeating task on `day` (virtual: a preview, never stored).
struct DayItem {
  const TaskEntry* task = nullptr;
  std::int64_t day = kNoDay;
  bool isVirtual = false;
};

struct TodayLists {
  std::vector<const TaskEntry*> overdue;
  std::vector<const TaskEntry*> today;
};

struct DayGroup {
  std::int64_t day = kNoDay;
  std::vector<DayItem> items;
};

struct CalendarDay {
  std::int64_t day = kNoDay;
  std::vector<DayItem> timed;
  std::vector<DayItem> untimed;
};

struct ProjectGroup {
  Record section;  // null: the group of tasks without a live section
  std::vector<const TaskEntry*> tasks;
};

struct Progress {
  int done = 0;
  int total = 0;
  bool operator==(const Progress&) const = default;
};

struct NavigationCounts {
  int today = 0;
  int inbox = 0;
};

// One entry of the trash.
struct TrashEntry {
  EntityType type;  // Task, Project or Note
  Record entity;
};

enum class TaskSort : std::uint8_t { Manual, Time, Priority, Name };
// `manual`, `time`, `priority`, `name`; anything else reads as `manual`.
TaskSort parseTaskSort(std::string_view text);
std::string_view taskSortName(TaskSort sort);

// The key field of a list: `sortKey` in project lists and the inbox, the day key in day lists.
enum class KeyField : std::uint8_t { SortKey, DayKey };

struct ViewOptions {
  bool includeDone = false;
  // Today, when future occurrences of repeating tasks are to be added.
  std::optional<std::int64_t> repeatsToday;
  // The inbox query: every undated task, whatever its project.
  bool includeProjects = false;
  // False when the caller sorts the lists itself (into the user's order): the query then leaves
  // them in store order.
  bool sorted = true;
};

class TaskViews {
 public:
  explicit TaskViews(const EntityStore& store);
  ~TaskViews();
  TaskViews(const TaskViews&) = delete;
  TaskViews& operator=(const TaskViews&) = delete;

  // Brings the digests up to date with the store: only records whose object changed are read
  // again, so this is cheap when little changed.
  void refresh();

  const EntityStore& store() const { return store_; }

  // ---- Lookups ----
  const TaskEntry* task(std::string_view id) const;
  Record project(std::string_view id) const;
  Record section(std::string_view id) const;
  Record tag(std::string_view id) const;
  // Live children of a task (any status), in manual order.
  const std::vector<const TaskEntry*>& children(std::string_view parentId) const;
  // Live completion records of a repeating task (any kind).
  int completionsOf(std::string_view taskId) const;
  int completionsOf(const TaskEntry& task) const;
  // Progress over the live, not canceled children of a task.
  Progress subtaskProgress(const TaskEntry& task) const;
  // Every task digest, in store order (deleted ones included).
  const std::vector<TaskEntry>& allTasks() const;

  // ---- Queries ----
  TodayLists todayAndOverdue(std::int64_t today, const ViewOptions& options) const;
  // Dates in ascending order, each with its tasks (and occurrences) by the day comparator; dates
  // without any are absent.
  std::vector<DayGroup> daysInRange(std::int64_t from, std::int64_t to, const ViewOptions& options) const;
  // One entry per requested date, in the order given.
  std::vector<CalendarDay> calendarDays(const std::vector<std::int64_t>& days, const ViewOptions& options) const;
  std::vector<const TaskEntry*> inbox(const ViewOptions& options) const;
  // The no-section group first, then one group per live section of the project in manual order.
  std::vector<ProjectGroup> projectGroups(std::string_view projectId, const ViewOptions& options) const;
  Progress projectProgress(std::string_view projectId) const;
  // Children of a task in manual order; `done` ones only with includeDone, canceled ones never.
  std::vector<const TaskEntry*> subtasks(std::string_view parentId, const ViewOptions& options) const;
  Progress subtaskProgress(std::string_view parentId) const;
  // Live, not archived projects (both kinds) in manual order.
  std::vector<Record> projects() const;
  // Live sections of a project in manual order.
  std::vector<Record> sectionsOf(std::string_view projectId) const;
  // Live tags by name.
  std::vector<Record> tags() const;
  // Top-level non-repeating tasks completed on `today` in `zone`, plus the done completion records
  // of that day.
  int completedToday(std::string_view today, std::string_view zone) const;
  // Done tasks with `completedAt` on or after the local day `since`, newest first, at most `limit`.
  std::vector<const TaskEntry*> logbook(std::size_t limit, std::string_view since, std::string_view zone) const;
  // The navigation entries' numbers: active top-level tasks due today or before, and active inbox
  // tasks.
  NavigationCounts navigationCounts(std::int64_t today) const;
  // Deleted tasks (but not those that come back with a parent or project deleted in the same
  // batch), deleted projects and deleted notes outside the vault, newest first.
  std::vector<TrashEntry> trash() const;

 private:
  struct Impl;
  const EntityStore& store_;
  std::unique_ptr<Impl> impl_;
};

// Whether two ids are the same text. Time-ordered ids share their leading digits, so the random
// tail is compared first.
inline bool sameId(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() >= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + a.size() - 8, 8);
    std::memcpy(&y, b.data() + b.size() - 8, 8);
    if (x != y) return false;
  }
  return a == b;
}

// Negative, zero or positive, as `a` sorts before, with or after `b`.
int compareDay(const TaskEntry& a, const TaskEntry& b);
int compareManual(const TaskEntry& a, const TaskEntry& b);

// Sorts the list into the user's order. `locale` picks the collation of `name`.
void orderTasks(std::vector<const TaskEntry*>& tasks, TaskSort sort, KeyField field, Locale locale);
void orderTasks(std::vector<DayItem>& items, TaskSort sort, KeyField field, Locale locale);

}  // namespace vorsel
