// What the engine and the service agree on: paths, headers, limits, and the JSON shapes of
// envelopes, pushes, pulls and realtime frames.
//
// Both sides build and read these shapes only through this header, so a field renamed here is
// renamed on both. The readers are strict about shape (types and required fields) and nothing
// else: what a value means is for the caller. Everything here is pure and safe on any thread.
#pragma once

#include "model/errors.h"
#include "model/record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel::contract {

// ---- Paths ------------------------------------------------------------------------------------

namespace paths {
inline constexpr std::string_view kSyncPush = "/api/v1/sync/push";
inline constexpr std::string_view kSyncPull = "/api/v1/sync/pull";
inline constexpr std::string_view kRealtime = "/api/v1/realtime";
inline constexpr std::string_view kMe = "/api/v1/me";
inline constexpr std::string_view kMeAvatar = "/api/v1/me/avatar";
inline constexpr std::string_view kUsernameFree = "/api/v1/username/free";
inline constexpr std::string_view kSessionPrefix = "/api/auth";         // session calls live under it
inline constexpr std::string_view kAuthPrefix = "/api/v1/auth/";        // sign-up and sign-in steps
inline constexpr std::string_view kAccountPrefix = "/api/v1/account/";  // code-confirmed changes
inline constexpr std::string_view kVault = "/api/v1/vault";
inline constexpr std::string_view kVaultPin = "/api/v1/vault/pin";
inline constexpr std::string_view kVaultUnlock = "/api/v1/vault/unlock";
inline constexpr std::string_view kAppearance = "/api/v1/appearance";
inline constexpr std::string_view kClientError = "/api/v1/client-error";
inline constexpr std::string_view kReleasesDesktop = "/api/v1/releases/desktop";
}  // namespace paths

// ---- Headers ----------------------------------------------------------------------------------

namespace headers {
// A successful sign-in or sign-up step returns the session token here…
inline constexpr std::string_view kSetAuthToken = "set-auth-token";
// …and later calls send it as "authorization: Bearer <token>".
inline constexpr std::string_view kAuthorization = "authorization";
inline constexpr std::string_view kBearerPrefix = "Bearer ";
inline constexpr std::string_view kClientVersion = "x-vorsel-version";
}  // namespace headers

// ---- Limits -----------------------------------------------------------------------------------

inline constexpr int kProtocolVersion = 1;
inline constexpr std::size_t kPushBatch = 500;            // envelopes per push, at most
inline constexpr std::size_t kPullVersionsPerPage = 200;  // record versions per pull page, at most
// The largest push body the service reads, in bytes. The device cuts its pushes short of it, so a
// queue holding large notes goes out over several requests instead of being refused whole.
inline constexpr std::size_t kPushBodyLimit = 32u << 20;

// ---- Field names ------------------------------------------------------------------------------

namespace fields {
// Envelope
inline constexpr std::string_view kId = "id";
inline constexpr std::string_view kSeq = "seq";
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kArgs = "args";
inline constexpr std::string_view kAt = "at";
// Push and pull
inline constexpr std::string_view kClientId = "clientId";
inline constexpr std::string_view kProtocolVersion = "protocolVersion";
inline constexpr std::string_view kMutations = "mutations";
inline constexpr std::string_view kLastMutationSeq = "lastMutationSeq";
inline constexpr std::string_view kResults = "results";
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kCursors = "cursors";
inline constexpr std::string_view kChanges = "changes";
inline constexpr std::string_view kHasMore = "hasMore";
// Change
inline constexpr std::string_view kEntity = "entity";
inline constexpr std::string_view kWorkspaceId = "workspaceId";
inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kData = "data";
// Realtime
inline constexpr std::string_view kType = "type";
// Error body of a failed call: {"error": {code, message, details?, requestId?}}
inline constexpr std::string_view kRequestId = "requestId";
}  // namespace fields

// ---- Envelopes --------------------------------------------------------------------------------

