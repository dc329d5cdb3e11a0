// A TickTick backup: a few lines about the backup, then a header row with "Title" and "List Name"
// and one row per task, lists and columns by name, subtasks linked through taskId and parentId.
#include "clock/day_clock.h"
#include "model/values.h"
#include "transfer/detail/readers.h"
#include "transfer/detail/text_tools.h"

#include <algorithm>
#include <map>

namespace vorsel::transfer::detail {

namespace {

// Depth limit for build, where a top-level task is depth 0. Children are added at depths 0 through
// 2, so up to three levels of subtasks are kept below a top-level task.
constexpr int kMaxDepth = 3;

// Rows with no list name, or the default list's English or Russian name, go to the inbox project.
bool isInboxName(std::string_view name) {
  const std::string lower = lowerCase(trimmed(name));
  return lower.empty() || lower == "inbox" || lower == "входящие";
}

// Priorities "5", "3" and "1" become 1, 2 and 3. Anything else, including blank, becomes 0.
int tickTickPriority(std::string_view cell) {
  const std::string p = trimmed(cell);
  if (p == "5") return 1;
  if (p == "3") return 2;
  if (p == "1") return 3;
  return 0;
}

// Splits at ASCII and full-width commas, trimming each tag and dropping empty ones, so "a, ,b"
// gives [a, b].
std::vector<std::string> splitTags(std::string_view cell) {
  std::vector<std::string> tags;
  std::string current;
  auto flush = [&] {
    std::string tag = trimmed(current);
    if (!tag.empty()) tags.push_back(std::move(tag));
    current.clear();
  };
  std::size_t at = 0;
  while (at < cell.size()) {
    const std::size_t from = at;
    const char32_t c = decodeUtf8(cell, at);
    if (c == U',' || c == U'\uFF0C') {
      flush();
      continue;
    }
    current.append(cell.substr(from, at - from));
  }
  flush();
  return tags;
}

// Checklist marks: open boxes become subtasks, ticked ones are dropped.
constexpr std::string_view kOpenMarks[] = {"\u25AB", "\u25A1", "\u2610"};                        // ▫ □ ☐
constexpr std::string_view kTickedMarks[] = {"\u25AA", "\u25A0", "\u2611", "\u2713", "\u2714"};  // ▪ ■ ☑ ✓ ✔

// Returns the rest of the line after the first listed mark it starts with. The line must already
// be trimmed for a leading mark to match.
std::optional<std::string_view> afterMark(std::string_view line, const std::string_view* marks, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (line.starts_with(marks[i])) return line.substr(marks[i].size());
  }
  return std::nullopt;
}

// Open items become subtasks titled with their text, and open items with no text are dropped.
// Ticked items are removed, and every other line is kept untrimmed in the description. So "Plan\n□
// buy\n☑ done" gives the description "Plan" and one subtask "buy".
void readChecklist(std::string_view content, ImportTask& task) {
  std::string description;
  for (std::string_view raw : splitLines(content)) {
    std::string_view line = trimText(raw);
    if (auto open = afterMark(line, kOpenMarks, std::size(kOpenMarks))) {
      if (!trimText(*open).empty()) {
        ImportTask item;
        item.title = importTitle(*open);
        task.subtasks.push_back(std::move(item));
      }
      continue;
    }
    if (afterMark(line, kTickedMarks, std::size(kTickedMarks))) continue;
    if (!description.empty()) description += '\n';
    description.append(raw);
  }
  // The joined description is trimmed, so blank lines left around removed items do not stay at its
  // ends.
  task.description = importDescription(trimmed(description));
}

// One task row, held until all rows are read so that parent links can be resolved whatever the row
// order.
struct Row {
  ImportTask task;
  std::string list;  // the project's name, empty for the inbox
  std::string taskId;
  std::string parentId;
};

}  // namespace

