// The service's HTTP surface: one table from method and path to handler (api.cpp), the shared
// request rules (body limits, rate limits, sessions) and the error body.
//
// Handlers are plain functions of the context and a request; they throw ApiError (or VorselError)
// for every refusal and never let a database or library message reach the caller.
#pragma once

#include "http_types.h"
#include "model/errors.h"

#include <boost/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vorsel::service {

struct ServiceContext;
class Transaction;

// A refusal with its HTTP status (0: the status that belongs to the code).
class ApiError : public VorselError {
 public:
  ApiError(std::string_view code, std::string message, std::vector<ErrorDetail> details = {}, int status = 0)
      : VorselError(code, std::move(message), std::move(details)), status_(status) {}
  int status() const;

 private:
  int status_;
};

int statusForCode(std::string_view code);

// A refusal naming one field and the rule word the device shows a message for.
[[noreturn]] void failRule(std::string_view code, std::string message, std::string path, std::string rule,
                           int status = 0);

// {"error": {code, message, details?, requestId}}.
HttpResponse errorResponse(const VorselError& error, int status, const std::string& requestId);

// The body as a JSON object, or VALIDATION_ERROR.
boost::json::object parseJsonObject(const HttpRequest& request);

// Field readers: VALIDATION_ERROR with detail {path, "required" or "type"} when a field breaks them.
std::string requireText(const boost::json::object& o, std::string_view key);
std::optional<std::string> optionalText(const boost::json::object& o, std::string_view key);
// Rejects keys outside `allowed` with detail {key, "unknown"}.
void allowOnlyKeys(const boost::json::object& o, std::initializer_list<std::string_view> allowed);

// The bearer token of a request, when it carries one.
std::optional<std::string> bearerToken(const HttpRequest& request);
// The session of a token, or nothing; refreshes the session's expiry as a side effect.
std::optional<Caller> findSession(ServiceContext& ctx, std::string_view token);
// The caller, or UNAUTHENTICATED; also applies the per-account rate limit.
Caller requireCaller(ServiceContext& ctx, const HttpRequest& request);

// What the network edge knows of a call from its method and path, before it reads the body.
struct RouteRules {
  bool known = false;          // a call of the surface (else answered 404 or 405 without a body)
  bool needsSession = false;   // refused without a valid bearer token, checked before the body
  bool hashes = false;         // runs Argon2id: answered on the hashing threads, budgeted per address
  bool cheap = false;          // answered at once on the network thread
  std::size_t bodyLimit = 0;   // largest body accepted with a session
};

class Api {
 public:
  explicit Api(ServiceContext& ctx) : ctx_(ctx) {}
  RouteRules rules(std::string_view method, std::string_view path) const;
  // The refusal of a state-changing call whose header shows it does not come from the service's
  // own pages or from a program (a foreign Origin, a Host of another name, a body that is not
  // JSON), or nothing. `request` carries the header; its body is not read yet.
  std::optional<ApiError> checkSource(const HttpRequest& request, bool hasBody) const;
  // Answers one request; never throws.
  HttpResponse handle(HttpRequest& request);

 private:
  HttpResponse dispatch(HttpRequest& request);
  ServiceContext& ctx_;
};

}  // namespace vorsel::service
