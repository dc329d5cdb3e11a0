// Identifiers: time-ordered ids for new entities, name-derived tag ids and random device ids.
//
// Every id is a lower-case UUID text (8-4-4-4-12). Randomness comes from OpenSSL's generator.
#pragma once

#include "clock/clock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vorsel {

// A source of random bytes. The default draws from OpenSSL; tests may supply their own.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills `out` with `size` random bytes. Throws when the generator fails.
  virtual void fill(std::uint8_t* out, std::size_t size) = 0;
};

// OpenSSL's RAND_bytes. Safe on any thread.
RandomSource& systemRandom();

// Makes UUID version 7 ids: a 48-bit millisecond timestamp, then a 42-bit counter that is seeded at
// random whenever the millisecond changes and incremented within one millisecond, then 32 random
// bits. Ids made later by one generator compare greater as text, across threads, even when the
// clock stands still or steps back (the last millisecond is kept) and when the counter runs out
// (the timestamp part moves on by one millisecond). Safe on any thread.
class IdGenerator {
 public:
  explicit IdGenerator(const Clock& clock, RandomSource& random = systemRandom());
  IdGenerator(const IdGenerator&) = delete;
  IdGenerator& operator=(const IdGenerator&) = delete;

  std::string next();

  // The process-wide generator on the system clock; `newId` uses it.
  static IdGenerator& shared();

 private:
  static constexpr std::size_t kPoolSize = 256;
  void take(std::uint8_t* out, std::size_t size);  // from the pool; caller holds mutex_

  const Clock& clock_;
  RandomSource& random_;
  std::mutex mutex_;
  std::int64_t lastMs_ = -1;
  std::uint64_t counter_ = 0;
  std::array<std::uint8_t, kPoolSize> pool_{};
  std::size_t poolUsed_ = kPoolSize;
};

// A new entity, completion, envelope or client id.
std::string newId();

// A random UUID version 4: the per-installation device id.
std::string newDeviceId();

// UUID version 5 (SHA-1, name-based) of `name` in the namespace `namespaceId` (a UUID text).
// Throws std::invalid_argument when `namespaceId` is not a UUID.
std::string uuidV5(std::string_view namespaceId, std::string_view name);

// The namespace of tag ids. Every client and the service use this same value.
inline constexpr std::string_view kTagNamespace = "d1b84e1f-7b0f-4178-8322-256c4ea7c3fa";

// A tag name as tag ids see it: surrounding whitespace trimmed, a leading run of "#" and "№"
// removed, Unicode NFC, lower-cased by Russian rules. "Work", "#work" and "№Work" are one name.
std::string normaliseTagName(std::string_view name);

// The id of the tag named `name` in a workspace: uuidV5(kTagNamespace, workspaceId + ":" +
// normaliseTagName(name)). Two devices creating the same tag make the same entity.
std::string tagId(std::string_view workspaceId, std::string_view name);

}  // namespace vorsel
