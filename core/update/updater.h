// The updater: asks the service's release feed for a newer version of the running package,
// downloads it with progress, checks its signature before anything else touches it, and installs
// it the way the running program was installed.
//
//   per-user package  unpacked beside the running version, checked (release file and program),
//                     switched to atomically, then the program restarts as the new version
//                     (user_install.h);
//   .deb package      handed to the system's package installer, which installs it and the program
//                     restarts, or which takes over and says the rest itself.
//
// A program that runs from a build tree, or has no update key, never offers anything. Every failure
// (the download, a signature that does not match, a package that is not what the feed said, an
// unpacking or switching step) removes what the attempt left and keeps the running version as it
// is; the user may try again.
//
// The platform steps sit behind UpdatePlatform so this logic stays portable and testable.
//
// Threads: the updater lives on the engine loop; every call and callback runs there.
#pragma once

#include "update/release.h"
#include "update/user_install.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorsel {

// Byte counts of a download and the percent shown for them: round(received / total × 100), at
// most 100, and 0 while the total is unknown.
struct DownloadProgress {
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  int percent() const;
};

// What a download reports, in this order: `started` once (with the announced size, if any), then
// `chunk` for every piece written to the file. Each runs on the engine loop.
struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> contentLength)> started;
  std::function<void(std::size_t chunkLength)> chunk;
};

enum class HandOver {
  Installed,   // the system installed it: restart into the program
  TakenOver,   // the system's installer took the package and finishes on its own
};

class UpdatePlatform {
 public:
  virtual ~UpdatePlatform() = default;
  // Streams `url` into `file` (created or truncated). `done` gets an empty text on success, else the
  // reason; a download that ends before its announced size is a failure.
  virtual void download(const std::string& url, const std::filesystem::path& file, DownloadEvents events,
                        std::function<void(std::string error)> done) = 0;
  // Runs `work` away from the engine loop and hands its answer (empty, or a failure's reason) to
  // `done` back on the loop.
  virtual void offLoop(std::function<std::string()> work, std::function<void(std::string error)> done) = 0;
  // Unpacks a verified per-user package into `directory`, which does not exist yet. Blocking; runs
  // inside offLoop. Empty on success, else the reason.
  virtual std::string unpack(const std::filesystem::path& archive, const std::filesystem::path& directory) = 0;
  // Hands a verified .deb of `version` to the system's package installer.
  virtual void handOver(const std::filesystem::path& package, const std::string& version,
                        std::function<void(std::optional<HandOver>, std::string error)> done) = 0;
  // Ends this process and starts `program` in its place.
  virtual void restart(const std::filesystem::path& program) = 0;
};

// The dialog's state as the pages show it.
struct UpdateState {
  enum class Kind { Downloading, Installing, Failed, HandedOver } kind = Kind::Downloading;
  int percent = 0;
  std::string reason;  // of a failure, for the log
  static std::string_view name(Kind kind);
};

struct UpdaterOptions {
  // What the running program was installed as; nothing for a build tree.
  std::optional<ReleaseInfo> release;
  // The running program (its real path).
  std::filesystem::path program;
  // Where packages are downloaded to (created when needed).
  std::filesystem::path downloads;
  UpdatePlatform* platform = nullptr;
  // GET of a path under the service origin with the session headers: status and body, or status 0
  // when no answer came.
  std::function<void(const std::string& pathAndQuery, std::function<void(int status, std::string body)>)> fetch;
  std::function<void(std::string_view line)> log;
};

class Updater : public std::enable_shared_from_this<Updater> {
 public:
  static std::shared_ptr<Updater> create(UpdaterOptions options);

  // The version the program reports: the package's, or `builtIn` for a build tree.
  std::string runningVersion(std::string_view builtIn) const;
  // True when this program can update itself (a package with an update key).
  bool canUpdate() const;

  // Asks the feed; `done` gets the offer, or nothing (no newer release, no answer, anything wrong).
  void check(std::function<void(std::optional<UpdateOffer>)> done);

  // Downloads and installs the offer of the last check. `state` hears every state change and every
  // change of the percent; `done` hears the final state (Failed or HandedOver; after Installing the
  // program restarts instead). A call while one runs joins it: both hear from then on.
  using StateListener = std::function<void(const UpdateState&)>;
  void install(StateListener state);

  bool busy() const { return busy_; }

  // Clears what earlier runs left behind: other versions of a per-user install once this one is
  // current, staging directories and old downloads. Call once at start; the work runs off the loop.
  void tidy();

 private:
  explicit Updater(UpdaterOptions options) : options_(std::move(options)) {}

  void setState(UpdateState state);
  void failed(std::string reason);
  void verified(const std::filesystem::path& file);
  void installUserPackage(const std::filesystem::path& file);
  void log(std::string_view line) const;

  UpdaterOptions options_;
  std::optional<UpdateOffer> offer_;
  bool busy_ = false;
  DownloadProgress progress_;
  std::optional<UpdateState> state_;
  std::vector<StateListener> listeners_;
  std::uint64_t attempt_ = 0;
};

}  // namespace vorsel
