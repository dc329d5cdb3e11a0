// The service library started inside the program. Built with the service library when the build
// has it; otherwise starting reports that it is missing.
#include "service_origin.h"

#include <system_error>

#if VORSEL_HAVE_SERVICE
#include "service/service.h"
#endif

namespace vorsel::host {

#if VORSEL_HAVE_SERVICE
namespace {
// Holds the started service for as long as the program keeps this object; destruction stops it.
class Embedded final : public EmbeddedService {
 public:
  Embedded(std::unique_ptr<service::Service> s, std::filesystem::path mail) : service_(std::move(s)), mail_(std::move(mail)) {}
  ~Embedded() override { service_->stop(); }
  std::string origin() const override { return service_->localOrigin(); }
  std::filesystem::path mailDirectory() const override { return mail_; }

 private:
  std::unique_ptr<service::Service> service_;
  std::filesystem::path mail_;
};
}  // namespace
#endif

std::unique_ptr<EmbeddedService> startEmbeddedService(const std::filesystem::path& dataDirectory, std::string& error) {
#if VORSEL_HAVE_SERVICE
  // Failures to create the folder or restrict it to the owner are ignored. Only an exception
  // thrown while starting the service is reported through `error`.
  std::error_code ec;
  std::filesystem::create_directories(dataDirectory, ec);
  std::filesystem::permissions(dataDirectory, std::filesystem::perms::owner_all, ec);
  try {
    const std::filesystem::path mail = dataDirectory / "mail";
    // The database file and the mail folder both live under the data directory; the mail path is
    // kept so mailDirectory can answer with it.
    return std::make_unique<Embedded>(service::startEmbedded((dataDirectory / "vorsel.db").string(), mail.string()), mail);
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
#else
  (void)dataDirectory;
  error = "this build has no service library";
  return nullptr;
#endif
}

}  // namespace vorsel::host
