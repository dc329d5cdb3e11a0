// Runs `vorsel-server` as a child process for the service benchmarks: started with its arguments,
// its port read from the "listening on …:PORT" line it prints, ended with SIGTERM (SIGKILL after
// five seconds).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace vorsel::bench {

struct ServerChild {
  int pid = -1;
  std::uint16_t port = 0;
};

// `args` starts with the program's path.
inline ServerChild startServerChild(std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  const int pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  if (line.rfind("listening on ", 0) != 0) throw std::runtime_error("server did not start: " + line);
  return {pid, static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)))};
}

inline void stopServerChild(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  bool gone = false;
  for (int i = 0; i < 100 && !(gone = waitpid(pid, nullptr, WNOHANG) == pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!gone) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace vorsel::bench
