/*
 * Builds every HTTP request to the service from one set of options and hands it to the injected
 * HttpClient. request() joins the trimmed origin with the path, attaches the headers it is given
 * and serialises a JSON body; requestHeaders() and sessionHeaders() choose the header set for each
 * kind of call. accountAction and sessionCall wrap the completion so that a "set-auth-token"
 * response header replaces the stored token before the caller sees the result. call, callBytes and
 * sessionCallAs pass the outcome through untouched. The token store is shared by pointer, so a
 * token stored by one completion is sent on the next request built.
 */
#include "session/api_client.h"

#include "sync/contract.h"

namespace vorsel {

namespace {

// Takes the store rather than the client so that completion lambdas can capture it by value. An
// empty header value is ignored, so a blank header never overwrites a stored token.
void storeTokenIn(const std::shared_ptr<TokenStore>& tokens, const HttpResponse& response) {
  if (!tokens) return;
  if (const std::string* token = response.header(contract::headers::kSetAuthToken); token && !token->empty())
    tokens->set(*token);
}

// A body that is not valid JSON, including an empty one, becomes JSON null, which the callers
// treat like any other non-object.
json::value parseOrNull(std::string_view text) {
  boost::system::error_code ec;
  json::value v = json::parse(text, ec);
  return ec ? json::value(nullptr) : v;
}

}  // namespace

// Walks body.error.details[0].rule and returns nothing at the first step whose shape differs. For
// {"error":{"details":[{"rule":"taken"}]}} the result is "taken". An empty details array, a
// non-object first detail or a non-string rule all give nothing.
std::optional<std::string> firstDetailRule(const json::value& body) {
  const auto* o = body.if_object();
  if (!o) return std::nullopt;
  const auto* error = o->if_contains("error");
  if (!error || !error->is_object()) return std::nullopt;
  const auto* details = error->get_object().if_contains("details");
  if (!details || !details->is_array() || details->get_array().empty()) return std::nullopt;
  const auto& first = details->get_array().front();
  if (!first.is_object()) return std::nullopt;
  const auto* rule = first.get_object().if_contains("rule");
  if (!rule || !rule->is_string()) return std::nullopt;
  return std::string(rule->get_string());
}

// Trailing slashes are stripped so that origin plus path never doubles the slash: an origin ending
// in "//" loses both.
ApiClient::ApiClient(ApiClientOptions options) : options_(std::move(options)) {
  while (!options_.origin.empty() && options_.origin.back() == '/') options_.origin.pop_back();
}

// The device and platform headers are always sent. Authorization is added only when a store exists
// and holds a token, so calls made before sign-in go out without it.
HttpHeaders ApiClient::requestHeaders() const {
  HttpHeaders headers{{std::string(api_headers::kDevice), options_.deviceId},
                      {std::string(api_headers::kPlatform), options_.platform}};
  if (options_.tokens)
    if (auto token = options_.tokens->get())
      headers.emplace_back(std::string(contract::headers::kAuthorization),
                           std::string(contract::headers::kBearerPrefix) + *token);
  return headers;
}

// Session calls carry only authorization, so with no stored token the header list is empty.
HttpHeaders ApiClient::sessionHeaders() const {
  HttpHeaders headers;
  if (options_.tokens)
    if (auto token = options_.tokens->get())
      headers.emplace_back(std::string(contract::headers::kAuthorization),
                           std::string(contract::headers::kBearerPrefix) + *token);
  return headers;
}

// The caller's header list is moved in and the JSON content type is appended after it. callBytes
// passes no body here so it can append its own content type instead. Every request gets the
// configured timeout.
HttpRequest ApiClient::request(std::string_view method, std::string_view pathAndQuery,
                               const std::optional<json::value>& body, HttpHeaders headers) const {
  HttpRequest r;
  r.method = std::string(method);
  r.url = options_.origin + std::string(pathAndQuery);
  r.headers = std::move(headers);
  if (body) {
    r.headers.emplace_back("content-type", "application/json");
    r.body = json::serialize(*body);
  }
  r.timeout = options_.timeout;
  return r;
}

void ApiClient::storeToken(const HttpResponse& response) const { storeTokenIn(options_.tokens, response); }

// The outcome reaches `done` unchanged, including non-2xx statuses and a missing response, and no
// token is stored from it.
void ApiClient::call(std::string_view method, std::string_view pathAndQuery, std::optional<json::value> body,
                     Done done) {
  options_.http->send(request(method, pathAndQuery, body, requestHeaders()), std::move(done));
}

void ApiClient::callBytes(std::string_view method, std::string_view pathAndQuery, std::string body,
                          std::string_view contentType, Done done) {
  // A null body keeps request() from adding the JSON content type, so the only content-type header
  // is the one given.
  HttpRequest r = request(method, pathAndQuery, std::nullopt, requestHeaders());
  r.headers.emplace_back("content-type", std::string(contentType));
  r.body = std::move(body);
  options_.http->send(std::move(r), std::move(done));
}

void ApiClient::accountAction(std::string_view path, const json::object& body, JsonDone done) {
  options_.http->send(request("POST", path, json::value(body), requestHeaders()),
                      [tokens = options_.tokens, done = std::move(done)](HttpOutcome outcome) {
                        // With no response at all, the error has status 0 and rule "unknown".
                        if (!outcome.response) return done(std::nullopt, ApiCallError{0, "unknown", std::nullopt});
                        const HttpResponse& response = *outcome.response;
                        // The token is stored before the status is checked, so an error response
                        // that carries "set-auth-token" still replaces the stored token.
                        storeTokenIn(tokens, response);
                        json::value parsed = parseOrNull(response.body);
                        if (!response.ok()) {
                          return done(std::nullopt, ApiCallError{response.status,
                                                                 firstDetailRule(parsed).value_or("unknown"),
                                                                 contract::parseErrorBody(parsed)});
                        }
                        // A 2xx body that is not a JSON object, such as an empty body or an array,
                        // is delivered as an empty object rather than as an error.
                        done(parsed.is_object() ? parsed.get_object() : json::object(), std::nullopt);
                      });
}

void ApiClient::sessionCall(std::string_view method, std::string_view pathUnderAuth, std::optional<json::value> body,
                            Done done) {
  std::string path = std::string(contract::paths::kSessionPrefix) + std::string(pathUnderAuth);
  // The token is stored from any response, successful or not, before the outcome is forwarded.
  options_.http->send(request(method, path, body, sessionHeaders()), [tokens = options_.tokens, done = std::move(done)](HttpOutcome outcome) {
    if (outcome.response) storeTokenIn(tokens, *outcome.response);
    done(std::move(outcome));
  });
}

void ApiClient::sessionCallAs(std::string_view token, std::string_view method, std::string_view pathUnderAuth,
                              std::optional<json::value> body, Done done) {
  std::string path = std::string(contract::paths::kSessionPrefix) + std::string(pathUnderAuth);
  // Only the given token is sent and the completion is not wrapped. The stored token is neither
  // used nor replaced, and the device and platform headers are left out, as with sessionCall.
  HttpHeaders headers{{std::string(contract::headers::kAuthorization),
                       std::string(contract::headers::kBearerPrefix) + std::string(token)}};
  options_.http->send(request(method, path, body, std::move(headers)), std::move(done));
}

}  // namespace vorsel
