// Package signatures in the minisign formats: keys in their three written forms, both signature
// forms, and everything a forger could change.
#include "update/minisign.h"

#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>

namespace vorsel {
namespace {

// sodium_base64_ENCODED_LEN counts the terminating NUL, which pop_back removes so the string holds
// only the encoded characters.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// The three accepted forms are the whole file with its comment line, the key line alone, and the
// configuration text, also when padded with spaces and a line feed. Each must give back the same
// id and key.
TEST(MinisignKeys, APublicKeyReadsFromTheFileItsKeyLineOrTheConfiguredBase64) {
  auto secret = generateMinisignKey();
  auto pub = publicKeyOf(secret);
  std::string file = minisignPublicKeyFile(pub, "");
  EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key ")) << file;
  std::string keyLine = file.substr(file.find('\n') + 1);
  std::string configured = minisignPublicKeyText(pub, "");
  EXPECT_EQ(configured.size(), 152u) << "the configuration's 152-character form";
  for (const std::string& text : {file, keyLine, configured, std::string(" ") + configured + "\n"}) {
    auto parsed = parseMinisignPublicKey(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->keyId, pub.keyId);
    EXPECT_EQ(parsed->key, pub.key);
  }
  // The refused inputs are empty text, a comment with no key line, a blob with the right prefix
  // but too few bytes, a blob with another prefix, and text that is not base64.
  for (const std::string& bad : {std::string(), std::string("untrusted comment: x\n"), base64("Ed12345678short"),
                                 base64(std::string("Sc") + std::string(40, 'k')), std::string("not base64 at all")})
    EXPECT_FALSE(parseMinisignPublicKey(bad)) << bad;
}

TEST(MinisignKeys, ASecretKeyFileReadsBackPlainOrWithItsPassword) {
  auto secret = generateMinisignKey();
  auto plain = parseMinisignSecretKey(minisignSecretKeyFile(secret), "");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->key, secret.key);
  EXPECT_EQ(plain->keyId, secret.keyId);

  // A password seals the stored key. The reason string tells a missing password from a wrong one.
  std::string sealed = minisignSecretKeyFile(secret, "release password");
  std::string why;
  EXPECT_FALSE(parseMinisignSecretKey(sealed, "", &why));
  EXPECT_EQ(why, "the key is encrypted and no password was given");
  EXPECT_FALSE(parseMinisignSecretKey(sealed, "wrong", &why));
  EXPECT_EQ(why, "wrong password");
  auto opened = parseMinisignSecretKey(sealed, "release password");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->key, secret.key);

  // One flipped bit of the stored key fails its checksum.
  std::string file = minisignSecretKeyFile(secret);
  // The key line is the file's second line; its trailing line feed is left out of the decode by
  // passing line.size() - 1.
  std::string line = file.substr(file.find('\n') + 1);
  std::string raw(200, '\0');
  std::size_t n = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), line.data(), line.size() - 1,
                              nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  raw.resize(n);
  // Byte 100 lies in the part the checksum covers, as the expected reason shows. The key is
  // re-encoded under a new comment line, so only that bit differs.
  raw[100] ^= 1;
  EXPECT_FALSE(parseMinisignSecretKey("untrusted comment: k\n" + base64(raw) + "\n", "", &why));
  EXPECT_EQ(why, "the key's checksum does not match");
}

// Each test gets a fresh key pair. kData holds NUL bytes, so data is built with an explicit
// length: sizeof minus one keeps the inner NULs and drops the literal's terminator.
struct MinisignSigning : ::testing::Test {
  MinisignSecretKey secret = generateMinisignKey();
  MinisignPublicKey pub = publicKeyOf(secret);
  static constexpr char kData[] = "package bytes \x00\x01\x02 and more";
  std::string data{kData, sizeof kData - 1};
};

