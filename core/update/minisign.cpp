/*
 * Reads and writes minisign public key, secret key and signature files on top of libsodium. Each
 * public function first calls ensureSodium. Small helpers then do the work: lines splits text into
 * its non-empty lines, fromBase64 and toBase64 convert each payload line, and byte layouts are
 * read and written at fixed offsets. Signing and checking share one scheme: Ed25519 signs the data
 * or its BLAKE2b-512 digest, and a second, global signature covers that signature followed by the
 * trusted comment. Secret keys carry a checksum that tells a good key from a wrong password or a
 * damaged file.
 */
#include "update/minisign.h"

#include "portability/paths.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vorsel {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kSecretRecordBytes = 8 + 64 + 32;
// 2 + 2 + 2 + 32 + 8 + 8 + 104 = 158 bytes, so the salt starts at offset 6, the two limits at 38
// and 46, and the key record at 54.
constexpr std::size_t kSecretFileBytes = 2 + 2 + 2 + 32 + 8 + 8 + kSecretRecordBytes;
// Limits of the scrypt step when this program encrypts a key; reading accepts what the file names,
// up to the memory bound below.
constexpr std::uint64_t kScryptOps = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_INTERACTIVE;
constexpr std::uint64_t kScryptMemory = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_INTERACTIVE;
// 2ull << 30 is 2 GiB; parseMinisignSecretKey refuses files that ask scrypt for more memory than
// that.
constexpr std::uint64_t kScryptMemoryBound = 2ull << 30;

void ensureSodium() {
  // The function-local static runs sodium_init once per process; if it failed, every later call
  // throws again.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot start");
}

void fail(std::string* why, std::string_view text) {
  if (why) *why = std::string(text);
}

std::optional<std::string> fromBase64(std::string_view text) {
  // Decoded data is never longer than its text, so a buffer of the text's length is enough;
  // spaces, tabs and carriage returns are skipped.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \t\r",
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string toBase64(const void* bytes, std::size_t size) {
  // libsodium's encoded length counts a terminating NUL, which pop_back removes from the string.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(bytes), size,
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Stripping CR makes CRLF files read the same, and blank lines are dropped, so the callers'
    // line counts count only lines with text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::optional<MinisignPublicKey> fromKeyLine(std::string_view line) {
  auto raw = fromBase64(line);
  // A key line decodes to exactly 42 bytes: "Ed", the 8-byte key id and the 32-byte public key.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return std::nullopt;
  MinisignPublicKey key;
  std::memcpy(key.keyId.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

void putLittleEndian(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint64_t getLittleEndian(const unsigned char* p) {
  std::uint64_t v = 0;
  // Starts from p[7], so p[0] ends up least significant, the inverse of putLittleEndian.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The scrypt stream that encrypts a secret key record.
bool keyStream(std::string_view password, const unsigned char* salt, std::uint64_t ops, std::uint64_t memory,
               unsigned char* out) {
  // The stream is exactly one record long, so the XOR covers every record byte, checksum included.
  return crypto_pwhash_scryptsalsa208sha256(out, kSecretRecordBytes, password.data(), password.size(), salt, ops,
                                            static_cast<std::size_t>(memory)) == 0;
}

void checksum(const MinisignSecretKey& key, unsigned char out[32]) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 32);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("Ed"), 2);
  crypto_generichash_update(&state, key.keyId.data(), key.keyId.size());
  crypto_generichash_update(&state, key.key.data(), key.key.size());
  crypto_generichash_final(&state, out, 32);
}

bool verifyDigested(const MinisignPublicKey& key, const MinisignSignature& signature, const unsigned char* message,
                    std::size_t size, std::string* why) {
  // The key id is compared first, so a signature by another key is reported as such rather than as
  // a mismatch.
  if (signature.keyId != key.keyId) {
    fail(why, "signed with another key");
    return false;
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, size, key.key.data()) != 0) {
    fail(why, "the signature does not match");
    return false;
  }
  // The global signature covers the 64 signature bytes followed by the comment text, so a changed
  // comment fails here even when the data signature holds.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global += signature.trustedComment;
  if (crypto_sign_verify_detached(signature.globalSignature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0) {
    fail(why, "the trusted comment was changed");
    return false;
  }
  return true;
}

std::string signatureFile(const MinisignSecretKey& key, bool prehashed, const unsigned char* message, std::size_t size,
                          std::string_view trustedComment) {
  // A line break would add lines to the file, and parseMinisignSignature, which wants exactly
  // four, would refuse it.
  if (trustedComment.find_first_of("\r\n") != std::string_view::npos)
    throw std::invalid_argument("a trusted comment is one line");
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, message, size, key.key.data());
  // "ED" marks a signed digest, "Ed" signed data; the block is 2 + 8 + 64 = 74 bytes.
  std::string block = prehashed ? "ED" : "Ed";
  block.append(reinterpret_cast<const char*>(key.keyId.data()), key.keyId.size());
  block.append(reinterpret_cast<const char*>(sig), sizeof sig);
  std::string global(reinterpret_cast<const char*>(sig), sizeof sig);
  global += trustedComment;
  unsigned char globalSig[crypto_sign_BYTES];
  crypto_sign_detached(globalSig, nullptr, reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                       key.key.data());
  return std::string(kUntrusted) + "signature from vorsel secret key\n" + toBase64(block.data(), block.size()) + "\n" +
         std::string(kTrusted) + std::string(trustedComment) + "\n" + toBase64(globalSig, sizeof globalSig) + "\n";
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// BLAKE2b-512 of a file's bytes in one pass; false when it cannot be read.
bool digestFile(const std::filesystem::path& file, unsigned char out[crypto_generichash_BYTES_MAX]) {
  std::unique_ptr<std::FILE, FileCloser> f(portability::openFile(file, "rb"));
  if (!f) return false;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  // A 1 MiB buffer keeps memory constant for any file size.
  std::vector<unsigned char> buffer(1u << 20);
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f.get());
    if (n > 0) crypto_generichash_update(&state, buffer.data(), n);
    // A short read ends the loop at end of file or on error; a size that is an exact multiple of
    // the buffer ends on the next read, which returns 0. ferror then tells the two apart.
    if (n < buffer.size()) break;
  }
  if (std::ferror(f.get())) return false;
  crypto_generichash_final(&state, out, crypto_generichash_BYTES_MAX);
  return true;
}

}  // namespace

