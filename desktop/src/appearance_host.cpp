/*
 * Offers appearance preferences as bridge commands and forwards each preference change as a
 * "preferences.changed" event. `create` requires preferences and storage, builds the sync only
 * when an API is given, and subscribes through a weak pointer, so the callback does nothing once
 * the host is gone; the destructor unsubscribes. Each command reads the current preferences,
 * builds either the computed appearance or a patch from the call's arguments, and replies. A patch
 * goes through `updatePreferences`, and the stored record becomes the reply. Pulling and pushing
 * both need the sync and a signed-in user id.
 */
#include "appearance_host.h"

#include "appearance/appearance.h"
#include "appearance/appearance_sync.h"
#include "model/errors.h"
#include "prefs/preferences.h"

#include <algorithm>
#include <stdexcept>

namespace vorsel::host {

namespace {

bool flag(const json::object& args, std::string_view key, bool fallback = false) {
  const json::value* v = args.if_contains(key);
  // An absent or non-boolean argument yields the fallback, so "systemDark": "yes" reads as false.
  return v && v->is_bool() ? v->get_bool() : fallback;
}

std::string text(const json::object& args, std::string_view key) {
  const json::value* v = args.if_contains(key);
  // A missing or non-string argument is a validation error naming the key; an empty string is
  // accepted.
  if (!v || !v->is_string()) throw VorselError(codes::kValidation, std::string(key) + " is required", {{std::string(key), "required"}});
  return std::string(v->get_string());
}

}  // namespace

AppearanceHost::AppearanceHost(AppearanceHostOptions options) : options_(std::move(options)) {}

std::shared_ptr<AppearanceHost> AppearanceHost::create(AppearanceHostOptions options) {
  if (!options.preferences || !options.storage) throw std::invalid_argument("the appearance host needs preferences and storage");
  auto host = std::shared_ptr<AppearanceHost>(new AppearanceHost(std::move(options)));
  if (host->options_.api) host->sync_ = AppearanceSync::create(*host->options_.api, *host->options_.preferences, *host->options_.storage);
  // The subscription holds only a weak reference, so the preferences it is registered with do not
  // keep the host alive.
  std::weak_ptr<AppearanceHost> weak = host;
  host->subscription_ = host->options_.preferences->subscribe([weak](const Preferences& preferences) {
    auto self = weak.lock();
    if (self && self->options_.emit) self->options_.emit("preferences.changed", json::object{{"preferences", *preferences}});
  });
  return host;
}

AppearanceHost::~AppearanceHost() { options_.preferences->unsubscribe(subscription_); }

void AppearanceHost::pull() {
  if (!sync_ || !options_.userId) return;
  if (auto user = options_.userId()) sync_->pull(*user);
}

std::vector<Command> AppearanceHost::commands() {
  // Commands capture a weak reference to the host rather than the host itself.
  std::weak_ptr<AppearanceHost> weak = weak_from_this();
  std::vector<Command> list;
  auto add = [&list, weak](std::string name, std::function<void(AppearanceHost&, BridgeCall&, Reply)> run) {
    list.push_back(engineCommand(weak, std::move(name), std::move(run)));
  };
  // Applies a preferences patch and answers the stored record.
  auto update = [](AppearanceHost& h, const json::object& patch, const Reply& reply) {
    reply(Outcome::success(json::value(*h.options_.preferences->updatePreferences(patch))));
  };

  add("appearance.get", [](AppearanceHost& h, BridgeCall& call, Reply reply) {
    auto preferences = h.options_.preferences->getPreferences();
    reply(Outcome::success(
        computeAppearance(*preferences, flag(call.args, "systemDark"), flag(call.args, "systemReducedMotion"))));
  });

  add("appearance.pickers", [](AppearanceHost&, BridgeCall& call, Reply reply) {
    reply(Outcome::success(appearancePickers(flag(call.args, "dark") ? Scheme::Dark : Scheme::Light)));
  });

  add("appearance.pickAccent", [update](AppearanceHost& h, BridgeCall& call, Reply reply) {
    std::string value = text(call.args, "value");
    json::object patch = pickAccent(*h.options_.preferences->getPreferences(), value);
    // An empty patch means the value is not an accent, and it is rejected before anything is
    // written.
    if (patch.empty()) throw VorselError(codes::kValidation, "not an accent colour", {{"value", "accent"}});
    update(h, patch, reply);
  });

  add("appearance.setPearl", [update](AppearanceHost& h, BridgeCall& call, Reply reply) {
    update(h, switchPearl(*h.options_.preferences->getPreferences(), flag(call.args, "on")), reply);
  });

  add("appearance.setMotionKind", [update](AppearanceHost& h, BridgeCall& call, Reply reply) {
    std::string kind = text(call.args, "kind");
    // The kind is checked against the known list before a patch is built.
    if (std::find(kMotionKinds.begin(), kMotionKinds.end(), kind) == kMotionKinds.end())
      throw VorselError(codes::kValidation, "unknown animation kind", {{"kind", "enum"}});
    update(h, switchMotionKind(*h.options_.preferences->getPreferences(), kind, flag(call.args, "on")), reply);
  });

  add("appearance.push", [](AppearanceHost& h, BridgeCall&, Reply reply) {
    auto user = h.options_.userId ? h.options_.userId() : std::nullopt;
    // Fails as unauthenticated when no API was given (no sync) or nobody is signed in. An empty
    // version in the callback becomes an unavailable failure.
    if (!h.sync_ || !user) throw VorselError(codes::kUnauthenticated, "nobody is signed in");
    h.sync_->push(*user, [reply](std::optional<std::string> version) {
      if (!version) return reply(Outcome::failure(VorselError(codes::kUnavailable, "the appearance was not sent").toJson()));
      reply(Outcome::success(json::object{{"version", *version}}));
    });
  });

  return list;
}

}  // namespace vorsel::host
