/*
 * Keeps the four-digit app passcode as an Argon2id digest in local storage and counts wrong
 * entries. Passcode::set derives a digest from a fresh random salt and writes the record.
 * Passcode::check reads the record back, refuses while a pause runs, compares digests, and then
 * either forgets the failures or raises the stored count. readRecord and readAttempts both treat
 * damaged storage as no passcode or no failures. The checking_ mutex is held for every write of
 * the two records.
 */
#include "passcode/passcode.h"

#include "model/errors.h"

#include <boost/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace vorsel {

namespace json = boost::json;

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Failures beyond this add nothing (the pause stopped growing long before); it keeps the count
// from overflowing whatever the stored value says.
constexpr std::int64_t kMaxCountedFailures = 1'000'000;

// sodium_init runs once, on the first call from any thread; if it fails, that result is kept and
// every later call throws.
void ensureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot start");
}

// Only lower-case hex of the exact length passes, so upper-case forms that sodium_hex2bin would
// decode are rejected here.
bool isLowerHex(std::string_view s, std::size_t length) {
  return s.size() == length &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string toHex(const unsigned char* bytes, std::size_t size) {
  // sodium_bin2hex writes a terminating NUL, so the buffer has one spare byte that pop_back drops:
  // 16 bytes give 33 characters, then 32.
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, size);
  out.pop_back();
  return out;
}

struct Record {
  std::string salt;
  std::string hash;
};

// The stored record; nothing when it is absent or unreadable.
std::optional<Record> readRecord(const LocalKeyStore& storage) {
  auto text = storage.get(passcode_keys::kRecord);
  if (!text) return std::nullopt;
  boost::system::error_code ec;
  json::value v = json::parse(*text, ec);
  if (ec || !v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  const auto* salt = o.if_contains("salt");
  const auto* hash = o.if_contains("hash");
  const auto* kdf = o.if_contains("kdf");
  // The kdf name must match exactly, so a record made with other Argon2id parameters reads as no
  // passcode rather than being checked with the wrong ones.
  if (!salt || !salt->is_string() || !hash || !hash->is_string() || !kdf || !kdf->is_string() ||
      kdf->get_string() != kKdfName || !isLowerHex(salt->get_string(), kSaltBytes * 2) ||
      !isLowerHex(hash->get_string(), kHashBytes * 2))
    return std::nullopt;
  return Record{std::string(salt->get_string()), std::string(hash->get_string())};
}

struct Attempts {
  std::int64_t failures = 0;
  std::int64_t pausedUntil = 0;
};

Attempts readAttempts(const LocalKeyStore& storage) {
  auto text = storage.get(passcode_keys::kAttempts);
  if (!text) return {};
  boost::system::error_code ec;
  json::value v = json::parse(*text, ec);
  if (ec || !v.is_object()) return {};
  auto number = [&](std::string_view key) -> std::optional<double> {
    const auto* f = v.get_object().if_contains(key);
    if (!f || !f->is_number()) return std::nullopt;
    double d = f->to_number<double>();
    // A non-finite number counts as missing, which resets the whole attempt record to no failures.
    return std::isfinite(d) ? std::optional(d) : std::nullopt;
  };
  auto failures = number("failures");
  auto until = number("pausedUntil");
  if (!failures || !until || *failures < 0) return {};
  // Clamping before the casts keeps them defined: failures stop at the cap, and pausedUntil stays
  // within ±9e15 ms, so subtracting a clock reading cannot overflow.
  return {static_cast<std::int64_t>(std::min(*failures, static_cast<double>(kMaxCountedFailures))),
          static_cast<std::int64_t>(std::clamp(*until, -9.0e15, 9.0e15))};
}

}  // namespace

std::int64_t passcodePause(std::int64_t failures) {
  if (failures < 5) return 0;
  // From the tenth failure the result is the cap, and returning here keeps the shift small for
  // huge counts. Example: 7 failures give 30 000 << 2 = 120 000 ms.
  if (failures - 5 >= 5) return 900'000;  // 30 s × 2^5 is already past the cap
  return std::min<std::int64_t>(900'000, 30'000LL << (failures - 5));
}