std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view text) {
  ensureSodium();
  auto ls = lines(text);
  if (ls.size() == 2 && ls[0].starts_with(kUntrusted)) return fromKeyLine(ls[1]);
  if (ls.size() != 1) return std::nullopt;
  // The key line is tried first; base64 of a whole file decodes to far more than 42 bytes, fails
  // here, and is decoded again as a file below.
  if (auto key = fromKeyLine(ls[0])) return key;
  auto file = fromBase64(ls[0]);
  if (!file) return std::nullopt;
  auto inner = lines(*file);
  if (inner.size() == 2 && inner[0].starts_with(kUntrusted)) return fromKeyLine(inner[1]);
  return std::nullopt;
}

std::string minisignPublicKeyFile(const MinisignPublicKey& key, std::string_view comment) {
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key.keyId.data()), key.keyId.size());
  raw.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
  std::string line(comment);
  if (line.empty()) {
    // The usual comment names the key id as a 64-bit little-endian number in hexadecimal.
    static constexpr char kHex[] = "0123456789ABCDEF";
    line = "minisign public key ";
    // Runs from the key id's last byte to its first, printing it as a little-endian number: bytes
    // 01 02 … 08 give "0807060504030201".
    for (std::size_t i = key.keyId.size(); i-- > 0;) {
      line += kHex[key.keyId[i] >> 4];
      line += kHex[key.keyId[i] & 0xf];
    }
  }
  return std::string(kUntrusted) + line + "\n" + toBase64(raw.data(), raw.size()) + "\n";
}

std::string minisignPublicKeyText(const MinisignPublicKey& key, std::string_view comment) {
  ensureSodium();
  std::string file = minisignPublicKeyFile(key, comment);
  return toBase64(file.data(), file.size());
}

