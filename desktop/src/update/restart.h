// Restarting the program as another version after an update.
//
// The updater asks for it; the program then ends exactly as on SIGTERM (windows saved, sessions
// closed, local storage written, the single-instance socket released) and, as the last thing its
// main function does, replaces its process image with the new program, keeping the options it was
// started with and its process id, standard streams and environment.
//
// Threads: requestRestart is safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorsel::host {

// Remembers `program` and asks the running loop to end (SIGTERM to this process).
void requestRestart(const std::filesystem::path& program);

// The program a restart was asked for, if any.
std::optional<std::filesystem::path> pendingRestart();

// Replaces this process with `program` started with `args` (without the program's own name).
// Returns only when that fails, with the reason.
std::string execRestart(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace vorsel::host
