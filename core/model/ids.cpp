/*
 * Makes the system's UUID texts. New entity ids are version 7 and come from a generator that holds
 * a mutex while it advances its millisecond and counter and draws bytes from a 256-byte pool,
 * which it refills through a RandomSource. Device ids are version 4 and are filled straight from
 * OpenSSL. Tag ids are version 5: the SHA-1 of a namespace UUID plus "workspaceId:normalised
 * name". Small helpers write and read the 8-4-4-4-12 text and stamp the version and variant bits.
 */
#include "model/ids.h"

#include <openssl/rand.h>
#include <openssl/sha.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "model/values.h"

#include <algorithm>
#include <stdexcept>

namespace vorsel {

namespace {

class OpenSslRandom final : public RandomSource {
 public:
  void fill(std::uint8_t* out, std::size_t size) override {
    if (RAND_bytes(out, static_cast<int>(size)) != 1) throw std::runtime_error("random generator failed");
  }
};

using UuidBytes = std::array<std::uint8_t, 16>;

// The string starts as 36 dashes, so skipping one position before bytes 4, 6, 8 and 10 leaves
// dashes at offsets 8, 13, 18 and 23.
std::string formatUuid(const UuidBytes& b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(36, '-');
  std::size_t at = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;
    out[at++] = kHex[b[i] >> 4];
    out[at++] = kHex[b[i] & 0x0F];
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts upper- or lower-case hex. Throws std::invalid_argument for a wrong length, a misplaced
// dash or a non-hex character.
UuidBytes parseUuid(std::string_view text) {
  UuidBytes b{};
  if (text.size() != 36) throw std::invalid_argument("not a UUID");
  std::size_t at = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      if (text[at] != '-') throw std::invalid_argument("not a UUID");
      ++at;
    }
    const int hi = hexDigit(text[at]), lo = hexDigit(text[at + 1]);
    if (hi < 0 || lo < 0) throw std::invalid_argument("not a UUID");
    b[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    at += 2;
  }
  return b;
}

// The version goes into the high nibble of byte 6 (version 4 gives 0x4_), and the top two bits of
// byte 8 become binary 10, the RFC 4122 variant.
void setVersion(UuidBytes& b, unsigned version) {
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | (version << 4));
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
}

// 42 bits: 12 go into bytes 6–7 after the version nibble and 30 into bytes 8–11 after the two
// variant bits.
constexpr unsigned kCounterBits = 42;
constexpr std::uint64_t kCounterMax = (std::uint64_t{1} << kCounterBits) - 1;

}  // namespace

RandomSource& systemRandom() {
  static OpenSslRandom random;
  return random;
}

IdGenerator::IdGenerator(const Clock& clock, RandomSource& random) : clock_(clock), random_(random) {}

IdGenerator& IdGenerator::shared() {
  static IdGenerator generator(SystemClock::instance());
  return generator;
}

// When the pool cannot cover the request, the whole pool is refilled and any unused tail is thrown
// away. Requests are 6 or 4 bytes, so one refill always covers them.
void IdGenerator::take(std::uint8_t* out, std::size_t size) {
  if (poolUsed_ + size > kPoolSize) {
    random_.fill(pool_.data(), kPoolSize);
    poolUsed_ = 0;
  }
  std::copy_n(pool_.data() + poolUsed_, size, out);
  poolUsed_ += size;
}

std::string IdGenerator::next() {
  UuidBytes b;
  std::int64_t ms;
  std::uint64_t counter;
  {
    std::lock_guard lock(mutex_);
    const std::int64_t now = clock_.nowMs();
    bool reseed = false;
    // A clock that stands still or steps back keeps lastMs_ and counts up, so ids still rise as
    // text.
    if (now > lastMs_) {
      lastMs_ = now;
      reseed = true;
    } else if (counter_ == kCounterMax) {
      // The counter ran out within one millisecond: borrow the next one.
      ++lastMs_;
      reseed = true;
    } else {
      ++counter_;
    }
    if (reseed) {
      // 48 random bits are masked down to 42. A random start can sit near kCounterMax; reaching it
      // moves the timestamp on by one millisecond.
      std::uint8_t seed[6];
      take(seed, sizeof seed);
      std::uint64_t s = 0;
      for (std::uint8_t byte : seed) s = s << 8 | byte;
      counter_ = s & kCounterMax;
    }
    ms = lastMs_;
    counter = counter_;
    // The trailing 4 random bytes are drawn while the lock is held because the pool is shared.
    take(b.data() + 12, 4);
  }
  // The low 48 bits are written big-endian: byte 0 takes bits 47..40 (shift 40) and byte 5 takes
  // bits 7..0.
  const auto t = static_cast<std::uint64_t>(ms) & 0xFFFF'FFFF'FFFFu;
  for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(t >> (40 - 8 * i));
  // Counter bits 41..30 fill the 12 bits after the version, bits 29..0 the 30 bits after the variant.
  b[6] = static_cast<std::uint8_t>(0x70 | (counter >> 38 & 0x0F));
  b[7] = static_cast<std::uint8_t>(counter >> 30);
  b[8] = static_cast<std::uint8_t>(0x80 | (counter >> 24 & 0x3F));
  b[9] = static_cast<std::uint8_t>(counter >> 16);
  b[10] = static_cast<std::uint8_t>(counter >> 8);
  b[11] = static_cast<std::uint8_t>(counter);
  return formatUuid(b);
}

std::string newId() { return IdGenerator::shared().next(); }

std::string newDeviceId() {
  UuidBytes b;
  systemRandom().fill(b.data(), b.size());
  setVersion(b, 4);
  return formatUuid(b);
}

std::string uuidV5(std::string_view namespaceId, std::string_view name) {
  const UuidBytes ns = parseUuid(namespaceId);
  std::uint8_t digest[SHA_DIGEST_LENGTH];
  std::string input(reinterpret_cast<const char*>(ns.data()), ns.size());
  input += name;
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  UuidBytes b;
  std::copy_n(digest, 16, b.data());
  setVersion(b, 5);
  return formatUuid(b);
}

std::string normaliseTagName(std::string_view name) {
  std::string_view t = trimText(name);
  static constexpr std::string_view kNumero = "\xE2\x84\x96";  // №
  // Strips any mix of leading marks: "#№#Work" becomes "Work". The trim ran first, so "# work"
  // keeps its space and becomes " work".
  while (!t.empty()) {
    if (t.front() == '#') t.remove_prefix(1);
    else if (t.starts_with(kNumero)) t.remove_prefix(kNumero.size());
    else break;
  }
  bool ascii = true;
  for (char c : t) ascii &= static_cast<unsigned char>(c) < 0x80;
  // Pure-ASCII names skip ICU altogether.
  if (ascii) {
    // NFC leaves ASCII alone and Russian lower-casing of ASCII is the plain one.
    std::string out(t);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("Unicode normalisation is unavailable");
  icu::UnicodeString text = nfc->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<int32_t>(t.size()))), status);
  if (U_FAILURE(status)) throw std::runtime_error("Unicode normalisation failed");
  // Lower-casing uses the Russian locale, so non-ASCII letters follow its rules.
  static const icu::Locale kRussian("ru");
  text.toLower(kRussian);
  std::string out;
  text.toUTF8String(out);
  return out;
}

// For example, workspace W and name "#Work" hash the key "W:work".
std::string tagId(std::string_view workspaceId, std::string_view name) {
  std::string key(workspaceId);
  key += ':';
  key += normaliseTagName(name);
  return uuidV5(kTagNamespace, key);
}

}  // namespace vorsel