std::optional<MinisignSignature> parseMinisignSignature(std::string_view text) {
  ensureSodium();
  auto ls = lines(text);
  if (ls.size() != 4 || !ls[0].starts_with(kUntrusted) || !ls[2].starts_with(kTrusted)) return std::nullopt;
  auto block = fromBase64(ls[1]);
  auto global = fromBase64(ls[3]);
  // The block must be 74 bytes (tag, key id, signature) and the global signature 64.
  if (!block || block->size() != 74 || !global || global->size() != 64) return std::nullopt;
  MinisignSignature s;
  if (block->compare(0, 2, "ED") == 0)
    s.prehashed = true;
  else if (block->compare(0, 2, "Ed") == 0)
    s.prehashed = false;
  else
    return std::nullopt;
  std::memcpy(s.keyId.data(), block->data() + 2, 8);
  std::memcpy(s.signature.data(), block->data() + 10, 64);
  // Kept exactly as written after the prefix, since the global signature covers these bytes.
  s.trustedComment = std::string(ls[2].substr(kTrusted.size()));
  std::memcpy(s.globalSignature.data(), global->data(), 64);
  return s;
}

bool verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data,
                    std::string* why) {
  ensureSodium();
  if (!signature.prehashed)
    return verifyDigested(key, signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(), why);
  unsigned char digest[crypto_generichash_BYTES_MAX];
  // The prehashed form signed the 64-byte BLAKE2b-512 digest, so the same digest is computed
  // before checking.
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                     0);
  return verifyDigested(key, signature, digest, sizeof digest, why);
}

bool verifyMinisignFile(const MinisignPublicKey& key, const MinisignSignature& signature,
                        const std::filesystem::path& file, std::string* why) {
  ensureSodium();
  if (signature.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    if (!digestFile(file, digest)) {
      fail(why, "the file cannot be read");
      return false;
    }
    return verifyDigested(key, signature, digest, sizeof digest, why);
  }
  // The plain form signs the bytes themselves, so they are read whole.
  std::unique_ptr<std::FILE, FileCloser> f(portability::openFile(file, "rb"));
  std::string data;
  if (f) {
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) data.append(buffer, n);
  }
  if (!f || std::ferror(f.get())) {
    fail(why, "the file cannot be read");
    return false;
  }
  return verifyMinisign(key, signature, data, why);
}

MinisignSecretKey generateMinisignKey() {
  ensureSodium();
  MinisignSecretKey key;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  // libsodium's 64-byte secret key already holds the public key, so the separate public half is
  // not kept; publicKeyOf derives it again.
  crypto_sign_keypair(pk, key.key.data());
  randombytes_buf(key.keyId.data(), key.keyId.size());
  return key;
}

MinisignPublicKey publicKeyOf(const MinisignSecretKey& key) {
  ensureSodium();
  MinisignPublicKey pk;
  pk.keyId = key.keyId;
  crypto_sign_ed25519_sk_to_pk(pk.key.data(), key.key.data());
  return pk;
}

std::string minisignSecretKeyFile(const MinisignSecretKey& key, std::string_view password) {
  ensureSodium();
  unsigned char record[kSecretRecordBytes];
  std::memcpy(record, key.keyId.data(), 8);
  std::memcpy(record + 8, key.key.data(), 64);
  checksum(key, record + 72);
  // Stays all zeros for an unencrypted key, as do both limits written below.
  unsigned char salt[crypto_pwhash_scryptsalsa208sha256_SALTBYTES] = {};
  std::string raw = "Ed";
  if (password.empty()) {
    raw.append(2, '\0');
  } else {
    raw += "Sc";
    randombytes_buf(salt, sizeof salt);
    unsigned char stream[kSecretRecordBytes];
    if (!keyStream(password, salt, kScryptOps, kScryptMemory, stream)) throw std::runtime_error("out of memory");
    // The whole record is encrypted, checksum included, so a wrong password later decrypts to a
    // record whose checksum fails.
    for (std::size_t i = 0; i < kSecretRecordBytes; ++i) record[i] ^= stream[i];
    sodium_memzero(stream, sizeof stream);
  }
  raw += "B2";
  raw.append(reinterpret_cast<const char*>(salt), sizeof salt);
  putLittleEndian(raw, password.empty() ? 0 : kScryptOps);
  putLittleEndian(raw, password.empty() ? 0 : kScryptMemory);
  raw.append(reinterpret_cast<const char*>(record), sizeof record);
  sodium_memzero(record, sizeof record);
  std::string out = std::string(kUntrusted) + "vorsel release signing key\n" + toBase64(raw.data(), raw.size()) + "\n";
  sodium_memzero(raw.data(), raw.size());
  return out;
}

