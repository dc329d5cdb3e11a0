/*
 * Parses, validates, caches and fetches the signed-in user's Me record. parseMeRecord rejects the
 * whole record on any missing or wrongly typed field, or on any value outside its allowed set.
 * toJson writes the same shape back, so a stored copy is read through the same parser. fetchMe
 * asks the service and saves a record only when its user id matches the expected user; on any
 * failure other than 401 it falls back to the copy read by storedMe. updateProfile sends a PATCH
 * and validates the returned record, reporting failures as ApiCallError.
 */
#include "session/me.h"

#include "model/values.h"
#include "sync/contract.h"

namespace vorsel {

namespace {

// Returns a pointer into `o`, valid only while that object lives. An absent field and a non-string
// field both give null.
const json::string* textField(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? &v->get_string() : nullptr;
}

// Text or null; false when the field is something else. Absent counts as null.
bool optionalText(const json::object& o, std::string_view key, std::optional<std::string>& out) {
  const auto* v = o.if_contains(key);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = std::string(v->get_string());
  return true;
}

bool oneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
  for (auto a : allowed)
    if (value == a) return true;
  return false;
}

}  // namespace

// Absent optional fields are written as JSON null, which optionalText reads back as absent. A
// record that came from parseMeRecord therefore parses back to the same values.
json::object MeRecord::toJson() const {
  json::array list;
  for (const auto& w : workspaces)
    list.push_back(json::object{{"id", w.id}, {"name", w.name}, {"kind", w.kind}, {"role", w.role}});
  json::object u{{"id", user.id},
                 {"name", user.name},
                 {"username", user.username ? json::value(*user.username) : json::value(nullptr)},
                 {"avatarUrl", user.avatarUrl ? json::value(*user.avatarUrl) : json::value(nullptr)},
                 {"email", user.email},
                 {"locale", user.locale},
                 {"timezone", user.timezone}};
  return {{"user", std::move(u)}, {"workspaces", std::move(list)}};
}

// Any failure rejects the whole record: one bad workspace entry drops the record rather than just
// that entry.
std::optional<MeRecord> parseMeRecord(const json::value& value) {
  const auto* o = value.if_object();
  if (!o) return std::nullopt;
  const auto* u = o->if_contains("user");
  const auto* ws = o->if_contains("workspaces");
  if (!u || !u->is_object() || !ws || !ws->is_array()) return std::nullopt;
  const auto& uo = u->get_object();
  MeRecord me;
  const auto* id = textField(uo, "id");
  const auto* name = textField(uo, "name");
  const auto* email = textField(uo, "email");
  const auto* locale = textField(uo, "locale");
  const auto* timezone = textField(uo, "timezone");
  // The id must also pass isValidId, and the locale must be "ru" or "en"; a locale of "de" returns
  // nothing.
  if (!id || !isValidId(*id) || !name || !email || !locale || !oneOf(*locale, {"ru", "en"}) || !timezone)
    return std::nullopt;
  me.user.id = std::string(*id);
  me.user.name = std::string(*name);
  me.user.email = std::string(*email);
  me.user.locale = std::string(*locale);
  me.user.timezone = std::string(*timezone);
  // A null or absent username leaves the field empty, while a number there rejects the record.
  if (!optionalText(uo, "username", me.user.username) || !optionalText(uo, "avatarUrl", me.user.avatarUrl))
    return std::nullopt;
  // An empty workspaces array is accepted, and chooseWorkspace then returns null.
  for (const auto& item : ws->get_array()) {
    const auto* w = item.if_object();
    if (!w) return std::nullopt;
    const auto* wid = textField(*w, "id");
    const auto* wname = textField(*w, "name");
    const auto* kind = textField(*w, "kind");
    const auto* role = textField(*w, "role");
    if (!wid || !isValidId(*wid) || !wname || !kind || !oneOf(*kind, {"personal", "team"}) || !role ||
        !oneOf(*role, {"owner", "admin", "member", "guest"}))
      return std::nullopt;
    me.workspaces.push_back({std::string(*wid), std::string(*wname), std::string(*kind), std::string(*role)});
  }
  return me;
}