// {id, seq, name, args, at}: one queued mutation. `args` are the validated arguments with every
// default filled in; `at` is the mutation clock every replay uses.
json::object makeEnvelope(std::string_view id, std::int64_t seq, std::string_view name,
                          json::object args, std::string_view at);

// The envelope's `seq` when it is a positive integer.
std::optional<std::int64_t> envelopeSeq(const json::object& envelope);

// Nothing when `value` has the envelope's shape (id text, positive integer seq, name text, args
// object, at text); otherwise the first offending field's name.
std::optional<std::string> envelopeShapeProblem(const json::value& value);

// ---- Push -------------------------------------------------------------------------------------

namespace push_status {
inline constexpr std::string_view kApplied = "applied";
inline constexpr std::string_view kRejected = "rejected";
inline constexpr std::string_view kDuplicate = "duplicate";
}  // namespace push_status

struct PushRequest {
  std::string clientId;
  int protocolVersion = kProtocolVersion;
  std::vector<Record> mutations;  // envelopes, in queue order
};

struct PushResult {
  std::string id;
  std::int64_t seq = 0;
  std::string status;                // one of push_status
  std::optional<VorselError> error;  // with "rejected"
};

struct PushResponse {
  std::int64_t lastMutationSeq = 0;
  std::vector<PushResult> results;
};

json::object toJson(const PushRequest& request);
json::object toJson(const PushResponse& response);
// Nothing when the value does not have the shape (the caller reports a malformed body).
std::optional<PushRequest> parsePushRequest(const json::value& value);
std::optional<PushResponse> parsePushResponse(const json::value& value);

// ---- Pull -------------------------------------------------------------------------------------

using Cursors = std::map<std::string, std::int64_t>;  // workspace id -> version received

// One changed record: `data` is the whole record, or null when the record is gone.
struct Change {
  std::string entity;  // an entity type name
  std::string id;
  std::string workspaceId;
  std::int64_t version = 0;
  Record data;
};

struct PullRequest {
  std::string clientId;
  int protocolVersion = kProtocolVersion;
  Cursors cursors;
};

struct PullResponse {
  Cursors cursors;
  std::optional<std::int64_t> lastMutationSeq;  // null when not reported on this page
  std::vector<Change> changes;
  bool hasMore = false;
};

json::object toJson(const PullRequest& request);
json::object toJson(const PullResponse& response);
json::object toJson(const Change& change);
std::optional<PullRequest> parsePullRequest(const json::value& value);
std::optional<PullResponse> parsePullResponse(const json::value& value);

json::object cursorsToJson(const Cursors& cursors);
// An object from text to integer >= 0; nothing otherwise.
std::optional<Cursors> parseCursors(const json::value& value);

// ---- Errors over HTTP -------------------------------------------------------------------------

// {"error": {code, message, details?, requestId?}}
json::object errorBody(const VorselError& error, std::string_view requestId = {});
// The error record of a failed call's body when its code is one of the known codes.
std::optional<VorselError> parseErrorBody(const json::value& value);
bool isKnownErrorCode(std::string_view code);

// ---- Realtime ---------------------------------------------------------------------------------

namespace realtime {
inline constexpr std::string_view kAuthPrefix = "auth ";  // device frame: "auth " + session token
inline constexpr std::string_view kPing = "ping";
inline constexpr std::string_view kPong = "pong";
inline constexpr std::string_view kReady = "ready";
inline constexpr std::string_view kPoke = "poke";
inline constexpr std::string_view kAppearance = "appearance";
}  // namespace realtime

// A service frame: {type "ready"}, {type "poke", workspaceId, version}, {type "appearance"}.
struct RealtimeMessage {
  std::string type;
  std::string workspaceId;  // "poke" only
  std::int64_t version = 0;  // "poke" only
};
json::object toJson(const RealtimeMessage& message);
// Nothing for frames that are not JSON or not one of the three messages.
std::optional<RealtimeMessage> parseRealtimeFrame(std::string_view text);

}  // namespace vorsel::contract
