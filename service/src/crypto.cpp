/*
 * Wraps libsodium for random values, hashes, Argon2id secrets, base64 and minisign checks. Text
 * results come from fixed buffers whose sizes include the C terminator, which each function drops.
 * Minisign input is first split into non-empty lines, and its base64 lines are cut at fixed byte
 * offsets.
 */
#include "crypto.h"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace vorsel::service {

void initCrypto() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}

std::string randomToken() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  // The encoded length includes the terminating NUL; 32 bytes become 43 characters.
  char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return out;
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  // One extra byte holds the NUL that sodium_bin2hex writes; pop_back then removes it.
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), raw.data(), raw.size());
  out.pop_back();
  return out;
}

static std::string formatUuid(const unsigned char b[16]) {
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

std::string randomUuid4() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // Sets the version nibble to 4 and the top two variant bits to 10, the standard UUID layout.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  return formatUuid(b);
}

std::string uuid7(std::int64_t nowMs) {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  auto ms = static_cast<std::uint64_t>(nowMs);
  // The first 6 bytes hold the low 48 bits of the millisecond time, most significant byte first: i
  // = 0 shifts by 40 and i = 5 by 0.
  for (int i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(ms >> (40 - 8 * i));
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x70);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  return formatUuid(b);
}

std::string randomCode() {
  char out[8];
  // randombytes_uniform draws below 1000000 without modulo bias, and %06u pads the result, so 42
  // becomes "000042".
  std::snprintf(out, sizeof out, "%06u", static_cast<unsigned>(randombytes_uniform(1000000)));
  return out;
}

std::string sha256Hex(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char out[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(out, sizeof out, digest, sizeof digest);
  return out;
}

std::string hashSecret(std::string_view secret) {
  char out[crypto_pwhash_STRBYTES];
  // The encoded output carries the algorithm, the limits and the random salt, so verifySecret
  // needs nothing else to check a secret.
  if (crypto_pwhash_str(out, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("out of memory while hashing");
  return out;
}

bool verifySecret(const std::string& encoded, std::string_view secret) {
  return crypto_pwhash_str_verify(encoded.c_str(), secret.data(), secret.size()) == 0;
}

bool equalConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string> base64Decode(std::string_view text) {
  // Decoded data is never longer than its text, so text.size() bytes always suffice. The listed
  // whitespace characters are skipped while decoding.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \r\n\t", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string base64Encode(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Splits on '\n', strips one trailing '\r' and drops empty lines, so blank lines do not change the
// line counts the minisign parsers check.
static std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::optional<MinisignKey> parseMinisignKey(std::string_view text) {
  auto fromKeyLine = [](std::string_view line) -> std::optional<MinisignKey> {
    auto raw = base64Decode(line);
    // A key line decodes to 42 bytes: "Ed", an 8-byte key id, then the 32-byte Ed25519 public key.
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return std::nullopt;
    return MinisignKey{raw->substr(2, 8), raw->substr(10, 32)};
  };
  auto ls = lines(text);
  // With two lines, the first is the comment line and is not checked.
  if (ls.size() == 2) return fromKeyLine(ls[1]);
  if (ls.size() == 1) {
    if (auto key = fromKeyLine(ls[0])) return key;
    // A single line that is not a key line may be the whole key file in base64, which must then
    // hold two lines.
    if (auto file = base64Decode(ls[0])) {
      auto inner = lines(*file);
      if (inner.size() == 2) return fromKeyLine(inner[1]);
    }
  }
  return std::nullopt;
}

bool verifyMinisign(const MinisignKey& key, std::string_view signatureFile, std::string_view data) {
  auto ls = lines(signatureFile);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature. The untrusted comment is not checked.
  if (ls.size() != 4) return false;
  auto sig = base64Decode(ls[1]);
  // The 74 bytes are a 2-byte algorithm, the 8-byte key id, then the 64-byte signature.
  if (!sig || sig->size() != 74) return false;
  std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (sig->substr(2, 8) != key.keyId) return false;
  const auto* pk = reinterpret_cast<const unsigned char*>(key.publicKey.data());
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  int ok;
  if (algorithm == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // In the prehashed form, the signature covers the 64-byte BLAKE2b digest of the data rather
    // than the data itself.
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    ok = crypto_sign_verify_detached(signature, digest, sizeof digest, pk);
  } else if (algorithm == "Ed") {
    ok = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                     pk);
  } else {
    return false;
  }
  if (ok != 0) return false;
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (ls[2].substr(0, kTrusted.size()) != kTrusted) return false;
  // The global signature covers the 64-byte signature followed by the trusted comment text after
  // its prefix, which ties that comment to the signed data.
  std::string global = sig->substr(10, 64);
  global += ls[2].substr(kTrusted.size());
  auto globalSig = base64Decode(ls[3]);
  if (!globalSig || globalSig->size() != 64) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(globalSig->data()),
                                     reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                     pk) == 0;
}

}  // namespace vorsel::service
