// Sync: push applies a device's envelopes in `seq` order, pull pages a user's workspaces by version.
//
// Every record the service writes takes the next version of its workspace. A pull cursor is, per
// workspace, the highest version the device has received. Records deleted longer ago than the
// retention first become tombstones (reported with data null), and the tombstones are dropped a
// retention later, raising the workspace's horizon: a cursor below it is answered RESYNC_REQUIRED.
#include "sync.h"

#include "api.h"
#include "context.h"
#include "crypto.h"
#include "handlers.h"
#include "model/entity_types.h"
#include "model/values.h"

#include <charconv>
#include <iostream>

namespace vorsel::service {

namespace json = boost::json;

namespace {

// The same bound appears in the validation message of syncPush.
constexpr std::size_t kPushBatch = 500;
// How many record versions one pull page may carry, shared across all of a user's workspaces.
constexpr std::int64_t kPullVersionsPerPage = 200;
// A page also ends once its text passes this size (after at least one record), so a page of long
// notes stays far below what a device accepts in one answer and every page can be delivered.
constexpr std::size_t kPullPageBytes = 16u << 20;
// Any other value is answered with kClientOutdated.
constexpr std::int64_t kProtocolVersion = 1;

// Accepts an int64 as is, a uint64 up to INT64_MAX, or a double that is non-negative, below 9e15
// and whole. So 3.0 gives 3, while 3.5 and -1.0 give nothing. A negative int64 passes through, so
// callers check the sign themselves.
std::optional<std::int64_t> integerValue(const json::value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->get_uint64());
  if (v->is_double()) {
    double d = v->get_double();
    if (d >= 0 && d < 9e15 && d == static_cast<double>(static_cast<std::int64_t>(d))) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// A missing field is reported as "required", a non-integer as "type", and any integer but 1 as
// kClientOutdated, for example "Protocol version 2 is not served".
void checkProtocol(const json::object& body) {
  const json::value* v = body.if_contains("protocolVersion");
  if (v == nullptr) failRule(codes::kValidation, "protocolVersion is required", "protocolVersion", "required");
  auto n = integerValue(v);
  if (!n) failRule(codes::kValidation, "protocolVersion must be an integer", "protocolVersion", "type");
  if (*n != kProtocolVersion)
    failRule(codes::kClientOutdated, "Protocol version " + std::to_string(*n) + " is not served", "protocolVersion",
             "unsupported");
}

std::string requireClientId(const json::object& body) {
  std::string id = requireText(body, "clientId");
  if (!isValidId(id)) failRule(codes::kValidation, "clientId must be a UUID", "clientId", "uuid");
  return id;
}

struct WorkspaceRow {
  std::string id;
  std::int64_t version;
  std::int64_t horizon;
};

// Every workspace the user is a member of, ordered by creation time and then id. Successive pull
// pages therefore walk the workspaces in the same order.
std::vector<WorkspaceRow> readableWorkspaces(Transaction& tx, const std::string& userId) {
  std::vector<WorkspaceRow> out;
  for (const auto& row : tx.query("SELECT w.id, w.version, w.horizon FROM members m JOIN workspaces w "
                                  "ON w.id = m.workspace_id WHERE m.user_id = ? ORDER BY w.created_at, w.id",
                                  {userId}))
    out.push_back({row.text(0), row.integer(1), row.integer(2)});
  return out;
}

// Tells the members of a workspace connected to this process that it has grown.
void pokeMembers(ServiceContext& ctx, const std::string& workspaceId, std::int64_t version) {
  std::vector<std::string> members;
  {
    auto tx = ctx.db->begin(TxMode::Read);
    for (const auto& row : tx->query("SELECT user_id FROM members WHERE workspace_id = ?", {workspaceId}))
      members.push_back(row.text(0));
  }
  std::string text = json::serialize(
      json::object{{"type", "poke"}, {"workspaceId", workspaceId}, {"version", version}});
  for (const auto& m : members) ctx.hub.sendToUser(m, text);
}

// Other service processes on the same database learn of a grown workspace from a notice sent with
// the commit: "INSTANCE WORKSPACE VERSION". This process pokes its own connections directly.
void announceGrowth(ServiceContext& ctx, Transaction& tx, const std::string& workspaceId, std::int64_t version) {
  ctx.db->announce(tx, ctx.instanceId + " " + workspaceId + " " + std::to_string(version));
}

}  // namespace

// Parses "INSTANCE WORKSPACE VERSION". For "a1 w7 42", first is 2, second is 5, the workspace is
// "w7" and the version 42. Text with fewer than two spaces, or a version that does not parse as an
// integer up to its end, is ignored. Notices from this instance are skipped because it already
// poked its own connections.
void receiveGrowthNotice(ServiceContext& ctx, const std::string& text) {
  auto first = text.find(' ');
  auto second = first == std::string::npos ? std::string::npos : text.find(' ', first + 1);
  if (second == std::string::npos) return;
  if (std::string_view(text).substr(0, first) == ctx.instanceId) return;
  std::int64_t version = 0;
  std::string_view digits = std::string_view(text).substr(second + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  if (ec != std::errc() || end != digits.data() + digits.size()) return;
  pokeMembers(ctx, text.substr(first + 1, second - first - 1), version);
}

// Cursors for workspaces the caller cannot read are ignored, since only readable workspaces are
// looked up. A workspace without a cursor is read from version 0.
HttpResponse syncPull(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  json::object body = parseJsonObject(req);
  checkProtocol(body);
  std::string clientId = requireClientId(body);
  std::map<std::string, std::int64_t> cursors;
  if (const json::value* c = body.if_contains("cursors"); c && !c->is_null()) {
    if (!c->is_object()) failRule(codes::kValidation, "cursors must be an object", "cursors", "type");
    for (const auto& kv : c->get_object()) {
      auto n = integerValue(&kv.value());
      if (!n || *n < 0)
        failRule(codes::kValidation, "A cursor must be an integer of 0 or more", "cursors." + std::string(kv.key()), "type");
      cursors[std::string(kv.key())] = *n;
    }
  }

  auto tx = ctx.db->begin(TxMode::Read);
  auto workspaces = readableWorkspaces(*tx, caller.userId);
  for (const auto& w : workspaces) {
    auto it = cursors.find(w.id);
    if (it == cursors.end()) continue;
    // A cursor above the workspace's version, or a non-zero one below its horizon, cannot be
    // continued. With horizon 120, cursor 100 is refused, while cursor 0 is a full read of the
    // records still present.
    if (it->second > w.version || (it->second > 0 && it->second < w.horizon))
      throw ApiError(codes::kResyncRequired, "The cursor of workspace " + w.id + " can no longer be served",
                     {ErrorDetail{"cursors." + w.id, "horizon"}});
  }

  // The page is written as text: stored records are spliced in without being parsed again.
  std::string changes;
  json::object outCursors;
  std::int64_t budget = kPullVersionsPerPage;
  bool hasMore = false;
  for (const auto& w : workspaces) {
    std::int64_t from = cursors.count(w.id) ? cursors[w.id] : 0;
    // Once the budget is spent, the cursor is echoed unchanged, and hasMore is set only if this
    // workspace has newer versions.
    if (budget <= 0) {
      if (w.version > from) hasMore = true;
      outCursors[w.id] = from;
      continue;
    }
    // The one row beyond the budget only shows that more remain. With budget 200 and 201 rows
    // returned, 200 are kept, the cursor becomes the 200th row's version and hasMore is set.
    auto rows = tx->query(
        "SELECT entity, id, version, data FROM records WHERE workspace_id = ? AND version > ? ORDER BY version LIMIT ?",
        {w.id, from, budget + 1});
    // When every row above from was returned, the cursor moves to the workspace's version, even
    // where versions in between now belong to no row.
    std::int64_t cursor = w.version;
    if (static_cast<std::int64_t>(rows.size()) > budget) {
      rows.resize(static_cast<std::size_t>(budget));
      cursor = rows.back().integer(2);
      hasMore = true;
    }
    std::size_t taken = 0;
    for (const auto& row : rows) {
      // The size check runs before each record and only once the page is non-empty, so every page
      // carries at least one record. A cut leaves the cursor at the last record taken from this
      // workspace, or at from if none was taken.
      if (!changes.empty() && changes.size() >= kPullPageBytes) {
        cursor = taken == 0 ? from : rows[taken - 1].integer(2);
        hasMore = true;
        break;
      }
      ++taken;
      if (!changes.empty()) changes += ',';
      changes += R"({"entity":)";
      changes += json::serialize(json::value(row.text(0)));
      changes += R"(,"id":)";
      changes += json::serialize(json::value(row.text(1)));
      changes += R"(,"workspaceId":)";
      changes += json::serialize(json::value(w.id));
      changes += R"(,"version":)";
      changes += std::to_string(row.integer(2));
      changes += R"(,"data":)";
      // Stored data is spliced in as it is. NULL marks a tombstone.
      changes += row.isNull(3) ? "null" : row.text(3);
      changes += '}';
    }
    // A size cut zeroes the budget, so later workspaces only echo their cursors. Otherwise the
    // budget shrinks by the rows taken.
    budget = taken < rows.size() ? 0 : budget - static_cast<std::int64_t>(taken);
    outCursors[w.id] = cursor;
  }
  // The processed count is reported only with the last page, when the device holds every record
  // that the acknowledged envelopes produced.
  json::value lastSeq = nullptr;
  if (!hasMore) {
    auto row = tx->queryOne("SELECT last_seq FROM clients WHERE user_id = ? AND client_id = ?", {caller.userId, clientId});
    // A device that has never pushed reports 0.
    lastSeq = row ? row->integer(0) : 0;
  }
  HttpResponse r;
  r.body = R"({"cursors":)" + json::serialize(outCursors) + R"(,"lastMutationSeq":)" + json::serialize(lastSeq) +
           R"(,"changes":[)" + changes + R"(],"hasMore":)" + (hasMore ? "true" : "false") + "}";
  return r;
}

namespace {

// index is the envelope's position in the request, so results keep request order after sorting by
// seq. raw points into the parsed body, which outlives the push.
struct Envelope {
  std::size_t index;
  std::string id;
  std::int64_t seq;
  const json::object* raw;
};

}  // namespace

HttpResponse syncPush(ServiceContext& ctx, const HttpRequest& req) {
  Caller caller = requireCaller(ctx, req);
  json::object body = parseJsonObject(req);
  checkProtocol(body);
  std::string clientId = requireClientId(body);
  const json::value* list = body.if_contains("mutations");
  if (list == nullptr || !list->is_array()) failRule(codes::kValidation, "mutations must be a list", "mutations", "type");
  const json::array& mutations = list->get_array();
  // Between 1 and 500 envelopes are accepted.
  if (mutations.empty() || mutations.size() > kPushBatch)
    failRule(codes::kValidation, "A push carries 1 to 500 envelopes", "mutations", "count");

  std::vector<Envelope> envelopes;
  envelopes.reserve(mutations.size());
  for (std::size_t i = 0; i < mutations.size(); ++i) {
    std::string path = "mutations." + std::to_string(i);
    if (!mutations[i].is_object()) failRule(codes::kValidation, "An envelope must be an object", path, "type");
    const json::object& e = mutations[i].get_object();
    const json::value* id = e.if_contains("id");
    if (id == nullptr || !id->is_string() || !isValidId(id->get_string()))
      failRule(codes::kValidation, "Envelope id must be a UUID", path + ".id", "uuid");
    auto seq = integerValue(e.if_contains("seq"));
    if (!seq || *seq <= 0) failRule(codes::kValidation, "Envelope seq must be a positive integer", path + ".seq", "type");
    envelopes.push_back({i, std::string(id->get_string()), *seq, &e});
  }
  // stable_sort keeps envelopes with equal seq in request order.
  std::stable_sort(envelopes.begin(), envelopes.end(), [](const Envelope& a, const Envelope& b) { return a.seq < b.seq; });

  std::vector<json::object> results(mutations.size());
  std::int64_t lastSeq = 0;
  std::string workspaceId;
  std::int64_t versionBefore = 0, versionAfter = 0;
  // Pushes of different accounts may share one commit; pushes of one workspace, from any process,
  // run one after another: the first statement locks the workspace's row until the commit, so
  // versions are taken in commit order and a duplicate sent elsewhere meanwhile sees the last seq.
  ctx.db->writeGrouped([&](Transaction& tx) {
    // A push always goes to the oldest personal workspace that the caller both owns and belongs
    // to.
    auto ws = tx.queryOne("SELECT w.id FROM workspaces w JOIN members m ON m.workspace_id = w.id "
                          "WHERE m.user_id = ? AND w.kind = 'personal' AND w.owner_id = ? ORDER BY w.created_at LIMIT 1",
                          {caller.userId, caller.userId});
    if (!ws) throw ApiError(codes::kForbidden, "Account has no workspace");
    workspaceId = ws->text(0);
    // The no-op update takes the row lock described above and reads the current version in the
    // same step.
    auto locked = tx.queryOne("UPDATE workspaces SET version = version WHERE id = ? RETURNING version", {workspaceId});
    if (!locked) throw ApiError(codes::kForbidden, "Account has no workspace");
    versionBefore = locked->integer(0);
    lastSeq = 0;
    if (auto row = tx.queryOne("SELECT last_seq FROM clients WHERE user_id = ? AND client_id = ?", {caller.userId, clientId}))
      lastSeq = row->integer(0);
    WorkspaceView view(tx, workspaceId, versionBefore);
    PushContext pctx{ctx.registry, caller.userId, workspaceId};
    for (const Envelope& env : envelopes) {
      json::object result{{"id", env.id}, {"seq", env.seq}};
      // An envelope whose seq is at or below the processed count is not applied again. With
      // last_seq 7 and seqs 6, 8, 9, envelope 6 is a duplicate and 8 and 9 are processed.
      if (env.seq <= lastSeq) {
        result["status"] = "duplicate";
        results[env.index] = std::move(result);
        continue;
      }
      // Restoring kept after a rejection means a rejected envelope consumes no version number.
      std::int64_t kept = view.version();
      std::optional<VorselError> rejection;
      tx.savepoint("envelope");
      try {
        applyEnvelope(view, pctx, *env.raw);
      } catch (const VorselError& e) {
        rejection = e;
      } catch (const DbError&) {
        throw;
      } catch (const std::exception& e) {
        std::cerr << "envelope " << env.id << " failed: " << e.what() << "\n";
        rejection = VorselError(codes::kInternal, "The change could not be applied");
      }
      if (rejection) {
        tx.rollbackTo("envelope");
        view.resetVersion(kept);
        result["status"] = "rejected";
        result["error"] = rejection->toJson();
      } else {
        result["status"] = "applied";
      }
      tx.release("envelope");
      // A rejected envelope is processed too: the device drops it on the next acknowledgement.
      lastSeq = env.seq;
      results[env.index] = std::move(result);
    }
    versionAfter = view.version();
    // The version is written and announced only when some envelope changed something.
    if (versionAfter != versionBefore) {
      tx.execute("UPDATE workspaces SET version = ? WHERE id = ?", {versionAfter, workspaceId});
      announceGrowth(ctx, tx, workspaceId, versionAfter);
    }
    // The processed count is saved in the same commit as the envelopes' changes.
    tx.execute("INSERT INTO clients (user_id, client_id, last_seq) VALUES (?, ?, ?) ON CONFLICT (user_id, client_id) "
               "DO UPDATE SET last_seq = excluded.last_seq",
               {caller.userId, clientId, lastSeq});
  });
  // The poke is sent only after writeGrouped has returned.
  if (versionAfter != versionBefore) pokeMembers(ctx, workspaceId, versionAfter);
  json::array out;
  for (auto& r : results) out.push_back(std::move(r));
  return HttpResponse::json(json::object{{"lastMutationSeq", lastSeq}, {"results", std::move(out)}});
}

// Records deleted at or before the cutoff become tombstones with a fresh workspace version each,
// so pulls report them. Each pass handles at most 10,000. Tombstones whose gone_at is at or before
// the cutoff then raise the horizon to their highest version and are deleted; the "horizon < ?"
// condition lets the horizon only rise.
void purgeDeletedRecords(ServiceContext& ctx) {
  std::int64_t now = ctx.now();
  std::int64_t cutoff = now - ctx.options.deletedRetentionMs;
  std::map<std::string, std::int64_t> grown;
  {
    auto tx = ctx.db->begin(TxMode::Write);
    auto rows = tx->query("SELECT workspace_id, entity, id FROM records WHERE gone_at IS NULL AND deleted_at IS NOT NULL "
                          "AND deleted_at <= ? ORDER BY workspace_id, version LIMIT 10000",
                          {cutoff});
    for (const auto& row : rows) {
      std::string w = row.text(0);
      auto v = tx->queryOne("UPDATE workspaces SET version = version + 1 WHERE id = ? RETURNING version", {w});
      if (!v) continue;
      tx->execute("UPDATE records SET data = NULL, version = ?, gone_at = ? WHERE workspace_id = ? AND entity = ? AND id = ?",
                  {v->integer(0), now, w, row.text(1), row.text(2)});
      grown[w] = v->integer(0);
    }
    for (const auto& [w, v] : grown) announceGrowth(ctx, *tx, w, v);
    for (const auto& row : tx->query("SELECT workspace_id, MAX(version) FROM records WHERE gone_at IS NOT NULL AND "
                                     "gone_at <= ? GROUP BY workspace_id",
                                     {cutoff}))
      tx->execute("UPDATE workspaces SET horizon = ? WHERE id = ? AND horizon < ?",
                  {row.integer(1), row.text(0), row.integer(1)});
    tx->execute("DELETE FROM records WHERE gone_at IS NOT NULL AND gone_at <= ?", {cutoff});
    // Old housekeeping rows go in the same pass.
    tx->execute("DELETE FROM sessions WHERE expires_at <= ?", {now});
    tx->execute("DELETE FROM codes WHERE expires_at <= ?", {now});
    // Days are counted as milliseconds divided by the length of a day, so on day 20000 rows of
    // days before 19999 go, keeping today and yesterday.
    tx->execute("DELETE FROM code_failures WHERE day < ?", {now / (24LL * 3600 * 1000) - 1});
    tx->execute("DELETE FROM reset_tokens WHERE expires_at <= ?", {now});
    // Client error reports are kept for 30 days.
    tx->execute("DELETE FROM client_errors WHERE created_at <= ?", {now - 30LL * 24 * 3600 * 1000});
    tx->commit();
  }
  // Pokes go out only after the commit has closed the transaction.
  for (const auto& [w, v] : grown) pokeMembers(ctx, w, v);
}

}  // namespace vorsel::service
