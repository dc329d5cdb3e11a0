// Which service the program talks to. A configured origin wins, in this order: the command-line
// option "--service-origin", the environment variable VORSEL_SERVICE_ORIGIN, then the "service.json"
// settings file in the app data directory ({"origin": "https://…"}). With none configured the
// program starts the service library inside itself on 127.0.0.1, its database in the app data
// directory and sign-up without mailed codes, so nothing else needs to be installed.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel::host {

inline constexpr const char* kServiceSettingsFile = "service.json";
inline constexpr const char* kServiceOriginVariable = "VORSEL_SERVICE_ORIGIN";

// An origin as the pages and the engine use it: "http" or "https", a host, an optional port, no
// path, query or credentials; a trailing "/" is dropped. Nothing when `text` is not one.
std::optional<std::string> normaliseOrigin(std::string_view text);

struct ConfiguredOrigin {
  std::string origin;
  std::string source;  // "option", "environment" or "settings"
};

// The configured origin, if any. An invalid value is reported on stderr and skipped.
std::optional<ConfiguredOrigin> configuredServiceOrigin(std::optional<std::string_view> option,
                                                        const std::filesystem::path& appDataDirectory);

// The service running inside this process. Stops when destroyed.
class EmbeddedService {
 public:
  virtual ~EmbeddedService() = default;
  virtual std::string origin() const = 0;
  // Where it writes its letters (it mails no codes, but a reset link lands here).
  virtual std::filesystem::path mailDirectory() const = 0;
};

// Starts the service library on 127.0.0.1 (a free port) with its database under `dataDirectory`.
// Nothing, with the reason in `error`, when it cannot start or this build has no service library.
std::unique_ptr<EmbeddedService> startEmbeddedService(const std::filesystem::path& dataDirectory, std::string& error);

}  // namespace vorsel::host
