/*
 * Finds the service origin from the command-line option, the environment and the settings file, in
 * that order. Each candidate passes through normaliseOrigin and the first valid one wins; an
 * invalid one is reported on stderr before the next source is tried.
 */
#include "service_origin.h"

#include "platform/files.h"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include <cstdio>
#include <cstdlib>

namespace vorsel::host {

std::optional<std::string> normaliseOrigin(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed) return std::nullopt;
  const auto& url = *parsed;
  if (url.scheme() != "http" && url.scheme() != "https") return std::nullopt;
  if (!url.has_authority() || url.host().empty() || url.has_userinfo()) return std::nullopt;
  if (!url.path().empty() || url.has_query() || url.has_fragment()) return std::nullopt;
  return std::string(text);
}

std::optional<ConfiguredOrigin> configuredServiceOrigin(std::optional<std::string_view> option,
                                                        const std::filesystem::path& appDataDirectory) {
  auto accept = [](std::string_view value, const char* source) -> std::optional<ConfiguredOrigin> {
    if (auto origin = normaliseOrigin(value)) return ConfiguredOrigin{*origin, source};
    std::fprintf(stderr, "Ignoring the service origin from the %s: \"%.*s\" is not an http(s) origin\n", source,
                 static_cast<int>(value.size()), value.data());
    return std::nullopt;
  };
  if (option) {
    if (auto o = accept(*option, "option")) return o;
  }
  // An empty variable counts as unset.
  if (const char* env = std::getenv(kServiceOriginVariable); env && *env) {
    if (auto o = accept(env, "environment")) return o;
  }
  if (auto text = platform::readSmallFile(appDataDirectory / kServiceSettingsFile)) {
    boost::system::error_code ec;
    auto doc = boost::json::parse(*text, ec);
    // An unreadable, malformed or non-object settings file, or a non-string "origin", is skipped
    // without a message.
    if (!ec && doc.is_object()) {
      if (const auto* v = doc.get_object().if_contains("origin"); v && v->is_string()) {
        if (auto o = accept(v->get_string(), "settings")) return o;
      }
    }
  }
  return std::nullopt;
}

}  // namespace vorsel::host