// The pointer refers into `me` and becomes invalid if its workspaces vector changes. For [team A,
// personal B, personal C] the result is B; for [team A, team D] it is A.
const MeWorkspace* chooseWorkspace(const MeRecord& me) {
  for (const auto& w : me.workspaces)
    if (w.kind == "personal") return &w;
  return me.workspaces.empty() ? nullptr : &me.workspaces.front();
}

std::string storedMeKey(std::string_view userId) { return "vorsel:me:" + std::string(userId); }

std::optional<MeRecord> storedMe(const LocalKeyStore* local, std::string_view userId) {
  if (!local) return std::nullopt;
  auto text = local->get(storedMeKey(userId));
  if (!text) return std::nullopt;
  boost::system::error_code ec;
  json::value v = json::parse(*text, ec);
  if (ec) return std::nullopt;
  auto me = parseMeRecord(v);
  // A copy must be of this user: the key says whose it is, the record must agree.
  if (!me || me->user.id != userId) return std::nullopt;
  return me;
}

// For an expired session the message is dropped in favour of the fixed session-expired error.
// Every other failure becomes an internal-code error carrying the message.
VorselError MeFetchError::toError() const {
  if (expired) return SessionExpiredError();
  return VorselError(codes::kInternal, message);
}

void fetchMe(ApiClient& api, std::shared_ptr<LocalKeyStore> local, std::string userId,
             std::function<void(std::optional<MeRecord>, std::optional<MeFetchError>)> done) {
  api.call("GET", contract::paths::kMe, std::nullopt,
           [local = std::move(local), userId = std::move(userId), done = std::move(done)](HttpOutcome outcome) {
             MeFetchError error;
             if (!outcome.response) {
               // A missing response uses the transport's error text, or "Network error" when that
               // text is empty.
               error.message = outcome.error.empty() ? "Network error" : outcome.error;
             } else if (outcome.response->status == 401) {
               error.expired = true;
               error.message = "Session expired";
               // A 401 returns at once without looking at the stored copy, so the caller sees the
               // expiry even when a copy exists.
               return done(std::nullopt, error);
             } else if (!outcome.response->ok()) {
               error.message = "HTTP " + std::to_string(outcome.response->status);
             } else {
               boost::system::error_code ec;
               json::value v = json::parse(outcome.response->body, ec);
               std::optional<MeRecord> me = ec ? std::nullopt : parseMeRecord(v);
               // A valid record for another user is neither stored nor returned; it counts as a
               // failure and falls through to the stored copy of `userId`. Storing only after this
               // check keeps each saved copy under its own user's key.
               if (me && me->user.id == userId) {
                 if (local) local->set(storedMeKey(userId), json::serialize(me->toJson()));
                 return done(std::move(me), std::nullopt);
               }
               error.message = me ? "Signed in as another user" : "Malformed Me record";
             }
             // Network errors, non-401 statuses, malformed bodies and wrong-user records all reach
             // this fallback. The error is reported only when no readable copy exists; storedMe
             // also handles a null store.
             if (auto copy = storedMe(local.get(), userId)) return done(std::move(copy), std::nullopt);
             done(std::nullopt, error);
           });
}

void updateProfile(ApiClient& api, const json::object& fields,
                   std::function<void(std::optional<MeRecord>, std::optional<ApiCallError>)> done) {
  api.call("PATCH", contract::paths::kMe, json::value(fields), [done = std::move(done)](HttpOutcome outcome) {
    // Unlike accountAction, failures here default to rule "failed", and no token is stored from
    // the response.
    if (!outcome.response) return done(std::nullopt, ApiCallError{0, "failed", std::nullopt});
    const HttpResponse& response = *outcome.response;
    boost::system::error_code ec;
    json::value parsed = json::parse(response.body, ec);
    // An unparsable body becomes null, so firstDetailRule finds no object and the rule falls back
    // to "failed".
    if (ec) parsed = nullptr;
    if (!response.ok()) {
      return done(std::nullopt, ApiCallError{response.status, firstDetailRule(parsed).value_or("failed"),
                                             contract::parseErrorBody(parsed)});
    }
    auto me = parseMeRecord(parsed);
    // A 2xx whose body is not a valid Me record is reported with that success status, rule
    // "failed" and no error record.
    if (!me) return done(std::nullopt, ApiCallError{response.status, "failed", std::nullopt});
    done(std::move(me), std::nullopt);
  });
}

}  // namespace vorsel
