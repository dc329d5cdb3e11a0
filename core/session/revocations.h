// Sessions this device signed out of while the service could not be reached.
//
// Signing out asks the service to end the session. When that call gets no answer the device has
// already forgotten the token, but the service would keep honouring it. Such tokens wait here, with
// the origin they were issued for, and are sent to the service's sign-out again: after a growing
// delay (5 s, doubling, at most 10 minutes), whenever the platform reports the network back, and on
// `retry` (the program's start). A token leaves the list once the service answers its sign-out with
// success, or refuses it as unauthenticated (that session is over anyway). Tokens of another origin
// are kept for that origin and never sent here.
//
// The list is as secret as the token itself: it lives in a `TokenStore` slot of its own (the
// keyring or a private file), never in the shared local storage or a log.
//
// Threads: engine loop. The platform events, when given, must outlive this object.
#pragma once

#include "session/api_client.h"
#include "session/platform_events.h"
#include "session/token_store.h"
#include "sync/transport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vorsel {

struct PendingRevocationsOptions {
  // Where the waiting tokens are kept.
  std::shared_ptr<TokenStore> slot;
  // The origin tokens are bound to (the same text the live token store is bound to).
  std::string origin;
  // Sends the sign-out calls (to its current address).
  std::shared_ptr<ApiClient> api;
  Scheduler* scheduler = nullptr;
  // Optional: the network coming back starts a round.
  PlatformEvents* platform = nullptr;
};

class PendingRevocations : public std::enable_shared_from_this<PendingRevocations> {
 public:
  // At most this many tokens wait; the oldest gives way.
  static constexpr std::size_t kMaxWaiting = 32;
  static constexpr std::int64_t kFirstDelayMs = 5'000;
  static constexpr std::int64_t kMaxDelayMs = 600'000;

  static std::shared_ptr<PendingRevocations> create(PendingRevocationsOptions options);
  ~PendingRevocations();
  PendingRevocations(const PendingRevocations&) = delete;
  PendingRevocations& operator=(const PendingRevocations&) = delete;

  // Keeps `token` (issued for this origin) until the service ends its session, and schedules a try.
  void add(const std::string& token);
  // Sends every waiting token of this origin now (joins a round that is already running).
  void retry();
  // Tokens of this origin still waiting.
  std::size_t waiting() const;

 private:
  explicit PendingRevocations(PendingRevocationsOptions options);
  void round();
  void finished(const std::string& token, bool ended);
  void schedule();

  PendingRevocationsOptions options_;
  std::unique_ptr<Timer> timer_;
  std::function<void()> unsubscribe_;
  std::int64_t delayMs_ = kFirstDelayMs;
  std::size_t inFlight_ = 0;
  bool again_ = false;
};

}  // namespace vorsel
