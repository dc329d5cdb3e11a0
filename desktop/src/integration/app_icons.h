// The app icon variants and where the program shows them: its windows (the host applies the images
// this gives), the tray, and the icons of the user's desktop entries that start the program.
//
// Variants: "sunset", "dark", "light", "pearl" and "ocean"; any other name (the settings say
// "default") is the program's own icon. Every variant is drawn at the sizes a Linux desktop asks
// for and carried inside the program. A named variant is also written to "icon-NAME.png" in the app
// data directory, which the desktop entries point at.
//
// For the tray: `trayIcon()` names the image of the current variant as an icon name inside an icon
// folder (the form a StatusNotifierItem takes), and `subscribe` tells of every later change.
//
// Threads: `choose`, `trayIcon` and `subscribe` belong to the host's UI thread; listeners run there.
// Each choice starts a shortcut icon updater thread of its own; they run one at a time and one that
// starts after a later choice was made leaves the work to that one.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vorsel::host {

inline constexpr std::array<std::string_view, 5> kIconVariants = {"sunset", "dark", "light", "pearl", "ocean"};
inline constexpr std::string_view kDefaultIcon = "default";
// The sizes each variant is drawn at, smallest first.
inline constexpr std::array<int, 8> kIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};
// The notepad's icon file in the app data directory (written by notes-app mode).
inline constexpr std::string_view kNotepadIconFileName = "icon-notes.png";

struct EmbeddedIcon {
  std::string_view variant;
  int size;
  std::string_view png;
};

// Every embedded image (generated from desktop/icons/png).
const std::vector<EmbeddedIcon>& embeddedAppIcons();

bool isIconVariant(std::string_view name);

// The images of `name` (the default icon's for anything that is not a variant), smallest first.
std::vector<EmbeddedIcon> appIconImages(std::string_view name);

// The PNG of `name` at `size`; empty when that size is not drawn.
std::string_view appIconPng(std::string_view name, int size);

// "icon-" + name + ".png" in the app data directory.
std::filesystem::path variantIconFile(const std::filesystem::path& appData, std::string_view name);

struct TrayIcon {
  std::filesystem::path themePath;  // the folder the icon name is looked up in
  std::string name;                 // "vorsel-" + variant (or "default")
  std::filesystem::path file;       // themePath / name + ".png"
};

// ---- The shortcut icon updater ----

struct ShortcutIconJob {
  std::filesystem::path program;
  std::optional<std::filesystem::path> appIcon;      // none: entries of the program are left alone
  std::optional<std::filesystem::path> notepadIcon;  // none: entries with "--notes" are left alone
  std::vector<std::filesystem::path> roots;
};

// The folders whose desktop entries are the program's shortcuts: the user's applications menu
// ($XDG_DATA_HOME/applications), autostart ($XDG_CONFIG_HOME/autostart) and desktop folder (the
// XDG desktop directory, else ~/Desktop).
std::vector<std::filesystem::path> shortcutRoots();

// Points the Icon of every ".desktop" file (any case of the extension, up to three folder levels
// below a root, links to folders not followed, unreadable folders skipped) whose Exec starts the
// program (the same file, also when named through a link or found on PATH) at the notepad icon when
// its arguments hold "--notes", else at the application icon. Each file is saved in place. Returns
// how many were saved; when any was, the folders that held them are touched so menus refresh.
int updateShortcutIcons(const ShortcutIconJob& job);

// ---- The chosen variant ----

class AppIcons {
 public:
  // `program` is the file the desktop entries start; without it no entry is touched.
  AppIcons(std::filesystem::path appData, std::optional<std::filesystem::path> program,
           std::vector<std::filesystem::path> roots = shortcutRoots());
  // Waits for the updaters still running.
  ~AppIcons();
  AppIcons(const AppIcons&) = delete;
  AppIcons& operator=(const AppIcons&) = delete;

  // Switches to `name`: writes the variant's icon file, tells the listeners (the tray) and starts
  // the shortcut icon updater with it (and the notepad icon file when that exists). Failures are
  // ignored; a failed write leaves the entries as they were.
  void choose(std::string_view name);

  // "default" or the variant shown now.
  const std::string& current() const { return current_; }

  // The tray's image of the current variant, written into the tray folder when missing.
  TrayIcon trayIcon() const;

  // `listener` hears every change; the returned function unsubscribes.
  std::function<void()> subscribe(std::function<void(const TrayIcon&)> listener);

  // Waits until every updater started so far has finished (tests and shutdown).
  void waitForUpdaters();

 private:
  std::filesystem::path appData_;
  std::optional<std::filesystem::path> program_;
  std::vector<std::filesystem::path> roots_;
  std::string current_{kDefaultIcon};
  std::map<std::uint64_t, std::function<void(const TrayIcon&)>> listeners_;
  std::uint64_t nextListener_ = 0;

  std::mutex updaterMutex_;  // one updater at a time
  std::mutex threadsMutex_;
  std::vector<std::thread> threads_;
  std::uint64_t generation_ = 0;  // guarded by threadsMutex_
};

}  // namespace vorsel::host
