// The two system-wide shortcuts: Ctrl+Alt+Space (the quick-add window) and Ctrl+Alt+L (the main
// window). They are fixed; each is registered once at start-up and heard while any program has the
// focus.
//
// On X11 each is a passive grab of its key on the root window, taken once for every combination of
// the lock keys (Caps Lock, Num Lock) so that a lit lock key does not swallow it. A key another
// program has already grabbed is reported through `unavailable` and stays silent for the run.
// In a Wayland session they are asked of the desktop portal first (which lets the user confirm the
// keys); when it is missing or refuses, the X11 grabs are taken where XWayland gives a display, and
// without one both are reported unavailable.
//
// Threads: GTK thread only; `pressed` runs there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vorsel::host::platform {

enum class Shortcut { QuickAdd, ShowMain };

// "Ctrl+Alt+Space", "Ctrl+Alt+L".
std::string_view shortcutName(Shortcut shortcut);

class GlobalShortcuts {
 public:
  struct Handlers {
    std::function<void(Shortcut)> pressed;
    // The shortcut and the window system's reason.
    std::function<void(Shortcut, const std::string&)> unavailable;
  };
  // Registers both shortcuts on the default display.
  explicit GlobalShortcuts(Handlers handlers);
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The modifier release guard: while Control or Alt is physically held, sends one press and one
// release of a key code no key sym is bound to, so the pending modifier release does not reach a
// menu and the program may take the foreground. Nothing without an X11 display or XTest.
void releaseModifiersGuard();

// Whether `window` (a GTK toplevel) holds the keyboard focus as the window system sees it. A
// shortcut's own key grab does not count as taking the focus away, as it does for GTK's idea of the
// active window while the keys are down.
bool holdsInputFocus(void* gtkWindow);

}  // namespace vorsel::host::platform
