// The engine calls of the "Move your data" settings section.
//
//   transfer.read {name, bytes, import?} → {import, tasks, projects, skipped}
//       reads one chosen file (`bytes`: base64 of its content, `name`: its file name) and adds it to
//       the import `import` (a new one without it, or when that one is gone); the answer counts
//       what the import's files hold so far: every task and subtask, the new projects, the
//       completed tasks left out. A file that cannot be read fails with VALIDATION_ERROR, the
//       message "Не получилось прочитать файл…" / "Could not read the file…" and the reason as the
//       detail's rule, and ends the import.
//   transfer.discard {import} → {ok}                 the user cancelled: the read files are dropped
//   transfer.import {import} → {count, message} | null
//       creates the import through the task action set; while it runs the event
//       `transfer.progress` {import, done, total} goes to the frame windows now and then. `message`
//       is the completion toast ("Импортировано 12 задач"). Null when a creation failed: its danger
//       toast has been shown and what was created before stays.
//   transfer.exportCsv {} → {name, type, text}      the spreadsheet file ("vorsel-2026-09-14.csv")
//   transfer.exportMarkdown {} → {name, type, text} the Markdown outline
//   transfer.printPage {} → {title, html}           the printable page
//
// One import is read at a time: starting another drops the one before. Lives on the engine loop.
#pragma once

#include "i18n/i18n.h"
#include "live/engine_calls.h"

#include <functional>
#include <string_view>

namespace vorsel {

class EntityStore;
class TaskActions;

struct TransferEnvironment {
  // The open account's action set and store; both throw VorselError when no account is open.
  std::function<TaskActions&()> actions;
  std::function<const EntityStore&()> store;
  std::function<const DayClock&()> day;
  std::function<Locale()> locale;
  // Sends an event to the windows of the main frame.
  std::function<void(std::string_view event, const json::value& payload)> emit;
};

EngineCalls transferCalls(TransferEnvironment environment);

}  // namespace vorsel
