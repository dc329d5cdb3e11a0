// Ed25519 signatures in the minisign file formats, made and checked with libsodium.
//
// Public key file: an "untrusted comment: …" line, then base64 of "Ed" + key id (8 bytes) + public
// key (32 bytes). The program keeps it as base64 of the whole file (152 characters for the usual
// comment); either form, or the key line alone, is accepted.
//
// Secret key file: an "untrusted comment: …" line, then base64 of "Ed" + KDF name + "B2" + KDF salt
// (32 bytes) + KDF limits (2 × 8 bytes, little-endian) + the key record: key id (8) + secret key (64)
// + BLAKE2b-256 checksum of "Ed" + key id + secret key (32). The record is either stored as is
// (KDF name two zero bytes) or XORed with an scrypt stream of a password (KDF name "Sc").
//
// Signature file: an untrusted comment line, base64 of algorithm + key id + signature, a
// "trusted comment: …" line, and base64 of the global signature over the signature bytes followed
// by the trusted comment's text. The algorithm "ED" signs the BLAKE2b-512 digest of the data (read
// in one pass, so a package of any size is checked in constant memory), "Ed" the data itself.
//
// Threads: pure functions; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

struct MinisignPublicKey {
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSecretKey {
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 64> key{};  // libsodium's form: seed and public key
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 64> signature{};
  std::string trustedComment;  // without "trusted comment: "
  std::array<unsigned char, 64> globalSignature{};
};

// A public key from the key file, its key line, or base64 of the key file. Nothing when none of
// these holds an Ed25519 key.
std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view text);
// The key file ("untrusted comment: " + comment, the key line, each ending in a new line). An empty
// comment stands for the usual "minisign public key " + the key id in hexadecimal, which makes the
// base64 form 152 characters long.
std::string minisignPublicKeyFile(const MinisignPublicKey& key, std::string_view comment);
// Base64 of the key file: the form the program's configuration keeps.
std::string minisignPublicKeyText(const MinisignPublicKey& key, std::string_view comment);

std::optional<MinisignSignature> parseMinisignSignature(std::string_view text);

// Checks `signature` over `data`. False, with the reason in `why` when given, for another key, a
// signature that does not match, or a trusted comment that was changed.
bool verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data,
                    std::string* why = nullptr);
// The same over a file's bytes, read in one streaming pass for the prehashed form.
bool verifyMinisignFile(const MinisignPublicKey& key, const MinisignSignature& signature,
                        const std::filesystem::path& file, std::string* why = nullptr);

// A new key pair with a random key id.
MinisignSecretKey generateMinisignKey();
MinisignPublicKey publicKeyOf(const MinisignSecretKey& key);
// The secret key file; with a non-empty password the key record is encrypted (scrypt).
std::string minisignSecretKeyFile(const MinisignSecretKey& key, std::string_view password = {});
// Reads a secret key file, decrypting it with `password` when it is encrypted. Nothing, with the
// reason in `why`, for a malformed file, a missing or wrong password, or a bad checksum.
std::optional<MinisignSecretKey> parseMinisignSecretKey(std::string_view text, std::string_view password,
                                                        std::string* why = nullptr);

// Signs a file in the prehashed form; the signature file's text. `trustedComment` must not hold a
// line break.
std::string signMinisignFile(const MinisignSecretKey& key, const std::filesystem::path& file,
                             std::string_view trustedComment);
// Signs bytes (prehashed unless `prehashed` is false); for tests and small files.
std::string signMinisign(const MinisignSecretKey& key, std::string_view data, std::string_view trustedComment,
                         bool prehashed = true);

}  // namespace vorsel
