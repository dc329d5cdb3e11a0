// The app passcode: the stored record, the pause rule and the check with a manual clock, the pause
// surviving a restart, and unreadable records.
#include "passcode/passcode.h"

#include "model/errors.h"
#include "temp_dir.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>

namespace vorsel {
namespace {

namespace json = boost::json;
using testing::TempDir;

// No pause for the first four failures. From the fifth, the pause is 30 s and doubles with each
// failure: 30,000 × 2^5 = 960,000 would pass the 900,000 ms cap, so from ten failures on the pause
// stays at 15 minutes.
TEST(PasscodePause, GrowsFromTheFifthFailureAndStopsAtFifteenMinutes) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, 0},         {1, 0},         {4, 0},         {5, 30'000},    {6, 60'000},     {7, 120'000},
      {8, 240'000},   {9, 480'000},   {10, 900'000},  {11, 900'000},  {64, 900'000},   {1'000'000, 900'000},
  };
  for (auto [failures, ms] : cases) EXPECT_EQ(passcodePause(failures), ms) << failures << " failures";
}

// Each test gets a key store in its own temporary directory and a manual clock fixed at a set
// millisecond count.
struct PasscodeFixture : ::testing::Test {
  TempDir dir;
  std::unique_ptr<LocalKeyStore> storage = std::make_unique<LocalKeyStore>(dir.path());
  ManualClock clock{1'800'000'000'000};

  // Reads the stored attempts record, or an empty object when there is none.
  json::object attempts() {
    auto text = storage->get(passcode_keys::kAttempts);
    return text ? json::parse(*text).as_object() : json::object{};
  }
};

