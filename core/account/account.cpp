/*
 * Implements the account and sign-in calls the screen makes by name, plus the text rules they rely
 * on: trimming, code-point counting, username normalisation, mapping service rules to message
 * keys, and building the profile JSON. AccountCalls turns each named call into requests through
 * the API client or the session client and answers through a CallReply, with either a JSON result
 * or a VorselError. It keeps two pieces of shared state: a profile overlay tied to one user id,
 * which profile() lays over the user record, and a map of username availability answers that
 * sign-up consults. Sign-in and sign-up run start then verify, and a codeless start runs verify at
 * once. Every callback holds shared_from_this, so instances must come from create().
 */
#include "account/account.h"

#include "account/local_mail.h"
#include "passcode/passcode.h"

#include "prefs/local_keys.h"
#include "prefs/locale.h"
#include "sync/contract.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vorsel {

namespace {

// Ill-formed UTF-8 comes out of ICU as U+FFFD, which normalizedUsername then refuses.
icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Keeps only the unreserved characters A–Z, a–z, 0–9, '-', '_', '.' and '~'. Every other byte
// becomes '%' plus two upper-case hex digits, the high nibble first. For example, a space (0x20)
// becomes "%20". A two-byte UTF-8 letter becomes two such triples.
std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Returns an empty string when the key is missing or is not a string, so callers cannot tell an
// absent value from an empty one.
std::string argText(const json::object& args, std::string_view key) {
  const auto* v = args.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// True only for a JSON boolean true. The string "true" and the number 1 both read as false.
bool argFlag(const json::object& args, std::string_view key) {
  const auto* v = args.if_contains(key);
  return v && v->is_bool() && v->get_bool();
}

// Whether a service answer says it needs no code ({"codeless": true}).
bool isCodeless(const json::object& answer) {
  const json::value* v = answer.if_contains("codeless");
  return v != nullptr && v->is_bool() && v->get_bool();
}

// A body that does not parse becomes JSON null, so callers' if_object checks fail quietly instead
// of throwing.
json::value parsedBody(const HttpResponse& response) {
  boost::system::error_code ec;
  json::value v = json::parse(response.body, ec);
  return ec ? json::value(nullptr) : v;
}

// Checks for the JPEG start-of-image marker FF D8 followed by FF. A body of three bytes or fewer
// is refused even if it starts with them.
bool looksLikeJpeg(const std::string& bytes) {
  return bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

}  // namespace

// ---- Rules ------------------------------------------------------------------------------------

std::size_t textLength(std::string_view text) {
  // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). For example, "Иван" is 8
  // bytes with 4 lead bytes, so it counts as 4. Password and name limits are measured this way,
  // not in bytes.
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Strips Unicode white space from both ends, stepping by whole code points so a surrogate pair is
// never split. For example, U+00A0 + " Иван\n" becomes "Иван". Text that is all white space
// becomes "".
std::string trimText(std::string_view text) {
  icu::UnicodeString u = toUnicode(text);
  int32_t start = 0;
  int32_t end = u.length();
  while (start < end && u_isUWhiteSpace(u.char32At(start))) start += U16_LENGTH(u.char32At(start));
  while (end > start) {
    // Step back one code point, not one UTF-16 unit, so a trailing supplementary character is
    // tested whole.
    int32_t before = u.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(u.char32At(before))) break;
    end = before;
  }
  return toUtf8(u.tempSubStringBetween(start, end));
}

// The username key is written only when it is non-empty. validPendingAuth reads a missing username
// back as "".
json::object PendingAuth::toJson() const {
  json::object o{{"mode", mode}, {"email", email}, {"name", name}};
  if (!username.empty()) o["username"] = username;
  o["at"] = at;
  return o;
}

// Accepts a stored record only if its mode equals the requested mode, its email is a non-empty
// string and "at" is a number. It is expired once nowMs - at reaches kPendingAuthLifetimeMs, so at
// = 1000 with now = 1000 + lifetime is already refused. An "at" in the future gives a negative age
// and passes. A missing name or username reads back as "".
std::optional<PendingAuth> validPendingAuth(const json::value& stored, std::string_view mode, std::int64_t nowMs) {
  const auto* o = stored.if_object();
  if (!o) return std::nullopt;
  PendingAuth p;
  const auto* m = o->if_contains("mode");
  const auto* email = o->if_contains("email");
  const auto* name = o->if_contains("name");
  const auto* username = o->if_contains("username");
  const auto* at = o->if_contains("at");
  if (!m || !m->is_string() || m->get_string() != mode) return std::nullopt;
  if (!email || !email->is_string() || email->get_string().empty()) return std::nullopt;
  if (!at || !at->is_number()) return std::nullopt;
  boost::system::error_code ec;
  // "at" goes through double, so a fractional millisecond value is truncated toward zero at the
  // cast.
  double atMs = at->to_number<double>(ec);
  if (ec) return std::nullopt;
  p.at = static_cast<std::int64_t>(atMs);
  if (nowMs - p.at >= kPendingAuthLifetimeMs) return std::nullopt;
  p.mode = std::string(mode);
  p.email = std::string(email->get_string());
  p.name = name && name->is_string() ? std::string(name->get_string()) : std::string();
  p.username = username && username->is_string() ? std::string(username->get_string()) : std::string();
  return p;
}

// Trims the text, drops any run of leading '@', and then requires 1 to kMaxUsernameLength code
// points. It refuses white space, '@', control characters and U+FFFD anywhere, then lower-cases
// with Russian locale rules. For example, " @@Ivan " gives "ivan", while "@" alone leaves zero
// code points and gives nullopt. The length is checked before the character scan.
std::optional<std::string> normalizedUsername(std::string_view typed) {
  std::string s = trimText(typed);
  std::size_t i = 0;
  while (i < s.size() && s[i] == '@') ++i;
  icu::UnicodeString u = toUnicode(std::string_view(s).substr(i));
  if (u.isBogus()) return std::nullopt;
  int32_t count = u.countChar32();
  if (count < 1 || count > static_cast<int32_t>(kMaxUsernameLength)) return std::nullopt;
  for (int32_t k = 0; k < u.length();) {
    UChar32 c = u.char32At(k);
    if (u_isUWhiteSpace(c) || c == '@' || u_iscntrl(c) || c == 0xFFFD) return std::nullopt;
    k += U16_LENGTH(c);
  }
  u.toLower(icu::Locale("ru"));
  return toUtf8(u);
}

// This name is sent to the screen as "state". The return after the switch covers values outside
// the four enumerators.
std::string_view usernameStateName(UsernameState state) {
  switch (state) {
    case UsernameState::Invalid: return "invalid";
    case UsernameState::Free: return "free";
    case UsernameState::Taken: return "taken";
    case UsernameState::Unknown: return "unknown";
  }
  return "invalid";
}

// Invalid and any value outside the enum share the rules message.
std::string_view usernameLineKey(UsernameState state) {
  switch (state) {
    case UsernameState::Taken: return "auth.usernameTaken";
    case UsernameState::Free: return "auth.usernameFree";
    case UsernameState::Unknown: return "auth.usernameUnchecked";
    case UsernameState::Invalid: break;
  }
  return "auth.usernameRules";
}

// Uses the trimmed nickname when there is one. Otherwise it takes the trimmed email up to its
// first '@', or the whole email when there is no '@'. If that part is empty, for example the email
// is empty or starts with '@', the name is "Vorsel".
std::string signUpName(std::string_view nickname, std::string_view email) {
  std::string name = trimText(nickname);
  if (!name.empty()) return name;
  std::string address = trimText(email);
  name = address.substr(0, address.find('@'));
  return name.empty() ? std::string("Vorsel") : name;
}

// Linear lookup of the service's rule string. An unknown or empty rule gets the generic message
// key.
std::string_view authMessageKey(std::string_view rule) {
  struct Entry {
    std::string_view rule;
    std::string_view key;
  };
  static constexpr Entry kTable[] = {
      {"invalid_code", "auth.wrongCode"},
      {"expired_code", "auth.expiredCode"},
      {"too_soon", "auth.tooSoon"},
      {"email_taken", "auth.emailTaken"},
      {"same_email", "auth.sameEmail"},
      {"weak_password", "auth.commonPassword"},
      {"mail_failed", "auth.mailFailed"},
      {"invalid_credentials", "auth.invalidCredentials"},
      // A name taken or refused between the availability check and the request says so too.
      {"username_taken", "auth.usernameTaken"},
      {"username_invalid", "auth.usernameRules"},
  };
  for (const auto& e : kTable)
    if (e.rule == rule) return e.key;
  return "auth.genericError";
}

// The checks run in a fixed order and the first failure wins: consent, then password length in
// code points, then a Taken answer cached earlier, then username shape. The caller picks the field
// path from the returned key, so this order decides which field is flagged.
std::optional<std::string_view> signUpCheckKey(const SignUpCheck& check) {
  if (!check.consent) return "auth.consentRequired";
  if (textLength(check.password) < kMinPasswordLength) return "auth.weakPassword";
  if (check.knownState == UsernameState::Taken) return "auth.usernameTaken";
  if (!normalizedUsername(check.username)) return "auth.usernameRules";
  return std::nullopt;
}

// Length is checked before equality, so a short password reports as weak even when the repeat
// differs.
std::optional<std::string_view> newPasswordCheckKey(std::string_view password, std::string_view repeat) {
  if (textLength(password) < kMinPasswordLength) return "auth.weakPassword";
  if (password != repeat) return "auth.passwordsDiffer";
  return std::nullopt;
}

// Removes every trailing '/' from the origin before joining. For example, origin "X//" inside the
// desktop program gives "X/app/reset-password", and outside it gives "X/reset-password".
std::string resetPageAddress(std::string_view serviceOrigin, bool insideDesktop) {
  std::string origin(serviceOrigin);
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin + (insideDesktop ? "/app/" : "/") + "reset-password";
}

// Each overlay field, when set, replaces the user's value. An unset optional value is written as
// JSON null rather than left out. The id, email, locale and timezone always come from the user
// record.
json::object profileJson(const MeUser& user, const ProfileOverlay& overlay) {
  auto optional = [](const std::optional<std::string>& v) { return v ? json::value(*v) : json::value(nullptr); };
  json::object o;
  o["id"] = user.id;
  o["name"] = overlay.name.value_or(user.name);
  o["username"] = optional(overlay.username ? *overlay.username : user.username);
  o["avatarUrl"] = optional(overlay.avatarUrl ? *overlay.avatarUrl : user.avatarUrl);
  o["email"] = user.email;
  o["locale"] = user.locale;
  o["timezone"] = user.timezone;
  return o;
}

// ---- Calls ------------------------------------------------------------------------------------

std::shared_ptr<AccountCalls> AccountCalls::create(AccountCallsOptions options) {
  // Every call below takes shared_from_this, so an AccountCalls must be owned by a shared_ptr;
  // this factory provides one.
  return std::shared_ptr<AccountCalls>(new AccountCalls(std::move(options)));
}

// The API client, session client and watcher are required. The clock defaults to the system clock.
// The locale source, sessions, local store and profileChanged callback may be absent and are
// checked where they are used.
AccountCalls::AccountCalls(AccountCallsOptions options) : options_(std::move(options)) {
  if (!options_.api || !options_.sessionClient || !options_.watcher)
    throw std::invalid_argument("Account calls need the API client, the session client and the session watcher");
  if (!options_.clock) options_.clock = &SystemClock::instance();
}

// With no locale source, messages are in Russian.
Locale AccountCalls::locale() const { return options_.locale ? options_.locale->resolveLocale() : Locale::Ru; }

// Builds the message text in the current locale. A (path, rule) detail is attached only when rule
// is non-empty, so the defaulted calls carry no details.
VorselError AccountCalls::failure(std::string_view key, std::string_view code, std::string path, std::string rule,
                                  TextValues values) const {
  std::vector<ErrorDetail> details;
  if (!rule.empty()) details.push_back({std::move(path), std::move(rule)});
  return VorselError(code, t(locale(), key, values), std::move(details));
}

// The code comes from the service's error when there is one. Otherwise status 0, meaning no
// response, maps to unavailable and any other status maps to internal. The field path comes from
// the first service detail, and the message key from the rule.
VorselError AccountCalls::fromApi(const ApiCallError& error) const {
  std::string code = error.error ? error.error->code()
                     : error.status == 0 ? std::string(codes::kUnavailable)
                                         : std::string(codes::kInternal);
  std::string path = error.error && !error.error->details().empty() ? error.error->details().front().path : "";
  return failure(authMessageKey(error.rule), code, std::move(path), error.rule);
}

// Only a signed-in state that carries a user yields an id.
std::optional<std::string> AccountCalls::currentUserId() const {
  const SessionState& state = options_.watcher->state();
  if (state.kind != SessionState::Kind::SignedIn || !state.user) return std::nullopt;
  return state.user->id;
}

// Looks in order at the open session's record, then the record stored on the device, and finally
// builds a minimal record from the watcher's session user with empty locale and timezone when
// those are absent. The final dereference is sound because currentUserId returned an id only when
// state.user was set.
std::optional<MeUser> AccountCalls::currentUser() const {
  auto id = currentUserId();
  if (!id) return std::nullopt;
  if (options_.sessions)
    if (auto session = options_.sessions->find(*id)) return session->me().user;
  if (auto stored = storedMe(options_.local, *id)) return stored->user;
  const SessionUser& u = *options_.watcher->state().user;
  MeUser user;
  user.id = u.id;
  user.name = u.name;
  user.email = u.email;
  user.locale = u.locale.value_or("");
  user.timezone = u.timezone.value_or("");
  return user;
}

// The overlay applies only when it belongs to the current user, so another account's unsaved
// changes never show after a switch.
json::value AccountCalls::profile() const {
  auto user = currentUser();
  if (!user) return nullptr;
  if (overlayUser_ != user->id) return profileJson(*user, {});
  return profileJson(*user, overlay_);
}

void AccountCalls::resetOverlay() {
  overlay_ = {};
  overlayUser_.clear();
}

// Asking for a different user drops the previous user's overlay before handing it out.
ProfileOverlay& AccountCalls::overlayFor(const std::string& userId) {
  if (overlayUser_ != userId) {
    overlay_ = {};
    overlayUser_ = userId;
  }
  return overlay_;
}

// Listeners hear nothing when no user is signed in (profile() is null) or no callback was given.
void AccountCalls::publishProfile() {
  json::value p = profile();
  if (options_.profileChanged && p.is_object()) options_.profileChanged(p.get_object());
}

// The reply carries the session state as it stands after the refresh, under "session".
void AccountCalls::sessionAfterSignIn(CallReply reply, json::object result) {
  // The screen goes to "/today" next; it must find the user signed in there.
  options_.watcher->refresh([reply = std::move(reply), result = std::move(result)](const SessionState& state) mutable {
    result["session"] = state.toJson();
    reply(std::move(result), std::nullopt);
  });
}

// Any mode other than "signup" uses the sign-in path. When the service answers codeless, the fixed
// codeless code is added to the same body and verify runs at once, with "codeless": true added to
// its result. Otherwise the screen gets the pending record stamped with the current time, which
// auth.pending later checks for expiry.
void AccountCalls::start(std::string mode, json::object body, PendingAuth pending, CallReply reply) {
  auto self = shared_from_this();
  std::string path = std::string(contract::paths::kAuthPrefix) + (mode == "signup" ? "sign-up" : "sign-in") + "/start";
  options_.api->accountAction(
      path, body,
      [self, mode, body, pending = std::move(pending), reply = std::move(reply)](
          std::optional<json::object> answer, std::optional<ApiCallError> error) mutable {
        if (error) return reply(nullptr, self->fromApi(*error));
        // When there is no error, the answer is taken as present and dereferenced directly.
        const auto* codeless = answer->if_contains("codeless");
        if (codeless && codeless->is_bool() && codeless->get_bool()) {
          body["code"] = kCodelessCode;
          return self->verify(mode, std::move(body),
                              [reply = std::move(reply)](json::value result, std::optional<VorselError> e) {
                                if (e) return reply(nullptr, std::move(e));
                                result.get_object()["codeless"] = true;
                                reply(std::move(result), std::nullopt);
                              });
        }
        pending.at = self->options_.clock->nowMs();
        reply(json::object{{"codeless", false}, {"pending", pending.toJson()}}, std::nullopt);
      });
}

// On success the overlay is cleared before the session refresh, so a newly signed-in user starts
// with no overlay.
void AccountCalls::verify(std::string mode, json::object body, CallReply reply) {
  auto self = shared_from_this();
  std::string path = std::string(contract::paths::kAuthPrefix) + (mode == "signup" ? "sign-up" : "sign-in") + "/verify";
  options_.api->accountAction(path, body,
                              [self, reply = std::move(reply)](std::optional<json::object>,
                                                               std::optional<ApiCallError> error) mutable {
                                if (error) return reply(nullptr, self->fromApi(*error));
                                self->resetOverlay();
                                self->sessionAfterSignIn(std::move(reply), json::object{});
                              });
}

// The path is joined onto the account prefix. Success hands the service's answer to ok, which must
// call reply itself, and failure replies through fromApi.
void AccountCalls::action(std::string_view path, json::object body, std::function<void(json::object)> ok,
                          CallReply reply) {
  auto self = shared_from_this();
  options_.api->accountAction(std::string(contract::paths::kAccountPrefix) + std::string(path), body,
                              [self, ok = std::move(ok), reply = std::move(reply)](
                                  std::optional<json::object> answer, std::optional<ApiCallError> error) {
                                if (error) return reply(nullptr, self->fromApi(*error));
                                ok(std::move(*answer));
                              });
}

// A value that does not normalise gets Invalid with no request. Otherwise the normalised value is
// sent percent-encoded. The state stays Unknown unless an ok response carries both "valid" and
// "free" as booleans: not valid gives Invalid, free gives Free, and anything else gives Taken. The
// state, Unknown included, is cached under the normalised name and replaces any earlier answer;
// signUpStart reads this cache.
void AccountCalls::checkUsername(const json::object& args, CallReply reply) {
  auto self = shared_from_this();
  auto answer = [self, reply](UsernameState state) {
    reply(json::object{{"state", usernameStateName(state)}, {"message", t(self->locale(), usernameLineKey(state))}},
          std::nullopt);
  };
  auto value = normalizedUsername(argText(args, "value"));
  if (!value) return answer(UsernameState::Invalid);
  std::string path = std::string(contract::paths::kUsernameFree) + "?value=" + percentEncode(*value);
  options_.api->call("GET", path, std::nullopt, [self, answer, name = *value](HttpOutcome outcome) {
    UsernameState state = UsernameState::Unknown;
    if (outcome.response && outcome.response->ok()) {
      json::value body = parsedBody(*outcome.response);
      const auto* o = body.if_object();
      const auto* valid = o ? o->if_contains("valid") : nullptr;
      const auto* free = o ? o->if_contains("free") : nullptr;
      if (valid && valid->is_bool() && free && free->is_bool()) {
        state = !valid->get_bool() ? UsernameState::Invalid
                : free->get_bool() ? UsernameState::Free
                                   : UsernameState::Taken;
      }
    }
    self->usernameAnswers_[name] = state;
    answer(state);
  });
}

// On success the returned record is written to the local store under the user's stored-record key
// before ok runs. storedMe reads that key in currentUser.
void AccountCalls::updateProfileFields(json::object fields, std::function<void(const MeRecord&)> ok,
                                       std::function<void(const ApiCallError&)> failed) {
  updateProfile(*options_.api, fields,
                [local = options_.local, ok = std::move(ok), failed = std::move(failed)](
                    std::optional<MeRecord> me, std::optional<ApiCallError> error) {
                  if (error) return failed(*error);
                  // The next start without the service shows the new values too.
                  if (local) local->set(storedMeKey(me->user.id), json::serialize(me->toJson()));
                  ok(*me);
                });
}

// A missing or non-JPEG body is refused before any request. A failed response is mapped in this
// order: rule image_too_big or status 413, then 429, then 401, then any other status, which
// carries the status as a text value.
void AccountCalls::uploadAvatar(const std::optional<std::string>& body, CallReply reply) {
  if (!body || !looksLikeJpeg(*body)) return reply(nullptr, failure("settings.avatarNotImage", codes::kValidation, "body", "not_image"));
  auto self = shared_from_this();
  options_.api->callBytes("PUT", contract::paths::kMeAvatar, *body, "image/jpeg", [self, reply](HttpOutcome outcome) {
    if (!outcome.response)
      return reply(nullptr, self->failure("settings.avatarOffline", codes::kUnavailable, "body", "offline"));
    const HttpResponse& r = *outcome.response;
    json::value parsed = parsedBody(r);
    if (!r.ok()) {
      std::string rule = firstDetailRule(parsed).value_or("");
      if (rule == "image_too_big" || r.status == 413)
        return reply(nullptr, self->failure("settings.avatarTooBig", codes::kPayloadTooLarge, "body", "image_too_big"));
      if (r.status == 429)
        return reply(nullptr, self->failure("settings.avatarTooOften", codes::kRateLimited, "body", "rate_limited"));
      if (r.status == 401)
        return reply(nullptr, self->failure("settings.avatarSignIn", codes::kUnauthenticated, "body", "unauthenticated"));
      return reply(nullptr, self->failure("settings.avatarFailed", codes::kInternal, "body", "status_" + std::to_string(r.status),
                                          {{"status", r.status}}));
    }
    const auto* o = parsed.if_object();
    const auto* url = o ? o->if_contains("avatarUrl") : nullptr;
    // The overlay takes the avatarUrl from the answer. A missing or non-string url sets it to an
    // empty optional.
    if (auto id = self->currentUserId()) {
      self->overlayFor(*id).avatarUrl = url && url->is_string()
                                            ? std::optional<std::string>(std::string(url->get_string()))
                                            : std::optional<std::string>();
    }
    self->publishProfile();
    reply(json::object{{"message", t(self->locale(), "settings.avatarSaved")}, {"profile", self->profile()}},
          std::nullopt);
  });
}

// A network failure reads as offline. Any other non-ok status gives the generic error with
// status_<n> as the rule.
void AccountCalls::removeAvatar(CallReply reply) {
  auto self = shared_from_this();
  options_.api->call("DELETE", contract::paths::kMeAvatar, std::nullopt, [self, reply](HttpOutcome outcome) {
    if (!outcome.response)
      return reply(nullptr, self->failure("settings.avatarOffline", codes::kUnavailable, "body", "offline"));
    if (!outcome.response->ok())
      return reply(nullptr, self->failure("errors.generic", codes::kInternal, "body",
                                          "status_" + std::to_string(outcome.response->status)));
    if (auto id = self->currentUserId()) self->overlayFor(*id).avatarUrl = std::optional<std::string>();
    self->publishProfile();
    reply(json::object{{"profile", self->profile()}}, std::nullopt);
  });
}

// Each entry captures self, so the AccountCalls lives as long as the list or any call still in
// flight.
std::vector<AsyncCall> AccountCalls::calls() {
  auto self = shared_from_this();
  using Args = const json::object&;
  using Body = const std::optional<std::string>&;
  std::vector<AsyncCall> list;
  auto add = [&list](std::string name, std::function<void(Args, Body, CallReply)> run) {
    list.push_back({std::move(name), std::move(run)});
  };

  // The stored record is returned only when it matches the requested mode and has not expired;
  // otherwise "pending" is null.
  add("auth.pending", [self](Args args, Body, CallReply reply) {
    const auto* stored = args.if_contains("stored");
    auto pending = stored ? validPendingAuth(*stored, argText(args, "mode"), self->options_.clock->nowMs()) : std::nullopt;
    reply(json::object{{"pending", pending ? json::value(pending->toJson()) : json::value(nullptr)}}, std::nullopt);
  });

  // The availability cache is keyed by the normalised username, so "@Ivan" finds an answer cached
  // for "ivan".
  add("auth.signUpStart", [self](Args args, Body, CallReply reply) {
    SignUpCheck check;
    check.consent = argFlag(args, "consent");
    check.password = argText(args, "password");
    check.username = argText(args, "username");
    if (auto name = normalizedUsername(check.username))
      if (auto it = self->usernameAnswers_.find(*name); it != self->usernameAnswers_.end()) check.knownState = it->second;
    if (auto key = signUpCheckKey(check)) {
      // The failing key picks the field to flag: consent, password, or username for both username
      // keys.
      std::string_view path = *key == "auth.consentRequired" ? "consent"
                              : *key == "auth.weakPassword"  ? "password"
                                                             : "username";
      return reply(nullptr, self->failure(*key, codes::kValidation, std::string(path), "device_check"));
    }
    std::string email = trimText(argText(args, "email"));
    // The dereference holds because signUpCheckKey has already refused any username that does not
    // normalise.
    json::object body{{"name", signUpName(argText(args, "name"), email)},
                      {"username", *normalizedUsername(check.username)},
                      {"email", email},
                      {"password", check.password},
                      {"locale", localeCode(self->locale())},
                      {"timezone", self->options_.timeZone.empty() ? std::string("UTC") : self->options_.timeZone}};
    // The pending name is the trimmed typed name, which may be empty, not the signUpName fallback
    // sent to the service.
    PendingAuth pending{"signup", email, trimText(argText(args, "name")), *normalizedUsername(check.username), 0};
    self->start("signup", std::move(body), std::move(pending), std::move(reply));
  });

  add("auth.signUpVerify", [self](Args args, Body, CallReply reply) {
    std::string email = trimText(argText(args, "email"));
    // A username that does not normalise is sent as its trimmed text, not dropped.
    auto username = normalizedUsername(argText(args, "username"));
    json::object body{{"name", signUpName(argText(args, "name"), email)},
                      {"username", username.value_or(trimText(argText(args, "username")))},
                      {"email", email},
                      {"password", argText(args, "password")},
                      {"locale", localeCode(self->locale())},
                      {"timezone", self->options_.timeZone.empty() ? std::string("UTC") : self->options_.timeZone},
                      {"code", argText(args, "code")}};
    self->verify("signup", std::move(body), std::move(reply));
  });

  add("auth.signInStart", [self](Args args, Body, CallReply reply) {
    std::string email = trimText(argText(args, "email"));
    json::object body{{"email", email}, {"password", argText(args, "password")}};
    self->start("signin", std::move(body), PendingAuth{"signin", email, "", "", 0}, std::move(reply));
  });

  // Sign-in verify sends the password again along with the code.
  add("auth.signInVerify", [self](Args args, Body, CallReply reply) {
    json::object body{{"email", trimText(argText(args, "email"))},
                      {"password", argText(args, "password")},
                      {"code", argText(args, "code")}};
    self->verify("signin", std::move(body), std::move(reply));
  });

  add("auth.options", [self](Args, Body, CallReply reply) {
    reply(json::object{{"codeless", self->options_.codeless}}, std::nullopt);
  });

  add("auth.requestPasswordReset", [self](Args args, Body, CallReply reply) {
    std::string email = trimText(argText(args, "email"));
    // The reset link goes back to the same origin the API client talks to.
    std::string redirectTo = resetPageAddress(self->options_.api->origin(), self->options_.insideDesktop);
    self->options_.sessionClient->requestPasswordReset(
        email, redirectTo, [self, email, reply](HttpOutcome outcome) {
          // Success and "no such address" read the same, so the screen never tells whether the
          // address has an account.
          if (!outcome.response || (!outcome.response->ok() && outcome.response->status != 404))
            return reply(nullptr, self->failure("auth.genericError", codes::kUnavailable, "email",
                                                outcome.response ? "status_" + std::to_string(outcome.response->status)
                                                                 : "offline"));
          json::object out{{"message", t(self->locale(), "auth.linkSent", {{"email", email}})},
                           {"hint", t(self->locale(), "auth.linkSentHint")}};
          // The service inside the program writes its mail into this program's data directory: the
          // link is read from there and the reset page opens without a mailbox.
          if (!self->options_.localMailDirectory.empty()) {
            if (auto token = mailedResetToken(self->options_.localMailDirectory, email)) out["token"] = *token;
          }
          reply(std::move(out), std::nullopt);
        });
  });

  add("auth.resetPassword", [self](Args args, Body, CallReply reply) {
    // The device check runs before any request, and its failure flags newPassword.
    std::string password = argText(args, "newPassword");
    if (auto key = newPasswordCheckKey(password, argText(args, "repeat")))
      return reply(nullptr, self->failure(*key, codes::kValidation, "newPassword", "device_check"));
    self->options_.sessionClient->resetPassword(password, argText(args, "token"), [self, reply](HttpOutcome outcome) {
      if (outcome.response && outcome.response->ok())
        return reply(json::object{{"message", t(self->locale(), "auth.resetDone")}}, std::nullopt);
      bool invalidToken = false;
      if (outcome.response) {
        json::value body = parsedBody(*outcome.response);
        if (const auto* o = body.if_object()) {
          const auto* code = o->if_contains("code");
          invalidToken = code && code->is_string() && code->get_string() == "INVALID_TOKEN";
        }
      }
      // Only a body code of "INVALID_TOKEN" counts as a bad link. Other failures are internal when
      // a response came back and unavailable when none did.
      if (invalidToken) return reply(nullptr, self->failure("auth.resetInvalid", codes::kValidation, "token", "INVALID_TOKEN"));
      reply(nullptr, self->failure("auth.genericError", outcome.response ? codes::kInternal : codes::kUnavailable));
    });
  });

  add("account.usernameCheck", [self](Args args, Body, CallReply reply) { self->checkUsername(args, std::move(reply)); });

  add("account.profile", [self](Args, Body, CallReply reply) {
    reply(json::object{{"profile", self->profile()}}, std::nullopt);
  });

  // The three code requests share one shape: an empty body, and a reply that says only whether the
  // service skipped sending a code.
  for (auto [name, path] : {std::pair<std::string, std::string>{"account.passwordCode", "password/code"},
                            {"account.emailCode", "email/code"},
                            {"account.deleteCode", "delete/code"}}) {
    add(name, [self, path](Args, Body, CallReply reply) {
      // The same reply serves both success and failure, so each call answers exactly once.
      self->action(path, json::object{}, [reply](json::object answer) { reply(json::object{{"codeless", isCodeless(answer)}}, std::nullopt); },
                   reply);
    });
  }

  add("account.changePassword", [self](Args args, Body, CallReply reply) {
    std::string password = argText(args, "newPassword");
    if (auto key = newPasswordCheckKey(password, argText(args, "repeat")))
      return reply(nullptr, self->failure(*key, codes::kValidation, "newPassword", "device_check"));
    self->action("password", json::object{{"code", argText(args, "code")}, {"newPassword", password}},
                 [self, reply](json::object) {
                   reply(json::object{{"message", t(self->locale(), "auth.passwordChanged")}}, std::nullopt);
                 },
                 reply);
  });

  add("account.emailNew", [self](Args args, Body, CallReply reply) {
    std::string email = trimText(argText(args, "newEmail"));
    self->action("email/new", json::object{{"code", argText(args, "code")}, {"newEmail", email}},
                 [self, reply, email](json::object answer) {
                   // A codeless service switches the address at once: there is no second code.
                   const bool codeless = isCodeless(answer);
                   json::object out{{"email", email}, {"codeless", codeless}};
                   if (codeless) out["message"] = t(self->locale(), "auth.emailChanged", {{"email", email}});
                   reply(std::move(out), std::nullopt);
                 },
                 reply);
  });

  // The confirmation message names the address the screen sent, not one read from the service's
  // answer.
  add("account.changeEmail", [self](Args args, Body, CallReply reply) {
    std::string email = trimText(argText(args, "newEmail"));
    self->action("email", json::object{{"code", argText(args, "code")}},
                 [self, reply, email](json::object) {
                   reply(json::object{{"message", t(self->locale(), "auth.emailChanged", {{"email", email}})}},
                         std::nullopt);
                 },
                 reply);
  });

  add("account.delete", [self](Args args, Body, CallReply reply) {
    self->action("delete", json::object{{"code", argText(args, "code")}},
                 [self, reply](json::object) {
                   // The id is read before the overlay is cleared, because the session is still
                   // open at this point.
                   auto id = self->currentUserId();
                   self->resetOverlay();
                   // Without a known user or a session manager, the call reports success and
                   // leaves local data as it is.
                   if (!id || !self->options_.sessions) return reply(json::object{}, std::nullopt);
                   // The account is gone: nothing of it stays on the device, unsent changes and
                   // its passcode included.
                   if (self->options_.local) clearPasscode(*self->options_.local);
                   // Discard closes the session without keeping its unsent changes.
                   self->options_.sessions->closeSession(*id, SignOutMode::Discard,
                                                         [reply](SignOutResult) { reply(json::object{}, std::nullopt); });
                 },
                 reply);
  });

  add("account.revokeOtherSessions", [self](Args, Body, CallReply reply) {
    self->options_.api->call("POST", std::string(contract::paths::kAccountPrefix) + "sessions/revoke-others",
                             json::object{}, [self, reply](HttpOutcome outcome) {
                               // Any failure gives the generic message: internal when a response
                               // came back, unavailable when none did.
                               if (outcome.response && outcome.response->ok())
                                 return reply(json::object{{"message", t(self->locale(), "sessions.done")}}, std::nullopt);
                               reply(nullptr, self->failure("errors.generic",
                                                            outcome.response ? codes::kInternal : codes::kUnavailable));
                             });
  });

  add("account.changeName", [self](Args args, Body, CallReply reply) {
    std::string name = trimText(argText(args, "name"));
    // Both limits are checked on the trimmed name. Length is counted in code points against
    // kMaxNameLength.
    if (name.empty()) return reply(nullptr, self->failure("auth.nameNeeded", codes::kValidation, "name", "required"));
    if (textLength(name) > kMaxNameLength)
      return reply(nullptr, self->failure("auth.genericError", codes::kValidation, "name", "too_long"));
    self->updateProfileFields(
        json::object{{"name", name}},
        [self, reply, name](const MeRecord& me) {
          self->overlayFor(me.user.id).name = name;
          self->publishProfile();
          reply(json::object{{"message", t(self->locale(), "auth.nameChanged")}, {"profile", self->profile()}},
                std::nullopt);
        },
        [self, reply](const ApiCallError& error) {
          // Status 0 (no response) maps to unavailable, and any other failure maps to validation,
          // flagged on name.
          reply(nullptr, self->failure("auth.genericError", error.status == 0 ? codes::kUnavailable : codes::kValidation,
                                       "name", error.rule));
        });
  });

  add("account.changeUsername", [self](Args args, Body, CallReply reply) {
    // Only trimming and leading-'@' removal happen here. The service's answer decides validity and
    // case, and the overlay takes the username from the record the service returns.
    std::string typed = trimText(argText(args, "username"));
    std::size_t at = 0;
    while (at < typed.size() && typed[at] == '@') ++at;
    std::string username = typed.substr(at);
    self->updateProfileFields(
        json::object{{"username", username}},
        [self, reply](const MeRecord& me) {
          self->overlayFor(me.user.id).username = me.user.username;
          self->publishProfile();
          reply(json::object{{"message", t(self->locale(), "auth.usernameChanged")}, {"profile", self->profile()}},
                std::nullopt);
        },
        [self, reply](const ApiCallError& error) {
          // Only username_taken gets its own message; every other failure shows the rules.
          std::string_view key = error.rule == "username_taken" ? "auth.usernameTaken" : "auth.usernameRules";
          reply(nullptr, self->failure(key, error.status == 0 ? codes::kUnavailable : codes::kValidation, "username",
                                       error.rule));
        });
  });

  add("account.uploadAvatar", [self](Args, Body body, CallReply reply) { self->uploadAvatar(body, std::move(reply)); });
  add("account.removeAvatar", [self](Args, Body, CallReply reply) { self->removeAvatar(std::move(reply)); });

  return list;
}

}  // namespace vorsel