TEST_F(MinisignSigning, BothFormsVerifyAndAnyChangeIsRefusedWithItsReason) {
  // Both the prehashed and the plain signature forms must survive a round trip through text and
  // verify against the same data.
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "plain");
    std::string text = signMinisign(secret, data, "timestamp:1\tfile:vorsel.tar.gz\thashed", prehashed);
    auto sig = parseMinisignSignature(text);
    ASSERT_TRUE(sig);
    EXPECT_EQ(sig->prehashed, prehashed);
    EXPECT_TRUE(verifyMinisign(pub, *sig, data));

    struct Case {
      const char* name;
      std::function<void(MinisignSignature&, std::string&, MinisignPublicKey&)> change;
      const char* why;
    };
    // Each case changes exactly one of the signature, the data or the key. The key with the same
    // id passes the id comparison and fails only at the signature, which shows the id is compared
    // before the signature.
    const Case cases[] = {
        {"one byte of the data", [](auto&, std::string& d, auto&) { d[3] ^= 0x20; }, "the signature does not match"},
        {"the data cut short", [](auto&, std::string& d, auto&) { d.pop_back(); }, "the signature does not match"},
        {"the trusted comment", [](MinisignSignature& s, auto&, auto&) { s.trustedComment += "x"; },
         "the trusted comment was changed"},
        {"another key", [](auto&, auto&, MinisignPublicKey& k) { k = publicKeyOf(generateMinisignKey()); },
         "signed with another key"},
        {"another key with the same id",
         [](auto&, auto&, MinisignPublicKey& k) {
           auto id = k.keyId;
           k = publicKeyOf(generateMinisignKey());
           k.keyId = id;
         },
         "the signature does not match"},
    };
    for (const auto& c : cases) {
      // Copies are taken so that each case starts from the untouched signature, data and key.
      auto s = *sig;
      std::string d = data;
      auto k = pub;
      c.change(s, d, k);
      std::string why;
      EXPECT_FALSE(verifyMinisign(k, s, d, &why)) << c.name;
      EXPECT_EQ(why, c.why) << c.name;
    }
  }
}

TEST_F(MinisignSigning, AFileIsCheckedInOnePassAndAMissingFileIsRefused) {
  testing::TempDir dir;
  auto file = dir.path() / "vorsel.tar.gz";
  // 3u << 20 is 3,145,728 bytes. The pattern i * 7919 % 251 keeps the bytes from being uniform.
  std::string big(3u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  std::ofstream(file, std::ios::binary) << big;
  auto sig = parseMinisignSignature(signMinisignFile(secret, file, "timestamp:2\tfile:vorsel.tar.gz\thashed"));
  ASSERT_TRUE(sig);
  // The file signature must also verify against the same bytes held in memory.
  EXPECT_TRUE(verifyMinisign(pub, *sig, big)) << "the file signature is the signature of its bytes";
  EXPECT_TRUE(verifyMinisignFile(pub, *sig, file));

  // The plain form of the same bytes, read from the file.
  auto plain = parseMinisignSignature(signMinisign(secret, big, "t", false));
  // A plain-form signature made over the bytes also verifies when the file is read from disk.
  EXPECT_TRUE(verifyMinisignFile(pub, *plain, file));

  // Flipping the last byte and rewriting the file must break the file's check.
  big[big.size() - 1] ^= 1;
  std::ofstream(file, std::ios::binary) << big;
  EXPECT_FALSE(verifyMinisignFile(pub, *sig, file));
  std::string why;
  EXPECT_FALSE(verifyMinisignFile(pub, *sig, dir.path() / "missing", &why));
  EXPECT_EQ(why, "the file cannot be read");
}

TEST_F(MinisignSigning, MalformedSignatureFilesDoNotRead) {
  std::string good = signMinisign(secret, data, "c");
  // Rebuilds the signature text line by line, swapping in one line; it relies on good having
  // exactly four lines, each ending in "\n".
  auto replaceLine = [&](int index, std::string line) {
    std::string out;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      std::size_t end = good.find('\n', start);
      out += (i == index ? line : good.substr(start, end - start)) + "\n";
      start = end + 1;
    }
    return out;
  };
  // The refused texts are: empty text; one cut before its last line; a first line without the
  // untrusted-comment prefix; a second line with another algorithm prefix or one byte short; a
  // third line that is not a trusted comment; and a last line of 63 bytes.
  const std::string bad[] = {
      "",
      good.substr(0, good.rfind('\n', good.size() - 2) + 1),  // the global signature missing
      replaceLine(0, "comment without the prefix"),
      replaceLine(1, base64("XY12345678" + std::string(64, 's'))),
      replaceLine(1, base64("ED1234567" + std::string(64, 's'))),
      replaceLine(2, "not a trusted comment"),
      replaceLine(3, base64(std::string(63, 'g'))),
  };
  for (const auto& text : bad) EXPECT_FALSE(parseMinisignSignature(text)) << text;
}

}  // namespace
}  // namespace vorsel
