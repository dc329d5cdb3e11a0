// The `vorsel` program: the desktop host, or with "--serve" browser mode.
//
//   vorsel [--autostart] [--notes] [FILE...]    the desktop program (one instance per user)
//   vorsel --serve [--port N]                   pages and bridge on 127.0.0.1 for a browser
//   --service-origin URL                        the service to use instead of the embedded one
//   vorsel --version                            prints the version
#include "app_identity.h"
#include "bridge/commands.h"
#include "browser_mode.h"
#include "clock/clock.h"
#include "engine_loop.h"
#include "integration/app_icons.h"
#include "integration/autostart.h"
#include "launch_request.h"
#include "notes_app/notes_app.h"
#include "pages.h"
#include "platform/efficiency.h"
#include "platform/global_shortcuts.h"
#include "platform/tray.h"
#include "prefs/local_keys.h"
#include "prefs/locale.h"
#include "prefs/preferences.h"
#include "platform/single_instance.h"
#include "service_origin.h"
#include "session_host.h"
#include "startup_trace.h"
#include "storage/allocator_tuning.h"
#include "test_hook.h"
#include "update/release.h"
#include "update/restart.h"
#include "update/update_host.h"
#include "window_set.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vh = vorsel::host;
namespace fs = std::filesystem;

namespace {

struct Options {
  bool serve = false;
  bool version = false;
  unsigned short port = 0;
  std::optional<std::string> serviceOrigin;
  // The argument vector with the options above taken out, for the launch request.
  std::vector<std::string> launchArgv;
  std::string error;
};

Options readOptions(int argc, char** argv) {
  Options o;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (arg.starts_with(std::string(name) + "=")) return std::string(arg.substr(name.size() + 1));
      if (arg == name && i + 1 < argc) return std::string(argv[++i]);
      if (arg == name) o.error = std::string(name) + " needs a value";
      return std::nullopt;
    };
    if (i > 0 && arg == "--serve") {
      o.serve = true;
    } else if (i > 0 && arg == "--version") {
      o.version = true;
    } else if (i > 0 && (arg == "--port" || arg.starts_with("--port="))) {
      if (auto v = value("--port")) {
        unsigned port = 0;
        auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), port);
        if (ec != std::errc() || end != v->data() + v->size() || port > 65535) o.error = "--port needs a number";
        o.port = static_cast<unsigned short>(port);
      }
    } else if (i > 0 && (arg == "--service-origin" || arg.starts_with("--service-origin="))) {
      o.serviceOrigin = value("--service-origin");
    } else {
      o.launchArgv.emplace_back(arg);
    }
  }
  return o;
}

// The service the program talks to: the configured one, else the embedded one started here.
struct Service {
  std::string origin;
  bool embedded = false;
  std::unique_ptr<vh::EmbeddedService> running;
};

Service chooseService(const Options& options, const fs::path& appData) {
  Service s;
  if (auto configured = vh::configuredServiceOrigin(options.serviceOrigin, appData)) {
    s.origin = configured->origin;
    return s;
  }
  std::string error;
  s.running = vh::startEmbeddedService(appData / "service", error);
  if (s.running) {
    s.origin = s.running->origin();
    s.embedded = true;
  } else {
    std::fprintf(stderr, "The embedded service did not start (%s); running without a service.\n", error.c_str());
  }
  return s;
}

// The embedded service's letters are read back from here; none for a configured service.
fs::path mailDirectoryOf(const Service& service) { return service.running ? service.running->mailDirectory() : fs::path(); }

// The account side lives on the engine loop: it starts there and its sessions close there before
// the loop stops (queued storage writes reach the disk; nobody is signed out).
void startSessionHost(vh::EngineLoop& engine, vh::SessionHost& session) {
  engine.post([&session] { session.start(); });
}

void closeSessionHost(vh::EngineLoop& engine, vh::SessionHost& session) {
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  engine.post([&session, closed] { session.shutdown([closed] { closed->set_value(); }); });
  done.wait_for(std::chrono::seconds(3));
}

// The updater works on the engine loop, with blocking steps on the pool.
vh::UpdateHostOptions updateOptions(vh::EngineLoop& engine, boost::asio::thread_pool& pool, vh::SessionHost& session) {
  return {&engine.context(), [&pool](std::function<void()> f) { boost::asio::post(pool, std::move(f)); }, session.api(),
          vh::runningProgram().value_or(std::filesystem::path()), vh::updateDownloadDirectory()};
}

// The options a restarted program keeps: how it serves and which service it uses, not what it
// opened.
std::vector<std::string> restartArguments(const Options& options) {
  std::vector<std::string> args;
  if (options.serve) args.push_back("--serve");
  if (options.port != 0) args.insert(args.end(), {"--port", std::to_string(options.port)});
  if (options.serviceOrigin) args.insert(args.end(), {"--service-origin", *options.serviceOrigin});
  return args;
}

