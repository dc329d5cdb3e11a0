// How every call to the service is addressed and authenticated.
//
// Address: the service origin (trailing slashes removed) followed by the path. Headers: the device
// id ("x-vorsel-device"), the platform ("x-vorsel-platform": "desktop"), "authorization: Bearer " +
// the stored token when one is stored, and "content-type: application/json" with a JSON body. The
// session calls under "/api/auth" send only the authorization. A "set-auth-token" header on an
// account action or a session call replaces the stored token, so the next request sends the new one.
//
// Threads: engine loop; completions run there.
#pragma once

#include "model/errors.h"
#include "model/record.h"
#include "session/token_store.h"
#include "sync/transport.h"

#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

namespace platform_name {
inline constexpr std::string_view kDesktop = "desktop";
inline constexpr std::string_view kWeb = "web";
}  // namespace platform_name

namespace api_headers {
inline constexpr std::string_view kDevice = "x-vorsel-device";
inline constexpr std::string_view kPlatform = "x-vorsel-platform";
}  // namespace api_headers

// A failed account action or profile update: the status (0 when no response arrived) and the rule
// of the first error detail ("unknown" for account actions, "failed" for profile updates, when
// there is none), with the error record when the body held one.
struct ApiCallError {
  int status = 0;
  std::string rule;
  std::optional<VorselError> error;
};

struct ApiClientOptions {
  std::string origin;
  std::string deviceId;
  std::string platform{platform_name::kDesktop};
  std::shared_ptr<TokenStore> tokens;
  std::shared_ptr<HttpClient> http;
  std::chrono::milliseconds timeout{30'000};
};

class ApiClient {
 public:
  using Done = std::function<void(HttpOutcome)>;
  using JsonDone = std::function<void(std::optional<json::object> body, std::optional<ApiCallError> error)>;

  explicit ApiClient(ApiClientOptions options);

  const std::string& origin() const { return options_.origin; }
  const std::string& deviceId() const { return options_.deviceId; }
  const std::shared_ptr<TokenStore>& tokens() const { return options_.tokens; }
  const std::shared_ptr<HttpClient>& http() const { return options_.http; }

  // The headers of a call to the service (device, platform, authorization).
  HttpHeaders requestHeaders() const;
  // The headers of a session call (authorization only).
  HttpHeaders sessionHeaders() const;

  // A plain call: the response as it came; each caller checks the status itself.
  void call(std::string_view method, std::string_view pathAndQuery, std::optional<json::value> body, Done done);
  // A call whose body is raw bytes of `contentType` (an image); the response as it came.
  void callBytes(std::string_view method, std::string_view pathAndQuery, std::string body,
                 std::string_view contentType, Done done);
  // An account action: POST with a JSON body; the parsed body (an unparsable one counts as an empty
  // object) or the error with status and rule. Stores a returned token.
  void accountAction(std::string_view path, const json::object& body, JsonDone done);
  // A call under "/api/auth"; stores a returned token.
  void sessionCall(std::string_view method, std::string_view pathUnderAuth, std::optional<json::value> body, Done done);
  // A call under "/api/auth" made with `token` instead of the stored one (ending a session the
  // device no longer holds); a returned token is not stored.
  void sessionCallAs(std::string_view token, std::string_view method, std::string_view pathUnderAuth,
                     std::optional<json::value> body, Done done);

  // Stores the token of a "set-auth-token" header, if the response has one.
  void storeToken(const HttpResponse& response) const;

 private:
  HttpRequest request(std::string_view method, std::string_view pathAndQuery, const std::optional<json::value>& body,
                      HttpHeaders headers) const;

  ApiClientOptions options_;
};

// The rule of the first detail of a response's error body, or nothing.
std::optional<std::string> firstDetailRule(const json::value& body);

}  // namespace vorsel
