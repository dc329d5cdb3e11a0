/*
 * Carries out user actions on notes: creating, saving, moving between spaces, placing in the
 * cloud, linking, reordering and deleting. Most actions run inside guarded, check the note through
 * liveNote, build a note.create, note.update or note.delete mutation and send it through mutate.
 * Several actions capture the old field values first and register an undo with Feedback that sends
 * the inverse mutation. save handles its own errors and reports whether a retry makes sense.
 */
#include "notes/note_actions.h"

#include "model/ids.h"
#include "model/limits.h"
#include "model/values.h"
#include "notes/note_blocks.h"
#include "replica/replica.h"
#include "store/ordering_keys.h"

#include <algorithm>
#include <cmath>

namespace vorsel {

namespace {

// Returns a copy of the field, or fallback when the key is absent; a field that is present and
// null stays null.
json::value fieldOr(const json::object& o, std::string_view key, json::value fallback = nullptr) {
  const json::value* v = o.if_contains(key);
  return v == nullptr ? fallback : *v;
}

std::string_view spaceOf(const json::object& note) {
  std::string_view space = textOr(note, "space");
  // An empty space from textOr is read as "list".
  return space.empty() ? std::string_view("list") : space;
}

bool hasProject(const json::object& note) { return !textOr(note, "projectId").empty(); }

bool inCloud(const json::object& note) {
  const json::value* v = note.if_contains("inCloud");
  return v != nullptr && v->is_bool() && v->get_bool();
}

json::array linkedIds(const json::object& note) {
  const json::value* v = note.if_contains("linkedIds");
  // A missing or non-list linkedIds reads as an empty list. The result is a copy that callers may
  // change.
  return v != nullptr && v->is_array() ? v->get_array() : json::array();
}

bool isSpace(std::string_view space) { return space == "list" || space == "cloud" || space == "vault"; }

VorselError invalid(std::string message, std::string path, std::string rule) {
  return VorselError(codes::kValidation, std::move(message), {ErrorDetail{std::move(path), std::move(rule)}});
}

// Whether the error says the text is longer than a note may be.
bool tooLong(const VorselError& e) {
  if (e.code() != codes::kValidation) return false;
  return std::any_of(e.details().begin(), e.details().end(), [](const ErrorDetail& d) {
    // Only validation errors carrying the rule "max" on a path ending in body or title count; any
    // other error keeps its own message in save.
    return d.rule == "max" && (d.path.ends_with("body") || d.path.ends_with("title"));
  });
}

}  // namespace

NoteActions::NoteActions(Replica& replica, Feedback& feedback, std::function<Locale()> locale)
    : replica_(replica), feedback_(feedback), locale_(std::move(locale)) {}

template <class F>
auto NoteActions::guarded(F f) -> decltype(f()) {
  // Hands f to guardedAction with the feedback and locale. The return type follows f's, so create
  // yields an optional and the others a bool.
  return guardedAction(feedback_, locale_, f);
}

void NoteActions::mutate(std::string_view name, json::object args) { replica_.mutate(name, json::value(std::move(args))); }

// Throws a not-found error for a missing or non-live note, so actions that only need the check
// ignore the returned record.
Record NoteActions::liveNote(std::string_view id) const {
  Record note = replica_.store().get(EntityType::Note, id);
  if (!note || !isLive(note)) throw notFound(EntityType::Note, id);
  return note;
}

// Without a locale function, the texts fall back to Locale::Ru.
std::string NoteActions::text(std::string_view key) const { return t(locale_ ? locale_() : Locale::Ru, key); }

std::string NoteActions::nextKey() const {
  std::vector<Record> notes = replica_.store().all(EntityType::Note);
  // The new key follows the greatest valid sortKey among the notes the store returns.
  return keyAfter(greatestValidKey(notes));
}

std::optional<std::string> NoteActions::create(const NoteDraft& draft) {
  return guarded([&]() -> std::optional<std::string> {
    const std::string id = newId();
    json::object args{{"id", id},
                      {"title", draft.title.value_or("")},
                      {"body", draft.body.value_or("")},
                      {"projectId", draft.projectId ? json::value(*draft.projectId) : json::value(nullptr)},
                      {"sortKey", nextKey()}};
    // Only a space other than "list" is sent.
    if (draft.space && *draft.space != "list") args["space"] = *draft.space;
    // Positions are clamped to ±1e15 before rounding, so llround stays in range: 2.6 becomes 3 and
    // 1e20 becomes 1000000000000000. NaN and infinities throw before any mutation is sent.
    auto position = [](double v) -> json::value {
      if (!std::isfinite(v)) throw invalid("Invalid position", "cloudX", "type");
      return static_cast<std::int64_t>(std::llround(std::clamp(v, -1e15, 1e15)));
    };
    if (draft.cloudX) args["cloudX"] = position(*draft.cloudX);
    if (draft.cloudY) args["cloudY"] = position(*draft.cloudY);
    mutate("note.create", std::move(args));
    return id;
  });
}

std::optional<std::string> NoteActions::createFromText(std::string_view title, std::string_view body) {
  NoteDraft draft;
  // Only the title is cut, to limits::noteTitle UTF-16 units and never inside a character; the
  // body is passed whole.
  draft.title = cutUtf16(title, static_cast<std::size_t>(limits::noteTitle));
  draft.body = std::string(body);
  return create(draft);
}

std::optional<std::string> NoteActions::createFromTask(std::string_view taskId) {
  return guarded([&]() -> std::optional<std::string> {
    Record task = replica_.store().get(EntityType::Task, taskId);
    if (!task || !isLive(task)) throw notFound(EntityType::Task, taskId);
    const std::string id = newId();
    // The task's title is trimmed and then cut to the note title limit. Its description becomes
    // the body, and its projectId is copied as is, null when absent.
    mutate("note.create", json::object{{"id", id},
                                       {"title", cutUtf16(trimText(textOr(*task, "title")), limits::noteTitle)},
                                       {"body", std::string(textOr(*task, "description"))},
                                       {"projectId", fieldOr(*task, "projectId")},
                                       {"sortKey", nextKey()}});
    // Undo deletes the new note. id is captured by value because the lambda outlives this call.
    feedback_.undoable(text("task.noteCreatedToast"), [this, id] { mutate("note.delete", json::object{{"id", id}}); });
    return id;
  });
}

bool NoteActions::update(std::string_view noteId, const json::object& patch) {
  return guarded([&] {
    liveNote(noteId);
    // patch is sent as given; only the note's liveness is checked here.
    mutate("note.update", json::object{{"id", noteId}, {"patch", patch}});
    return true;
  });
}

NoteSave NoteActions::save(std::string_view noteId, std::string_view title, std::string_view body) {
  NoteSave out;
  try {
    Record note = liveNote(noteId);
    // An unchanged title and body return the default NoteSave, so saving identical text sends no
    // mutation.
    if (textOr(*note, "title") == title && textOr(*note, "body") == body) return out;
    mutate("note.update", json::object{{"id", noteId}, {"patch", json::object{{"title", title}, {"body", body}}}});
    out.saved = true;
  } catch (const VorselError& e) {
    out.failed = true;
    // Validation and not-found errors would fail again, so retry is false for them. Any other
    // error, including a non-Vorsel exception, allows a retry.
    out.retry = e.code() != codes::kValidation && e.code() != codes::kNotFound;
    out.message = tooLong(e) ? text("notes.tooLong") : e.message();
    feedback_.error(out.message);
  } catch (const std::exception&) {
    out.failed = true;
    out.retry = true;
    out.message = text("errors.generic");
    feedback_.error(out.message);
  }
  return out;
}

bool NoteActions::moveTo(std::string_view noteId, std::string_view space) {
  return guarded([&] {
    if (!isSpace(space)) throw invalid("Unknown note space", "space", "enum");
    Record note = liveNote(noteId);
    // Moving a note to its own space sends nothing and records no undo.
    if (spaceOf(*note) == space) return false;
    const std::string id(noteId);
    // A move always clears linkedTo, and clears projectId when the note has one.
    json::object patch{{"space", space}, {"linkedTo", nullptr}};
    if (hasProject(*note)) patch["projectId"] = nullptr;
    // old holds what undo puts back: the previous space, the linkedIds list and projectId (null
    // when absent), plus inCloud only when it was true.
    json::object old{{"space", std::string(spaceOf(*note))},
                     {"linkedIds", linkedIds(*note)},
                     {"projectId", fieldOr(*note, "projectId")}};
    if (inCloud(*note)) old["inCloud"] = true;
    mutate("note.update", json::object{{"id", id}, {"patch", std::move(patch)}});
    feedback_.recordUndo([this, id, old] { mutate("note.update", json::object{{"id", id}, {"patch", old}}); });
    return true;
  });
}

bool NoteActions::setInCloud(std::string_view noteId, bool on) {
  return guarded([&] {
    Record note = liveNote(noteId);
    // Only list notes without a project can enter or leave the cloud. A request matching the
    // current state changes nothing.
    if (spaceOf(*note) != "list" || hasProject(*note) || inCloud(*note) == on) return false;
    const std::string id(noteId);
    json::object old{{"inCloud", !on}};
    // Turning the cloud off also saves linkedIds, so undo restores them along with inCloud true.
    if (!on) old["linkedIds"] = linkedIds(*note);
    mutate("note.update", json::object{{"id", id}, {"patch", json::object{{"inCloud", on}}}});
    feedback_.recordUndo([this, id, old] { mutate("note.update", json::object{{"id", id}, {"patch", old}}); });
    return true;
  });
}

// pinTo has three states: absent leaves linkedTo as it is, an empty inner value clears it, and an
// id pins the note to that id.
bool NoteActions::place(std::string_view noteId, double x, double y, std::optional<std::optional<std::string>> pinTo) {
  return guarded([&] {
    liveNote(noteId);
    if (!std::isfinite(x) || !std::isfinite(y)) throw invalid("Invalid position", "cloudX", "type");
    // Same clamp and rounding as create: llround rounds halves away from zero, so 12.5 gives 13
    // and -12.5 gives -13.
    json::object patch{{"cloudX", static_cast<std::int64_t>(std::llround(std::clamp(x, -1e15, 1e15)))},
                       {"cloudY", static_cast<std::int64_t>(std::llround(std::clamp(y, -1e15, 1e15)))}};
    if (pinTo) patch["linkedTo"] = *pinTo ? json::value(**pinTo) : json::value(nullptr);
    mutate("note.update", json::object{{"id", noteId}, {"patch", std::move(patch)}});
    return true;
  });
}

bool NoteActions::link(std::string_view noteId, std::string_view otherId) {
  return guarded([&] {
    Record note = liveNote(noteId);
    // Linking a note to itself, or to an id already in linkedIds, returns false with no mutation
    // and no undo.
    if (otherId == noteId) return false;
    json::array old = linkedIds(*note);
    for (const json::value& v : old)
      if (v.is_string() && v.get_string() == otherId) return false;
    json::array next = old;
    next.emplace_back(otherId);
    const std::string id(noteId);
    mutate("note.update", json::object{{"id", id}, {"patch", json::object{{"linkedIds", std::move(next)}}}});
    feedback_.recordUndo([this, id, old] {
      mutate("note.update", json::object{{"id", id}, {"patch", json::object{{"linkedIds", old}}}});
    });
    return true;
  });
}

bool NoteActions::unlink(std::string_view noteId, std::string_view otherId) {
  return guarded([&] {
    Record note = liveNote(noteId);
    json::array old = linkedIds(*note);
    json::array next;
    for (const json::value& v : old)
      if (!(v.is_string() && v.get_string() == otherId)) next.push_back(v);
    if (next.size() == old.size()) return false;
    const std::string id(noteId);
    mutate("note.update", json::object{{"id", id}, {"patch", json::object{{"linkedIds", std::move(next)}}}});
    feedback_.recordUndo([this, id, old] {
      mutate("note.update", json::object{{"id", id}, {"patch", json::object{{"linkedIds", old}}}});
    });
    return true;
  });
}

bool NoteActions::reorder(const std::vector<std::string>& ids, std::ptrdiff_t from, std::ptrdiff_t to) {
  return guarded([&] {
    const auto n = static_cast<std::ptrdiff_t>(ids.size());
    // An out-of-range from is refused, while to is clamped into the list below.
    if (from < 0 || from >= n) return false;
    // The list is shown newest first: the key is found on the ascending list.
    std::vector<std::string> keys;
    keys.reserve(ids.size());
    // Keys are gathered in ascending order. Every listed id must be a live note, or liveNote
    // throws before anything is sent.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) keys.emplace_back(textOr(*liveNote(*it), "sortKey"));
    const std::ptrdiff_t clamped = std::clamp<std::ptrdiff_t>(to, 0, n - 1);
    // Displayed index i is ascending index n - 1 - i: with four notes, moving from 0 (newest) to 2
    // uses ascending indexes 3 and 1. When reorderKey gives no key, nothing is sent.
    std::optional<std::string> key = reorderKey(std::span<const std::string>(keys), n - 1 - from, n - 1 - clamped);
    if (!key) return false;
    const std::string& id = ids[static_cast<std::size_t>(from)];
    // The previous key is copied out of keys so the undo lambda owns it.
    const std::string old(keys[static_cast<std::size_t>(n - 1 - from)]);
    mutate("note.update", json::object{{"id", id}, {"patch", json::object{{"sortKey", *key}}}});
    feedback_.recordUndo([this, id, old] {
      mutate("note.update", json::object{{"id", id}, {"patch", json::object{{"sortKey", old}}}});
    });
    return true;
  });
}

bool NoteActions::remove(std::string_view noteId) {
  return guarded([&] {
    liveNote(noteId);
    const std::string id(noteId);
    mutate("note.delete", json::object{{"id", id}});
    // Undo sends note.restore for the same id rather than creating a new note.
    feedback_.undoable(text("notes.deletedToast"), [this, id] { mutate("note.restore", json::object{{"id", id}}); });
    return true;
  });
}

}  // namespace vorsel
