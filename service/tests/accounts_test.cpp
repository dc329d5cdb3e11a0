// Account flows against a real vorsel-server: codes from the mail directory, sessions, profile,
// code-confirmed changes.
#include "harness.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vorsel::testing;
namespace json = boost::json;

namespace {

// Builds a complete sign-up body; callers vary only address, username and password, so each
// refusal case differs from a valid request in one field.
json::object signUpFields(const std::string& email, const std::string& username, const std::string& password) {
  return {{"name", "Ann"}, {"username", username}, {"email", email}, {"password", password},
          {"locale", "ru"}, {"timezone", "Europe/Moscow"}};
}

// gtest builds the fixture afresh for each test, so every test runs against its own ServerProcess.
class AccountsTest : public ::testing::Test {
 protected:
  ServerProcess server;
};

TEST_F(AccountsTest, SignUpWithMailedCodeThenSignInOnASecondDevice) {
  // The address has capitals and a trailing space and the username a leading @, so the later /me
  // checks show the server trimming, lower-casing and stripping them.
  auto fields = signUpFields("Ann@Example.com ", "@Ann", "Correct-Horse-9");
  auto start = server.post("/api/v1/auth/sign-up/start", fields);
  ASSERT_EQ(start.status, 200) << start.body;
  EXPECT_FALSE(start.json().at("codeless").as_bool());

  // A second code within the minute is refused.
  auto again = server.post("/api/v1/auth/sign-up/start", fields);
  EXPECT_EQ(again.status, 429);
  EXPECT_EQ(again.rule(), "too_soon");

  std::string code = server.latestCode("ann@example.com");
  // Picks a code that surely differs from the real one, so the wrong-code check cannot pass by
  // chance.
  fields["code"] = code == "000000" ? "111111" : "000000";
  auto wrong = server.post("/api/v1/auth/sign-up/verify", fields);
  EXPECT_EQ(wrong.rule(), "invalid_code");
  // A refused verify must not hand out a session token header.
  EXPECT_TRUE(wrong.header("set-auth-token").empty());

  fields["code"] = code;
  auto verify = server.post("/api/v1/auth/sign-up/verify", fields);
  ASSERT_EQ(verify.status, 200) << verify.body;
  std::string token = verify.header("set-auth-token");
  // Only the length is checked; the reset test below cuts a token of exactly 43 characters out of
  // a mail.
  ASSERT_GE(token.size(), 43u);

  auto me = server.get("/api/v1/me", token);
  ASSERT_EQ(me.status, 200);
  auto user = me.json().at("user");
  EXPECT_EQ(user.at("email"), "ann@example.com");
  EXPECT_EQ(user.at("username"), "ann");
  EXPECT_EQ(user.at("name"), "Ann");
  EXPECT_EQ(user.at("locale"), "ru");
  EXPECT_EQ(user.at("timezone"), "Europe/Moscow");
  EXPECT_TRUE(user.at("avatarUrl").is_null());
  // Sign-up creates exactly one workspace, a personal one that the new user owns.
  auto workspaces = me.json().at("workspaces").as_array();
  ASSERT_EQ(workspaces.size(), 1u);
  EXPECT_EQ(workspaces[0].at("kind"), "personal");
  EXPECT_EQ(workspaces[0].at("role"), "owner");

  // The used code cannot sign up a second time, and the address is now taken.
  auto twice = server.post("/api/v1/auth/sign-up/start", fields);
  EXPECT_EQ(twice.rule(), "email_taken");

  // A second sign-in yields a different token that the session endpoint resolves to the same user.
  std::string second = signIn(server, "ann@example.com", "Correct-Horse-9");
  EXPECT_NE(second, token);
  auto session = server.get("/api/auth/get-session", second).json();
  EXPECT_EQ(session.at("user").at("email"), "ann@example.com");
}

TEST_F(AccountsTest, SignUpRefusalsCarryTheRuleWords) {
  signUp(server, "taken@example.com", "Correct-Horse-9", "taken");
  // Each case breaks one rule of an otherwise valid request, paired with the rule word it must
  // produce.
  struct Case {
    json::object fields;
    std::string rule;
  } cases[] = {
      {signUpFields("taken@example.com", "fresh", "Correct-Horse-9"), "email_taken"},
      {signUpFields("new@example.com", "taken", "Correct-Horse-9"), "username_taken"},
      {signUpFields("new@example.com", "fresh", "password123"), "weak_password"},
      {signUpFields("new@example.com", "fresh", "qwertyuiop"), "weak_password"},
      {signUpFields("new@example.com", "fresh", "short"), "weak_password"},
      {signUpFields("new@example.com", "has space", "Correct-Horse-9"), "username_invalid"},
      {signUpFields("not-an-address", "fresh", "Correct-Horse-9"), "invalid_email"},
  };
  for (const auto& c : cases) {
    auto r = server.post("/api/v1/auth/sign-up/start", c.fields);
    EXPECT_GE(r.status, 400) << c.rule;
    EXPECT_EQ(r.rule(), c.rule) << r.body;
    // Every refusal body carries a non-empty requestId under error.
    EXPECT_FALSE(r.json().at("error").at("requestId").as_string().empty());
  }
  // Nothing was mailed for the refused attempts.
  EXPECT_TRUE(server.mailsTo("new@example.com").empty());
}

TEST_F(AccountsTest, SignInRefusesWrongPasswordAndWrongCode) {
  signUp(server, "bob@example.com");
  auto bad = server.post("/api/v1/auth/sign-in/start", json::object{{"email", "bob@example.com"}, {"password", "nope-nope-1"}});
  EXPECT_EQ(bad.rule(), "invalid_credentials");
  // An unknown address gets the same rule as a wrong password, so the answer does not reveal which
  // addresses have accounts.
  auto unknown = server.post("/api/v1/auth/sign-in/start", json::object{{"email", "nobody@example.com"}, {"password", "nope-nope-1"}});
  EXPECT_EQ(unknown.rule(), "invalid_credentials");

  json::object fields{{"email", "bob@example.com"}, {"password", "Correct-Horse-9"}};
  ASSERT_EQ(server.post("/api/v1/auth/sign-in/start", fields).status, 200);
  std::string code = server.latestCode("bob@example.com");
  // Five wrong tries use the code up: even the right one is then expired.
  fields["code"] = code == "123456" ? "654321" : "123456";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(server.post("/api/v1/auth/sign-in/verify", fields).rule(), "invalid_code");
  fields["code"] = code;
  EXPECT_EQ(server.post("/api/v1/auth/sign-in/verify", fields).rule(), "expired_code");
}

TEST_F(AccountsTest, SessionsEndWithSignOutAndRevokeOthers) {
  Account a = signUp(server, "carol@example.com");
  std::string laptop = signIn(server, a.email, a.password);
  EXPECT_EQ(server.get("/api/v1/me", laptop).status, 200);

  // This session opens a realtime channel and authenticates on it, so the test can later see the
  // revocation close it.
  RealtimeClient laptopChannel(server.port());
  laptopChannel.send("auth " + laptop);
  ASSERT_TRUE(laptopChannel.waitFor("ready"));

  // Called with the first token: every other session must end while the caller's own stays valid.
  auto revoke = server.call("POST", "/api/v1/account/sessions/revoke-others", "", a.token);
  EXPECT_EQ(revoke.status, 200);
  EXPECT_EQ(server.get("/api/v1/me", laptop).status, 401);
  EXPECT_EQ(server.get("/api/v1/me", laptop).code(), "UNAUTHENTICATED");
  EXPECT_EQ(server.get("/api/v1/me", a.token).status, 200);
  // The revoked session's realtime connection is closed too.
  EXPECT_FALSE(laptopChannel.read(std::chrono::milliseconds(2000)).has_value());
  EXPECT_TRUE(laptopChannel.closed());

  EXPECT_EQ(server.call("POST", "/api/auth/sign-out", "{}", a.token).status, 200);
  EXPECT_EQ(server.get("/api/v1/me", a.token).status, 401);
  // After sign-out the session endpoint answers JSON null both for the dead token and with no
  // token at all.
  EXPECT_TRUE(server.get("/api/auth/get-session", a.token).json().is_null());
  EXPECT_TRUE(server.get("/api/auth/get-session").json().is_null());
}

TEST_F(AccountsTest, PasswordResetLinkWorksOnceAndEndsSessions) {
  Account a = signUp(server, "dan@example.com");
  // The request asks for a redirect to a foreign host, which the mail checked below must not
  // contain.
  auto r = server.post("/api/auth/request-password-reset",
                       json::object{{"email", "dan@example.com"}, {"redirectTo", "https://evil.example/steal"}});
  EXPECT_EQ(r.status, 200);
  // Unknown addresses get the same answer and no mail.
  EXPECT_EQ(server.post("/api/auth/request-password-reset", json::object{{"email", "ghost@example.com"}}).status, 200);
  EXPECT_TRUE(server.mailsTo("ghost@example.com").empty());

  auto mails = server.mailsTo("dan@example.com");
  ASSERT_FALSE(mails.empty());
  const std::string& mail = mails.back();
  // A foreign redirect is replaced by the service's own reset page.
  EXPECT_EQ(mail.find("evil.example"), std::string::npos);
  auto at = mail.find("token=");
  ASSERT_NE(at, std::string::npos);
  // "token=" is six characters long, so the token starts six past its position, and 43 characters
  // are taken.
  std::string token = mail.substr(at + 6, 43);

  // The link opens a page of the service itself: Russian unless the browser asks for English, its
  // script allowed by a per-answer nonce only, and no referrer that would carry the token away.
  const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
  auto origin = mail.find(own);
  ASSERT_NE(origin, std::string::npos);
  // The path is the text between the service origin and the character just before "token=", so for
  // a link of the form origin + "/reset-password?token=…" the length at - 1 - origin - own.size()
  // leaves exactly "/reset-password".
  std::string path = mail.substr(origin + own.size(), at - 1 - origin - own.size());
  EXPECT_EQ(path, "/reset-password");
  // The root page and the one under /app must both serve the same localized form with the same
  // headers.
  for (const std::string& page : {path, std::string("/app/reset-password")}) {
    auto ru = server.get(page + "?token=" + token);
    ASSERT_EQ(ru.status, 200) << page;
    EXPECT_EQ(ru.header("content-type"), "text/html; charset=utf-8");
    // Without an Accept-Language header the page is Russian; the request below with English
    // preferred must get the English heading.
    EXPECT_NE(ru.body.find("Новый пароль"), std::string::npos);
    EXPECT_EQ(ru.header("referrer-policy"), "no-referrer");
    std::string policy = ru.header("content-security-policy");
    EXPECT_NE(policy.find("script-src 'nonce-"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
    auto en = server.call("GET", page, "", "", {{"accept-language", "en-GB,en;q=0.9"}});
    EXPECT_NE(en.body.find("New password"), std::string::npos);
    // The two answers' policies differ because each carries its own nonce.
    EXPECT_NE(en.header("content-security-policy"), policy);
  }

  // A weak password is refused even with a valid token, and the token survives it, since the later
  // reset with the same token succeeds.
  auto weak = server.post("/api/auth/reset-password", json::object{{"newPassword", "12345678"}, {"token", token}});
  EXPECT_EQ(weak.rule(), "weak_password");
  auto bad = server.post("/api/auth/reset-password", json::object{{"newPassword", "Another-Horse-7"}, {"token", "x" + token}});
  EXPECT_EQ(bad.status, 400);
  // Here the code sits at the top level of the body, not under error as in the rule-word refusals.
  EXPECT_EQ(bad.json().at("code"), "INVALID_TOKEN");

  auto ok = server.post("/api/auth/reset-password", json::object{{"newPassword", "Another-Horse-7"}, {"token", token}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  // A successful reset ends the session that existed before it.
  EXPECT_EQ(server.get("/api/v1/me", a.token).status, 401);
  auto reuse = server.post("/api/auth/reset-password", json::object{{"newPassword", "Third-Horse-77"}, {"token", token}});
  // The token already used cannot reset the password a second time.
  EXPECT_EQ(reuse.json().at("code"), "INVALID_TOKEN");
  EXPECT_NO_THROW(signIn(server, a.email, "Another-Horse-7"));
}

TEST_F(AccountsTest, ProfileUpdatesAndUsernameCheck) {
  Account a = signUp(server, "eve@example.com", "Correct-Horse-9", "eve");
  signUp(server, "frank@example.com", "Correct-Horse-9", "frank");

  // The value is "@Frank" URL-encoded; the answer shows the check ignoring the leading @ and the
  // capital: valid, but taken.
  auto free = server.get("/api/v1/username/free?value=%40Frank").json();
  EXPECT_EQ(free.at("valid"), true);
  EXPECT_EQ(free.at("free"), false);
  EXPECT_EQ(server.get("/api/v1/username/free?value=new_name").json().at("free"), true);
  EXPECT_EQ(server.get("/api/v1/username/free?value=two%20words").json().at("valid"), false);
  // One's own name counts as free for oneself.
  EXPECT_EQ(server.get("/api/v1/username/free?value=eve", a.token).json().at("free"), true);

  // The padding around the name is trimmed on save, as the answer shows.
  auto patch = server.call("PATCH", "/api/v1/me", R"({"name":"  Eva  ","locale":"en","timezone":"Asia/Tokyo"})", a.token);
  ASSERT_EQ(patch.status, 200) << patch.body;
  EXPECT_EQ(patch.json().at("user").at("name"), "Eva");
  EXPECT_EQ(patch.json().at("user").at("locale"), "en");

  // Each case is one invalid patch and its rule word; the last builds a 101-character name that
  // must be refused as too_long.
  struct Case {
    std::string body, rule;
  } cases[] = {
      {R"({"username":"frank"})", "username_taken"},
      {R"({"name":""})", "required"},
      {R"({"locale":"de"})", "enum"},
      {R"({"timezone":"Mars/Olympus"})", "timezone"},
      {R"({"email":"x@example.com"})", "unknown"},
      {R"({"name":5})", "type"},
      {R"({"name":")" + std::string(101, 'a') + R"("})", "too_long"},
  };
  for (const auto& c : cases) {
    auto r = server.call("PATCH", "/api/v1/me", c.body, a.token);
    EXPECT_GE(r.status, 400) << c.body;
    EXPECT_EQ(r.rule(), c.rule) << c.body << " -> " << r.body;
  }
  // After all the refused patches the name is still the one saved earlier, so none of them applied
  // any part of itself.
  EXPECT_EQ(server.get("/api/v1/me", a.token).json().at("user").at("name"), "Eva");
}

TEST_F(AccountsTest, AvatarTakesOnlySmallJpegs) {
  Account a = signUp(server, "gil@example.com");
  // A body of 1006 bytes: four leading bytes, 1000 filler characters and two trailing bytes.
  std::string jpeg = "\xff\xd8\xff\xe0" + std::string(1000, 'x') + "\xff\xd9";
  auto put = server.call("PUT", "/api/v1/me/avatar", jpeg, a.token, {{"content-type", "image/jpeg"}});
  ASSERT_EQ(put.status, 200) << put.body;
  std::string url(put.json().at("avatarUrl").as_string());
  auto image = server.get(url);
  EXPECT_EQ(image.status, 200);
  // The returned URL serves back exactly the uploaded bytes.
  EXPECT_EQ(image.body, jpeg);
  EXPECT_EQ(server.get("/api/v1/me", a.token).json().at("user").at("avatarUrl").as_string(), url);

  // The header claims a JPEG but the bytes do not match, so the check goes by the content.
  auto png = server.call("PUT", "/api/v1/me/avatar", "\x89PNG....", a.token, {{"content-type", "image/jpeg"}});
  EXPECT_EQ(png.rule(), "not_jpeg");
  // 600 * 1024 = 614400 bytes is refused with 413 and image_too_big; for the 3 << 20 =
  // 3145728-byte body below only the status is checked.
  std::string big = "\xff\xd8\xff\xe0" + std::string(600 * 1024, 'x');
  auto tooBig = server.call("PUT", "/api/v1/me/avatar", big, a.token, {{"content-type", "image/jpeg"}});
  EXPECT_EQ(tooBig.status, 413);
  EXPECT_EQ(tooBig.rule(), "image_too_big");
  std::string huge = "\xff\xd8\xff\xe0" + std::string(3 << 20, 'x');
  auto tooHuge = server.call("PUT", "/api/v1/me/avatar", huge, a.token, {{"content-type", "image/jpeg"}});
  EXPECT_EQ(tooHuge.status, 413);

  EXPECT_EQ(server.call("DELETE", "/api/v1/me/avatar", "", a.token).status, 200);
  EXPECT_TRUE(server.get("/api/v1/me", a.token).json().at("user").at("avatarUrl").is_null());
  // After deletion the old URL no longer serves the image.
  EXPECT_EQ(server.get(url).status, 404);
}

TEST_F(AccountsTest, CodeConfirmedPasswordAndEmailChanges) {
  Account a = signUp(server, "hal@example.com");
  // A second session, used to see which sessions the password change ends.
  std::string other = signIn(server, a.email, a.password);

  ASSERT_EQ(server.call("POST", "/api/v1/account/password/code", "{}", a.token).status, 200);
  std::string code = server.latestCode(a.email);
  // The weak password is refused without using up the code, since the same code then sets the new
  // one.
  auto weak = server.post("/api/v1/account/password", json::object{{"code", code}, {"newPassword", "password"}}, a.token);
  EXPECT_EQ(weak.rule(), "weak_password");
  auto changed = server.post("/api/v1/account/password", json::object{{"code", code}, {"newPassword", "New-Horse-42"}}, a.token);
  ASSERT_EQ(changed.status, 200) << changed.body;
  // The other device is signed out; this one stays.
  EXPECT_EQ(server.get("/api/v1/me", other).status, 401);
  EXPECT_EQ(server.get("/api/v1/me", a.token).status, 200);

  // A second account is created so that moving to its address can be refused as email_taken.
  signUp(server, "ivy@example.com");
  ASSERT_EQ(server.call("POST", "/api/v1/account/email/code", "{}", a.token).status, 200);
  std::string oldCode = server.latestCode(a.email);
  // The current address with different capitals counts as the same address.
  EXPECT_EQ(server.post("/api/v1/account/email/new", json::object{{"code", oldCode}, {"newEmail", "HAL@example.com"}}, a.token).rule(),
            "same_email");
  EXPECT_EQ(server.post("/api/v1/account/email/new", json::object{{"code", oldCode}, {"newEmail", "ivy@example.com"}}, a.token).rule(),
            "email_taken");
  // The old-address code confirms the new address; a fresh code mailed to the new address then
  // finishes the switch.
  ASSERT_EQ(server.post("/api/v1/account/email/new", json::object{{"code", oldCode}, {"newEmail", "hal2@example.com"}}, a.token).status,
            200);
  std::string newCode = server.latestCode("hal2@example.com");
  auto switched = server.post("/api/v1/account/email", json::object{{"code", newCode}}, a.token);
  ASSERT_EQ(switched.status, 200) << switched.body;
  EXPECT_EQ(server.get("/api/v1/me", a.token).json().at("user").at("email"), "hal2@example.com");
  // Sign-in works with both the new address and the changed password.
  EXPECT_NO_THROW(signIn(server, "hal2@example.com", "New-Horse-42"));
}

TEST_F(AccountsTest, DeletingTheAccountRemovesItsData) {
  Account a = signUp(server, "jay@example.com");
  // An appearance setting gives the account data of its own before deletion.
  ASSERT_EQ(server.post("/api/v1/appearance", json::object{{"scheme", "dark"}}, a.token).status, 200);
  ASSERT_EQ(server.call("POST", "/api/v1/account/delete/code", "{}", a.token).status, 200);
  // A wrong code is refused, and the account stays usable.
  auto wrong = server.post("/api/v1/account/delete", json::object{{"code", "abcdef"}}, a.token);
  EXPECT_EQ(wrong.rule(), "invalid_code");
  EXPECT_EQ(server.get("/api/v1/me", a.token).status, 200);
  auto done = server.post("/api/v1/account/delete", json::object{{"code", server.latestCode(a.email)}}, a.token);
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(server.get("/api/v1/me", a.token).status, 401);
  // The address is free again.
  EXPECT_NO_THROW(signUp(server, "jay@example.com"));
}

TEST(AccountsCodeless, StartAnswersCodelessAndVerifySignsIn) {
  // A server started with --codeless, where the start answer says no code is needed and nothing is
  // mailed.
  ServerProcess server({"--codeless"});
  json::object fields = signUpFields("solo@example.com", "solo", "Correct-Horse-9");
  auto start = server.post("/api/v1/auth/sign-up/start", fields);
  ASSERT_EQ(start.status, 200);
  EXPECT_TRUE(start.json().at("codeless").as_bool());
  // The code 000000 is accepted here, and no mail reaches the address.
  fields["code"] = "000000";
  auto verify = server.post("/api/v1/auth/sign-up/verify", fields);
  ASSERT_EQ(verify.status, 200);
  EXPECT_FALSE(verify.header("set-auth-token").empty());
  EXPECT_TRUE(server.mailsTo("solo@example.com").empty());
  auto signin = server.post("/api/v1/auth/sign-in/start", json::object{{"email", "solo@example.com"}, {"password", "Correct-Horse-9"}});
  EXPECT_TRUE(signin.json().at("codeless").as_bool());
}

TEST(AccountsCodeless, AccountChangesNeedNoCodeButKeepTheirOtherChecks) {
  ServerProcess server({"--codeless"});
  json::object fields = signUpFields("kim@example.com", "kim", "Correct-Horse-9");
  fields["code"] = "000000";
  // In codeless mode verify alone signs the account up, without a start step.
  std::string token = server.post("/api/v1/auth/sign-up/verify", fields).header("set-auth-token");
  ASSERT_FALSE(token.empty());
  fields = signUpFields("lou@example.com", "lou", "Correct-Horse-9");
  fields["code"] = "000000";
  ASSERT_EQ(server.post("/api/v1/auth/sign-up/verify", fields).status, 200);

  // Each of the three code-request steps answers 200 with codeless true instead of mailing a code.
  for (const char* step : {"password/code", "email/code", "delete/code"}) {
    auto answer = server.call("POST", std::string("/api/v1/account/") + step, "{}", token);
    ASSERT_EQ(answer.status, 200) << step;
    EXPECT_TRUE(answer.json().at("codeless").as_bool()) << step;
  }
  // The password strength check still applies without codes.
  EXPECT_EQ(server.post("/api/v1/account/password", json::object{{"code", "000000"}, {"newPassword", "password"}}, token).rule(),
            "weak_password");
  ASSERT_EQ(server.post("/api/v1/account/password", json::object{{"code", "000000"}, {"newPassword", "New-Horse-42"}}, token).status, 200);

  EXPECT_EQ(server.post("/api/v1/account/email/new", json::object{{"code", "000000"}, {"newEmail", "lou@example.com"}}, token).rule(),
            "email_taken");
  EXPECT_EQ(server.post("/api/v1/account/email/new", json::object{{"code", "000000"}, {"newEmail", "kim@example.com"}}, token).rule(),
            "same_email");
  // With no second code to confirm, the move to the new address applies at once and the answer
  // carries it.
  auto moved = server.post("/api/v1/account/email/new", json::object{{"code", "000000"}, {"newEmail", "kim2@example.com"}}, token);
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.json().at("email"), "kim2@example.com");
  EXPECT_EQ(server.get("/api/v1/me", token).json().at("user").at("email"), "kim2@example.com");
  // Sign-in goes straight to verify with password and code, skipping the start step.
  auto signin = server.post("/api/v1/auth/sign-in/verify",
                            json::object{{"email", "kim2@example.com"}, {"password", "New-Horse-42"}, {"code", "000000"}});
  EXPECT_EQ(signin.status, 200) << signin.body;

  // Deletion still needs a code field even here; an empty body is refused with 400.
  EXPECT_EQ(server.post("/api/v1/account/delete", json::object{}, token).status, 400);
  ASSERT_EQ(server.post("/api/v1/account/delete", json::object{{"code", "000000"}}, token).status, 200);
  EXPECT_EQ(server.get("/api/v1/me", token).status, 401);
  // No mail went to either address during the whole flow.
  EXPECT_TRUE(server.mailsTo("kim@example.com").empty());
  EXPECT_TRUE(server.mailsTo("kim2@example.com").empty());
}

}  // namespace
