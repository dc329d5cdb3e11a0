/*
 * Routes the service's HTTP requests to their handler functions and turns every failure into a
 * JSON error response. One route table drives both Api::rules, which reports for a method and path
 * whether the call exists, needs a session, carries the hashes flag and what body size applies,
 * and Api::dispatch, which calls the matching handler. Api::handle wraps dispatch: it makes sure
 * the request has an id, maps each kind of exception to a status and stamps the id on the reply.
 * Api::checkSource screens state-changing requests by their Host, Origin and Content-Type headers.
 * The remaining helpers read JSON bodies and fields, find the bearer session and apply the
 * per-account rate limit.
 */
#include "api.h"

#include "context.h"
#include "crypto.h"
#include "handlers.h"
#include "sync/contract.h"
#include "sync.h"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/parse_query.hpp>

#include <cstdio>
#include <iostream>

namespace vorsel::service {

namespace json = boost::json;

namespace {

// A session lasts 90 days (7,776,000,000 ms). One used with under 60 days left is pushed back to
// 90, so a session in steady use is rewritten about once every 30 days rather than on each call.
constexpr std::int64_t kSessionLifetimeMs = 90LL * 24 * 3600 * 1000;
constexpr std::int64_t kSessionRefreshMs = 60LL * 24 * 3600 * 1000;

// 1 << 20 is 1,048,576 bytes, the limit for any state-changing call without a limit of its own.
constexpr std::size_t kDefaultBodyLimit = 1 << 20;
// Devices cut their pushes to this size; both sides read it from the contract.
constexpr std::size_t kPushBodyLimit = contract::kPushBodyLimit;
// 64 << 10 is 65,536 bytes.
constexpr std::size_t kClientErrorBodyLimit = 64 << 10;
// Limits the whole upload request, which is twice kAvatarMaxBytes.
constexpr std::size_t kAvatarBodyLimit = 1 << 20;

}  // namespace

// Any code not listed here, kInternal included, gives 500.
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

// A nonzero status passed at construction wins over the code's usual one; a kValidation error
// thrown with 415 or 405 keeps that status instead of 400.
int ApiError::status() const { return status_ ? status_ : statusForCode(code()); }

// Always throws, with a single detail holding the field path and the rule it broke.
void failRule(std::string_view code, std::string message, std::string path, std::string rule, int status) {
  throw ApiError(code, std::move(message), {ErrorDetail{std::move(path), std::move(rule)}}, status);
}

// The error's own JSON gains a requestId field and is nested under "error", so the caller gets
// {"error": {..., "requestId": id}}.
HttpResponse errorResponse(const VorselError& error, int status, const std::string& requestId) {
  json::object body = error.toJson();
  body["requestId"] = requestId;
  return HttpResponse::json(json::object{{"error", std::move(body)}}, status);
}

// An empty or unparsable body fails with rule "json", and a valid array or number fails with
// "type"; the path is empty because the fault is in the whole body.
json::object parseJsonObject(const HttpRequest& request) {
  boost::system::error_code ec;
  json::value v = json::parse(request.body, ec);
  if (ec) failRule(codes::kValidation, "Malformed JSON body", "", "json");
  if (!v.is_object()) failRule(codes::kValidation, "Expected a JSON object", "", "type");
  return std::move(v.get_object());
}

// A missing key and an explicit null are both "required"; any non-string is "type". An empty
// string passes.
std::string requireText(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr || v->is_null()) failRule(codes::kValidation, std::string(key) + " is required", std::string(key), "required");
  if (!v->is_string()) failRule(codes::kValidation, std::string(key) + " must be text", std::string(key), "type");
  return std::string(v->get_string());
}

// Null counts as absent, so a client can send null to mean "not given".
std::optional<std::string> optionalText(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) failRule(codes::kValidation, std::string(key) + " must be text", std::string(key), "type");
  return std::string(v->get_string());
}

// Throws on the first key that is not allowed, naming it as the detail's path.
void allowOnlyKeys(const json::object& o, std::initializer_list<std::string_view> allowed) {
  for (const auto& kv : o) {
    bool ok = false;
    for (auto a : allowed) ok = ok || kv.key() == a;
    if (!ok) failRule(codes::kValidation, "Unknown field " + std::string(kv.key()), std::string(kv.key()), "unknown");
  }
}

// An unparsable query reads as no parameter. The first parameter with that decoded name wins, and
// one written without "=" yields an empty string, which callers can tell apart from absent.
std::optional<std::string> HttpRequest::queryParam(std::string_view name) const {
  auto params = boost::urls::parse_query(query);
  if (!params) return std::nullopt;
  for (auto p : *params)
    if (p.key.decode() == name) return p.has_value ? p.value.decode() : std::string();
  return std::nullopt;
}

