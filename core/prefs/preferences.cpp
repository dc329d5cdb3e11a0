/*
 * Normalises the stored preferences object so every field holds a valid value, and keeps the
 * current snapshot for the engine. cleanPreferences maps any JSON value, even null, onto a fixed
 * set of fields. Each field is a word from its list, a boolean with a fixed default, a filtered
 * map or a cleaned sub-object. Every read and update passes through it, so readers can use at() on
 * these fields without checks. PreferencesStore keeps an immutable shared snapshot under mutex_,
 * serialises read-merge-write updates with updateMutex_, saves to local storage, then calls the
 * appearance hook and the subscribers.
 */
#include "prefs/preferences.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "model/errors.h"

namespace vorsel {

namespace {

using Words = std::span<const std::string_view>;

// Each list holds the allowed words for one field; oneOf matches them exactly, so a stored scheme
// of "Dark" falls back to "system".
constexpr std::array<std::string_view, 3> kSchemes = {"system", "light", "dark"};
constexpr std::array<std::string_view, 7> kBases = {"classic", "graphite", "midnight", "oled",
                                                    "sepia",   "forest",   "plum"};
constexpr std::array<std::string_view, 6> kAppIcons = {"default", "dark",  "light",
                                                       "pearl",   "ocean", "sunset"};
constexpr std::array<std::string_view, 3> kDensities = {"compact", "comfortable", "spacious"};
constexpr std::array<std::string_view, 6> kSounds = {"default", "chime", "bell", "pop", "cash", "custom"};
constexpr std::array<std::string_view, 2> kLayouts = {"list", "board"};
constexpr std::array<std::string_view, 6> kLinkStyles = {"curveDashed",    "curve",  "straight",
                                                         "straightDashed", "dotted", "elbow"};
constexpr std::array<std::string_view, 5> kCheckShapes = {"square", "circle", "cross", "diamond", "dot"};
constexpr std::array<std::string_view, 3> kRadii = {"sharp", "normal", "round"};
constexpr std::array<std::string_view, 4> kFonts = {"inter", "system", "serif", "mono"};

constexpr std::array<std::string_view, 2> kCloudViews = {"cards", "graph"};
constexpr std::array<std::string_view, 5> kCloudFonts = {"app", "inter", "system", "serif", "mono"};
constexpr std::array<std::string_view, 3> kCloudBooleans = {"labels", "wikiLinks", "lines"};
constexpr std::array<std::string_view, 6> kCloudColours = {"background", "cardColor", "titleColor",
                                                           "textColor",  "linkColor", "nodeColor"};

// Bounds and default of one numeric cloudLook field: stored numbers are clamped to [min, max], and
// fallback is used only by cloudLookNumber when nothing valid is stored.
struct NumberField {
  std::string_view name;
  double min;
  double max;
  double fallback;
};
// Example: a stored cardWidth of 400 is kept as 360 and 100 as 160, while an absent one reads as
// 220 through cloudLookNumber.
constexpr NumberField kCloudNumbers[] = {
    {"cardWidth", 160, 360, 220}, {"cardRadius", 0, 28, 12}, {"titleSize", 11, 22, 14},
    {"textSize", 10, 18, 12},     {"previewLines", 0, 8, 3}, {"linkWidth", 1, 6, 2},
    {"linkOpacity", 20, 100, 55}, {"nodeSize", 4, 24, 8},    {"floatSpeed", 25, 300, 100},
    {"floatRange", 2, 40, 10},
};

template <typename List>
bool contains(const List& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Only string values yield text; numbers, booleans, null and a missing field all read as absent.
std::optional<std::string_view> textIn(const json::value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string_view(v->get_string());
}

// The stored word when it is one of `list`, else the fallback.
json::string oneOf(const json::value* v, Words list, std::string_view fallback) {
  auto text = textIn(v);
  if (text && contains(list, *text)) return json::string(*text);
  return json::string(fallback);
}

// The two tests are not opposites: absent, null or a non-boolean such as 1 or "true" passes
// neither, which lets each field pick its own default.
bool storedTrue(const json::value* v) {
  return v != nullptr && v->is_bool() && v->get_bool();
}
bool storedFalse(const json::value* v) {
  return v != nullptr && v->is_bool() && !v->get_bool();
}

// Exactly '#' plus six hex digits in either case: "#A1b2C3" passes, while "#abc" and "#a1b2c3ff"
// fail.
bool isHexColour(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Only A–Z change, so the non-ASCII bytes of UTF-8 text pass through untouched.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A string such as "220" is not a number here and reads as absent; integers from the JSON convert
// to double.
std::optional<double> finiteNumber(const json::value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  double d = v->to_number<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// Whole numbers are kept as integers so the stored text reads "220", not "2.2E2".
json::value numberValue(double d) {
  // Below 9.0e15 every whole double is exact and fits an int64: 220.0 becomes the integer 220,
  // while 12.5 stays a double.
  if (d == std::trunc(d) && std::fabs(d) < 9.0e15) return json::value(static_cast<std::int64_t>(d));
  return json::value(d);
}

// An object field's entries whose values pass `keep`; anything but an object is empty.
template <typename Keep>
json::object filteredMap(const json::value* v, Keep keep) {
  // Keys are kept as stored; only values are tested. Example: {"p1": "board", "p2": "grid"} with
  // the layout test gives {"p1": "board"}.
  json::object out;
  if (v == nullptr || !v->is_object()) return out;
  for (const auto& [key, value] : v->get_object()) {
    if (keep(value)) out.emplace(key, value);
  }
  return out;
}

// A static object lets the cleaners' conditional bind a reference to either the stored object or
// this one without copying.
const json::object& emptyObject() {
  static const json::object empty;
  return empty;
}

}  // namespace

// Either a named accent or any hex colour; the accent keeps its stored spelling, unlike cloudLook
// colours, which are lower-cased.
bool isAccentValue(std::string_view value) {
  return isHexColour(value) || contains(kNamedAccents, value);
}

bool isAccentValue(const json::value& value) {
  return value.is_string() && isAccentValue(std::string_view(value.get_string()));
}

json::array cleanPearl(const json::value& stored) {
  json::array out;
  if (!stored.is_array()) return out;
  std::vector<std::string> seen;
  for (const auto& item : stored.get_array()) {
    // The cap is checked before each item, so items after the fourth accepted colour are never
    // looked at.
    if (out.size() == 4) break;
    if (!isAccentValue(item)) continue;
    std::string folded = lowerAscii(item.get_string());
    if (contains(seen, folded)) continue;
    seen.push_back(std::move(folded));
    out.push_back(item);
  }
  // Fewer than two distinct entries clear the list: ["#AABBCC", "#aabbcc"] folds to one and ends
  // empty, while ["#AABBCC", "#aabbcc", "#112233"] keeps "#AABBCC" and "#112233".
  if (out.size() < 2) out.clear();
  return out;
}

json::object cleanMotion(const json::value& stored) {
  json::object out;
  // Anything but an object gives the default: all motion on and no per-kind overrides.
  if (!stored.is_object()) {
    out["all"] = true;
    out["off"] = json::array();
    out["on"] = json::array();
    return out;
  }
  const json::object& motion = stored.get_object();
  // Motion stays on unless "all" is explicitly false.
  out["all"] = !storedFalse(motion.if_contains("all"));

  auto listed = [&](std::string_view field) {
    std::vector<std::string_view> words;
    if (const json::value* v = motion.if_contains(field); v != nullptr && v->is_array()) {
      for (const auto& item : v->get_array()) {
        if (item.is_string()) words.emplace_back(item.get_string());
      }
    }
    return words;
  };
  const auto off = listed("off");
  const auto on = listed("on");
  json::array offOut;
  json::array onOut;
  // Walking kMotionKinds rather than the stored lists drops unknown words, non-strings and
  // duplicates and puts the output in kMotionKinds order; a kind can be switched on only if it is
  // also opt-in.
  for (std::string_view kind : kMotionKinds) {
    if (contains(off, kind)) offOut.emplace_back(kind);
    if (contains(on, kind) && contains(kOptInMotionKinds, kind)) onOut.emplace_back(kind);
  }
  out["off"] = std::move(offOut);
  out["on"] = std::move(onOut);
  return out;
}

json::object readCloudLook(const json::value& stored) {
  const json::object& look = stored.is_object() ? stored.get_object() : emptyObject();
  json::object out;
  // An unknown or missing view gives "cards", an unknown or missing font "app".
  out["view"] = oneOf(look.if_contains("view"), kCloudViews, "cards");
  out["font"] = oneOf(look.if_contains("font"), kCloudFonts, "app");
  for (std::string_view field : kCloudBooleans) out[field] = !storedFalse(look.if_contains(field));
  for (std::string_view field : kCloudColours) {
    auto text = textIn(look.if_contains(field));
    // An invalid colour becomes "" rather than being dropped, so every colour field exists; valid
    // ones are lower-cased.
    out[field] = (text && isHexColour(*text)) ? json::string(lowerAscii(*text)) : json::string();
  }
  for (const NumberField& field : kCloudNumbers) {
    auto number = finiteNumber(look.if_contains(field.name));
    // An absent or non-finite number is stored as null rather than as its fallback;
    // cloudLookNumber supplies the fallback when it is read.
    out[field.name] = number ? numberValue(std::clamp(*number, field.min, field.max)) : json::value(nullptr);
  }
  return out;
}

// Gives nothing only for a field name absent from kCloudNumbers; a known field always yields a
// value within its range, such as 12 for a missing cardRadius.
std::optional<double> cloudLookNumber(const json::object& look, std::string_view field) {
  for (const NumberField& f : kCloudNumbers) {
    if (f.name != field) continue;
    auto number = finiteNumber(look.if_contains(field));
    return number ? std::clamp(*number, f.min, f.max) : f.fallback;
  }
  return std::nullopt;
}

json::object cleanPreferences(const json::value& stored) {
  const json::object& in = stored.is_object() ? stored.get_object() : emptyObject();
  auto at = [&](std::string_view field) { return in.if_contains(field); };
  // trueOnlyWhenStoredTrue defaults to false and trueUnlessStoredFalse to true; a stored
  // non-boolean takes the default in both.
  auto trueOnlyWhenStoredTrue = [&](std::string_view field) { return storedTrue(at(field)); };
  auto trueUnlessStoredFalse = [&](std::string_view field) { return !storedFalse(at(field)); };

  json::object out;
  // 34 is the number of fields written below; the output has exactly these and drops any other
  // stored key.
  out.reserve(34);
  out["scheme"] = oneOf(at("scheme"), kSchemes, "system");
  {
    const json::value* accent = at("accent");
    // A non-accent value, non-strings included, resets the accent to "volt".
    out["accent"] = (accent != nullptr && isAccentValue(*accent)) ? *accent : json::value("volt");
  }
  // A missing pearl gives an empty array; a present one goes through cleanPearl's dedupe and
  // limits.
  out["pearl"] = at("pearl") ? cleanPearl(*at("pearl")) : json::array();
  out["base"] = oneOf(at("base"), kBases, "classic");
  out["appIcon"] = oneOf(at("appIcon"), kAppIcons, "default");
  out["density"] = oneOf(at("density"), kDensities, "comfortable");
  out["sidebarCollapsed"] = trueOnlyWhenStoredTrue("sidebarCollapsed");
  out["sort"] = oneOf(at("sort"), kTaskSorts, "manual");
  out["sorts"] = filteredMap(at("sorts"), [](const json::value& v) {
    return v.is_string() && contains(kTaskSorts, std::string_view(v.get_string()));
  });
  out["sound"] = trueUnlessStoredFalse("sound");
  out["completeSound"] = oneOf(at("completeSound"), kSounds, "default");
  out["reminders"] = trueUnlessStoredFalse("reminders");
  out["reminderSound"] = oneOf(at("reminderSound"), kSounds, "default");
  out["keepCompleted"] = trueOnlyWhenStoredTrue("keepCompleted");
  out["projectKeepCompleted"] =
      filteredMap(at("projectKeepCompleted"), [](const json::value& v) { return v.is_bool(); });
  out["projectLayout"] = filteredMap(at("projectLayout"), [](const json::value& v) {
    return v.is_string() && contains(kLayouts, std::string_view(v.get_string()));
  });
  out["habits"] = trueOnlyWhenStoredTrue("habits");
  out["habitAutoSkip"] = trueOnlyWhenStoredTrue("habitAutoSkip");
  out["miniTimer"] = trueUnlessStoredFalse("miniTimer");
  out["projectBlocks"] = trueUnlessStoredFalse("projectBlocks");
  out["repeatsAhead"] = trueOnlyWhenStoredTrue("repeatsAhead");
  out["sidebarIcons"] = trueOnlyWhenStoredTrue("sidebarIcons");
  out["sidebarIconsBig"] = trueOnlyWhenStoredTrue("sidebarIconsBig");
  // The cloud became a default after some users had it off without ever choosing: only an explicit
  // choice keeps it off.
  out["notesCloud"] = !(storedTrue(at("notesCloudChosen")) && !storedTrue(at("notesCloud")));
  // Keeping the chosen flag lets an explicit off survive each clean: {notesCloud: false,
  // notesCloudChosen: true} stays off, while {notesCloud: false} alone turns on.
  out["notesCloudChosen"] = trueOnlyWhenStoredTrue("notesCloudChosen");
  out["cloudSpace"] = trueUnlessStoredFalse("cloudSpace");
  out["cloudHintHidden"] = trueOnlyWhenStoredTrue("cloudHintHidden");
  out["cloudGlow"] = trueOnlyWhenStoredTrue("cloudGlow");
  out["cloudLinkStyle"] = oneOf(at("cloudLinkStyle"), kLinkStyles, "curveDashed");
  // A missing sub-object goes through its cleaner as null, so it still gets a full default object.
  out["cloudLook"] = readCloudLook(at("cloudLook") ? *at("cloudLook") : json::value());
  out["motion"] = cleanMotion(at("motion") ? *at("motion") : json::value());
  out["checkShape"] = oneOf(at("checkShape"), kCheckShapes, "square");
  out["radius"] = oneOf(at("radius"), kRadii, "normal");
  out["font"] = oneOf(at("font"), kFonts, "inter");
  return out;
}

json::object defaultPreferences() {
  // Cleaning null yields every field at its default.
  return cleanPreferences(json::value());
}

Preferences readPreferences(const LocalKeyStore& storage) {
  json::value stored;
  if (auto text = storage.get(kPreferencesKey)) {
    json::error_code ec;
    stored = json::parse(*text, ec);
    // A missing key and invalid JSON both end as null, and so as the defaults; the result is an
    // immutable snapshot shared by its readers.
    if (ec) stored = nullptr;
  }
  return std::make_shared<const json::object>(cleanPreferences(stored));
}

// A per-project boolean wins over the global setting: with projectKeepCompleted {"p1": false} and
// keepCompleted true, p1 gives false and every other project true.
bool keepCompletedFor(const json::object& preferences, std::string_view projectId) {
  if (const json::value* map = preferences.if_contains("projectKeepCompleted"); map && map->is_object()) {
    if (const json::value* own = map->get_object().if_contains(projectId); own && own->is_bool()) {
      return own->get_bool();
    }
  }
  return storedTrue(preferences.if_contains("keepCompleted"));
}

std::string_view projectLayoutOf(const json::object& preferences, std::string_view projectId,
                                 bool defaultsToBoard) {
  if (const json::value* map = preferences.if_contains("projectLayout"); map && map->is_object()) {
    auto own = textIn(map->get_object().if_contains(projectId));
    // Any other stored value, or none, falls to the default the caller chose.
    if (own == "board") return "board";
    if (own == "list") return "list";
  }
  return defaultsToBoard ? "board" : "list";
}

std::string pageKeyOf(std::string_view path) {
  constexpr std::string_view kAppPrefix = "/app";
  // The prefix is stripped only as a whole segment. Examples: "/app/inbox/" gives "/inbox", "/app"
  // and "/" give "/today", and "/application" stays as it is.
  if (path.starts_with(kAppPrefix) && (path.size() == kAppPrefix.size() || path[kAppPrefix.size()] == '/')) {
    path.remove_prefix(kAppPrefix.size());
  }
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/today";
  return std::string(path);
}

std::string sectionKeyOf(std::string_view sectionId) {
  return "section:" + std::string(sectionId);
}

// Example: page key "/inbox" gives "section:none/inbox", while sectionKeyOf("abc") gives
// "section:abc".
std::string noSectionKeyOf(std::string_view pageKey) {
  return "section:none" + std::string(pageKey);
}

// Checks the section key, then the page key, then the global sort, then "manual"; an entry naming
// an unknown sort falls through to the next level.
std::string_view sortFor(const json::object& preferences, std::string_view pageKey,
                         std::optional<std::string_view> sectionKey) {
  if (const json::value* map = preferences.if_contains("sorts"); map && map->is_object()) {
    const json::object& sorts = map->get_object();
    auto valid = [&](std::string_view key) -> std::optional<std::string_view> {
      auto text = textIn(sorts.if_contains(key));
      if (text && contains(kTaskSorts, *text)) return text;
      return std::nullopt;
    };
    if (sectionKey) {
      if (auto s = valid(*sectionKey)) return *s;
    }
    if (auto s = valid(pageKey)) return *s;
  }
  auto global = textIn(preferences.if_contains("sort"));
  return global && contains(kTaskSorts, *global) ? *global : "manual";
}

// current_ is read from storage only here; afterwards it changes only through updatePreferences.
PreferencesStore::PreferencesStore(LocalKeyStore& storage)
    : storage_(storage), current_(readPreferences(storage)) {}

// Copies the shared_ptr under the lock; the snapshot it points to is const and stays as it was
// even after later updates.
Preferences PreferencesStore::getPreferences() const {
  std::lock_guard lock(mutex_);
  return current_;
}

Preferences PreferencesStore::updatePreferences(const json::object& patch) {
  // updateMutex_ serialises whole updates, so two concurrent patches cannot both start from the
  // same snapshot. The merge is shallow: a patch key replaces the whole field, so changing one
  // entry of a map field means sending the whole map, as the setters below do.
  std::lock_guard updateLock(updateMutex_);
  json::object merged = *getPreferences();
  for (const auto& [key, value] : patch) merged[key] = value;
  auto next = std::make_shared<const json::object>(cleanPreferences(merged));

  std::shared_ptr<Listener> hook;
  std::vector<std::shared_ptr<Listener>> listeners;
  {
    std::lock_guard lock(mutex_);
    // current_ is swapped before saving and set's result is ignored, so a save the quota refuses
    // still leaves the new preferences in effect for the session.
    current_ = next;
    hook = hook_;
    for (const auto& entry : listeners_) listeners.push_back(entry.second);
  }
  storage_.set(kPreferencesKey, json::serialize(*next));

  // The hook runs first, then the subscribers, all outside mutex_ so they can call getPreferences
  // or subscribe.
  if (hook && *hook) (*hook)(next);
  for (const auto& listener : listeners) {
    if (*listener) (*listener)(next);
  }
  return next;
}

PreferencesStore::Subscription PreferencesStore::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  Subscription id = nextSubscription_++;
  listeners_.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
  return id;
}

void PreferencesStore::unsubscribe(Subscription subscription) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const auto& entry) { return entry.first == subscription; });
}

