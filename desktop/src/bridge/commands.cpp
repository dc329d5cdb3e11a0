/*
 * Builds the host's single table of commands and routes each call to its thread. Native commands
 * are wrapped by `native`, which turns a thrown NativeError or exception into a plain text
 * failure. Engine calls are wrapped by `engine`, which turns it into a VorselError record.
 * `commandTable` lists the window commands and the core engine calls, then appends the commands of
 * each part present in the EngineContext. `Dispatcher` indexes the finished table by name and
 * posts each call to the executor its entry names.
 */
#include "bridge/commands.h"

#include "app_identity.h"
#include "clock/clock.h"
#include "clock/day_clock.h"
#include "command_rules.h"
#include "i18n/i18n.h"
#include "integration/integration_commands.h"
#include "notes_app/notes_app.h"
#include "model/errors.h"
#include "passcode/passcode_calls.h"
#include "prefs/local_keys.h"
#include "prefs/locale.h"
#include "prefs/preferences.h"
#include "quick_window/quick_window.h"
#include "session_host.h"
#include "update/update_host.h"

#include <exception>
#include <utility>

namespace vorsel::host {

namespace {

// A native command answered in place: the function returns the result or throws NativeError.
template <class F>
Handler native(F f) {
  // Only NativeError and std::exception are caught; in both cases the page receives a bare string,
  // such as the fixed text of `emit_to`.
  return [f = std::move(f)](BridgeCall& call, Reply reply) {
    try {
      reply(Outcome::success(f(call)));
    } catch (const NativeError& e) {
      reply(Outcome::failure(e.text));
    } catch (const std::exception& e) {
      reply(Outcome::failure(e.what()));
    }
  };
}

// An engine call: the function returns the result or throws VorselError; anything else thrown
// becomes INTERNAL so the page still gets the record it expects.
template <class F>
Handler engine(F f) {
  // Every failure becomes a record: VorselError keeps its own code, and any other std::exception
  // becomes INTERNAL with the exception's what() text as the message.
  return [f = std::move(f)](BridgeCall& call, Reply reply) {
    try {
      reply(Outcome::success(f(call)));
    } catch (const VorselError& e) {
      reply(Outcome::failure(e.toJson()));
    } catch (const std::exception& e) {
      reply(Outcome::failure(VorselError(codes::kInternal, e.what()).toJson()));
    }
  };
}

// Turns an absent store into UNAVAILABLE. The context is fixed at start, so every call that needs
// a missing store fails the same way each time.
template <class T>
T& need(T* store) {
  if (!store) throw VorselError(codes::kUnavailable, "storage is not available");
  return *store;
}

// A required text argument of an engine call.
std::string textArg(const BridgeCall& call, std::string_view key) {
  // A missing key or a non-string value fails with VALIDATION and the details {key: "required"};
  // for example, {"key": 5} fails. An empty string is accepted.
  const auto* v = call.args.if_contains(key);
  if (!v || !v->is_string()) {
    throw VorselError(codes::kValidation, std::string(key) + " is required", {{std::string(key), "required"}});
  }
  return std::string(v->get_string());
}

// "locale" is null until a language has been chosen, while "resolved" always carries a code: the
// chosen language or the one resolveLocale falls back to.
json::value localeAnswer(LocaleStore& locale, LocalKeyStore& storage) {
  auto stored = locale.getLocale();
  return json::object{{"locale", stored ? json::value(localeCode(*stored)) : json::value(nullptr)},
                      {"resolved", localeCode(locale.resolveLocale())},
                      {"firstRun", isFirstRun(storage)}};
}

// A missing or non-string argument becomes the empty string. Callers treat empty as absent, as
// `emit_to` does for label and event.
std::string stringArg(const BridgeCall& call, std::string_view key) {
  const auto* v = call.args.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// The quick-add window parses against its own small store, in the language and on the day of now.
QuickWindowEnvironment quickWindowEnvironment(const EngineContext& ctx) {
  // The pointer is captured by value and checked on each call; without a locale store the quick
  // window parses as Ru.
  LocaleStore* locale = ctx.locale;
  return {std::make_shared<QuickWindowStore>(),
          [locale] { return locale ? locale->resolveLocale() : Locale::Ru; },
          [] { return localDateAt(SystemClock::instance().nowMs(), deviceTimeZone()); },
          [] { return localTimeAt(SystemClock::instance().nowMs(), deviceTimeZone()); }};
}

}  // namespace

// The lambdas hold `w` and `ctx` by reference, so both must outlive every Dispatcher built from
// this table. Native commands come first, then engine calls, then the appended parts.
std::vector<Command> commandTable(WindowHost& w, const EngineContext& ctx) {
  // Live queries ("query.watch", "query.unwatch") join this table with the replica: they answer
  // with a watch id and push results to the calling window as {watch, result} messages.
  std::vector<Command> table{
      // Native commands.
      {"open_url", RunsOn::Ui,
       [&w](BridgeCall& call, Reply reply) {
         // A refused address is answered at once with kOnlyHttpsLinks. An accepted one passes the
         // reply to the window, which answers when the open finishes.
         std::string url = stringArg(call, "url");
         if (!isOpenableUrl(url)) return reply(Outcome::failure(kOnlyHttpsLinks));
         w.openUrl(url, std::move(reply));
       }},
      {"fit_quick", RunsOn::Ui, native([&w](BridgeCall& call) {
         // The raw "height" argument (possibly null) goes to quickHeight; the width is always
         // kQuickWidth.
         w.fitQuick(kQuickWidth, quickHeight(call.args.if_contains("height")));
         return json::value(nullptr);
       })},
      {"hide_quick", RunsOn::Ui, native([&w](BridgeCall&) {
         w.hideQuick();
         return json::value(nullptr);
       })},
      {"start_dragging", RunsOn::Ui, native([&w](BridgeCall& call) {
         // `call.window` is the label set by the transport, so a page can only drag its own
         // window.
         w.startDragging(call.window);
         return json::value(nullptr);
       })},
      {"focus_main", RunsOn::Ui, native([&w](BridgeCall&) {
         // The mini timer is hidden before the main window is shown.
         w.hideMiniTimer();
         w.showMain();
         return json::value(nullptr);
       })},
      {"show_mini_timer", RunsOn::Ui, native([&w](BridgeCall&) {
         w.showMiniTimer();
         return json::value(nullptr);
       })},
      {"hide_mini_timer", RunsOn::Ui, native([&w](BridgeCall&) {
         w.hideMiniTimer();
         return json::value(nullptr);
       })},
      {"open_notes_list", RunsOn::Ui, native([&w](BridgeCall&) {
         w.openNotesList();
         return json::value(nullptr);
       })},
      {"set_tray_labels", RunsOn::Ui, native([&w](BridgeCall& call) {
         // Missing labels arrive as empty strings; the window host decides what to do with them.
         w.setTrayLabels(stringArg(call, "open"), stringArg(call, "quit"));
         return json::value(nullptr);
       })},
      {"save_file", RunsOn::Pool,
       [&w](BridgeCall& call, Reply reply) {
         // Runs on the pool because it writes a file. The bytes come from the call's base64 body.
         // parseCall has already lower-cased header names, so "X-File-Name" is found here; with no
         // header, decodeFileName gets nullopt. The body is moved into the window host, which
         // replies later.
         if (!call.body) return reply(Outcome::failure(kExpectedRawBytes));
         std::optional<std::string_view> header;
         if (auto it = call.headers.find("x-file-name"); it != call.headers.end()) header = it->second;
         w.saveFile(call.window, decodeFileName(header), std::move(*call.body), std::move(reply));
       }},
      {"page_painted", RunsOn::Ui, native([&w](BridgeCall& call) {
         w.pagePainted(call.window);
         return json::value(nullptr);
       })},
      // Routes an event of the pages to every window with the given label.
      {"emit_to", RunsOn::Ui, native([&w](BridgeCall& call) {
         std::string label = stringArg(call, "label");
         std::string event = stringArg(call, "event");
         // Both arguments must be non-empty. The thrown NativeError becomes the reply text through
         // `native`.
         if (label.empty() || event.empty()) throw NativeError{"expected label and event"};
         const auto* payload = call.args.if_contains("payload");
         // An absent payload is sent as null.
         w.emit(label, event, payload ? *payload : json::value(nullptr));
         return json::value(nullptr);
       })},

      // Engine calls.
      {"app.info", RunsOn::Engine, engine([&ctx](BridgeCall& call) -> json::value {
         // The reported version is the updater's when one is present, otherwise the built-in
         // kVersion. "window" echoes the caller's label.
         return json::object{{"name", kProductName},
                             {"identifier", kIdentifier},
                             {"version", ctx.update ? ctx.update->version() : std::string(kVersion)},
                             {"mode", ctx.mode},
                             {"window", call.window},
                             {"serviceOrigin", ctx.serviceOrigin},
                             {"serviceEmbedded", ctx.serviceEmbedded}};
       })},
      {"preferences.get", RunsOn::Engine, engine([&ctx](BridgeCall&) -> json::value {
         return *need(ctx.preferences).getPreferences();
       })},
      {"preferences.update", RunsOn::Engine, engine([&ctx](BridgeCall& call) -> json::value {
         const auto* patch = call.args.if_contains("patch");
         // An absent patch or a non-object patch fails with VALIDATION before any store is
         // touched.
         if (!patch || !patch->is_object()) throw VorselError(codes::kValidation, "patch is required", {{"patch", "required"}});
         return *need(ctx.preferences).updatePreferences(patch->get_object());
       })},
      {"locale.get", RunsOn::Engine, engine([&ctx](BridgeCall&) -> json::value {
         return localeAnswer(need(ctx.locale), need(ctx.storage));
       })},
      {"locale.set", RunsOn::Engine, engine([&ctx](BridgeCall& call) -> json::value {
         auto locale = parseLocale(textArg(call, "locale"));
         // parseLocale gives nothing for any other text, which fails as an "enum" validation.
         if (!locale) throw VorselError(codes::kValidation, "locale must be ru or en", {{"locale", "enum"}});
         need(ctx.locale).setLocale(*locale);
         // `ctx.locale` was checked by `need` on the line before, so it is dereferenced directly.
         return localeAnswer(*ctx.locale, need(ctx.storage));
       })},
      // The device's local storage, the keys every window shares.
      {"storage.get", RunsOn::Engine, engine([&ctx](BridgeCall& call) -> json::value {
         auto value = need(ctx.storage).get(textArg(call, "key"));
         return value ? json::value(*value) : json::value(nullptr);
       })},
      {"storage.set", RunsOn::Engine, engine([&ctx](BridgeCall& call) -> json::value {
         std::string key = textArg(call, "key");
         // A false return from set is reported as PAYLOAD_TOO_LARGE.
         if (!need(ctx.storage).set(key, textArg(call, "value"))) {
           throw VorselError(codes::kPayloadTooLarge, "local storage is full");
         }
         return nullptr;
       })},
      {"storage.remove", RunsOn::Engine, engine([&ctx](BridgeCall& call) -> json::value {
         need(ctx.storage).remove(textArg(call, "key"));
         return nullptr;
       })},
  };
  for (auto& c : integrationCommands(w, ctx)) table.push_back(std::move(c));
  for (auto& c : quickWindowCalls(quickWindowEnvironment(ctx)))
    table.push_back({c.name, RunsOn::Engine, engine([run = c.run](BridgeCall& call) { return run(call.args); })});
  // Passcode calls exist only when storage exists. All of them share one Passcode object and run
  // on the pool, not the engine loop.
  if (ctx.storage) {
    auto passcode = std::make_shared<Passcode>(*ctx.storage, SystemClock::instance());
    for (auto& c : passcodeCalls(passcode))
      table.push_back({c.name, RunsOn::Pool, engine([run = c.run](BridgeCall& call) { return run(call.args); })});
  }
  if (ctx.update) {
    // The emitter is installed before the updater's commands join, so its events go to the same
    // windows as the table's.
    ctx.update->setEmitter([&w](std::string_view label, std::string_view event, const json::value& payload) {
      w.emit(label, event, payload);
    });
    for (auto& c : ctx.update->commands()) table.push_back(std::move(c));
  }
  if (ctx.session) {
    ctx.session->setEmitter([&w](std::string_view label, std::string_view event, const json::value& payload) {
      w.emit(label, event, payload);
    });
    for (auto& c : ctx.session->commands()) table.push_back(std::move(c));
  }
  if (ctx.notesApp) {
    for (auto& c : ctx.notesApp->commands()) table.push_back(std::move(c));
  }
  return table;
}

// The name is copied before `c` is moved, because the key would otherwise be read from a
// moved-from command.
Dispatcher::Dispatcher(std::vector<Command> table, Executors executors) : executors_(std::move(executors)) {
  for (auto& c : table) {
    std::string name = c.name;
    // emplace does not overwrite, so for two commands with the same name the earlier one in the
    // table wins.
    table_.emplace(std::move(name), std::move(c));
  }
}

const Command* Dispatcher::find(std::string_view name) const {
  auto it = table_.find(std::string(name));
  return it == table_.end() ? nullptr : &it->second;
}

void Dispatcher::dispatch(BridgeCall call, Reply reply) const {
  // Decides the error form before anything else, so even a call with no window fails in the form
  // its page expects.
  const bool engineCall = isEngineCall(call.cmd);
  auto fail = [&](std::string_view text) {
    if (engineCall) {
      reply(Outcome::failure(VorselError(codes::kNotFound, std::string(text)).toJson()));
    } else {
      reply(Outcome::failure(text));
    }
  };
  // A call with no calling window is refused before the lookup.
  if (call.window.empty()) return fail(kUnknownWindow);
  const Command* command = find(call.cmd);
  // Engine example: "notes.nope" gets NOT_FOUND "unknown call: notes.nope"; a native name gets the
  // fixed kUnknownCommand text.
  if (!command) return fail(engineCall ? "unknown call: " + call.cmd : std::string(kUnknownCommand));
  // Ui maps to the UI executor, Pool to the pool, and anything else to the engine loop.
  const Executor& executor = command->runsOn == RunsOn::Ui     ? executors_.ui
                             : command->runsOn == RunsOn::Pool ? executors_.pool
                                                               : executors_.engine;
  // `command` points into table_, which never changes after construction, so it stays valid while
  // the Dispatcher lives. The call and the reply move into the task.
  executor([command, call = std::move(call), reply = std::move(reply)]() mutable {
    command->handler(call, std::move(reply));
  });
}

}  // namespace vorsel::host
