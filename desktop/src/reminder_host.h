// Reminders of the open account on this device: the scheduler over the account's store, the
// desktop's notification service as its notifier, and the page's sound for silent notifications.
//
// Engine call:
//   reminders.permission {} → {granted}   whether a notification service answers (asked when the
//                                          reminders switch is turned on)
// Event to the main window: `reminders.sound` {sound} when a check showed reminders silently and
// the page is to play the chosen sound once.
//
// Threads: made, used and dropped on the engine loop.
#pragma once

#include "bridge/commands.h"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vorsel {
class DayClock;
class EntityStore;
class LocalKeyStore;
class PreferencesStore;
class Scheduler;
enum class Locale;
}  // namespace vorsel

namespace vorsel::host {

namespace platform {
class Notifications;
}

struct ReminderHostOptions {
  boost::asio::io_context* loop = nullptr;
  const EntityStore* store = nullptr;
  std::string userId;
  Scheduler* scheduler = nullptr;
  DayClock* dayClock = nullptr;
  PreferencesStore* preferences = nullptr;
  LocalKeyStore* storage = nullptr;
  std::function<Locale()> locale;
  std::shared_ptr<platform::Notifications> notifications;
  std::function<void(std::string_view label, std::string_view event, const json::value& payload)> emitTo;
};

class ReminderHost {
 public:
  explicit ReminderHost(ReminderHostOptions options);
  ~ReminderHost();
  ReminderHost(const ReminderHost&) = delete;
  ReminderHost& operator=(const ReminderHost&) = delete;

  // A window became visible again, or the computer woke: check at once.
  void check();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Asks the notification service whether it answers; `done` runs on `loop`.
void queryNotificationPermission(boost::asio::io_context& loop, const std::shared_ptr<platform::Notifications>& notifications,
                                 std::function<void(bool granted)> done);

}  // namespace vorsel::host
