// Where the session token is kept between runs.
//
// The token lets anyone who holds it act as the user, so it never goes into the shared local
// storage, a log or an error text. The system keyring keeps it where one is reachable (that
// implementation lives with the platform code, behind `TokenStore`); otherwise it is a file of its
// own in the app data directory that only the user can read (mode 0600, replaced atomically).
//
// A token is only good for the service that issued it. The store the clients use is bound to that
// service's origin (`bindTokenToOrigin`): it keeps the origin beside the token and reads as empty
// under any other origin, so a changed service address never receives the token.
//
// Thread safety: every implementation may be used from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // The stored token, or nothing. A store that cannot be read reads as empty.
  virtual std::optional<std::string> get() const = 0;
  // Replaces the token. False when it could not be kept beyond this run (it is still returned by
  // `get` for the rest of the run).
  virtual bool set(std::string token) = 0;
  virtual void remove() = 0;
  // "keyring" or "file", for diagnostics.
  virtual std::string_view kind() const = 0;
};

// The token in one file. Reads are served from memory after the first.
class FileTokenStore final : public TokenStore {
 public:
  static constexpr std::string_view kFileName = "auth-token";

  explicit FileTokenStore(std::filesystem::path directory, std::string_view fileName = kFileName);

  std::optional<std::string> get() const override;
  bool set(std::string token) override;
  void remove() override;
  std::string_view kind() const override { return "file"; }

  const std::filesystem::path& filePath() const { return file_; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable std::optional<std::string> token_;
};

// The keyring when one is given (a token left in the file by an earlier run without a keyring
// moves into it and the file is deleted), else the file `fileName` in `directory`.
std::shared_ptr<TokenStore> selectTokenStore(std::unique_ptr<TokenStore> keyring,
                                             const std::filesystem::path& directory,
                                             std::string_view fileName = FileTokenStore::kFileName);

// The token of `slot` as seen by the service at `origin` (trailing slashes ignored). `set` keeps
// the origin with the token; `get` answers only when the kept origin is this one, so a token issued
// elsewhere, or one kept before tokens carried their origin, is never sent. `remove` clears the
// slot whatever origin it holds.
std::shared_ptr<TokenStore> bindTokenToOrigin(std::shared_ptr<TokenStore> slot, std::string origin);

}  // namespace vorsel
