// The updater inside the program: the engine calls the pages use to offer and install a newer
// version, and the Linux steps behind the engine's updater (update/updater.h).
//
//   update.check    {} → {offer: {version, currentVersion, notes} | null}
//   update.install  {} → {state, percent}; then "update.state" {state, percent} events to the
//                   calling window as the download and installation go on (state: downloading,
//                   installing, failed, handedOver)
//
// Linux steps: packages are downloaded by the network library into $XDG_CACHE_HOME/
// app.vorsel.desktop/updates; a per-user package is unpacked with tar; a .deb whose control data
// names this program and the offered version is handed to the system's installer: pkexec apt-get
// when polkit is there (installed: the program restarts), else the desktop's handler for the file
// (xdg-open), which takes it from there. $VORSEL_DEB_INSTALLER names another installer program,
// started with the package's path and waited for.
//
// The package's release file names the key its updates are signed with; a package without one uses
// the key the program was built with (the VORSEL_UPDATE_KEY build setting), and without either the
// program offers no updates.
//
// Threads: constructed before the engine loop runs its calls; everything else runs on the engine
// loop. setEmitter is safe from any thread.
#pragma once

#include "bridge/commands.h"

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {
class ApiClient;
}

namespace vorsel::host {

struct UpdateHostOptions {
  boost::asio::io_context* loop = nullptr;
  // Runs blocking work (signature checks, unpacking, the system installer) away from the loop.
  Executor pool;
  // The service calls, with the session headers the feed is asked with.
  std::shared_ptr<ApiClient> api;
  // The running program's file (links resolved); its release file says what it was installed as.
  std::filesystem::path program;
  std::filesystem::path downloads;
};

class UpdateHost {
 public:
  explicit UpdateHost(UpdateHostOptions options);
  ~UpdateHost();
  UpdateHost(const UpdateHost&) = delete;
  UpdateHost& operator=(const UpdateHost&) = delete;

  // The version the program reports: its package's, or the compiled-in one in a build tree.
  std::string version() const;

  using EventSink = std::function<void(std::string_view label, std::string_view event, const json::value& payload)>;
  void setEmitter(EventSink emitter);

  // Clears what earlier updates left. Call once, on the engine loop.
  void start();

  std::vector<Command> commands();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// The directory updates are downloaded to.
std::filesystem::path updateDownloadDirectory();

}  // namespace vorsel::host
