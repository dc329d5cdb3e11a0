// The engine calls of notes and of the vault gates.
#include "notes/notes.h"

#include "notes/note_blocks.h"
#include "prefs/local_keys.h"
#include "prefs/preferences.h"

namespace vorsel {

namespace {

// Wraps an action's boolean answer as {"ok": done}.
json::value ok(bool done) { return json::object{{"ok", done}}; }

// A failed create answers null instead of an object with an id.
json::value idOrNull(const std::optional<std::string>& id) {
  if (!id) return nullptr;
  return json::object{{"id", *id}};
}

json::array blocksJson(const std::vector<NoteBlock>& blocks) {
  json::array out;
  for (const NoteBlock& b : blocks) out.push_back(json::object{{"title", b.title}, {"body", b.body}, {"pinned", b.pinned}});
  return out;
}

// Reads the "blocks" array. A missing key reports "required" and a value that is not an array
// reports "type", both through `a`. Each item is checked with its own CallArgs labelled
// "notes.blocks". Title and body default to empty and pinned to false, so a partial item still
// yields a block.
std::vector<NoteBlock> blocksFrom(const CallArgs& a, const json::object& args) {
  const json::value* list = args.if_contains("blocks");
  if (list == nullptr || !list->is_array()) a.fail("blocks", list == nullptr ? "required" : "type");
  std::vector<NoteBlock> out;
  for (const json::value& item : list->get_array()) {
    if (!item.is_object()) a.fail("blocks", "type");
    CallArgs block("notes.blocks", item.get_object());
    out.push_back(NoteBlock{block.optionalText("title").value_or(""), block.optionalText("body").value_or(""),
                            block.flag("pinned", false)});
  }
  return out;
}

// Maps the edit's "kind" text onto BlockEdit::Kind, and any other text fails as "enum". Every
// field is read whatever the kind, and the unused ones keep their defaults.
BlockEdit editFrom(const CallArgs& a) {
  const json::object& o = a.object("edit");
  CallArgs e("notes.editBlocks", o);
  BlockEdit edit;
  const std::string kind = e.text("kind");
  using Kind = BlockEdit::Kind;
  if (kind == "add") {
    edit.kind = Kind::Add;
  } else if (kind == "remove") {
    edit.kind = Kind::Remove;
  } else if (kind == "pin") {
    edit.kind = Kind::Pin;
  } else if (kind == "move") {
    edit.kind = Kind::Move;
  } else if (kind == "title") {
    edit.kind = Kind::Title;
  } else if (kind == "body") {
    edit.kind = Kind::Body;
  } else {
    e.fail("kind", "enum");
  }
  // An absent index or target means 0. A negative integer fails as "min" rather than wrapping into
  // a huge size_t.
  auto index = [&](std::string_view key) -> std::size_t {
    if (!e.has(key)) return 0;
    const std::int64_t v = e.integer(key);
    if (v < 0) e.fail(key, "min");
    return static_cast<std::size_t>(v);
  };
  edit.index = index("index");
  edit.to = index("to");
  edit.pinned = e.flag("pinned", false);
  edit.text = e.optionalText("text").value_or("");
  return edit;
}

// An absent key gives nothing. A present key must hold a number.
std::optional<double> optionalNumber(const CallArgs& a, std::string_view key) {
  if (!a.has(key)) return std::nullopt;
  return a.number(key);
}

}  // namespace

// Each call is registered through `add`. The call name is copied as the label for argument errors,
// and `session()` runs on every invocation, so the session is fetched per call rather than fixed
// at registration.
EngineCalls noteCalls(std::function<NotesSession&()> session) {
  EngineCalls calls;
  auto add = [&calls, session](std::string name, std::function<json::value(NotesSession&, const CallArgs&, const json::object&)> run) {
    std::string label = name;
    // `label` is copied out before the move because `name` is moved into the entry.
    calls.push_back({std::move(name), [label, run, session](const json::object& args) {
                       return run(session(), CallArgs(label, args), args);
                     }});
  };

  add("notes.create", [](NotesSession& s, const CallArgs& a, const json::object&) {
    NoteDraft draft;
    draft.title = a.optionalText("title");
    draft.body = a.optionalText("body");
    draft.projectId = a.optionalText("projectId");
    draft.space = a.optionalText("space");
    // The space is checked against the three known values here, before the action runs.
    if (draft.space && *draft.space != "list" && *draft.space != "cloud" && *draft.space != "vault") a.fail("space", "enum");
    draft.cloudX = optionalNumber(a, "cloudX");
    draft.cloudY = optionalNumber(a, "cloudY");
    return idOrNull(s.actions().create(draft));
  });
  add("notes.createFromText", [](NotesSession& s, const CallArgs& a, const json::object&) {
    return idOrNull(s.actions().createFromText(a.text("title"), a.text("body")));
  });
  // A failed action answers null. On success the answer carries the id and the note's stored
  // projectId, or null when the note has none.
  add("tasks.makeNote", [](NotesSession& s, const CallArgs& a, const json::object&) -> json::value {
    const std::optional<std::string> id = s.actions().createFromTask(a.text("id"));
    if (!id) return nullptr;
    // The row menu goes where the note is listed; a task row on its own project's page does not
    // name its project, so the note says.
    Record note = s.store().get(EntityType::Note, *id);
    const json::value* project = note ? note->if_contains("projectId") : nullptr;
    return json::object{{"id", *id}, {"projectId", project ? *project : json::value(nullptr)}};
  });
  add("notes.save", [](NotesSession& s, const CallArgs& a, const json::object& args) -> json::value {
    // When "blocks" is present it wins over "body" and is written into a blocks body first.
    // Without it, "body" is required.
    std::string body = a.has("blocks") ? writeBlocks(blocksFrom(a, args)) : a.text("body");
    NoteSave saved = s.actions().save(a.text("id"), a.text("title"), body);
    return json::object{{"saved", saved.saved},
                        {"failed", saved.failed},
                        {"retry", saved.retry},
                        {"message", saved.message.empty() ? json::value(nullptr) : json::value(saved.message)}};
  });
  add("notes.update", [](NotesSession& s, const CallArgs& a, const json::object&) {
    return ok(s.actions().update(a.text("id"), a.object("patch")));
  });
  add("notes.moveTo", [](NotesSession& s, const CallArgs& a, const json::object&) {
    return ok(s.actions().moveTo(a.text("id"), a.text("space")));
  });
  add("notes.setInCloud", [](NotesSession& s, const CallArgs& a, const json::object&) {
    // A missing "on" means showing the note in the cloud.
    return ok(s.actions().setInCloud(a.text("id"), a.flag("on", true)));
  });
  add("notes.place", [](NotesSession& s, const CallArgs& a, const json::object& args) {
    // Three states. A missing key keeps the outer optional empty, which leaves the pin alone. A
    // present key sets it to optionalText's result, either a note id to pin to or nothing to
    // unpin.
    std::optional<std::optional<std::string>> pinTo;
    if (args.contains("pinTo")) pinTo = a.optionalText("pinTo");
    return ok(s.actions().place(a.text("id"), a.number("x"), a.number("y"), pinTo));
  });
  add("notes.link", [](NotesSession& s, const CallArgs& a, const json::object&) {
    return ok(s.actions().link(a.text("id"), a.text("otherId")));
  });
  add("notes.unlink", [](NotesSession& s, const CallArgs& a, const json::object&) {
    return ok(s.actions().unlink(a.text("id"), a.text("otherId")));
  });
  add("notes.reorder", [](NotesSession& s, const CallArgs& a, const json::object&) {
    // The list and both positions are required. The positions are passed as signed values so that
    // reorder can judge their range itself.
    return ok(s.actions().reorder(a.texts("ids"), static_cast<std::ptrdiff_t>(a.integer("from")),
                                  static_cast<std::ptrdiff_t>(a.integer("to"))));
  });
  add("notes.remove", [](NotesSession& s, const CallArgs& a, const json::object&) { return ok(s.actions().remove(a.text("id"))); });

  // The block calls touch no store. They only parse or edit the text the window sends and return
  // blocks together with the body written from them.
  add("notes.blocks", [](NotesSession&, const CallArgs& a, const json::object&) -> json::value {
    return json::object{{"blocks", blocksJson(parseBlocks(a.text("body")))}};
  });
  add("notes.editBlocks", [](NotesSession&, const CallArgs& a, const json::object& args) -> json::value {
    // The window sends its current blocks and one edit. The answer is the edited list and its
    // body, and nothing is saved until a later "notes.save".
    std::vector<NoteBlock> blocks = editBlocks(blocksFrom(a, args), editFrom(a));
    std::string body = writeBlocks(blocks);
    return json::object{{"blocks", blocksJson(blocks)}, {"body", std::move(body)}};
  });
  add("notes.convert", [](NotesSession&, const CallArgs& a, const json::object& args) -> json::value {
    const std::string to = a.text("to");
    const std::string body = a.has("blocks") ? writeBlocks(blocksFrom(a, args)) : a.text("body");
    if (to == "blocks") {
      // A body already in blocks form is kept as it is; a plain body becomes one untitled block.
      // "hi" gives body "## \nhi" and blocks [{"", "hi", false}].
      std::string next = isBlocksBody(body) ? body : blocksFromPlain(body);
      json::array blocks = blocksJson(parseBlocks(next));
      return json::object{{"body", std::move(next)}, {"blocks", std::move(blocks)}};
    }
    // Converting to plain flattens a blocks body, leaves a plain body unchanged and reports blocks
    // as null.
    if (to != "plain") a.fail("to", "enum");
    return json::object{{"body", isBlocksBody(body) ? plainFromBlocks(body) : body}, {"blocks", nullptr}};
  });

  add("notes.pageStart", [](NotesSession& s, const CallArgs&, const json::object&) -> json::value {
    const std::optional<std::string> space = s.keys().get(notes_keys::kSpace);
    const std::optional<std::string> last = s.keys().get(notes_keys::kLastNote);
    // Any stored space other than "cloud" reads as the list. An empty stored last note counts as
    // none.
    return json::object{{"space", space && *space == "cloud" ? "cloud" : "list"},
                        {"lastNote", last && !last->empty() ? json::value(*last) : json::value(nullptr)}};
  });
  add("notes.setSpace", [](NotesSession& s, const CallArgs& a, const json::object&) {
    // The vault is never remembered: it is stored as the list.
    s.keys().set(notes_keys::kSpace, a.text("space") == "cloud" ? "cloud" : "list");
    return ok(true);
  });
  add("notes.select", [](NotesSession& s, const CallArgs& a, const json::object&) {
    // A missing or null id forgets the last note instead of storing an empty one.
    if (auto id = a.optionalText("id")) {
      s.keys().set(notes_keys::kLastNote, *id);
    } else {
      s.keys().remove(notes_keys::kLastNote);
    }
    return ok(true);
  });

  // Resolves the "gate" argument. An unknown or closed gate throws kNotFound instead of answering
  // ok.
  auto gate = [](NotesSession& s, const CallArgs& a) -> VaultGate& {
    VaultGate* g = s.gates().find(a.text("gate"));
    if (g == nullptr) throw VorselError(codes::kNotFound, "The vault gate is gone");
    return *g;
  };
  add("vault.open", [](NotesSession& s, const CallArgs&, const json::object&) -> json::value {
    return json::object{{"gate", s.gates().open()}};
  });
  add("vault.close", [](NotesSession& s, const CallArgs& a, const json::object&) {
    s.gates().close(a.text("gate"));
    return ok(true);
  });
  add("vault.forgot", [gate](NotesSession& s, const CallArgs& a, const json::object&) {
    gate(s, a).forgot();
    return ok(true);
  });
  add("vault.lock", [gate](NotesSession& s, const CallArgs& a, const json::object&) {
    gate(s, a).lock();
    return ok(true);
  });
  add("vault.activity", [gate](NotesSession& s, const CallArgs& a, const json::object&) {
    // A missing "idleMs" reports an idle time of 0.
    gate(s, a).activity(a.has("idleMs") ? a.integer("idleMs") : 0);
    return ok(true);
  });
  return calls;
}

std::vector<AsyncEngineCall> vaultAsyncCalls(std::function<NotesSession&()> session) {
  std::vector<AsyncEngineCall> calls;
  // "vault.submit" answers through `done`, either at once when the gate is missing or later from
  // the gate's outcome callback. The optional repeat and password default to empty strings, and an
  // empty error is sent as null.
  calls.push_back({"vault.submit", [session](const json::object& args, auto done) {
                     CallArgs a("vault.submit", args);
                     VaultGate* gate = session().gates().find(a.text("gate"));
                     if (gate == nullptr) return done(nullptr, VorselError(codes::kNotFound, "The vault gate is gone"));
                     gate->submit(a.text("secret"), a.optionalText("repeat").value_or(""), a.optionalText("password").value_or(""),
                                  [done](const VaultGate::Outcome& o) {
                                    done(json::object{{"unlocked", o.unlocked},
                                                      {"clearSecret", o.clearSecret},
                                                      {"clearRepeat", o.clearRepeat},
                                                      {"error", o.error.empty() ? json::value(nullptr) : json::value(o.error)}},
                                         std::nullopt);
                                  });
                   }});
  return calls;
}

}  // namespace vorsel
