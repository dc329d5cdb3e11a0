// The realtime channel: a WebSocket on which the service says when to pull, and the slow poll
// that stands in while the channel is down.
//
// On open the channel sends "auth " + the session token (when one is stored) and then "ping" every
// 25 s. Frames: "pong" is ignored; {type "ready"} resets the reconnect counter, marks the channel
// ready and runs the ready action; {type "poke", workspaceId, version} and {type "appearance"} run
// theirs; anything else is ignored. When the socket closes (or never opens) the channel reconnects
// after min(30 s, 1 s * 2^attempt) for the first six attempts in a row and 600 s from the seventh
// on, each times a random factor in [0.5, 1).
//
// The poll runs every 30 s and does nothing while the channel is ready; while the window is hidden
// it runs at most once per 300 s.
//
// Threads: engine loop only.
#pragma once

#include "clock/clock.h"
#include "sync/transport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorsel {

namespace realtime_timing {
inline constexpr std::int64_t kPing = 25'000;
inline constexpr std::int64_t kReconnectBase = 1'000;
inline constexpr std::int64_t kReconnectCap = 30'000;
inline constexpr std::int64_t kReconnectSlow = 600'000;
inline constexpr int kFastAttempts = 6;
inline constexpr std::int64_t kPoll = 30'000;
inline constexpr std::int64_t kHiddenPoll = 300'000;
}  // namespace realtime_timing

// The delay before reconnect attempt `attempt` (0 for the first after a drop).
std::int64_t reconnectDelayMs(int attempt, double random);

// The realtime address of a service origin: its path "/api/v1/realtime" with "wss:" for "https:"
// and "ws:" otherwise.
std::string realtimeUrl(std::string_view origin);

struct RealtimeActions {
  std::function<void()> ready;
  std::function<void(const std::string& workspaceId, std::int64_t version)> poke;
  std::function<void()> appearance;
  std::function<void()> poll;
};

struct RealtimeOptions {
  std::string url;
  std::shared_ptr<WebSocketClient> client;
  Scheduler* scheduler = nullptr;
  const Clock* clock = &SystemClock::instance();
  RandomUnit random;  // systemRandomUnit() when unset
  // The session token to authenticate with, read at every connect; nothing when none is stored.
  std::function<std::optional<std::string>()> token;
  // Whether the window is hidden at the moment (the poll slows down then).
  std::function<bool()> hidden;
  RealtimeActions actions;
};

class RealtimeChannel : public std::enable_shared_from_this<RealtimeChannel> {
 public:
  static std::shared_ptr<RealtimeChannel> create(RealtimeOptions options);
  ~RealtimeChannel();
  RealtimeChannel(const RealtimeChannel&) = delete;
  RealtimeChannel& operator=(const RealtimeChannel&) = delete;

  // Connects and starts the poll.
  void start();
  // Stops the timers and the poll and closes the socket; the channel never reconnects.
  void dispose();

  bool ready() const { return ready_; }
  bool open() const { return open_; }
  // Reconnects in a row since the last "ready".
  int attempt() const { return attempt_; }

 private:
  explicit RealtimeChannel(RealtimeOptions options);
  void connect();
  void opened();
  void received(const std::string& text);
  void closed();
  void schedulePing();
  void schedulePoll();
  void pollDue();

  RealtimeOptions options_;
  std::shared_ptr<WebSocket> socket_;
  std::unique_ptr<Timer> pingTimer_;
  std::unique_ptr<Timer> reconnectTimer_;
  std::unique_ptr<Timer> pollTimer_;
  std::optional<std::int64_t> lastPollMs_;
  std::uint64_t generation_ = 0;  // tells handlers of an old socket from the current one
  int attempt_ = 0;
  bool ready_ = false;
  bool open_ = false;
  bool started_ = false;
  bool disposed_ = false;
};

}  // namespace vorsel
