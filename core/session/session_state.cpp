/*
 * Turns the session client's answers into the state the screens see, using the key store as a
 * local copy of the last user. `SessionClient` wraps the "/api/auth" calls into answers;
 * `SessionWatcher` asks through it, drops answers to outdated questions, runs `deriveSessionState`
 * (which also writes or removes the local copy) and tells listeners only when the derived state
 * differs. A shared `alive_` flag lets callbacks and unsubscribe functions that outlive the
 * watcher do nothing.
 */
#include "session/session_state.h"

#include "model/ids.h"

namespace vorsel {

namespace {

// A present key whose value is not a string reads as missing, the same as an absent key.
const json::string* textField(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? &v->get_string() : nullptr;
}

}  // namespace

std::string deviceId(LocalKeyStore* local) {
  // Made once per process, so every call in this run agrees when the store is missing or cannot
  // keep an id.
  static const std::string runId = newDeviceId();
  if (!local) return runId;
  if (auto stored = local->get(session_keys::kDevice); stored && !stored->empty()) return *stored;
  std::string made = newDeviceId();
  // On a failed write the per-run id is returned instead of `made`, so a later call in the same
  // run does not hand out a second, different id.
  if (!local->set(session_keys::kDevice, made)) return runId;
  return made;
}

json::object SessionUser::toJson() const { return {{"id", id}, {"name", name}, {"email", email}}; }

std::optional<SessionUser> parseSessionUser(const json::value& value) {
  const auto* o = value.if_object();
  if (!o) return std::nullopt;
  const auto* id = textField(*o, "id");
  // Only a non-empty string id is required; name and email stay empty when missing or not text,
  // and locale and timezone stay unset.
  if (!id || id->empty()) return std::nullopt;
  SessionUser user;
  user.id = std::string(*id);
  if (const auto* name = textField(*o, "name")) user.name = std::string(*name);
  if (const auto* email = textField(*o, "email")) user.email = std::string(*email);
  if (const auto* locale = textField(*o, "locale")) user.locale = std::string(*locale);
  if (const auto* timezone = textField(*o, "timezone")) user.timezone = std::string(*timezone);
  return user;
}

json::object SessionState::toJson() const {
  std::string_view name = kind == Kind::Loading ? "loading" : kind == Kind::SignedOut ? "signed-out" : "signed-in";
  json::object o{{"state", name}, {"offline", offline}};
  if (user) o["user"] = user->toJson();
  return o;
}

bool SessionState::operator==(const SessionState& other) const {
  if (kind != other.kind || offline != other.offline || user.has_value() != other.user.has_value()) return false;
  // Only id, name and email are compared, so a change of locale or timezone alone does not count
  // as a change and `apply` tells no listener.
  return !user || (user->id == other.user->id && user->name == other.user->name && user->email == other.user->email);
}

SessionState deriveSessionState(const SessionAnswer& answer, LocalKeyStore* local) {
  using Answer = SessionAnswer::Kind;
  SessionState state;
  switch (answer.kind) {
    case Answer::User:
      if (local) {
        local->set(session_keys::kSessionUser, json::serialize(answer.user.toJson()));
        local->set(session_keys::kHadAccount, "1");
      }
      state.kind = SessionState::Kind::SignedIn;
      state.user = answer.user;
      return state;
    case Answer::Nobody:
      if (local) local->remove(session_keys::kSessionUser);
      state.kind = SessionState::Kind::SignedOut;
      return state;
    case Answer::Asking:
    case Answer::Failed:
      break;
  }
  // Asking and Failed fall back to the remembered user; without a parseable copy, Asking gives
  // Loading and Failed gives SignedOut.
  std::optional<SessionUser> remembered;
  if (local)
    if (auto text = local->get(session_keys::kSessionUser)) {
      boost::system::error_code ec;
      json::value v = json::parse(*text, ec);
      if (!ec) remembered = parseSessionUser(v);
    }
  if (remembered) {
    state.kind = SessionState::Kind::SignedIn;
    state.user = std::move(remembered);
    state.offline = answer.kind == Answer::Failed;
  } else {
    state.kind = answer.kind == Answer::Asking ? SessionState::Kind::Loading : SessionState::Kind::SignedOut;
  }
  return state;
}

// ---- SessionClient ------------------------------------------------------------------------------

void SessionClient::getSession(std::function<void(SessionAnswer)> done) {
  api_->sessionCall("GET", "/get-session", std::nullopt, [done = std::move(done)](HttpOutcome outcome) {
    SessionAnswer answer;
    answer.kind = SessionAnswer::Kind::Failed;
    // Starts as Failed, so a missing response, a non-success status or an unparseable body all end
    // as Failed.
    if (outcome.response && outcome.response->ok()) {
      boost::system::error_code ec;
      json::value v = json::parse(outcome.response->body, ec);
      if (!ec) {
        const json::value* user = v.is_object() ? v.get_object().if_contains("user") : nullptr;
        std::optional<SessionUser> parsed = user ? parseSessionUser(*user) : std::nullopt;
        if (parsed) {
          answer.kind = SessionAnswer::Kind::User;
          answer.user = std::move(*parsed);
        } else if (v.is_null() || (v.is_object() && (!user || user->is_null()))) {
          answer.kind = SessionAnswer::Kind::Nobody;
        }
      }
    }
    done(std::move(answer));
  });
}

void SessionClient::signOut(std::function<void(bool)> done) {
  api_->sessionCall("POST", "/sign-out", json::object(), [done = std::move(done)](HttpOutcome outcome) {
    // A 401 counts as the session being over; without any response (no network) the result is
    // false.
    done(outcome.response && (outcome.response->ok() || outcome.response->status == 401));
  });
}

void SessionClient::requestPasswordReset(std::string email, std::string redirectTo,
                                         std::function<void(HttpOutcome)> done) {
  api_->sessionCall("POST", "/request-password-reset",
                   json::object{{"email", std::move(email)}, {"redirectTo", std::move(redirectTo)}}, std::move(done));
}

void SessionClient::resetPassword(std::string newPassword, std::string token, std::function<void(HttpOutcome)> done) {
  api_->sessionCall("POST", "/reset-password",
                   json::object{{"newPassword", std::move(newPassword)}, {"token", std::move(token)}}, std::move(done));
}

// ---- SessionWatcher -----------------------------------------------------------------------------

SessionWatcher::SessionWatcher(SessionClient& client, LocalKeyStore* local, const Clock& clock)
    : client_(client), local_(local), clock_(clock), alive_(std::make_shared<bool>(true)) {
  // `answer_` starts as Asking, so the first state is the remembered user (not offline) or
  // Loading.
  state_ = deriveSessionState(answer_, local_);
}

SessionWatcher::~SessionWatcher() { *alive_ = false; }

std::function<void()> SessionWatcher::subscribe(std::function<void(const SessionState&)> listener) {
  std::uint64_t id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  std::weak_ptr<bool> alive = alive_;
  // Erases only while the watcher lives; ids are never reused, so calling it twice is harmless.
  return [this, alive, id] {
    if (auto a = alive.lock(); a && *a) listeners_.erase(id);
  };
}

void SessionWatcher::refresh(std::function<void(const SessionState&)> answered) {
  lastAskedMs_ = clock_.nowMs();
  // Each call takes a new number; the callback applies its answer only if no later `refresh`
  // started meanwhile, yet still runs `answered` with the current state.
  std::uint64_t question = ++asking_;
  std::weak_ptr<bool> alive = alive_;
  client_.getSession([this, alive, question, answered = std::move(answered)](SessionAnswer answer) {
    auto a = alive.lock();
    if (!a || !*a) return;
    if (question == asking_) apply(std::move(answer));
    if (answered) answered(state_);
  });
}

void SessionWatcher::windowVisible() {
  // Example: asked at 10 000 ms and shown again at 13 000 ms, 3 000 < 5 000 so no new question is
  // sent.
  if (lastAskedMs_ && clock_.nowMs() - *lastAskedMs_ < kVisibleRefreshMs) return;
  refresh();
}

std::function<void()> SessionWatcher::follow(PlatformEvents& platform) {
  std::weak_ptr<bool> alive = alive_;
  return platform.subscribe([this, alive](PlatformEvent event) {
    auto a = alive.lock();
    if (!a || !*a) return;
    if (event == PlatformEvent::Visible) windowVisible();
    if (event == PlatformEvent::Online) refresh();
  });
}

void SessionWatcher::apply(SessionAnswer answer) {
  answer_ = std::move(answer);
  SessionState next = deriveSessionState(answer_, local_);
  if (next == state_) return;
  state_ = std::move(next);
  // Ids are copied first so a listener may unsubscribe itself or others during the loop; removed
  // ones are skipped by the lookup, and ones added now are not called this round.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, listener] : listeners_) ids.push_back(id);
  for (auto id : ids)
    if (auto it = listeners_.find(id); it != listeners_.end()) it->second(state_);
}

}  // namespace vorsel
