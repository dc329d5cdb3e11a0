// The push side of sync: the records of one workspace as a push sees and writes them, and the
// application of one envelope with the shared mutation handlers.
#pragma once

#include "database.h"
#include "model/entity_types.h"
#include "model/record.h"

#include <boost/json.hpp>

#include <map>
#include <string>
#include <string_view>

namespace vorsel::service {

// A UUID in text form as records and envelopes carry it.
bool isUuidText(std::string_view s);

struct MutationContext {
  std::string userId;
  std::string workspaceId;
};

// The records of one workspace inside a write transaction, with what the running envelope wrote on
// top. Every stored record takes the next version of the workspace. Used by one push at a time.
class WorkspaceWriter {
 public:
  WorkspaceWriter(Transaction& tx, std::string workspaceId, std::int64_t version)
      : tx_(tx), workspaceId_(std::move(workspaceId)), version_(version), kept_(version) {}

  const std::string& workspaceId() const { return workspaceId_; }
  // The current record under (type, id), or null when there is none.
  Record get(EntityType type, std::string_view id);
  // Every record of one type (deleted ones too), in id order.
  std::vector<Record> all(EntityType type);
  // Stores a whole record (already checked) under the next version.
  void put(EntityType type, const Record& record);
  // The running envelope's writes stand, or were rolled back and are forgotten.
  void keep();
  void discard();
  std::int64_t version() const { return version_; }

 private:
  Transaction& tx_;
  std::string workspaceId_;
  std::int64_t version_;
  std::int64_t kept_;
  std::map<std::string, Record> cache_;    // key -> record as committed by earlier envelopes
  std::map<std::string, Record> written_;  // key -> record written by the running envelope
};

// Applies one envelope ({id, seq, name, args, at}) to the workspace: validates the name and the
// arguments, runs the handler, checks every record it wrote and stores them. Throws VorselError for
// a rejection; the caller rolls the envelope's writes back.
void applyEnvelope(WorkspaceWriter& writer, const MutationContext& ctx, const boost::json::object& envelope);

// Checks a whole record of `type` against the record rules; throws VALIDATION_ERROR.
void checkRecord(EntityType type, const boost::json::object& record);

}  // namespace vorsel::service
