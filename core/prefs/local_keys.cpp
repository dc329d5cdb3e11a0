/*
 * Keeps local storage's string map in memory and mirrors it to one JSON file from a background
 * writer thread, and keeps session storage as a plain locked map. The constructor loads the file,
 * sweeping leftover temporaries and moving a corrupt file aside, before it starts writerLoop. set
 * and remove change values_ under mutex_, bump version_ and wake the writer. The writer serialises
 * under the lock and writes outside it through persist (temporary file, fsync, rename, directory
 * sync). It then records attempted_ and lastWriteOk_, which flush waits on.
 */
#include "prefs/local_keys.h"

#ifdef _WIN32
#include "portability/app_data.h"
#include "portability/posix_on_windows.h"
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <boost/json.hpp>
#include <cerrno>
#include <cstdlib>

namespace vorsel {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

constexpr std::string_view kAppIdentifier = "app.vorsel.desktop";

#ifndef _WIN32
// HOME wins over the password database; an empty string comes back when neither gives a directory.
std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return {};
}
#endif

// write may take fewer bytes than asked, so the loop advances by what each call took; EINTR
// retries the same call and any other error gives false.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads a whole file; nothing when it does not exist or cannot be read.
std::optional<std::string> readWholeFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      // A read error discards everything read so far, so load never parses a partial file and
      // simply starts empty.
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Best effort: a failure to open or sync the directory is ignored, since by then the file has
// already been renamed into place.
void syncDirectory(const fs::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Shared by persist's temporary names and load's sweep, so both agree on names such as
// "local-storage.json.tmp-" followed by six characters.
std::string tempPrefix() {
  return std::string(LocalKeyStore::kFileName) + ".tmp-";
}

}  // namespace

fs::path appDataDirectory() {
  fs::path base;
#ifdef _WIN32
  base = portability::roamingAppData();
  // Without a roaming folder the result is an empty path.
  if (base.empty()) return {};
#else
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    base = fs::path(homeDirectory()) / ".config";
  }
#endif
  fs::path directory = base / kAppIdentifier;
  std::error_code ec;
  // create_directories is true only when it made something, so chmod 0700 touches only a freshly
  // created directory; errors from both steps are ignored and the path is returned either way.
  if (fs::create_directories(directory, ec)) {
    ::chmod(directory.c_str(), 0700);
  }
  return directory;
}

// file_ is built from directory_ after the move, which works because directory_ is declared, and
// so initialised, first. load runs before the writer thread exists, so it touches the members
// without the lock.
LocalKeyStore::LocalKeyStore(fs::path directory, std::size_t quotaBytes)
    : directory_(std::move(directory)), file_(directory_ / kFileName), quotaBytes_(quotaBytes) {
  load();
  writer_ = std::thread([this] { writerLoop(); });
}

LocalKeyStore::~LocalKeyStore() {
  {
    // stopping_ is set under the lock so the writer cannot test its predicate between the change
    // and the notify and sleep through it; a pending version is still written before the writer
    // returns, so join waits for that last write.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void LocalKeyStore::load() {
  // A crash between writing a temporary file and renaming it leaves the temporary behind; the real
  // file is intact, so the leftovers are only clutter. One process owns the directory.
  std::error_code ec;
  for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Matches names such as "local-storage.json.tmp-a1B2c3" left by persist.
    if (name.starts_with(tempPrefix())) fs::remove(it->path(), ec);
  }

  std::optional<std::string> text = readWholeFile(file_);
  if (!text) return;

  json::error_code parseError;
  json::value root = json::parse(*text, parseError);
  // Both invalid JSON and valid JSON that is not an object, such as "[1]", count as corrupt; a
  // failed rename is ignored and the store starts empty.
  if (parseError || !root.is_object()) {
    std::error_code renameError;
    fs::rename(file_, fs::path(file_.string() + ".corrupt"), renameError);
    return;
  }
  for (const auto& [key, value] : root.get_object()) {
    // Non-string values are dropped here and, since the writer serialises only values_, they
    // disappear from the file at the next write.
    if (value.is_string()) values_.emplace(std::string(key), std::string(value.get_string()));
  }
  // Each entry counts its key plus its value in bytes: key "a" with value "xyz" counts 4.
  for (const auto& [key, value] : values_) usedBytes_ += key.size() + value.size();
}

