/*
 * The per-account task engine. For the replica that the options supply, it builds undo feedback,
 * task actions, live queries, notes, focus and reminders, and it exposes them as engine calls. The
 * constructor fills a name-to-call table whose callbacks find the current account lazily through
 * weak pointers, so any call fails with "No account is open" once the host is gone or no usable
 * replica exists. `current()` compares the supplied replica with the cached one, and rebuilds the
 * whole set when it changes, or drops it when it closes, clearing every watch. `commands()` wraps
 * that table, the async calls and the query.watch/unwatch/run trio into bridge commands.
 */
#include "task_host.h"

#include "actions/action_calls.h"
#include "actions/feedback.h"
#include "actions/task_actions.h"
#include "clock/day_clock.h"
#include "editing/editing.h"
#include "focus/focus_calls.h"
#include "habits/habit_queries.h"
#include "live/engine_calls.h"
#include "live/live_queries.h"
#include "model/errors.h"
#include "notes/notes.h"
#include "prefs/local_keys.h"
#include "prefs/locale.h"
#include "cloud/cloud.h"
#include "prefs/preferences.h"
#include "quick_window/quick_window.h"
#include "reminder_host.h"
#include "replica/replica.h"
#include "sync/transport.h"
#include "stats/stats_queries.h"
#include "transfer/transfer_calls.h"
#include "views/task_queries.h"

#include <boost/asio/post.hpp>

#include <cstdlib>
#include <map>
#include <string>

namespace vorsel::host {

namespace {

// Raised, or passed to async callbacks, whenever there is no open replica, no day clock, or the
// Impl has already been destroyed.
VorselError noAccount() { return VorselError(codes::kUnavailable, "No account is open"); }

// End-to-end tests shorten how long an open vault waits for a press ($VORSEL_VAULT_IDLE_MS, whole
// milliseconds); anything else keeps the five minutes.
std::int64_t vaultIdleMs() {
  const char* text = std::getenv("VORSEL_VAULT_IDLE_MS");
  if (text == nullptr || *text == '\0') return VaultGate::kIdleLockMs;
  char* end = nullptr;
  const long long ms = std::strtoll(text, &end, 10);
  // `strtoll` stops at the first non-digit, so "250" gives 250, while "250ms", "0", "-5" or "abc"
  // all fall back to the default.
  return *end == '\0' && ms > 0 ? ms : VaultGate::kIdleLockMs;
}

// A push message {watch, result} around a result that is already JSON text, so a large list is not
// parsed and written again on its way to the page.
std::string pushText(const std::string& watchId, const std::string& result) {
  std::string out;
  // The 24 covers the 20 fixed characters plus the two quotes around the id; escaping can exceed
  // it, since this is only a hint.
  out.reserve(result.size() + watchId.size() + 24);
  out += "{\"watch\":";
  // The id is serialized so that it is quoted and escaped; the result is appended raw, so it must
  // already be valid JSON text.
  out += json::serialize(json::value(watchId));
  out += ",\"result\":";
  out += result;
  out += '}';
  return out;
}

}  // namespace

// Held in a shared_ptr so that every stored callback can capture a weak_ptr; callbacks that
// outlive the host lock it, get null, and do nothing or throw noAccount.
struct TaskHost::Impl : std::enable_shared_from_this<Impl> {
  TaskHostOptions options;

  // The set of one open account. Members are destroyed in reverse order: the queries and the
  // actions go before the replica they read.
  struct Account {
    // The replica this set was built for; `current()` compares pointers to it to detect a switch
    // of account.
    std::shared_ptr<Replica> replica;
    // Taken from `generations`, so each built set has a distinct number; it prefixes the watch
    // ids.
    std::uint64_t generation = 0;
    std::unique_ptr<UndoFeedback> undo;
    std::unique_ptr<TaskActions> actions;
    std::unique_ptr<LiveQueries> queries;
    std::unique_ptr<AsioScheduler> scheduler;
    std::unique_ptr<FocusSession> focus;  // records through the actions, so it goes first
    std::unique_ptr<NotesSession> notes;
    std::unique_ptr<ReminderHost> reminders;
  };
  // Null until the first `current()` with an open replica, and again after `drop()`.
  std::unique_ptr<Account> account;
  // Only ever increments, so ids like "1.4" and "2.4" from successive accounts never collide.
  std::uint64_t generations = 0;
  // Watch id → handle of the current account's queries.
  std::map<std::string, LiveQueries::Handle> watches;

