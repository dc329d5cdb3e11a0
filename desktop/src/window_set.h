// The desktop window set: the main, quick-add, mini-timer and notes windows and the text windows,
// each a GTK window holding one web view over the built pages. Implements the native commands'
// window side and the bridge inside windows (a script message handler named "vorsel" whose
// postMessage returns the reply; events reach a page through the dispatch function the host
// evaluates in it).
//
// Lives on the GTK thread: every method must be called there, except emit(), saveFile() and
// openUrl(), which may be called from any thread.
#pragma once

#include "bridge/commands.h"
#include "command_rules.h"
#include "launch_request.h"
#include "platform/efficiency.h"
#include "platform/tray.h"
#include "window_host.h"
#include "window_state.h"

#include <boost/asio/thread_pool.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace vorsel::host {

class NotesApp;

// Runs `task` on the GTK thread: at once when already there, else from the main loop.
void runOnGtkThread(std::function<void()> task);

class AppIcons;

struct WindowSetOptions {
  std::filesystem::path appDataDirectory;
  std::filesystem::path pagesDirectory;
  std::string serviceOrigin;
  bool developerTools = false;
  // The app icon variants; windows get no icon of their own without it. Outlives the window set.
  AppIcons* icons = nullptr;
};

class WindowSet final : public WindowHost {
 public:
  WindowSet(WindowSetOptions options, boost::asio::thread_pool& pool, platform::EfficiencyMode& efficiency);
  ~WindowSet() override;

  // The bridge's dispatcher; set once before any window loads a page.
  void setDispatcher(const Dispatcher* dispatcher) { dispatcher_ = dispatcher; }
  // The text-file service, which opens the text windows of launches; set once before the first.
  void setNotesApp(NotesApp* notesApp) { notesApp_ = notesApp; }
  NotesApp* notesApp() const { return notesApp_; }

  // Creates the main window, hidden: restored from the window state, else centred.
  void createMain();

  // Handles one launch: show main, the notepad rule, or the files.
  void handleLaunch(const LaunchRequest& request);

  // Creates (first time) and shows the quick-add window, focused, and sends it "vorsel://quick-open".
  void showQuick();
  // The quick-add shortcut: creates the window the first time; hides it when it is shown and
  // focused, focuses it ("vorsel://quick-focus") when it is shown behind another window, else
  // places, shows and focuses it ("vorsel://quick-open").
  void toggleQuick();

  // The tray, once it exists: its item texts follow `set_tray_labels`. Outlives the window set's use.
  void setTray(platform::Tray* tray);

  // Writes the window states now (also done a moment after every change).
  void saveWindowStates();

  // WindowHost.
  bool isAppWindow(std::string_view label) override;
  void showMain() override;
  void hideQuick() override;
  void fitQuick(int width, int height) override;
  void startDragging(std::string_view label) override;
  void showMiniTimer() override;
  void hideMiniTimer() override;
  void openNotesList() override;
  void setTrayLabels(std::string open, std::string quit) override;
  void setAppIcon(const std::string& name) override;
  void openUrl(const std::string& url, std::function<void(Outcome)> done) override;
  void saveFile(const std::string& window, std::string name, std::string bytes,
                std::function<void(Outcome)> done) override;
  void emit(std::string_view label, std::string_view event, const json::value& payload) override;
  void pagePainted(const std::string& window) override;
  std::optional<std::string> createTextWindow(const std::string& label, const std::string& title) override;
  bool presentWindow(std::string_view label) override;
  void setWindowTitle(std::string_view label, const std::string& title) override;
  void destroyWindow(std::string_view label) override;
  void hideNotesWindow() override;
  void chooseTextFile(const TextFileDialog& dialog, std::function<void(DialogAnswer)> done) override;

  // For the test hook: what every window looks like now, and the launches handled so far.
  json::object describe();
  WebKitWebView* viewOf(std::string_view label);
  GtkWidget* windowOf(std::string_view label);
  // The file dialog in progress (one at a time): what it is, its proposed name for a save;
  // finishing it with a path (or none = cancel).
  struct DialogShown {
    std::string window;
    bool save = false;
    std::string name;
  };
  std::optional<DialogShown> pendingDialog();
  bool finishPendingDialog(std::optional<std::filesystem::path> path);

  // Called by the window callbacks.
  struct Kind;
  struct Window;
  void onCloseRequest(Window& w);
  void onFocusChange(Window& w, bool focused);
  void onConfigure(Window& w);
  void onMessage(Window& w, const std::string& text, void* reply, void* context);

 private:
  Window* find(std::string_view label);
  static bool carriesAppIcon(std::string_view label);
  Window& create(const std::string& label, const Kind& kind, const std::string& page);
  void place(Window& w, const Kind& kind);
  void placeQuick(Window& w);
  void scheduleStateSave();
  void checkFocusLater();
  void applyNotepadIdentity(Window& w);
  // Shows a file dialog owned by `window`; `done` runs on the GTK thread.
  void showDialog(DialogShown what, std::vector<std::pair<std::string, std::string>> filters,
                  std::function<void(std::optional<std::filesystem::path>)> done);
  std::filesystem::path positionFile(const std::string& label) const;

  WindowSetOptions options_;
  boost::asio::thread_pool& pool_;
  platform::EfficiencyMode& efficiency_;
  const Dispatcher* dispatcher_ = nullptr;
  NotesApp* notesApp_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::string policy_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  WindowStates states_;
  unsigned stateSaveSource_ = 0;
  std::vector<std::string> launches_;
  std::string trayOpen_, trayQuit_;
  platform::Tray* tray_ = nullptr;

  struct PendingDialog;
  std::unique_ptr<PendingDialog> pendingDialog_;
};

}  // namespace vorsel::host
