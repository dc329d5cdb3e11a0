// Notes as the pages reach them: the note actions, the live queries of the notes page, the note
// editor, project notes and the search palette, and the vault gates, for one open account.
//
// Live queries (results are JSON ready to render):
//
//   notes.page    {space: "list" | "cloud" | "vault", selected?: id | null, gate?: id}
//       {space, spaces: [{key, label}], locked, rows: [{id, title, untitled, line, lineIsDate,
//        inCloud, inCloudLabel}], asked: id | null, selected: id | null, empty: {title, text} | null}
//       The notes of the space without a project, newest first by key. `selected` is the asked
//       note when it is listed, else the first note (in the vault: none until one is picked).
//       Vault notes are listed only while the gate is open; otherwise `locked` is true.
//   notes.note    {id, gate?: id}
//       {found, id, title, body, blocks: [{title, body, pinned}] | null, updated, updatedRelative,
//        space, projectId, menu: [{key, label, danger}]}  or {found: false, locked?}
//   notes.project {projectId}
//       {cards: [{id, title, untitled, text}]}: the project's notes, newest first by key
//   search.results {query}
//       {query, empty: text | null, groups: [{key: "tasks" | "notes", title, items: [...]}]}
//       task items {type, id, title, done, project: {id, name, color} | null}; note items
//       {type, id, title, untitled, projectId}
//   vault.gate    {gate}   {state, busy, unlocked, error} (see vault.h), or {state: "gone"}
//
// Engine calls:
//
//   notes.create {title?, body?, projectId?, space?, cloudX?, cloudY?} → {id}
//   notes.createFromText {title, body} → {id}      a text handed over by another window
//   tasks.makeNote {id} → {id, projectId}           the task's row menu (the page to go to
//                                                    is the note's project's, or the notes page)
//   notes.save {id, title, body} or {id, title, blocks} → {saved, failed, retry, message}
//   notes.update {id, patch}   notes.moveTo {id, space}   notes.setInCloud {id, on}
//   notes.place {id, x, y, pinTo?}   notes.link {id, otherId}   notes.unlink {id, otherId}
//   notes.reorder {ids, from, to}   notes.remove {id} → {ok}
//   notes.blocks {body} → {blocks}                  the blocks of a body
//   notes.editBlocks {blocks, edit: {kind, index?, to?, pinned?, text?}} → {blocks, body}
//   notes.convert {body or blocks, to: "blocks" | "plain"} → {body, blocks | null}
//   notes.pageStart {} → {space, lastNote}          from "vorsel:notesSpace" and "vorsel.lastNote"
//   notes.setSpace {space}   notes.select {id}       remember the space and the list selection
//   vault.open {} → {gate}   vault.close {gate}   vault.forgot {gate}   vault.lock {gate}
//   vault.activity {gate, idleMs}                   a key or pointer press `idleMs` ago
//   vault.submit {gate, secret, repeat?, password?} → {unlocked, clearSecret, clearRepeat, error}
//                                                    (answers once the service has)
//
// Lives on the engine loop with the account's replica.
#pragma once

#include "actions/feedback.h"
#include "i18n/i18n.h"
#include "live/engine_calls.h"
#include "live/live_queries.h"
#include "notes/note_actions.h"
#include "notes/vault.h"
#include "search/search.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorsel {

class ApiClient;
class LocalKeyStore;
class Replica;

namespace notes_keys {
inline constexpr std::string_view kLastNote = "vorsel.lastNote";
inline constexpr std::string_view kSpace = "vorsel:notesSpace";
}  // namespace notes_keys

struct NotesSessionOptions {
  Replica* replica = nullptr;
  Feedback* feedback = nullptr;
  std::function<Locale()> locale;
  LocalKeyStore* keys = nullptr;
  Scheduler* scheduler = nullptr;
  const Clock* clock = &SystemClock::instance();
  // The vault's service calls; without them the vault answers as if offline.
  std::unique_ptr<VaultService> vault;
  // How long an open vault stays open without a key or pointer press.
  std::int64_t vaultIdleMs = VaultGate::kIdleLockMs;
};

// The notes side of one open account. Construct it, then `define` its queries on the account's
// live queries.
class NotesSession {
 public:
  explicit NotesSession(NotesSessionOptions options);
  ~NotesSession();
  NotesSession(const NotesSession&) = delete;
  NotesSession& operator=(const NotesSession&) = delete;

  // Registers the queries above; the gates tell `queries` when they change. `queries` must outlive
  // the session's use of it (drop the session first).
  void define(LiveQueries& queries);

  NoteActions& actions() { return actions_; }
  SearchIndex& search() { return search_; }
  VaultGates& gates() { return *gates_; }
  LocalKeyStore& keys() { return *options_.keys; }
  const EntityStore& store() const;
  Locale locale() const { return options_.locale ? options_.locale() : Locale::Ru; }

 private:
  NotesSessionOptions options_;
  NoteActions actions_;
  SearchIndex search_;
  std::unique_ptr<VaultService> offline_;
  std::unique_ptr<VaultClient> vaultClient_;
  std::unique_ptr<VaultGates> gates_;
  LiveQueries* queries_ = nullptr;
};

// A call that answers later (it waits for the service).
struct AsyncEngineCall {
  std::string name;
  std::function<void(const json::object& args, std::function<void(json::value result, std::optional<VorselError> error)> done)> run;
};

// The calls above for the account that is open now (`session` throws VorselError when none is).
EngineCalls noteCalls(std::function<NotesSession&()> session);
std::vector<AsyncEngineCall> vaultAsyncCalls(std::function<NotesSession&()> session);

}  // namespace vorsel
