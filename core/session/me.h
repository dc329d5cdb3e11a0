// The Me record ("/api/v1/me"): who the signed-in user is and which workspaces they can read.
//
// It is fetched at every session start and kept under "vorsel:me:" + user id, so a session starts
// without network from the last copy. A 401 means the session is over (SessionExpiredError); any
// other failure falls back to the stored copy when there is one.
#pragma once

#include "model/errors.h"
#include "prefs/local_keys.h"
#include "session/api_client.h"

#include <boost/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorsel {

struct MeUser {
  std::string id;
  std::string name;
  std::optional<std::string> username;
  std::optional<std::string> avatarUrl;
  std::string email;
  std::string locale;    // "ru" or "en"
  std::string timezone;  // IANA name
};

struct MeWorkspace {
  std::string id;
  std::string name;
  std::string kind;  // "personal" or "team"
  std::string role;  // "owner", "admin", "member" or "guest"
};

struct MeRecord {
  MeUser user;
  std::vector<MeWorkspace> workspaces;
  json::object toJson() const;
};

// The record when `value` has the Me record's shape; nothing otherwise.
std::optional<MeRecord> parseMeRecord(const json::value& value);

// The workspace a session works in: the first personal one, else the first; nothing when none.
const MeWorkspace* chooseWorkspace(const MeRecord& me);

// The session is no longer valid: "Session expired", code UNAUTHENTICATED.
class SessionExpiredError : public VorselError {
 public:
  SessionExpiredError() : VorselError(codes::kUnauthenticated, "Session expired") {}
};

// "vorsel:me:" + user id.
std::string storedMeKey(std::string_view userId);
// The stored copy for a user, when it reads as a Me record.
std::optional<MeRecord> storedMe(const LocalKeyStore* local, std::string_view userId);

// A failure of the fetch: `expired` for a 401, else the message ("HTTP " + status, the network
// error's message, or "Malformed Me record").
struct MeFetchError {
  bool expired = false;
  std::string message;
  VorselError toError() const;
};

// GET "/api/v1/me" for `userId`: on success the record is stored and returned. A 401 fails with
// `expired`; any other failure returns the stored copy when there is one, else fails.
void fetchMe(ApiClient& api, std::shared_ptr<LocalKeyStore> local, std::string userId,
             std::function<void(std::optional<MeRecord>, std::optional<MeFetchError>)> done);

// PATCH "/api/v1/me" with any of {name, username, locale, timezone}: the validated Me record, or the
// error with `rule` (the first detail's rule, or "failed", also when no response arrived) and status.
void updateProfile(ApiClient& api, const json::object& fields,
                   std::function<void(std::optional<MeRecord>, std::optional<ApiCallError>)> done);

}  // namespace vorsel
