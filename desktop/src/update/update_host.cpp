/*
 * Connects the engine's Updater to Linux. LinuxUpdatePlatform downloads on the engine loop, runs
 * blocking steps on the pool and posts their results back, unpacks archives with tar, and hands
 * .deb packages to an installer. UpdateHost builds the Updater from the program's release file,
 * the service client and that platform, then exposes update.check and update.install as engine
 * commands. The commands hold only a weak pointer to Impl, so they never keep it alive. Events
 * reach windows through an emitter that any thread may replace.
 */
#include "update/update_host.h"

#include "app_identity.h"
#include "net/net.h"
#include "session/api_client.h"
#include "update/restart.h"
#include "update/updater.h"

#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>

// The process environment, handed unchanged to spawned programs.
extern char** environ;

#ifndef VORSEL_UPDATE_KEY
#define VORSEL_UPDATE_KEY ""
#endif

namespace vorsel::host {

namespace fs = std::filesystem;

namespace {

// Runs a program with an argument vector (no shell), its standard output and error collected in
// `output`; the exit code, or -1 when it could not start or ended by a signal.
int runProgram(const std::vector<std::string>& words, std::string& output) {
  int pipeFds[2];
  // O_CLOEXEC keeps both pipe ends out of the child, except where dup2 places the write end on
  // stdout and stderr, since dup2's copies do not keep close-on-exec.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    output = std::strerror(errno);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // posix_spawnp takes mutable char pointers, so the words are copied first.
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (auto& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    output = words[0] + ": " + std::strerror(rc);
    return -1;
  }
  char buffer[4096];
  ssize_t n;
  // Reads to end of file and retries on EINTR. Output is kept only while under 64 KiB but is still
  // drained, so the child never stalls on a full pipe.
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0 && output.size() < (64u << 10)) output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Splits PATH at colons and tests each directory for an executable named program. With PATH unset,
// /usr/bin:/bin is searched. An empty entry, as in "a::b" or a trailing colon, yields a bare name
// checked against the current directory.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Trims trailing newlines and spaces, then keeps the text after the last newline: "x\nerror:
// bad\n\n" gives "error: bad".
std::string lastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  auto nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

class LinuxUpdatePlatform final : public UpdatePlatform {
 public:
  LinuxUpdatePlatform(boost::asio::io_context& loop, Executor pool) : loop_(loop), pool_(std::move(pool)) {
    net_.userAgent = std::string(kProductName) + "/" + std::string(kVersion);
  }

  void download(const std::string& url, const fs::path& file, DownloadEvents events,
                std::function<void(std::string)> done) override {
    net::downloadToFile(loop_, net_, url, file, {std::move(events.started), std::move(events.chunk)}, std::move(done));
  }

  // Runs work on the pool, turning a thrown exception into its message, and posts done with that
  // string back to the loop. In this file an empty string means success.
  void offLoop(std::function<std::string()> work, std::function<void(std::string)> done) override {
    pool_([this, work = std::move(work), done = std::move(done)]() mutable {
      std::string result;
      try {
        result = work();
      } catch (const std::exception& e) {
        result = e.what();
      }
      boost::asio::post(loop_, [done = std::move(done), result = std::move(result)] { done(result); });
    });
  }

  // --strip-components=1 drops the archive's top directory, so its contents land straight in
  // directory, and the archive's owners and modes are not applied. Returns empty on success, else
  // tar's last output line.
  std::string unpack(const fs::path& archive, const fs::path& directory) override {
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) return "cannot make " + directory.string() + ": " + ec.message();
    std::string output;
    int code = runProgram({"tar", "-xzf", archive.string(), "-C", directory.string(), "--strip-components=1",
                           "--no-same-owner", "--no-same-permissions"},
                          output);
    if (code != 0) return "tar: " + lastLine(output);
    return {};
  }

  void handOver(const fs::path& package, const std::string& version,
                std::function<void(std::optional<HandOver>, std::string)> done) override {
    // Shared between the work and done. done runs on the loop only after the work has returned, so
    // it reads the value the work set.
    auto outcome = std::make_shared<std::optional<HandOver>>();
    offLoop(
        [package, version, outcome]() -> std::string {
          std::string fields;
          if (runProgram({"dpkg-deb", "--field", package.string(), "Package", "Version"}, fields) != 0)
            return "the package's control data does not read";
          // dpkg-deb prints "Name: value" lines, and matching through the newline keeps version
          // 1.2 from matching 1.20.
          if (fields.find("Package: vorsel\n") == std::string::npos ||
              fields.find("Version: " + version + "\n") == std::string::npos)
            return "the package is not vorsel " + version;
          std::string output;
          // Installers are tried in order: $VORSEL_DEB_INSTALLER when set and non-empty, then
          // pkexec with apt-get, then xdg-open.
          if (const char* installer = std::getenv("VORSEL_DEB_INSTALLER"); installer && *installer) {
            if (runProgram({installer, package.string()}, output) != 0) return "the installer failed: " + lastLine(output);
            *outcome = HandOver::Installed;
            return {};
          }
          if (onPath("pkexec") && ::access("/usr/bin/apt-get", X_OK) == 0) {
            int code = runProgram({"pkexec", "/usr/bin/apt-get", "install", "-y", package.string()}, output);
            // These are pkexec's exit codes for a dismissed prompt or refused authorization.
            if (code == 126 || code == 127) return "the installation was not allowed";
            if (code != 0) return "apt-get: " + lastLine(output);
            *outcome = HandOver::Installed;
            return {};
          }
          // No way to install it from here: the desktop's handler for .deb files takes it.
          if (runProgram({"xdg-open", package.string()}, output) != 0) return "no installer answered: " + lastLine(output);
          *outcome = HandOver::TakenOver;
          return {};
        },
        [outcome, done = std::move(done)](std::string error) { done(error.empty() ? *outcome : std::nullopt, error); });
  }

