// The push side of sync: the records of one workspace as mutation handlers see them on the
// service, and the application of one envelope with the shared handlers.
#pragma once

#include "database.h"
#include "model/entity_types.h"
#include "model/record.h"
#include "store/entity_store.h"

#include <boost/json.hpp>

#include <string>
#include <string_view>

namespace vorsel {
class MutationRegistry;
}

namespace vorsel::service {

// The records of one workspace inside a write transaction, as a mutation store view: reads see
// every earlier write of the transaction, and every stored record takes the next version of the
// workspace. The indexed reference fields are kept in columns of their own so `list` is one
// indexed query. Used by one push at a time, on one thread.
class WorkspaceView final : public MutationStoreView {
 public:
  WorkspaceView(Transaction& tx, std::string workspaceId, std::int64_t version)
      : tx_(tx), workspaceId_(std::move(workspaceId)), version_(version) {}

  Record get(EntityType type, std::string_view id) const override;
  std::vector<Record> list(EntityType type, std::string_view field, const FieldValue& value) const override;
  std::vector<Record> scan(EntityType type) const override;
  // Stores the whole record under the next version. The caller has checked it.
  void put(EntityType type, Record record) override;
  // Records leave the service only through the purge; handlers never remove.
  void remove(EntityType type, std::string_view id) override;

  const std::string& workspaceId() const { return workspaceId_; }
  std::int64_t version() const { return version_; }
  // Sets the version back after the transaction rolled back to an earlier savepoint.
  void resetVersion(std::int64_t version) { version_ = version; }

 private:
  std::vector<Record> rows(std::string_view sql, const std::vector<DbValue>& params) const;

  Transaction& tx_;
  std::string workspaceId_;
  std::int64_t version_;
};

struct PushContext {
  const MutationRegistry* registry = nullptr;
  std::string userId;
  std::string workspaceId;
};

// The registry of every task, project, section, tag and note mutation, shared by all pushes; null
// while the handlers are not part of the build.
const MutationRegistry* sharedRegistry();
// How many mutations `registry` holds (0 for null).
std::size_t registeredMutationCount(const MutationRegistry* registry);

// Applies one envelope ({id, seq, name, args, at}) to the workspace: validates the name and the
// arguments, runs the handler on an overlay, checks every record it wrote against the record rules
// and the workspace, and stores them. Throws VorselError for a rejection; nothing is stored then.
void applyEnvelope(WorkspaceView& view, const PushContext& ctx, const boost::json::object& envelope);

}  // namespace vorsel::service
