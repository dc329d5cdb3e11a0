// Appearance, vault, client error reports, release feed, realtime basics, request limits and bad
// inputs, against a real vorsel-server.
#include "harness.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>

using namespace vorsel::testing;
namespace json = boost::json;

namespace {

// Fixture that gives each test its own server process, started in codeless mode with a fresh
// database; the process and its database go when the fixture is destroyed.
class ExtrasTest : public ::testing::Test {
 protected:
  ServerProcess server{{"--codeless"}};
};

TEST_F(ExtrasTest, AppearanceSnapshotReachesTheOtherDevice) {
  Account a = signUp(server, "look@example.com");
  std::string other = signIn(server, a.email, a.password);
  // A second session of the same account plays the other device; before any push both version and
  // look are null.
  auto empty = server.get("/api/v1/appearance", other).json();
  EXPECT_TRUE(empty.at("version").is_null());
  EXPECT_TRUE(empty.at("look").is_null());

  // The socket is opened and signed in before the push, so the appearance event can reach it.
  RealtimeClient channel(server.port());
  channel.send("auth " + other);
  ASSERT_TRUE(channel.waitFor("ready"));

  // The look mixes strings, arrays, nested objects, a fractional number and a boolean, and must
  // come back equal as a whole.
  json::object look{{"scheme", "dark"}, {"accent", "#a1b2c3"}, {"pearl", json::array{"berry", "teal"}},
                    {"motion", json::object{{"all", true}, {"off", json::array{"confetti"}}}},
                    {"cloudLook", json::object{{"grid", true}, {"zoom", 1.5}}}, {"sidebarIcons", false}};
  auto pushed = server.post("/api/v1/appearance", look, a.token);
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  std::string version(pushed.json().at("version").as_string());
  // The push from the first session is announced on the other session's socket as an appearance
  // message.
  EXPECT_TRUE(channel.waitFor("appearance"));

  auto pulled = server.get("/api/v1/appearance", other).json();
  EXPECT_EQ(pulled.at("version").as_string(), version);
  EXPECT_EQ(pulled.at("look"), look);
  auto next = server.post("/api/v1/appearance", json::object{{"scheme", "light"}}, a.token).json();
  // Each accepted push gets a new version string.
  EXPECT_NE(next.at("version").as_string(), version);

  // Each case breaks one rule, paired with the rule name the refusal must carry: 33 accent
  // characters, nine pearl entries, an object nested inside cloudLook.
  struct Case {
    json::object look;
    std::string rule;
  } cases[] = {
      {{{"accent", std::string(33, 'a')}}, "too_long"},
      {{{"pearl", json::array{"a", "b", "c", "d", "e", "f", "g", "h", "i"}}}, "too_many"},
      {{{"cloudLook", json::object{{"nested", json::object{}}}}}, "type"},
  };
  for (const auto& c : cases) EXPECT_EQ(server.post("/api/v1/appearance", c.look, a.token).rule(), c.rule);
  // The refused pushes leave the stored look as the last accepted one, with scheme light.
  EXPECT_EQ(server.get("/api/v1/appearance", other).json().at("look").at("scheme"), "light");
}

TEST_F(ExtrasTest, VaultSecretIsCheckedAndGuessesArePaused) {
  Account a = signUp(server, "safe@example.com");
  // hasPin is false until a secret is set, and unlocking before then is refused with vault_no_pin.
  EXPECT_EQ(server.get("/api/v1/vault", a.token).json().at("hasPin"), false);
  EXPECT_EQ(server.post("/api/v1/vault/unlock", json::object{{"pin", "1234"}}, a.token).rule(), "vault_no_pin");
  // A three-digit secret is refused for its length; the four digits on the next line are accepted.
  EXPECT_EQ(server.post("/api/v1/vault/pin", json::object{{"pin", "123"}}, a.token).rule(), "vault_pin_length");
  ASSERT_EQ(server.post("/api/v1/vault/pin", json::object{{"pin", "2468"}}, a.token).status, 200);
  EXPECT_EQ(server.get("/api/v1/vault", a.token).json().at("hasPin"), true);
  // A second secret needs the account password.
  EXPECT_EQ(server.post("/api/v1/vault/pin", json::object{{"pin", "1357"}}, a.token).rule(), "vault_pin_exists");

  EXPECT_EQ(server.post("/api/v1/vault/unlock", json::object{{"pin", "2468"}}, a.token).status, 200);
  // Five wrong guesses in a row; the attempt after them is paused even with the correct secret.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(server.post("/api/v1/vault/unlock", json::object{{"pin", "0000"}}, a.token).rule(), "vault_wrong_pin");
  // Paused: even the right secret is refused for now.
  auto paused = server.post("/api/v1/vault/unlock", json::object{{"pin", "2468"}}, a.token);
  EXPECT_EQ(paused.status, 429);
  EXPECT_EQ(paused.rule(), "vault_paused");

  // Replacing the secret while paused needs the account password, and a wrong one fails as
  // invalid_credentials.
  EXPECT_EQ(server.post("/api/v1/vault/pin", json::object{{"pin", "1357"}, {"password", "wrong-password"}}, a.token).rule(),
            "invalid_credentials");
  ASSERT_EQ(server.post("/api/v1/vault/pin", json::object{{"pin", "1357"}, {"password", a.password}}, a.token).status, 200);
  // The new secret unlocks at once, so setting it with the password also lifts the pause, and the
  // old secret no longer matches.
  EXPECT_EQ(server.post("/api/v1/vault/unlock", json::object{{"pin", "1357"}}, a.token).status, 200);
  EXPECT_EQ(server.post("/api/v1/vault/unlock", json::object{{"pin", "2468"}}, a.token).rule(), "vault_wrong_pin");
}

TEST_F(ExtrasTest, ClientErrorsAreTakenWithoutSessionAndLimitedInSize) {
  // Sent with no token: reports are taken without a session and answered for any origin.
  auto ok = server.post("/api/v1/client-error", json::object{{"message", "web: boom"}, {"stack", ""}, {"url", "/today"}});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.header("access-control-allow-origin"), "*");
  // Long fields are cut, not refused; bodies over the limit are refused.
  auto longMessage = server.post("/api/v1/client-error", json::object{{"message", std::string(10000, 'm')}});
  EXPECT_EQ(longMessage.status, 200);
  // 100 * 1024 = 102400 message characters take the body over the size limit, while the 10000
  // above stayed under it.
  auto huge = server.post("/api/v1/client-error", json::object{{"message", std::string(100 * 1024, 'm')}});
  EXPECT_EQ(huge.status, 413);
  EXPECT_EQ(huge.code(), "PAYLOAD_TOO_LARGE");
  // A report without a message is refused with the rule required.
  EXPECT_EQ(server.post("/api/v1/client-error", json::object{{"stack", "x"}}).rule(), "required");
  // The CORS preflight is answered with 204.
  auto preflight = server.call("OPTIONS", "/api/v1/client-error");
  EXPECT_EQ(preflight.status, 204);
}

