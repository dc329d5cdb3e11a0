// The built pages and the content policy they run under. Pages are served only from the build's
// page directory, in the windows through the "vorsel" scheme and in browser mode over loopback HTTP.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel::host {

// The directory holding the built pages: $VORSEL_WEB_DIST when set, else PREFIX/share/vorsel/web
// beside an installed program (PREFIX/bin/vorsel), else the one the build was configured with.
std::filesystem::path pagesDirectory();

// The file that answers a request path ("/index.html", "/assets/x.js", "/notes"). Paths with ".."
// or other escapes are refused; a path whose last segment has no extension is a page route and is
// answered with the boot page. Nothing when no such file exists.
std::optional<std::filesystem::path> resolvePage(const std::filesystem::path& root, std::string_view requestPath);

// The content type for a file name.
std::string_view contentTypeFor(const std::filesystem::path& file);

// The content policy of every page. `bridgeSources` are the bridge's own scheme or origin (for
// connect-src), `serviceOrigin` the configured service.
std::string contentPolicy(std::string_view serviceOrigin, std::string_view bridgeSources);

}  // namespace vorsel::host
