// Syncing the appearance to the account's other devices.
//
// The service keeps one look per account with a version. A device sends its look only when the
// user asks (push); it reads the account's look (pull) when the realtime channel says it changed,
// when the channel becomes ready, on the slow poll and whenever the window comes back into view.
// A pulled look is applied only when its version differs from the one this device last applied or
// pushed, which is kept under "vorsel:appearance-version:" + the user id; so a device never
// re-applies its own push, and a look is applied once even if local choices drift from it later.
//
// The app icon and the language are never synced.
//
// Threads: engine loop; completions run there.
#pragma once

#include "prefs/local_keys.h"
#include "prefs/preferences.h"
#include "session/api_client.h"

#include <boost/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

inline constexpr std::string_view kAppearanceVersionPrefix = "vorsel:appearance-version:";

// The synced fields of the preferences, in this order: scheme, accent, pearl, base, density,
// motion, checkShape, radius, font, cloudLinkStyle, cloudLook, projectBlocks, sidebarIcons,
// sidebarIconsBig.
json::object appearanceSnapshot(const json::object& preferences);

// The preferences patch of a look read from the service: each field only when it is valid here
// (scheme when given; accent when a named accent or hex; pearl cleaned; base, density, check
// shape, radius, font and link style when in their lists; motion and cloud look cleaned; the three
// booleans when they are booleans). Unknown fields, from a newer device, are left out.
json::object lookPatch(const json::object& look);

// The service's answer {version: text or null, look: object or null}; nothing when it has another
// shape.
struct AppearanceAnswer {
  std::optional<std::string> version;
  std::optional<json::object> look;
};
std::optional<AppearanceAnswer> readAppearanceAnswer(std::string_view body);

class AppearanceSync : public std::enable_shared_from_this<AppearanceSync> {
 public:
  // All three must outlive this object; an answer that arrives after it is gone is dropped.
  static std::shared_ptr<AppearanceSync> create(ApiClient& api, PreferencesStore& preferences, LocalKeyStore& storage);

  // Sends this device's look; `done` gets the version the service gave it, or nothing on any
  // failure (no network, a refused call, an answer of another shape). The version is stored.
  void push(const std::string& userId, std::function<void(std::optional<std::string> version)> done);

  // Reads the account's look and applies it when its version is new; `done` (optional) hears
  // whether it was applied. Every failure is silent. An answer that comes while a push is on its
  // way is not judged then (the service may already hold the pushed look under a version this
  // device has not heard yet): the look is read again once the push has answered.
  void pull(const std::string& userId, std::function<void(bool applied)> done = {});

 private:
  AppearanceSync(ApiClient& api, PreferencesStore& preferences, LocalKeyStore& storage);

  ApiClient& api_;
  PreferencesStore& preferences_;
  LocalKeyStore& storage_;
  int pushing_ = 0;
  std::vector<std::function<void()>> afterPush_;
};

}  // namespace vorsel
