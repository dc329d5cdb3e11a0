// Sign-in, sign-up and the account's own changes, as the screens ask for them.
//
// Sign-in and sign-up take two steps: e-mail and password (plus the profile fields for sign-up)
// make the service mail a 6-digit code, and the code confirms. A service that needs no code answers
// the first step with `codeless`, and the device confirms at once with a placeholder code. Every
// change of password or e-mail and the deletion of the account is confirmed with a mailed code too;
// a forgotten password is reset through a mailed link.
//
// The step a window is in survives a reload for 15 minutes: the first step returns a pending record
// {mode, email, name, at} that the window keeps in its session storage (never the password), and
// `auth.pending` tells whether a kept record is still good for a screen. A sign-up's record also
// keeps the username, which the confirming step sends again.
//
// Every failure is a VorselError whose message is the text the screen shows, in the interface
// language: the service's rule word picks it (`authMessageKey`), and checks the device makes before
// any request come first. Nothing is retried on its own.
//
// Threads: `AccountCalls` lives on the engine loop; its calls and their replies run there. The free
// functions are pure and safe anywhere.
#pragma once

#include "clock/clock.h"
#include "i18n/i18n.h"
#include "model/errors.h"
#include "model/record.h"
#include "session/account_session.h"
#include "session/api_client.h"
#include "session/me.h"
#include "session/session_state.h"

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class LocaleStore;
class LocalKeyStore;

namespace account_keys {
// The window's session storage key of the pending record.
inline constexpr std::string_view kPendingAuth = "vorsel:pending-auth";
}  // namespace account_keys

inline constexpr std::int64_t kPendingAuthLifetimeMs = 900'000;
inline constexpr std::string_view kCodelessCode = "000000";
inline constexpr std::size_t kMinPasswordLength = 8;
inline constexpr std::size_t kMaxUsernameLength = 30;
inline constexpr std::size_t kMaxNameLength = 100;

// ---- Rules ------------------------------------------------------------------------------------

// Characters of a text (code points of its UTF-8).
std::size_t textLength(std::string_view text);
// The text without leading and trailing white space.
std::string trimText(std::string_view text);

// A sign-in step a window is in.
struct PendingAuth {
  std::string mode;  // "signin" or "signup"
  std::string email;
  std::string name;
  std::string username;  // sign-up only
  std::int64_t at = 0;   // when the code was asked for, ms since the epoch

  json::object toJson() const;
};

// The kept record when it belongs to `mode` and is younger than 15 minutes at `nowMs`; nothing
// for any other value.
std::optional<PendingAuth> validPendingAuth(const json::value& stored, std::string_view mode, std::int64_t nowMs);

// The username as the service takes it: trimmed, leading "@" removed, lower-cased; nothing when it
// breaks the rule (1 to 30 characters, no white space, no "@").
std::optional<std::string> normalizedUsername(std::string_view typed);

enum class UsernameState { Invalid, Free, Taken, Unknown };
std::string_view usernameStateName(UsernameState state);  // "invalid", "free", "taken", "unknown"
// The line under the username field: `auth.usernameTaken`, `auth.usernameFree`,
// `auth.usernameUnchecked`, or `auth.usernameRules` for every other state.
std::string_view usernameLineKey(UsernameState state);

// The nickname sent with a sign-up: the trimmed nickname, else the e-mail's part before "@", else
// "Vorsel".
std::string signUpName(std::string_view nickname, std::string_view email);

// The dictionary key of the message for a rule word the service returned.
std::string_view authMessageKey(std::string_view rule);

// The sign-up checks made before any request, in order: consent, password length, a username known
// to be taken, a username that breaks the rule. Nothing when all pass; else the dictionary key.
struct SignUpCheck {
  bool consent = false;
  std::string password;
  std::string username;
  std::optional<UsernameState> knownState;  // the last availability answer for this username
};
std::optional<std::string_view> signUpCheckKey(const SignUpCheck& check);

// The checks of a new password typed twice: `auth.weakPassword`, `auth.passwordsDiffer`, or nothing.
std::optional<std::string_view> newPasswordCheckKey(std::string_view password, std::string_view repeat);

// The address of the reset page mailed in the link: the service origin, then "/app/" inside the
// desktop program or "/" elsewhere, then "reset-password".
std::string resetPageAddress(std::string_view serviceOrigin, bool insideDesktop);

// The small in-memory overlay of profile fields changed in this run; its values win over the
// Me record's until the program restarts or the user signs out.
struct ProfileOverlay {
  std::optional<std::string> name;
  std::optional<std::optional<std::string>> username;
  std::optional<std::optional<std::string>> avatarUrl;
};

