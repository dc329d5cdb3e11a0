// The app passcode: four digits that lock the app on this device every time a window's frame starts.
//
// Only a salted digest is kept, in local storage under "vorsel:pin" as {salt, hash, kdf}:
//   salt  16 random bytes as 32 lower-case hexadecimal characters, new for every passcode set;
//   hash  32 bytes of Argon2id as 64 lower-case hexadecimal characters, over the UTF-8 text
//         kDigestPrefix + salt + ":" + passcode, salted with the salt's bytes;
//   kdf   kKdfName, the name of the fixed Argon2id parameters below.
// Four digits are only ten thousand guesses, so the derivation is made deliberately slow: with
// t = 8 passes over 16 MiB one check costs a few tens of milliseconds on a desktop core (t = 3 over
// 12 MiB, a standard interactive setting, came to 16 ms here, too little), which the lock screen
// does not notice and which turns a stolen digest into minutes of work per device instead of
// microseconds.
//
// Wrong entries are counted under "vorsel:pin-attempts" as {failures, pausedUntil}; from the fifth
// on each starts a pause during which nothing is checked or counted (passcodePause). The count
// survives restarts, so a pause goes on after the app is reopened.
//
// Reading: a passcode record that is absent or not of the shape above means no passcode (whoever
// can damage the file can as well delete it, so keeping the lock would guard nothing and only
// strand the user). An attempt record that cannot be read counts as no failures. Writes that fail
// are ignored, like every local storage write.
//
// Threads: safe from any thread; checks are serialised, so two entries are never counted as one.
#pragma once

#include "clock/clock.h"
#include "prefs/local_keys.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vorsel {

namespace passcode_keys {
inline constexpr std::string_view kRecord = "vorsel:pin";
inline constexpr std::string_view kAttempts = "vorsel:pin-attempts";
}  // namespace passcode_keys

// The text digested before the salt; it names the scheme and its version.
inline constexpr std::string_view kDigestPrefix = "vorsel-pin-v1:";
inline constexpr std::string_view kKdfName = "argon2id13-t8-m16m";
inline constexpr unsigned long long kKdfPasses = 8;
inline constexpr std::size_t kKdfMemoryBytes = 16u << 20;

// Milliseconds of pause after `failures` wrong entries: 0 below five, then 30 s doubling with each
// further failure, at most 15 minutes.
std::int64_t passcodePause(std::int64_t failures);

// True for exactly four decimal digits.
bool isPasscode(std::string_view code);

// The digest of `code` with `saltHex` as the record stores it (64 hexadecimal characters), or empty
// when `saltHex` is not 32 hexadecimal characters.
std::string passcodeDigest(std::string_view saltHex, std::string_view code);

class Passcode {
 public:
  struct State {
    bool on = false;  // a readable record exists
    std::int64_t pausedMs = 0;
  };
  struct Check {
    bool ok = false;
    std::int64_t pausedMs = 0;  // the pause now running (0 after an ordinary wrong entry)
  };

  // `random` fills a buffer with random bytes (the platform's generator when not given).
  Passcode(LocalKeyStore& storage, const Clock& clock,
           std::function<void(unsigned char*, std::size_t)> random = {});

  State state() const;
  // Milliseconds left of the running pause at `nowMs`: max(0, pausedUntil - nowMs), never more than
  // the pause the stored failures earn, so a clock set back cannot lock the user out for longer.
  std::int64_t pausedFor(std::int64_t nowMs) const;

  // Stores a new passcode with a new salt and forgets the failures. Throws VALIDATION_ERROR
  // "invalid pin" when `code` is not four digits.
  void set(std::string_view code);
  // Removes the passcode and the failures.
  void clear();
  // Checks an entry (see above). With no passcode every entry is right.
  Check check(std::string_view code);

 private:
  LocalKeyStore& storage_;
  const Clock& clock_;
  std::function<void(unsigned char*, std::size_t)> random_;
  std::mutex checking_;
};

// Removes the passcode of this device (a wiping sign-out takes it with the local data).
void clearPasscode(LocalKeyStore& storage);

}  // namespace vorsel
