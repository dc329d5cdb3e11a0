// Hands an address to the desktop's handler (xdg-open, or $VORSEL_URL_OPENER), started with an
// argument vector so the address is never read by a shell.
#pragma once

#include <optional>
#include <string>

namespace vorsel::host::platform {

// Nothing on success, else the start failure's text. Does not wait for the handler.
std::optional<std::string> openWithSystem(const std::string& url);

}  // namespace vorsel::host::platform
