// The two calls of sync, push and pull, and how their failures are classified.
//
// Every call is an HTTP POST with a JSON body to the service origin, carrying the session's request
// headers plus "x-vorsel-version" with the application version. A failure is a SyncRequestError:
//
//   no response (network failure, time-out)      status 0, no payload, the failure's message
//   non-success status, error body {error: {…}}  that status, the body's error record
//   non-success status, anything else            that status, {INTERNAL (status >= 500) or
//                                                VALIDATION_ERROR, "HTTP " + status}
//   success, body not of the response's shape    that status, {INTERNAL, "Malformed server response"}
//
// Network failures, statuses of 500 and above and 429 are retryable; the rest stop syncing.
#pragma once

#include "model/errors.h"
#include "sync/contract.h"
#include "sync/transport.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vorsel {

class SyncRequestError : public std::runtime_error {
 public:
  SyncRequestError(int status, std::optional<VorselError> payload, std::string message)
      : std::runtime_error(message), status_(status), payload_(std::move(payload)) {}

  // A call that got no response: status 0, no payload, the failure's message or "Network error".
  // `timedOut` when it was given up for want of progress.
  static SyncRequestError network(std::string message, bool timedOut = false);

  // The HTTP status, or 0 when no response arrived.
  int status() const { return status_; }
  // The error record, or nothing for a network failure.
  const std::optional<VorselError>& payload() const { return payload_; }
  // The payload's code, or empty.
  std::string code() const { return payload_ ? payload_->code() : std::string(); }

  bool isNetwork() const { return status_ == 0 && !payload_; }
  // A network failure because nothing moved for the time-out (a smaller request may get through).
  bool timedOut() const { return timedOut_; }
  bool isRetryable() const { return isNetwork() || status_ >= 500 || status_ == 429; }

 private:
  int status_;
  std::optional<VorselError> payload_;
  bool timedOut_ = false;
};

// A call's result: the parsed response or the error.
template <class T>
struct SyncOutcome {
  std::optional<T> value;
  std::optional<SyncRequestError> error;
};

class SyncTransport {
 public:
  template <class T>
  using Done = std::function<void(SyncOutcome<T>)>;
  virtual ~SyncTransport() = default;
  // Each completion runs once, on the engine loop.
  virtual void push(const contract::PushRequest& request, Done<contract::PushResponse> done) = 0;
  virtual void pull(const contract::PullRequest& request, Done<contract::PullResponse> done) = 0;
};

// This build's version ("0.1.0").
std::string_view applicationVersion();

struct HttpSyncTransportOptions {
  // The service origin: scheme, host and port, without a trailing slash.
  std::string origin;
  // The session's headers of the moment (device, platform, authorization), asked for on every call.
  std::function<HttpHeaders()> headers;
  // The application version sent as "x-vorsel-version"; this build's when empty.
  std::string appVersion;
  std::chrono::milliseconds timeout{30'000};
};

std::shared_ptr<SyncTransport> makeHttpSyncTransport(std::shared_ptr<HttpClient> http,
                                                     HttpSyncTransportOptions options);

// The classification above for one finished call: the error, or nothing when `outcome` is a
// success whose parsed body `parsed` receives.
std::optional<SyncRequestError> classifySyncOutcome(const HttpOutcome& outcome, json::value& parsed);

}  // namespace vorsel
