// A Todoist project exported as a template: rows of TYPE "section", "task" and "note".
#include "transfer/detail/readers.h"
#include "transfer/detail/text_tools.h"

#include "model/values.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>

namespace vorsel::transfer::detail {

namespace {

// Letters and digits of any script, plus '_' and '-', can make up a label.
bool isTagChar(char32_t c) { return u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c)) || c == U'_' || c == U'-'; }

// "@word" labels out of a task's text: they become tags and leave the title. An "@" inside a word
// (an e-mail address) stays text.
std::string takeLabels(std::string_view content, std::vector<std::string>& tags) {
  std::string rest;
  rest.reserve(content.size());
  std::size_t at = 0;
  // Starts as true so that a label at the very start of the text counts.
  bool afterSpace = true;
  while (at < content.size()) {
    const std::size_t from = at;
    const char32_t c = decodeUtf8(content, at);
    // An '@' starts a label only at the start of the text or after whitespace, and only when at
    // least one label character follows. So "@ x" and "a@b" stay as text.
    if (c == U'@' && afterSpace) {
      std::size_t end = at;
      while (end < content.size()) {
        std::size_t next = end;
        if (!isTagChar(decodeUtf8(content, next))) break;
        end = next;
      }
      if (end > at) {
        tags.emplace_back(content.substr(at, end - at));
        at = end;
        // The label is replaced by a space and afterSpace is cleared, so in "@a@b" only "a"
        // becomes a tag and "@b" stays as text. The spaces left behind are passed through
        // collapseSpaces.
        rest += ' ';
        afterSpace = false;
        continue;
      }
    }
    afterSpace = isTextSpace(c);
    rest.append(content.substr(from, at - from));
  }
  return collapseSpaces(rest);
}

// "1", "2" and "3" pass through unchanged; anything else is 0.
int todoistPriority(std::string_view cell) {
  const std::string p = trimmed(cell);
  if (p == "1") return 1;
  if (p == "2") return 2;
  if (p == "3") return 3;
  return 0;
}

// A blank or non-numeric INDENT, or one with trailing text, counts as 1, meaning a top-level task.
int indentOf(std::string_view cell) {
  const std::string text = trimmed(cell);
  int value = 1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 1;
  return value;
}

std::string projectName(std::string_view fileName) {
  // The base name without directories and without its extension.
  const std::size_t slash = fileName.find_last_of("/\\");
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  const std::size_t dot = fileName.rfind('.');
  if (dot != std::string_view::npos) fileName = fileName.substr(0, dot);
  std::string name = trimmed(fileName);
  return name.empty() ? std::string("Todoist") : name;
}

}  // namespace

ImportResult readTodoist(const std::vector<CsvRow>& rows, std::string_view fileName, const ReadContext& context) {
  // The first row must be a header with TYPE and CONTENT; otherwise reading stops with
  // kNotTodoist.
  if (rows.empty()) unreadable(kNotTodoist);
  const CsvColumns columns(rows.front());
  if (!columns.has("TYPE") || !columns.has("CONTENT")) unreadable(kNotTodoist);

  ImportResult result;
  result.source = ImportSource::Todoist;
  ImportProject project;
  project.name = projectName(fileName);

  // The section from the latest section row. A section row with empty content ends sectioning for
  // the tasks after it.
  std::optional<std::string> section;
  // Where a deeper row goes (the last top-level task since the last section row) and whose
  // description a note extends (the last task read), as indices into the project's tasks and that
  // task's subtasks.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t lastTop = kNone;
  std::size_t noteTop = kNone;
  std::size_t noteSub = kNone;

  // Rows of any other TYPE are ignored.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    const std::string type = lowerCase(trimmed(columns.cell(row, "TYPE")));
    if (type == "section") {
      std::string name = trimmed(columns.cell(row, "CONTENT"));
      section = name.empty() ? std::nullopt : std::optional<std::string>(name);
      if (section && std::find(project.sections.begin(), project.sections.end(), *section) == project.sections.end())
        project.sections.push_back(*section);
      // After a section row, indented tasks have no parent until a top-level task appears, so
      // until then they become top-level tasks.
      lastTop = kNone;
    } else if (type == "note") {
      // A note that comes before any task is dropped.
      if (noteTop == kNone) continue;
      const std::string note = trimmed(columns.cell(row, "CONTENT"));
      if (note.empty()) continue;
      // Indices are kept instead of references, because pushing to project.tasks or to subtasks
      // can reallocate and move earlier tasks.
      ImportTask& owner = noteSub == kNone ? project.tasks[noteTop] : project.tasks[noteTop].subtasks[noteSub];
      std::string description = owner.description;
      if (!description.empty()) description += "\n\n";
      description += note;
      // Each note is added after a blank line, and the combined text is cut to the description
      // limit again.
      owner.description = importDescription(description);
    } else if (type == "task") {
      ImportTask task;
      task.title = importTitle(takeLabels(columns.cell(row, "CONTENT"), task.tags));
      task.description = importDescription(columns.cell(row, "DESCRIPTION"));
      task.priority = todoistPriority(columns.cell(row, "PRIORITY"));
      DateCell due = readDateCell(columns.cell(row, "DATE"), context);
      task.dueDate = due.date;
      task.dueTime = due.time;
      task.recurrence = due.repeat;
      task.deadlineDate = readDateCell(columns.cell(row, "DEADLINE"), context).date;
      task.section = section;
      // Any indent above 1 makes a direct subtask of the last top-level task, so deeper levels are
      // flattened to one.
      if (indentOf(columns.cell(row, "INDENT")) > 1 && lastTop != kNone) {
        std::vector<ImportTask>& siblings = project.tasks[lastTop].subtasks;
        siblings.push_back(std::move(task));
        noteTop = lastTop;
        noteSub = siblings.size() - 1;
      } else {
        project.tasks.push_back(std::move(task));
        lastTop = project.tasks.size() - 1;
        noteTop = lastTop;
        noteSub = kNone;
      }
    }
  }
  // Each file gives exactly one project, even when it has no tasks.
  result.projects.push_back(std::move(project));
  return result;
}

}  // namespace vorsel::transfer::detail