// The scheme must be exactly "Bearer " in that case with one space. Trailing spaces are dropped,
// so "Bearer   " yields nothing; tokens longer than 256 characters are refused.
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

// Only the SHA-256 hex of the token is looked up, and the returned Caller carries that hash as
// well. An expiry equal to now already counts as expired.
std::optional<Caller> findSession(ServiceContext& ctx, std::string_view token) {
  std::string hash = sha256Hex(token);
  std::int64_t now = ctx.now();
  std::optional<DbRow> row;
  {
    // The read transaction ends at the closing brace, before any write transaction is opened.
    auto tx = ctx.db->begin(TxMode::Read);
    row = tx->queryOne("SELECT user_id, expires_at FROM sessions WHERE token_hash = ?", {hash});
  }
  if (!row || row->integer(1) <= now) return std::nullopt;
  // Example: a session set to end on day 90 and used on day 31 has 59 days left, under 60, so it
  // now ends on day 121.
  if (row->integer(1) - now < kSessionRefreshMs) {
    auto tx = ctx.db->begin(TxMode::Write);
    tx->execute("UPDATE sessions SET expires_at = ? WHERE token_hash = ?", {now + kSessionLifetimeMs, hash});
    tx->commit();
  }
  // The user id comes from the row read before the refresh, which the update does not change.
  return Caller{row->text(0), hash};
}

// A caller already attached to the request is used as is; otherwise the bearer token is looked up.
// Because signing in comes first, the rate limit can be keyed by account as "user:<id>" and counts
// every call that needs a caller.
Caller requireCaller(ServiceContext& ctx, const HttpRequest& request) {
  std::optional<Caller> caller = request.caller;
  if (!caller)
    if (auto token = bearerToken(request)) caller = findSession(ctx, *token);
  if (!caller) throw ApiError(codes::kUnauthenticated, "Not signed in");
  if (!ctx.limiter.allow("user:" + caller->userId, ctx.options.rateLimitPerAccount, ctx.now()))
    throw ApiError(codes::kRateLimited, "Too many requests");
  return *caller;
}

