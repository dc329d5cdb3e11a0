/*
 * Converts the sync protocol's messages between typed structs and JSON objects: mutation
 * envelopes, push and pull requests and responses, workspace cursors, error bodies and realtime
 * frames. Each parser walks the expected shape field by field through the small readers at the top
 * and returns none at the first missing, mistyped or out-of-range value, so a partly valid message
 * never yields a partly filled struct. Each toJson writes its fields under the names in `fields`,
 * the same names the matching parser reads.
 */
#include "sync/contract.h"

#include "model/entity_types.h"

namespace vorsel::contract {
namespace {

// Accepts a JSON number as a 64-bit integer whether it is stored as signed, as unsigned up to
// INT64_MAX, or as a double with no fractional part; for example 3.0 gives 3, while 3.5 or a
// string gives none.
std::optional<std::int64_t> integer(const json::value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->get_uint64());
  // The ±9.2e18 bound lies just inside the int64 range, so the cast is defined before the
  // round-trip comparison tests for a fractional part.
  if (v->is_double()) {
    double d = v->get_double();
    if (d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<std::int64_t>(d)))
      return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// Used for versions, cursors and lastMutationSeq, where zero is allowed and only negatives are
// rejected.
std::optional<std::int64_t> nonNegative(const json::value* v) {
  auto n = integer(v);
  if (!n || *n < 0) return std::nullopt;
  return n;
}

// Only JSON strings count; a number or null under the key gives none rather than a converted text.
std::optional<std::string> text(const json::value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

const json::object* objectOf(const json::value& v) { return v.is_object() ? &v.get_object() : nullptr; }

// A missing key and a non-array value both give null, so callers test presence and type in one
// step.
const json::array* arrayAt(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_array() ? &v->get_array() : nullptr;
}

}  // namespace

// ---- Envelopes --------------------------------------------------------------------------------

json::object makeEnvelope(std::string_view id, std::int64_t seq, std::string_view name,
                          json::object args, std::string_view at) {
  json::object e;
  // Reserves room for exactly the five fields written below.
  e.reserve(5);
  e[fields::kId] = id;
  e[fields::kSeq] = seq;
  e[fields::kName] = name;
  e[fields::kArgs] = std::move(args);
  e[fields::kAt] = at;
  return e;
}

// Sequence numbers start at 1: zero, negatives, non-integers and a missing field all give none.
std::optional<std::int64_t> envelopeSeq(const json::object& envelope) {
  auto seq = integer(envelope.if_contains(fields::kSeq));
  if (!seq || *seq <= 0) return std::nullopt;
  return seq;
}

// Returns the name of the first bad field, checked in the order id, seq, name, args, at, or
// "envelope" when the value is not an object; none means the shape is complete. Extra fields are
// not examined.
std::optional<std::string> envelopeShapeProblem(const json::value& value) {
  const auto* o = objectOf(value);
  if (!o) return std::string("envelope");
  if (!text(o->if_contains(fields::kId))) return std::string(fields::kId);
  if (!envelopeSeq(*o)) return std::string(fields::kSeq);
  if (!text(o->if_contains(fields::kName))) return std::string(fields::kName);
  const auto* args = o->if_contains(fields::kArgs);
  if (!args || !args->is_object()) return std::string(fields::kArgs);
  if (!text(o->if_contains(fields::kAt))) return std::string(fields::kAt);
  return std::nullopt;
}

// ---- Push -------------------------------------------------------------------------------------

json::object toJson(const PushRequest& request) {
  json::array mutations;
  mutations.reserve(request.mutations.size());
  // A null envelope is written as JSON null, keeping the positions of the other mutations in the
  // array.
  for (const auto& e : request.mutations) mutations.push_back(e ? json::value(*e) : json::value());
  return {{fields::kClientId, request.clientId},
          {fields::kProtocolVersion, request.protocolVersion},
          {fields::kMutations, std::move(mutations)}};
}

json::object toJson(const PushResponse& response) {
  json::array results;
  for (const auto& r : response.results) {
    json::object o{{fields::kId, r.id}, {fields::kSeq, r.seq}, {fields::kStatus, r.status}};
    // The error field appears only when the result carries an error.
    if (r.error) o[fields::kError] = r.error->toJson();
    results.push_back(std::move(o));
  }
  return {{fields::kLastMutationSeq, response.lastMutationSeq}, {fields::kResults, std::move(results)}};
}

std::optional<PushRequest> parsePushRequest(const json::value& value) {
  const auto* o = objectOf(value);
  if (!o) return std::nullopt;
  PushRequest r;
  auto clientId = text(o->if_contains(fields::kClientId));
  auto version = integer(o->if_contains(fields::kProtocolVersion));
  const auto* mutations = arrayAt(*o, fields::kMutations);
  if (!clientId || !version || !mutations) return std::nullopt;
  r.clientId = std::move(*clientId);
  r.protocolVersion = static_cast<int>(*version);
  r.mutations.reserve(mutations->size());
  for (const auto& m : *mutations) {
    // One malformed mutation rejects the whole request instead of being dropped; `get_object` is
    // reached only after the shape check has proved the value is an object.
    if (envelopeShapeProblem(m)) return std::nullopt;
    r.mutations.push_back(makeRecord(m.get_object()));
  }
  return r;
}

std::optional<PushResponse> parsePushResponse(const json::value& value) {
  const auto* o = objectOf(value);
  if (!o) return std::nullopt;
  PushResponse r;
  auto last = nonNegative(o->if_contains(fields::kLastMutationSeq));
  const auto* results = arrayAt(*o, fields::kResults);
  if (!last || !results) return std::nullopt;
  r.lastMutationSeq = *last;
  for (const auto& item : *results) {
    const auto* io = objectOf(item);
    if (!io) return std::nullopt;
    PushResult result;
    auto id = text(io->if_contains(fields::kId));
    auto seq = integer(io->if_contains(fields::kSeq));
    auto status = text(io->if_contains(fields::kStatus));
    // A result's seq must be positive, as for an envelope, and its status one of the three
    // push_status values; anything else rejects the whole response.
    if (!id || !seq || *seq <= 0 || !status) return std::nullopt;
    if (*status != push_status::kApplied && *status != push_status::kRejected &&
        *status != push_status::kDuplicate)
      return std::nullopt;
    result.id = std::move(*id);
    result.seq = *seq;
    result.status = std::move(*status);
    // A missing or null error means no error; any other non-object value fails the parse.
    if (const auto* e = io->if_contains(fields::kError); e && !e->is_null()) {
      if (!e->is_object()) return std::nullopt;
      result.error = VorselError::fromJson(e->get_object());
    }
    r.results.push_back(std::move(result));
  }
  return r;
}

// ---- Pull -------------------------------------------------------------------------------------

json::object cursorsToJson(const Cursors& cursors) {
  json::object o;
  // Cursors map each workspace id to the version reached in it.
  for (const auto& [workspace, version] : cursors) o[workspace] = version;
  return o;
}

std::optional<Cursors> parseCursors(const json::value& value) {
  const auto* o = objectOf(value);
  if (!o) return std::nullopt;
  Cursors cursors;
  // Every entry must be a non-negative integer, and one bad version rejects all cursors; an empty
  // object gives empty cursors.
  for (const auto& [key, v] : *o) {
    auto n = nonNegative(&v);
    if (!n) return std::nullopt;
    cursors[std::string(key)] = *n;
  }
  return cursors;
}

json::object toJson(const Change& change) {
  // Absent data is written as JSON null, which parsePullResponse accepts and turns back into
  // absent data.
  return {{fields::kEntity, change.entity},
          {fields::kId, change.id},
          {fields::kWorkspaceId, change.workspaceId},
          {fields::kVersion, change.version},
          {fields::kData, change.data ? json::value(*change.data) : json::value()}};
}

json::object toJson(const PullRequest& request) {
  return {{fields::kClientId, request.clientId},
          {fields::kProtocolVersion, request.protocolVersion},
          {fields::kCursors, cursorsToJson(request.cursors)}};
}

json::object toJson(const PullResponse& response) {
  json::array changes;
  changes.reserve(response.changes.size());
  for (const auto& c : response.changes) changes.push_back(toJson(c));
  json::object o;
  o[fields::kCursors] = cursorsToJson(response.cursors);
  // Written as null when absent; the parser treats a missing and a null field alike.
  o[fields::kLastMutationSeq] =
      response.lastMutationSeq ? json::value(*response.lastMutationSeq) : json::value();
  o[fields::kChanges] = std::move(changes);
  o[fields::kHasMore] = response.hasMore;
  return o;
}

std::optional<PullRequest> parsePullRequest(const json::value& value) {
  const auto* o = objectOf(value);
  if (!o) return std::nullopt;
  auto clientId = text(o->if_contains(fields::kClientId));
  auto version = integer(o->if_contains(fields::kProtocolVersion));
  const auto* cursorsValue = o->if_contains(fields::kCursors);
  if (!clientId || !version || !cursorsValue) return std::nullopt;
  auto cursors = parseCursors(*cursorsValue);
  if (!cursors) return std::nullopt;
  return PullRequest{std::move(*clientId), static_cast<int>(*version), std::move(*cursors)};
}

std::optional<PullResponse> parsePullResponse(const json::value& value) {
  const auto* o = objectOf(value);
  if (!o) return std::nullopt;
  PullResponse r;
  const auto* cursorsValue = o->if_contains(fields::kCursors);
  if (!cursorsValue) return std::nullopt;
  auto cursors = parseCursors(*cursorsValue);
  if (!cursors) return std::nullopt;
  r.cursors = std::move(*cursors);
  // Absent or null leaves lastMutationSeq empty; a present value that is not a non-negative
  // integer fails the parse.
  if (const auto* last = o->if_contains(fields::kLastMutationSeq); last && !last->is_null()) {
    r.lastMutationSeq = nonNegative(last);
    if (!r.lastMutationSeq) return std::nullopt;
  }
  const auto* hasMore = o->if_contains(fields::kHasMore);
  const auto* changes = arrayAt(*o, fields::kChanges);
  // hasMore must be a real boolean, so 0 or "false" is rejected, and changes must be an array.
  if (!hasMore || !hasMore->is_bool() || !changes) return std::nullopt;
  r.hasMore = hasMore->get_bool();
  r.changes.reserve(changes->size());
  for (const auto& item : *changes) {
    const auto* c = objectOf(item);
    if (!c) return std::nullopt;
    Change change;
    auto entity = text(c->if_contains(fields::kEntity));
    auto id = text(c->if_contains(fields::kId));
    auto workspace = text(c->if_contains(fields::kWorkspaceId));
    auto version = nonNegative(c->if_contains(fields::kVersion));
    const auto* data = c->if_contains(fields::kData);
    // The entity text must name a known entity type but is stored as text; data must be present
    // even when it is null.
    if (!entity || !parseEntityType(*entity) || !id || !workspace || !version || !data) return std::nullopt;
    // Data is either null or an object; a number, string or array fails the parse.
    if (!data->is_null() && !data->is_object()) return std::nullopt;
    change.entity = std::move(*entity);
    change.id = std::move(*id);
    change.workspaceId = std::move(*workspace);
    change.version = *version;
    if (data->is_object()) change.data = makeRecord(data->get_object());
    r.changes.push_back(std::move(change));
  }
  return r;
}

// ---- Errors over HTTP -------------------------------------------------------------------------

bool isKnownErrorCode(std::string_view code) {
  // Only these eleven codes are recognised; parseErrorBody relies on this to reject bodies
  // carrying any other code.
  for (auto known : {codes::kValidation, codes::kUnauthenticated, codes::kForbidden, codes::kNotFound,
                     codes::kConflict, codes::kPayloadTooLarge, codes::kRateLimited,
                     codes::kClientOutdated, codes::kResyncRequired, codes::kInternal,
                     codes::kUnavailable})
    if (code == known) return true;
  return false;
}

json::object errorBody(const VorselError& error, std::string_view requestId) {
  json::object record = error.toJson();
  // The request id is added only when one is given; an empty id leaves the field out.
  if (!requestId.empty()) record[fields::kRequestId] = requestId;
  return {{fields::kError, std::move(record)}};
}

std::optional<VorselError> parseErrorBody(const json::value& value) {
  const auto* o = objectOf(value);
  if (!o) return std::nullopt;
  const auto* e = o->if_contains(fields::kError);
  if (!e || !e->is_object()) return std::nullopt;
  // The code is checked before VorselError::fromJson runs, so an unknown or missing code yields
  // none instead of an error object.
  auto code = text(e->get_object().if_contains("code"));
  if (!code || !isKnownErrorCode(*code)) return std::nullopt;
  return VorselError::fromJson(e->get_object());
}

// ---- Realtime ---------------------------------------------------------------------------------

json::object toJson(const RealtimeMessage& message) {
  json::object o{{fields::kType, message.type}};
  // Only poke messages carry a workspace and version; every other type is written as its type
  // alone.
  if (message.type == realtime::kPoke) {
    o[fields::kWorkspaceId] = message.workspaceId;
    o[fields::kVersion] = message.version;
  }
  return o;
}

std::optional<RealtimeMessage> parseRealtimeFrame(std::string_view frame) {
  boost::system::error_code ec;
  // The error-code overload of json::parse reports malformed text through ec, so a bad frame
  // yields none instead of an exception.
  json::value v = json::parse(frame, ec);
  if (ec || !v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  auto type = text(o.if_contains(fields::kType));
  if (!type) return std::nullopt;
  // Ready and appearance frames ignore any other fields and get an empty workspace and version 0.
  if (*type == realtime::kReady || *type == realtime::kAppearance) return RealtimeMessage{*type, {}, 0};
  if (*type == realtime::kPoke) {
    auto workspace = text(o.if_contains(fields::kWorkspaceId));
    auto version = nonNegative(o.if_contains(fields::kVersion));
    if (!workspace || !version) return std::nullopt;
    return RealtimeMessage{*type, std::move(*workspace), *version};
  }
  // Frames of any other type are ignored by returning none.
  return std::nullopt;
}

}  // namespace vorsel::contract
