/*
 * Carries the synced subset of appearance preferences between this device and the server, keyed by
 * a per-user version stored locally. push sends a snapshot and records the version the server
 * answers with. pull fetches the server's look and, only when its version differs from the
 * recorded one, validates it field by field through lookPatch and applies the result. A pull
 * answered while any push is in flight is dropped and reissued once the pushes settle, so an
 * answer that may predate the push is never applied.
 */
#include "appearance/appearance_sync.h"

#include "sync/contract.h"

#include <algorithm>
#include <array>

namespace vorsel {

namespace {

// The fourteen preference fields that sync; no other field is sent.
constexpr std::array<std::string_view, 14> kSynced = {
    "scheme",   "accent",      "pearl",          "base",      "density",      "motion",       "checkShape",
    "radius",   "font",        "cloudLinkStyle", "cloudLook", "projectBlocks", "sidebarIcons", "sidebarIconsBig"};

// Fields taken from a pulled look only when the value is one of the stored field's own words: the
// defaults tell which words are valid, so a value is valid exactly when cleaning keeps it.
constexpr std::array<std::string_view, 6> kWordFields = {"base", "density", "checkShape", "radius", "font",
                                                         "cloudLinkStyle"};
constexpr std::array<std::string_view, 3> kFlagFields = {"projectBlocks", "sidebarIcons", "sidebarIconsBig"};

// One stored version per user, so a different account never matches another user's version.
std::string versionKey(std::string_view userId) { return std::string(kAppearanceVersionPrefix) + std::string(userId); }

}  // namespace

// Copies the synced fields as stored, without validation; missing fields are left out rather than
// sent as defaults.
json::object appearanceSnapshot(const json::object& preferences) {
  json::object out;
  for (auto field : kSynced)
    if (const json::value* v = preferences.if_contains(field)) out[field] = *v;
  return out;
}

// Keeps only the valid fields of a pulled look; invalid or missing ones are left out so the local
// value stays. Scheme accepts any string because resolveScheme treats unknown values as system.
json::object lookPatch(const json::object& look) {
  json::object patch;
  if (const json::value* scheme = look.if_contains("scheme"); scheme && scheme->is_string()) patch["scheme"] = *scheme;
  if (const json::value* accent = look.if_contains("accent"); accent && isAccentValue(*accent)) patch["accent"] = *accent;
  if (const json::value* pearl = look.if_contains("pearl")) patch["pearl"] = cleanPearl(*pearl);
  for (auto field : kWordFields) {
    const json::value* v = look.if_contains(field);
    if (!v || !v->is_string()) continue;
    // Cleaning a record holding only this value keeps it exactly when it is valid.
    json::object probe{{field, *v}};
    // A word outside the field's known set is cleaned to some other value, so the comparison fails
    // and the field is dropped.
    if (cleanPreferences(probe).at(field) == *v) patch[field] = *v;
  }
  if (const json::value* motion = look.if_contains("motion"); motion && motion->is_object())
    patch["motion"] = cleanMotion(*motion);
  if (const json::value* cloud = look.if_contains("cloudLook"); cloud && cloud->is_object())
    patch["cloudLook"] = readCloudLook(*cloud);
  for (auto field : kFlagFields)
    if (const json::value* v = look.if_contains(field); v && v->is_bool()) patch[field] = *v;
  return patch;
}

// Both keys must be present, and each may be null, which leaves its optional empty. {"version":
// null, "look": null} parses, while a numeric version or a missing look rejects the whole answer.
std::optional<AppearanceAnswer> readAppearanceAnswer(std::string_view body) {
  json::error_code ec;
  json::value v = json::parse(body, ec);
  if (ec || !v.is_object()) return std::nullopt;
  const json::object& o = v.get_object();
  const json::value* version = o.if_contains("version");
  const json::value* look = o.if_contains("look");
  if (!version || !look) return std::nullopt;
  if (!version->is_string() && !version->is_null()) return std::nullopt;
  if (!look->is_object() && !look->is_null()) return std::nullopt;
  AppearanceAnswer answer;
  if (version->is_string()) answer.version = std::string(version->get_string());
  if (look->is_object()) answer.look = look->get_object();
  return answer;
}

AppearanceSync::AppearanceSync(ApiClient& api, PreferencesStore& preferences, LocalKeyStore& storage)
    : api_(api), preferences_(preferences), storage_(storage) {}

// Objects come only as shared_ptr, which weak_from_this in push and pull needs; without one the
// weak pointer is empty and every answer is ignored.
std::shared_ptr<AppearanceSync> AppearanceSync::create(ApiClient& api, PreferencesStore& preferences,
                                                       LocalKeyStore& storage) {
  return std::shared_ptr<AppearanceSync>(new AppearanceSync(api, preferences, storage));
}

void AppearanceSync::push(const std::string& userId, std::function<void(std::optional<std::string>)> done) {
  json::value snapshot = appearanceSnapshot(*preferences_.getPreferences());
  // pushing_ counts requests in flight; it is raised before the call so that a pull answered
  // meanwhile already sees it.
  ++pushing_;
  api_.call("POST", contract::paths::kAppearance, std::move(snapshot),
            [weak = weak_from_this(), userId, done = std::move(done)](HttpOutcome outcome) {
              auto self = weak.lock();
              if (!self) return;
              std::optional<AppearanceAnswer> answer;
              if (outcome.response && outcome.response->ok()) answer = readAppearanceAnswer(outcome.response->body);
              if (answer && answer->version) self->storage_.set(versionKey(userId), *answer->version);
              if (--self->pushing_ == 0) {
                // Queued pulls are moved out before they run, so any work they queue lands in a
                // fresh list.
                auto waiting = std::move(self->afterPush_);
                self->afterPush_.clear();
                for (auto& again : waiting) again();
              }
              // done receives the new version, an empty string when the server answered with a
              // null version, or nothing on failure; it is not called once the object is gone.
              if (!answer) return done(std::nullopt);
              done(answer->version.value_or(""));
            });
}

void AppearanceSync::pull(const std::string& userId, std::function<void(bool)> done) {
  auto weak = weak_from_this();
  api_.call("GET", contract::paths::kAppearance, std::nullopt, [weak, userId, done = std::move(done)](HttpOutcome outcome) {
    auto self = weak.lock();
    if (!self) return;
    auto finish = [&done](bool applied) {
      if (done) done(applied);
    };
    // A push still in flight makes this answer stale, so it is dropped and the whole request
    // reissued after the last push completes.
    if (self->pushing_ > 0) {
      self->afterPush_.push_back([weak, userId, done = std::move(done)]() mutable {
        if (auto again = weak.lock()) again->pull(userId, std::move(done));
      });
      return;
    }
    if (!outcome.response || !outcome.response->ok()) return finish(false);
    auto answer = readAppearanceAnswer(outcome.response->body);
    if (!answer || !answer->version || !answer->look) return finish(false);
    const std::string key = versionKey(userId);
    // An unchanged version means nothing new; storing the version before applying the patch also
    // skips a repeat answer.
    if (self->storage_.get(key) == answer->version) return finish(false);
    self->storage_.set(key, *answer->version);
    json::object patch = lookPatch(*answer->look);
    if (!patch.empty()) self->preferences_.updatePreferences(patch);
    finish(true);
  });
}

}  // namespace vorsel
