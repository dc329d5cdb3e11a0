#include "platform/text_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vorsel::host::platform {

namespace fs = std::filesystem;

namespace {

std::string errorText(int error) { return std::generic_category().message(error); }

// Closes a descriptor once.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; the errno of a failed close, else 0.
  int close() {
    if (fd_ < 0) return 0;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Writes everything; the errno of the failure, else 0.
int writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The errno of a failed fsync, else 0. A descriptor that cannot be synced (EINVAL) counts as done.
int sync(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL) return 0;
  return errno;
}

void syncDirectory(const fs::path& directory) {
  Descriptor dir(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

bool diskTrouble(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO; }

struct Target {
  fs::path path;
  bool exists = false;
  struct stat st {};
};

// The temporary-file way: 0 on success, else the errno of the step that failed.
int saveByRename(const Target& target, std::string_view bytes, const SaveHooks& hooks) {
  fs::path temp = target.path;
  temp += kSaveTempSuffix;
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return errno;
  const mode_t mode = target.exists ? (target.st.st_mode & 07777) : 0666;
  Descriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return errno;
  int error = 0;
  if (target.exists) {
    // The creation mode went through the umask; the old file's bits are what the user chose.
    if (::fchmod(fd.get(), mode) != 0) error = errno;
    if (::fchown(fd.get(), target.st.st_uid, target.st.st_gid) != 0) {
      // Only a privileged process may give a file away; the group may still be kept.
      (void)!::fchown(fd.get(), static_cast<uid_t>(-1), target.st.st_gid);
    }
  }
  if (!error) error = writeAll(fd.get(), bytes);
  if (!error) error = sync(fd.get());
  if (int closed = fd.close(); !error) error = closed;
  if (!error && hooks.beforeRename) hooks.beforeRename(temp);
  if (!error && ::rename(temp.c_str(), target.path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    return error;
  }
  syncDirectory(target.path.parent_path());
  return 0;
}

// Overwrites the target in place; on failure the old bytes go back. 0 or the errno of the write.
int saveInPlace(const Target& target, std::string_view bytes) {
  std::string old;
  if (target.exists) {
    FileRead before = readWholeFile(target.path, static_cast<std::uintmax_t>(target.st.st_size) + (1u << 20));
    if (before.error || before.tooLarge) return before.error ? EIO : EFBIG;
    old = std::move(before.bytes);
  }
  Descriptor fd(::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | (target.exists ? 0 : O_CREAT | O_EXCL), 0666));
  if (!fd) return errno;
  int error = 0;
  if (::ftruncate(fd.get(), 0) != 0) error = errno;
  if (!error) error = writeAll(fd.get(), bytes);
  if (!error) error = sync(fd.get());
  if (error && target.exists) {
    if (::ftruncate(fd.get(), 0) == 0 && ::lseek(fd.get(), 0, SEEK_SET) == 0 && writeAll(fd.get(), old) == 0) {
      sync(fd.get());
    }
  }
  if (int closed = fd.close(); !error) error = closed;
  return error;
}

}  // namespace

FileRead readWholeFile(const fs::path& path, std::uintmax_t limit) {
  FileRead out;
  // Not blocking: a pipe given as a file must not hang the reader.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    out.error = errorText(errno);
    return out;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    out.error = errorText(errno);
    return out;
  }
  if (S_ISDIR(st.st_mode)) {
    out.error = errorText(EISDIR);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.error = "not a regular file";
    return out;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > limit) {
    out.tooLarge = true;
    return out;
  }
  out.bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  for (;;) {
    // The file may have grown since fstat: read on until the end, within the limit.
    if (have == out.bytes.size()) {
      if (out.bytes.size() > limit) {
        out.bytes.clear();
        out.tooLarge = true;
        return out;
      }
      out.bytes.resize(out.bytes.size() + 65536);
    }
    ssize_t n = ::read(fd.get(), out.bytes.data() + have, out.bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = errorText(errno);
      out.bytes.clear();
      return out;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  out.bytes.resize(have);
  if (have > limit) {
    out.bytes.clear();
    out.tooLarge = true;
  }
  return out;
}

std::optional<std::string> saveFileSafely(const fs::path& path, std::string_view bytes, const SaveHooks& hooks) {
  Target target;
  target.path = path;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    fs::path resolved = fs::canonical(path, ec);
    if (!ec) target.path = resolved;
  }
  if (::stat(target.path.c_str(), &target.st) == 0) {
    target.exists = true;
    if (S_ISDIR(target.st.st_mode)) return errorText(EISDIR);
    if (!S_ISREG(target.st.st_mode)) return std::string("not a regular file");
    // A file the user may not write keeps its protection: it is not swapped for a new one.
    if (::access(target.path.c_str(), W_OK) != 0) return errorText(errno);
  } else if (errno != ENOENT) {
    return errorText(errno);
  }
  const int first = saveByRename(target, bytes, hooks);
  if (first == 0) return std::nullopt;
  if (diskTrouble(first)) return errorText(first);
  if (const int second = saveInPlace(target, bytes); second != 0) return errorText(second);
  return std::nullopt;
}

}  // namespace vorsel::host::platform
