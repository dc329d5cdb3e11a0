// The appearance side of the host: what a window applies to its document, the accent picker and the
// motion switches of the settings, and the syncing of the look with the account's other devices.
// Pages reach it through these engine calls:
//
//   appearance.get           {systemDark, systemReducedMotion} → {scheme, themeColor, tokens, attributes}
//   appearance.pickers       {dark} → {bases, accents}  what the base and accent pickers draw
//   appearance.pickAccent    {value} → preferences     a swatch or custom colour in the accent picker
//   appearance.setPearl      {on} → preferences
//   appearance.setMotionKind {kind, on} → preferences
//   appearance.push          → {version}               sends this device's look to the account
//
// and hear "preferences.changed" {preferences} after every change of the preferences, whoever made
// it (a settings row, a pulled look), so the frame re-applies the look without a reload.
//
// Threads: the calls run on the engine loop; `pull` must be called there too. The event is sent from
// the thread that changed the preferences.
#pragma once

#include "bridge/commands.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {
class ApiClient;
class AppearanceSync;
class LocalKeyStore;
class PreferencesStore;
}  // namespace vorsel

namespace vorsel::host {

struct AppearanceHostOptions {
  PreferencesStore* preferences = nullptr;  // required; outlives the host
  LocalKeyStore* storage = nullptr;         // required; outlives the host
  std::shared_ptr<ApiClient> api;           // the service; no sync without it
  // The signed-in user, or nothing.
  std::function<std::optional<std::string>()> userId;
  // Sends an event to the frame windows.
  std::function<void(std::string_view event, const json::value& payload)> emit;
};

class AppearanceHost : public std::enable_shared_from_this<AppearanceHost> {
 public:
  static std::shared_ptr<AppearanceHost> create(AppearanceHostOptions options);
  ~AppearanceHost();
  AppearanceHost(const AppearanceHost&) = delete;
  AppearanceHost& operator=(const AppearanceHost&) = delete;

  // Reads the account's look and applies it when it is new (failures are silent). Nothing when
  // nobody is signed in.
  void pull();

  std::vector<Command> commands();

 private:
  explicit AppearanceHost(AppearanceHostOptions options);

  AppearanceHostOptions options_;
  std::shared_ptr<AppearanceSync> sync_;
  std::uint64_t subscription_ = 0;
};

}  // namespace vorsel::host