TEST_F(ExtrasTest, RealtimeAnswersPingsOfSignedInSocketsAndRefusesBadTokens) {
  Account a = signUp(server, "rt@example.com");
  // This socket never sends auth, so its ping must go unanswered for 800 ms.
  RealtimeClient anonymous(server.port());
  // Nothing but the token is answered before it is accepted.
  anonymous.send("ping");
  EXPECT_FALSE(anonymous.read(std::chrono::milliseconds(800)));
  RealtimeClient stranger(server.port());
  // An invalid token gets no ready message within 1.5 seconds.
  stranger.send("auth not-a-token");
  EXPECT_FALSE(stranger.waitFor("ready", std::chrono::milliseconds(1500)));

  RealtimeClient good(server.port());
  good.send("auth " + a.token);
  EXPECT_TRUE(good.waitFor("ready"));
  good.send("ping");
  // Once ready, a ping is answered with the plain text pong, not a JSON message.
  EXPECT_EQ(good.read(), "pong");
}

TEST_F(ExtrasTest, BadRequestsAreAnsweredWithTheirCodes) {
  Account a = signUp(server, "bad@example.com");
  // Each case is a request and the status and error code it must draw, with auth choosing whether
  // the account token is sent: protocolVersion 2 yields 426, a numeric clientId, a cursor of -1,
  // an empty mutation list and an incomplete mutation are refused as validation errors, and DELETE
  // on /me gets 405.
  struct Case {
    std::string method, path, body;
    bool auth;
    int status;
    std::string code;
  } cases[] = {
      {"GET", "/api/v1/me", "", false, 401, "UNAUTHENTICATED"},
      {"POST", "/api/v1/sync/pull", "{not json", true, 400, "VALIDATION_ERROR"},
      {"POST", "/api/v1/sync/pull", "[1,2]", true, 400, "VALIDATION_ERROR"},
      {"POST", "/api/v1/sync/pull", R"({"clientId":5,"protocolVersion":1,"cursors":{}})", true, 400, "VALIDATION_ERROR"},
      {"POST", "/api/v1/sync/pull", R"({"clientId":"01890a5d-ac96-774b-bcce-b302099a8057","protocolVersion":2,"cursors":{}})",
       true, 426, "CLIENT_OUTDATED"},
      {"POST", "/api/v1/sync/pull", R"({"clientId":"01890a5d-ac96-774b-bcce-b302099a8057","protocolVersion":1,"cursors":{"x":-1}})",
       true, 400, "VALIDATION_ERROR"},
      {"POST", "/api/v1/sync/push", R"({"clientId":"01890a5d-ac96-774b-bcce-b302099a8057","protocolVersion":1,"mutations":[]})",
       true, 400, "VALIDATION_ERROR"},
      {"POST", "/api/v1/sync/push", R"({"clientId":"01890a5d-ac96-774b-bcce-b302099a8057","protocolVersion":1,"mutations":[{"id":"x","seq":1}]})",
       true, 400, "VALIDATION_ERROR"},
      {"GET", "/api/v1/nothing-here", "", true, 404, "NOT_FOUND"},
      {"DELETE", "/api/v1/me", "", true, 405, "VALIDATION_ERROR"},
  };
  for (const auto& c : cases) {
    auto r = server.call(c.method, c.path, c.body, c.auth ? a.token : "");
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << c.body << " -> " << r.body;
    EXPECT_EQ(r.code(), c.code) << r.body;
    // Every error body carries a non-empty requestId inside error.
    EXPECT_FALSE(r.json().at("error").at("requestId").as_string().empty());
    // Never a trace of the inside.
    EXPECT_EQ(r.body.find("SQL"), std::string::npos);
    // The check is case-sensitive and looks for these two spellings only.
    EXPECT_EQ(r.body.find("sqlite"), std::string::npos);
  }
  // 33 << 20 is 34603008 pad bytes, about 33 MiB, taking an otherwise valid push body past the
  // request size limit.
  std::string huge = R"({"clientId":"01890a5d-ac96-774b-bcce-b302099a8057","protocolVersion":1,"mutations":[],"pad":")" +
                     std::string(33 << 20, 'x') + "\"}";
  // httpCall keeps reading after the write, so the 413 is seen even if the server answers before
  // taking the whole body.
  auto tooLarge = server.call("POST", "/api/v1/sync/push", huge, a.token);
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_EQ(tooLarge.code(), "PAYLOAD_TOO_LARGE");
}

