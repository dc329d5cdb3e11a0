// The program's compiled-in identity.
#pragma once

#include <string_view>

namespace vorsel::host {

inline constexpr std::string_view kProductName = "Vorsel";
inline constexpr std::string_view kIdentifier = "app.vorsel.desktop";
inline constexpr std::string_view kVersion = "1.0.140";
inline constexpr std::string_view kStartPage = "index.html";

// The fatal message when the event loop cannot run.
inline constexpr std::string_view kFatalMessage = "error while running Vorsel";

}  // namespace vorsel::host
