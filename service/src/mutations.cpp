// One envelope on the service: the same registry and handlers as the device, over the workspace's
// stored records, with every written record checked against the record rules before it is stored.
#include "api.h"
#include "model/schemas.h"
#include "model/values.h"
#include "sync.h"

#if __has_include("replica/mutations.h")
#include "replica/mutations.h"
// Set when the replica mutation registry header is available; without it applyEnvelope rejects
// every envelope as unknown.
#define VORSEL_HAVE_REGISTRY 1
#endif
#if __has_include("tasks/task_mutations.h") && __has_include("notes/note_mutations.h")
#include "notes/note_mutations.h"
#include "tasks/task_mutations.h"
// Set only when both task and note mutation headers exist; otherwise sharedRegistry returns
// nullptr.
#define VORSEL_HAVE_HANDLERS 1
#endif

namespace vorsel::service {

namespace json = boost::json;

namespace {

std::string textField(const json::object& o, std::string_view key, std::string_view path) {
  const json::value* v = o.if_contains(key);
  // A missing or non-string field is reported through failRule with rule "required" and the given
  // path.
  if (v == nullptr || !v->is_string()) failRule(codes::kValidation, "Envelope " + std::string(key) + " is missing", std::string(path), "required");
  return std::string(v->get_string());
}

// Everything a handler wrote must be a valid whole record of the caller's workspace.
Record checkWritten(const Change& change, const PushContext& ctx) {
  std::string type(entityTypeName(change.type));
  // A change without an entity would delete a record, and that is refused as forbidden.
  if (!change.entity) throw VorselError(codes::kForbidden, "Records cannot be removed by a change");
  Record stored = validateRecord(change.type, change.entity);
  // The validated record must carry the same id the change was filed under.
  if (textOr(*stored, "id") != change.id)
    failRule(codes::kValidation, "Record id does not match", type + ".id", "format");
  if (textOr(*stored, "workspaceId") != ctx.workspaceId)
    throw ApiError(codes::kForbidden, "A change may only write records of the caller's workspace",
                   {ErrorDetail{type + ".workspaceId", "workspace"}});
  return stored;
}

}  // namespace

const MutationRegistry* sharedRegistry() {
#ifdef VORSEL_HAVE_HANDLERS
  // Built once on first call; C++ static initialization makes concurrent first calls wait for one
  // construction.
  static const MutationRegistry registry = [] {
    MutationRegistry r;
    registerTaskMutations(r);
    registerNoteMutations(r);
    return r;
  }();
  return &registry;
#else
  return nullptr;
#endif
}

std::size_t registeredMutationCount(const MutationRegistry* registry) {
#ifdef VORSEL_HAVE_REGISTRY
  // A null registry counts as zero mutations.
  return registry ? registry->names().size() : 0;
#else
  (void)registry;
  return 0;
#endif
}

void applyEnvelope(WorkspaceView& view, const PushContext& ctx, const json::object& envelope) {
  std::string name = textField(envelope, "name", "name");
  std::string at = textField(envelope, "at", "at");
  // at must be a valid Timestamp, because it becomes the handler's clock (mctx.now).
  if (!isValidTimestamp(at)) failRule(codes::kValidation, "Envelope at must be a Timestamp", "at", "format");
  const json::value* args = envelope.if_contains("args");
  if (args == nullptr || !args->is_object()) failRule(codes::kValidation, "Envelope args must be an object", "args", "type");
#ifdef VORSEL_HAVE_REGISTRY
  const Mutation* mutation = ctx.registry ? ctx.registry->find(name) : nullptr;
  if (mutation == nullptr) failRule(codes::kValidation, "Unknown mutation " + name, "name", "unknown");
  json::object validated = ctx.registry->validate(name, *args);
  // Handler writes are staged in the overlay, not applied to view directly.
  NestedOverlay overlay(view);
  MutationContext mctx;
  mctx.userId = ctx.userId;
  mctx.workspaceId = ctx.workspaceId;
  mctx.now = at;
  mctx.location = std::string(location::kServer);
  mutation->handler(overlay, validated, mctx);
  std::vector<Record> stored;
  // Every change is checked before any is stored, so one bad change leaves view untouched by this
  // envelope. stored[i] matches overlay.changes()[i] because both follow the same order.
  for (const Change& change : overlay.changes()) stored.push_back(checkWritten(change, ctx));
  for (std::size_t i = 0; i < stored.size(); ++i) view.put(overlay.changes()[i].type, stored[i]);
#else
  (void)view;
  (void)ctx;
  (void)checkWritten;
  // Without a registry, an envelope that passes the field checks still ends here as an unknown
  // mutation.
  failRule(codes::kValidation, "Unknown mutation " + name, "name", "unknown");
#endif
}

}  // namespace vorsel::service