TEST_F(PasscodeFixture, WrongEntriesPauseFromTheFifthAndAPauseIsNeitherCheckedNorCounted) {
  Passcode pin(*storage, clock);
  pin.set("2580");
  // The first four wrong entries are refused without a pause.
  for (int i = 1; i <= 4; ++i) {
    auto r = pin.check("1111");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.pausedMs, 0) << "entry " << i;
  }
  auto fifth = pin.check("1111");
  EXPECT_FALSE(fifth.ok);
  EXPECT_EQ(fifth.pausedMs, 30'000);
  // The pause end is stored as an absolute time, the current time plus 30,000 ms.
  EXPECT_EQ(attempts().at("pausedUntil").to_number<std::int64_t>(), clock.nowMs() + 30'000);

  // During the pause even the right code is refused, and nothing is counted.
  clock.advance(10'000);
  // 10 s into a 30 s pause, 20 s remain, and the correct code is refused as well.
  auto during = pin.check("2580");
  EXPECT_FALSE(during.ok);
  EXPECT_EQ(during.pausedMs, 20'000);
  EXPECT_EQ(pin.state().pausedMs, 20'000);
  // The count stays at 5 because checks made during a pause are not counted.
  EXPECT_EQ(attempts().at("failures").to_number<int>(), 5);

  clock.advance(20'000);
  EXPECT_EQ(pin.state().pausedMs, 0);
  // The sixth failure doubles the pause to 60 s.
  EXPECT_EQ(pin.check("1111").pausedMs, 60'000);

  // A right entry after the pause clears the count: the next wrong one is the first again.
  clock.advance(60'000);
  EXPECT_TRUE(pin.check("2580").ok);
  // A correct entry removes the attempts record altogether, not just its count.
  EXPECT_FALSE(storage->get(passcode_keys::kAttempts).has_value());
  EXPECT_EQ(pin.check("1111").pausedMs, 0);
  EXPECT_EQ(attempts().at("failures").to_number<int>(), 1);
}

TEST_F(PasscodeFixture, APauseGoesOnAfterARestart) {
  {
    Passcode pin(*storage, clock);
    pin.set("0000");
    for (int i = 0; i < 5; ++i) pin.check("9999");
  }
  // Flushed so that the store reopened on the same directory reads the attempts from disk.
  ASSERT_TRUE(storage->flush());
  storage = std::make_unique<LocalKeyStore>(dir.path());
  // 12 s of the 30 s pause pass before the reopen, leaving 18,000 ms.
  clock.advance(12'000);
  Passcode reopened(*storage, clock);
  auto state = reopened.state();
  EXPECT_TRUE(state.on);
  EXPECT_EQ(state.pausedMs, 18'000);
  EXPECT_FALSE(reopened.check("0000").ok);
}

TEST_F(PasscodeFixture, AClockSetBackNeverPausesLongerThanTheFailuresEarn) {
  Passcode pin(*storage, clock);
  pin.set("1234");
  // Five failures with a stored end one day away. The remaining pause is limited to the 30 s that
  // five failures earn.
  storage->set(passcode_keys::kAttempts,
               json::serialize(json::object{{"failures", 5}, {"pausedUntil", clock.nowMs() + 86'400'000}}));
  EXPECT_EQ(pin.state().pausedMs, 30'000);
}

TEST_F(PasscodeFixture, OnlyFourDigitsMakeAPasscode) {
  Passcode pin(*storage, clock);
  // Each value fails the four-ASCII-digit rule: wrong length, a letter, a leading space, a minus
  // sign, or fullwidth digits.
  for (std::string_view bad : {"", "123", "12345", "12a4", " 123", "１２３４", "-123"}) {
    try {
      pin.set(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const VorselError& e) {
      EXPECT_EQ(e.code(), codes::kValidation);
      EXPECT_EQ(e.message(), "invalid pin");
    }
  }
  // No failed set turns the passcode on.
  EXPECT_FALSE(pin.state().on);
}

TEST_F(PasscodeFixture, SettingTheSameCodeTwiceStoresANewSaltAndDigest) {
  Passcode pin(*storage, clock);
  pin.set("4321");
  auto first = json::parse(*storage->get(passcode_keys::kRecord)).as_object();
  // One wrong check before the second set, so that the set can be seen to clear the count.
  pin.check("0000");
  pin.set("4321");
  auto second = json::parse(*storage->get(passcode_keys::kRecord)).as_object();
  EXPECT_NE(first.at("salt"), second.at("salt"));
  EXPECT_NE(first.at("hash"), second.at("hash"));
  // Each set draws a new salt and clears the attempts record.
  EXPECT_FALSE(storage->get(passcode_keys::kAttempts).has_value()) << "a new passcode starts without failures";
  EXPECT_TRUE(pin.check("4321").ok);
}

// The stored digest is Argon2id over the documented text, so records written by one version keep
// opening with the next.
TEST_F(PasscodeFixture, TheRecordHoldsTheArgon2idDigestOfTheSaltedText) {
  // Fills the salt with the bytes 0xa0 to 0xaf through the random-fill callback, so the record's
  // contents are fixed.
  unsigned char fixed[16];
  for (unsigned char i = 0; i < 16; ++i) fixed[i] = static_cast<unsigned char>(0xa0 + i);
  Passcode pin(*storage, clock, [&](unsigned char* out, std::size_t n) { std::copy(fixed, fixed + n, out); });
  pin.set("0917");
  auto record = json::parse(*storage->get(passcode_keys::kRecord)).as_object();
  // The salt is stored as lowercase hex of those 16 bytes.
  EXPECT_EQ(record.at("salt").as_string(), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  EXPECT_EQ(record.at("kdf").as_string(), kKdfName);

  // The text hashed is the prefix, the hex salt and the PIN, joined by colons.
  std::string text = "vorsel-pin-v1:a0a1a2a3a4a5a6a7a8a9aaabacadaeaf:0917";
  unsigned char out[32];
  // Argon2id with 8 passes, 16 MiB of memory, the raw salt bytes and a 32-byte output. The hex of
  // that output must match the stored hash.
  ASSERT_EQ(crypto_pwhash(out, 32, text.data(), text.size(), fixed, 8, 16u << 20, crypto_pwhash_ALG_ARGON2ID13), 0);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, out, 32);
  EXPECT_EQ(record.at("hash").as_string(), std::string_view(hex));
}

TEST_F(PasscodeFixture, AnUnreadableRecordMeansNoPasscode) {
  Passcode pin(*storage, clock);
  pin.set("1357");
  auto good = json::parse(*storage->get(passcode_keys::kRecord)).as_object();
  auto with = [&](std::string_view key, json::value v) {
    json::object o = good;
    o[key] = std::move(v);
    return json::serialize(o);
  };
  auto without = [&](std::string_view key) {
    json::object o = good;
    o.erase(key);
    return json::serialize(o);
  };
  // The record must be a JSON object with a string salt of the right length, a valid hex hash and
  // the expected kdf. The cases cut two characters from the salt, make the last hash character a
  // non-hex "G", and remove or change each field.
  const std::string unreadable[] = {
      "not json",
      "[]",
      "{}",
      without("salt"),
      without("hash"),
      without("kdf"),  // a digest of another scheme
      with("kdf", "sha256"),
      with("salt", 42),
      with("salt", json::string(std::string(good.at("salt").as_string()).substr(2))),
      with("hash", json::string(std::string(good.at("hash").as_string()).substr(0, 63) + "G")),
  };
  for (const auto& text : unreadable) {
    storage->set(passcode_keys::kRecord, text);
    EXPECT_FALSE(pin.state().on) << text;
    // With no readable record there is no passcode, so any code is accepted.
    EXPECT_TRUE(pin.check("0000").ok) << text;
  }
  // Those accepted checks left no attempts record behind.
  EXPECT_FALSE(storage->get(passcode_keys::kAttempts).has_value()) << "no passcode, nothing counted";

  // The good record still opens only for its code.
  storage->set(passcode_keys::kRecord, json::serialize(good));
  EXPECT_TRUE(pin.state().on);
  EXPECT_FALSE(pin.check("0000").ok);
  EXPECT_TRUE(pin.check("1357").ok);
}

TEST_F(PasscodeFixture, AnUnreadableAttemptRecordCountsAsNoFailures) {
  Passcode pin(*storage, clock);
  pin.set("2468");
  // Broken JSON, a non-object, a string count, and a negative count with a huge pause end are all
  // read as zero failures with no pause.
  for (std::string bad : {"{", "[]", R"({"failures":"9","pausedUntil":0})", R"({"failures":-3,"pausedUntil":9e99})"}) {
    storage->set(passcode_keys::kAttempts, bad);
    EXPECT_EQ(pin.state().pausedMs, 0) << bad;
  }
  EXPECT_EQ(pin.check("0000").pausedMs, 0);
  // The next wrong entry starts the count afresh at 1.
  EXPECT_EQ(attempts().at("failures").to_number<int>(), 1);
}

}  // namespace
}  // namespace vorsel
