/*
 * Builds the bridge commands for the app icon and autostart; the autostart commands are added only
 * in desktop mode.
 */
#include "integration/integration_commands.h"

#include "integration/autostart.h"

namespace vorsel::host {

std::vector<Command> integrationCommands(WindowHost& w, const EngineContext& ctx) {
  std::vector<Command> list;
  // w is captured by reference, so the WindowHost must outlive the returned commands. A missing or
  // non-string name is passed on as an empty string.
  list.push_back({"set_app_icon", RunsOn::Ui, [&w](BridgeCall& call, Reply reply) {
                    const json::value* name = call.args.if_contains("name");
                    w.setAppIcon(name && name->is_string() ? std::string(name->get_string()) : std::string());
                    reply(Outcome::success(nullptr));
                  }});
  if (ctx.mode != "desktop") return list;

  std::filesystem::path appData = ctx.appDataDirectory;
  auto answer = [](const Reply& reply, const std::optional<std::string>& error) {
    reply(error ? Outcome::failure(*error) : Outcome::success(nullptr));
  };
  // appData is copied so the commands do not depend on ctx. Each call rereads the places,
  // including the environment and /proc/self/exe, on the pool thread.
  list.push_back({"autostart_enable", RunsOn::Pool, [appData, answer](BridgeCall&, Reply reply) {
                    answer(reply, enableAutostart(autostartPlaces(appData)));
                  }});
  list.push_back({"autostart_disable", RunsOn::Pool, [appData, answer](BridgeCall&, Reply reply) {
                    answer(reply, disableAutostart(autostartPlaces(appData)));
                  }});
  list.push_back({"autostart_is_enabled", RunsOn::Pool, [appData](BridgeCall&, Reply reply) {
                    reply(Outcome::success(autostartEnabled(autostartPlaces(appData))));
                  }});
  return list;
}

}  // namespace vorsel::host
