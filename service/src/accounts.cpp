// Accounts: sign-up and sign-in with mailed codes, sessions, the profile, and the code-confirmed
// changes of password, e-mail and the account itself.
#include "accounts.h"

#include "api.h"
#include "common_passwords.h"
#include "context.h"
#include "crypto.h"
#include "handlers.h"

#include <boost/url/parse.hpp>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <iostream>

namespace vorsel::service {

namespace json = boost::json;

namespace {

constexpr std::int64_t kCodeLifetimeMs = 10 * 60 * 1000;
constexpr std::int64_t kCodeResendMs = 60 * 1000;
constexpr int kCodeAttempts = 5;
constexpr std::int64_t kResetLifetimeMs = 60 * 60 * 1000;
constexpr std::int64_t kSessionLifetimeMs = 90LL * 24 * 3600 * 1000;
constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

std::string trim(std::string_view s) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool validUtf8(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  std::string back;
  u.toUTF8String(back);
  return back == s;
}

std::string lowerRussian(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale("ru"));
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string issueSession(Transaction& tx, const std::string& userId, std::int64_t now) {
  std::string token = randomToken();
  tx.execute("INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)",
             {sha256Hex(token), userId, now, now + kSessionLifetimeMs});
  return token;
}

HttpResponse withToken(HttpResponse r, const std::string& token) {
  r.headers.emplace_back("set-auth-token", token);
  r.headers.emplace_back("access-control-expose-headers", "set-auth-token");
  return r;
}

std::string codeHash(std::string_view purpose, std::string_view subject, std::string_view code) {
  return sha256Hex(std::string(purpose) + "\n" + std::string(subject) + "\n" + std::string(code));
}

}  // namespace

std::size_t codePoints(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xc0) != 0x80;
  return n;
}

