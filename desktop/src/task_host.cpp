#include "task_host.h"

#include "actions/task_session.h"
#include "model/errors.h"
#include "session/account_session.h"

namespace vorsel::host {

namespace {

// Where toasts of the action set are shown.
constexpr std::string_view kToastWindow = "main";

std::string watchMessage(std::string_view watchId, const std::string& result) {
  std::string out;
  out.reserve(result.size() + watchId.size() + 24);
  out += R"({"watch":")";
  out += watchId;  // our own ids: "w" and digits
  out += R"(","result":)";
  out += result;
  out += '}';
  return out;
}

}  // namespace

TaskHost::TaskHost(TaskHostOptions options) : options_(std::move(options)) {}

TaskHost::~TaskHost() { clear(); }

TaskSession& TaskHost::current() {
  std::shared_ptr<AccountSession> account = options_.currentSession ? options_.currentSession() : nullptr;
  if (!account || account->disposed() || !account->replica())
    throw VorselError(codes::kUnavailable, "no account is open");
  if (session_ && account_.lock() == account) return *session_;
  // Another account session took the place of the old one: its watches go with it.
  if (session_) sessionClosed(userId_);
  DayClock* day = options_.dayClock ? options_.dayClock() : nullptr;
  if (day == nullptr) throw VorselError(codes::kUnavailable, "the day clock has not started");
  TaskSessionOptions o;
  o.loop = options_.loop;
  o.replica = account->replica();
  o.dayClock = day;
  o.preferences = options_.preferences;
  o.locale = options_.locale;
  o.localKeys = options_.storage;
  auto emit = options_.emit;
  o.toast = [emit](const Toast& toast) {
    if (emit) emit(kToastWindow, "tasks.toast", toast.toJson());
  };
  session_ = std::make_unique<TaskSession>(std::move(o));
  account_ = account;
  userId_ = account->userId();
  return *session_;
}

void TaskHost::dropWatches(const std::function<bool(const Watch&)>& which) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (which(it->second)) {
      if (session_ && it->second.userId == userId_) session_->queries().unwatch(it->second.handle);
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
}

void TaskHost::windowStarted(const std::string& window) {
  dropWatches([&window](const Watch& w) { return w.window == window; });
}

void TaskHost::sessionClosed(const std::string& userId) {
  dropWatches([&userId](const Watch& w) { return w.userId == userId; });
  if (session_ && userId_ == userId) {
    session_.reset();
    account_.reset();
    userId_.clear();
  }
}

void TaskHost::clear() {
  watches_.clear();
  session_.reset();
  account_.reset();
  userId_.clear();
}

std::vector<Command> TaskHost::commands(std::function<TaskHost*()> self) {
  std::vector<Command> list;
  auto add = [&list, self](std::string name, std::function<json::value(TaskHost&, BridgeCall&)> run) {
    list.push_back({std::move(name), RunsOn::Engine, [self, run = std::move(run)](BridgeCall& call, Reply reply) {
                      TaskHost* host = self();
                      if (host == nullptr)
                        return reply(Outcome::failure(VorselError(codes::kUnavailable, "shutting down").toJson()));
                      try {
                        reply(Outcome::success(run(*host, call)));
                      } catch (const VorselError& e) {
                        reply(Outcome::failure(e.toJson()));
                      } catch (const std::exception& e) {
                        reply(Outcome::failure(VorselError(codes::kInternal, e.what()).toJson()));
                      }
                    }});
  };

  add("query.watch", [](TaskHost& h, BridgeCall& call) -> json::value {
    CallArgs a("query.watch", call.args);
    static const json::object kNoParams;
    const json::object* params = a.optionalObject("params");
    TaskSession& session = h.current();
    const std::string watchId = "w" + std::to_string(h.nextWatch_++);
    const std::string window = call.window;
    auto deliver = h.options_.deliver;
    LiveQueries::Watch w = session.queries().watch(a.text("query"), params ? *params : kNoParams,
                                                   [deliver, window, watchId](const LiveQueries::Result& result) {
                                                     if (deliver) deliver(window, watchMessage(watchId, *result));
                                                   });
    h.watches_[watchId] = Watch{window, h.userId_, w.handle};
    return json::object{{"watchId", watchId}, {"result", json::parse(*w.result)}};
  });

  add("query.unwatch", [](TaskHost& h, BridgeCall& call) -> json::value {
    CallArgs a("query.unwatch", call.args);
    const std::string watchId = a.text("watchId");
    if (auto it = h.watches_.find(watchId); it != h.watches_.end()) {
      if (h.session_ && it->second.userId == h.userId_) h.session_->queries().unwatch(it->second.handle);
      h.watches_.erase(it);
    }
    return json::object{{"ok", true}};
  });

  for (const std::string& name : TaskSession::callNames()) {
    add(name, [name](TaskHost& h, BridgeCall& call) { return h.current().call(name, call.args); });
  }
  return list;
}

}  // namespace vorsel::host
