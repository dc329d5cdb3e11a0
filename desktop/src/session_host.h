// The account side of the host: who is signed in, the account session of the signed-in user, the
// day clock, and the engine calls and events the main window's frame and the account screens run
// on.
//
// It owns the network clients, the token store, the API and session clients, the session watcher,
// the shared table of account sessions and the account calls, all on the engine loop. Pages reach
// it through these engine calls:
//
//   frame.start         {path, search, hash, firstLoad} → {restore, locale, session, today, preferences}
//   frame.pageShown     {path}                  remembers the last page
//   window.visibility   {visible}               the day clock and the session re-check; a pass starts
//   platform.online     {online}
//   clock.today         → {today, label, timeZone}
//   session.state       → {state, user?, offline, home}
//   session.refresh     → the state after the service answered
//   session.open        {userId} → {userId, workspaceId, profile, storageNotice, sync}
//   session.signOut     {wipe}
//   sync.status         → {indicator, line, notice, state, pending} or null
//   sync.now            starts a pass (or joins the running one)
//   client.error        {message, stack, url}   forwarded to the service
//   auth.* and account.* (account/account.h)
//
// and hears these events, sent to the main and notes windows:
//
//   session.state {…}, session.rejected {message}, session.expired {message}, sync.status {…},
//   clock.today {today, label, timeZone}, account.profile {profile}, locale.changed {locale}
//
// Threads: constructed on any thread before the engine loop runs its calls; everything else runs on
// the engine loop. `setEmitter` is safe from any thread.
#pragma once

#include "bridge/commands.h"

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorsel {
class ApiClient;
class LocalKeyStore;
class PreferencesStore;
class LocaleStore;
}  // namespace vorsel

namespace vorsel::host {

struct SessionHostOptions {
  boost::asio::io_context* loop = nullptr;
  std::string serviceOrigin;
  bool insideDesktop = true;  // the desktop program's windows, not browser mode
  std::filesystem::path appDataDirectory;
  LocalKeyStore* storage = nullptr;
  PreferencesStore* preferences = nullptr;
  LocaleStore* locale = nullptr;
  // Set when the service is the one inside this program: where it writes its letters.
  std::filesystem::path embeddedMailDirectory;
  // The service runs inside this program (a new port every run, its accounts in the app data
  // directory).
  bool serviceEmbedded = false;
};

using Emitter = std::function<void(std::string_view label, std::string_view event, const json::value& payload)>;

class SessionHost {
 public:
  explicit SessionHost(SessionHostOptions options);
  ~SessionHost();
  SessionHost(const SessionHost&) = delete;
  SessionHost& operator=(const SessionHost&) = delete;

  // The service calls with this device's session headers, for the other parts of the host.
  std::shared_ptr<ApiClient> api() const;

  // Where events go; events before it is set are dropped (no window listens yet).
  void setEmitter(Emitter emitter);

  // Asks the service who is signed in. Call once, on the engine loop.
  void start();

  // The engine calls above, for the host's command table.
  std::vector<Command> commands();

  // Closes the open account sessions without signing anyone out; `done` runs on the engine loop
  // when they are closed.
  void shutdown(std::function<void()> done);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorsel::host