std::optional<MinisignSecretKey> parseMinisignSecretKey(std::string_view text, std::string_view password,
                                                        std::string* why) {
  ensureSodium();
  auto ls = lines(text);
  if (ls.size() != 2 || !ls[0].starts_with(kUntrusted)) {
    fail(why, "not a secret key file");
    return std::nullopt;
  }
  auto raw = fromBase64(ls[1]);
  // The KDF name at offset 2 is not checked here; it is checked below.
  if (!raw || raw->size() != kSecretFileBytes || raw->compare(0, 2, "Ed") != 0 || raw->compare(4, 2, "B2") != 0) {
    fail(why, "not a secret key file");
    return std::nullopt;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw->data());
  unsigned char record[kSecretRecordBytes];
  std::memcpy(record, bytes + 54, sizeof record);
  if (raw->compare(2, 2, "Sc") == 0) {
    if (password.empty()) {
      fail(why, "the key is encrypted and no password was given");
      return std::nullopt;
    }
    // Salt and limits come from the file, so a key written with other scrypt limits still reads.
    std::uint64_t ops = getLittleEndian(bytes + 38);
    std::uint64_t memory = getLittleEndian(bytes + 46);
    unsigned char stream[kSecretRecordBytes];
    // The bound is checked before scrypt runs, so a file cannot make the reader reserve more than
    // 2 GiB.
    if (memory > kScryptMemoryBound || !keyStream(password, bytes + 6, ops, memory, stream)) {
      fail(why, "the key's password step cannot run");
      return std::nullopt;
    }
    for (std::size_t i = 0; i < kSecretRecordBytes; ++i) record[i] ^= stream[i];
    sodium_memzero(stream, sizeof stream);
  } else if (!((*raw)[2] == '\0' && (*raw)[3] == '\0')) {
    fail(why, "unknown key encryption");
    return std::nullopt;
  }
  MinisignSecretKey key;
  std::memcpy(key.keyId.data(), record, 8);
  std::memcpy(key.key.data(), record + 8, 64);
  unsigned char expected[32];
  checksum(key, expected);
  // The checksum is the only test of the password: a wrong password yields a scrambled record that
  // fails this comparison, which sodium_memcmp makes in constant time.
  bool ok = sodium_memcmp(expected, record + 72, 32) == 0;
  sodium_memzero(record, sizeof record);
  sodium_memzero(raw->data(), raw->size());
  if (!ok) {
    // The reason depends only on whether a password was given, not on whether the file was
    // encrypted.
    fail(why, password.empty() ? "the key's checksum does not match" : "wrong password");
    return std::nullopt;
  }
  return key;
}

std::string signMinisignFile(const MinisignSecretKey& key, const std::filesystem::path& file,
                             std::string_view trustedComment) {
  ensureSodium();
  unsigned char digest[crypto_generichash_BYTES_MAX];
  // Always the prehashed form, so a package of any size is signed from one streaming digest.
  if (!digestFile(file, digest)) throw std::runtime_error("cannot read " + file.string());
  return signatureFile(key, true, digest, sizeof digest, trustedComment);
}

std::string signMinisign(const MinisignSecretKey& key, std::string_view data, std::string_view trustedComment,
                         bool prehashed) {
  ensureSodium();
  if (!prehashed)
    return signatureFile(key, false, reinterpret_cast<const unsigned char*>(data.data()), data.size(), trustedComment);
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                     0);
  return signatureFile(key, true, digest, sizeof digest, trustedComment);
}

}  // namespace vorsel
