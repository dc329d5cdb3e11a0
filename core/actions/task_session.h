// The task side of one signed-in account, as the pages reach it: the live queries of the task views
// and editors over the account's replica, the task action set with its undo stack, and every engine
// call that acts on tasks, projects, sections, the view settings and the editors.
//
// The host makes one when an account's session opens and drops it when the session closes. Toasts
// of the action set go to `toast` (the host sends them to the main window as the event
// "tasks.toast" with the toast's JSON). Watching is the host's business: it calls `queries()` and
// pushes results to the window that watches.
//
// Lives on the engine loop with its replica; every method must be called there.
#pragma once

#include "actions/feedback.h"
#include "actions/task_actions.h"
#include "live/engine_calls.h"
#include "live/live_queries.h"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorsel {

class Clock;
class DayClock;
class LocaleStore;
class LocalKeyStore;
class PreferencesStore;
class Replica;

struct TaskSessionOptions {
  boost::asio::io_context* loop = nullptr;
  std::shared_ptr<Replica> replica;
  DayClock* dayClock = nullptr;           // required
  PreferencesStore* preferences = nullptr;
  LocaleStore* locale = nullptr;          // none: Russian
  LocalKeyStore* localKeys = nullptr;
  const Clock* clock = nullptr;           // none: the system clock
  std::function<void(const Toast&)> toast;
};

class TaskSession {
 public:
  explicit TaskSession(TaskSessionOptions options);
  ~TaskSession();
  TaskSession(const TaskSession&) = delete;
  TaskSession& operator=(const TaskSession&) = delete;

  // Runs an engine call. Throws VorselError NOT_FOUND for a name that is not one of `callNames`, and
  // what the call throws for arguments it cannot use.
  json::value call(std::string_view name, const json::object& args);
  bool has(std::string_view name) const;

  // The names of every call a task session answers (the same for every session), for the host's
  // command table.
  static const std::vector<std::string>& callNames();

  LiveQueries& queries() { return *queries_; }
  TaskActions& actions() { return *actions_; }
  UndoFeedback& undo() { return *feedback_; }
  const std::shared_ptr<Replica>& replica() const { return options_.replica; }

 private:
  TaskSessionOptions options_;
  std::unique_ptr<UndoFeedback> feedback_;
  std::unique_ptr<TaskActions> actions_;
  std::unique_ptr<LiveQueries> queries_;
  std::unordered_map<std::string, std::function<json::value(const json::object&)>> calls_;
};

}  // namespace vorsel
