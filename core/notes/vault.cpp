/*
 * Keeps the vault secret checkable on this device and drives the vault's unlock screens.
 * `ApiVaultService` turns the three service calls into HTTP requests, and `ruleOf` reduces every
 * answer to a rule string that is empty on success. `VaultClient` wraps any `VaultService`: after
 * each successful unlock or secret change it stores a salted PBKDF2 fingerprint in the
 * `LocalKeyStore`, and when the service is unreachable it checks that fingerprint instead,
 * counting wrong tries. Each `VaultGate` is one screen's state machine over that client, and
 * `VaultGates` holds a bounded set of them. Late answers are dropped through the `alive_` weak
 * pointer and, in a gate, through the `round_` counter.
 */
#include "notes/vault.h"

#include "model/ids.h"
#include "model/values.h"
#include "prefs/local_keys.h"
#include "session/api_client.h"
#include "sync/contract.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>

namespace vorsel {

namespace {

constexpr int kRounds = 100'000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::string_view kScheme = "pbkdf2-sha256";
// Hashed before the user and the secret, so the hash is of no use for anything but this gate.
constexpr std::string_view kPrefix = "vorsel-notes-vault\n";

// Writes the high nibble, then the low nibble, of each byte in lowercase, so 0xAB becomes "ab" and
// the output is always twice the input length.
std::string hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> unhex(std::string_view text) {
  // Odd lengths are rejected. An empty text yields an empty vector, and the caller's size checks
  // decide what that means.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned v = 0;
    // Each pair must parse completely as a base-16 number. Any pair that is not two hex digits
    // fails the whole text.
    auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, v, 16);
    if (ec != std::errc() || end != text.data() + 2 * i + 2) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(v);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> derive(std::string_view userId, std::string_view secret,
                                                const std::vector<std::uint8_t>& salt, int rounds) {
  // The hashed input is the prefix, the user id, a newline and the secret. The same secret
  // therefore gives different hashes for different users.
  std::string input(kPrefix);
  input.append(userId);
  input += '\n';
  input.append(secret);
  std::vector<std::uint8_t> out(kHashBytes);
  const int ok = PKCS5_PBKDF2_HMAC(input.data(), static_cast<int>(input.size()), salt.data(), static_cast<int>(salt.size()),
                                   rounds, EVP_sha256(), static_cast<int>(out.size()), out.data());
  // Wipes the copy of the secret whether or not the derivation succeeded. The result is nullopt
  // only when OpenSSL reports failure.
  OPENSSL_cleanse(input.data(), input.size());
  if (ok != 1) return std::nullopt;
  return out;
}

// Splits on every '$' and keeps empty parts. "a$b$$c" gives four parts with an empty third one, a
// trailing '$' gives an empty last part, and an empty text gives one empty part.
std::vector<std::string_view> splitDollar(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('$', start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The rule of a finished call: empty on success.
std::string ruleOf(const HttpOutcome& outcome) {
  // No response at all means offline. A response that is not OK, with an unparsable body or no
  // detail rule, counts as failed.
  if (!outcome.response) return std::string(vault_rules::kOffline);
  if (outcome.response->ok()) return {};
  boost::system::error_code ec;
  json::value body = json::parse(outcome.response->body, ec);
  if (ec) return std::string(vault_rules::kFailed);
  return firstDetailRule(body).value_or(std::string(vault_rules::kFailed));
}

class ApiVaultService final : public VaultService {
 public:
  explicit ApiVaultService(std::shared_ptr<ApiClient> api) : api_(std::move(api)) {}

  void status(StatusDone done) override {
    api_->call("GET", contract::paths::kVault, std::nullopt, [done = std::move(done)](HttpOutcome outcome) {
      std::string rule = ruleOf(outcome);
      if (!rule.empty()) return done(std::nullopt, std::move(rule));
      boost::system::error_code ec;
      json::value body = json::parse(outcome.response->body, ec);
      // The status is usable only when the body is an object whose `hasPin` is a JSON boolean;
      // anything else reports failed.
      const json::value* has = !ec && body.is_object() ? body.get_object().if_contains("hasPin") : nullptr;
      if (has == nullptr || !has->is_bool()) return done(std::nullopt, std::string(vault_rules::kFailed));
      done(has->get_bool(), {});
    });
  }

  void setSecret(std::string pin, std::optional<std::string> password, Done done) override {
    json::object body{{"pin", pin}};
    // The password field is sent only when one is given, which the gate does for a reset and not
    // for a first secret.
    if (password) body["password"] = *password;
    api_->call("POST", contract::paths::kVaultPin, json::value(std::move(body)),
               [done = std::move(done)](HttpOutcome outcome) { done(ruleOf(outcome)); });
  }

  void unlock(std::string pin, Done done) override {
    api_->call("POST", contract::paths::kVaultUnlock, json::value(json::object{{"pin", pin}}),
               [done = std::move(done)](HttpOutcome outcome) { done(ruleOf(outcome)); });
  }

 private:
  std::shared_ptr<ApiClient> api_;
};

}  // namespace

std::unique_ptr<VaultService> makeApiVaultService(std::shared_ptr<ApiClient> api) {
  return std::make_unique<ApiVaultService>(std::move(api));
}

// ---- The fingerprint ------------------------------------------------------------------------------

std::string vaultFingerprint(std::string_view userId, std::string_view secret) {
  // A fresh random salt on each call means two fingerprints of the same secret differ. Only
  // `vaultFingerprintMatches` can compare them.
  std::vector<std::uint8_t> salt(kSaltBytes);
  systemRandom().fill(salt.data(), salt.size());
  auto hash = derive(userId, secret, salt, kRounds);
  // Returns empty when derivation fails, and `storedFingerprint` treats an empty stored value as
  // no fingerprint.
  if (!hash) return {};
  // The format is scheme$rounds$salt$hash. The 16-byte salt gives 32 hex characters and the
  // 32-byte hash gives 64.
  return std::string(kScheme) + "$" + std::to_string(kRounds) + "$" + hex(salt.data(), salt.size()) + "$" +
         hex(hash->data(), hash->size());
}

bool vaultFingerprintMatches(std::string_view stored, std::string_view userId, std::string_view secret) {
  const std::vector<std::string_view> parts = splitDollar(stored);
  if (parts.size() != 4 || parts[0] != kScheme) return false;
  int rounds = 0;
  auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), rounds);
  // The round count must be a whole number from 1 to 10,000,000, which bounds the work a stored
  // value can demand. Trailing characters are rejected.
  if (ec != std::errc() || end != parts[1].data() + parts[1].size() || rounds < 1 || rounds > 10'000'000) return false;
  auto salt = unhex(parts[2]);
  auto expected = unhex(parts[3]);
  if (!salt || !expected || expected->size() != kHashBytes) return false;
  auto hash = derive(userId, secret, *salt, rounds);
  // CRYPTO_memcmp compares in time independent of where the bytes differ. The length was already
  // checked, so exactly kHashBytes are compared.
  return hash && CRYPTO_memcmp(hash->data(), expected->data(), kHashBytes) == 0;
}

// ---- The client -----------------------------------------------------------------------------------

VaultClient::VaultClient(VaultService& service, LocalKeyStore& keys, std::string userId, const Clock& clock)
    : service_(service), keys_(keys), userId_(std::move(userId)), clock_(clock) {}

std::optional<std::string> VaultClient::storedFingerprint() const {
  auto stored = keys_.get(vault_keys::kFingerprint);
  if (!stored || stored->empty()) return std::nullopt;
  return stored;
}

void VaultClient::status(VaultService::StatusDone done) {
  std::weak_ptr<bool> alive = alive_;
  // The callback is skipped once this client is gone, so `this` is never used after destruction.
  service_.status([this, alive, done = std::move(done)](std::optional<bool> hasPin, std::string rule) {
    if (alive.expired()) return;
    // Offline, but with a fingerprint stored earlier, the vault is reported as having a secret and
    // no error. The gate then opens in Enter and can unlock offline.
    if (rule == vault_rules::kOffline && storedFingerprint()) return done(true, {});
    done(hasPin, std::move(rule));
  });
}

void VaultClient::setSecret(std::string pin, std::optional<std::string> password, VaultService::Done done) {
  std::weak_ptr<bool> alive = alive_;
  // Keeps a copy because `pin` is moved into the service call, and the fingerprint is made from it
  // only after the service accepts it.
  std::string kept = pin;
  service_.setSecret(std::move(pin), std::move(password),
                     [this, alive, kept = std::move(kept), done = std::move(done)](std::string rule) {
                       if (alive.expired()) return;
                       if (rule.empty()) {
                         keys_.set(vault_keys::kFingerprint, vaultFingerprint(userId_, kept));
                         // A successful change also clears the offline wrong-try count.
                         keys_.remove(vault_keys::kOfflineTries);
                       }
                       done(std::move(rule));
                     });
}

void VaultClient::unlock(std::string secret, VaultService::Done done) {
  std::weak_ptr<bool> alive = alive_;
  std::string kept = secret;
  service_.unlock(std::move(secret), [this, alive, kept = std::move(kept), done = std::move(done)](std::string rule) {
    if (alive.expired()) return;
    if (rule.empty()) {
      keys_.set(vault_keys::kFingerprint, vaultFingerprint(userId_, kept));
      keys_.remove(vault_keys::kOfflineTries);
    } else if (rule == vault_rules::kOffline) {
      // Only the offline rule falls back to the local check. A wrong secret or other refusal from
      // the service is passed on unchanged.
      rule = unlockOffline(kept);
    }
    done(std::move(rule));
  });
}

// Offline: the stored fingerprint decides, with wrong tries counted per user on this device.
std::string VaultClient::unlockOffline(const std::string& secret) {
  auto stored = storedFingerprint();
  // Without a stored fingerprint there is nothing to check against, so the answer stays offline.
  if (!stored) return std::string(vault_rules::kOffline);
  json::object tries;
  if (auto text = keys_.get(vault_keys::kOfflineTries)) {
    boost::system::error_code ec;
    json::value v = json::parse(*text, ec);
    // A tries record left by another user on this device is ignored and then overwritten, so
    // counts never carry between users.
    if (!ec && v.is_object() && textOr(v.get_object(), "userId") == userId_) tries = v.get_object();
  }
  const std::int64_t now = clock_.nowMs();
  const std::int64_t pausedUntil = integerOf(tries, "pausedUntil").value_or(0);
  // During a pause the secret is not checked and the try is not counted.
  if (pausedUntil > now) return std::string(vault_rules::kPaused);
  if (vaultFingerprintMatches(*stored, userId_, secret)) {
    keys_.remove(vault_keys::kOfflineTries);
    return {};
  }
  std::int64_t failed = integerOf(tries, "failed").value_or(0) + 1;
  json::object next{{"userId", userId_}, {"failed", failed}, {"pausedUntil", 0}};
  // The try that brings `failed` to kOfflineAttempts resets the count to 0 and sets the pause to
  // end kOfflinePauseMs from now. Counting then starts over after the pause.
  if (failed >= kOfflineAttempts) {
    next["failed"] = 0;
    next["pausedUntil"] = now + kOfflinePauseMs;
  }
  keys_.set(vault_keys::kOfflineTries, json::serialize(next));
  return std::string(vault_rules::kWrongPin);
}

// ---- The gate -------------------------------------------------------------------------------------

std::string_view vaultStateName(VaultState state) {
  switch (state) {
    case VaultState::Loading:
      return "loading";
    case VaultState::Create:
      return "create";
    case VaultState::Enter:
      return "enter";
    case VaultState::Reset:
      return "reset";
  }
  // Falls back to "loading" for a value outside the four named states.
  return "loading";
}

namespace {

std::string errorKeyOf(std::string_view rule) {
  if (rule == vault_rules::kWrongPin) return "notes.vaultWrong";
  if (rule == vault_rules::kPaused) return "notes.vaultPaused";
  if (rule == vault_rules::kInvalidCredentials) return "auth.invalidCredentials";
  if (rule == vault_rules::kOffline) return "notes.vaultOffline";
  // Any rule not listed here, including the failed rule, shows the generic error text.
  return "errors.generic";
}

}  // namespace

VaultGate::VaultGate(VaultClient& client, Scheduler& scheduler, std::function<void()> changed, std::int64_t idleLockMs)
    : client_(client), idle_(scheduler.makeTimer()), idleLockMs_(idleLockMs), changed_(std::move(changed)) {}

VaultGate::~VaultGate() = default;

// Every state change goes through here so the `changed` callback fires after each one. With
// VaultGates this makes the live queries recompute.
void VaultGate::set(std::function<void()> change) {
  change();
  if (changed_) changed_();
}

void VaultGate::start() {
  // Bumping the round makes any earlier status or submit answer that arrives later be ignored.
  const std::uint64_t round = ++round_;
  set([&] {
    state_ = VaultState::Loading;
    busy_ = false;
    unlocked_ = false;
    error_.clear();
  });
  std::weak_ptr<bool> alive = alive_;
  client_.status([this, alive, round](std::optional<bool> hasPin, std::string rule) {
    if (alive.expired() || round != round_) return;
    set([&] {
      // A failed status, or one without a value, still opens Enter but shows the offline error.
      if (!rule.empty() || !hasPin) {
        state_ = VaultState::Enter;
        error_ = "notes.vaultOffline";
      } else {
        state_ = *hasPin ? VaultState::Enter : VaultState::Create;
      }
    });
  });
}

void VaultGate::submit(std::string secret, std::string repeat, std::string password, Submitted done) {
  // Submits while loading, busy or already open do nothing and only report the current unlocked
  // flag.
  if (state_ == VaultState::Loading || busy_ || unlocked_) {
    Outcome out;
    out.unlocked = unlocked_;
    return done(out);
  }
  if (!error_.empty()) set([&] { error_.clear(); });
  const bool choosing = state_ == VaultState::Create || state_ == VaultState::Reset;
  // A new or reset secret shorter than kMinSecret UTF-16 units is refused silently: the outcome is
  // empty and no state changes.
  if (choosing && utf16Length(secret) < kMinSecret) return done(Outcome{});
  if (state_ == VaultState::Create && repeat != secret) {
    set([&] { error_ = "notes.vaultMismatch"; });
    Outcome out;
    out.clearRepeat = true;
    out.error = error_;
    return done(out);
  }
  set([&] { busy_ = true; });
  // The round is captured, not bumped, so a `lock` or `start` during the call makes `finish`
  // answer with an empty outcome.
  const std::uint64_t round = round_;
  std::weak_ptr<bool> alive = alive_;
  auto finish = [this, alive, round, done = std::move(done)](std::string rule) {
    if (alive.expired() || round != round_) return done(Outcome{});
    Outcome out;
    set([&] {
      busy_ = false;
      if (rule.empty()) {
        unlocked_ = true;
      } else {
        error_ = errorKeyOf(rule);
      }
    });
    // Each successful unlock starts the idle countdown from the full idle time.
    if (unlocked_) armIdle(idleLockMs_);
    out.unlocked = unlocked_;
    // A failed try asks the page to clear the typed secret; a successful one does not.
    out.clearSecret = !unlocked_;
    out.error = error_;
    done(out);
  };
  switch (state_) {
    case VaultState::Enter:
      client_.unlock(std::move(secret), std::move(finish));
      break;
    case VaultState::Create:
      client_.setSecret(std::move(secret), std::nullopt, std::move(finish));
      break;
    case VaultState::Reset:
      client_.setSecret(std::move(secret), std::move(password), std::move(finish));
      break;
    case VaultState::Loading:
      break;
  }
}

void VaultGate::forgot() {
  // Reset can be entered only from an idle Enter state.
  if (state_ != VaultState::Enter || busy_ || unlocked_) return;
  set([&] {
    state_ = VaultState::Reset;
    error_.clear();
  });
}

void VaultGate::lock() {
  idle_->cancel();
  // Locking goes back through `start`: the gate reloads the status and moves to a new round.
  start();
}

void VaultGate::activity(std::int64_t idleMs) {
  if (!unlocked_) return;
  // The remaining idle time counts from the last press. Example: 60000 ms idle lock with a press
  // 15000 ms ago arms 45000 ms. A negative idleMs counts as 0, and an idleMs at or past the limit
  // locks at once.
  armIdle(idleLockMs_ - std::max<std::int64_t>(0, idleMs));
}

void VaultGate::armIdle(std::int64_t delayMs) {
  if (delayMs <= 0) return lock();
  std::weak_ptr<bool> alive = alive_;
  idle_->start(delayMs, [this, alive] {
    // The timer does nothing once the gate is gone or already locked.
    if (!alive.expired() && unlocked_) lock();
  });
}

json::object VaultGate::toJson(Locale locale) const {
  return json::object{{"state", vaultStateName(state_)},
                      {"busy", busy_},
                      {"unlocked", unlocked_},
                      {"error", error_.empty() ? json::value(nullptr) : json::value(t(locale, error_))}};
}

// ---- The gates of one account ---------------------------------------------------------------------

VaultGates::VaultGates(VaultClient& client, Scheduler& scheduler, std::function<void()> changed, std::int64_t idleLockMs)
    : client_(client), scheduler_(scheduler), changed_(std::move(changed)), idleLockMs_(idleLockMs) {}

std::string VaultGates::open() {
  // At the limit, the gates opened earliest are dropped first. `order_` is keyed by an increasing
  // counter, so its first entry is the oldest.
  while (gates_.size() >= kLimit && !order_.empty()) {
    gates_.erase(order_.begin()->second);
    order_.erase(order_.begin());
  }
  std::string id = newId();
  auto gate = std::make_unique<VaultGate>(client_, scheduler_, changed_, idleLockMs_);
  VaultGate& started = *gate;
  // The gate is stored before `start`, because `start` fires `changed` at once and a status answer
  // may also come back at once. Either can reach `find`.
  gates_.emplace(id, std::move(gate));
  order_.emplace(++counter_, id);
  started.start();
  return id;
}

VaultGate* VaultGates::find(std::string_view id) {
  auto it = gates_.find(id);
  // Unknown, closed or evicted ids give nullptr. The queries treat this as a locked vault or a
  // "gone" gate.
  return it == gates_.end() ? nullptr : it->second.get();
}

void VaultGates::close(std::string_view id) {
  auto it = gates_.find(id);
  if (it == gates_.end()) return;
  // A linear search through the open order, bounded by kLimit. An unknown id returns earlier
  // without changes.
  for (auto o = order_.begin(); o != order_.end(); ++o) {
    if (o->second == id) {
      order_.erase(o);
      break;
    }
  }
  gates_.erase(it);
}

}  // namespace vorsel
