// Appearance snapshots, the notes vault's secret, and error reports from pages.
#include "accounts.h"
#include "api.h"
#include "context.h"
#include "crypto.h"
#include "handlers.h"

namespace vorsel::service {

namespace json = boost::json;

namespace {

// Handles three things for a caller: the caller's appearance JSON, the secret for the notes vault,
// and anonymous error reports from pages. An appearance is checked against size and shape limits.
// It then gets a per-user version that grows by one inside a Write transaction, and after the
// commit the user's realtime connections are told. The vault row stores only the secret's hash, a
// count of failed tries and a pause deadline in milliseconds. unlockVault charges a try before it
// checks the PIN, and a correct PIN clears the count. Error reports are trimmed field by field and
// capped per address per day and in total.
constexpr std::size_t kLookMaxBytes = 16 * 1024;
constexpr std::size_t kLookText = 32;
constexpr int kVaultAttempts = 5;
constexpr std::int64_t kVaultPauseMs = 60 * 1000;
// 86,400,000 ms, the window for counting the reports of one address.
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

// Cuts to at most `max` bytes without splitting a UTF-8 sequence.
std::string cut(std::string_view s, std::size_t max) {
  if (s.size() <= max) return std::string(s);
  // `end` indexes the first byte dropped, and UTF-8 continuation bytes match 10xxxxxx. Stepping
  // back over them makes the cut fall before their lead byte. For example, "aé" is 61 C3 A9; with
  // max 2, s[2] is A9, so end becomes 1 and the result is "a".
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xc0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

[[noreturn]] void lookFail(const std::string& path, const std::string& rule) {
  failRule(codes::kValidation, "Appearance value breaks a limit", path, rule);
}

// Top-level values come in at depth 1, so a value nested at depth 4 fails. The path joins keys and
// indexes with dots, for example "pearl.2". Numbers, booleans and null pass without a check.
void checkLookValue(const json::value& v, const std::string& path, int depth) {
  if (depth > 3) lookFail(path, "depth");
  if (v.is_string()) {
    // The limit counts code points, not bytes.
    if (codePoints(v.get_string()) > kLookText) lookFail(path, "too_long");
  } else if (v.is_array()) {
    if (v.get_array().size() > 64) lookFail(path, "too_many");
    for (std::size_t i = 0; i < v.get_array().size(); ++i)
      checkLookValue(v.get_array()[i], path + "." + std::to_string(i), depth + 1);
  } else if (v.is_object()) {
    if (v.get_object().size() > 40) lookFail(path, "too_many");
    for (const auto& kv : v.get_object()) {
      if (kv.key().size() > 64) lookFail(path, "key");
      checkLookValue(kv.value(), path + "." + std::string(kv.key()), depth + 1);
    }
  }
}

// The limits the device relies on: texts up to 32 characters, `pearl` up to 8 entries, the motion
// lists up to 64 each, `cloudLook` up to 40 keys of plain values.
void checkLook(const json::object& look) {
  if (look.size() > 32) lookFail("", "too_many");
  // Each top-level value gets the general limits first: arrays of 64, objects of 40, keys of 64
  // bytes. pearl and cloudLook then get tighter rules.
  for (const auto& kv : look) checkLookValue(kv.value(), std::string(kv.key()), 1);
  if (const auto* pearl = look.if_contains("pearl"); pearl && pearl->is_array() && pearl->get_array().size() > 8)
    lookFail("pearl", "too_many");
  if (const auto* cloud = look.if_contains("cloudLook"); cloud && cloud->is_object())
    for (const auto& kv : cloud->get_object())
      if (kv.value().is_array() || kv.value().is_object()) lookFail("cloudLook." + std::string(kv.key()), "type");
}

}  // namespace

HttpResponse getAppearance(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  auto tx = ctx.db->begin(TxMode::Read);
  auto row = tx->queryOne("SELECT version, look FROM appearance WHERE user_id = ?", {caller.userId});
  // A user with no saved appearance gets nulls for both fields, not an error.
  if (!row) return HttpResponse::json(json::object{{"version", nullptr}, {"look", nullptr}});
  // The version goes out as a decimal string. The look is stored as serialized text (see
  // postAppearance) and is parsed back here.
  return HttpResponse::json(
      json::object{{"version", std::to_string(row->integer(0))}, {"look", json::parse(row->text(1))}});
}

HttpResponse postAppearance(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  // The byte size is checked before parsing, so an oversized body is never parsed.
  if (req.body.size() > kLookMaxBytes) throw ApiError(codes::kPayloadTooLarge, "Appearance is too large");
  json::object look = parseJsonObject(req);
  checkLook(look);
  std::int64_t version;
  {
    // The version is read and the upsert written in one Write transaction, and no two Write
    // transactions run at once. Two posts made together therefore get different versions; the
    // first save gets 1.
    auto tx = ctx.db->begin(TxMode::Write);
    auto row = tx->queryOne("SELECT version FROM appearance WHERE user_id = ?", {caller.userId});
    version = row ? row->integer(0) + 1 : 1;
    tx->execute("INSERT INTO appearance (user_id, version, look, updated_at) VALUES (?, ?, ?, ?) "
                "ON CONFLICT (user_id) DO UPDATE SET version = excluded.version, look = excluded.look, "
                "updated_at = excluded.updated_at",
                {caller.userId, version, json::serialize(look), ctx.now()});
    tx->commit();
  }
  // Sent after the commit, so a client that fetches on this notice sees the new version. The
  // notice itself carries no data.
  ctx.hub.sendToUser(caller.userId, R"({"type":"appearance"})");
  return HttpResponse::json(json::object{{"version", std::to_string(version)}, {"look", std::move(look)}});
}

HttpResponse getVault(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  auto tx = ctx.db->begin(TxMode::Read);
  bool has = tx->queryOne("SELECT 1 FROM vault WHERE user_id = ?", {caller.userId}).has_value();
  return HttpResponse::json(json::object{{"hasPin", has}});
}

HttpResponse setVaultPin(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  json::object body = parseJsonObject(req);
  allowOnlyKeys(body, {"pin", "password"});
  std::string pin = requireText(body, "pin");
  auto password = optionalText(body, "password");
  std::size_t n = codePoints(pin);
  // Counted in code points: "1234" passes and "123" fails.
  if (n < 4 || n > 64) failRule(codes::kValidation, "The secret must be 4 to 64 characters", "pin", "vault_pin_length");
  bool has;
  std::string passwordHash;
  {
    // This read transaction ends before any hashing, so a slow hash holds no transaction open.
    auto tx = ctx.db->begin(TxMode::Read);
    has = tx->queryOne("SELECT 1 FROM vault WHERE user_id = ?", {caller.userId}).has_value();
    auto user = loadUser(*tx, caller.userId);
    if (!user) throw ApiError(codes::kUnauthenticated, "Not signed in");
    passwordHash = user->passwordHash;
  }
  if (password) {
    // The account password is the only way past a forgotten secret; guesses are budgeted.
    if (!ctx.limiter.allow("vault-reset:" + caller.userId, 5, ctx.now()))
      failRule(codes::kRateLimited, "Too many attempts", "password", "vault_paused");
    // Only the first 1024 bytes of the password are passed to verifySecret.
    if (!verifySecret(passwordHash, password->substr(0, 1024)))
      failRule(codes::kValidation, "Wrong email or password", "password", "invalid_credentials");
  } else if (has) {
    failRule(codes::kForbidden, "The vault already has a secret; reset it with the account password", "password",
             "vault_pin_exists");
  }
  // The hash is computed before the write transaction opens. The upsert also clears the failed
  // count and the pause.
  std::string hash = hashSecret(pin);
  auto tx = ctx.db->begin(TxMode::Write);
  tx->execute("INSERT INTO vault (user_id, secret_hash, failed, paused_until) VALUES (?, ?, 0, 0) "
              "ON CONFLICT (user_id) DO UPDATE SET secret_hash = excluded.secret_hash, failed = 0, paused_until = 0",
              {caller.userId, hash});
  tx->commit();
  return HttpResponse::json(json::object{{"hasPin", true}});
}

HttpResponse unlockVault(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  json::object body = parseJsonObject(req);
  std::string pin = requireText(body, "pin");
  std::int64_t now = ctx.now();
  // A try is taken from the budget in one write transaction before the secret is checked, so tries
  // made at the same time cannot all see the same count. The fifth try starts the pause at once; a
  // right secret lifts it again.
  std::string secretHash;
  {
    auto tx = ctx.db->begin(TxMode::Write);
    auto row = tx->queryOne("SELECT secret_hash, failed, paused_until FROM vault WHERE user_id = ?", {caller.userId});
    if (!row) failRule(codes::kNotFound, "The vault has no secret yet", "pin", "vault_no_pin");
    if (row->integer(2) > now) failRule(codes::kRateLimited, "Too many tries; wait a minute", "pin", "vault_paused");
    std::int64_t tries = row->integer(2) != 0 ? 1 : row->integer(1) + 1;  // a pause that ran out starts afresh
    tx->execute("UPDATE vault SET failed = ?, paused_until = ? WHERE user_id = ?",
                {tries, tries >= kVaultAttempts ? now + kVaultPauseMs : std::int64_t{0}, caller.userId});
    tx->commit();
    secretHash = row->text(0);
  }
  // A PIN longer than 1024 bytes fails without being hashed.
  if (pin.size() <= 1024 && verifySecret(secretHash, pin)) {
    auto tx = ctx.db->begin(TxMode::Write);
    // The row must also match secret_hash. If the secret was replaced in the meantime, this
    // success changes nothing.
    tx->execute("UPDATE vault SET failed = 0, paused_until = 0 WHERE user_id = ? AND secret_hash = ?",
                {caller.userId, secretHash});
    tx->commit();
    return HttpResponse::json(json::object{{"ok", true}});
  }
  // The try charged above stays counted.
  failRule(codes::kForbidden, "Wrong PIN", "pin", "vault_wrong_pin");
}

HttpResponse reportClientError(ServiceContext& ctx, const HttpRequest& req) {
  // Anyone may call this, so the budget is keyed by address, not by account.
  const std::string address = addressKey(req.remoteAddress);
  if (!ctx.limiter.allow("client-error:" + address, 30, ctx.now()))
    throw ApiError(codes::kRateLimited, "Too many reports");
  json::object body = parseJsonObject(req);
  std::string message = requireText(body, "message");
  std::string stack = optionalText(body, "stack").value_or("");
  std::string url = optionalText(body, "url").value_or("");
  std::optional<std::string> userId;
  // The session is optional. A missing or unknown token leaves user_id null and does not refuse
  // the report.
  if (auto token = bearerToken(req))
    if (auto caller = findSession(ctx, *token)) userId = caller->userId;
  const std::string* agent = req.header("user-agent");
  std::int64_t now = ctx.now();
  // The two counts and the insert share one Write transaction, so reports made at the same moment
  // cannot all pass the same count. A cap option of 0 turns that cap off.
  auto tx = ctx.db->begin(TxMode::Write);
  // Anyone may report, so what is kept is bounded: per address and day, and in all.
  if (ctx.options.clientErrorsPerAddress > 0 &&
      tx->queryOne("SELECT COUNT(*) FROM client_errors WHERE address = ? AND created_at > ?",
                   {cut(address, 64), now - kDayMs})->integer(0) >= ctx.options.clientErrorsPerAddress)
    throw ApiError(codes::kRateLimited, "Too many reports");
  if (ctx.options.clientErrorsMax > 0 &&
      tx->queryOne("SELECT COUNT(*) FROM client_errors")->integer(0) >= ctx.options.clientErrorsMax)
    throw ApiError(codes::kUnavailable, "No room for more reports");
  // The id comes from uuid7(now). Every text is cut on a UTF-8 boundary: message and url to 2000
  // bytes, stack to 16000, user agent to 500.
  tx->execute("INSERT INTO client_errors (id, user_id, address, message, stack, url, user_agent, created_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              {uuid7(now), userId ? DbValue(*userId) : DbValue(nullptr), cut(address, 64), cut(message, 2000),
               cut(stack, 16000), cut(url, 2000), cut(agent ? *agent : "", 500), now});
  tx->commit();
  HttpResponse r = HttpResponse::json(json::object{{"ok", true}});
  // Allows any origin, so pages served from elsewhere can post their reports.
  r.headers.emplace_back("access-control-allow-origin", "*");
  return r;
}

}  // namespace vorsel::service
