// The rules of the sign-in and account screens that the device applies before and after a request.
#include "account/account.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

// A fixed clock in milliseconds, so every freshness case is measured against the same moment.
constexpr std::int64_t kNow = 1'780'000'000'000;

// Builds a stored pending record; the e-mail can be overridden so the empty-address case can be
// tested.
json::value pending(std::string_view mode, std::int64_t at, std::string_view email = "a@x.ru") {
  return json::object{{"mode", mode}, {"email", email}, {"name", "Аня"}, {"at", at}};
}

TEST(AccountRules, PendingRecordHoldsForFifteenMinutesOfTheSameMode) {
  struct Case {
    const char* name;
    json::value stored;
    const char* mode;
    bool valid;
  };
  // The window is half-open: 899,999 ms old is still valid, but exactly 900,000 ms (15 × 60 ×
  // 1000) is not. A record saved by the other mode, an empty e-mail, a non-object, null or a
  // timestamp held as text is refused.
  const Case cases[] = {
      {"fresh", pending("signup", kNow - 1000), "signup", true},
      {"just under 15 minutes", pending("signin", kNow - 899'999), "signin", true},
      {"exactly 15 minutes", pending("signin", kNow - 900'000), "signin", false},
      {"older", pending("signin", kNow - 3'600'000), "signin", false},
      {"saved by the other mode", pending("signup", kNow - 1000), "signin", false},
      {"no e-mail", pending("signin", kNow, ""), "signin", false},
      {"not an object", json::value("signin"), "signin", false},
      {"null", json::value(nullptr), "signin", false},
      {"time as text", json::object{{"mode", "signin"}, {"email", "a@x.ru"}, {"at", "1"}}, "signin", false},
  };
  for (const auto& c : cases) {
    auto p = validPendingAuth(c.stored, c.mode, kNow);
    EXPECT_EQ(p.has_value(), c.valid) << c.name;
  }
  auto p = validPendingAuth(pending("signup", kNow - 5), "signup", kNow);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->email, "a@x.ru");
  EXPECT_EQ(p->name, "Аня");
  // The serialised keys keep the order mode, email, name, at, and at is kNow − 5 =
  // 1,779,999,999,995.
  EXPECT_EQ(json::serialize(p->toJson()), R"({"mode":"signup","email":"a@x.ru","name":"Аня","at":1779999999995})");
  // The password is never part of it.
  EXPECT_FALSE(p->toJson().contains("password"));
}

TEST(AccountRules, UsernamesAreTrimmedStrippedAndLowerCased) {
  struct Case {
    const char* typed;
    std::optional<std::string> expected;
  };
  // Leading spaces and '@' signs are stripped, and Cyrillic letters are lower-cased too. Only the
  // punctuation ". - _ +" is kept inside a name; an inner space, '@', tab or no-break space
  // refuses it. The limit is 30 characters: 30 pass and 31 fail.
  const Case cases[] = {
      {"anna", "anna"},
      {"  @@Anna ", "anna"},
      {"@ЁЖик", "ёжик"},
      {"a.b-c_d+1", "a.b-c_d+1"},
      {"", std::nullopt},
      {"@", std::nullopt},
      {"   ", std::nullopt},
      {"an na", std::nullopt},
      {"an@na", std::nullopt},
      {"tab\tbed", std::nullopt},
      {"abcdefghijabcdefghijabcdefghij", "abcdefghijabcdefghijabcdefghij"},
      {"abcdefghijabcdefghijabcdefghijk", std::nullopt},
      // Thirty Cyrillic letters are thirty characters, not sixty bytes.
      {"жжжжжжжжжжжжжжжжжжжжжжжжжжжжжж", "жжжжжжжжжжжжжжжжжжжжжжжжжжжжжж"},
      {"a\xC2\xA0" "b", std::nullopt},  // a no-break space is white space too
  };
  for (const auto& c : cases) EXPECT_EQ(normalizedUsername(c.typed), c.expected) << c.typed;
}

TEST(AccountRules, SignUpNameFallsBackToTheAddressThenTheProductName) {
  // The typed name is trimmed first; if it is empty, the trimmed address up to '@' is used, and if
  // that part is empty too, the product name is.
  EXPECT_EQ(signUpName("  Аня  ", "anna@x.ru"), "Аня");
  EXPECT_EQ(signUpName("", "  anna@x.ru "), "anna");
  EXPECT_EQ(signUpName("   ", "@x.ru"), "Vorsel");
  EXPECT_EQ(signUpName("", ""), "Vorsel");
}

TEST(AccountRules, SignUpChecksRunInTheirOrder) {
  struct Case {
    const char* name;
    SignUpCheck check;
    std::optional<std::string_view> key;
  };
  // Only the first failing check is reported, in this order: consent, password length, taken
  // username, username rules. A username state of nullopt passes. "пароль12" is 14 bytes but 8
  // characters, so it is long enough.
  const Case cases[] = {
      {"all good", {true, "12345678", "anna", UsernameState::Free}, std::nullopt},
      {"not checked yet is fine", {true, "12345678", "anna", std::nullopt}, std::nullopt},
      {"consent first", {false, "1234567", "an na", UsernameState::Taken}, "auth.consentRequired"},
      {"seven characters", {true, "1234567", "an na", UsernameState::Taken}, "auth.weakPassword"},
      {"eight Cyrillic characters pass", {true, "пароль12", "anna", std::nullopt}, std::nullopt},
      {"taken before invalid", {true, "12345678", "anna", UsernameState::Taken}, "auth.usernameTaken"},
      {"invalid", {true, "12345678", "an na", std::nullopt}, "auth.usernameRules"},
  };
  for (const auto& c : cases) EXPECT_EQ(signUpCheckKey(c.check), c.key) << c.name;
}

TEST(AccountRules, NewPasswordChecks) {
  // Length is checked before the two entries are compared.
  EXPECT_EQ(newPasswordCheckKey("1234567", "1234567"), "auth.weakPassword");
  EXPECT_EQ(newPasswordCheckKey("12345678", "12345679"), "auth.passwordsDiffer");
  EXPECT_EQ(newPasswordCheckKey("12345678", "12345678"), std::nullopt);
}

TEST(AccountRules, RuleWordsPickTheirMessages) {
  struct Case {
    const char* rule;
    const char* key;
  };
  const Case cases[] = {
      {"invalid_code", "auth.wrongCode"},           {"expired_code", "auth.expiredCode"},
      {"too_soon", "auth.tooSoon"},                 {"email_taken", "auth.emailTaken"},
      {"same_email", "auth.sameEmail"},             {"weak_password", "auth.commonPassword"},
      {"mail_failed", "auth.mailFailed"},           {"invalid_credentials", "auth.invalidCredentials"},
      {"unknown", "auth.genericError"},             {"", "auth.genericError"},
      {"something_new", "auth.genericError"},
  };
  for (const auto& c : cases) EXPECT_EQ(authMessageKey(c.rule), c.key) << c.rule;
  // Every message exists in both dictionaries.
  for (const auto& c : cases) {
    // A lookup that returns the key itself counts as missing, so each message must have text in
    // both locales.
    EXPECT_NE(t(Locale::Ru, c.key), c.key);
    EXPECT_NE(t(Locale::En, c.key), c.key);
  }
  EXPECT_EQ(t(Locale::Ru, "auth.wrongCode"), "Неверный код");
  EXPECT_EQ(t(Locale::En, "auth.expiredCode"), "The code has expired — request a new one");
}

TEST(AccountRules, ResetPageAddressDependsOnTheShell) {
  // A trailing slash on the base is not doubled, and when the second argument is true the path
  // gains "/app".
  EXPECT_EQ(resetPageAddress("https://vorsel.app/", true), "https://vorsel.app/app/reset-password");
  EXPECT_EQ(resetPageAddress("https://vorsel.app", false), "https://vorsel.app/reset-password");
}

TEST(AccountRules, ProfileOverlayWinsOverTheMeRecord) {
  MeUser user{"u1", "Аня", "anna", std::nullopt, "a@x.ru", "ru", "Europe/Moscow"};
  json::object plain = profileJson(user, {});
  EXPECT_EQ(plain.at("name"), "Аня");
  EXPECT_EQ(plain.at("username"), "anna");
  EXPECT_TRUE(plain.at("avatarUrl").is_null());
  ProfileOverlay overlay;
  overlay.name = "Анна";
  // Setting the field to an empty optional clears it to null, while an overlay field left
  // untouched, such as email, falls back to the record.
  overlay.username = std::optional<std::string>();  // removed
  overlay.avatarUrl = std::optional<std::string>("/api/v1/avatars/u1?v=2");
  json::object changed = profileJson(user, overlay);
  EXPECT_EQ(changed.at("name"), "Анна");
  EXPECT_TRUE(changed.at("username").is_null());
  EXPECT_EQ(changed.at("avatarUrl"), "/api/v1/avatars/u1?v=2");
  EXPECT_EQ(changed.at("email"), "a@x.ru");
}

TEST(AccountRules, TextLengthCountsCharacters) {
  // Length counts code points, not bytes: "ёж" is 2 and one emoji is 1. Trimming removes a
  // no-break space, a space and a newline at the ends but keeps the inner space.
  EXPECT_EQ(textLength(""), 0u);
  EXPECT_EQ(textLength("abc"), 3u);
  EXPECT_EQ(textLength("ёж"), 2u);
  EXPECT_EQ(textLength("🙂"), 1u);
  EXPECT_EQ(trimText("\xC2\xA0 a b \n"), "a b");
}

}  // namespace
}  // namespace vorsel
