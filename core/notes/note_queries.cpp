// The live queries of notes: the notes page, one note in the editor, a project's notes, the search
// palette and the vault gate.
#include "notes/notes.h"

#include "cloud/cloud.h"

#include "clock/day_clock.h"
#include "dates/dates.h"
#include "model/values.h"
#include "notes/note_blocks.h"
#include "replica/replica.h"
#include "store/ordering_keys.h"
#include "views/json_writer.h"
#include "views/view_texts.h"

#include <algorithm>
#include <map>

namespace vorsel {

namespace {

// True only for a JSON boolean true. A missing key, null, or another type such as the string
// "true" counts as false.
bool flagField(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && v->is_bool() && v->get_bool();
}

// A note whose space is missing or empty counts as a list note.
std::string_view spaceOf(const json::object& note) {
  std::string_view space = textOr(note, "space");
  return space.empty() ? std::string_view("list") : space;
}

// The cloud is on unless preferences exist and `notesCloud` is the boolean false. No preferences,
// a missing key or a non-boolean value all leave it on.
bool notesCloudOn(const LiveEnvironment& env) {
  if (!env.preferences) return true;
  const json::value* v = env.preferences->if_contains("notesCloud");
  return v == nullptr || !v->is_bool() || v->get_bool();
}

// Newest first: by key descending, then by id descending.
void sortNewestFirst(std::vector<Record>& notes) {
  std::sort(notes.begin(), notes.end(), [](const Record& a, const Record& b) { return compareByKey(a, b) > 0; });
}

// One detail carries the parameter path and the broken rule; this file uses "type", "required" and
// "enum".
VorselError badParams(std::string_view query, std::string path, std::string rule) {
  return VorselError(codes::kValidation, "Invalid parameters for " + std::string(query), {ErrorDetail{std::move(path), std::move(rule)}});
}

std::optional<std::string_view> optionalParam(const json::object& params, std::string_view key, std::string_view query) {
  const json::value* v = params.if_contains(key);
  // Absent and null are treated alike. Any other non-string value throws a "type" error. The
  // returned view points into `params` and is valid only while `params` is.
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) throw badParams(query, std::string(key), "type");
  return std::string_view(v->get_string().data(), v->get_string().size());
}

std::string_view requiredParam(const json::object& params, std::string_view key, std::string_view query) {
  auto v = optionalParam(params, key, query);
  // Absent or null throws "required", but an empty string is accepted as a value.
  if (!v) throw badParams(query, std::string(key), "required");
  return *v;
}

// The relative date of a note's last change, in the device's time zone.
class ChangeDates {
 public:
  ChangeDates(ViewTexts& texts, std::string_view zone) : texts_(texts), zone_(zone) {}

  const std::string& relative(std::string_view updatedAt) {
    // The local date depends on the minute at most: remember it per minute.
    const std::string_view minute = updatedAt.substr(0, 16);
    auto it = days_.find(minute);
    if (it == days_.end()) {
      // A timestamp or date that does not parse leaves day 0, and that 0 is cached under the same
      // key.
      std::int64_t day = 0;
      if (auto date = localDateOfTimestamp(updatedAt, zone_)) {
        if (auto parsed = parseDate(*date)) day = toDayNumber(*parsed);
      }
      it = days_.emplace(std::string(minute), day).first;
    }
    return texts_.relativeDate(it->second);
  }