int runDesktop(const Options& options) {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);

  // 1. Single instance: a later launch hands its arguments and directory to the running one.
  std::unique_ptr<vh::platform::SingleInstance> instance;
  auto role = vh::platform::SingleInstance::acquire(options.launchArgv, cwd, instance);
  if (role == vh::platform::SingleInstance::Role::Forwarded) return 0;
  vh::traceStartup("single instance");

  // The service starts while GTK sets itself up; windows need its origin for their content policy.
  const fs::path appData = vorsel::appDataDirectory();
  std::future<Service> serviceStart =
      std::async(std::launch::async, [&options, &appData] { return chooseService(options, appData); });

  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s\n", std::string(vh::kFatalMessage).c_str());
    return 1;
  }
  // 2. Window-state persistence is kept by the window set (".window-state.json").
  // 3-7. Notifications, file dialogs (GTK's own), self-update, autostart and global shortcuts are
  //      registered here as their parts of the program arrive.

  vh::traceStartup("gtk");
  Service service = serviceStart.get();
  vh::traceStartup("service");

  // The engine's stores, used from the engine loop, which stops before they go.
  vorsel::LocalKeyStore storage(appData);
  vorsel::PreferencesStore preferences(storage);
  vorsel::LocaleStore locale(storage);
  vh::EngineLoop engine;
  vh::SessionHost session({&engine.context(), service.origin, true, appData, &storage, &preferences, &locale,
                           mailDirectoryOf(service), service.embedded});
  boost::asio::thread_pool pool(2);
  vh::UpdateHost update(updateOptions(engine, pool, session));
  engine.post([&update] { update.start(); });
  vh::platform::LinuxProcessControl processes;
  vh::platform::EfficiencyMode efficiency(processes, static_cast<int>(::getpid()));

  // The app icon the pages choose; the tray takes its image from here too.
  vh::AppIcons icons(appData, vh::runningProgram());
  vh::WindowSetOptions windowOptions{appData, vh::pagesDirectory(), service.origin,
                                     std::getenv("VORSEL_DEVTOOLS") != nullptr, &icons};
  auto windows = std::make_unique<vh::WindowSet>(windowOptions, pool, efficiency);

  vh::Executors executors{
      [](std::function<void()> f) { vh::runOnGtkThread(std::move(f)); },
      [&pool](std::function<void()> f) { boost::asio::post(pool, std::move(f)); },
      [&engine](std::function<void()> f) { engine.post(std::move(f)); },
  };
  vh::NotesApp notesApp(*windows, {vh::notepadPlaces(appData), executors.ui, executors.pool, &storage,
                                   &vorsel::SystemClock::instance()});
  windows->setNotesApp(&notesApp);
  vh::EngineContext engineContext{"desktop", service.origin, service.embedded, appData, &storage, &preferences, &locale,
                                  &session, &notesApp, &update};
  vh::Dispatcher dispatcher(vh::commandTable(*windows, engineContext), executors);
  windows->setDispatcher(&dispatcher);
  startSessionHost(engine, session);

  // The configured main window exists, hidden, before set-up runs.
  windows->createMain();
  vh::traceStartup("main window");

  // Set-up, in order, before the launch is handled: the global shortcuts, the tray, autostart's
  // first run and repair. The keyboard-layout fixes have no counterpart on this system.
  vh::platform::GlobalShortcuts shortcuts({[w = windows.get()](vh::platform::Shortcut s) {
                                             if (s == vh::platform::Shortcut::QuickAdd) w->toggleQuick();
                                             else w->showMain();
                                           },
                                           [](vh::platform::Shortcut s, const std::string& why) {
                                             std::fprintf(stderr, "Global shortcut %s is unavailable: %s\n",
                                                          std::string(vh::platform::shortcutName(s)).c_str(), why.c_str());
                                           }});
  // The tray's quit item ends the program unless a text window holds unsaved changes: those come
  // forward with their save questions and the program keeps running.
  auto trayQuit = [&notesApp] {
    if (notesApp.quitAllowed()) gtk_main_quit();
  };
  std::string trayError;
  const vh::TrayIcon trayImage = icons.trayIcon();
  std::unique_ptr<vh::platform::Tray> tray = vh::platform::Tray::create(
      {trayImage.themePath, trayImage.name}, std::string(vh::kProductName), "Открыть Vorsel", "Выйти",
      {[w = windows.get()] { w->showMain(); }, trayQuit}, trayError);
  if (!tray) {
    std::fprintf(stderr, "vorsel: the tray icon cannot be made: %s\n", trayError.c_str());
    return 1;
  }
  windows->setTray(tray.get());
  auto unsubscribeTray = icons.subscribe([t = tray.get()](const vh::TrayIcon& icon) { t->setIcon({icon.themePath, icon.name}); });
  vh::setUpAutostart(vh::autostartPlaces(appData));
  //
  // While notes-app mode is on, its menu entry and association are made again in the background.
  notesApp.registerAgainIfEnabled();
  //
  // Last: the process's own arguments, handled exactly like a forwarded launch but without a
  // working directory.
  windows->handleLaunch(vh::interpretLaunch(options.launchArgv, std::nullopt));

  if (instance) {
    vh::WindowSet* w = windows.get();
    instance->listen([w](vh::platform::ForwardedLaunch launch) {
      vh::runOnGtkThread([w, launch = std::move(launch)] {
        w->handleLaunch(vh::interpretLaunch(launch.argv, launch.workingDirectory));
      });
    });
  }

  // Quitting ends the loop; the tray's quit item will be the way a user does it.
  auto quit = [] { gtk_main_quit(); };
  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  g_unix_signal_add(SIGINT, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);

  std::unique_ptr<vh::TestHook> hook;
  if (const char* control = std::getenv("VORSEL_CONTROL_SOCKET"); control && *control) {
    hook = vh::TestHook::start(control, *windows, quit);
    if (!hook) std::fprintf(stderr, "test hook: cannot listen on %s\n", control);
  }

  gtk_main();
  unsubscribeTray();

  // The engine and the pool stop first: their tasks refer to the command table and the windows.
  hook.reset();
  instance.reset();
  closeSessionHost(engine, session);
  engine.stop();
  pool.join();
  windows->saveWindowStates();
  windows.reset();
  return 0;
}

