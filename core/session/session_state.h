// Who is signed in: the session client's answer, the local copy of the last user, and the state
// the screens see.
//
// The session client (calls under "/api/auth") says who the token belongs to. Its answer becomes
// the session state: a user is remembered under "vorsel:session-user" (and "vorsel:had-account"
// is set), so that the next start without network still knows them; "nobody" forgets them. While
// the client is still asking, or after asking failed, the remembered user stands in (`offline`
// true after a failure).
//
// Threads: engine loop.
#pragma once

#include "prefs/local_keys.h"
#include "session/api_client.h"
#include "session/platform_events.h"

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vorsel {

namespace session_keys {
inline constexpr std::string_view kDevice = "vorsel.device";
inline constexpr std::string_view kSessionUser = "vorsel:session-user";
inline constexpr std::string_view kHadAccount = "vorsel:had-account";
}  // namespace session_keys

// The device id: a random UUID version 4 made on first use and kept under "vorsel.device". When
// the storage cannot keep it, an id made for this run is used.
std::string deviceId(LocalKeyStore* local);

struct SessionUser {
  std::string id;
  std::string name;
  std::string email;
  std::optional<std::string> locale;
  std::optional<std::string> timezone;

  // {id, name, email}
  json::object toJson() const;
};

// The user of a session answer or of the stored copy; nothing when the shape is wrong.
std::optional<SessionUser> parseSessionUser(const json::value& value);

// What the session client knows at the moment.
struct SessionAnswer {
  enum class Kind { Asking, User, Nobody, Failed };
  Kind kind = Kind::Asking;
  SessionUser user;  // with Kind::User
};

struct SessionState {
  enum class Kind { Loading, SignedOut, SignedIn };
  Kind kind = Kind::Loading;
  std::optional<SessionUser> user;  // with SignedIn
  bool offline = false;             // the user comes from the local copy after asking failed

  // {state: "loading" | "signed-out" | "signed-in", user?, offline}
  json::object toJson() const;
  bool operator==(const SessionState& other) const;
};

// Derives the state from an answer, writing or removing the local copy as the answer says.
SessionState deriveSessionState(const SessionAnswer& answer, LocalKeyStore* local);

// The session client: the session calls under "/api/auth".
class SessionClient {
 public:
  explicit SessionClient(std::shared_ptr<ApiClient> api) : api_(std::move(api)) {}

  // GET "/get-session": a user, nobody (a null or user-less body), or a failure.
  void getSession(std::function<void(SessionAnswer)> done);
  // POST "/sign-out"; `done` gets whether the session is over on the service: it answered with
  // success, or refused the token as unauthenticated.
  void signOut(std::function<void(bool)> done);
  // POST "/request-password-reset" with {email, redirectTo}.
  void requestPasswordReset(std::string email, std::string redirectTo, std::function<void(HttpOutcome)> done);
  // POST "/reset-password" with {newPassword, token}.
  void resetPassword(std::string newPassword, std::string token, std::function<void(HttpOutcome)> done);

 private:
  std::shared_ptr<ApiClient> api_;
};

// Keeps the session state current (the client and the local store must outlive it): asks the session client on `refresh` and on the events that
// call for it (the window shown again, at most once every 5 s; the network back; another window
// signing in or out; a sign-in just verified), and tells listeners when the state changes.
class SessionWatcher {
 public:
  static constexpr std::int64_t kVisibleRefreshMs = 5'000;

  SessionWatcher(SessionClient& client, LocalKeyStore* local, const Clock& clock);
  ~SessionWatcher();

  const SessionState& state() const { return state_; }
  std::function<void()> subscribe(std::function<void(const SessionState&)> listener);

  // Asks again now (network back, another window signed in or out, sign-in verified, sign-out).
  // `answered`, when given, runs once the answer has been applied (also when the state stayed the
  // same, and also when a newer question overtook this one).
  void refresh(std::function<void(const SessionState&)> answered = {});
  // The window became visible: asks again unless it asked less than 5 s ago.
  void windowVisible();
  // Follows the platform: visible again and network back ask again (as above). The events must
  // outlive the watcher or be detached first with the returned function.
  std::function<void()> follow(PlatformEvents& platform);

 private:
  void apply(SessionAnswer answer);

  SessionClient& client_;
  LocalKeyStore* local_;
  const Clock& clock_;
  SessionAnswer answer_;
  SessionState state_;
  std::optional<std::int64_t> lastAskedMs_;
  std::uint64_t asking_ = 0;  // the newest question; older answers are dropped
  std::shared_ptr<bool> alive_;
  std::map<std::uint64_t, std::function<void(const SessionState&)>> listeners_;
  std::uint64_t nextListener_ = 0;
};

}  // namespace vorsel
