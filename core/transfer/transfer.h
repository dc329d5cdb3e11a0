// Moving tasks in and out of the account: import files of other task managers read into one
// neutral form, and the account's tasks written as a spreadsheet file, a Markdown outline or a
// printable page.
//
// Import. A file's bytes are decoded (strict UTF-8, else Windows-1251, else UTF-8 with U+FFFD for
// bad bytes), its format is recognised from its text (Google Tasks JSON starts with "{", a Todoist
// project template has a TYPE,CONTENT header near the top, a TickTick backup mentions "List Name"),
// and it is read into an `ImportResult`: projects (the unnamed one is the inbox) with their section
// names and tasks, each task with its subtasks. Several files are merged into one result; the task
// action set then creates it (`TaskActions::importTasks`). Reading creates nothing.
//
// Export. Tasks are taken from the store grouped as the app shows them: the inbox first, then the
// live projects in manual order; in a project the tasks without a section first, then the live
// sections in manual order; tasks in manual order, each followed by its live direct subtasks.
//
// Everything here is a pure function of its arguments and safe on any thread, except that the
// exports read an EntityStore, which lives on the engine loop.
#pragma once

#include "i18n/i18n.h"
#include "model/errors.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class EntityStore;

namespace transfer {

// ---- The neutral import form -----------------------------------------------------------------

enum class ImportSource { Todoist, TickTick, Google };
std::string_view importSourceName(ImportSource source);  // "todoist", "ticktick", "google"

struct ImportRepeat {
  std::string rule;                 // a rule the recurrence engine accepts
  std::string mode = "schedule";    // or "after_completion"
  bool operator==(const ImportRepeat&) const = default;
};

// A task as read. A fresh one has the title "—", an empty description, priority 0 and nothing
// else; readers give titles trimmed and cut to 500 characters and descriptions cut to 50,000.
struct ImportTask {
  std::string title = "\u2014";
  std::string description;
  int priority = 0;                          // 0..3
  std::optional<std::string> dueDate;        // Date
  std::optional<std::string> dueTime;        // Time, only with a date
  std::optional<ImportRepeat> recurrence;
  std::optional<std::string> deadlineDate;   // Date
  std::vector<std::string> tags;             // names as written
  std::optional<std::string> section;        // a name of the project's sections
  std::vector<ImportTask> subtasks;
};

struct ImportProject {
  std::optional<std::string> name;     // none: the inbox
  std::vector<std::string> sections;   // names in first-seen order
  std::vector<ImportTask> tasks;
};

struct ImportResult {
  ImportSource source = ImportSource::Todoist;
  std::vector<ImportProject> projects;
  std::size_t skippedDone = 0;  // completed tasks left out
};

// Every task and subtask, at any depth.
std::size_t countTasks(const ImportResult& result);
// Projects with a name: the ones an import creates.
std::size_t countNamedProjects(const ImportResult& result);

// What reading needs to know about the moment: dates written in words ("tomorrow", "every! monday")
// are read as of `today` and `nowTime`, instants are put in `timeZone` (the device's zone).
struct ReadContext {
  std::string today;     // Date
  std::string nowTime;   // Time
  std::string timeZone;  // IANA name
};

// The largest file an import reads, in bytes.
inline constexpr std::size_t kMaxImportFileBytes = 20u << 20;

// Why a file could not be read: the `rule` of the error's one detail (path "file"). The message
// is English; the pages show their own text for every one of them.
inline constexpr std::string_view kUnknownFormat = "unknown_format";
inline constexpr std::string_view kNotTodoist = "not_todoist";
inline constexpr std::string_view kNotTickTick = "not_ticktick";
inline constexpr std::string_view kNotGoogle = "not_google";
inline constexpr std::string_view kDamaged = "damaged";      // a quoted field runs to the end of the file
inline constexpr std::string_view kTooLarge = "too_large";   // more than kMaxImportFileBytes

// Bytes of a file as text: strict UTF-8, else Windows-1251, else UTF-8 with U+FFFD in place of each
// bad byte.
std::string decodeImportText(std::string_view bytes);

// Reads one import file. `fileName` names the Todoist project (without its extension). Throws
// VorselError (VALIDATION_ERROR) with one of the reasons above when the file is not one of the three
// formats or does not hold what its format needs.
ImportResult readImportFile(std::string_view bytes, std::string_view fileName, const ReadContext& context);

// Several files as one: the inbox tasks of all files form one unnamed project placed first, the
// named projects follow in file order, skipped counts add up, the source is the first file's.
ImportResult mergeImports(std::vector<ImportResult> results);

// ---- Export ------------------------------------------------------------------------------------

struct ExportContext {
  Locale locale = Locale::Ru;  // texts, and the CSV separator (";" in Russian, "," in English)
  std::string today;           // Date: the file names and the heading
  std::string timeZone;        // IANA name: creation and completion times are shown there
};

struct ExportFile {
  std::string name;  // "vorsel-2026-09-14.csv"
  std::string type;  // "text/csv;charset=utf-8"
  std::string text;
};

// Every top-level live task (any status) and its live subtasks as a spreadsheet file: a byte-order
// mark, a header row, one row per task and subtask; rows end in CR LF. Cells a spreadsheet would
// run as a formula are written with a leading apostrophe.
ExportFile exportCsv(const EntityStore& store, const ExportContext& context);

// The active top-level tasks and their live subtasks as a Markdown outline with check boxes.
ExportFile exportMarkdown(const EntityStore& store, const ExportContext& context);

// The same selection as the outline, as an HTML document to print.
struct PrintPage {
  std::string title;
  std::string html;
};
PrintPage printPage(const EntityStore& store, const ExportContext& context);

// One CSV cell as the export writes it: a leading apostrophe for text a spreadsheet would run as a
// formula, then double quotes around a cell holding a quote, a comma, a semicolon or a line break.
std::string csvCell(std::string_view text);

}  // namespace transfer
}  // namespace vorsel