// Only one hook is kept; a new one replaces the previous.
void PreferencesStore::setAppearanceHook(Listener hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::make_shared<Listener>(std::move(hook));
}

void PreferencesStore::setProjectKeepCompleted(std::string_view projectId, bool keep) {
  std::lock_guard updateLock(updateMutex_);
  // at() holds because cleanPreferences always writes an object here; the copy gets one entry set
  // and is sent back whole.
  json::object map = getPreferences()->at("projectKeepCompleted").as_object();
  map[projectId] = keep;
  updatePreferences(json::object{{"projectKeepCompleted", std::move(map)}});
}

void PreferencesStore::setProjectLayout(std::string_view projectId, std::string_view layout) {
  // The check comes before any lock or change, so a bad layout throws with the preferences
  // untouched.
  if (!contains(kLayouts, layout)) {
    throw VorselError(codes::kValidation, "Unknown project layout", {{"layout", "oneOf"}});
  }
  std::lock_guard updateLock(updateMutex_);
  json::object map = getPreferences()->at("projectLayout").as_object();
  map[projectId] = layout;
  updatePreferences(json::object{{"projectLayout", std::move(map)}});
}

void PreferencesStore::setSort(std::string_view viewKey, std::optional<std::string_view> sort) {
  if (sort && !contains(kTaskSorts, *sort)) {
    throw VorselError(codes::kValidation, "Unknown sort", {{"sort", "oneOf"}});
  }
  std::lock_guard updateLock(updateMutex_);
  json::object map = getPreferences()->at("sorts").as_object();
  // Without a sort the override is erased, so sortFor falls back to the next level for that key.
  if (sort) {
    map[viewKey] = *sort;
  } else {
    map.erase(viewKey);
  }
  updatePreferences(json::object{{"sorts", std::move(map)}});
}

}  // namespace vorsel
