#include "api.h"

#include "context.h"
#include "crypto.h"
#include "handlers.h"
#include "sync/contract.h"
#include "sync.h"

#include <boost/url/parse.hpp>
#include <boost/url/parse_query.hpp>

#include <cstdio>
#include <iostream>

namespace vorsel::service {

namespace json = boost::json;

namespace {

constexpr std::int64_t kSessionLifetimeMs = 90LL * 24 * 3600 * 1000;
constexpr std::int64_t kSessionRefreshMs = 60LL * 24 * 3600 * 1000;

constexpr std::size_t kDefaultBodyLimit = 1 << 20;
// Devices cut their pushes to this size; both sides read it from the contract.
constexpr std::size_t kPushBodyLimit = contract::kPushBodyLimit;
constexpr std::size_t kClientErrorBodyLimit = 64 << 10;
constexpr std::size_t kAvatarBodyLimit = 1 << 20;

}  // namespace

int statusForCode(std::string_view code) {
  if (code == codes::kValidation) return 400;
  if (code == codes::kUnauthenticated) return 401;
  if (code == codes::kForbidden) return 403;
  if (code == codes::kNotFound) return 404;
  if (code == codes::kConflict) return 409;
  if (code == codes::kResyncRequired) return 410;
  if (code == codes::kPayloadTooLarge) return 413;
  if (code == codes::kClientOutdated) return 426;
  if (code == codes::kRateLimited) return 429;
  if (code == codes::kUnavailable) return 503;
  return 500;
}

int ApiError::status() const { return status_ ? status_ : statusForCode(code()); }

void failRule(std::string_view code, std::string message, std::string path, std::string rule, int status) {
  throw ApiError(code, std::move(message), {ErrorDetail{std::move(path), std::move(rule)}}, status);
}

HttpResponse errorResponse(const VorselError& error, int status, const std::string& requestId) {
  json::object body = error.toJson();
  body["requestId"] = requestId;
  return HttpResponse::json(json::object{{"error", std::move(body)}}, status);
}

json::object parseJsonObject(const HttpRequest& request) {
  boost::system::error_code ec;
  json::value v = json::parse(request.body, ec);
  if (ec) failRule(codes::kValidation, "Malformed JSON body", "", "json");
  if (!v.is_object()) failRule(codes::kValidation, "Expected a JSON object", "", "type");
  return std::move(v.get_object());
}

std::string requireText(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr || v->is_null()) failRule(codes::kValidation, std::string(key) + " is required", std::string(key), "required");
  if (!v->is_string()) failRule(codes::kValidation, std::string(key) + " must be text", std::string(key), "type");
  return std::string(v->get_string());
}

std::optional<std::string> optionalText(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) failRule(codes::kValidation, std::string(key) + " must be text", std::string(key), "type");
  return std::string(v->get_string());
}

void allowOnlyKeys(const json::object& o, std::initializer_list<std::string_view> allowed) {
  for (const auto& kv : o) {
    bool ok = false;
    for (auto a : allowed) ok = ok || kv.key() == a;
    if (!ok) failRule(codes::kValidation, "Unknown field " + std::string(kv.key()), std::string(kv.key()), "unknown");
  }
}

std::optional<std::string> HttpRequest::queryParam(std::string_view name) const {
  auto params = boost::urls::parse_query(query);
  if (!params) return std::nullopt;
  for (auto p : *params)
    if (p.key.decode() == name) return p.has_value ? p.value.decode() : std::string();
  return std::nullopt;
}

std::optional<std::string> bearerToken(const HttpRequest& request) {
  const std::string* h = request.header("authorization");
  if (h == nullptr) return std::nullopt;
  constexpr std::string_view kBearer = "Bearer ";
  if (h->size() <= kBearer.size() || std::string_view(*h).substr(0, kBearer.size()) != kBearer) return std::nullopt;
  std::string token = h->substr(kBearer.size());
  while (!token.empty() && token.back() == ' ') token.pop_back();
  if (token.empty() || token.size() > 256) return std::nullopt;
  return token;
}

std::optional<Caller> findSession(ServiceContext& ctx, std::string_view token) {
  std::string hash = sha256Hex(token);
  std::int64_t now = ctx.now();
  std::optional<DbRow> row;
  {
    auto tx = ctx.db->begin(TxMode::Read);
    row = tx->queryOne("SELECT user_id, expires_at FROM sessions WHERE token_hash = ?", {hash});
  }
  if (!row || row->integer(1) <= now) return std::nullopt;
  if (row->integer(1) - now < kSessionRefreshMs) {
    auto tx = ctx.db->begin(TxMode::Write);
    tx->execute("UPDATE sessions SET expires_at = ? WHERE token_hash = ?", {now + kSessionLifetimeMs, hash});
    tx->commit();
  }
  return Caller{row->text(0), hash};
}

Caller requireCaller(ServiceContext& ctx, const HttpRequest& request) {
  auto token = bearerToken(request);
  std::optional<Caller> caller;
  if (token) caller = findSession(ctx, *token);
  if (!caller) throw ApiError(codes::kUnauthenticated, "Not signed in");
  if (!ctx.limiter.allow("user:" + caller->userId, ctx.options.rateLimitPerAccount, ctx.now()))
    throw ApiError(codes::kRateLimited, "Too many requests");
  return *caller;
}

