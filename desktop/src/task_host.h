// The task side of the signed-in account as the windows reach it: one task session (live queries,
// task actions, editors) per open account session, its engine calls, and the live-query watches of
// the windows.
//
//   query.watch   {query, params?} → {watchId, result}; later results reach the window that watches
//                 as the message {watch: watchId, result}, only when they differ
//   query.unwatch {watchId} → {ok}
//   and every call of TaskSession::callNames() ("tasks.complete", "quickAdd.parse", …)
//
// Toasts of the action set go to the main window as the event "tasks.toast" {id, tone, message,
// undo, undoLabel}; its undo action runs "undo.run" {step}.
//
// The task session follows the account session: it is made on the first call after a session opens
// and dropped when that session closes or another one takes its place. A window that loads its page
// again starts without watches (`windowStarted`).
//
// Lives on the engine loop; every method runs there.
#pragma once

#include "bridge/commands.h"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {
class AccountSession;
class DayClock;
class LocaleStore;
class LocalKeyStore;
class PreferencesStore;
class TaskSession;
}  // namespace vorsel

namespace vorsel::host {

struct TaskHostOptions {
  boost::asio::io_context* loop = nullptr;
  PreferencesStore* preferences = nullptr;
  LocaleStore* locale = nullptr;
  LocalKeyStore* storage = nullptr;
  // The day clock, once the session host has made it.
  std::function<DayClock*()> dayClock;
  // The account session of the signed-in user, or null.
  std::function<std::shared_ptr<AccountSession>()> currentSession;
  // Sends an event to the windows with a label.
  std::function<void(std::string_view label, std::string_view event, const json::value& payload)> emit;
  // Sends one protocol message to the windows with a label.
  std::function<void(std::string_view label, std::string message)> deliver;
};

class TaskHost {
 public:
  explicit TaskHost(TaskHostOptions options);
  ~TaskHost();
  TaskHost(const TaskHost&) = delete;
  TaskHost& operator=(const TaskHost&) = delete;

  // The commands above. `self` gives the host while it exists (null once it is gone).
  static std::vector<Command> commands(std::function<TaskHost*()> self);

  // The window loaded its page again: its old watches are gone.
  void windowStarted(const std::string& window);
  // The account session of `userId` closed: its task session and every watch on it go.
  void sessionClosed(const std::string& userId);
  // Drops everything (the program is closing).
  void clear();

  // The task session of the signed-in account, made on first use; throws UNAVAILABLE without one.
  TaskSession& current();

 private:
  struct Watch {
    std::string window;
    std::string userId;
    std::uint64_t handle = 0;
  };
  void dropWatches(const std::function<bool(const Watch&)>& which);

  TaskHostOptions options_;
  std::string userId_;
  std::weak_ptr<AccountSession> account_;
  std::unique_ptr<TaskSession> session_;
  std::map<std::string, Watch> watches_;
  std::uint64_t nextWatch_ = 1;
};

}  // namespace vorsel::host
