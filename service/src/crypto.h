// Secrets of the service: random tokens, one-way hashes, Argon2id and minisign signatures.
// Every function is safe on any thread once initCrypto has run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorsel::service {

// Initialises libsodium; throws when it cannot.
void initCrypto();

// 256 random bits as unpadded base64url text (the session and reset tokens).
std::string randomToken();

// 128 random bits as hexadecimal text (request ids).
std::string randomHex(std::size_t bytes);

// A random UUID of version 4 and one of version 7 (time-ordered) for `nowMs`.
std::string randomUuid4();
std::string uuid7(std::int64_t nowMs);

// A uniformly drawn 6-digit code, "000000" to "999999".
std::string randomCode();

// SHA-256 of `text` as 64 lower-case hexadecimal characters: how tokens and codes are stored.
std::string sha256Hex(std::string_view text);

// Argon2id (libsodium's interactive limits) in the self-describing encoded form.
std::string hashSecret(std::string_view secret);
bool verifySecret(const std::string& encoded, std::string_view secret);

// Compares two texts in time independent of where they differ.
bool equalConstantTime(std::string_view a, std::string_view b);

std::optional<std::string> base64Decode(std::string_view text);
std::string base64Encode(std::string_view bytes);

// A minisign public key: the key file (comment line and key line) or just its key line, or the
// base64 of the whole key file. Nothing when none of these decodes to an Ed25519 key.
struct MinisignKey {
  std::string keyId;      // 8 bytes
  std::string publicKey;  // 32 bytes
};
std::optional<MinisignKey> parseMinisignKey(std::string_view text);

// Checks a minisign signature file against `data`: the signature and the global signature over its
// trusted comment. Both the plain ("Ed") and the prehashed ("ED") forms are accepted.
bool verifyMinisign(const MinisignKey& key, std::string_view signatureFile, std::string_view data);

}  // namespace vorsel::service
