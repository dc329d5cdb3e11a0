// Small files of the app data directory (the directory itself is the engine's appDataDirectory()).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel::host::platform {

// The directory for per-session sockets: $XDG_RUNTIME_DIR, else a private directory under the
// system's temporary directory owned by this user. Created (mode 0700) when missing; empty when
// that name is taken by anything but a directory of this user's with mode 0700.
std::filesystem::path runtimeDirectory();

// The whole content of a file of at most `limit` bytes; nothing when it is missing, unreadable or
// larger.
std::optional<std::string> readSmallFile(const std::filesystem::path& file, std::size_t limit = 1 << 20);

// Creates the parent directories, writes `content` to a temporary file beside `file` and renames it
// over `file`. Returns false on any failure (the old file is left as it was).
bool writeFileAtomically(const std::filesystem::path& file, std::string_view content);

// Writes `content` to `file` in place, replacing it; creates the parent directories first.
bool writeFile(const std::filesystem::path& file, std::string_view content);

}  // namespace vorsel::host::platform