// The allocator settings a large account opens fastest with are read only when a process starts:
// when this device holds such an account, the program starts again at once with them (same
// process, arguments and streams), then takes them out of its environment so that the programs it
// starts keep their own.
void useAllocatorTunables(char** argv) {
  auto tunables = vorsel::allocatorTunablesFor(std::getenv("GLIBC_TUNABLES"));
  if (tunables && vorsel::largestStoredAccount(vorsel::appDataDirectory() / "accounts") >= vorsel::kTunedOpenFromBytes) {
    if (::setenv("GLIBC_TUNABLES", tunables->c_str(), 1) == 0) ::execv("/proc/self/exe", argv);
    // Starting again failed: go on with the defaults.
  }
  if (auto others = vorsel::tunablesWithoutOurs(std::getenv("GLIBC_TUNABLES"))) {
    ::setenv("GLIBC_TUNABLES", others->c_str(), 1);
  } else {
    ::unsetenv("GLIBC_TUNABLES");
  }
}

}  // namespace

static int runBrowser(const Options& options);

int main(int argc, char** argv) {
  useAllocatorTunables(argv);
  Options options = readOptions(argc, argv);
  if (!options.error.empty()) {
    std::fprintf(stderr, "vorsel: %s\n", options.error.c_str());
    return 2;
  }
  if (options.version) {
    // A package's own version, else the one built in.
    auto release = vorsel::readReleaseInfo(vorsel::releaseInfoPathFor(vh::runningProgram().value_or(std::filesystem::path())));
    std::printf("%s\n", release ? release->version.c_str() : std::string(vh::kVersion).c_str());
    return 0;
  }
  int code = options.serve ? runBrowser(options) : runDesktop(options);
  // Everything has shut down as on any other exit; an update now starts its new program here.
  if (auto next = vh::pendingRestart()) {
    std::string why = vh::execRestart(*next, restartArguments(options));
    std::fprintf(stderr, "vorsel: cannot start %s: %s\n", next->c_str(), why.c_str());
    return 1;
  }
  return code;
}

static int runBrowser(const Options& options) {

  const fs::path appData = vorsel::appDataDirectory();
  Service service = chooseService(options, appData);
  vorsel::LocalKeyStore storage(appData);
  vorsel::PreferencesStore preferences(storage);
  vorsel::LocaleStore locale(storage);
  vh::EngineLoop engine;
  vh::SessionHost session({&engine.context(), service.origin, false, appData, &storage, &preferences, &locale,
                           mailDirectoryOf(service), service.embedded});
  boost::asio::thread_pool pool(2);
  vh::UpdateHost update(updateOptions(engine, pool, session));
  engine.post([&update] { update.start(); });
  vh::BrowserModeOptions browser{options.port, vh::pagesDirectory(), service.origin};
  vh::EngineContext context{"browser", service.origin, service.embedded, appData, &storage, &preferences, &locale,
                            &session, nullptr, &update};
  startSessionHost(engine, session);
  int code = vh::runBrowserMode(
      browser, context, [&engine](std::function<void()> f) { engine.post(std::move(f)); },
      [&pool](std::function<void()> f) { boost::asio::post(pool, std::move(f)); },
      [&] {
        closeSessionHost(engine, session);
        engine.stop();
        pool.join();
      });
  return code;
}