bool isPasscode(std::string_view code) {
  return code.size() == 4 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string passcodeDigest(std::string_view saltHex, std::string_view code) {
  // A malformed salt yields an empty digest, which check treats as no match because its size
  // differs.
  if (!isLowerHex(saltHex, kSaltBytes * 2)) return {};
  ensureSodium();
  unsigned char salt[kSaltBytes];
  if (sodium_hex2bin(salt, sizeof salt, saltHex.data(), saltHex.size(), nullptr, nullptr, nullptr) != 0) return {};
  std::string text = std::string(kDigestPrefix) + std::string(saltHex) + ":" + std::string(code);
  unsigned char out[kHashBytes];
  if (crypto_pwhash(out, sizeof out, text.data(), text.size(), salt, kKdfPasses, kKdfMemoryBytes,
                    crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("out of memory deriving the passcode digest");
  // Wipes the copy holding the entered code before the digest is returned.
  sodium_memzero(text.data(), text.size());
  return toHex(out, sizeof out);
}

Passcode::Passcode(LocalKeyStore& storage, const Clock& clock, std::function<void(unsigned char*, std::size_t)> random)
    : storage_(storage), clock_(clock), random_(std::move(random)) {
  // Without an injected source the libsodium generator is used, so sodium must be started first.
  if (!random_) {
    ensureSodium();
    random_ = [](unsigned char* out, std::size_t size) { randombytes_buf(out, size); };
  }
}

Passcode::State Passcode::state() const {
  State s;
  s.on = readRecord(storage_).has_value();
  s.pausedMs = s.on ? pausedFor(clock_.nowMs()) : 0;
  return s;
}

std::int64_t Passcode::pausedFor(std::int64_t nowMs) const {
  Attempts a = readAttempts(storage_);
  // Example: 6 failures earn a 60 000 ms pause; if pausedUntil lies ten minutes ahead after the
  // clock went back, the result is still 60 000.
  return std::clamp<std::int64_t>(a.pausedUntil - nowMs, 0, passcodePause(a.failures));
}

void Passcode::set(std::string_view code) {
  if (!isPasscode(code)) throw VorselError(codes::kValidation, "invalid pin", {{"code", "pin"}});
  unsigned char salt[kSaltBytes];
  random_(salt, sizeof salt);
  std::string saltHex = toHex(salt, sizeof salt);
  // The derivation runs outside the lock and both writes run under it, so a check sees either the
  // old record with its failures or the new one with none.
  std::string hash = passcodeDigest(saltHex, code);
  std::lock_guard lock(checking_);
  storage_.set(passcode_keys::kRecord,
               json::serialize(json::object{{"salt", saltHex}, {"hash", hash}, {"kdf", kKdfName}}));
  storage_.remove(passcode_keys::kAttempts);
}

void Passcode::clear() {
  std::lock_guard lock(checking_);
  clearPasscode(storage_);
}

Passcode::Check Passcode::check(std::string_view code) {
  std::lock_guard lock(checking_);
  auto record = readRecord(storage_);
  // With no readable record any entry passes and nothing is counted.
  if (!record) return {true, 0};
  // While a pause runs, the entry is neither derived nor counted, and the remaining pause is
  // returned.
  if (std::int64_t paused = pausedFor(clock_.nowMs()); paused > 0) return {false, paused};
  bool right = false;
  // An entry that is not four digits skips the derivation but still counts as wrong.
  if (isPasscode(code)) {
    std::string digest = passcodeDigest(record->salt, code);
    // Compares the hex digests in constant time; the size test catches the empty digest.
    right = digest.size() == record->hash.size() &&
            sodium_memcmp(digest.data(), record->hash.data(), digest.size()) == 0;
  }
  if (right) {
    storage_.remove(passcode_keys::kAttempts);
    return {true, 0};
  }
  // The count is reread under the lock and capped, and its pause starts now: a fifth failure
  // returns 30 000 and stores now + 30 000, while earlier failures return 0.
  std::int64_t failures = std::min(readAttempts(storage_).failures + 1, kMaxCountedFailures);
  std::int64_t pause = passcodePause(failures);
  storage_.set(passcode_keys::kAttempts,
               json::serialize(json::object{{"failures", failures}, {"pausedUntil", clock_.nowMs() + pause}}));
  return {false, pause};
}

void clearPasscode(LocalKeyStore& storage) {
  storage.remove(passcode_keys::kRecord);
  storage.remove(passcode_keys::kAttempts);
}

}  // namespace vorsel
