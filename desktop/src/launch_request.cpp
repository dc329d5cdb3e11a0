/*
 * Turns command-line arguments into a launch request and compares paths by their elements.
 */
#include "launch_request.h"

#include <system_error>

namespace vorsel::host {

namespace fs = std::filesystem;

LaunchRequest interpretLaunch(const std::vector<std::string>& argv,
                              const std::optional<fs::path>& workingDirectory) {
  std::vector<fs::path> files;
  bool notes = false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "--notes") notes = true;
    // Options and empty arguments are skipped after "--notes" is noted. Relative paths without a
    // working directory stay relative to the process.
    if (arg.starts_with("--") || arg.empty()) continue;
    fs::path path(arg);
    if (path.is_relative() && workingDirectory) path = *workingDirectory / path;
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) files.push_back(std::move(path));
  }
  // Files win over --notes: "vorsel --notes a.txt" with a.txt present opens a.txt. Arguments that
  // are not existing regular files are dropped silently.
  if (!files.empty()) return OpenFiles{std::move(files)};
  if (notes) return OpenNotepad{};
  return ShowMain{};
}

namespace {
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& part : p) {
    // Empty elements (from a trailing slash) and "." are skipped, so "/a/./b/" equals "/a/b". ".."
    // and links are not resolved.
    if (part.empty() || part == ".") continue;
    out.push_back(part);
  }
  return out;
}
}  // namespace

bool samePath(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

std::string launchKind(const LaunchRequest& request) {
  // The names follow the alternatives' positions in LaunchRequest; any index past 1 reads as
  // OpenFiles.
  switch (request.index()) {
    case 0: return "ShowMain";
    case 1: return "OpenNotepad";
    default: return "OpenFiles";
  }
}

}  // namespace vorsel::host
