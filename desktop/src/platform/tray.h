// The notification-area icon and its menu: two items, "open" and "quit", whose texts the pages set
// in their language. On Linux it is an AppIndicator (a StatusNotifierItem on the session bus, with
// its menu exported over com.canonical.dbusmenu); desktops without a StatusNotifierWatcher get the
// library's own fallback.
//
// Indicators have no left-click event of their own: the host's primary activation is mapped by the
// library to the menu, and its secondary activation (a middle click) to the open item.
//
// Threads: GTK thread only; the actions run there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vorsel::host::platform {

class Tray {
 public:
  struct Icon {
    std::filesystem::path themePath;  // the folder the icon name is looked up in
    std::string name;
  };
  struct Actions {
    std::function<void()> open;
    std::function<void()> quit;
  };
  // The icon "main" with tooltip `tooltip`. Nothing, with `error` set, when it cannot be made.
  static std::unique_ptr<Tray> create(const Icon& icon, const std::string& tooltip, const std::string& openText,
                                      const std::string& quitText, Actions actions, std::string& error);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void setLabels(const std::string& openText, const std::string& quitText);
  void setIcon(const Icon& icon);

 private:
  Tray();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorsel::host::platform
