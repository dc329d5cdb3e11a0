// The cloud's live query and its calls.
#include "cloud/cloud.h"

#include "model/values.h"
#include "notes/note_blocks.h"
#include "notes/notes.h"
#include "prefs/preferences.h"
#include "replica/replica.h"
#include "views/json_writer.h"
#include "views/view_texts.h"

#include <cmath>

namespace vorsel {

namespace {

// Built from defaultPreferences on first use and then kept for the rest of the process. Returning
// a reference lets callers hold it without copying.
const json::object& emptyPreferences() {
  static const json::object defaults = defaultPreferences();
  return defaults;
}

// When p tests false, the shared defaults stand in for the stored preferences.
const json::object& preferencesOf(const Preferences& p) { return p ? *p : emptyPreferences(); }

json::object lookOf(const json::object& preferences) {
  // A missing "cloudLook" entry reaches readCloudLook as a null json value.
  const json::value* look = preferences.if_contains("cloudLook");
  return readCloudLook(look ? *look : json::value());
}

bool flagOf(const json::object& o, std::string_view key, bool fallback) {
  const json::value* v = o.if_contains(key);
  // Only a real boolean counts: a missing key or any other type (for example the string "true")
  // gives the fallback.
  return v != nullptr && v->is_bool() ? v->get_bool() : fallback;
}

// Builds the "notes.cloud" result: the item size, the normalised look, the link style and flags
// from the preferences, then every note of the scene with its position and attachment text, then
// every link.
std::string computeCloud(const EntityStore& store, LiveQueries::Context& c) {
  const json::object& prefs = preferencesOf(c.env.preferences);
  json::object look = lookOf(prefs);
  // Numbers never moved read as their defaults.
  for (auto& [key, value] : look) {
    if (auto number = cloudLookNumber(look, key)) {
      // Whole numbers are written as integers, so 24.0 serialises as 24, while 0.5 stays a double.
      // Only values change here; the keys being iterated do not.
      value = *number == std::trunc(*number) ? json::value(static_cast<std::int64_t>(*number)) : json::value(*number);
    }
  }
  const CloudSize size = cloudItemSize(look);
  // The live query draws wiki links unless the look sets "wikiLinks" to false.
  const CloudScene scene = cloudScene(store, size, flagOf(look, "wikiLinks", true));

  JsonWriter out = JsonWriter::forResult();
  out.beginObject();
  out.key("item").beginObject().field("width", size.width).field("height", size.height).endObject();
  // The look is already a JSON object, so it is written as serialized text rather than field by
  // field.
  out.key("look").raw(json::serialize(look));
  out.field("linkStyle", textOr(prefs, "cloudLinkStyle", "curveDashed"));
  out.field("glow", flagOf(prefs, "cloudGlow", false));
  out.field("live", flagOf(prefs, "cloudSpace", true));
  out.field("hintHidden", flagOf(prefs, "cloudHintHidden", false));

  const std::string& untitled = c.texts.text("notes.untitled");
  // A note with an empty stored title is shown under the localised "notes.untitled" text.
  auto titleOf = [&](const CloudNote& n) {
    const std::string_view title = textOr(*n.record, "title");
    return title.empty() ? std::string_view(untitled) : title;
  };
  out.key("notes").beginArray();
  for (const CloudNote& n : scene.notes) {
    const json::object& r = *n.record;
    out.beginObject();
    out.key("id").trusted(n.id);
    out.field("title", titleOf(n));
    // This flag follows the stored title, not the substituted display title.
    out.field("untitled", textOr(r, "title").empty());
    out.field("preview", notePreview(textOr(r, "body")));
    out.field("x", n.at.x);
    out.field("y", n.at.y);
    out.field("degree", n.degree);
    out.key("attached");
    // No linked notes gives null. Otherwise the text names the first linked note, and with more
    // links adds how many others there are: three linked notes give the first title and a count of
    // "2".
    if (n.linked.empty()) {
      out.null();
    } else {
      const CloudNote* first = scene.find(n.linked.front());
      const std::string title(titleOf(*first));
      if (n.linked.size() == 1) {
        out.value(c.texts.t("notes.attached", {{"title", title}}));
      } else {
        out.value(c.texts.t("notes.attachedMore", {{"title", title}, {"count", std::to_string(n.linked.size() - 1)}}));
      }
    }
    out.endObject();
  }
  out.endArray();
  out.key("links").beginArray();
  for (const CloudLink& l : scene.links) {
    out.beginObject().field("from", l.from).field("to", l.to).field("stored", l.stored).endObject();
  }
  out.endArray();
  out.endObject();
  return out.take();
}

// NaN and infinities are reported against the key as a "type" failure.
double finiteNumber(const CallArgs& a, std::string_view key) {
  const double v = a.number(key);
  if (!std::isfinite(v)) a.fail(key, "type");
  return v;
}

}  // namespace

void defineCloudQueries(LiveQueries& queries, const EntityStore& store) {
  // Recomputed on changes to Note entities; the parameter check accepts any parameters. The store
  // is captured by reference, so it must outlive the registered query.
  queries.define({"notes.cloud", {EntityType::Note}, [](const json::object&) {},
                  [&store](LiveQueries::Context& c) { return computeCloud(store, c); }});
}

// Both session and preferences are called anew on every call, so each call works on whichever
// session and preferences are current then.
EngineCalls cloudCalls(std::function<NotesSession&()> session, std::function<const PreferencesStore*()> preferences) {
  // Rebuilds the scene from the current look, or from the defaults when there is no preferences
  // store, and hands back the item size through `size`. Unlike the live query, wiki links are
  // always left out here.
  auto sceneOf = [preferences](NotesSession& s, CloudSize& size) {
    const PreferencesStore* store = preferences();
    const json::object look = lookOf(store ? preferencesOf(store->getPreferences()) : emptyPreferences());
    size = cloudItemSize(look);
    return cloudScene(s.store(), size, false);
  };
  EngineCalls calls;
  // Moves note `id` by (dx, dy), optionally onto "target", and writes every placement cloudDrop
  // returns.
  calls.push_back({"notes.cloudDrop", [session, sceneOf](const json::object& args) -> json::value {
                     CallArgs a("notes.cloudDrop", args);
                     NotesSession& s = session();
                     CloudSize size;
                     const CloudScene scene = sceneOf(s, size);
                     const std::string id = a.text("id");
                     const CloudPoint offset{finiteNumber(a, "dx"), finiteNumber(a, "dy")};
                     bool done = true;
                     for (const CloudPlacement& p : cloudDrop(scene, id, offset, a.optionalText("target"), size)) {
                       std::optional<std::optional<std::string>> pin;
                       // The pin argument stays empty unless the placement carries pinTo, in which
                       // case it passes that value.
                       if (p.pinTo) pin = p.pinTo;
                       // place runs before `&& done`, so every placement is still written after an
                       // earlier one fails; the result is true only if all succeeded.
                       done = s.actions().place(p.id, p.at.x, p.at.y, pin) && done;
                     }
                     // An id missing from the scene reports false even though no placement failed.
                     return json::object{{"ok", done && scene.find(id) != nullptr}};
                   }});
  calls.push_back({"notes.cloudCreate", [session, sceneOf](const json::object& args) -> json::value {
                     CallArgs a("notes.cloudCreate", args);
                     NotesSession& s = session();
                     CloudSize size;
                     const CloudScene scene = sceneOf(s, size);
                     const CloudPoint point{finiteNumber(a, "x"), finiteNumber(a, "y")};
                     const std::string at = a.text("at");
                     CloudPoint corner;
                     // "pointer" centres the note horizontally on the point and puts its top 30
                     // units above it. With width 200 and point (500, 300), the corner is (400,
                     // 270) before clamping.
                     if (at == "pointer") {
                       corner = clampCloudPoint({point.x - size.width / 2, point.y - 30}, size);
                     } else if (at == "centre") {
                       // "centre" lets cloudNewNotePoint choose the spot near the point, with
                       // "shift" defaulting to 0 when absent.
                       corner = cloudNewNotePoint(scene, point, a.has("shift") ? finiteNumber(a, "shift") : 0, size);
                     } else {
                       a.fail("at", "enum");
                     }
                     NoteDraft draft;
                     // The new note is placed in the "cloud" space at the computed corner.
                     draft.space = "cloud";
                     draft.cloudX = corner.x;
                     draft.cloudY = corner.y;
                     const std::optional<std::string> id = s.actions().create(draft);
                     // A create that yields no id answers null instead of an object.
                     if (!id) return nullptr;
                     return json::object{{"id", *id}};
                   }});
  return calls;
}

}  // namespace vorsel
