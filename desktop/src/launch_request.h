// LaunchRequest: what one launch of the program asks for, whether it is the process's own start or a
// later launch forwarded to the running instance.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorsel::host {

// Nothing to open; bring the main window forward.
struct ShowMain {
  bool operator==(const ShowMain&) const = default;
};
// "--notes" was given and no file survived: open or focus the notepad.
struct OpenNotepad {
  bool operator==(const OpenNotepad&) const = default;
};
// Existing regular files to open as text windows, in argument order; never empty.
struct OpenFiles {
  std::vector<std::filesystem::path> paths;
  bool operator==(const OpenFiles&) const = default;
};

using LaunchRequest = std::variant<ShowMain, OpenNotepad, OpenFiles>;

// Reads a full argument vector (program path first). Switches ("--" prefix) are dropped; each other
// argument is a path, joined to `workingDirectory` when it is relative and one came with the launch;
// only paths naming an existing regular file are kept. Touches the file system (stat only).
LaunchRequest interpretLaunch(const std::vector<std::string>& argv,
                              const std::optional<std::filesystem::path>& workingDirectory);

// Whether two paths name the same file for the "already open" test: compared component by
// component after dropping "." components and redundant separators; letter case matters.
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b);

// A short text for logs and the test hook: "ShowMain", "OpenNotepad", "OpenFiles".
std::string launchKind(const LaunchRequest& request);

}  // namespace vorsel::host
