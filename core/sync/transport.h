// What the sync engine needs from the platform: an HTTP client, a WebSocket client and timers.
//
// The engine speaks only these interfaces; the network library behind them lives outside the
// engine. Every implementation runs on the engine loop: calls are made there and every completion
// and handler runs there too, never inline inside the call that started it.
//
// Timers are injectable so that back-off, reconnect and poll schedules are tested without sleeping:
// `AsioScheduler` runs on the engine loop's io_context, `ManualScheduler` fires only when a test
// moves its ManualClock on.
#pragma once

#include "clock/clock.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorsel {

// ---- HTTP -------------------------------------------------------------------------------------

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  // Absolute: scheme, host, optional port, path and query ("https://vorsel.app/api/v1/me").
  std::string url;
  HttpHeaders headers;
  std::string body;
  // The call is aborted once nothing has moved for this long: setting up the connection (resolve,
  // connect, handshake) must finish within it, and every chunk written or read starts it over.
  std::chrono::milliseconds timeout{30'000};
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;  // names in lower case
  std::string body;

  // The first header of that name (compared without regard to case), or null.
  const std::string* header(std::string_view name) const;
  bool ok() const { return status >= 200 && status < 300; }
};

// A response, or the network failure that kept one from arriving (its message in `error`).
struct HttpOutcome {
  std::optional<HttpResponse> response;
  std::string error;
  bool timedOut = false;  // no response because the time-out passed without progress

  static HttpOutcome failure(std::string message) { return {std::nullopt, std::move(message)}; }
  static HttpOutcome of(HttpResponse response) { return {std::move(response), {}}; }
};

class HttpClient {
 public:
  using Done = std::function<void(HttpOutcome)>;
  virtual ~HttpClient() = default;
  // Sends one request; `done` runs exactly once on the engine loop.
  virtual void send(HttpRequest request, Done done) = 0;
};

// ---- WebSocket --------------------------------------------------------------------------------

// What a socket reports. Each runs on the engine loop; `closed` runs once, also when the socket
// never opened, and nothing runs after it or after the owner called `close`.
struct WebSocketHandlers {
  std::function<void()> opened;
  std::function<void(std::string text)> message;
  std::function<void(std::string reason)> closed;
};

class WebSocket {
 public:
  virtual ~WebSocket() = default;
  // Queues a text frame; frames go out in order. Ignored when the socket is not open.
  virtual void send(std::string text) = 0;
  // Closes the socket; no handler runs from now on.
  virtual void close() = 0;
};

class WebSocketClient {
 public:
  virtual ~WebSocketClient() = default;
  // Starts connecting to a "ws:" or "wss:" address. Dropping the returned socket closes it.
  virtual std::shared_ptr<WebSocket> connect(std::string url, WebSocketHandlers handlers) = 0;
};

// ---- Timers -----------------------------------------------------------------------------------

// One restartable one-shot timer. Destroying it cancels it.
class Timer {
 public:
  virtual ~Timer() = default;
  // Fires `task` once after `delayMs`, replacing whatever was scheduled before.
  virtual void start(std::int64_t delayMs, std::function<void()> task) = 0;
  virtual void cancel() = 0;
  virtual bool pending() const = 0;
};

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual std::unique_ptr<Timer> makeTimer() = 0;
};

// Timers on an io_context (the engine loop): tasks run there.
class AsioScheduler final : public Scheduler {
 public:
  explicit AsioScheduler(boost::asio::io_context& loop) : loop_(loop) {}
  std::unique_ptr<Timer> makeTimer() override;

 private:
  boost::asio::io_context& loop_;
};

// Timers that fire only from `advance`, which moves the clock on and runs every task that falls due
// on the way, in time order (ties in the order they were started). Single-threaded.
class ManualScheduler final : public Scheduler {
 public:
  explicit ManualScheduler(ManualClock& clock) : clock_(clock) {}
  ~ManualScheduler() override;
  std::unique_ptr<Timer> makeTimer() override;

  void advance(std::int64_t ms);
  // The delay until the earliest pending task, if any.
  std::optional<std::int64_t> nextDelay() const;
  // Delays from now of every pending task, in time order.
  std::vector<std::int64_t> pendingDelays() const;
  ManualClock& clock() { return clock_; }

 private:
  class ManualTimer;
  struct Entry {
    std::int64_t dueMs;
    std::uint64_t order;
  };
  ManualClock& clock_;
  std::uint64_t counter_ = 0;
  std::map<ManualTimer*, Entry> active_;
  // Every timer made and not yet destroyed: a timer may outlive its scheduler.
  std::set<ManualTimer*> timers_;
  friend class ManualTimer;
};

// A number in [0, 1): the random factor of every back-off delay.
using RandomUnit = std::function<double()>;
RandomUnit systemRandomUnit();

}  // namespace vorsel