  // Synchronous engine calls by name; `emplace` keeps the first registration when two groups use
  // the same name.
  std::map<std::string, std::function<json::value(const json::object&)>> calls;
  std::vector<AsyncEngineCall> asyncCalls;

  Locale locale() const { return options.locale ? options.locale->resolveLocale() : Locale::Ru; }

  // The watches are cleared with the account, because their handles belong to its LiveQueries and
  // would be meaningless to the next one.
  void drop() {
    watches.clear();
    account.reset();
  }

  // The set of the account that is open now, built on first use.
  Account* current() {
    // Asked for anew on every call, so closing or switching the account is noticed here without
    // any event.
    std::shared_ptr<Replica> replica = options.replica ? options.replica() : nullptr;
    if (!replica || replica->closed()) {
      drop();
      return nullptr;
    }
    if (account && account->replica == replica) return account.get();
    // A different replica: the old set is torn down before the new one is built.
    drop();
    DayClock* day = options.dayClock ? options.dayClock() : nullptr;
    // Without a day clock nothing is built, and the old set has already been dropped.
    if (!day) return nullptr;
    auto a = std::make_unique<Account>();
    a->replica = replica;
    a->generation = ++generations;
    // The callbacks below live inside objects owned by this Impl, so they hold only a weak
    // reference to avoid a cycle.
    std::weak_ptr<Impl> weak = weak_from_this();
    a->undo = std::make_unique<UndoFeedback>(
        [weak](const Toast& toast) {
          if (auto self = weak.lock(); self && self->options.emit) self->options.emit("tasks.toast", toast.toJson());
        },
        [weak] {
          auto self = weak.lock();
          return self ? self->locale() : Locale::Ru;
        });
    a->actions = std::make_unique<TaskActions>(*replica, *day, *a->undo, [weak] {
      auto self = weak.lock();
      return self ? self->locale() : Locale::Ru;
    });
    LiveEnvironment initial;
    // A snapshot of the locale when the set is built.
    initial.locale = locale();
    a->queries = std::make_unique<LiveQueries>(
        *options.loop, replica->store(), LiveSources{day, options.preferences, options.locale, options.storage}, initial);
    defineTaskQueries(*a->queries);
    defineEditingQueries(*a->queries);
    a->scheduler = std::make_unique<AsioScheduler>(*options.loop);
    NotesSessionOptions notes;
    notes.replica = replica.get();
    notes.feedback = a->undo.get();
    notes.locale = [weak] {
      auto self = weak.lock();
      return self ? self->locale() : Locale::Ru;
    };
    notes.keys = options.storage;
    notes.scheduler = a->scheduler.get();
    notes.vaultIdleMs = vaultIdleMs();
    // The vault service is wired only when an API client was supplied.
    if (options.api) notes.vault = makeApiVaultService(options.api);
    a->notes = std::make_unique<NotesSession>(std::move(notes));
    a->notes->define(*a->queries);
    defineFocusQueries(*a->queries);
    defineHabitQueries(*a->queries);
    defineStatsQueries(*a->queries);
    // Built after the actions and the scheduler, because `focusOptions` reads both from `a`.
    a->focus = std::make_unique<FocusSession>(focusOptions(*a));
    a->reminders = std::make_unique<ReminderHost>(ReminderHostOptions{
        options.loop, &replica->store(), replica->userId(), a->scheduler.get(), day, options.preferences, options.storage,
        [weak] {
          auto self = weak.lock();
          return self ? self->locale() : Locale::Ru;
        },
        options.notifications, options.emitTo});
    account = std::move(a);
    return account.get();
  }

  FocusSessionOptions focusOptions(Account& a) {
    std::weak_ptr<Impl> weak = weak_from_this();
    FocusSessionOptions o;
    o.store = &a.replica->store();
    o.actions = a.actions.get();
    o.clock = &SystemClock::instance();
    o.scheduler = a.scheduler.get();
    o.keys = options.storage;
    o.locale = [weak] {
      auto self = weak.lock();
      return self ? self->locale() : Locale::Ru;
    };
    // The timer lives in the main window only.
    o.changed = [weak](const json::object& view) {
      if (auto self = weak.lock(); self && self->options.emitTo) self->options.emitTo("main", "focus.view", view);
    };
    o.alert = [weak](const FocusNotice& notice) {
      if (auto self = weak.lock(); self && self->options.emitTo)
        self->options.emitTo("main", "focus.alert", json::object{{"title", notice.title}, {"body", notice.body}});
    };
    return o;
  }