ImportResult readTickTick(const std::vector<CsvRow>& rows, const ReadContext& context) {
  // The first row that has both Title and List Name is the header. The rows above it are the
  // backup's preamble.
  std::size_t headerAt = rows.size();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const CsvColumns columns(rows[r]);
    if (columns.has("Title") && columns.has("List Name")) {
      headerAt = r;
      break;
    }
  }
  if (headerAt == rows.size()) unreadable(kNotTickTick);
  const CsvColumns columns(rows[headerAt]);

  ImportResult result;
  result.source = ImportSource::TickTick;
  std::vector<Row> read;
  for (std::size_t r = headerAt + 1; r < rows.size(); ++r) {
    const CsvRow& cells = rows[r];
    auto cell = [&](std::string_view name) { return columns.cell(cells, name); };
    if (trimText(cell("Title")).empty()) continue;
    const std::string status = trimmed(cell("Status"));
    // Any status other than blank or "0" counts as done, so the row is skipped and counted in
    // skippedDone.
    if (!status.empty() && status != "0") {
      ++result.skippedDone;
      continue;
    }

    Row row;
    ImportTask& task = row.task;
    task.title = importTitle(cell("Title"));
    row.list = isInboxName(cell("List Name")) ? std::string() : trimmed(cell("List Name"));
    // Column Name becomes a section only for named lists.
    if (!row.list.empty()) {
      const std::string column = trimmed(cell("Column Name"));
      if (!column.empty()) task.section = column;
    }

    std::string_view dateText = trimText(cell("Due Date"));
    // Start Date is used only when Due Date is blank.
    if (dateText.empty()) dateText = trimText(cell("Start Date"));
    std::optional<ImportRepeat> wordsRepeat;
    // A time stamp with an offset is shown in the row's Timezone when that zone is known,
    // otherwise in the reader's zone, and local midnight means a date without a time. Any other
    // text goes through readDateCell, which can also return a repeat.
    if (auto instant = parseOffsetDateTime(dateText)) {
      std::string zone = trimmed(cell("Timezone"));
      if (zone.empty() || !isKnownTimeZone(zone)) zone = context.timeZone;
      task.dueDate = localDateAt(*instant, zone);
      const std::string time = localTimeAt(*instant, zone);
      if (time != "00:00") task.dueTime = time;
    } else {
      DateCell due = readDateCell(dateText, context);
      task.dueDate = due.date;
      task.dueTime = due.time;
      wordsRepeat = due.repeat;
    }
    // An all-day row loses its time, and a time with no date is dropped too.
    if (equalsAsciiNoCase(trimmed(cell("Is All Day")), "true")) task.dueTime.reset();
    if (!task.dueDate) task.dueTime.reset();

    const bool checklist = equalsAsciiNoCase(trimmed(cell("Kind")), "CHECKLIST") ||
                           equalsAsciiNoCase(trimmed(cell("Is Check list")), "Y");
    if (checklist) {
      readChecklist(cell("Content"), task);
    } else {
      task.description = importDescription(cell("Content"));
    }
    task.priority = tickTickPriority(cell("Priority"));

    const std::string repeat = trimmed(cell("Repeat"));
    std::optional<std::string> rule;
    // A FREQ= rule is tried only for tasks that have a date, and an accepted rule replaces any
    // repeat read from date words. If there is no rule, or it is rejected, the task falls back to
    // that words repeat, which may be empty.
    if (task.dueDate && repeat.find("FREQ=") != std::string::npos) rule = acceptedRule(repeat);
    if (rule) {
      task.recurrence = ImportRepeat{*rule, "schedule"};
    } else {
      task.recurrence = wordsRepeat;
    }
    task.tags = splitTags(cell("Tags"));
    row.taskId = trimmed(cell("taskId"));
    row.parentId = trimmed(cell("parentId"));
    read.push_back(std::move(row));
  }

  // Subtasks join their parents once every row is read; children of a missing parent are dropped,
  // and so is anything whose chain of parents never reaches a top-level task.
  std::map<std::string, std::size_t> byTaskId;
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (!read[i].taskId.empty()) byTaskId.emplace(read[i].taskId, i);
  }
  std::vector<std::vector<std::size_t>> children(read.size());
  std::vector<std::size_t> tops;
  for (std::size_t i = 0; i < read.size(); ++i) {
    // A row without a parentId is top-level. A row whose parent is missing, or is the row itself,
    // lands in neither tops nor children, so it is dropped together with its descendants, as are
    // rows in a parent cycle.
    if (read[i].parentId.empty()) {
      tops.push_back(i);
      continue;
    }
    auto parent = byTaskId.find(read[i].parentId);
    if (parent != byTaskId.end() && parent->second != i) children[parent->second].push_back(i);
  }
  // Each row has one parent, so each is reached at most once. Nesting stops at the depth a task can
  // have in the app; rows below that are left out.
  auto build = [&](auto& self, std::size_t i, int depth) -> ImportTask {
    ImportTask task = std::move(read[i].task);
    if (depth < kMaxDepth) {
      for (std::size_t child : children[i]) task.subtasks.push_back(self(self, child, depth + 1));
    }
    return task;
  };

  std::optional<std::size_t> inboxAt;
  std::map<std::string, std::size_t> projectAt;
  // Projects are created in the order their first top-level task appears. All inbox rows share one
  // nameless project.
  for (std::size_t i : tops) {
    const std::string list = read[i].list;
    ImportTask task = build(build, i, 0);
    std::size_t at;
    if (list.empty()) {
      if (!inboxAt) {
        inboxAt = result.projects.size();
        result.projects.push_back(ImportProject{});
      }
      at = *inboxAt;
      task.section.reset();
    } else {
      auto found = projectAt.find(list);
      if (found == projectAt.end()) {
        found = projectAt.emplace(list, result.projects.size()).first;
        ImportProject project;
        project.name = list;
        result.projects.push_back(std::move(project));
      }
      at = found->second;
    }
    ImportProject& project = result.projects[at];
    // Each section is listed once per project, in the order its first task is met.
    if (task.section && std::find(project.sections.begin(), project.sections.end(), *task.section) == project.sections.end())
      project.sections.push_back(*task.section);
    project.tasks.push_back(std::move(task));
  }
  return result;
}

}  // namespace vorsel::transfer::detail
