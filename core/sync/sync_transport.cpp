/*
 * HTTP side of the sync transport. Push and pull serialise their contract request to JSON and post
 * it through `call`. The reply goes first through `classifySyncOutcome`, which turns a missing
 * response, an error status or an unparsable body into a SyncRequestError, and then through
 * `finish`, which parses a success body into the typed response; the completion gets exactly one
 * of value and error.
 */
#include "sync/sync_transport.h"

namespace vorsel {

namespace {

constexpr std::string_view kNetworkError = "Network error";
constexpr std::string_view kMalformed = "Malformed server response";

class HttpSyncTransport final : public SyncTransport {
 public:
  HttpSyncTransport(std::shared_ptr<HttpClient> http, HttpSyncTransportOptions options)
      : http_(std::move(http)), options_(std::move(options)) {
    if (options_.appVersion.empty()) options_.appVersion = std::string(applicationVersion());
    while (!options_.origin.empty() && options_.origin.back() == '/') options_.origin.pop_back();
  }

  void push(const contract::PushRequest& request, Done<contract::PushResponse> done) override {
    call(contract::paths::kSyncPush, json::serialize(contract::toJson(request)),
         [done = std::move(done)](const HttpOutcome& outcome) {
           finish<contract::PushResponse>(outcome, &contract::parsePushResponse, done);
         });
  }

  void pull(const contract::PullRequest& request, Done<contract::PullResponse> done) override {
    call(contract::paths::kSyncPull, json::serialize(contract::toJson(request)),
         [done = std::move(done)](const HttpOutcome& outcome) {
           finish<contract::PullResponse>(outcome, &contract::parsePullResponse, done);
         });
  }

 private:
  template <class T>
  static void finish(const HttpOutcome& outcome, std::optional<T> (*parse)(const json::value&),
                     const Done<T>& done) {
    json::value parsed;
    // Classification comes first: `parsed` holds a usable body only when nothing was wrong, so the
    // typed parse runs only then.
    if (auto error = classifySyncOutcome(outcome, parsed)) return done({std::nullopt, std::move(error)});
    std::optional<T> value = parse(parsed);
    // A body that is valid JSON but not of the response's shape keeps its 2xx status, so
    // isRetryable is false and syncing stops.
    if (!value) {
      return done({std::nullopt, SyncRequestError(outcome.response->status,
                                                   VorselError(codes::kInternal, std::string(kMalformed)),
                                                   std::string(kMalformed))});
    }
    done({std::move(value), std::nullopt});
  }

  void call(std::string_view path, std::string body, std::function<void(const HttpOutcome&)> done) {
    HttpRequest request;
    request.method = "POST";
    request.url = options_.origin + std::string(path);
    // Session headers are fetched again on each call, so a refreshed authorization applies to the
    // next push or pull; the fixed headers are appended after them.
    if (options_.headers) request.headers = options_.headers();
    request.headers.emplace_back("content-type", "application/json");
    request.headers.emplace_back(std::string(contract::headers::kClientVersion), options_.appVersion);
    request.body = std::move(body);
    request.timeout = options_.timeout;
    http_->send(std::move(request), [done = std::move(done)](HttpOutcome outcome) { done(outcome); });
  }

  std::shared_ptr<HttpClient> http_;
  HttpSyncTransportOptions options_;
};

}  // namespace

std::string_view applicationVersion() { return VORSEL_APP_VERSION; }

SyncRequestError SyncRequestError::network(std::string message, bool timedOut) {
  if (message.empty()) message = std::string(kNetworkError);
  SyncRequestError error(0, std::nullopt, std::move(message));
  error.timedOut_ = timedOut;
  return error;
}

std::optional<SyncRequestError> classifySyncOutcome(const HttpOutcome& outcome, json::value& parsed) {
  // No response: status 0 with the client's message, or the default when that is empty, and the
  // time-out flag carried over.
  if (!outcome.response) return SyncRequestError::network(outcome.error, outcome.timedOut);
  const HttpResponse& response = outcome.response.value();

  boost::system::error_code ec;
  parsed = json::parse(response.body, ec);
  if (ec) parsed = nullptr;  // an unparsable body counts as none

  if (!response.ok()) {
    std::optional<VorselError> record = contract::parseErrorBody(parsed);
    // The status decides before the body does. An error reply without a recognisable error record
    // gets INTERNAL for 5xx and VALIDATION_ERROR otherwise: a 503 with an HTML page gives
    // {INTERNAL, "HTTP 503"}, and a 404 gives {VALIDATION_ERROR, "HTTP 404"}.
    if (!record) {
      std::string_view code = response.status >= 500 ? codes::kInternal : codes::kValidation;
      record = VorselError(code, "HTTP " + std::to_string(response.status));
    }
    std::string message = record->message();
    return SyncRequestError(response.status, std::move(record), std::move(message));
  }
  // Only a success status reaches this point with a parse failure; an empty 2xx body also fails to
  // parse, so it counts as malformed.
  if (ec) {
    return SyncRequestError(response.status, VorselError(codes::kInternal, std::string(kMalformed)),
                            std::string(kMalformed));
  }
  return std::nullopt;
}

std::shared_ptr<SyncTransport> makeHttpSyncTransport(std::shared_ptr<HttpClient> http,
                                                     HttpSyncTransportOptions options) {
  return std::make_shared<HttpSyncTransport>(std::move(http), std::move(options));
}

}  // namespace vorsel
