/*
 * Finds, builds, reads and edits the session autostart entry. autostartPlaces gathers the entry,
 * marker and program paths once; every other function works only on that set. setUpAutostart
 * enables once, guarded by the marker, and then always runs repairAutostart. The repair rewrites
 * the entry only when it no longer parses as an entry, or when its Exec lacks the quoting a spaced
 * path needs.
 */
#include "integration/autostart.h"

#include "app_identity.h"
#include "integration/desktop_file.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace vorsel::host {

namespace fs = std::filesystem;

namespace {

// A relative or empty XDG_CONFIG_HOME is ignored. With no usable HOME either, the result is empty;
// that leaves no entry path, so enable reports "no autostart folder".
fs::path configHome() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && fs::path(x).is_absolute()) return x;
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config";
  return {};
}

std::string execLine(const fs::path& program) {
  return quoteExecArgument(program.string()) + " " + std::string(kAutostartArgument);
}

bool write(const fs::path& path, std::string_view text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  return replaceFile(path.string(), text);
}

}  // namespace

std::optional<fs::path> runningProgram() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return std::nullopt;
  return self;
}

AutostartPlaces autostartPlaces(const fs::path& appData) {
  AutostartPlaces p;
  fs::path config = configHome();
  if (!config.empty()) p.entry = config / "autostart" / kAutostartEntryName;
  p.marker = appData / kAutostartMarker;
  p.program = runningProgram();
  return p;
}

std::string autostartEntryText(const fs::path& program) {
  DesktopFile entry = *DesktopFile::parse("[Desktop Entry]\n");
  entry.set("Type", "Application");
  entry.set("Name", kProductName);
  entry.set("Exec", execLine(program));
  entry.set("Terminal", "false");
  entry.set("StartupWMClass", kIdentifier);
  entry.set("X-GNOME-Autostart-enabled", "true");
  return entry.text();
}

bool autostartEnabled(const AutostartPlaces& places) {
  if (places.entry.empty()) return false;
  auto text = readText(places.entry);
  if (!text) return false;
  // An entry broken by hand still starts nothing, but it is ours and on: the repair rewrites it.
  auto entry = DesktopFile::parse(*text);
  if (!entry) return true;
  // A missing Hidden or X-GNOME-Autostart-enabled key compares unequal, so an entry with neither
  // key counts as on.
  return entry->get("Hidden") != "true" && entry->get("X-GNOME-Autostart-enabled") != "false";
}

std::optional<std::string> enableAutostart(const AutostartPlaces& places) {
  if (places.entry.empty()) return "no autostart folder";
  if (!places.program) return "no program path";
  if (!write(places.entry, autostartEntryText(*places.program))) return "cannot write " + places.entry.string();
  return std::nullopt;
}

std::optional<std::string> disableAutostart(const AutostartPlaces& places) {
  if (places.entry.empty()) return std::nullopt;
  std::error_code ec;
  // Removing a file that does not exist reports no error, so disabling twice succeeds.
  fs::remove(places.entry, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

void repairAutostart(const AutostartPlaces& places) {
  if (places.entry.empty() || !places.program) return;
  auto text = readText(places.entry);
  // No entry means autostart is off, and the repair never creates one.
  if (!text) return;
  auto entry = DesktopFile::parse(*text);
  auto exec = entry ? entry->get("Exec") : std::nullopt;
  if (!entry || !exec || !splitExec(*exec)) {
    write(places.entry, autostartEntryText(*places.program));
    return;
  }
  // Only a path with a space needs quoting. An Exec that already opens with a double quote is left
  // as written. Only Exec is replaced, so the other keys survive.
  if (places.program->string().find(' ') == std::string::npos) return;
  if (!exec->empty() && exec->front() == '"') return;
  entry->set("Exec", execLine(*places.program));
  write(places.entry, entry->text());
}

void setUpAutostart(const AutostartPlaces& places) {
  std::error_code ec;
  if (!fs::exists(places.marker, ec)) {
    // enableAutostart returns nothing on success, so the marker is written only after the entry
    // was. Only the marker's existence is checked later, never its content.
    if (!enableAutostart(places)) {
      fs::create_directories(places.marker.parent_path(), ec);
      std::ofstream(places.marker, std::ios::binary | std::ios::trunc) << "1";
    }
  }
  repairAutostart(places);
}

}  // namespace vorsel::host
