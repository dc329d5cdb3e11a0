/*
 * Reads and writes the per-label window geometry map as one JSON object keyed by label, each value
 * holding x, y, width, height and three flags. Loading never reports an error: failures give an
 * empty or partial map. Saving rewrites the whole object in one atomic write.
 */
#include "window_state.h"

#include "platform/files.h"

#include <boost/json.hpp>

namespace vorsel::host {

namespace json = boost::json;

WindowStates loadWindowStates(const std::filesystem::path& file) {
  WindowStates out;
  auto text = platform::readSmallFile(file);
  if (!text) return out;
  boost::system::error_code ec;
  json::value doc = json::parse(*text, ec);
  if (ec || !doc.is_object()) return out;
  for (const auto& [label, entry] : doc.get_object()) {
    if (!entry.is_object()) continue;
    const auto& o = entry.get_object();
    auto integer = [&](const char* key, int& into) {
      const auto* v = o.if_contains(key);
      // Only JSON integers pass, so a width of 10.5 or "10" makes the whole entry skipped.
      if (!v || !v->is_int64()) return false;
      into = static_cast<int>(v->get_int64());
      return true;
    };
    auto flag = [&](const char* key, bool& into) {
      // A missing or non-boolean flag keeps the struct default: decorated true, the others false.
      if (const auto* v = o.if_contains(key); v && v->is_bool()) into = v->get_bool();
    };
    WindowGeometry g;
    // Size is checked before position, so {"width":0,"height":300,...} is dropped whatever its x
    // and y.
    if (!integer("width", g.width) || !integer("height", g.height) || g.width <= 0 || g.height <= 0) continue;
    if (!integer("x", g.x) || !integer("y", g.y)) continue;
    flag("maximized", g.maximized);
    flag("decorated", g.decorated);
    flag("fullscreen", g.fullscreen);
    // The key is copied into a std::string because the JSON object's key is only a view into the
    // document.
    out.emplace(std::string(label), g);
  }
  return out;
}

bool saveWindowStates(const std::filesystem::path& file, const WindowStates& states) {
  json::object doc;
  for (const auto& [label, g] : states) {
    doc[label] = json::object{{"x", g.x},
                              {"y", g.y},
                              {"width", g.width},
                              {"height", g.height},
                              {"maximized", g.maximized},
                              {"decorated", g.decorated},
                              {"fullscreen", g.fullscreen}};
  }
  return platform::writeFileAtomically(file, json::serialize(doc));
}

}  // namespace vorsel::host
