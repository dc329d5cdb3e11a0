// What the native commands need from the windows. Two hosts implement it: the desktop window set
// (GTK windows with web views) and browser mode (one browser tab per window). Every method runs on
// the host's UI thread (the GTK thread, or browser mode's server loop) unless it says otherwise.
#pragma once

#include "bridge/protocol.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel::host {

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // Whether `label` is a window of the program (main, quick, mini, notes, txt-N) that is open.
  virtual bool isAppWindow(std::string_view label) = 0;

  // Show main: memory target normal, un-minimise, show, focus.
  virtual void showMain() = 0;
  // Hides the quick-add window and suspends its page.
  virtual void hideQuick() = 0;
  // Sets the quick-add window to width x height; nothing when it does not exist.
  virtual void fitQuick(int width, int height) = 0;
  // Moves `window` with the pointer while the primary button stays down (the small windows draw their
  // own frame, and a press on their card starts this). Hosts without windows of their own ignore it.
  virtual void startDragging(std::string_view window) { (void)window; }
  // Creates the mini timer if needed and shows it without focusing it.
  virtual void showMiniTimer() = 0;
  virtual void hideMiniTimer() = 0;
  // Shows or creates the notes window and focuses it.
  virtual void openNotesList() = 0;
  // The texts of the tray menu's open and quit items; kept for the tray.
  virtual void setTrayLabels(std::string open, std::string quit) = 0;
  // Switches the app icon variant ("default" or any unknown name: the program's own icon). Hosts
  // without windows of their own ignore it.
  virtual void setAppIcon(const std::string& name) { (void)name; }

  // Hands an already checked address to the system; `done` gets the error text of a failed start.
  // A host may answer with a tab hint instead (browser mode).
  virtual void openUrl(const std::string& url, std::function<void(Outcome)> done) = 0;

  // Asks where to save `bytes` under the proposed `name` and writes them there: true when written,
  // false when cancelled, or the write error's text. May finish later, from any thread.
  virtual void saveFile(const std::string& window, std::string name, std::string bytes,
                        std::function<void(Outcome)> done) = 0;

  // The page of `window` has painted its first frame since it loaded (start-up measurement).
  virtual void pagePainted(const std::string& window) { (void)window; }

  // Sends an event to every window with this label. Safe from any thread.
  virtual void emit(std::string_view label, std::string_view event, const json::value& payload) = 0;

  // Text windows (the text-file service decides which exist; these only act on the screen).
  // Creates the text window `label` with `title` over the text-file page, gives it the notepad's
  // icon and window class, shows and focuses it. The error text when no window could be made.
  virtual std::optional<std::string> createTextWindow(const std::string& label, const std::string& title) {
    (void)label;
    (void)title;
    return std::string("no windows in this mode");
  }
  // Un-minimises, shows and focuses a window; false when it does not exist.
  virtual bool presentWindow(std::string_view label) { return isAppWindow(label); }
  virtual void setWindowTitle(std::string_view label, const std::string& title) {
    (void)label;
    (void)title;
  }
  // Destroys a text window.
  virtual void destroyWindow(std::string_view label) { (void)label; }
  // Hides the notes window if it exists.
  virtual void hideNotesWindow() {}

  // The open or save dialog of the text windows, owned by `window`, with a filter `filterLabel`
  // for "*.txt" and one "*.*" for every file. `done` gets the chosen path, nothing when cancelled,
  // or an error text; it may run later, on any thread. Safe from any thread.
  struct TextFileDialog {
    std::string window;
    bool save = false;
    std::string filterLabel;
    std::string proposedName;  // save only
  };
  struct DialogAnswer {
    std::optional<std::filesystem::path> path;
    std::optional<std::string> error;
  };
  virtual void chooseTextFile(const TextFileDialog& dialog, std::function<void(DialogAnswer)> done) {
    (void)dialog;
    done({std::nullopt, std::string("file dialogs need the desktop program")});
  }
};

}  // namespace vorsel::host
