// Reading and saving whole plain-text files for the text windows. Error texts are the operating
// system's own ("Permission denied", "No such file or directory"). Safe on any thread; callers
// that share a file serialise their saves themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel::host::platform {

// The suffix of the temporary file a save writes beside its target ("a.txt" → "a.txt.vorsel-tmp").
inline constexpr std::string_view kSaveTempSuffix = ".vorsel-tmp";

struct FileRead {
  std::string bytes;
  bool tooLarge = false;             // the file holds more than the limit
  std::optional<std::string> error;  // it could not be read
};

// The whole content of a regular file of at most `limit` bytes.
FileRead readWholeFile(const std::filesystem::path& path, std::uintmax_t limit);

struct SaveHooks {
  // Runs once the temporary file is written and synced, just before it is renamed over the target.
  std::function<void(const std::filesystem::path& temp)> beforeRename;
};

// Saves `bytes` as `path` without ever leaving a half-written file behind:
//
//  1. The bytes go to the temporary file beside the target (a stale one from an earlier crash is
//     replaced; a link in its place is never followed), which takes the target's permission bits
//     and, where allowed, its owner. It is synced, renamed over the target, and the directory is
//     synced, so after a crash at any point the target holds either the old or the new bytes.
//  2. When that way is barred (a directory the user may not write, a target that cannot be
//     replaced by rename), the temporary file is removed and the target is overwritten in place;
//     should that write fail, the old bytes are written back.
//  3. When the disk is full or failing, step 2 is not tried: it could only lose the old file.
//
// A link is saved through to the file it names, so the link stays a link. A target that exists
// but may not be written (a read-only file) is refused rather than replaced. Returns the error
// text of a failed save; the target is then as it was.
std::optional<std::string> saveFileSafely(const std::filesystem::path& path, std::string_view bytes,
                                          const SaveHooks& hooks = {});

}  // namespace vorsel::host::platform
