/*
 * Chooses a private directory for per-session sockets, and reads and writes small files.
 * writeFileAtomically goes through a uniquely named temporary file and a rename, while writeFile
 * truncates the target in place.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace vorsel::host::platform {

namespace fs = std::filesystem;

fs::path runtimeDirectory() {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && fs::path(run).is_absolute()) return run;
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec) / ("vorsel-" + std::to_string(getuid()));
  if (ec) return {};
  ::mkdir(dir.c_str(), 0700);
  // The temporary directory is shared: another user may have made this name first, or left a
  // link in its place. Only a real directory of ours that nobody else may enter is used.
  struct stat st {};
  // The result of mkdir is ignored, and this check decides instead: a real directory, not a link,
  // owned by this user with no group or other permission bits.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    std::fprintf(stderr, "%s is not a private directory of this user; not using it\n", dir.c_str());
    return {};
  }
  return dir;
}

std::optional<std::string> readSmallFile(const fs::path& file, std::size_t limit) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  // The size is checked before reading, so larger files are never loaded; a size equal to the
  // limit is accepted.
  if (ec || size > limit) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

bool writeFileAtomically(const fs::path& file, std::string_view content) {
  std::error_code ec;
  // A failure here isn't checked directly; it shows up when the temporary file can't be opened.
  fs::create_directories(file.parent_path(), ec);
  fs::path temp = file;
  // The process id plus a random number keeps concurrent writers from sharing a temporary name.
  temp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return false;
    }
  }
  // The temporary file sits beside the target, so the rename replaces it in one step and readers
  // see either the old or the new content.
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

bool writeFile(const fs::path& file, std::string_view content) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  // The stream state after close reports write or flush failures; a failed write may leave the
  // file truncated or partial.
  return static_cast<bool>(out);
}

}  // namespace vorsel::host::platform
