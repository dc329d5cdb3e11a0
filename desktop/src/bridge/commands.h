// The one table from command name to handler and the thread it runs on, and the dispatcher that
// sends each call to that thread. Native commands (lower-case words joined by underscores) answer
// their fixed error texts; engine calls (area.verb) run on the engine loop and fail with the
// VorselError record.
#pragma once

#include "bridge/protocol.h"
#include "model/errors.h"
#include "window_host.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorsel::host {

enum class RunsOn {
  Ui,      // the host's UI thread: window operations
  Pool,    // the host task pool: dialogs and file work
  Engine,  // the engine loop
};

// Called exactly once with the call's outcome, from any thread.
using Reply = std::function<void(Outcome)>;
using Handler = std::function<void(BridgeCall&, Reply)>;

struct Command {
  std::string name;
  RunsOn runsOn;
  Handler handler;
};

// An engine call of an object that may be gone by the time the call runs (it then fails with
// UNAVAILABLE). The handler replies once, now or later; what it throws becomes the error record.
template <class T>
Command engineCommand(std::weak_ptr<T> owner, std::string name, std::function<void(T&, BridgeCall&, Reply)> run) {
  return {std::move(name), RunsOn::Engine, [owner = std::move(owner), run = std::move(run)](BridgeCall& call, Reply reply) {
            auto self = owner.lock();
            if (!self) return reply(Outcome::failure(VorselError(codes::kUnavailable, "shutting down").toJson()));
            try {
              run(*self, call, reply);
            } catch (const VorselError& e) {
              reply(Outcome::failure(e.toJson()));
            } catch (const std::exception& e) {
              reply(Outcome::failure(VorselError(codes::kInternal, e.what()).toJson()));
            }
          }};
}

// Posts a task to a thread.
using Executor = std::function<void(std::function<void()>)>;

struct Executors {
  Executor ui;
  Executor pool;
  Executor engine;
};

}  // namespace vorsel::host

namespace vorsel {
class LocalKeyStore;
class PreferencesStore;
class LocaleStore;
}  // namespace vorsel

namespace vorsel::host {

// What the engine calls work with. Fixed once the program has started; the stores are owned by
// the caller and outlive the table. A missing store makes its calls fail with UNAVAILABLE.
class SessionHost;
class NotesApp;
class UpdateHost;

struct EngineContext {
  std::string mode;  // "desktop" or "browser"
  std::string serviceOrigin;
  bool serviceEmbedded = false;
  std::filesystem::path appDataDirectory;
  LocalKeyStore* storage = nullptr;
  PreferencesStore* preferences = nullptr;
  LocaleStore* locale = nullptr;
  // The account side: session, sign-in and account calls, the day clock. Its calls join the table
  // and its events go to the table's windows.
  SessionHost* session = nullptr;
  // Text files and the notepad: their commands join the table.
  NotesApp* notesApp = nullptr;
  // The updater's calls; its version is the one the program reports.
  UpdateHost* update = nullptr;
};

// Thrown by a native handler: the text is the command's error.
struct NativeError {
  std::string text;
};

// The whole command surface of the host.
std::vector<Command> commandTable(WindowHost& windows, const EngineContext& engine);

class Dispatcher {
 public:
  Dispatcher(std::vector<Command> table, Executors executors);

  // Runs the call's handler on its thread; `reply` gets the outcome. An unknown name fails with
  // "unknown command" (native) or NOT_FOUND (engine). A call without a calling window fails with
  // "unknown window".
  void dispatch(BridgeCall call, Reply reply) const;

  const Command* find(std::string_view name) const;

 private:
  std::unordered_map<std::string, Command> table_;
  Executors executors_;
};

// True for engine call names (area.verb).
inline bool isEngineCall(std::string_view name) { return name.find('.') != std::string_view::npos; }

}  // namespace vorsel::host
