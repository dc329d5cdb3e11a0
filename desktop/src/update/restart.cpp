/*
 * Holds the requested program in a mutex-guarded global, so any thread may ask for a restart.
 * SIGTERM to this process starts the ordinary shutdown, and pendingRestart reads the target back
 * afterwards.
 */
#include "update/restart.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace vorsel::host {

namespace fs = std::filesystem;

namespace {
std::mutex gMutex;
std::optional<fs::path> gPending;
}  // namespace

void requestRestart(const fs::path& program) {
  {
    std::lock_guard lock(gMutex);
    gPending = program;
  }
  ::kill(::getpid(), SIGTERM);
}

std::optional<fs::path> pendingRestart() {
  std::lock_guard lock(gMutex);
  return gPending;
}

std::string execRestart(const fs::path& program, const std::vector<std::string>& args) {
  // argv[0] is the program's own path, followed by args. execv returns only on failure, so the
  // errno text is the result.
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return std::strerror(errno);
}

}  // namespace vorsel::host
