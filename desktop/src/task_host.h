// The task side of the signed-in account as the pages reach it: the live queries of the task pages,
// the task action set with its undo stack, and the view settings, all over the replica of the
// account that is open.
//
// Engine calls:
//
//   query.watch   {query, params?} → {watchId}   the first result follows at once as a push
//                                                 {watch, result}, and every later result that
//                                                 differs; pushes go to the calling page only
//   query.unwatch {watchId} → {ok}
//   query.run     {query, params?} → result
//   tasks.*, trash.restore, projects.*, sections.*, undo.last, undo.run, views.*
//                                                 the action and view-setting calls of the engine
//   quickAdd.*, inputs.*, parser.parse and the task panel's edits
//                                                 the editors' calls (editing/editing.h), with
//                                                 their queries ("tasks.panel", "dates.month", …)
//   focus.*                                       the focus timer (focus/focus_calls.h), with the
//                                                 picker's query "focus.candidates"
//   transfer.*                                    import and export (transfer/transfer_calls.h)
//   notes.*, tasks.makeNote, vault.*               the notes, search and vault calls and their
//                                                 queries (notes/notes.h)
//   reminders.permission                          reminders (reminder_host.h), which fire while
//                                                 the account is open
//
// and sends to the frame windows the event `tasks.toast` {id, tone, message, undo, undoLabel} for
// every confirmation or danger toast of an action and `transfer.progress` while an import runs; to
// the main window `focus.view` {…} whenever the timer's view moves and `focus.alert` {title, body}
// when a timer step calls for the cue and a notification.
//
// $VORSEL_VAULT_IDLE_MS (whole milliseconds) shortens how long an open vault waits for a press, for
// end-to-end tests; without it the vault locks after five minutes.
//
// The set is built when the first call arrives for an open account and dropped when the account's
// replica changes (another sign-in) or `close` runs (sign-out); watches end with it. A watch also
// ends when its page is gone. Calls without an open account fail with UNAVAILABLE.
//
// Threads: constructed anywhere; everything else on the engine loop.
#pragma once

#include "bridge/commands.h"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace vorsel {
class ApiClient;
class DayClock;
class LocalKeyStore;
class LocaleStore;
class PreferencesStore;
class Replica;
}  // namespace vorsel

namespace vorsel::host {

namespace platform {
class Notifications;
}

struct TaskHostOptions {
  boost::asio::io_context* loop = nullptr;
  LocalKeyStore* storage = nullptr;
  PreferencesStore* preferences = nullptr;
  LocaleStore* locale = nullptr;
  // The day clock, once the session host has made it (null before).
  std::function<DayClock*()> dayClock;
  // The replica of the account that is open, or null.
  std::function<std::shared_ptr<Replica>()> replica;
  // Sends an event to the windows that run the main frame.
  std::function<void(std::string_view event, const json::value& payload)> emit;
  // Sends an event to the windows with one label (the timer's view goes to "main" alone).
  std::function<void(std::string_view label, std::string_view event, const json::value& payload)> emitTo;
  // The service the vault asks (none: the vault answers as if offline).
  std::shared_ptr<ApiClient> api;
  // Where reminders are shown (none: they are not).
  std::shared_ptr<platform::Notifications> notifications;
};

class TaskHost {
 public:
  explicit TaskHost(TaskHostOptions options);
  ~TaskHost();
  TaskHost(const TaskHost&) = delete;
  TaskHost& operator=(const TaskHost&) = delete;

  std::vector<Command> commands();

  // The account closed: its watches end and its undo steps are forgotten.
  void close();

  // A window became visible again: reminders that fell while timers were held back show now.
  void windowShown();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorsel::host
