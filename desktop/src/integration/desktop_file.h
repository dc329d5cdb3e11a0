// Freedesktop desktop entry files (".desktop"), read and edited line by line so that an edit touches
// only the key it changes and keeps everything else the user or another program wrote.
#pragma once

#include "platform/desktop_entries.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel::host {

inline constexpr std::string_view kDesktopEntryGroup = "Desktop Entry";

class DesktopFile {
 public:
  // Nothing when `text` is not a desktop entry: the first group must be [Desktop Entry], and every
  // line must be blank, a comment, a group header or a key=value pair.
  static std::optional<DesktopFile> parse(std::string_view text);

  // The value of `key` in `group` with the string escapes (\s \n \t \r \\) undone; nothing when
  // absent. Localised keys ("Name[ru]") are keys of their own.
  std::optional<std::string> get(std::string_view key, std::string_view group = kDesktopEntryGroup) const;

  // Sets `key` in `group` (escaping the value): the line is replaced where it stands, or added at
  // the end of the group; a missing group is added at the end of the file.
  void set(std::string_view key, std::string_view value, std::string_view group = kDesktopEntryGroup);

  std::string text() const;

 private:
  struct Line {
    std::string text;
    std::string group;  // the group the line belongs to
    std::string key;    // empty unless a key=value line
  };
  std::vector<Line> lines_;
};

// The arguments of an Exec value (string escapes already undone): split at unquoted spaces, double
// quotes removed with their \" \` \$ \\ escapes undone, "%%" read as "%". Nothing for an empty value
// or an unterminated quote.
std::optional<std::vector<std::string>> splitExec(std::string_view exec);

// One argument as it stands in an Exec value (see platform/desktop_entries.h).
using platform::quoteExecArgument;

// The whole content of the file at `path`; nothing when it cannot be opened.
std::optional<std::string> readText(const std::filesystem::path& path);

// Writes `text` to `path` through a temporary file in the same directory renamed over it, keeping
// the old file's permissions. False when it cannot.
bool replaceFile(const std::string& path, std::string_view text);

}  // namespace vorsel::host
