// The session token on Windows: a generic credential of the user's Credential Manager, kept on this
// machine only (never roamed with the profile). The Linux build keeps it in the Secret Service.
#include "net/net.h"

#include <windows.h>
#include <wincred.h>

#include <mutex>

namespace vorsel::net {

namespace {

// The first call, with no buffer, returns the length in UTF-16 units; the second fills a string of
// exactly that size. Empty input returns early without calling the API.
std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Purpose "session-token" gives L"app.vorsel.desktop/session-token", so each purpose has a
// credential of its own.
std::wstring targetName(std::string_view purpose) { return widen("app.vorsel.desktop/" + std::string(purpose)); }

// Nothing and false when the credential store did not answer; the token (or nothing) and true otherwise.
std::optional<std::string> lookup(const std::wstring& target, bool& answered) {
  PCREDENTIALW credential = nullptr;
  if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
    // A missing credential still counts as an answer (the store works but holds no token); any
    // other error means the store is unavailable.
    answered = ::GetLastError() == ERROR_NOT_FOUND;
    return std::nullopt;
  }
  answered = true;
  // The blob is copied as raw bytes of CredentialBlobSize before CredFree releases it.
  std::string token(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
  ::CredFree(credential);
  // An empty stored blob reads as no token.
  if (token.empty()) return std::nullopt;
  return token;
}

// Keeps the token in memory after the first read; the mutex guards token_ and serializes writes to
// the credential.
class CredentialTokenStore final : public TokenStore {
 public:
  CredentialTokenStore(std::wstring target, std::wstring label, std::optional<std::string> token)
      : target_(std::move(target)), label_(std::move(label)), token_(std::move(token)) {}

  std::optional<std::string> get() const override {
    std::lock_guard lock(mutex_);
    return token_;
  }

  bool set(std::string token) override {
    std::lock_guard lock(mutex_);
    token_ = token;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    // CREDENTIALW takes non-const pointers; the members outlive the CredWriteW call.
    credential.TargetName = target_.data();
    credential.Comment = label_.data();
    credential.CredentialBlobSize = static_cast<DWORD>(token.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(token.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return ::CredWriteW(&credential, 0) != FALSE;
  }

  // CredDeleteW's result is not checked, so removing a credential that does not exist is not an
  // error.
  void remove() override {
    std::lock_guard lock(mutex_);
    token_.reset();
    ::CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0);
  }

  std::string_view kind() const override { return "keyring"; }

 private:
  std::wstring target_;
  std::wstring label_;
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
};

}  // namespace

std::unique_ptr<TokenStore> openKeyringTokenStore(std::string_view purpose, std::string_view label) {
  std::wstring target = targetName(purpose);
  bool answered = false;
  auto token = lookup(target, answered);
  // Null only when the store did not answer; a missing credential still yields a store with no
  // token.
  if (!answered) return nullptr;
  return std::make_unique<CredentialTokenStore>(std::move(target), widen(label), std::move(token));
}

}  // namespace vorsel::net
