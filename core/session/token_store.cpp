/*
 * Keeps the session token in a private file, moves a leftover file token into a keyring when one
 * is given, and wraps any store so it keeps the origin with the token. The file store caches the
 * token in memory behind a mutex after the first read; writes go to a temporary file that is
 * renamed over the real one. The origin-bound wrapper stores a JSON object in its slot and hides
 * the token from any other origin.
 */
#include "session/token_store.h"

#include <boost/json.hpp>

#ifdef _WIN32
#include "portability/posix_on_windows.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>

namespace vorsel {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readToken(const fs::path& file) {
  // O_NOFOLLOW makes the open fail when the path is a symbolic link, so the token is read only
  // from a real file.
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
  std::string temp = (directory / (file.filename().string() + ".tmp-XXXXXX")).string();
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
  // Flushed to disk before the rename, so after a crash the file holds either the old token or the
  // whole new one.
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  if (ok) {
    std::error_code renameError;
    fs::rename(temp, file, renameError);  // replaces the old file on every system
    ok = !renameError;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

FileTokenStore::FileTokenStore(fs::path directory, std::string_view fileName)
    : directory_(std::move(directory)), file_(directory_ / fileName) {}

std::optional<std::string> FileTokenStore::get() const {
  std::lock_guard lock(mutex_);
  // The file is read once; later changes to it by other processes are not seen during this run.
  if (!loaded_) {
    token_ = readToken(file_);
    loaded_ = true;
  }
  return token_;
}

bool FileTokenStore::set(std::string token) {
  std::lock_guard lock(mutex_);
  loaded_ = true;
  // The cache is set before the write, so `get` returns the new token for the rest of the run even
  // when writing fails.
  token_ = token;
  return writeToken(directory_, file_, token);
}

void FileTokenStore::remove() {
  std::lock_guard lock(mutex_);
  loaded_ = true;
  token_.reset();
  ::unlink(file_.c_str());
}

std::shared_ptr<TokenStore> selectTokenStore(std::unique_ptr<TokenStore> keyring, const fs::path& directory,
                                             std::string_view fileName) {
  auto file = std::make_shared<FileTokenStore>(directory, fileName);
  if (!keyring) return file;
  // A leftover file token moves only when the keyring has none; if the keyring already holds one,
  // it wins and the file is deleted. The file is kept when the keyring write fails, so the next
  // run tries again; the keyring is returned either way.
  if (auto left = file->get()) {
    bool kept = keyring->get().has_value() || keyring->set(*left);
    if (kept) file->remove();
  }
  return std::shared_ptr<TokenStore>(std::move(keyring));
}

namespace {

std::string trimOrigin(std::string origin) {
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

// The slot holds {"origin", "token"} as JSON text.
class OriginBoundTokenStore final : public TokenStore {
 public:
  OriginBoundTokenStore(std::shared_ptr<TokenStore> slot, std::string origin)
      : slot_(std::move(slot)), origin_(trimOrigin(std::move(origin))) {}

  std::optional<std::string> get() const override {
    auto kept = slot_->get();
    if (!kept) return std::nullopt;
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(*kept, ec);
    const auto* o = ec ? nullptr : v.if_object();
    if (!o) return std::nullopt;
    const auto* origin = o->if_contains("origin");
    const auto* token = o->if_contains("token");
    if (!origin || !origin->is_string() || !token || !token->is_string()) return std::nullopt;
    // Unparseable text, a non-object, a missing or non-string field, another origin or an empty
    // token all read as no token.
    if (origin->get_string() != origin_ || token->get_string().empty()) return std::nullopt;
    return std::string(token->get_string());
  }

  bool set(std::string token) override {
    return slot_->set(boost::json::serialize(boost::json::object{{"origin", origin_}, {"token", token}}));
  }

  // Clears the slot whatever origin it holds, so signing out also removes a token kept for another
  // origin.
  void remove() override { slot_->remove(); }

  std::string_view kind() const override { return slot_->kind(); }

 private:
  std::shared_ptr<TokenStore> slot_;
  std::string origin_;
};

}  // namespace

std::shared_ptr<TokenStore> bindTokenToOrigin(std::shared_ptr<TokenStore> slot, std::string origin) {
  return std::make_shared<OriginBoundTokenStore>(std::move(slot), std::move(origin));
}

}  // namespace vorsel
