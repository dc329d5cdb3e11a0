/*
 * Runs the realtime WebSocket and the fallback poll for one channel, on timers made by the given
 * scheduler. start arms the poll and calls connect. Each socket's opened, message and closed
 * events come back through handlers that check the channel's generation, so only the newest socket
 * acts. A drop clears the open and ready flags and arms the reconnect timer, with a backoff
 * counted in attempt_ that a "ready" frame resets. dispose cancels all three timers; the poll only
 * acts while the channel is not ready.
 */
#include "sync/realtime.h"

#include "sync/contract.h"

#include <algorithm>
#include <cmath>

namespace vorsel {

// With random in [0, 1) the factor is in [0.5, 1). Example: attempt 3 with random 0.5 gives
// min(30000, 1000 * 8) = 8000, times 0.75 = 6000 ms. Attempt 5 is capped at 30000, and attempt 6
// and later start from 600000.
std::int64_t reconnectDelayMs(int attempt, double random) {
  using namespace realtime_timing;
  double base = static_cast<double>(kReconnectSlow);
  if (attempt < kFastAttempts)
    base = std::min(static_cast<double>(kReconnectCap), kReconnectBase * std::ldexp(1.0, attempt));
  return std::llround(base * (0.5 + random / 2));
}

std::string realtimeUrl(std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  std::string_view rest = origin;
  std::string scheme = "ws://";
  if (rest.starts_with("https://")) {
    scheme = "wss://";
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  }
  return scheme + std::string(rest) + std::string(contract::paths::kRealtime);
}

// The constructor is private, so every channel is owned by a shared_ptr, which the weak_from_this
// calls in connect and the timer callbacks need.
std::shared_ptr<RealtimeChannel> RealtimeChannel::create(RealtimeOptions options) {
  return std::shared_ptr<RealtimeChannel>(new RealtimeChannel(std::move(options)));
}

RealtimeChannel::RealtimeChannel(RealtimeOptions options) : options_(std::move(options)) {
  // Throws when either is missing. Clock and random fall back to the system ones, and the three
  // timers are made once and reused across every connect.
  if (!options_.client || !options_.scheduler)
    throw std::invalid_argument("A realtime channel needs a socket client and a scheduler");
  if (!options_.clock) options_.clock = &SystemClock::instance();
  if (!options_.random) options_.random = systemRandomUnit();
  pingTimer_ = options_.scheduler->makeTimer();
  reconnectTimer_ = options_.scheduler->makeTimer();
  pollTimer_ = options_.scheduler->makeTimer();
}

RealtimeChannel::~RealtimeChannel() {
  if (socket_) socket_->close();
}

void RealtimeChannel::start() {
  // Repeat calls and calls after dispose do nothing; the poll is armed before the first connect.
  if (started_ || disposed_) return;
  started_ = true;
  schedulePoll();
  connect();
}

void RealtimeChannel::dispose() {
  disposed_ = true;
  ready_ = false;
  open_ = false;
  // Bumping the generation makes every handler of the current socket return without acting,
  // including a closed event that the close below may bring, so that close cannot arm a reconnect.
  ++generation_;
  pingTimer_->cancel();
  reconnectTimer_->cancel();
  pollTimer_->cancel();
  if (auto socket = std::exchange(socket_, nullptr)) socket->close();
}

void RealtimeChannel::connect() {
  if (disposed_) return;
  // Each connect gets a new generation. current() yields the channel only while this socket is
  // still the newest and the channel is not disposed, so late events from a replaced socket are
  // dropped. Because handlers hold only a weak pointer, they never keep the channel alive.
  std::uint64_t generation = ++generation_;
  std::weak_ptr<RealtimeChannel> weak = weak_from_this();
  auto current = [weak, generation]() -> std::shared_ptr<RealtimeChannel> {
    auto self = weak.lock();
    return self && self->generation_ == generation && !self->disposed_ ? self : nullptr;
  };
  WebSocketHandlers handlers;
  handlers.opened = [current] {
    if (auto self = current()) self->opened();
  };
  handlers.message = [current](std::string text) {
    if (auto self = current()) self->received(text);
  };
  handlers.closed = [current](std::string) {
    if (auto self = current()) self->closed();
  };
  socket_ = options_.client->connect(options_.url, std::move(handlers));
}

void RealtimeChannel::opened() {
  open_ = true;
  // The token is read at each open. Nothing is sent when no token function is set, or when it
  // returns nothing or empty text.
  if (options_.token)
    if (auto token = options_.token(); token && !token->empty())
      socket_->send(std::string(contract::realtime::kAuthPrefix) + *token);
  schedulePing();
}

void RealtimeChannel::schedulePing() {
  std::weak_ptr<RealtimeChannel> weak = weak_from_this();
  // Each tick sends one ping and re-arms itself. The chain stops once the channel is not open or
  // has no socket, and closed() also cancels it.
  pingTimer_->start(realtime_timing::kPing, [weak] {
    auto self = weak.lock();
    if (!self || !self->open_ || !self->socket_) return;
    self->socket_->send(std::string(contract::realtime::kPing));
    self->schedulePing();
  });
}

void RealtimeChannel::received(const std::string& text) {
  // Pong is matched as plain text before any JSON parse; frames that do not parse as one of the
  // messages are ignored.
  if (text == contract::realtime::kPong) return;
  auto message = contract::parseRealtimeFrame(text);
  if (!message) return;
  if (message->type == contract::realtime::kReady) {
    // Resetting here means the next drop reconnects from the 1 s step again.
    attempt_ = 0;
    ready_ = true;
    if (options_.actions.ready) options_.actions.ready();
  } else if (message->type == contract::realtime::kPoke) {
    if (options_.actions.poke) options_.actions.poke(message->workspaceId, message->version);
  } else if (message->type == contract::realtime::kAppearance) {
    if (options_.actions.appearance) options_.actions.appearance();
  }
}

void RealtimeChannel::closed() {
  ready_ = false;
  open_ = false;
  pingTimer_->cancel();
  socket_.reset();
  if (disposed_) return;
  // The delay uses the count before the increment. The first drop waits on attempt 0 (0.5 to 1 s),
  // and a socket that keeps failing without a ready frame climbs through 1, 2, 4 s and so on. This
  // also runs when a socket closes without ever having opened.
  std::int64_t delay = reconnectDelayMs(attempt_, options_.random());
  ++attempt_;
  std::weak_ptr<RealtimeChannel> weak = weak_from_this();
  reconnectTimer_->start(delay, [weak] {
    if (auto self = weak.lock()) self->connect();
  });
}

void RealtimeChannel::schedulePoll() {
  std::weak_ptr<RealtimeChannel> weak = weak_from_this();
  // The next tick is armed before pollDue runs, so the 30 s cycle goes on whatever the poll action
  // does.
  pollTimer_->start(realtime_timing::kPoll, [weak] {
    auto self = weak.lock();
    if (!self || self->disposed_) return;
    self->schedulePoll();
    self->pollDue();
  });
}

void RealtimeChannel::pollDue() {
  // Nothing is polled while the service can poke.
  if (ready_) return;
  std::int64_t now = options_.clock->nowMs();
  bool hidden = options_.hidden && options_.hidden();
  // Example while hidden: after a poll at 0, the ticks at 30 s through 270 s return here and the
  // tick at 300 s polls. The first tick always polls, because lastPollMs_ is still empty.
  if (hidden && lastPollMs_ && now - *lastPollMs_ < realtime_timing::kHiddenPoll) return;
  lastPollMs_ = now;
  if (options_.actions.poll) options_.actions.poll();
}

}  // namespace vorsel
