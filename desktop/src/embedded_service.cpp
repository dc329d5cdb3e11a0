// The service library started inside the program. Built only when the service library is part of
// the build; otherwise starting reports that it is missing.
#include "service_origin.h"

namespace vorsel::host {

std::unique_ptr<EmbeddedService> startEmbeddedService(const std::filesystem::path& dataDirectory, std::string& error) {
  (void)dataDirectory;
  error = "this build has no service library";
  return nullptr;
}

}  // namespace vorsel::host