  // Sends SIGTERM through requestRestart, so the restart follows the normal shutdown.
  void restart(const fs::path& program) override { requestRestart(program); }

 private:
  boost::asio::io_context& loop_;
  Executor pool_;
  net::NetOptions net_;
};

json::value offerJson(const UpdateOffer& offer) {
  return json::object{{"version", offer.version}, {"currentVersion", offer.currentVersion}, {"notes", offer.notes}};
}

json::object stateJson(const UpdateState& state) {
  return json::object{{"state", UpdateState::name(state.kind)}, {"percent", state.percent}};
}

}  // namespace

// $XDG_CACHE_HOME is used only when it is absolute. Otherwise $HOME/.cache is used, and
// /tmp/.cache when HOME is unset or empty. HOME=/home/u gives /home/u/.cache/<identifier>/updates.
fs::path updateDownloadDirectory() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  fs::path base;
  if (cache && *cache && fs::path(cache).is_absolute()) {
    base = cache;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : "/tmp") / ".cache";
  }
  return base / std::string(kIdentifier) / "updates";
}

struct UpdateHost::Impl {
  UpdateHostOptions options;
  std::unique_ptr<LinuxUpdatePlatform> platform;
  std::shared_ptr<Updater> updater;
  std::mutex emitterMutex;
  EventSink emitter;

  // The sink is copied under the lock and called outside it, so setEmitter on another thread
  // cannot swap it mid-call, and a sink that calls setEmitter does not deadlock.
  void emit(std::string_view label, std::string_view event, const json::value& payload) {
    EventSink e;
    {
      std::lock_guard lock(emitterMutex);
      e = emitter;
    }
    if (e) e(label, event, payload);
  }
};

UpdateHost::UpdateHost(UpdateHostOptions options) : impl_(std::make_shared<Impl>()) {
  Impl& m = *impl_;
  m.options = std::move(options);
  if (!m.options.loop) throw std::invalid_argument("the update host needs a loop");
  m.platform = std::make_unique<LinuxUpdatePlatform>(*m.options.loop, m.options.pool);

  UpdaterOptions u;
  // Without a program path there is no release info. A release file that names no key falls back
  // to the compiled-in one.
  u.release = m.options.program.empty() ? std::nullopt : readReleaseInfo(releaseInfoPathFor(m.options.program));
  if (u.release && !u.release->updateKey) u.release->updateKey = parseMinisignPublicKey(VORSEL_UPDATE_KEY);
  u.program = m.options.program;
  u.downloads = m.options.downloads;
  u.platform = m.platform.get();
  // With no api client, fetch stays unset.
  if (auto api = m.options.api) {
    u.fetch = [api](const std::string& path, std::function<void(int, std::string)> done) {
      api->call("GET", path, std::nullopt, [done = std::move(done)](HttpOutcome outcome) {
        // A failed request reaches the updater as status 0, with the error text where the body
        // would be.
        if (!outcome.response) return done(0, outcome.error);
        done(outcome.response->status, std::move(outcome.response->body));
      });
    };
  }
  u.log = [](std::string_view line) { std::cerr << line << '\n'; };
  m.updater = Updater::create(std::move(u));
}

UpdateHost::~UpdateHost() = default;

std::string UpdateHost::version() const { return impl_->updater->runningVersion(kVersion); }

void UpdateHost::setEmitter(EventSink emitter) {
  std::lock_guard lock(impl_->emitterMutex);
  impl_->emitter = std::move(emitter);
}

void UpdateHost::start() { impl_->updater->tidy(); }

std::vector<Command> UpdateHost::commands() {
  std::weak_ptr<Impl> weak = impl_;
  std::vector<Command> list;
  list.push_back(engineCommand<Impl>(weak, "update.check", [weak](Impl& m, BridgeCall&, Reply reply) {
    m.updater->check([reply](std::optional<UpdateOffer> offer) {
      reply(Outcome::success(json::object{{"offer", offer ? offerJson(*offer) : json::value(nullptr)}}));
    });
  }));
  list.push_back(engineCommand<Impl>(weak, "update.install", [weak](Impl& m, BridgeCall& call, Reply reply) {
    // first is shared by every copy of the state callback, so exactly one state answers the call.
    auto first = std::make_shared<bool>(true);
    std::string window = call.window;
    m.updater->install([weak, window, reply, first](const UpdateState& state) {
      // The first state answers the call; every later one goes to the window as an event.
      if (*first) {
        *first = false;
        return reply(Outcome::success(stateJson(state)));
      }
      // States arriving after the host is destroyed are dropped, because the weak pointer no
      // longer locks.
      if (auto self = weak.lock()) self->emit(window, "update.state", stateJson(state));
    });
  }));
  return list;
}

}  // namespace vorsel::host
