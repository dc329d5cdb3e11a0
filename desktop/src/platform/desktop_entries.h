// Freedesktop menu entries and the user's file-type associations: how the program puts an entry of
// its own into the applications menu and offers itself for a MIME type. The text functions are
// pure; the directory functions read the environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorsel::host::platform {

// The user's menu entries: $XDG_DATA_HOME/applications, else ~/.local/share/applications. Empty
// when neither can be determined.
std::filesystem::path userApplicationsDirectory();
// The user's associations: $XDG_CONFIG_HOME/mimeapps.list, else ~/.config/mimeapps.list. Empty
// when neither can be determined.
std::filesystem::path userMimeAppsList();
// The running program's own file; nothing when it cannot be found.
std::optional<std::filesystem::path> programPath();

// Groups of mimeapps.list.
inline constexpr std::string_view kAddedAssociations = "Added Associations";
inline constexpr std::string_view kDefaultApplications = "Default Applications";

struct DesktopEntry {
  std::string name;
  std::vector<std::pair<std::string, std::string>> localizedNames;  // (locale, name): Name[en]=…
  std::string comment;
  // The command: arguments are quoted as the format needs; field codes such as "%F" pass as they are.
  std::vector<std::string> exec;
  std::string icon;
  std::string wmClass;  // StartupWMClass: the class of the windows the entry starts
  std::vector<std::string> mimeTypes;
  std::vector<std::string> categories;
};

// The text of a .desktop file for `entry`.
std::string formatDesktopEntry(const DesktopEntry& entry);

// A string value as it stands in the file: backslash, line feed, tab and carriage return escaped.
std::string escapeDesktopString(std::string_view text);

// One argument as it stands in an Exec value before string escaping: quoted when it holds a space
// or a character the format reserves (with " ` $ \ escaped inside), and every "%" doubled.
std::string quoteExecArgument(std::string_view argument);

// One argument of an Exec key, as it stands in the file: quoted when it holds a reserved character
// (with ", `, $ and \ escaped inside the quotes), every % doubled, then escaped as a string value.
std::string execArgument(std::string_view argument);

// The text of a mimeapps.list with `desktopId` in the list of `mimeType` within `group`: put first
// when `first` is set (a default), else appended; the group and the key are made when missing.
// Every other line stays as it was.
std::string addAssociation(std::string_view list, std::string_view group, std::string_view mimeType,
                           std::string_view desktopId, bool first);
// The text with `desktopId` taken out of that list; a list left empty loses its line.
std::string removeAssociation(std::string_view list, std::string_view group, std::string_view mimeType,
                              std::string_view desktopId);

}  // namespace vorsel::host::platform
