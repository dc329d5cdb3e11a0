// Starting with the user's session: the autostart entry "vorsel.desktop" in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart), whose Exec starts the program with
// "--autostart".
//
// The first start switches autostart on and writes the "autostart-initialized" marker in the app
// data directory; from then on the choice belongs to the user and no start overrides it. Every
// start repairs the entry: an entry edited into something that is not a desktop entry is written
// anew (the same file, never a second one), and when the program's path holds a space an Exec that
// does not start with a double quote is replaced by the quoted path and "--autostart".
//
// Functions here touch only the files they name; failures of the set-up steps are ignored.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel::host {

inline constexpr std::string_view kAutostartEntryName = "vorsel.desktop";
inline constexpr std::string_view kAutostartMarker = "autostart-initialized";
inline constexpr std::string_view kAutostartArgument = "--autostart";

struct AutostartPlaces {
  std::filesystem::path entry;                 // the autostart entry file
  std::filesystem::path marker;                // the first-run marker
  std::optional<std::filesystem::path> program;  // the program the entry starts
};

// This user's places, for the running program.
AutostartPlaces autostartPlaces(const std::filesystem::path& appData);

// The running program's own file (/proc/self/exe); nothing when it cannot be read.
std::optional<std::filesystem::path> runningProgram();

// The text of the entry that starts `program`.
std::string autostartEntryText(const std::filesystem::path& program);

// True when the entry exists and is not switched off inside (Hidden=true, or
// X-GNOME-Autostart-enabled=false, as desktop settings tools do).
bool autostartEnabled(const AutostartPlaces& places);

// Writes the entry (replacing one switched off inside); the error text when it cannot.
std::optional<std::string> enableAutostart(const AutostartPlaces& places);

// Removes the entry; the error text when it exists and cannot be removed.
std::optional<std::string> disableAutostart(const AutostartPlaces& places);

// Start-up: the first run (enable, then the marker, unless the marker exists; a failed enable
// leaves no marker, so the next start tries again), then the repair.
void setUpAutostart(const AutostartPlaces& places);

// The repair alone.
void repairAutostart(const AutostartPlaces& places);

}  // namespace vorsel::host
