// The notes vault: the gate that keeps the notes of the `vault` space off the screen until the
// account's vault secret (a PIN or password of 4 to 64 characters, one per account, checked by the
// service) is entered. The vault is a gate, not encryption: vault notes are stored and synced like
// every other note.
//
// Three service calls (`VaultService`): the status {hasPin}, setting the secret (the first one, or
// a new one with the account password), and unlocking. A failure carries a rule: "offline" when no
// answer arrived, else the rule of the service's error ("vault_wrong_pin", "vault_paused" after too
// many wrong tries, "invalid_credentials" for a wrong account password), "failed" when it named
// none.
//
// `VaultClient` adds the offline fallback: every successful unlock or secret change leaves a
// fingerprint of the secret on this device ("vorsel.vaultPrint"), so that the vault still opens
// without a connection. The fingerprint is a salted, slow hash (PBKDF2-HMAC-SHA-256) bound to the
// user, so it neither gives the secret away nor opens another account's vault. Wrong secrets
// checked offline are counted on the device ("vorsel.vaultTries") and pause offline attempts the
// way the service pauses online ones; the count survives a restart.
//
// `VaultGate` is the gate of one notes page: loading → create (no secret yet) or enter → unlocked,
// and enter → reset (a new secret with the account password) → unlocked. It locks again when told
// to and after five minutes without a key or pointer press.
//
// Everything lives on the engine loop; service answers and timers arrive there.
#pragma once

#include "clock/clock.h"
#include "i18n/i18n.h"
#include "model/record.h"
#include "sync/transport.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

class ApiClient;
class LocalKeyStore;

namespace vault_rules {
inline constexpr std::string_view kOffline = "offline";
inline constexpr std::string_view kWrongPin = "vault_wrong_pin";
inline constexpr std::string_view kPaused = "vault_paused";
inline constexpr std::string_view kInvalidCredentials = "invalid_credentials";
inline constexpr std::string_view kFailed = "failed";
}  // namespace vault_rules

namespace vault_keys {
inline constexpr std::string_view kFingerprint = "vorsel.vaultPrint";
inline constexpr std::string_view kOfflineTries = "vorsel.vaultTries";
}  // namespace vault_keys

class VaultService {
 public:
  // `rule` is empty on success.
  using StatusDone = std::function<void(std::optional<bool> hasPin, std::string rule)>;
  using Done = std::function<void(std::string rule)>;

  virtual ~VaultService() = default;
  virtual void status(StatusDone done) = 0;
  virtual void setSecret(std::string pin, std::optional<std::string> password, Done done) = 0;
  virtual void unlock(std::string pin, Done done) = 0;
};

// The calls over the account's API client: GET "/api/v1/vault", POST "/api/v1/vault/pin" and
// POST "/api/v1/vault/unlock".
std::unique_ptr<VaultService> makeApiVaultService(std::shared_ptr<ApiClient> api);

// The stored fingerprint of a secret for this user: "pbkdf2-sha256$<rounds>$<salt>$<hash>", salt
// and hash in lower-case hexadecimal. A new random salt each time.
std::string vaultFingerprint(std::string_view userId, std::string_view secret);
// Whether `secret` is the one the stored fingerprint was made of, for this user.
bool vaultFingerprintMatches(std::string_view stored, std::string_view userId, std::string_view secret);

class VaultClient {
 public:
  static constexpr int kOfflineAttempts = 5;
  static constexpr std::int64_t kOfflinePauseMs = 60'000;

  // Everything given must outlive the client.
  VaultClient(VaultService& service, LocalKeyStore& keys, std::string userId, const Clock& clock);

  // {hasPin}; offline with a fingerprint stored for this user the answer is "has a secret".
  void status(VaultService::StatusDone done);
  // Stores the fingerprint on success.
  void setSecret(std::string pin, std::optional<std::string> password, VaultService::Done done);
  // Stores the fingerprint on success; offline, compares with the stored fingerprint.
  void unlock(std::string secret, VaultService::Done done);

 private:
  std::optional<std::string> storedFingerprint() const;
  std::string unlockOffline(const std::string& secret);

  VaultService& service_;
  LocalKeyStore& keys_;
  std::string userId_;
  const Clock& clock_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

enum class VaultState { Loading, Create, Enter, Reset };
std::string_view vaultStateName(VaultState state);

class VaultGate {
 public:
  static constexpr std::int64_t kIdleLockMs = 300'000;
  static constexpr std::size_t kMinSecret = 4;

  // What a submit asks of the form.
  struct Outcome {
    bool unlocked = false;
    bool clearSecret = false;
    bool clearRepeat = false;
    // The dictionary key of the error line, or empty.
    std::string error;
  };
  using Submitted = std::function<void(const Outcome&)>;

  // `changed` runs after every change of what `toJson` shows. The client and the scheduler must
  // outlive the gate. `idleLockMs` is how long the vault stays open without a press.
  VaultGate(VaultClient& client, Scheduler& scheduler, std::function<void()> changed,
            std::int64_t idleLockMs = kIdleLockMs);
  ~VaultGate();
  VaultGate(const VaultGate&) = delete;
  VaultGate& operator=(const VaultGate&) = delete;

  // Asks the service whether the account has a secret: `enter` or `create`; on any failure `enter`
  // with the offline line.
  void start();
  // The form was sent. Ignored while loading or busy; in `create` and `reset` a secret shorter
  // than four characters does nothing; in `create` a repetition that differs asks for it again.
  void submit(std::string secret, std::string repeat, std::string password, Submitted done);
  // "Forgot your PIN?": `enter` → `reset`, the error cleared.
  void forgot();
  // Locks an open vault; the gate starts over.
  void lock();
  // A key or pointer press happened `idleMs` ago: the five minutes count from then.
  void activity(std::int64_t idleMs);

  VaultState state() const { return state_; }
  bool busy() const { return busy_; }
  bool unlocked() const { return unlocked_; }
  const std::string& error() const { return error_; }

  // {state, busy, unlocked, error: text | null}.
  json::object toJson(Locale locale) const;

 private:
  void set(std::function<void()> change);
  void armIdle(std::int64_t delayMs);

  VaultClient& client_;
  std::unique_ptr<Timer> idle_;
  std::int64_t idleLockMs_;
  std::function<void()> changed_;
  VaultState state_ = VaultState::Loading;
  bool busy_ = false;
  bool unlocked_ = false;
  std::string error_;
  // Bumped by every start and lock: answers of an older round are dropped.
  std::uint64_t round_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The gates of the open notes pages of one account, by id. Old gates beyond `kLimit` are dropped
// (a page that went away without ending its gate).
class VaultGates {
 public:
  static constexpr std::size_t kLimit = 16;

  VaultGates(VaultClient& client, Scheduler& scheduler, std::function<void()> changed,
             std::int64_t idleLockMs = VaultGate::kIdleLockMs);

  // A new gate, started; its id.
  std::string open();
  VaultGate* find(std::string_view id);
  void close(std::string_view id);

 private:
  VaultClient& client_;
  Scheduler& scheduler_;
  std::function<void()> changed_;
  std::int64_t idleLockMs_;
  std::map<std::string, std::unique_ptr<VaultGate>, std::less<>> gates_;
  std::map<std::uint64_t, std::string> order_;
  std::uint64_t counter_ = 0;
};

}  // namespace vorsel
