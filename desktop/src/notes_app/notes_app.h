// NotesApp: the host's text-file service and notepad as the rest of the host sees them — opening
// text windows (for files, for the notepad, for "New"), their native commands, the close rule the
// tray's quit item follows, and notes-app mode.
//
// Native commands (each acts on the calling window's entry; "unknown window" without one):
//
//   read_text_file      {} → {name, text, encoding, crlf}
//   write_text_file     {text} → {name, encoding}                 "no-path", "unshown-bytes", the system's text
//   pick_text_file      {filter} → text-file record or null      open dialog; a file another window
//                                                                 shows focuses that window (null)
//   save_text_file_as   {text, name, filter} → save record or null
//   set_text_state      {title, dirty} → null
//   close_text_window   {} → null
//   new_text_window     {} → null
//   open_notes_app      {} → null                                 the notepad rule
//   notes_app_enabled   {} → boolean
//   set_notes_app       {enabled} → boolean                       "no settings folder", the failing step's text
//   open_text_defaults  {} → null                                 makes the notepad the default for text
//
// and the text window's engine calls (textWindow.*, core/text_window). Events sent: the host's
// "vorsel://text-close" to a text window whose close the user or the quit item asked for.
//
// Threads: the opening functions and quitAllowed() run on the host's UI thread (they act on
// windows). The registry is safe anywhere; file work runs on the pool.
#pragma once

#include "bridge/commands.h"
#include "notes_app/notepad.h"
#include "notes_app/text_files.h"
#include "window_host.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorsel {
class Clock;
class LocalKeyStore;
}  // namespace vorsel

namespace vorsel::host {

inline constexpr std::string_view kTextCloseEvent = "vorsel://text-close";

struct NotesAppOptions {
  NotepadPlaces places;
  Executor ui;    // the host's UI thread
  Executor pool;  // file work
  // For the text window's engine calls; without a store they are not offered.
  LocalKeyStore* storage = nullptr;
  const Clock* clock = nullptr;
};

class NotesApp {
 public:
  // `windows` outlives this object.
  NotesApp(WindowHost& windows, NotesAppOptions options);

  TextFiles& files() { return files_; }
  const NotepadPlaces& places() const { return options_.places; }

  // Opens a text window for `path`, or an untitled one: the next label, the title ("Vorsel", or
  // the file name and " — Vorsel"), the entry, the window. Returns its label, or "" when no window
  // could be made (written to the standard error stream).
  std::string openTextWindow(std::optional<std::filesystem::path> path);
  // The notepad rule: focus an untitled text window without changes, else open a new one.
  void openNotepad();
  // Each file in order: focus the window that already shows it, else open one.
  void openFiles(const std::vector<std::filesystem::path>& paths);

  // The tray's quit item: true when the process may end. Otherwise every window with unsaved
  // changes is brought forward and asked to close (it asks its own save question).
  bool quitAllowed();

  // Browser mode: a tab of the text-file page came or went; it has an untitled text.
  void tabOpened(const std::string& label);
  void tabClosed(const std::string& label);

  // While notes-app mode is on, registers the notepad again on the pool (at start; the outcome
  // is ignored).
  void registerAgainIfEnabled();

  std::vector<Command> commands();

 private:
  WindowHost& windows_;
  NotesAppOptions options_;
  TextFiles files_;
};

}  // namespace vorsel::host