 private:
  ViewTexts& texts_;
  std::string zone_;
  // std::less<> lets `find` take the string_view key without building a std::string.
  std::map<std::string, std::int64_t, std::less<>> days_;
};

void writeBlocks(JsonWriter& out, const std::vector<NoteBlock>& blocks) {
  out.beginArray();
  for (const NoteBlock& b : blocks) {
    out.beginObject().field("title", b.title).field("body", b.body).field("pinned", b.pinned).endObject();
  }
  out.endArray();
}

// ---- notes.page ------------------------------------------------------------------------------------

std::string computePage(NotesSession& session, const EntityStore& store, LiveQueries::Context& c) {
  // The space is not checked against its three values here; the validator given to `define` does
  // that before any compute.
  const std::string_view space = optionalParam(c.params, "space", "notes.page").value_or("list");
  const std::optional<std::string_view> asked = optionalParam(c.params, "selected", "notes.page");
  const bool cloudOn = notesCloudOn(c.env);

  bool locked = false;
  // Only the vault can lock. A missing gate parameter, an unknown or evicted gate id, or a gate
  // not yet open all count as locked.
  if (space == "vault") {
    const auto gateId = optionalParam(c.params, "gate", "notes.page");
    VaultGate* gate = gateId ? session.gates().find(*gateId) : nullptr;
    locked = gate == nullptr || !gate->unlocked();
  }

  std::vector<Record> notes;
  if (!locked) {
    store.forEach(EntityType::Note, [&](const Record& r) {
      // Only live notes without a project are rows; project notes appear only through
      // notes.project.
      if (isLive(r) && textOr(*r, "projectId").empty() && spaceOf(*r) == space) notes.push_back(r);
    });
    sortNewestFirst(notes);
  }

  JsonWriter out = JsonWriter::forResult();
  out.beginObject();
  out.field("space", space);
  out.field("label", c.texts.text("notes.spaces"));
  out.key("spaces").beginArray();
  out.beginObject().field("key", "list").field("label", c.texts.text("notes.spaceList")).endObject();
  // The cloud tab is left out when the preference is off, though a page for the cloud space can
  // still be asked for.
  if (cloudOn) out.beginObject().field("key", "cloud").field("label", c.texts.text("notes.spaceCloud")).endObject();
  out.beginObject().field("key", "vault").field("label", c.texts.text("notes.spaceVault")).endObject();
  out.endArray();
  out.field("locked", locked);

  // One instance serves the whole page, so notes changed in the same minute share one date
  // computation.
  ChangeDates dates(c.texts, c.env.timeZone);
  const std::string& untitled = c.texts.text("notes.untitled");
  const std::string& inCloudLabel = c.texts.text("notes.inCloud");
  std::optional<std::string_view> selected;
  out.key("rows").beginArray();
  for (const Record& r : notes) {
    const json::object& n = *r;
    const std::string_view id = textOr(n, "id");
    // The asked id is kept only when it is among the rows. An id from another space, or of a
    // deleted note, falls through to the default below.
    if (asked && *asked == id) selected = id;
    const std::string_view title = textOr(n, "title");
    std::string line = notePreview(textOr(n, "body"));
    // With an empty preview the row shows the relative change date instead, and `lineIsDate` tells
    // the page which it got.
    const bool lineIsDate = line.empty();
    out.beginObject();
    out.key("id").trusted(id);
    out.field("title", title.empty() ? std::string_view(untitled) : title);
    out.field("untitled", title.empty());
    out.field("line", lineIsDate ? std::string_view(dates.relative(textOr(n, "updatedAt"))) : std::string_view(line));
    out.field("lineIsDate", lineIsDate);
    // The "also in cloud" mark appears only on the list page; cloud and vault rows always send
    // false.
    const bool alsoInCloud = space == "list" && flagField(n, "inCloud");
    out.field("inCloud", alsoInCloud);
    if (alsoInCloud) out.field("inCloudLabel", inCloudLabel);
    out.endObject();
  }
  out.endArray();

  // The asked note when it is listed; otherwise the first one. The vault opens with none picked.
  if (!selected && !notes.empty() && (space != "vault" || asked)) selected = textOr(*notes.front(), "id");
  // What was asked, so that a page can tell the answer to its current question from an older one.
  out.key("asked");
  if (asked) {
    out.value(*asked);
  } else {
    out.null();
  }
  out.key("selected");
  if (selected) {
    out.trusted(*selected);
  } else {
    out.null();
  }

  out.key("empty");
  // The empty-state texts appear only when the space is readable and has no rows. A locked vault
  // sends null here, so the page shows the lock instead.
  if (notes.empty() && !locked) {
    const bool vault = space == "vault";
    out.beginObject()
        .field("title", c.texts.text(vault ? "notes.vaultEmpty" : "notes.emptyTitle"))
        .field("text", c.texts.text(vault ? "notes.vaultEmptyBody" : "notes.emptyBody"))
        .endObject();
  } else {
    out.null();
  }
  out.endObject();
  return out.take();
}

// ---- notes.note ------------------------------------------------------------------------------------

void menuEntry(JsonWriter& out, ViewTexts& texts, std::string_view key, std::string_view label, bool danger = false) {
  // `label` is a text key resolved through `texts`. Only the delete entry here is marked as
  // danger.
  out.beginObject().field("key", key).field("label", texts.text(label)).field("danger", danger).endObject();
}

std::string computeNote(NotesSession& session, const EntityStore& store, LiveQueries::Context& c) {
  const std::string_view id = requiredParam(c.params, "id", "notes.note");
  // A missing id has already thrown a validation error; an unknown or deleted note answers `found:
  // false`.
  Record note = store.get(EntityType::Note, id);
  JsonWriter out = JsonWriter::forResult();
  if (!note || !isLive(note)) {
    out.beginObject().field("found", false).endObject();
    return out.take();
  }
  const json::object& n = *note;
  const std::string_view space = spaceOf(n);
  // Vault notes asked for by id still need an open gate. Otherwise the answer carries only `found:
  // false` and `locked: true`.
  if (space == "vault") {
    const auto gateId = optionalParam(c.params, "gate", "notes.note");
    VaultGate* gate = gateId ? session.gates().find(*gateId) : nullptr;
    if (gate == nullptr || !gate->unlocked()) {
      out.beginObject().field("found", false).field("locked", true).endObject();
      return out.take();
    }
  }
  const std::string_view body = textOr(n, "body");
  const std::string_view projectId = textOr(n, "projectId");
  const bool hasProject = !projectId.empty();
  const bool inCloud = flagField(n, "inCloud");
  const bool cloudOn = notesCloudOn(c.env);
  // Blocks are parsed only when the body is in blocks format; a plain body sends null.
  const bool blocks = isBlocksBody(body);

  out.beginObject();
  out.field("found", true);
  out.key("id").trusted(id);
  out.field("title", textOr(n, "title"));
  out.field("body", body);
  out.key("blocks");
  if (blocks) {
    writeBlocks(out, parseBlocks(body));
  } else {
    out.null();
  }
  const std::string_view updatedAt = textOr(n, "updatedAt");
  // The day and the time in this year; the day with its year before.
  std::string when;
  if (auto ms = parseTimestamp(updatedAt)) {
    const std::string date = localDateAt(*ms, c.env.timeZone);
    // The year is compared by the first four characters of the local date and of `env.today`. Same
    // year gives the short date and the time; another year gives the date with its year. An
    // unparsable timestamp leaves `when` empty, and it is still put into the text.
    if (date.substr(0, 4) == c.env.today.substr(0, 4)) {
      when = formatShortDate(c.env.locale, date) + ", " + formatTimeOfDay(c.env.locale, localTimeAt(*ms, c.env.timeZone));
    } else {
      when = formatShortDateWithYear(c.env.locale, date);
    }
  }
  out.field("updated", c.texts.t("notes.updated", {{"date", when}}));
  out.field("updatedRelative", ChangeDates(c.texts, c.env.timeZone).relative(updatedAt));
  out.field("space", space);
  out.key("projectId");
  if (hasProject) {
    out.trusted(projectId);
  } else {
    out.null();
  }
  const json::value* x = n.if_contains("cloudX");
  const json::value* y = n.if_contains("cloudY");
  // A missing or non-integer coordinate is sent as 0.
  out.field("cloudX", x != nullptr && x->is_int64() ? x->get_int64() : std::int64_t{0});
  out.field("cloudY", y != nullptr && y->is_int64() ? y->get_int64() : std::int64_t{0});

  out.key("menu").beginArray();
  if (space != "vault") menuEntry(out, c.texts, "makeTask", "notes.makeTask");
  menuEntry(out, c.texts, blocks ? "noBlocks" : "blocks", blocks ? "notes.noBlocks" : "notes.blocks");
  // A note is shown on the cloud when its space is cloud or when it is a list note flagged
  // `inCloud`. Only such a note offers detach, and only while it has `linkedTo`.
  const bool shownInCloud = space == "cloud" || inCloud;
  if (shownInCloud && !textOr(n, "linkedTo").empty()) menuEntry(out, c.texts, "detach", "notes.detach");
  // Notes with a project get no move entries, matching the rule in note_mutations.h that keeps
  // them in the list space.
  if (!hasProject) {
    if (space != "list") menuEntry(out, c.texts, "moveToList", "notes.moveToList");
    // addToCloud also needs the cloud to be on, but removeFromCloud does not. A note flagged
    // before the cloud was turned off can still be taken off it.
    if (space == "list" && !inCloud && cloudOn) menuEntry(out, c.texts, "addToCloud", "notes.addToCloud");
    if (space == "list" && inCloud) menuEntry(out, c.texts, "removeFromCloud", "notes.removeFromCloud");
    if (space != "cloud" && cloudOn) menuEntry(out, c.texts, "moveToCloud", "notes.moveToCloud");
    if (space != "vault") menuEntry(out, c.texts, "moveToVault", "notes.moveToVault");
  }
  menuEntry(out, c.texts, "delete", "task.delete", true);
  out.endArray();
  out.endObject();
  return out.take();
}

// ---- notes.project ---------------------------------------------------------------------------------

// Runs of white space collapsed, cut well past what three lines of a card show.
std::string cardText(std::string_view body) {
  // The limit counts output bytes and is checked before each character. The output can pass 400 by
  // one character's bytes, but a UTF-8 sequence is never split.
  constexpr std::size_t kShown = 400;
  std::string out;
  bool space = false;
  std::size_t at = 0;
  while (at < body.size() && out.size() < kShown) {
    const std::size_t start = at;
    const char32_t ch = decodeUtf8(body, at);
    if (isTextSpace(ch)) {
      // A space is only pending after some text, so leading white space is dropped. It is written
      // only before the next visible character, so trailing white space never appears. Example: "
      // a \n\t b  " becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out.append(body.substr(start, at - start));
  }
  return out;
}

std::string computeProjectNotes(const EntityStore& store, LiveQueries::Context& c) {
  const std::string_view projectId = requiredParam(c.params, "projectId", "notes.project");
  std::vector<Record> notes;
  for (Record& r : store.list(EntityType::Note, "projectId", projectId)) {
    // Deleted notes and any project note outside the list space are dropped.
    if (isLive(r) && spaceOf(*r) == "list") notes.push_back(std::move(r));
  }
  sortNewestFirst(notes);
  JsonWriter out = JsonWriter::forResult();
  out.beginObject().key("cards").beginArray();
  const std::string& untitled = c.texts.text("notes.untitled");
  for (const Record& r : notes) {
    const std::string_view title = textOr(*r, "title");
    out.beginObject();
    out.key("id").trusted(textOr(*r, "id"));
    out.field("title", title.empty() ? std::string_view(untitled) : title);
    out.field("untitled", title.empty());
    out.field("text", cardText(textOr(*r, "body")));
    out.endObject();
  }
  out.endArray().endObject();
  return out.take();
}

// ---- search.results --------------------------------------------------------------------------------

std::string computeSearch(NotesSession& session, const EntityStore& store, LiveQueries::Context& c) {
  // A missing or null query searches for the empty text.
  const std::string_view query = optionalParam(c.params, "query", "search.results").value_or("");
  std::vector<SearchHit> hits = session.search().search(query);
  JsonWriter out = JsonWriter::forResult();
  out.beginObject();
  out.field("query", query);
  out.key("empty");
  // The "type something" text is chosen from the normalized words, not the raw text, so a query of
  // only spaces gets it. Words with no hits get "no results" instead.
  if (searchWords(searchNormalize(query)).empty()) {
    out.value(c.texts.text("search.empty"));
  } else if (hits.empty()) {
    out.value(c.texts.text("search.noResults"));
  } else {
    out.null();
  }
  out.key("groups").beginArray();
  // Tasks come before notes, a type without hits gets no group, and items keep the order the index
  // returned.
  for (EntityType type : {EntityType::Task, EntityType::Note}) {
    const bool tasks = type == EntityType::Task;
    if (std::none_of(hits.begin(), hits.end(), [&](const SearchHit& h) { return h.type == type; })) continue;
    out.beginObject();
    out.field("key", tasks ? "tasks" : "notes");
    out.field("title", c.texts.text(tasks ? "search.tasks" : "search.notes"));
    out.key("items").beginArray();
    for (const SearchHit& h : hits) {
      if (h.type != type) continue;
      const json::object& r = *h.record;
      const std::string_view title = textOr(r, "title");
      const std::string_view projectId = textOr(r, "projectId");
      out.beginObject();
      out.field("type", tasks ? "task" : "note");
      out.key("id").trusted(textOr(r, "id"));
      if (tasks) {
        out.field("title", title);
        out.field("done", textOr(r, "status") == "done");
        out.key("project");
        Record project = projectId.empty() ? nullptr : store.get(EntityType::Project, projectId);
        // A task shows its project only while that project exists and is live; otherwise project
        // is null.
        if (project && isLive(project)) {
          out.beginObject();
          out.key("id").trusted(projectId);
          out.field("name", textOr(*project, "name"));
          out.key("color").textOrNull(textOr(*project, "color"));
          out.endObject();
        } else {
          out.null();
        }
      } else {
        out.field("title", title.empty() ? std::string_view(c.texts.text("search.untitledNote")) : title);
        out.field("untitled", title.empty());
        out.key("projectId");
        if (projectId.empty()) {
          out.null();
        } else {
          out.trusted(projectId);
        }
      }
      out.endObject();
    }
    out.endArray().endObject();
  }
  out.endArray();
  out.endObject();
  return out.take();
}

}  // namespace

// ---- The session -----------------------------------------------------------------------------------

namespace {

// The vault's calls when the account has no service to ask: every call finds no connection.
class NoVaultService final : public VaultService {
 public:
  // Every call reports the offline rule. VaultClient then falls back to the stored fingerprint,
  // both for the status and for unlocking.
  void status(StatusDone done) override { done(std::nullopt, std::string(vault_rules::kOffline)); }
  void setSecret(std::string, std::optional<std::string>, Done done) override { done(std::string(vault_rules::kOffline)); }
  void unlock(std::string, Done done) override { done(std::string(vault_rules::kOffline)); }
};

}  // namespace

const EntityStore& NotesSession::store() const { return options_.replica->store(); }

NotesSession::NotesSession(NotesSessionOptions options)
    : options_(std::move(options)),
      actions_(*options_.replica, *options_.feedback, options_.locale),
      search_(options_.replica->store()) {
  VaultService* service = options_.vault.get();
  if (service == nullptr) {
    offline_ = std::make_unique<NoVaultService>();
    service = offline_.get();
  }
  vaultClient_ = std::make_unique<VaultClient>(*service, *options_.keys, options_.replica->userId(), *options_.clock);
  gates_ = std::make_unique<VaultGates>(
      *vaultClient_, *options_.scheduler,
      [this] {
        // `queries_` is null before `define` and again in the destructor, so gate changes outside
        // that span notify nobody.
        if (queries_ != nullptr) queries_->inputsChanged();
      },
      options_.vaultIdleMs);
}

NotesSession::~NotesSession() {
  // Gates go first: their pending answers must not reach a half-destroyed session.
  queries_ = nullptr;
  gates_.reset();
  vaultClient_.reset();
}

void NotesSession::define(LiveQueries& queries) {
  // Kept for the gates' change callback set up in the constructor.
  queries_ = &queries;
  const EntityStore& store = options_.replica->store();
  queries.define({"notes.page", {EntityType::Note},
                  [](const json::object& params) {
                    auto space = optionalParam(params, "space", "notes.page");
                    // The only check on the space's value; `computePage` relies on it.
                    if (space && *space != "list" && *space != "cloud" && *space != "vault") throw badParams("notes.page", "space", "enum");
                    // Called for its type check only; the result is discarded.
                    optionalParam(params, "selected", "notes.page");
                    optionalParam(params, "gate", "notes.page");
                  },
                  [this, &store](LiveQueries::Context& c) { return computePage(*this, store, c); }});
  queries.define({"notes.note", {EntityType::Note},
                  [](const json::object& params) {
                    requiredParam(params, "id", "notes.note");
                    optionalParam(params, "gate", "notes.note");
                  },
                  [this, &store](LiveQueries::Context& c) { return computeNote(*this, store, c); }});
  defineCloudQueries(queries, store);
  queries.define({"notes.project", {EntityType::Note},
                  [](const json::object& params) { requiredParam(params, "projectId", "notes.project"); },
                  [&store](LiveQueries::Context& c) { return computeProjectNotes(store, c); }});
  queries.define({"search.results", {EntityType::Task, EntityType::Note, EntityType::Project},
                  [](const json::object& params) { optionalParam(params, "query", "search.results"); },
                  [this, &store](LiveQueries::Context& c) { return computeSearch(*this, store, c); }});
  // This query depends on no entity type, so store changes do not recompute it. Gate changes reach
  // it through `inputsChanged`.
  queries.define({"vault.gate", {},
                  [](const json::object& params) { requiredParam(params, "gate", "vault.gate"); },
                  [this](LiveQueries::Context& c) {
                    VaultGate* gate = gates_->find(requiredParam(c.params, "gate", "vault.gate"));
                    // An unknown, closed or evicted gate answers `{state: "gone"}` instead of
                    // failing.
                    if (gate == nullptr) return json::serialize(json::object{{"state", "gone"}});
                    return json::serialize(gate->toJson(c.env.locale));
                  }});
}

}  // namespace vorsel