  // Like `current()`, but it throws noAccount instead of returning null.
  Account& need() {
    Account* a = current();
    if (!a) throw noAccount();
    return *a;
  }

  void watch(BridgeCall& call, Reply reply) {
    CallArgs a("query.watch", call.args);
    static const json::object kNoParams;
    const json::object* params = a.optionalObject("params");
    std::string name = a.text("query");
    Account& acc = need();
    // This check runs after the argument parsing and `need()`, so those errors take precedence.
    if (!call.push) throw VorselError(codes::kValidation, "This caller cannot receive pushes");
    // The id is known only once `watch` returns; the first result is sent after the reply.
    auto id = std::make_shared<std::string>();
    std::function<bool(std::string)> push = call.push;
    std::weak_ptr<Impl> weak = weak_from_this();
    LiveQueries::Watch w = acc.queries->watch(name, params ? *params : kNoParams,
                                              [weak, id, push](const LiveQueries::Result& result) {
                                                // A result that arrives while `id` is still empty is
                                                // skipped; a false from `push` means the page is
                                                // gone.
                                                if (id->empty() || push(pushText(*id, *result))) return;
                                                // The page is gone: its watch ends.
                                                if (auto self = weak.lock()) self->unwatch(*id);
                                              });
    *id = std::to_string(acc.generation) + "." + std::to_string(w.handle);
    watches[*id] = w.handle;
    // The reply carrying the id goes first, so the page knows the id before the initial result
    // arrives; if that first push fails, the watch is removed at once.
    reply(Outcome::success(json::object{{"watchId", *id}}));
    if (!push(pushText(*id, *w.result))) unwatch(*id);
  }

