// The preferences record: every per-device user choice in one validated JSON object, kept in local
// storage under "vorsel:preferences".
//
// Reading is field by field: a stored value that fails its field's rule reads as that field's
// default while the valid fields are kept, and a stored text that is not JSON reads as all defaults.
// The cleaned object always holds every field, in the stored order, and is handed to pages as is.
//
// The stored form is also validated on the way in: an update is merged into the current object and
// cleaned before it is kept and written, so memory always equals what the next load will read.
#pragma once

#include <array>
#include <boost/json.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prefs/local_keys.h"

namespace vorsel {

namespace json = boost::json;

// An immutable preferences object; a change makes a new one, so holders may compare pointers.
using Preferences = std::shared_ptr<const json::object>;

inline constexpr std::string_view kPreferencesKey = "vorsel:preferences";

// Named accents, in picker order.
inline constexpr std::array<std::string_view, 12> kNamedAccents = {"volt",  "ember",    "coral", "berry",
                                                                   "iris",  "ocean",    "teal",  "moss",
                                                                   "amber", "graphite", "white", "black"};

// Motion kinds in settings order. `settingsPop` is opt-in (off unless listed in `on`); every other
// kind is on unless listed in `off`.
inline constexpr std::array<std::string_view, 12> kMotionKinds = {
    "screens",  "dialogs", "settingsPop", "taskCheck",  "taskRows", "drag",
    "progress", "toasts",  "buttons",     "cloudFloat", "cloudSky", "tabBar"};
inline constexpr std::array<std::string_view, 1> kOptInMotionKinds = {"settingsPop"};

// Task orders of a list.
inline constexpr std::array<std::string_view, 4> kTaskSorts = {"manual", "time", "priority", "name"};

// ---- Field rules shared with the appearance sync and the notes cloud ----

// A named accent or "#" and six hexadecimal digits (any case).
bool isAccentValue(std::string_view value);
bool isAccentValue(const json::value& value);

// Pearl list: valid accent values only, duplicates removed ignoring case (the first kept), cut at
// four; fewer than two left gives the empty list (pearl off). Anything but an array is empty.
json::array cleanPearl(const json::value& stored);

// Motion settings {all, off, on}: not an object gives the default {all: true, off: [], on: []};
// `all` is true unless stored false; `off` keeps the known kinds, in the known order; `on` keeps the
// known opt-in kinds.
json::object cleanMotion(const json::value& stored);

// Notes-cloud look: anything but an object gives the defaults; `view` and `font` outside their lists
// become `cards` and `app`; `labels`, `wikiLinks` and `lines` are true unless stored false; a colour
// that is not "#" and six hex digits becomes "" (valid ones are lower-cased); a numeric field that is
// not a finite number becomes null (never moved) and a finite one is clamped to its range.
json::object readCloudLook(const json::value& stored);

// A numeric field of a cleaned look: its stored value, or the field's default when it is null.
// Nothing when `field` is not a numeric look field.
std::optional<double> cloudLookNumber(const json::object& look, std::string_view field);

// ---- The record ----

// All fields at their defaults.
json::object defaultPreferences();

// The cleaned record of a stored value (anything but an object reads as all defaults).
json::object cleanPreferences(const json::value& stored);

// The stored record as a window reads it once when it mounts (the quick and mini windows use this
// directly; they never see later changes).
Preferences readPreferences(const LocalKeyStore& storage);

// The effective keep-completed flag of a project: its entry in `projectKeepCompleted`, else
// `keepCompleted`.
bool keepCompletedFor(const json::object& preferences, std::string_view projectId);

// A project's layout: its entry in `projectLayout`, else `board` when the project defaults to the
// board, else `list`.
std::string_view projectLayoutOf(const json::object& preferences, std::string_view projectId,
                                 bool defaultsToBoard = false);

// ---- View keys of `sorts` ----

// The page key of a page path: a leading "/app" segment and any trailing slashes removed; an empty
// result is "/today".
std::string pageKeyOf(std::string_view path);
// "section:" followed by the section id.
std::string sectionKeyOf(std::string_view sectionId);
// The no-section group of a page: "section:none" followed by the page key.
std::string noSectionKeyOf(std::string_view pageKey);

// The order of a list, first found: the section key's entry (when the list is a section group),
// the page key's entry, the global `sort`.
std::string_view sortFor(const json::object& preferences, std::string_view pageKey,
                         std::optional<std::string_view> sectionKey = std::nullopt);

// ---- The store ----

// The preferences of the main window's session: read and validated once, kept in memory, written
// through to local storage on every change (write failures ignored). Safe from any thread.
// Updates are serialised and listeners run on the updating thread, in update order, after the change
// is visible; a listener may itself update (the nested update notifies before the outer one ends)
// but must not wait for another thread that updates.
class PreferencesStore {
 public:
  using Listener = std::function<void(const Preferences&)>;
  using Subscription = std::uint64_t;

  explicit PreferencesStore(LocalKeyStore& storage);

  // The current record.
  Preferences getPreferences() const;

  // Merges `patch` into the record (top-level fields replace, nested objects are replaced whole),
  // cleans the result, writes it back, re-applies the appearance and notifies every subscriber.
  // Returns the new record.
  Preferences updatePreferences(const json::object& patch);

  Subscription subscribe(Listener listener);
  void unsubscribe(Subscription subscription);

  // Runs after every update, before the subscribers: the appearance attributes are re-applied here.
  void setAppearanceHook(Listener hook);

  // Sets a project's keep-completed override and writes the whole map back.
  void setProjectKeepCompleted(std::string_view projectId, bool keep);

  // Sets a project's layout (`list` or `board`) and writes the whole map back. Throws VorselError
  // (VALIDATION_ERROR) for any other layout.
  void setProjectLayout(std::string_view projectId, std::string_view layout);

  // Sets the order of a view key (a page or section key); nothing removes the key so that the list
  // falls back to the next rule. Throws VorselError (VALIDATION_ERROR) for an unknown order.
  void setSort(std::string_view viewKey, std::optional<std::string_view> sort);

 private:
  LocalKeyStore& storage_;
  mutable std::mutex mutex_;          // guards current_, listeners_, hook_
  std::recursive_mutex updateMutex_;  // one read-merge-write-notify at a time; listeners may update
  Preferences current_;
  std::vector<std::pair<Subscription, std::shared_ptr<Listener>>> listeners_;
  std::shared_ptr<Listener> hook_;
  Subscription nextSubscription_ = 1;
};

}  // namespace vorsel
