#include "sync.h"

#include "api.h"

namespace vorsel::service {

void applyEnvelope(WorkspaceWriter&, const MutationContext&, const boost::json::object& envelope) {
  const auto* name = envelope.if_contains("name");
  std::string n = name && name->is_string() ? std::string(name->get_string()) : std::string();
  failRule(codes::kValidation, "Unknown mutation " + n, "name", "unknown");
}

void checkRecord(EntityType, const boost::json::object&) {}

}  // namespace vorsel::service
