/*
 * Locates the built web pages, maps request paths onto files inside them, names each file's
 * content type and builds the content-security policy sent with them. pagesDirectory picks a root
 * from the environment, an installed layout or the build default, and resolvePage is given that
 * root for each request. contentTypeFor labels the file resolvePage returns. contentPolicy does
 * not look at the files and depends only on the two strings passed to it.
 */
#include "pages.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#ifndef VORSEL_WEB_DIST_DEFAULT
#define VORSEL_WEB_DIST_DEFAULT "web/dist"
#endif

namespace vorsel::host {

namespace fs = std::filesystem;

fs::path pagesDirectory() {
  // An empty VORSEL_WEB_DIST counts as unset, so the lookup falls through to the installed layout.
  if (const char* dir = std::getenv("VORSEL_WEB_DIST"); dir && *dir) return dir;
  // An installed program (PREFIX/bin/vorsel) carries its pages in PREFIX/share/vorsel/web.
  std::error_code ec;
  // When /proc/self/exe can't be read, the error code is set and the installed layout is skipped.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path installed = self.parent_path().parent_path() / "share" / "vorsel" / "web";
    // The installed directory is used only when it already holds index.html; otherwise the
    // configured default is returned.
    if (fs::is_regular_file(installed / "index.html", ec)) return installed;
  }
  return VORSEL_WEB_DIST_DEFAULT;
}

std::optional<fs::path> resolvePage(const fs::path& root, std::string_view requestPath) {
  // The query and fragment are cut off first, so "/assets/x.js?v=2#top" becomes "/assets/x.js".
  std::string_view path = requestPath.substr(0, requestPath.find_first_of("?#"));
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    // Leading, doubled and trailing slashes yield empty segments, which are skipped like ".";
    // "/a//b/" gives {"a","b"}.
    if (segment.empty() || segment == ".") continue;
    if (segment == ".." || segment.find('\\') != std::string_view::npos ||
        segment.find('\0') != std::string_view::npos || segment.starts_with('.')) {
      return std::nullopt;
    }
    segments.push_back(segment);
  }
  fs::path file = root;
  for (auto s : segments) file /= std::string(s);
  // This replaces the path built above: "/notes/today" has no dot in its last segment and maps to
  // root/index.html, as does "/" with no segments at all.
  if (segments.empty() || segments.back().find('.') == std::string_view::npos) file = root / "index.html";
  std::error_code ec;
  // A directory, such as a request for "/assets", or a missing file gives nothing.
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

std::string_view contentTypeFor(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json" || ext == ".map") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  if (ext == ".ttf") return "font/ttf";
  if (ext == ".mp3") return "audio/mpeg";
  if (ext == ".ogg") return "audio/ogg";
  if (ext == ".wav") return "audio/wav";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  // Unknown or missing extensions fall back to a generic binary type; the comparison is
  // case-sensitive, so ".PNG" lands here.
  return "application/octet-stream";
}

namespace {
// "https://host" → "wss://host", "http://host" → "ws://host".
std::string socketOrigin(std::string_view origin) {
  if (origin.starts_with("https://")) return "wss://" + std::string(origin.substr(8));
  if (origin.starts_with("http://")) return "ws://" + std::string(origin.substr(7));
  // Any other scheme yields an empty string, which only leaves an extra space in connect-src.
  return {};
}
}  // namespace

std::string contentPolicy(std::string_view serviceOrigin, std::string_view bridgeSources) {
  const std::string service(serviceOrigin);
  const std::string serviceSocket = socketOrigin(serviceOrigin);
  const std::string dev = "http://localhost:8787 http://127.0.0.1:8787";
  std::string policy;
  policy += "default-src 'self'; ";
  policy += "script-src 'self' 'wasm-unsafe-eval'; ";
  policy += "style-src 'self' 'unsafe-inline'; ";
  policy += "img-src 'self' data: blob: " + service + " " + dev + "; ";
  policy += "font-src 'self' data:; ";
  policy += "media-src 'self' data: blob:; ";
  policy += "worker-src 'self' blob:; ";
  // After the named sources, connect-src ends with the bare schemes https: and wss:, which admit
  // any secure remote endpoint.
  policy += "connect-src 'self' " + std::string(bridgeSources) + " " + service + " " + serviceSocket + " " + dev +
            " ws://localhost:8787 ws://127.0.0.1:8787 https: wss:";
  return policy;
}

}  // namespace vorsel::host
