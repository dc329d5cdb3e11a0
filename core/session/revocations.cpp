/*
 * Keeps a persisted list of session tokens still to be signed out and retries POST "/sign-out" for
 * them with doubling delays. Each entry records its origin. This instance sends and counts only
 * its own origin's entries but rewrites the whole list, so entries for other origins are kept.
 * add() queues a token and schedules a round; round() sends one call per distinct token;
 * finished() removes ended tokens and, after the last reply, either reruns or reschedules. Coming
 * online triggers retry(), and callbacks hold weak pointers, so replies that arrive after
 * destruction are dropped.
 */
#include "session/revocations.h"

#include <boost/json.hpp>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

namespace vorsel {

namespace {

constexpr std::string_view kSignOut = "/sign-out";

std::string trimOrigin(std::string origin) {
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

struct Waiting {
  std::string origin;
  std::string token;
};

// The slot holds a JSON array of {"origin", "token"}; anything else reads as an empty list.
std::vector<Waiting> readList(const TokenStore& slot) {
  std::vector<Waiting> list;
  auto text = slot.get();
  if (!text) return list;
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(*text, ec);
  if (ec || !v.is_array()) return list;
  for (const auto& item : v.get_array()) {
    const auto* o = item.if_object();
    if (!o) continue;
    const auto* origin = o->if_contains("origin");
    const auto* token = o->if_contains("token");
    // Entries with a missing, non-string or empty token are skipped, so an empty token is never
    // sent.
    if (!origin || !origin->is_string() || !token || !token->is_string() || token->get_string().empty()) continue;
    list.push_back({std::string(origin->get_string()), std::string(token->get_string())});
  }
  return list;
}

// An empty list removes the slot instead of storing an empty array.
void writeList(TokenStore& slot, const std::vector<Waiting>& list) {
  if (list.empty()) return slot.remove();
  boost::json::array a;
  for (const auto& w : list) a.push_back(boost::json::object{{"origin", w.origin}, {"token", w.token}});
  slot.set(boost::json::serialize(a));
}

}  // namespace

std::shared_ptr<PendingRevocations> PendingRevocations::create(PendingRevocationsOptions options) {
  // Held in a shared_ptr from the start because round() and schedule() call weak_from_this.
  auto self = std::shared_ptr<PendingRevocations>(new PendingRevocations(std::move(options)));
  if (self->options_.platform) {
    std::weak_ptr<PendingRevocations> weak = self;
    // Only Online triggers a retry, and the weak pointer keeps the subscription from extending the
    // object's life.
    self->unsubscribe_ = self->options_.platform->subscribe([weak](PlatformEvent event) {
      if (event != PlatformEvent::Online) return;
      if (auto s = weak.lock()) s->retry();
    });
  }
  return self;
}

PendingRevocations::PendingRevocations(PendingRevocationsOptions options) : options_(std::move(options)) {
  if (!options_.slot || !options_.api || !options_.scheduler)
    throw std::invalid_argument("Pending revocations need a slot, a client and a scheduler");
  // Entries are matched by exact origin string, so trimming keeps "host/" and "host" from becoming
  // separate queues.
  options_.origin = trimOrigin(std::move(options_.origin));
  timer_ = options_.scheduler->makeTimer();
}

PendingRevocations::~PendingRevocations() {
  if (unsubscribe_) unsubscribe_();
}

void PendingRevocations::add(const std::string& token) {
  if (token.empty()) return;
  auto list = readList(*options_.slot);
  // Re-adding a token moves it to the end. Beyond kMaxWaiting entries the oldest are dropped,
  // whatever their origin.
  std::erase_if(list, [&](const Waiting& w) { return w.token == token; });
  list.push_back({options_.origin, token});
  if (list.size() > kMaxWaiting) list.erase(list.begin(), list.end() - kMaxWaiting);
  writeList(*options_.slot, list);
  // A new token resets the backoff. If calls are in flight, the round is not scheduled here;
  // finished() does that after the last reply.
  delayMs_ = kFirstDelayMs;
  if (inFlight_ == 0) schedule();
}

std::size_t PendingRevocations::waiting() const {
  auto list = readList(*options_.slot);
  return static_cast<std::size_t>(
      std::count_if(list.begin(), list.end(), [&](const Waiting& w) { return w.origin == options_.origin; }));
}

void PendingRevocations::retry() {
  // While calls are outstanding the request is only noted, and finished() starts a new round once
  // the last reply arrives.
  if (inFlight_ > 0) {
    again_ = true;
    return;
  }
  round();
}

void PendingRevocations::round() {
  // Cancelling first keeps a pending scheduled round from firing alongside this one.
  timer_->cancel();
  again_ = false;
  // The set collapses duplicates, so each token gets one call and inFlight_ equals the number of
  // replies expected.
  std::set<std::string> tokens;
  for (const auto& w : readList(*options_.slot))
    if (w.origin == options_.origin) tokens.insert(w.token);
  if (tokens.empty()) {
    delayMs_ = kFirstDelayMs;
    return;
  }
  inFlight_ = tokens.size();
  std::weak_ptr<PendingRevocations> weak = weak_from_this();
  for (const auto& token : tokens) {
    options_.api->sessionCallAs(token, "POST", kSignOut, boost::json::value(boost::json::object()), [weak, token](HttpOutcome outcome) {
      auto self = weak.lock();
      if (!self) return;
      // A refusal as unauthenticated means the service no longer knows the session either.
      bool ended = outcome.response && (outcome.response->ok() || outcome.response->status == 401);
      // A network failure or any other status keeps the token for a later round.
      self->finished(token, ended);
    });
  }
}

void PendingRevocations::finished(const std::string& token, bool ended) {
  if (ended) {
    auto list = readList(*options_.slot);
    std::erase_if(list, [&](const Waiting& w) { return w.origin == options_.origin && w.token == token; });
    writeList(*options_.slot, list);
  }
  if (inFlight_ > 0) --inFlight_;
  if (inFlight_ > 0) return;
  if (again_) return round();
  // Entries of this origin still waiting, including ones added during the round, are retried after
  // the current delay.
  if (waiting() > 0)
    schedule();
  else
    delayMs_ = kFirstDelayMs;
}

void PendingRevocations::schedule() {
  std::weak_ptr<PendingRevocations> weak = weak_from_this();
  timer_->start(delayMs_, [weak] {
    if (auto self = weak.lock()) self->round();
  });
  // The timer uses the delay before it is doubled, capped at kMaxDelayMs. Starting from
  // kFirstDelayMs = d, successive rounds wait d, 2d, 4d and so on until the cap.
  delayMs_ = std::min(delayMs_ * 2, kMaxDelayMs);
}

}  // namespace vorsel
