// The note actions: what the notes page, the editor, project pages, the cloud and other windows
// call to change notes. They pick ids and ordering keys, run the note mutations on the replica and
// report through the feedback object the task actions share (one undo stack for the window).
//
// Every action runs inside the same guard as the task actions: a VorselError becomes a danger toast
// with its message, any other failure the toast "Что-то пошло не так" / "Something went wrong",
// and the action then answers nothing (an empty optional, or false).
//
// Notes are listed newest first: a new note takes the key after the greatest valid key of all
// notes (deleted ones counted), and a list shown in descending key order is reordered by computing
// the key on the reversed list.
//
// Lives on the engine loop with its replica.
#pragma once

#include "actions/feedback.h"
#include "i18n/i18n.h"
#include "model/errors.h"
#include "model/record.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class Replica;

// What a new note starts with; everything is optional.
struct NoteDraft {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> projectId;
  std::optional<std::string> space;  // "list", "cloud" or "vault"
  std::optional<double> cloudX;
  std::optional<double> cloudY;
};

// The outcome of an editor save.
struct NoteSave {
  bool saved = false;  // a change was written
  bool failed = false;
  // Worth trying again as it is (a refused text is not: it needs an edit first).
  bool retry = false;
  // Why the save failed, for the editor to show beside the text (the toast says it too).
  std::string message;
};

class NoteActions {
 public:
  NoteActions(Replica& replica, Feedback& feedback, std::function<Locale()> locale);

  // A new note; its id.
  std::optional<std::string> create(const NoteDraft& draft);
  // A note from a text handed over by another window: the title is cut to the title limit at a
  // whole character, so that a title counted in code points elsewhere still makes a note.
  std::optional<std::string> createFromText(std::string_view title, std::string_view body);
  // "Make a note" from a task: its title trimmed and cut to 200 characters, its description, its
  // project; a toast whose undo deletes the note.
  std::optional<std::string> createFromTask(std::string_view taskId);

  // Any patch of "note.update"; no undo.
  bool update(std::string_view noteId, const json::object& patch);
  // The editor's save: writes the title and the body when either differs from the stored note.
  NoteSave save(std::string_view noteId, std::string_view title, std::string_view body);
  // To another space; links and the project go. Silent undo.
  bool moveTo(std::string_view noteId, std::string_view space);
  // A list note without a project shown in the cloud too, or not. Silent undo.
  bool setInCloud(std::string_view noteId, bool on);
  // Position on the cloud; `pinTo` set to an id pins the note to it, set to nothing unpins it,
  // absent leaves the pin alone. No undo.
  bool place(std::string_view noteId, double x, double y, std::optional<std::optional<std::string>> pinTo);
  bool link(std::string_view noteId, std::string_view otherId);
  bool unlink(std::string_view noteId, std::string_view otherId);
  // `ids` as displayed (newest first); the note at `from` is dropped at `to`. Silent undo.
  bool reorder(const std::vector<std::string>& ids, std::ptrdiff_t from, std::ptrdiff_t to);
  // Deletes the note; a toast whose undo restores it.
  bool remove(std::string_view noteId);

 private:
  template <class F>
  auto guarded(F f) -> decltype(f());
  void mutate(std::string_view name, json::object args);
  Record liveNote(std::string_view id) const;
  std::string text(std::string_view key) const;
  std::string nextKey() const;

  Replica& replica_;
  Feedback& feedback_;
  std::function<Locale()> locale_;
};

}  // namespace vorsel