std::optional<std::string> LocalKeyStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool LocalKeyStore::set(std::string_view key, std::string value) {
  {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // Adding the new sizes before subtracting the old keeps the unsigned sum from dipping below
    // zero. Example: usedBytes_ 100, replacing "k" = "ab" with "abcd" gives 100 + 1 + 4 − 3 = 102.
    std::size_t used = usedBytes_ + key.size() + value.size();
    if (it != values_.end()) used -= it->first.size() + it->second.size();
    // A refused change returns before version_ moves, so the writer is not woken and no write
    // follows.
    if (used > quotaBytes_) return false;
    usedBytes_ = used;
    if (it == values_.end()) {
      values_.emplace(std::string(key), std::move(value));
    } else {
      it->second = std::move(value);
    }
    ++version_;
  }
  // Notified after the lock is released so the woken writer can take it at once.
  changed_.notify_one();
  return true;
}

void LocalKeyStore::remove(std::string_view key) {
  {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // Removing an absent key leaves version_ alone, so it triggers no write.
    if (it == values_.end()) return;
    usedBytes_ -= it->first.size() + it->second.size();
    values_.erase(it);
    ++version_;
  }
  changed_.notify_one();
}

bool LocalKeyStore::flush() {
  std::unique_lock lock(mutex_);
  // The target is the version at the time of the call, so later changes do not extend the wait.
  // lastWriteOk_ comes from the newest attempt, which may carry an even later version; with no
  // change ever made both counters are 0 and true returns at once.
  const std::uint64_t target = version_;
  written_.wait(lock, [&] { return attempted_ >= target; });
  return lastWriteOk_;
}

void LocalKeyStore::writerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Changes made during a write leave version_ ahead of attempted_, so the next pass writes them
    // all at once: if v5, v6 and v7 arrive while v4 is being written, a single write carries v7.
    changed_.wait(lock, [&] { return stopping_ || version_ != attempted_; });
    if (version_ == attempted_) return;  // stopping with nothing pending
    const std::uint64_t version = version_;
    std::string text = serialiseLocked();
    // The disk work runs without the lock so get, set and remove never wait for it.
    lock.unlock();
    const bool ok = persist(text);
    lock.lock();
    // Records the version that was serialised, not the current version_, so changes made during
    // the write stay pending for the next pass.
    attempted_ = version;
    lastWriteOk_ = ok;
    written_.notify_all();
  }
}

std::vector<std::string> LocalKeyStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(values_.size());
  for (const auto& entry : values_) out.push_back(entry.first);
  return out;
}

bool LocalKeyStore::hasKeyWithPrefix(std::string_view prefix, std::string_view except) const {
  std::lock_guard lock(mutex_);
  // The transparent comparator lets lower_bound take a string_view, and keys sharing a prefix sit
  // together from there. Example: keys "a", "vorsel:locale", "vorsel:prefs" with prefix "vorsel:"
  // and except "vorsel:locale" find "vorsel:prefs" and return true.
  for (auto it = values_.lower_bound(prefix); it != values_.end(); ++it) {
    if (!std::string_view(it->first).starts_with(prefix)) break;
    if (it->first != except) return true;
  }
  return false;
}

// Called only with mutex_ held, from writerLoop; keys come out in the map's byte order.
std::string LocalKeyStore::serialiseLocked() const {
  json::object root;
  root.reserve(values_.size());
  for (const auto& [key, value] : values_) root.emplace(key, value);
  return json::serialize(root);
}

bool LocalKeyStore::persist(const std::string& text) const {
  std::error_code ec;
  // Recreated in case the directory was removed since start; an error here surfaces as a mkostemp
  // failure.
  fs::create_directories(directory_, ec);

  // The temporary lives in the same directory so the rename stays within one filesystem.
  std::string tempPath = (directory_ / tempPrefix()).string() + "XXXXXX";
  int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);  // created with mode 0600
  if (fd < 0) return false;

  // fsync comes before the rename so the new name never points at data that is not yet on disk; a
  // failed close also counts as failure.
  bool ok = writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) {
    std::error_code renameError;
    fs::rename(tempPath, file_, renameError);  // replaces the old file on every system
    ok = !renameError;
  }
  // On any failure the temporary is removed; one left behind by a crash is swept by the next load.
  if (!ok) {
    ::unlink(tempPath.c_str());
    return false;
  }
  // The rename itself becomes durable only once the directory entry is on disk.
  syncDirectory(directory_);
  return true;
}

std::optional<std::string> SessionKeyStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// Session storage has no quota and never touches the disk.
void SessionKeyStore::set(std::string_view key, std::string value) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::move(value));
  } else {
    it->second = std::move(value);
  }
}

void SessionKeyStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
}

}  // namespace vorsel
