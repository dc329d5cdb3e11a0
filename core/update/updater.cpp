/*
 * Runs the update flow on the engine loop: check asks the feed and keeps the offer, install
 * downloads it to a ".part" file, verifies its signature off the loop, then either unpacks and
 * switches a per-user install or hands a .deb to the system installer. Every asynchronous callback
 * holds only a weak pointer and the attempt number it started with, so callbacks that outlive the
 * updater or belong to an earlier attempt do nothing. State changes go to the listeners gathered
 * by install; a failure or hand-over clears them and frees the updater for a new attempt.
 */
#include "update/updater.h"

#include <cmath>
#include <system_error>

namespace vorsel {

namespace fs = std::filesystem;

int DownloadProgress::percent() const {
  // An unknown or zero total gives 0, which also avoids dividing by zero.
  if (!total || *total == 0) return 0;
  // Example: 512 of 2048 bytes gives round(25.0) = 25; the min caps a download that delivers more
  // than announced at 100.
  double p = std::round(static_cast<double>(received) / static_cast<double>(*total) * 100.0);
  return static_cast<int>(std::min(100.0, p));
}

std::string_view UpdateState::name(Kind kind) {
  switch (kind) {
    case Kind::Downloading: return "downloading";
    case Kind::Installing: return "installing";
    case Kind::Failed: return "failed";
    case Kind::HandedOver: return "handedOver";
  }
  // Reached only for a value outside the enum.
  return "failed";
}

std::shared_ptr<Updater> Updater::create(UpdaterOptions options) {
  return std::shared_ptr<Updater>(new Updater(std::move(options)));
}

std::string Updater::runningVersion(std::string_view builtIn) const {
  return options_.release ? options_.release->version : std::string(builtIn);
}

bool Updater::canUpdate() const {
  return options_.release && options_.release->updateKey && options_.platform && options_.fetch;
}

void Updater::log(std::string_view line) const {
  if (options_.log) options_.log(line);
}

void Updater::check(std::function<void(std::optional<UpdateOffer>)> done) {
  // Without a package, update key, platform or fetch, the feed is never asked.
  if (!canUpdate()) return done(std::nullopt);
  const ReleaseInfo& release = *options_.release;
  std::weak_ptr<Updater> weak = weak_from_this();
  options_.fetch(releaseFeedPath(release.platform, release.version),
                 [weak, done = std::move(done)](int status, std::string body) {
                   auto self = weak.lock();
                   if (!self) return done(std::nullopt);
                   std::string why;
                   // Status 0 means no answer came, so the body is not read at all.
                   auto offer = status == 0 ? std::nullopt
                                            : readReleaseFeed(status, body, self->options_.release->version,
                                                              self->options_.release->platform, &why);
                   if (status == 0) why = "the feed did not answer";
                   // 204 is the feed's ordinary "no update" and is not logged.
                   if (!offer && status != 204) self->log("update check: " + why);
                   // A download under way keeps the offer it started with.
                   if (offer && !self->busy_) self->offer_ = offer;
                   done(std::move(offer));
                 });
}

void Updater::setState(UpdateState state) {
  state_ = state;
  // Iterates a copy, because a listener may call install and so change listeners_ while the loop
  // runs.
  auto listeners = listeners_;
  for (auto& l : listeners) l(state);
}

void Updater::failed(std::string reason) {
  log("update failed: " + reason);
  busy_ = false;
  UpdateState s;
  s.kind = UpdateState::Kind::Failed;
  s.reason = std::move(reason);
  setState(s);
  // Dropping the listeners here lets the next install call start with only its own listener.
  listeners_.clear();
}

void Updater::install(StateListener state) {
  if (busy_) {
    listeners_.push_back(state);
    // A joining listener hears the current state at once instead of waiting for the next change.
    if (state_) state(*state_);
    return;
  }
  // A new attempt replaces the listeners left from any finished one.
  listeners_ = {std::move(state)};
  if (!canUpdate() || !offer_) return failed("there is no update to install");
  busy_ = true;
  // Bumping the counter makes every pending callback of an earlier attempt return without effect.
  const std::uint64_t attempt = ++attempt_;
  // Resets received and total so the percent starts again from 0.
  progress_ = {};
  setState({UpdateState::Kind::Downloading, 0, {}});

  std::error_code ec;
  fs::create_directories(options_.downloads, ec);
  fs::path file = options_.downloads / (offer_->fileName + ".part");
  // A partial file left by an earlier attempt is removed so the download starts from empty.
  fs::remove(file, ec);

  std::weak_ptr<Updater> weak = weak_from_this();
  DownloadEvents events;
  events.started = [weak, attempt](std::optional<std::uint64_t> total) {
    auto self = weak.lock();
    if (!self || self->attempt_ != attempt) return;
    self->progress_.total = total;
  };
  events.chunk = [weak, attempt](std::size_t n) {
    auto self = weak.lock();
    // Chunks arriving after a failure cleared busy_ are ignored.
    if (!self || self->attempt_ != attempt || !self->busy_) return;
    int before = self->progress_.percent();
    self->progress_.received += n;
    // Only a change of the whole percent is reported, so listeners hear at most about a hundred
    // Downloading states.
    if (self->progress_.percent() != before) self->setState({UpdateState::Kind::Downloading, self->progress_.percent(), {}});
  };
  options_.platform->download(offer_->url, file, std::move(events), [weak, attempt, file](std::string error) {
    auto self = weak.lock();
    if (!self || self->attempt_ != attempt) return;
    if (!error.empty()) {
      std::error_code ignored;
      fs::remove(file, ignored);
      return self->failed("download: " + error);
    }
    self->setState({UpdateState::Kind::Installing, 100, {}});
    // The signature is checked before the package is unpacked, handed on or even renamed.
    auto key = *self->options_.release->updateKey;
    auto signature = self->offer_->signature;
    self->options_.platform->offLoop(
        [key, signature, file]() -> std::string {
          std::string why;
          // On a mismatch the download is deleted on the worker, before the loop hears of it.
          if (verifyMinisignFile(key, signature, file, &why)) return {};
          std::error_code ignored;
          fs::remove(file, ignored);
          return "signature: " + why;
        },
        [weak, attempt, file](std::string error) {
          auto self = weak.lock();
          if (!self || self->attempt_ != attempt) return;
          if (!error.empty()) return self->failed(error);
          self->verified(file);
        });
  });
}

void Updater::verified(const fs::path& part) {
  // Only a verified package loses its ".part".
  fs::path file = part.parent_path() / part.stem();
  std::error_code ec;
  fs::rename(part, file, ec);
  if (ec) return failed("cannot keep the package: " + ec.message());
  if (options_.release->kind == package_kind::kTarball) return installUserPackage(file);

  std::weak_ptr<Updater> weak = weak_from_this();
  const std::uint64_t attempt = attempt_;
  options_.platform->handOver(file, offer_->version, [weak, attempt, file](std::optional<HandOver> outcome, std::string error) {
    auto self = weak.lock();
    if (!self || self->attempt_ != attempt) return;
    if (!outcome) {
      std::error_code ignored;
      fs::remove(file, ignored);
      return self->failed("system installer: " + error);
    }
    // The installed package is no longer needed; the process is replaced by the program at its
    // usual path.
    if (*outcome == HandOver::Installed) {
      std::error_code ignored;
      fs::remove(file, ignored);
      self->log("update: version " + self->offer_->version + " installed by the system; restarting");
      return self->options_.platform->restart(self->options_.program);
    }
    // The installer keeps working with the file; the next start removes it.
    self->busy_ = false;
    self->setState({UpdateState::Kind::HandedOver, 100, {}});
    self->listeners_.clear();
  });
}

void Updater::installUserPackage(const fs::path& file) {
  // The running program must sit inside a per-user install, else there is nowhere to unpack.
  auto install = userInstallOf(options_.program);
  if (!install) {
    std::error_code ignored;
    fs::remove(file, ignored);
    return failed("the program does not run from a per-user install");
  }
  std::string version = offer_->version;
  fs::path staging = install->stagingDirectory(version);
  UpdatePlatform* platform = options_.platform;
  std::weak_ptr<Updater> weak = weak_from_this();
  const std::uint64_t attempt = attempt_;
  platform->offLoop(
      [platform, file, staging, version]() -> std::string {
        std::error_code ec;
        fs::remove_all(staging, ec);
        std::string error = platform->unpack(file, staging);
        if (error.empty()) error = checkUnpackedPackage(staging, version);
        fs::remove(file, ec);
        if (!error.empty()) fs::remove_all(staging, ec);
        return error;
      },
      [weak, attempt, install = *install, staging, version](std::string error) {
        auto self = weak.lock();
        if (!self || self->attempt_ != attempt) return;
        // The switch runs back on the loop, only after unpacking and the check succeeded.
        if (error.empty()) error = switchUserInstall(install, version);
        if (!error.empty()) {
          std::error_code ignored;
          fs::remove_all(staging, ignored);
          return self->failed(error);
        }
        self->log("update: switched to version " + version + "; restarting");
        // Restarts into versions/VERSION/bin/vorsel of the new version rather than through
        // ROOT/current.
        self->options_.platform->restart(install.programOf(version));
      });
}

void Updater::tidy() {
  if (!options_.platform) return;
  auto install = userInstallOf(options_.program);
  fs::path downloads = options_.downloads;
  // Taken on the loop before the work is queued, so anything this run writes afterwards is newer.
  auto startedAt = fs::file_time_type::clock::now();
  options_.platform->offLoop(
      [install, downloads, startedAt]() -> std::string {
        // removeOtherVersions itself does nothing unless ROOT/current names the running version.
        if (install) removeOtherVersions(*install);
        // Only what earlier runs left: a download this run has begun meanwhile stays.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(downloads, ec)) {
          std::error_code ignored;
          if (entry.last_write_time(ignored) < startedAt) fs::remove_all(entry.path(), ignored);
        }
        return {};
      },
      [](std::string) {});
}

}  // namespace vorsel
