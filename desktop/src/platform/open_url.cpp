#include "platform/open_url.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace vorsel::host::platform {

std::optional<std::string> openWithSystem(const std::string& url) {
  const char* opener = std::getenv("VORSEL_URL_OPENER");
  std::string program = opener && *opener ? opener : "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return std::string(std::strerror(rc));
  // Reap the handler when it ends so it does not linger as a zombie.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return std::nullopt;
}

}  // namespace vorsel::host::platform
