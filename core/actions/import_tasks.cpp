// `importTasks` of the task action set: the neutral import form created through the mutations.
#include "actions/task_actions.h"

#include "dates/dates.h"
#include "model/ids.h"
#include "model/limits.h"
#include "model/values.h"
#include "replica/replica.h"
#include "store/ordering_keys.h"
#include "transfer/detail/text_tools.h"
#include "transfer/transfer.h"

#include <map>
#include <unordered_map>

namespace vorsel {

namespace {

// Progress is reported after every 100th created task, counting subtasks, and not at the end: 250
// tasks give calls at 100 and 200 only.
constexpr int kProgressEvery = 100;

// The total handed to progress: each task plus its direct subtasks, the same two levels the import
// loop creates.
std::size_t toCreate(const transfer::ImportResult& result) {
  std::size_t n = 0;
  for (const transfer::ImportProject& project : result.projects) {
    for (const transfer::ImportTask& task : project.tasks) n += 1 + task.subtasks.size();
  }
  return n;
}

json::value orNull(const std::optional<std::string>& text) { return text ? json::value(*text) : json::value(nullptr); }

}  // namespace

// Issues one mutation per project, section, tag and task, and records no undo step. Failures
// inside the guarded body become a danger toast and an empty optional; on success the answer is
// the number of tasks and subtasks created.
std::optional<int> TaskActions::importTasks(const transfer::ImportResult& result,
                                            const std::function<void(int, int)>& progress) {
  const EntityStore& store = replica_.store();
  const int total = static_cast<int>(toCreate(result));
  int count = 0;

  // New items go after the last one of their list. The lists only grow during an import (the
  // engine loop runs nothing else meanwhile), so each key is found once and then carried on.
  std::optional<std::string> lastProjectKey;
  std::optional<std::string> lastTagKey;
  // The list key joins the three ids with '|', empty for a missing one: project "p1", no section,
  // parent "t9" gives "p1||t9".
  std::unordered_map<std::string, std::string> lastTaskKey;  // project|section|parent
  std::unordered_map<std::string, std::string> dayTop;       // date → smallest day key

  // The first task of a list asks the store for the key after its last sibling; each later task of
  // that list takes the key after the previous one, so the store is scanned once per list.
  auto taskKey = [&](const std::optional<std::string>& projectId, const std::optional<std::string>& sectionId,
                     const std::optional<std::string>& parentId) {
    std::string list = projectId.value_or("") + "|" + sectionId.value_or("") + "|" + parentId.value_or("");
    auto found = lastTaskKey.find(list);
    std::string key = found == lastTaskKey.end() ? siblingKey(projectId, sectionId, parentId) : keyAfter(found->second);
    lastTaskKey[list] = key;
    return key;
  };
  // Dated top-level tasks go to the top of their day: the first gets the key before the day's
  // smallest, each later one the key before that, so the last imported task of a date sorts first.
  auto dayKey = [&](const std::string& date) {
    auto found = dayTop.find(date);
    std::string key = found == dayTop.end() ? *dayTopKey(date) : keyBefore(found->second);
    dayTop[date] = key;
    return key;
  };

  // Tags by normalised name: the ones this import has used, then the live ones.
  std::unordered_map<std::string, std::string> seenTags;
  std::unordered_map<std::string, std::string> liveTags;
  // Live tags are indexed by normalised name, so an imported name that normalises like an existing
  // tag reuses that tag's id.
  for (const Record& tag : store.all(EntityType::Tag)) {
    if (isLive(tag)) liveTags.emplace(normaliseTagName(textOr(*tag, "name")), std::string(textOr(*tag, "id")));
  }
  auto tagFor = [&](const std::string& raw) -> std::optional<std::string> {
    // The name is trimmed and cut to limits::tagName UTF-16 units; a name that is blank after
    // trimming yields no tag and is skipped by the caller.
    const std::string name = cutUtf16(trimText(raw), static_cast<std::size_t>(limits::tagName));
    if (trimText(name).empty()) return std::nullopt;
    const std::string key = normaliseTagName(name);
    if (auto seen = seenTags.find(key); seen != seenTags.end()) return seen->second;
    std::string id;
    if (auto live = liveTags.find(key); live != liveTags.end()) {
      id = live->second;
    } else {
      // An unknown name gets the id tagId derives from the workspace and the name; when a record
      // with that id exists but is not live, tag.create is still issued with the same id.
      id = tagId(replica_.workspaceId(), name);
      Record existing = store.get(EntityType::Tag, id);
      if (!existing || !isLive(existing)) {
        // The greatest tag key is looked up once; each new tag then goes after the previous new
        // one.
        if (!lastTagKey) lastTagKey = greatestValidKey(store.all(EntityType::Tag));
        lastTagKey = keyAfter(lastTagKey);
        mutate("tag.create", json::object{{"id", id}, {"name", name}, {"sortKey", *lastTagKey}});
      }
    }
    seenTags.emplace(key, id);
    return id;
  };

  auto create = [&](const transfer::ImportTask& task, const std::optional<std::string>& projectId,
                    const std::optional<std::string>& sectionId, const std::optional<std::string>& parentId) {
    json::array tagIds;
    for (const std::string& name : task.tags) {
      // At most limits::tagsPerTask distinct ids are kept; two names resolving to one id add it
      // once.
      if (tagIds.size() >= static_cast<std::size_t>(limits::tagsPerTask)) break;
      std::optional<std::string> id = tagFor(name);
      if (!id) continue;
      bool known = false;
      for (const json::value& v : tagIds) known = known || v.get_string() == *id;
      if (!known) tagIds.emplace_back(*id);
    }
    // An invalid due date is dropped; a time is kept only with a valid date and a valid time, and
    // a recurrence only with a date, otherwise the rule is null and the mode "schedule". A
    // priority outside 0–3, such as 5, becomes 0.
    const std::optional<std::string> due = task.dueDate && isValidDate(*task.dueDate) ? task.dueDate : std::nullopt;
    const std::optional<std::string> time = due && task.dueTime && isValidTime(*task.dueTime) ? task.dueTime : std::nullopt;
    const bool repeats = due && task.recurrence.has_value();
    const std::string id = newId();
    json::object args{{"id", id},
                      {"title", task.title},
                      {"description", task.description},
                      {"projectId", orNull(projectId)},
                      {"sectionId", orNull(sectionId)},
                      {"parentId", orNull(parentId)},
                      {"priority", task.priority >= 0 && task.priority <= 3 ? task.priority : 0},
                      {"dueDate", orNull(due)},
                      {"dueTime", orNull(time)},
                      {"recurrenceRule", repeats ? json::value(task.recurrence->rule) : json::value(nullptr)},
                      {"recurrenceMode", repeats ? task.recurrence->mode : std::string("schedule")},
                      {"tagIds", std::move(tagIds)},
                      {"sortKey", taskKey(projectId, sectionId, parentId)}};
    // Only top-level tasks with a date get a day key; subtasks are placed by sortKey alone.
    if (due && !parentId) args["daySortKey"] = dayKey(*due);
    mutate("task.create", std::move(args));
    // The deadline is not among the create arguments, so a valid one is written by a follow-up
    // task.update on the new id.
    if (task.deadlineDate && isValidDate(*task.deadlineDate)) {
      mutate("task.update", json::object{{"id", id}, {"patch", json::object{{"deadlineDate", *task.deadlineDate}}}});
    }
    ++count;
    if (progress && count % kProgressEvery == 0) progress(count, total);
    return id;
  };

  return guardedAction(feedback_, locale_, [&]() -> std::optional<int> {
    for (const transfer::ImportProject& project : result.projects) {
      std::optional<std::string> projectId;
      std::map<std::string, std::string> sectionIds;
      // A project without a name creates no project and no sections; its tasks are imported with
      // no project, and their section names are then ignored.
      if (project.name) {
        projectId = newId();
        if (!lastProjectKey) lastProjectKey = greatestValidKey(store.all(EntityType::Project));
        lastProjectKey = keyAfter(lastProjectKey);
        mutate("project.create", json::object{{"id", *projectId},
                                              {"name", cutUtf16(*project.name, static_cast<std::size_t>(limits::projectName))},
                                              {"sortKey", *lastProjectKey}});
        // Section keys start fresh for each new project, the first from keyAfter of nothing; a
        // repeated section name creates a single section.
        std::optional<std::string> lastSectionKey;
        for (const std::string& name : project.sections) {
          if (sectionIds.contains(name)) continue;
          const std::string sectionId = newId();
          lastSectionKey = keyAfter(lastSectionKey);
          mutate("section.create", json::object{{"id", sectionId},
                                                {"projectId", *projectId},
                                                {"name", cutUtf16(name, static_cast<std::size_t>(limits::sectionName))},
                                                {"sortKey", *lastSectionKey}});
          sectionIds.emplace(name, sectionId);
        }
      }
      for (const transfer::ImportTask& task : project.tasks) {
        std::optional<std::string> sectionId;
        // A section name that the project did not declare leaves the task in the project without a
        // section.
        if (projectId && task.section) {
          if (auto found = sectionIds.find(*task.section); found != sectionIds.end()) sectionId = found->second;
        }
        const std::string id = create(task, projectId, sectionId, std::nullopt);
        // Subtasks take their parent's project and section and are listed under the parent's new
        // id.
        for (const transfer::ImportTask& subtask : task.subtasks) create(subtask, projectId, sectionId, id);
      }
    }
    return count;
  });
}

}  // namespace vorsel
