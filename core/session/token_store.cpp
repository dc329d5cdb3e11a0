#include "session/token_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vorsel {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readToken(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > 64 * 1024) break;  // not a token
  }
  ::close(fd);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

// Writes the token to a private temporary file and renames it over the old one.
bool writeToken(const fs::path& directory, const fs::path& file, const std::string& token) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  std::string temp = (directory / (std::string(FileTokenStore::kFileName) + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  bool ok = true;
  const char* data = token.data();
  std::size_t left = token.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else {
      data += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  if (ok) ok = ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

FileTokenStore::FileTokenStore(fs::path directory)
    : directory_(std::move(directory)), file_(directory_ / kFileName) {}

std::optional<std::string> FileTokenStore::get() const {
  std::lock_guard lock(mutex_);
  if (!loaded_) {
    token_ = readToken(file_);
    loaded_ = true;
  }
  return token_;
}

bool FileTokenStore::set(std::string token) {
  std::lock_guard lock(mutex_);
  loaded_ = true;
  token_ = token;
  return writeToken(directory_, file_, token);
}

void FileTokenStore::remove() {
  std::lock_guard lock(mutex_);
  loaded_ = true;
  token_.reset();
  ::unlink(file_.c_str());
}

std::shared_ptr<TokenStore> selectTokenStore(std::unique_ptr<TokenStore> keyring, const fs::path& directory) {
  auto file = std::make_shared<FileTokenStore>(directory);
  if (!keyring) return file;
  if (auto left = file->get()) {
    bool kept = keyring->get().has_value() || keyring->set(*left);
    if (kept) file->remove();
  }
  return std::shared_ptr<TokenStore>(std::move(keyring));
}

}  // namespace vorsel
