// The native commands of the desktop integration:
//
//   set_app_icon          {name} → null     switches the app icon variant of the windows, the tray and
//                                           the desktop entries that start the program
//   autostart_enable      → null            starting with the user's session on ("cannot write …")
//   autostart_disable     → null
//   autostart_is_enabled  → boolean
//
// Autostart exists only in the desktop program; browser mode has no session to start with.
#pragma once

#include "bridge/commands.h"

#include <vector>

namespace vorsel::host {

std::vector<Command> integrationCommands(WindowHost& windows, const EngineContext& engine);

}  // namespace vorsel::host