namespace {

using Handler = HttpResponse (*)(ServiceContext&, const HttpRequest&);

// Flags combine with |, as in kSession | kHashes; rules copies them into needsSession and hashes.
enum RouteFlags : unsigned { kOpen = 0, kSession = 1, kHashes = 2 };

// One row of kRoutes: an exact method and path, with no patterns.
struct Route {
  const char* method;
  const char* path;
  Handler handler;
  unsigned flags;
};

// The whole surface of the service, in one table.
constexpr Route kRoutes[] = {
    {"POST", "/api/v1/auth/sign-up/start", signUpStart, kOpen},
    {"POST", "/api/v1/auth/sign-up/verify", signUpVerify, kHashes},
    {"POST", "/api/v1/auth/sign-in/start", signInStart, kHashes},
    {"POST", "/api/v1/auth/sign-in/verify", signInVerify, kHashes},
    {"GET", "/api/auth/get-session", getSession, kOpen},
    {"POST", "/api/auth/sign-out", signOut, kOpen},
    {"POST", "/api/auth/request-password-reset", requestPasswordReset, kOpen},
    {"POST", "/api/auth/reset-password", resetPassword, kHashes},
    {"GET", "/reset-password", resetPasswordPage, kOpen},
    {"GET", "/app/reset-password", resetPasswordPage, kOpen},
    {"GET", "/api/v1/me", getMe, kSession},
    {"PATCH", "/api/v1/me", patchMe, kSession},
    {"GET", "/api/v1/username/free", usernameFree, kOpen},
    {"PUT", "/api/v1/me/avatar", putAvatar, kSession},
    {"DELETE", "/api/v1/me/avatar", deleteAvatar, kSession},
    {"POST", "/api/v1/account/password/code", passwordCode, kSession},
    {"POST", "/api/v1/account/password", changePassword, kSession | kHashes},
    {"POST", "/api/v1/account/email/code", emailCode, kSession},
    {"POST", "/api/v1/account/email/new", emailNew, kSession},
    {"POST", "/api/v1/account/email", changeEmail, kSession},
    {"POST", "/api/v1/account/delete/code", deleteCode, kSession},
    {"POST", "/api/v1/account/delete", deleteAccount, kSession},
    {"POST", "/api/v1/account/sessions/revoke-others", revokeOtherSessions, kSession},
    {"POST", "/api/v1/sync/push", syncPush, kSession},
    {"POST", "/api/v1/sync/pull", syncPull, kSession},
    {"GET", "/api/v1/appearance", getAppearance, kSession},
    {"POST", "/api/v1/appearance", postAppearance, kSession},
    {"GET", "/api/v1/vault", getVault, kSession},
    {"POST", "/api/v1/vault/pin", setVaultPin, kSession | kHashes},
    {"POST", "/api/v1/vault/unlock", unlockVault, kSession | kHashes},
    {"POST", "/api/v1/client-error", reportClientError, kOpen},
    {"GET", "/api/v1/releases/desktop", releaseFeed, kOpen},
};

// These are answered by dispatch outside the table; the avatar and release-file paths match by
// prefix, and the remainder of the path goes to the handler.
constexpr std::string_view kHealth = "/api/v1/health";
constexpr std::string_view kAvatars = "/api/v1/avatars/";
constexpr std::string_view kReleaseFiles = "/api/v1/releases/desktop/files/";
constexpr std::string_view kClientError = "/api/v1/client-error";
constexpr std::string_view kAvatar = "/api/v1/me/avatar";

// DELETE counts as changing state, so checkSource screens it even though rules sets no body limit
// for it.
bool changesState(std::string_view method) {
  return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps bytes of 0x80 and above valid arguments to std::tolower.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The host name of a Host header or an origin's authority: without the port, brackets or case.
std::string hostName(std::string_view authority) {
  // Examples: "[::1]:8080" gives "::1", "Example.com:443" gives "example.com", and a bare "::1"
  // has more than one colon, so it is kept whole.
  std::string_view h = authority;
  if (!h.empty() && h.front() == '[') {
    auto close = h.find(']');
    h = close == std::string_view::npos ? h.substr(1) : h.substr(1, close - 1);
  } else if (auto colon = h.rfind(':'); colon != std::string_view::npos && h.find(':') == colon) {
    h = h.substr(0, colon);
  }
  return lowerAscii(h);
}

// The media type of a Content-Type header, lower-case and without parameters.
std::string mediaType(std::string_view header) {
  // "Application/JSON; charset=utf-8" gives "application/json".
  std::string_view t = header.substr(0, header.find(';'));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  return lowerAscii(t);
}

bool isLoopbackOrAny(std::string_view address) {
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(address, ec);
  return !ec && (a.is_loopback() || a.is_unspecified());
}

}  // namespace

RouteRules Api::rules(std::string_view method, std::string_view path) const {
  RouteRules r;
  for (const Route& route : kRoutes) {
    // Both method and path must match, so a table path called with another method falls to the
    // checks below and is unknown here, although dispatch answers it with 405.
    if (path != route.path || method != route.method) continue;
    r.known = true;
    r.needsSession = route.flags & kSession;
    r.hashes = route.flags & kHashes;
    break;
  }
  if (!r.known) {
    r.known = (method == "GET" && (path == kHealth || path.rfind(kAvatars, 0) == 0 || path.rfind(kReleaseFiles, 0) == 0)) ||
              (method == "OPTIONS" && path == kClientError);
    // Only the health check is marked cheap.
    r.cheap = method == "GET" && path == kHealth;
  }
  // Unknown calls, reads and DELETE leave bodyLimit as RouteRules sets it.
  if (!r.known || !changesState(method) || method == "DELETE") return r;
  if (path == contract::paths::kSyncPush) r.bodyLimit = kPushBodyLimit;
  else if (path == kClientError) r.bodyLimit = kClientErrorBodyLimit;
  else if (path == kAvatar) r.bodyLimit = kAvatarBodyLimit;
  else r.bodyLimit = kDefaultBodyLimit;
  return r;
}

std::optional<ApiError> Api::checkSource(const HttpRequest& req, bool hasBody) const {
  if (!changesState(req.method)) return std::nullopt;
  // DNS rebinding: a page of another name that resolves to this service reaches it with its own
  // name in Host. Programs and the service's own pages name the service.
  const std::string* host = req.header("host");
  // A request without Host gets an empty name.
  std::string name = host ? hostName(*host) : std::string();
  // An address with a colon is taken as IPv6 and bracketed, so hostName strips the brackets
  // instead of cutting at the last colon: "::1" becomes "[::1]" and then "::1".
  std::string listen = hostName(ctx_.options.listenAddress.find(':') != std::string::npos
                                    ? "[" + ctx_.options.listenAddress + "]"
                                    : ctx_.options.listenAddress);
  auto own = boost::urls::parse_uri(ctx_.publicOrigin);
  bool hostOk = own && name == hostName(std::string(own->encoded_host()));
  // A service listening on loopback or on every address also answers to the usual loopback names.
  if (!hostOk && isLoopbackOrAny(ctx_.options.listenAddress))
    hostOk = name == "localhost" || name == "127.0.0.1" || name == "::1" || name == listen;
  else if (!hostOk)
    hostOk = name == listen;
  if (!hostOk) return ApiError(codes::kForbidden, "This service does not answer to that host name", {ErrorDetail{"", "host"}});
  // Cross-site requests: a browser names the page's origin. Error reports alone are welcome from
  // pages of any origin: they carry no credentials and change nothing of an account.
  if (const std::string* origin = req.header("origin"); origin && req.path != kClientError) {
    // The whole origin, scheme and port included, is compared without regard to case.
    std::string o = lowerAscii(*origin);
    auto isOwn = [&](const std::string& base) { return !base.empty() && o == lowerAscii(base); };
    bool ok = isOwn(ctx_.publicOrigin) || isOwn(ctx_.localOrigin);
    if (!ok && isLoopbackOrAny(ctx_.options.listenAddress) && !ctx_.localOrigin.empty()) {
      auto port = ctx_.localOrigin.substr(ctx_.localOrigin.rfind(':'));
      ok = o == "http://localhost" + port || o == "https://localhost" + port;
    }
    if (!ok) return ApiError(codes::kForbidden, "Calls from other sites are not accepted", {ErrorDetail{"", "origin"}});
  }
  // A form or a "simple" cross-site request can send text, never JSON without asking first.
  if (hasBody && req.path != kAvatar) {
    const std::string* type = req.header("content-type");
    if (type == nullptr || mediaType(*type) != "application/json")
      return ApiError(codes::kValidation, "Expected a JSON body (application/json)", {ErrorDetail{"", "content_type"}}, 415);
  }
  return std::nullopt;
}

HttpResponse Api::handle(HttpRequest& request) {
  // Generated only when the request arrived without one.
  if (request.requestId.empty()) request.requestId = randomHex(8);
  HttpResponse response;
  try {
    response = dispatch(request);
  } catch (const ApiError& e) {
    response = errorResponse(e, e.status(), request.requestId);
  } catch (const VorselError& e) {
    response = errorResponse(e, statusForCode(e.code()), request.requestId);
  } catch (const DbUnavailable& e) {
    // Nothing was kept; the device tries again later.
    std::cerr << "request " << request.requestId << " " << request.method << " " << request.path
              << " found the database unavailable: " << e.what() << "\n";
    // Gets 503, which statusForCode also gives kUnavailable.
    response = errorResponse(VorselError(codes::kUnavailable, "The service is briefly unavailable; try again"), 503,
                             request.requestId);
  } catch (const std::exception& e) {
    // The reason stays in the log; the caller learns only the request id.
    std::cerr << "request " << request.requestId << " " << request.method << " " << request.path
              << " failed: " << e.what() << "\n";
    response = errorResponse(VorselError(codes::kInternal, "Internal error"), 500, request.requestId);
  }
  // Added to every reply, errors included, so a report can be matched to the log lines above.
  response.headers.emplace_back("x-request-id", request.requestId);
  if (ctx_.options.logRequests)
    std::cerr << request.method << " " << request.path << " " << response.status << " " << request.requestId << "\n";
  return response;
}

HttpResponse Api::dispatch(HttpRequest& req) {
  const std::string& m = req.method;
  const std::string& p = req.path;
  bool pathKnown = false;
  for (const Route& r : kRoutes) {
    if (p != r.path) continue;
    pathKnown = true;
    // The first row with the path and method decides; a path matched under another method only
    // sets pathKnown.
    if (m == r.method) return r.handler(ctx_, req);
  }
  if (m == "GET" && p == kHealth)
    return HttpResponse::json(json::object{{"ok", true}, {"mutations", registeredMutationCount(ctx_.registry)}});
  if (m == "GET" && p.rfind(kAvatars, 0) == 0) return getAvatar(ctx_, req, p.substr(kAvatars.size()));
  if (m == "GET" && p.rfind(kReleaseFiles, 0) == 0) return releaseFile(ctx_, req, p.substr(kReleaseFiles.size()));
  if (m == "OPTIONS" && p == kClientError) {
    // Error reports come from pages of any origin and carry no credentials.
    HttpResponse r;
    // The preflight for error reports; access-control-max-age lets a browser reuse it for 86,400
    // seconds, one day.
    r.status = 204;
    // An empty 204 carries no content type.
    r.contentType.clear();
    r.headers = {{"access-control-allow-origin", "*"},
                 {"access-control-allow-methods", "POST"},
                 {"access-control-allow-headers", "content-type"},
                 {"access-control-max-age", "86400"}};
    return r;
  }
  // A path in the table called with a method it lacks gets 405; anything else gets 404.
  if (pathKnown) throw ApiError(codes::kValidation, "Method not allowed", {}, 405);
  throw ApiError(codes::kNotFound, "No such call");
}

}  // namespace vorsel::service