  void unwatch(const std::string& id) {
    auto it = watches.find(id);
    // Unknown ids, including ones already cleared by `drop()`, are ignored.
    if (it == watches.end()) return;
    LiveQueries::Handle handle = it->second;
    watches.erase(it);
    // The handle is removed from the map before the queries are told, so a push failing during
    // unwatch finds nothing to remove twice.
    if (account) account->queries->unwatch(handle);
  }
};

// Throws `invalid_argument` without the loop, storage or preferences; the day clock and replica
// suppliers may be empty.
TaskHost::TaskHost(TaskHostOptions options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  if (!impl_->options.loop || !impl_->options.storage || !impl_->options.preferences) {
    throw std::invalid_argument("the task host needs a loop, storage and preferences");
  }
  Impl& m = *impl_;
  std::weak_ptr<Impl> weak = impl_;
  // Each accessor resolves the account when a call runs, not at registration, so the table is
  // built once and serves every account.
  auto actions = [weak]() -> TaskActions& {
    auto self = weak.lock();
    if (!self) throw noAccount();
    return *self->need().actions;
  };
  auto undo = [weak]() -> UndoFeedback& {
    auto self = weak.lock();
    if (!self) throw noAccount();
    return *self->need().undo;
  };
  // Returns null instead of throwing, leaving the receiving calls to decide what to do without an
  // account.
  auto queries = [weak]() -> LiveQueries* {
    auto self = weak.lock();
    if (!self) return nullptr;
    auto* a = self->current();
    return a ? a->queries.get() : nullptr;
  };
  for (EngineCall& c : taskActionCalls(actions, undo)) m.calls.emplace(c.name, std::move(c.run));
  for (EngineCall& c : viewSettingCalls(queries, *m.options.preferences, *m.options.storage)) {
    m.calls.emplace(c.name, std::move(c.run));
  }
  for (EngineCall& c : habitCalls(actions, [weak] {
         auto self = weak.lock();
         return self ? self->locale() : Locale::Ru;
       }))
    m.calls.emplace(c.name, std::move(c.run));
  for (EngineCall& c : statsCalls(*m.options.storage, queries)) m.calls.emplace(c.name, std::move(c.run));
  EditingEnvironment editors;
  editors.actions = actions;
  editors.store = [weak]() -> const EntityStore& {
    auto self = weak.lock();
    if (!self) throw noAccount();
    return self->need().replica->store();
  };
  editors.day = [weak]() -> const DayClock& {
    auto self = weak.lock();
    // A missing day clock is reported as noAccount, the same as a missing account.
    DayClock* day = self && self->options.dayClock ? self->options.dayClock() : nullptr;
    if (!day) throw noAccount();
    return *day;
  };
  editors.locale = [weak] {
    auto self = weak.lock();
    return self ? self->locale() : Locale::Ru;
  };
  for (EngineCall& c : transferCalls({actions, editors.store, editors.day, editors.locale, m.options.emit}))
    m.calls.emplace(c.name, std::move(c.run));
  for (EngineCall& c : quickWindowContextCalls(editors.store)) m.calls.emplace(c.name, std::move(c.run));
  // `editors` is moved last, because the transfer and quick-window calls copied its pieces above.
  for (EngineCall& c : editingCalls(std::move(editors))) m.calls.emplace(c.name, std::move(c.run));
  auto focus = [weak]() -> FocusSession& {
    auto self = weak.lock();
    if (!self) throw noAccount();
    return *self->need().focus;
  };
  for (EngineCall& c : focusCalls(focus)) m.calls.emplace(c.name, std::move(c.run));
  auto notes = [weak]() -> NotesSession& {
    auto self = weak.lock();
    if (!self) throw noAccount();
    return *self->need().notes;
  };
  for (EngineCall& c : noteCalls(notes)) m.calls.emplace(c.name, std::move(c.run));
  for (EngineCall& c : cloudCalls(notes, [p = m.options.preferences] { return p; })) m.calls.emplace(c.name, std::move(c.run));
  // Assignment replaces the list; the reminders permission call is appended after it.
  m.asyncCalls = vaultAsyncCalls(notes);
  m.asyncCalls.push_back({"reminders.permission", [weak](const json::object&, auto done) {
                            auto self = weak.lock();
                            // Async errors go through `done` with a null result instead of being
                            // thrown.
                            if (!self) return done(nullptr, noAccount());
                            queryNotificationPermission(*self->options.loop, self->options.notifications,
                                                        [done](bool granted) { done(json::object{{"granted", granted}}, std::nullopt); });
                          }});
}

TaskHost::~TaskHost() = default;

// Only drops the set; the next call rebuilds it if the replica is still open.
void TaskHost::close() { impl_->drop(); }

void TaskHost::windowShown() {
  // May build the account set first, then asks its reminders to check.
  if (Impl::Account* a = impl_->current()) a->reminders->check();
}

std::vector<Command> TaskHost::commands() {
  std::weak_ptr<Impl> weak = impl_;
  std::vector<Command> list;
  // Each command gets Impl through `engineCommand` from the weak pointer, so commands never keep
  // the host alive.
  auto add = [&list, weak](std::string name, std::function<void(Impl&, BridgeCall&, Reply)> run) {
    list.push_back(engineCommand(weak, std::move(name), std::move(run)));
  };

  add("query.watch", [](Impl& m, BridgeCall& call, Reply reply) { m.watch(call, reply); });
  add("query.unwatch", [](Impl& m, BridgeCall& call, Reply reply) {
    m.unwatch(CallArgs("query.unwatch", call.args).text("watchId"));
    reply(Outcome::success(json::object{{"ok", true}}));
  });
  add("query.run", [](Impl& m, BridgeCall& call, Reply reply) {
    CallArgs a("query.run", call.args);
    static const json::object kNoParams;
    const json::object* params = a.optionalObject("params");
    LiveQueries::Result result = m.need().queries->run(a.text("query"), params ? *params : kNoParams);
    // Unlike pushes, the result text is parsed back into JSON for the reply.
    reply(Outcome::success(json::parse(*result)));
  });
  for (auto& [name, run] : impl_->calls) {
    // `run` is copied into each command, so the table in Impl can change later without affecting
    // these commands.
    add(name, [run](Impl&, BridgeCall& call, Reply reply) { reply(Outcome::success(run(call.args))); });
  }
  for (const AsyncEngineCall& c : impl_->asyncCalls) {
    add(c.name, [run = c.run](Impl&, BridgeCall& call, Reply reply) {
      run(call.args, [reply](json::value result, std::optional<VorselError> error) {
        // An error becomes a failure outcome carrying its JSON form; otherwise the result is
        // passed through as a success.
        reply(error ? Outcome::failure(error->toJson()) : Outcome::success(std::move(result)));
      });
    });
  }
  return list;
}

}  // namespace vorsel::host