TEST(ExtrasLimits, RequestsBeyondTheBudgetAreRateLimited) {
  // A budget of 20 per address; every request here comes from the same loopback address.
  ServerProcess server({"--codeless", "--rate-limit-address", "20"});
  int limited = 0;
  // 40 requests against a budget of 20 leave 20 over it; expecting at least 15 refusals lets up to
  // five of those pass anyway.
  for (int i = 0; i < 40; ++i) {
    auto r = server.get("/api/v1/username/free?value=someone");
    if (r.status == 429) {
      EXPECT_EQ(r.code(), "RATE_LIMITED");
      ++limited;
    }
  }
  EXPECT_GE(limited, 15);
}

// Writes a minisign signature of `data` with an Ed25519 key of the test's own.
std::string minisign(const unsigned char sk[crypto_sign_SECRETKEYBYTES], const std::string& keyId, const std::string& data,
                     bool prehashed) {
  // Base64 with the standard alphabet, as used for the signature lines.
  auto b64 = [](const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // sodium_base64_ENCODED_LEN counts the terminating NUL, which pop_back drops from the string.
    out.pop_back();
    return out;
  };
  unsigned char sig[crypto_sign_BYTES];
  // Prehashed signing signs the 64-byte BLAKE2b digest of the data and tags the block ED; plain
  // signing signs the data itself and tags it Ed.
  if (prehashed) {
    unsigned char digest[64];
    crypto_generichash(digest, 64, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    crypto_sign_detached(sig, nullptr, digest, 64, sk);
  } else {
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
  }
  // The signature line is the two-byte algorithm tag, then the key id, then the 64-byte signature.
  std::string sigBlock = std::string(prehashed ? "ED" : "Ed") + keyId + std::string(reinterpret_cast<char*>(sig), 64);
  std::string trusted = "timestamp:1700000000\tfile:vorsel.tar.gz";
  // The second signature covers the first signature followed by the trusted comment text, so that
  // text cannot change without failing verification.
  std::string global = std::string(reinterpret_cast<char*>(sig), 64) + trusted;
  unsigned char gsig[crypto_sign_BYTES];
  crypto_sign_detached(gsig, nullptr, reinterpret_cast<const unsigned char*>(global.data()), global.size(), sk);
  // Four lines: untrusted comment, base64 signature block, trusted comment, base64 second
  // signature.
  return "untrusted comment: signature from the test key\n" + b64(sigBlock) + "\ntrusted comment: " + trusted + "\n" +
         b64(std::string(reinterpret_cast<char*>(gsig), 64)) + "\n";
}

TEST(ExtrasReleases, FeedListsOnlyPackagesThatVerify) {
  // sodium_init must succeed, returning 0 or 1 when already initialised, before any key or
  // signature call.
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  std::string keyId = "\x01\x02\x03\x04\x05\x06\x07\x08";
  // The public key line is the Ed tag, the same eight-byte key id the signatures carry and the
  // 32-byte public key, handed base64 to the server as --release-key.
  std::string keyLine = "Ed" + keyId + std::string(reinterpret_cast<char*>(pk), 32);
  std::string keyB64(sodium_base64_ENCODED_LEN(keyLine.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(keyB64.data(), keyB64.size(), reinterpret_cast<const unsigned char*>(keyLine.data()), keyLine.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // Drops the terminating NUL that the encoded length counted.
  keyB64.pop_back();

  char tmpl[] = "/tmp/vorsel-releases-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // Creates missing parent folders, then writes the bytes unchanged.
  auto write = [](const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  };
  // Releases are laid out as version/platform/file; 1.0.9 is signed plainly and 1.0.10 prehashed,
  // so both kinds are checked.
  write(dir + "/1.0.9/linux-x86_64/vorsel.tar.gz", "old package");
  write(dir + "/1.0.9/linux-x86_64/vorsel.tar.gz.minisig", minisign(sk, keyId, "old package", false));
  write(dir + "/1.0.10/linux-x86_64/vorsel.tar.gz", "new package");
  write(dir + "/1.0.10/linux-x86_64/vorsel.tar.gz.minisig", minisign(sk, keyId, "new package", true));
  // notes.md at the version level supplies the feed's notes field.
  write(dir + "/1.0.10/notes.md", "Faster sync");
  // A newer release whose signature belongs to other bytes is never offered.
  write(dir + "/1.1.0/linux-x86_64/vorsel.tar.gz", "tampered package");
  // 1.1.0 carries a signature made over different bytes, so it fails verification.
  write(dir + "/1.1.0/linux-x86_64/vorsel.tar.gz.minisig", minisign(sk, keyId, "genuine package", false));

  ServerProcess server({"--codeless", "--releases-dir", dir, "--release-key", keyB64});
  // Versions compare by number, not text: as strings 1.0.10 sorts before 1.0.9, yet the feed must
  // offer 1.0.10 over current 1.0.9, while 1.1.0 is skipped for its bad signature.
  auto feed = server.get("/api/v1/releases/desktop?platform=linux-x86_64&current=1.0.9");
  ASSERT_EQ(feed.status, 200) << feed.body;
  auto v = feed.json();
  EXPECT_EQ(v.at("version"), "1.0.10");
  EXPECT_EQ(v.at("notes"), "Faster sync");
  std::string url(v.at("platforms").at("linux-x86_64").at("url").as_string());
  // The url is absolute; only its path from /api/ on is fetched from the test server.
  auto path = url.substr(url.find("/api/"));
  auto file = server.get(path);
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "new package");

  // 204 means nothing to offer: the client already has the newest release that verifies, or the
  // platform has no release.
  EXPECT_EQ(server.get("/api/v1/releases/desktop?platform=linux-x86_64&current=1.0.10").status, 204);
  EXPECT_EQ(server.get("/api/v1/releases/desktop?platform=windows-x86_64").status, 204);
  // The release that fails verification cannot be downloaded by direct path either.
  EXPECT_EQ(server.get("/api/v1/releases/desktop/files/1.1.0/linux-x86_64/vorsel.tar.gz").status, 404);
  // Paths that climb out of the package folder, encoded or plain, get 404 instead of the notes
  // file.
  EXPECT_EQ(server.get("/api/v1/releases/desktop/files/1.0.10/linux-x86_64/..%2F..%2Fnotes.md").status, 404);
  EXPECT_EQ(server.get("/api/v1/releases/desktop/files/1.0.10/../1.0.10/notes.md").status, 404);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
