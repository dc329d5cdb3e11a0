/*
 * Keeps a session token in the desktop keyring through libsecret, under a schema with a single
 * "purpose" attribute. openKeyringTokenStore first checks for a session bus and does one lookup to
 * confirm that the keyring answers. Only then does it build a store holding the token it found.
 * get serves that cached copy under a mutex. set and remove change the cache and then call the
 * keyring synchronously while still holding the lock.
 */
#include "net/net.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <mutex>

namespace vorsel::net {

namespace {

const SecretSchema* tokenSchema() {
  // The attribute list ends at the entry with a null name; the trailing nulls fill the schema's
  // reserved fields.
  static const SecretSchema schema = {
      "app.vorsel.desktop.SessionToken",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Nothing and false when the keyring did not answer; the token (or nothing) and true otherwise.
std::optional<std::string> lookup(const std::string& purpose, bool& answered) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(tokenSchema(), nullptr, &error, "purpose", purpose.c_str(), nullptr);
  // A lookup that simply finds nothing still counts as answered: no error and a null secret.
  answered = error == nullptr;
  if (error) g_error_free(error);
  if (!secret) return std::nullopt;
  std::string token(secret);
  secret_password_free(secret);
  // An empty stored token is treated as no token.
  if (token.empty()) return std::nullopt;
  return token;
}

class KeyringTokenStore final : public TokenStore {
 public:
  KeyringTokenStore(std::string purpose, std::string label, std::optional<std::string> token)
      : purpose_(std::move(purpose)), label_(std::move(label)), token_(std::move(token)) {}

  std::optional<std::string> get() const override {
    // get never calls the keyring; it returns the copy loaded at open or changed by set and
    // remove.
    std::lock_guard lock(mutex_);
    return token_;
  }

  bool set(std::string token) override {
    std::lock_guard lock(mutex_);
    token_ = token;
    GError* error = nullptr;
    // SECRET_COLLECTION_DEFAULT stores the item in the user's default collection, with label_ as
    // its visible name.
    gboolean ok = secret_password_store_sync(tokenSchema(), SECRET_COLLECTION_DEFAULT, label_.c_str(), token.c_str(),
                                             nullptr, &error, "purpose", purpose_.c_str(), nullptr);
    if (error) g_error_free(error);
    // True only when libsecret reports success and sets no error.
    return ok && !error;
  }

  void remove() override {
    std::lock_guard lock(mutex_);
    token_.reset();
    GError* error = nullptr;
    // Errors are freed and not reported, and the cached token is cleared either way.
    secret_password_clear_sync(tokenSchema(), nullptr, &error, "purpose", purpose_.c_str(), nullptr);
    if (error) g_error_free(error);
  }

  std::string_view kind() const override { return "keyring"; }

 private:
  const std::string purpose_;
  const std::string label_;
  // Held across the synchronous keyring calls in set and remove, so a concurrent get waits until
  // they return.
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
};

}  // namespace

std::unique_ptr<TokenStore> openKeyringTokenStore(std::string_view purpose, std::string_view label) {
  // Without a session bus there is no keyring to ask, and asking would only start a bus of its own.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return nullptr;
  std::string name(purpose);
  bool answered = false;
  auto token = lookup(name, answered);
  // No answer means no usable keyring, reported as nullptr like the missing bus case.
  if (!answered) return nullptr;
  return std::make_unique<KeyringTokenStore>(std::move(name), std::string(label), std::move(token));
}

}  // namespace vorsel::net