std::string normalizeEmail(std::string_view raw) {
  std::string email = trim(raw);
  std::transform(email.begin(), email.end(), email.begin(),
                 [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
  auto at = email.find('@');
  bool ok = email.size() >= 3 && email.size() <= 254 && at != std::string::npos && at > 0 &&
            at + 1 < email.size() && email.find('@', at + 1) == std::string::npos && validUtf8(email);
  for (unsigned char c : email) ok = ok && c > 0x20 && c != 0x7f && c != '<' && c != '>' && c != ',';
  if (!ok) failRule(codes::kValidation, "Invalid email address", "email", "invalid_email");
  return email;
}

void checkNewPassword(std::string_view password, std::string_view path) {
  if (codePoints(password) < 8)
    failRule(codes::kValidation, "Password is too short", std::string(path), "weak_password");
  if (password.size() > kMaxPasswordBytes)
    failRule(codes::kValidation, "Password is too long", std::string(path), "too_long");
  if (isCommonPassword(password))
    failRule(codes::kValidation, "Password is too easy to guess", std::string(path), "weak_password");
}

std::optional<std::string> normalizeUsername(std::string_view raw) {
  std::string s = trim(raw);
  std::size_t i = 0;
  while (i < s.size() && s[i] == '@') ++i;
  s = s.substr(i);
  if (!validUtf8(s)) return std::nullopt;
  s = lowerRussian(s);
  std::size_t n = codePoints(s);
  if (n < 1 || n > 30) return std::nullopt;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  for (int32_t k = 0; k < u.length();) {
    UChar32 c = u.char32At(k);
    if (u_isUWhiteSpace(c) || c == '@' || u_iscntrl(c)) return std::nullopt;
    k += U16_LENGTH(c);
  }
  return s;
}

bool isKnownTimeZone(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  icu::UnicodeString id = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  icu::UnicodeString canonical;
  UBool system = false;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone::getCanonicalID(id, canonical, system, status);
  return U_SUCCESS(status) && system;
}

std::optional<UserRow> loadUser(Transaction& tx, const std::string& userId) {
  auto row = tx.queryOne(
      "SELECT id, email, username, name, locale, timezone, avatar_version, password_hash FROM users WHERE id = ?",
      {userId});
  if (!row) return std::nullopt;
  return UserRow{row->text(0), row->text(1), row->optionalText(2), row->text(3),
                 row->text(4), row->text(5), row->optionalInteger(6), row->text(7)};
}

json::object userJson(const UserRow& u) {
  json::object o;
  o["id"] = u.id;
  o["name"] = u.name;
  o["username"] = u.username ? json::value(*u.username) : json::value(nullptr);
  o["avatarUrl"] = u.avatarVersion
                       ? json::value("/api/v1/avatars/" + u.id + "?v=" + std::to_string(*u.avatarVersion))
                       : json::value(nullptr);
  o["email"] = u.email;
  o["locale"] = u.locale;
  o["timezone"] = u.timezone;
  return o;
}

void sendMailOrFail(ServiceContext& ctx, const Mail& mail) {
  try {
    ctx.mailer->send(mail);
  } catch (const std::exception& e) {
    std::cerr << "mail to one address failed: " << e.what() << "\n";
    failRule(codes::kUnavailable, "Could not send the email", "email", "mail_failed", 503);
  }
}

void issueCode(ServiceContext& ctx, std::string_view purpose, const std::string& subject, const std::string& to,
               const std::string& locale, const std::string& payload) {
  std::int64_t now = ctx.now();
  {
    auto tx = ctx.db->begin(TxMode::Read);
    auto row = tx->queryOne("SELECT created_at FROM codes WHERE purpose = ? AND subject = ?",
                            {std::string(purpose), subject});
    if (row && now - row->integer(0) < kCodeResendMs)
      failRule(codes::kRateLimited, "A new code can be requested in a minute", "code", "too_soon");
  }
  std::string code = randomCode();
  Mail mail;
  mail.to = to;
  if (locale == "en") {
    mail.subject = "Your Vorsel code: " + code;
    mail.body = "Your code: " + code +
                "\n\nIt works for 10 minutes. If you did not ask for it, ignore this letter.\n";
  } else {
    mail.subject = "Код Vorsel: " + code;
    mail.body = "Ваш код: " + code +
                "\n\nОн действует 10 минут. Если вы его не запрашивали, просто не обращайте внимания на это письмо.\n";
  }
  sendMailOrFail(ctx, mail);
  auto tx = ctx.db->begin(TxMode::Write);
  tx->execute(
      "INSERT INTO codes (purpose, subject, code_hash, payload, created_at, expires_at, attempts) "
      "VALUES (?, ?, ?, ?, ?, ?, 0) ON CONFLICT (purpose, subject) DO UPDATE SET code_hash = excluded.code_hash, "
      "payload = excluded.payload, created_at = excluded.created_at, expires_at = excluded.expires_at, attempts = 0",
      {std::string(purpose), subject, codeHash(purpose, subject, code), payload, now, now + kCodeLifetimeMs});
  tx->commit();
}

std::string consumeCode(ServiceContext& ctx, std::string_view purpose, const std::string& subject,
                        const std::string& code) {
  std::int64_t now = ctx.now();
  // A fresh code every minute would otherwise buy five more guesses: wrong codes are also counted
  // per account (for sign-up, per e-mail address) and day, whatever code they were meant for.
  const std::int64_t day = now / kDayMs;
  auto tx = ctx.db->begin(TxMode::Write);
  if (ctx.options.codeFailuresPerDay > 0) {
    auto failures = tx->queryOne("SELECT failures FROM code_failures WHERE subject = ? AND day = ?", {subject, day});
    if (failures && failures->integer(0) >= ctx.options.codeFailuresPerDay)
      failRule(codes::kRateLimited, "Too many wrong codes today; try again tomorrow", "code", "too_many_attempts");
  }
  auto row = tx->queryOne(
      "SELECT code_hash, payload, expires_at, attempts FROM codes WHERE purpose = ? AND subject = ?",
      {std::string(purpose), subject});
  if (!row) failRule(codes::kValidation, "Wrong code", "code", "invalid_code");
  if (row->integer(2) <= now || row->integer(3) >= kCodeAttempts)
    failRule(codes::kValidation, "The code has expired", "code", "expired_code");
  if (!equalConstantTime(row->text(0), codeHash(purpose, subject, code))) {
    tx->execute("UPDATE codes SET attempts = attempts + 1 WHERE purpose = ? AND subject = ?",
                {std::string(purpose), subject});
    tx->execute("INSERT INTO code_failures (subject, day, failures) VALUES (?, ?, 1) ON CONFLICT (subject, day) "
                "DO UPDATE SET failures = code_failures.failures + 1",
                {subject, day});
    tx->commit();
    failRule(codes::kValidation, "Wrong code", "code", "invalid_code");
  }
  std::string payload = row->text(1);
  tx->execute("DELETE FROM codes WHERE purpose = ? AND subject = ?", {std::string(purpose), subject});
  tx->commit();
  return payload;
}

namespace {

// The fields of a sign-up request, checked and normalised.
struct SignUpFields {
  std::string name, username, email, password, locale, timezone;
};

SignUpFields readSignUp(const json::object& body) {
  SignUpFields f;
  f.email = normalizeEmail(requireText(body, "email"));
  f.password = requireText(body, "password");
  checkNewPassword(f.password, "password");
  f.name = trim(optionalText(body, "name").value_or(""));
  if (f.name.empty()) f.name = f.email.substr(0, f.email.find('@'));
  if (!validUtf8(f.name) || codePoints(f.name) > 100)
    failRule(codes::kValidation, "Name must be 1 to 100 characters", "name", "too_long");
  auto username = normalizeUsername(requireText(body, "username"));
  if (!username) failRule(codes::kValidation, "Invalid username", "username", "username_invalid");
  f.username = *username;
  f.locale = optionalText(body, "locale").value_or("ru");
  if (f.locale != "ru" && f.locale != "en") failRule(codes::kValidation, "Unknown locale", "locale", "enum");
  f.timezone = optionalText(body, "timezone").value_or("UTC");
  if (!isKnownTimeZone(f.timezone)) failRule(codes::kValidation, "Unknown time zone", "timezone", "timezone");
  return f;
}

void checkSignUpFree(ServiceContext& ctx, const SignUpFields& f) {
  auto tx = ctx.db->begin(TxMode::Read);
  if (tx->queryOne("SELECT 1 FROM users WHERE email = ?", {f.email}))
    failRule(codes::kConflict, "An account with this email already exists", "email", "email_taken");
  if (tx->queryOne("SELECT 1 FROM users WHERE username = ?", {f.username}))
    failRule(codes::kConflict, "This username is taken", "username", "username_taken");
}

// Checks e-mail and password; the same work is done for unknown addresses so timing tells nothing.
// Wrong guesses are budgeted per client address and account together, so nobody locks the owner
// out by guessing from elsewhere.
UserRow checkCredentials(ServiceContext& ctx, const HttpRequest& req, const std::string& email,
                         const std::string& password) {
  if (!ctx.limiter.allow("signin:" + addressKey(req.remoteAddress) + " " + email, ctx.options.signInAttemptsPerMinute,
                         ctx.now()))
    throw ApiError(codes::kRateLimited, "Too many attempts");
  std::optional<UserRow> user;
  {
    auto tx = ctx.db->begin(TxMode::Read);
    auto row = tx->queryOne("SELECT id FROM users WHERE email = ?", {email});
    if (row) user = loadUser(*tx, row->text(0));
  }
  static const std::string kDummy = hashSecret("not a password of anyone");
  bool ok = verifySecret(user ? user->passwordHash : kDummy, password.substr(0, kMaxPasswordBytes));
  if (!user || !ok) failRule(codes::kValidation, "Wrong email or password", "password", "invalid_credentials");
  return *user;
}

}  // namespace

HttpResponse signUpStart(ServiceContext& ctx, const HttpRequest& req) {
  SignUpFields f = readSignUp(parseJsonObject(req));
  checkSignUpFree(ctx, f);
  if (ctx.options.codeless) return HttpResponse::json(json::object{{"codeless", true}});
  issueCode(ctx, "signup", f.email, f.email, f.locale, "");
  return HttpResponse::json(json::object{{"codeless", false}});
}

HttpResponse signUpVerify(ServiceContext& ctx, const HttpRequest& req) {
  json::object body = parseJsonObject(req);
  SignUpFields f = readSignUp(body);
  std::string code = requireText(body, "code");
  checkSignUpFree(ctx, f);
  if (!ctx.options.codeless) consumeCode(ctx, "signup", f.email, code);
  std::string hash = hashSecret(f.password);
  std::int64_t now = ctx.now();
  std::string userId = uuid7(now);
  std::string workspaceId = uuid7(now);
  std::string token;
  {
    auto tx = ctx.db->begin(TxMode::Write);
    try {
      tx->execute(
          "INSERT INTO users (id, email, username, name, password_hash, locale, timezone, avatar_version, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?)",
          {userId, f.email, f.username, f.name, hash, f.locale, f.timezone, now});
    } catch (const DbConstraintError&) {
      // Another request took the address or the name since the check above.
      failRule(codes::kConflict, "An account with this email already exists", "email", "email_taken");
    }
    tx->execute(
        "INSERT INTO workspaces (id, name, kind, owner_id, version, horizon, created_at) VALUES (?, ?, 'personal', ?, 0, 0, ?)",
        {workspaceId, std::string(f.locale == "en" ? "Personal" : "Личное"), userId, now});
    tx->execute("INSERT INTO members (workspace_id, user_id, role) VALUES (?, ?, 'owner')", {workspaceId, userId});
    token = issueSession(*tx, userId, now);
    tx->commit();
  }
  return withToken(HttpResponse::json(json::object{{"user", json::object{{"id", userId}, {"name", f.name}, {"email", f.email}}}}),
                   token);
}

HttpResponse signInStart(ServiceContext& ctx, const HttpRequest& req) {
  json::object body = parseJsonObject(req);
  std::string email = normalizeEmail(requireText(body, "email"));
  std::string password = requireText(body, "password");
  UserRow user = checkCredentials(ctx, req, email, password);
  if (ctx.options.codeless) return HttpResponse::json(json::object{{"codeless", true}});
  issueCode(ctx, "signin", user.id, user.email, user.locale, "");
  return HttpResponse::json(json::object{{"codeless", false}});
}

HttpResponse signInVerify(ServiceContext& ctx, const HttpRequest& req) {
  json::object body = parseJsonObject(req);
  std::string email = normalizeEmail(requireText(body, "email"));
  std::string password = requireText(body, "password");
  std::string code = requireText(body, "code");
  UserRow user = checkCredentials(ctx, req, email, password);
  if (!ctx.options.codeless) consumeCode(ctx, "signin", user.id, code);
  std::string token;
  {
    auto tx = ctx.db->begin(TxMode::Write);
    token = issueSession(*tx, user.id, ctx.now());
    tx->commit();
  }
  return withToken(HttpResponse::json(json::object{{"user", json::object{{"id", user.id}, {"name", user.name}, {"email", user.email}}}}),
                   token);
}

HttpResponse getSession(ServiceContext& ctx, const HttpRequest& req) {
  auto token = bearerToken(req);
  std::optional<Caller> caller;
  if (token) caller = findSession(ctx, *token);
  if (!caller) return HttpResponse::json(nullptr);
  auto tx = ctx.db->begin(TxMode::Read);
  auto user = loadUser(*tx, caller->userId);
  auto session = tx->queryOne("SELECT expires_at FROM sessions WHERE token_hash = ?", {caller->tokenHash});
  if (!user || !session) return HttpResponse::json(nullptr);
  return HttpResponse::json(json::object{
      {"session", json::object{{"userId", user->id}, {"expiresAt", formatTimestamp(session->integer(0))}}},
      {"user", userJson(*user)}});
}

HttpResponse signOut(ServiceContext& ctx, const HttpRequest& req) {
  if (auto token = bearerToken(req)) {
    std::string hash = sha256Hex(*token);
    auto tx = ctx.db->begin(TxMode::Write);
    tx->execute("DELETE FROM sessions WHERE token_hash = ?", {hash});
    tx->commit();
    ctx.hub.closeSession(hash);
  }
  return HttpResponse::json(json::object{{"success", true}});
}

namespace {

// The reset page a mail may link to: only pages of the service's own origin, so the service never
// mails a link that leads somewhere else, and only the page's path: a query of the caller's could
// carry a token of its own that the page would take for the mailed one.
std::string resetPageFor(const ServiceContext& ctx, const std::optional<std::string>& redirectTo) {
  std::string fallback = ctx.publicOrigin + "/reset-password";
  if (!redirectTo) return fallback;
  auto want = boost::urls::parse_uri(*redirectTo);
  auto own = boost::urls::parse_uri(ctx.publicOrigin);
  if (!want || !own) return fallback;
  if (want->scheme() != own->scheme() || want->encoded_host() != own->encoded_host() ||
      want->port_number() != own->port_number() || want->has_userinfo())
    return fallback;
  std::string path(want->encoded_path());
  if (path.empty() || path.front() != '/' || path.rfind("//", 0) == 0) return fallback;
  return ctx.publicOrigin + path;
}

HttpResponse invalidResetToken() {
  // The session client reads `code`; the shared error body carries the same word as its rule.
  VorselError e(codes::kValidation, "Invalid or expired token", {ErrorDetail{"token", "INVALID_TOKEN"}});
  json::object err = e.toJson();
  HttpResponse r = HttpResponse::json(
      json::object{{"code", "INVALID_TOKEN"}, {"message", "Invalid or expired token"}, {"error", err}}, 400);
  return r;
}

}  // namespace

HttpResponse requestPasswordReset(ServiceContext& ctx, const HttpRequest& req) {
  json::object body = parseJsonObject(req);
  std::string email = normalizeEmail(requireText(body, "email"));
  auto redirectTo = optionalText(body, "redirectTo");
  if (!ctx.limiter.allow("reset:" + email, 5, ctx.now())) throw ApiError(codes::kRateLimited, "Too many requests");
  std::optional<UserRow> user;
  {
    auto tx = ctx.db->begin(TxMode::Read);
    if (auto row = tx->queryOne("SELECT id FROM users WHERE email = ?", {email})) user = loadUser(*tx, row->text(0));
  }
  // The answer is the same whether or not the address has an account.
  if (user) {
    std::string token = randomToken();
    std::int64_t now = ctx.now();
    {
      auto tx = ctx.db->begin(TxMode::Write);
      tx->execute("DELETE FROM reset_tokens WHERE user_id = ? OR expires_at <= ?", {user->id, now});
      tx->execute("INSERT INTO reset_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)",
                  {sha256Hex(token), user->id, now + kResetLifetimeMs});
      tx->commit();
    }
    std::string page = resetPageFor(ctx, redirectTo);
    std::string link = page + "?token=" + token;
    Mail mail;
    mail.to = user->email;
    if (user->locale == "en") {
      mail.subject = "Vorsel password reset";
      mail.body = "To choose a new password, open this link:\n\n" + link +
                  "\n\nThe link works for 1 hour. If you did not ask for it, ignore this letter.\n";
    } else {
      mail.subject = "Сброс пароля Vorsel";
      mail.body = "Чтобы задать новый пароль, откройте ссылку:\n\n" + link +
                  "\n\nСсылка действует 1 час. Если вы не запрашивали сброс, просто не обращайте внимания на это письмо.\n";
    }
    try {
      ctx.mailer->send(mail);
    } catch (const std::exception& e) {
      std::cerr << "reset mail failed: " << e.what() << "\n";
    }
  }
  return HttpResponse::json(json::object{{"status", true}});
}

HttpResponse resetPassword(ServiceContext& ctx, const HttpRequest& req) {
  json::object body = parseJsonObject(req);
  std::string token = requireText(body, "token");
  std::string password = requireText(body, "newPassword");
  std::string tokenHash = sha256Hex(token);
  std::int64_t now = ctx.now();
  std::string userId;
  {
    auto tx = ctx.db->begin(TxMode::Read);
    auto row = tx->queryOne("SELECT user_id, expires_at FROM reset_tokens WHERE token_hash = ?", {tokenHash});
    if (!row || row->integer(1) <= now) return invalidResetToken();
    userId = row->text(0);
  }
  checkNewPassword(password, "newPassword");
  std::string hash = hashSecret(password);
  auto tx = ctx.db->begin(TxMode::Write);
  if (tx->execute("DELETE FROM reset_tokens WHERE token_hash = ? AND expires_at > ?", {tokenHash, now}) == 0)
    return invalidResetToken();
  tx->execute("UPDATE users SET password_hash = ? WHERE id = ?", {hash, userId});
  tx->execute("DELETE FROM sessions WHERE user_id = ?", {userId});
  tx->commit();
  ctx.hub.closeUserExcept(userId, "");
  return HttpResponse::json(json::object{{"status", true}});
}

HttpResponse getMe(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  auto tx = ctx.db->begin(TxMode::Read);
  auto user = loadUser(*tx, caller.userId);
  if (!user) throw ApiError(codes::kUnauthenticated, "Not signed in");
  json::array workspaces;
  for (const auto& row : tx->query(
           "SELECT w.id, w.name, w.kind, m.role FROM members m JOIN workspaces w ON w.id = m.workspace_id "
           "WHERE m.user_id = ? ORDER BY w.created_at, w.id",
           {caller.userId}))
    workspaces.push_back(json::object{{"id", row.text(0)}, {"name", row.text(1)}, {"kind", row.text(2)}, {"role", row.text(3)}});
  return HttpResponse::json(json::object{{"user", userJson(*user)}, {"workspaces", std::move(workspaces)}});
}

HttpResponse patchMe(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  json::object body = parseJsonObject(req);
  allowOnlyKeys(body, {"name", "username", "locale", "timezone"});
  auto tx = ctx.db->begin(TxMode::Write);
  if (body.contains("name")) {
    std::string name = trim(requireText(body, "name"));
    if (name.empty()) failRule(codes::kValidation, "Name is required", "name", "required");
    if (!validUtf8(name) || codePoints(name) > 100) failRule(codes::kValidation, "Name is too long", "name", "too_long");
    tx->execute("UPDATE users SET name = ? WHERE id = ?", {name, caller.userId});
  }
  if (body.contains("username")) {
    auto raw = optionalText(body, "username");
    if (!raw) {
      tx->execute("UPDATE users SET username = NULL WHERE id = ?", {caller.userId});
    } else {
      auto username = normalizeUsername(*raw);
      if (!username) failRule(codes::kValidation, "Invalid username", "username", "username_invalid");
      if (tx->queryOne("SELECT 1 FROM users WHERE username = ? AND id <> ?", {*username, caller.userId}))
        failRule(codes::kConflict, "This username is taken", "username", "username_taken");
      tx->execute("UPDATE users SET username = ? WHERE id = ?", {*username, caller.userId});
    }
  }
  if (body.contains("locale")) {
    std::string locale = requireText(body, "locale");
    if (locale != "ru" && locale != "en") failRule(codes::kValidation, "Unknown locale", "locale", "enum");
    tx->execute("UPDATE users SET locale = ? WHERE id = ?", {locale, caller.userId});
  }
  if (body.contains("timezone")) {
    std::string tz = requireText(body, "timezone");
    if (!isKnownTimeZone(tz)) failRule(codes::kValidation, "Unknown time zone", "timezone", "timezone");
    tx->execute("UPDATE users SET timezone = ? WHERE id = ?", {tz, caller.userId});
  }
  tx->commit();
  tx.reset();
  return getMe(ctx, req);
}

HttpResponse usernameFree(ServiceContext& ctx, const HttpRequest& req) {
  auto value = req.queryParam("value");
  auto username = value ? normalizeUsername(*value) : std::nullopt;
  if (!username) return HttpResponse::json(json::object{{"valid", false}, {"free", false}});
  std::string self;
  if (auto token = bearerToken(req))
    if (auto caller = findSession(ctx, *token)) self = caller->userId;
  auto tx = ctx.db->begin(TxMode::Read);
  bool taken = tx->queryOne("SELECT 1 FROM users WHERE username = ? AND id <> ?", {*username, self}).has_value();
  return HttpResponse::json(json::object{{"valid", true}, {"free", !taken}});
}

HttpResponse putAvatar(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  const std::string* type = req.header("content-type");
  if (type == nullptr || type->rfind("image/jpeg", 0) != 0)
    failRule(codes::kValidation, "Expected a JPEG image", "", "not_jpeg", 415);
  if (req.body.size() > kAvatarMaxBytes)
    failRule(codes::kPayloadTooLarge, "The picture is too large", "", "image_too_big");
  const auto& b = req.body;
  if (b.size() < 4 || static_cast<unsigned char>(b[0]) != 0xff || static_cast<unsigned char>(b[1]) != 0xd8 ||
      static_cast<unsigned char>(b[2]) != 0xff)
    failRule(codes::kValidation, "Expected a JPEG image", "", "not_jpeg", 415);
  std::int64_t version = ctx.now();
  auto tx = ctx.db->begin(TxMode::Write);
  tx->execute("INSERT INTO avatars (user_id, version, bytes) VALUES (?, ?, ?) ON CONFLICT (user_id) DO UPDATE SET "
              "version = excluded.version, bytes = excluded.bytes",
              {caller.userId, version, Blob{b}});
  tx->execute("UPDATE users SET avatar_version = ? WHERE id = ?", {version, caller.userId});
  tx->commit();
  return HttpResponse::json(
      json::object{{"avatarUrl", "/api/v1/avatars/" + caller.userId + "?v=" + std::to_string(version)}});
}

HttpResponse deleteAvatar(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  auto tx = ctx.db->begin(TxMode::Write);
  tx->execute("DELETE FROM avatars WHERE user_id = ?", {caller.userId});
  tx->execute("UPDATE users SET avatar_version = NULL WHERE id = ?", {caller.userId});
  tx->commit();
  return HttpResponse::json(json::object{{"avatarUrl", nullptr}});
}

HttpResponse getAvatar(ServiceContext& ctx, const HttpRequest&, const std::string& userId) {
  auto tx = ctx.db->begin(TxMode::Read);
  auto row = tx->queryOne("SELECT bytes FROM avatars WHERE user_id = ?", {userId});
  if (!row) throw ApiError(codes::kNotFound, "avatar " + userId + " not found");
  HttpResponse r;
  r.contentType = "image/jpeg";
  r.body = row->bytes(0);
  r.headers.emplace_back("cache-control", "public, max-age=31536000, immutable");
  r.headers.emplace_back("x-content-type-options", "nosniff");
  return r;
}

namespace {

UserRow callerUser(ServiceContext& ctx, const Caller& caller) {
  auto tx = ctx.db->begin(TxMode::Read);
  auto user = loadUser(*tx, caller.userId);
  if (!user) throw ApiError(codes::kUnauthenticated, "Not signed in");
  return *user;
}

HttpResponse ok() { return HttpResponse::json(json::object{{"ok", true}}); }

// A codeless service mails no codes: the code steps of the account changes are skipped, like those
// of sign-in and sign-up, and every other check stays.
HttpResponse codelessOk() { return HttpResponse::json(json::object{{"ok", true}, {"codeless", true}}); }

}  // namespace

HttpResponse passwordCode(ServiceContext& ctx, const HttpRequest& req) {
  UserRow user = callerUser(ctx, requireCaller(ctx, req));
  if (ctx.options.codeless) return codelessOk();
  issueCode(ctx, "password", user.id, user.email, user.locale, "");
  return ok();
}

HttpResponse changePassword(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  json::object body = parseJsonObject(req);
  std::string code = requireText(body, "code");
  std::string password = requireText(body, "newPassword");
  checkNewPassword(password, "newPassword");
  if (!ctx.options.codeless) consumeCode(ctx, "password", caller.userId, code);
  std::string hash = hashSecret(password);
  auto tx = ctx.db->begin(TxMode::Write);
  tx->execute("UPDATE users SET password_hash = ? WHERE id = ?", {hash, caller.userId});
  tx->execute("DELETE FROM sessions WHERE user_id = ? AND token_hash <> ?", {caller.userId, caller.tokenHash});
  tx->commit();
  ctx.hub.closeUserExcept(caller.userId, caller.tokenHash);
  return ok();
}

HttpResponse emailCode(ServiceContext& ctx, const HttpRequest& req) {
  UserRow user = callerUser(ctx, requireCaller(ctx, req));
  if (ctx.options.codeless) return codelessOk();
  issueCode(ctx, "email_old", user.id, user.email, user.locale, "");
  return ok();
}

HttpResponse emailNew(ServiceContext& ctx, const HttpRequest& req) {
  UserRow user = callerUser(ctx, requireCaller(ctx, req));
  json::object body = parseJsonObject(req);
  std::string code = requireText(body, "code");
  std::string email;
  try {
    email = normalizeEmail(requireText(body, "newEmail"));
  } catch (const ApiError&) {
    failRule(codes::kValidation, "Invalid email address", "newEmail", "invalid_email");
  }
  if (email == user.email) failRule(codes::kValidation, "This is your current email", "newEmail", "same_email");
  {
    auto tx = ctx.db->begin(TxMode::Read);
    if (tx->queryOne("SELECT 1 FROM users WHERE email = ?", {email}))
      failRule(codes::kConflict, "An account with this email already exists", "newEmail", "email_taken");
  }
  if (ctx.options.codeless) {
    // No code for either mailbox: the address switches now.
    auto tx = ctx.db->begin(TxMode::Write);
    try {
      tx->execute("UPDATE users SET email = ? WHERE id = ?", {email, user.id});
    } catch (const DbConstraintError&) {
      failRule(codes::kConflict, "An account with this email already exists", "newEmail", "email_taken");
    }
    tx->commit();
    return HttpResponse::json(json::object{{"ok", true}, {"codeless", true}, {"email", email}});
  }
  consumeCode(ctx, "email_old", user.id, code);
  issueCode(ctx, "email_new", user.id, email, user.locale, email);
  return ok();
}

HttpResponse changeEmail(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  json::object body = parseJsonObject(req);
  std::string email = consumeCode(ctx, "email_new", caller.userId, requireText(body, "code"));
  auto tx = ctx.db->begin(TxMode::Write);
  try {
    tx->execute("UPDATE users SET email = ? WHERE id = ?", {email, caller.userId});
  } catch (const DbConstraintError&) {
    failRule(codes::kConflict, "An account with this email already exists", "newEmail", "email_taken");
  }
  tx->commit();
  return HttpResponse::json(json::object{{"email", email}});
}

HttpResponse deleteCode(ServiceContext& ctx, const HttpRequest& req) {
  UserRow user = callerUser(ctx, requireCaller(ctx, req));
  if (ctx.options.codeless) return codelessOk();
  issueCode(ctx, "delete", user.id, user.email, user.locale, "");
  return ok();
}

HttpResponse deleteAccount(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  json::object body = parseJsonObject(req);
  const std::string code = requireText(body, "code");
  if (!ctx.options.codeless) consumeCode(ctx, "delete", caller.userId, code);
  const std::string& u = caller.userId;
  auto tx = ctx.db->begin(TxMode::Write);
  // Workspaces the user owns go with the account; memberships elsewhere end.
  for (const auto& row : tx->query("SELECT id FROM workspaces WHERE owner_id = ?", {u})) {
    std::string w = row.text(0);
    tx->execute("DELETE FROM records WHERE workspace_id = ?", {w});
    tx->execute("DELETE FROM members WHERE workspace_id = ?", {w});
    tx->execute("DELETE FROM workspaces WHERE id = ?", {w});
  }
  tx->execute("DELETE FROM members WHERE user_id = ?", {u});
  tx->execute("DELETE FROM sessions WHERE user_id = ?", {u});
  tx->execute("DELETE FROM codes WHERE subject = ?", {u});
  tx->execute("DELETE FROM reset_tokens WHERE user_id = ?", {u});
  tx->execute("DELETE FROM clients WHERE user_id = ?", {u});
  tx->execute("DELETE FROM appearance WHERE user_id = ?", {u});
  tx->execute("DELETE FROM vault WHERE user_id = ?", {u});
  tx->execute("DELETE FROM avatars WHERE user_id = ?", {u});
  tx->execute("DELETE FROM users WHERE id = ?", {u});
  tx->commit();
  ctx.hub.closeUserExcept(u, "");
  return ok();
}

HttpResponse revokeOtherSessions(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  auto tx = ctx.db->begin(TxMode::Write);
  std::int64_t n = tx->execute("DELETE FROM sessions WHERE user_id = ? AND token_hash <> ?",
                               {caller.userId, caller.tokenHash});
  tx->commit();
  ctx.hub.closeUserExcept(caller.userId, caller.tokenHash);
  return HttpResponse::json(json::object{{"ok", true}, {"revoked", n}});
}

}  // namespace vorsel::service
