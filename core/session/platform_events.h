// The two platform facts an account session follows: whether the device is online and whether the
// main window is visible. The host feeds them (network monitor, window state); sessions read them
// and subscribe to their changes.
//
// Threads: engine loop. The host posts its changes there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace vorsel {

enum class PlatformEvent { Online, Offline, Visible, Hidden };

class PlatformEvents {
 public:
  using Listener = std::function<void(PlatformEvent)>;

  PlatformEvents(bool online = true, bool visible = true) : online_(online), visible_(visible) {}

  bool online() const { return online_; }
  bool visible() const { return visible_; }

  // Tell listeners only about real changes.
  void setOnline(bool online);
  void setVisible(bool visible);

  // The returned function unsubscribes; it must not outlive this object.
  std::function<void()> subscribe(Listener listener);

 private:
  void emit(PlatformEvent event);

  bool online_;
  bool visible_;
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t next_ = 0;
};

}  // namespace vorsel
