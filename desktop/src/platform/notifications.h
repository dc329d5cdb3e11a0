// System notifications: the desktop's notification service (org.freedesktop.Notifications on the
// session bus, through libnotify), with the app's icon.
//
// There is no permission to ask for on a Linux desktop: notifications are allowed exactly when a
// notification service answers on the session bus. Without a session bus, or with no service on
// it, nothing is shown and nothing fails; no bus is started for the purpose.
//
// Threads: safe from any thread. The facility talks to the bus on a thread of its own, started on
// first use, one request at a time; callbacks run on that thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorsel::host::platform {

struct SystemNotification {
  std::string title;
  std::string body;
  // With the desktop's own notification sound; without it the notification asks for silence.
  bool sound = true;
};

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Whether a notification service answers now.
  virtual void query(std::function<void(bool allowed)> done) = 0;
  // Shows the notifications in order when a service answers; `done` tells whether any was shown.
  // One the service refuses is skipped.
  virtual void show(std::vector<SystemNotification> notifications, std::function<void(bool shown)> done) = 0;
};

// The process's facility, under the application name "Vorsel".
std::shared_ptr<Notifications> systemNotifications();

}  // namespace vorsel::host::platform