// {id, name, username, avatarUrl, email, locale, timezone} of `user` with the overlay applied.
json::object profileJson(const MeUser& user, const ProfileOverlay& overlay);

// ---- Calls ------------------------------------------------------------------------------------

using CallReply = std::function<void(json::value result, std::optional<VorselError> error)>;

// An engine call that answers later. `body` holds the raw bytes of a call that sends some.
struct AsyncCall {
  std::string name;
  std::function<void(const json::object& args, const std::optional<std::string>& body, CallReply reply)> run;
};

struct AccountCallsOptions {
  ApiClient* api = nullptr;
  SessionClient* sessionClient = nullptr;
  SessionWatcher* watcher = nullptr;
  std::shared_ptr<AccountSessions> sessions;
  LocaleStore* locale = nullptr;
  LocalKeyStore* local = nullptr;
  const Clock* clock = &SystemClock::instance();
  std::string timeZone;  // sent with a sign-up
  bool insideDesktop = true;
  // The service is the one inside this program: it mails no codes (the code steps are skipped) and
  // writes its letters as files into `localMailDirectory`, where a reset link is read back.
  bool codeless = false;
  std::string localMailDirectory;
  // The profile shown everywhere changed (a new nickname, username or avatar).
  std::function<void(const json::object& profile)> profileChanged;
};

// The account calls (all names area.verb):
//
//   auth.pending           {mode, stored}                         → {pending}
//   auth.signUpStart       {name, username, email, password, consent} → {codeless, pending?, session?}
//   auth.signUpVerify      {name, username, email, password, code}    → {session}
//   auth.signInStart       {email, password}                      → {codeless, pending?, session?}
//   auth.signInVerify      {email, password, code}                → {session}
//   auth.options           {}                                     → {codeless}  (no code steps)
//   auth.requestPasswordReset {email}                             → {message, hint, token?}  (token:
//                             the reset link's, read back from the local service's mail)
//   auth.resetPassword     {token, newPassword, repeat}           → {message}
//   account.usernameCheck  {value}                                → {state, message}
//   account.profile        {}                                     → {profile}
//   account.passwordCode / account.emailCode / account.deleteCode {} → {codeless}
//   account.changePassword {code, newPassword, repeat}            → {message}
//   account.emailNew       {code, newEmail}                       → {email, codeless, message?}
//                             (codeless: the address has switched already)
//   account.changeEmail    {code, newEmail}                       → {message}
//   account.delete         {code}                                 → {} (signed out, local data wiped)
//   account.revokeOtherSessions {}                                → {message}
//   account.changeName     {name}                                 → {message, profile}
//   account.changeUsername {username}                             → {message, profile}
//   account.uploadAvatar   raw JPEG bytes                         → {message, profile}
//   account.removeAvatar   {}                                     → {profile}
//
// `session` is the session state after the sign-in took effect ({state, user, offline}).
class AccountCalls : public std::enable_shared_from_this<AccountCalls> {
 public:
  static std::shared_ptr<AccountCalls> create(AccountCallsOptions options);

  std::vector<AsyncCall> calls();

  // The signed-in user's profile: the open session's Me record, else the stored copy, else the
  // session user, with this run's overlay applied. Null when nobody is signed in.
  json::value profile() const;
  // Forgets the overlay (sign-out, another user).
  void resetOverlay();

 private:
  explicit AccountCalls(AccountCallsOptions options);

  Locale locale() const;
  VorselError failure(std::string_view key, std::string_view code = codes::kValidation, std::string path = {},
                      std::string rule = {}, TextValues values = {}) const;
  VorselError fromApi(const ApiCallError& error) const;

  void start(std::string mode, json::object body, PendingAuth pending, CallReply reply);
  void verify(std::string mode, json::object body, CallReply reply);
  void sessionAfterSignIn(CallReply reply, json::object result);
  void action(std::string_view path, json::object body, std::function<void(json::object)> ok, CallReply reply);
  void checkUsername(const json::object& args, CallReply reply);
  void updateProfileFields(json::object fields, std::function<void(const MeRecord&)> ok,
                           std::function<void(const ApiCallError&)> failed);
  void uploadAvatar(const std::optional<std::string>& body, CallReply reply);
  void removeAvatar(CallReply reply);
  std::optional<std::string> currentUserId() const;
  std::optional<MeUser> currentUser() const;
  void publishProfile();
  ProfileOverlay& overlayFor(const std::string& userId);

  AccountCallsOptions options_;
  ProfileOverlay overlay_;
  std::string overlayUser_;
  // The last availability answers, by normalised username.
  std::map<std::string, UsernameState> usernameAnswers_;
};

}  // namespace vorsel
