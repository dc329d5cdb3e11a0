// The Tasks.json file of a Google data export: {"items": [list, …]}, each list {"title", "items":
// [task, …]}, each task with its position, status, dates, notes and parent.
#include "clock/day_clock.h"
#include "dates/dates.h"
#include "model/values.h"
#include "transfer/detail/readers.h"
#include "transfer/detail/text_tools.h"

#include <boost/json.hpp>

#include <algorithm>
#include <map>

namespace vorsel::transfer::detail {

namespace {

namespace json = boost::json;

// Returns the key's string value as a view into the parsed document, so the view lives only as
// long as that document. A missing key or a non-string value reads as empty.
std::string_view text(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr || !v->is_string()) return {};
  return {v->get_string().data(), v->get_string().size()};
}

// A list with no title, or one whose trimmed, lowercased title is the default list's English or
// Russian name, goes to the inbox instead of becoming its own project.
bool isInboxList(std::string_view title) {
  const std::string lower = lowerCase(trimmed(title));
  return lower.empty() || lower == "my tasks" || lower == "мои задачи";
}

// The date and time a task is planned for: its first current scheduled time, else its due date.
void readWhen(const json::object& item, const ReadContext& context, ImportTask& task) {
  if (const json::value* times = item.if_contains("scheduled_time"); times != nullptr && times->is_array()) {
    for (const json::value& entry : times->get_array()) {
      if (!entry.is_object()) continue;
      const json::value* current = entry.get_object().if_contains("current");
      // An entry is skipped only when it explicitly says current is false. An entry with no
      // current flag counts as current.
      if (current != nullptr && current->is_bool() && !current->get_bool()) continue;
      auto instant = parseOffsetDateTime(trimText(text(entry.get_object(), "start")));
      if (!instant) continue;
      // The instant is converted to a local date and time in the reader's time zone, so an entry
      // near midnight can land on a different calendar day than its UTC form.
      task.dueDate = localDateAt(*instant, context.timeZone);
      task.dueTime = localTimeAt(*instant, context.timeZone);
      return;
    }
  }
  // Only the first ten characters of due are used, as a date. Any time part of due is ignored, so
  // such a task gets a date without a time.
  const std::string_view due = text(item, "due");
  if (due.size() >= 10 && isValidDate(due.substr(0, 10))) task.dueDate = std::string(due.substr(0, 10));
}

// A task while its list is being read, kept together with the id, parent and position needed to
// order the list and link subtasks.
struct Entry {
  std::string id;
  std::string parent;
  std::string position;
  ImportTask task;
};

}  // namespace

ImportResult readGoogle(std::string_view source, const ReadContext& context) {
  json::error_code ec;
  json::value root = json::parse(source, ec);
  // unreadable throws, so the code below runs only for a JSON object that has an items array.
  if (ec || !root.is_object()) unreadable(kNotGoogle);
  const json::value* lists = root.get_object().if_contains("items");
  if (lists == nullptr || !lists->is_array()) unreadable(kNotGoogle);

  ImportResult result;
  result.source = ImportSource::Google;
  std::optional<std::size_t> inboxAt;
  for (const json::value& listValue : lists->get_array()) {
    if (!listValue.is_object()) continue;
    const json::object& list = listValue.get_object();
    const json::value* items = list.if_contains("items");
    if (items == nullptr || !items->is_array()) continue;

    std::vector<Entry> entries;
    for (const json::value& itemValue : items->get_array()) {
      if (!itemValue.is_object()) continue;
      const json::object& item = itemValue.get_object();
      const json::value* deleted = item.if_contains("deleted");
      // Deleted tasks are dropped without being counted. Completed ones are counted in
      // skippedDone.
      if (deleted != nullptr && deleted->is_bool() && deleted->get_bool()) continue;
      if (text(item, "status") == "completed") {
        ++result.skippedDone;
        continue;
      }
      // Tasks with a blank title are dropped without being counted.
      if (trimText(text(item, "title")).empty()) continue;
      Entry entry;
      entry.id = std::string(text(item, "id"));
      entry.parent = std::string(text(item, "parent"));
      entry.position = std::string(text(item, "position"));
      entry.task.title = importTitle(text(item, "title"));
      entry.task.description = importDescription(text(item, "notes"));
      readWhen(item, context, entry.task);
      entries.push_back(std::move(entry));
    }
    // position values are compared as plain strings. stable_sort keeps file order for equal
    // positions and for missing ones, which are all empty.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.position < b.position; });

    // Subtasks go under their parent; one whose parent is not among the open tasks stays a task of
    // its own rather than being lost.
    std::map<std::string, std::size_t> byId;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // emplace keeps the first entry when an id repeats.
      if (!entries[i].id.empty()) byId.emplace(entries[i].id, i);
    }
    std::vector<std::vector<std::size_t>> children(entries.size());
    std::vector<std::size_t> tops;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto parent = entries[i].parent.empty() ? byId.end() : byId.find(entries[i].parent);
      // Only one level of nesting is kept: a task goes under its parent only when that parent is
      // itself top-level. A grandchild, or a task that names itself as parent, becomes a top-level
      // task.
      if (parent != byId.end() && parent->second != i && entries[parent->second].parent.empty()) {
        children[parent->second].push_back(i);
      } else {
        tops.push_back(i);
      }
    }
    // A list with no open tasks adds no project.
    if (tops.empty()) continue;

    ImportProject project;
    const std::string_view title = text(list, "title");
    if (!isInboxList(title)) project.name = trimmed(title);
    for (std::size_t i : tops) {
      ImportTask task = std::move(entries[i].task);
      for (std::size_t child : children[i]) task.subtasks.push_back(std::move(entries[child].task));
      project.tasks.push_back(std::move(task));
    }
    if (!project.name) {
      // The tasks of every inbox list are merged into one nameless project, placed where the first
      // such list appears.
      if (!inboxAt) {
        inboxAt = result.projects.size();
        result.projects.push_back(ImportProject{});
      }
      for (ImportTask& task : project.tasks) result.projects[*inboxAt].tasks.push_back(std::move(task));
    } else {
      result.projects.push_back(std::move(project));
    }
  }
  return result;
}

}  // namespace vorsel::transfer::detail
