// The two global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts), for
// Wayland sessions, where a program cannot grab keys on the whole screen itself. The portal asks the
// user to confirm the bindings (suggesting Ctrl+Alt+Space and Ctrl+Alt+L) and reports each press.
//
// Everything is asynchronous: the session is made and the shortcuts bound on the session bus while
// the program starts. When the portal is absent or refuses, `failed` runs once with the reason and
// nothing else happens; the caller then falls back to what the display allows.
//
// Threads: GTK thread only; the handlers run there.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vorsel::host::platform {

enum class Shortcut;

class PortalShortcuts {
 public:
  struct Handlers {
    std::function<void(Shortcut)> pressed;
    std::function<void(const std::string&)> failed;
  };
  explicit PortalShortcuts(Handlers handlers);
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  // The portal's ids of the two shortcuts.
  static constexpr const char* kQuickAddId = "quick-add";
  static constexpr const char* kShowMainId = "show-main";

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Whether the session is a Wayland one, where the portal is asked first.
bool waylandSession();

}  // namespace vorsel::host::platform