std::size_t Api::bodyLimit(std::string_view method, std::string_view path) const {
  if (method == "GET" || method == "DELETE" || method == "HEAD" || method == "OPTIONS") return 0;
  if (path == "/api/v1/sync/push") return kPushBodyLimit;
  if (path == "/api/v1/client-error") return kClientErrorBodyLimit;
  if (path == "/api/v1/me/avatar") return kAvatarBodyLimit;
  return kDefaultBodyLimit;
}

HttpResponse Api::handle(HttpRequest& request) {
  if (request.requestId.empty()) request.requestId = randomHex(8);
  HttpResponse response;
  try {
    if (!ctx_.limiter.allow("addr:" + request.remoteAddress, ctx_.options.rateLimitPerAddress, ctx_.now()))
      throw ApiError(codes::kRateLimited, "Too many requests");
    response = dispatch(request);
  } catch (const ApiError& e) {
    response = errorResponse(e, e.status(), request.requestId);
  } catch (const VorselError& e) {
    response = errorResponse(e, statusForCode(e.code()), request.requestId);
  } catch (const std::exception& e) {
    // The reason stays in the log; the caller learns only the request id.
    std::cerr << "request " << request.requestId << " " << request.method << " " << request.path
              << " failed: " << e.what() << "\n";
    response = errorResponse(VorselError(codes::kInternal, "Internal error"), 500, request.requestId);
  }
  response.headers.emplace_back("x-request-id", request.requestId);
  if (ctx_.options.logRequests)
    std::cerr << request.method << " " << request.path << " " << response.status << " " << request.requestId << "\n";
  return response;
}

HttpResponse Api::dispatch(HttpRequest& req) {
  const std::string& m = req.method;
  const std::string& p = req.path;
  using Handler = HttpResponse (*)(ServiceContext&, const HttpRequest&);
  struct Route {
    const char* method;
    const char* path;
    Handler handler;
  };
  // The whole surface of the service, in one table.
  static const Route kRoutes[] = {
      {"POST", "/api/v1/auth/sign-up/start", signUpStart},
      {"POST", "/api/v1/auth/sign-up/verify", signUpVerify},
      {"POST", "/api/v1/auth/sign-in/start", signInStart},
      {"POST", "/api/v1/auth/sign-in/verify", signInVerify},
      {"GET", "/api/auth/get-session", getSession},
      {"POST", "/api/auth/sign-out", signOut},
      {"POST", "/api/auth/request-password-reset", requestPasswordReset},
      {"POST", "/api/auth/reset-password", resetPassword},
      {"GET", "/reset-password", resetPasswordPage},
      {"GET", "/app/reset-password", resetPasswordPage},
      {"GET", "/api/v1/me", getMe},
      {"PATCH", "/api/v1/me", patchMe},
      {"GET", "/api/v1/username/free", usernameFree},
      {"PUT", "/api/v1/me/avatar", putAvatar},
      {"DELETE", "/api/v1/me/avatar", deleteAvatar},
      {"POST", "/api/v1/account/password/code", passwordCode},
      {"POST", "/api/v1/account/password", changePassword},
      {"POST", "/api/v1/account/email/code", emailCode},
      {"POST", "/api/v1/account/email/new", emailNew},
      {"POST", "/api/v1/account/email", changeEmail},
      {"POST", "/api/v1/account/delete/code", deleteCode},
      {"POST", "/api/v1/account/delete", deleteAccount},
      {"POST", "/api/v1/account/sessions/revoke-others", revokeOtherSessions},
      {"POST", "/api/v1/sync/push", syncPush},
      {"POST", "/api/v1/sync/pull", syncPull},
      {"GET", "/api/v1/appearance", getAppearance},
      {"POST", "/api/v1/appearance", postAppearance},
      {"GET", "/api/v1/vault", getVault},
      {"POST", "/api/v1/vault/pin", setVaultPin},
      {"POST", "/api/v1/vault/unlock", unlockVault},
      {"POST", "/api/v1/client-error", reportClientError},
      {"GET", "/api/v1/releases/desktop", releaseFeed},
  };
  bool pathKnown = false;
  for (const Route& r : kRoutes) {
    if (p != r.path) continue;
    pathKnown = true;
    if (m == r.method) return r.handler(ctx_, req);
  }
  if (m == "GET" && p == "/api/v1/health")
    return HttpResponse::json(json::object{{"ok", true}, {"mutations", registeredMutationCount(ctx_.registry)}});
  constexpr std::string_view kAvatars = "/api/v1/avatars/";
  if (m == "GET" && p.rfind(kAvatars, 0) == 0) return getAvatar(ctx_, req, p.substr(kAvatars.size()));
  constexpr std::string_view kFiles = "/api/v1/releases/desktop/files/";
  if (m == "GET" && p.rfind(kFiles, 0) == 0) return releaseFile(ctx_, req, p.substr(kFiles.size()));
  if (m == "OPTIONS" && p == "/api/v1/client-error") {
    // Error reports come from pages of any origin and carry no credentials.
    HttpResponse r;
    r.status = 204;
    r.contentType.clear();
    r.headers = {{"access-control-allow-origin", "*"},
                 {"access-control-allow-methods", "POST"},
                 {"access-control-allow-headers", "content-type"},
                 {"access-control-max-age", "86400"}};
    return r;
  }
  if (pathKnown) throw ApiError(codes::kValidation, "Method not allowed", {}, 405);
  throw ApiError(codes::kNotFound, "No such call");
}

}  // namespace vorsel::service
