// Window-state persistence: the last size, position, maximised, decorated and full-screen state of
// every window, kept by label in ".window-state.json" in the app data directory. Visibility is never
// stored. Values are plain data; the window set reads them when it creates a window and writes them
// as windows change.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vorsel::host {

inline constexpr const char* kWindowStateFile = ".window-state.json";

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const WindowGeometry&) const = default;
};

using WindowStates = std::map<std::string, WindowGeometry>;

// Reads the file; a missing, unreadable or malformed file, or a malformed entry, reads as nothing
// for that part (entries with a non-positive size are dropped).
WindowStates loadWindowStates(const std::filesystem::path& file);

// Writes the whole set through a temporary file and a rename, so a crash leaves the old file or the
// new one. Creates the directory first. Returns false when the write failed.
bool saveWindowStates(const std::filesystem::path& file, const WindowStates& states);

}  // namespace vorsel::host
