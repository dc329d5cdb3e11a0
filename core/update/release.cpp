/*
 * Reads the installed program's release description, compares dotted versions and turns the update
 * feed's answer into an offer. parseVersion is the one version reader: readReleaseInfo uses it to
 * reject a bad version, and isNewerVersion compares two parsed results. readReleaseFeed checks the
 * answer step by step (status, JSON, a newer version, a package for this platform, an http(s)
 * address ending in a plain file name, a readable signature) and stops at the first failure,
 * leaving its reason in why.
 */
#include "update/release.h"

#include <boost/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vorsel {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

void fail(std::string* why, std::string_view text) {
  if (why) *why = std::string(text);
}

std::string textField(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  // Missing or non-string fields read as empty text.
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

bool safeFileName(std::string_view name) {
  // Only 1 to 128 letters, digits, '.', '-', '_' and '+', never a leading dot, so the name holds
  // no path separator and cannot be "." or "..".
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '+';
  });
}

std::optional<std::string> fromBase64(std::string_view text) {
  if (sodium_init() < 0) return std::nullopt;
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  // Spaces, tabs and line breaks are skipped, so a wrapped base64 value still decodes.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n\t",
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

}  // namespace

std::optional<std::vector<long>> parseVersion(std::string_view v) {
  std::vector<long> parts;
  // Everything from the first '-' on is ignored: "1.2.3-beta" reads as 1.2.3.
  std::string_view core = v.substr(0, v.find('-'));
  if (core.empty()) return std::nullopt;
  for (;;) {
    auto dot = core.find('.');
    std::string_view part = core.substr(0, dot);
    // At most nine digits per part keeps n within a long.
    if (part.empty() || part.size() > 9) return std::nullopt;
    long n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    parts.push_back(n);
    if (dot == std::string_view::npos) break;
    core.remove_prefix(dot + 1);
  }
  while (parts.size() < 3) parts.push_back(0);
  while (parts.size() > 3 && parts.back() == 0) parts.pop_back();
  return parts;
}

bool isNewerVersion(std::string_view offered, std::string_view current) {
  auto a = parseVersion(offered);
  auto b = parseVersion(current);
  return a && b && *a > *b;
}

fs::path releaseInfoPathFor(const fs::path& program) {
  // A program at <prefix>/bin/vorsel gives <prefix>/share/vorsel/release.json.
  return program.parent_path().parent_path() / "share" / "vorsel" / "release.json";
}

std::optional<ReleaseInfo> readReleaseInfo(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  json::value v = json::parse(text.str(), ec);
  if (ec || !v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  ReleaseInfo info;
  info.version = textField(o, "version");
  info.kind = textField(o, "kind");
  info.platform = textField(o, "platform");
  if (!parseVersion(info.version) || info.platform.empty() ||
      (info.kind != package_kind::kTarball && info.kind != package_kind::kDeb))
    return std::nullopt;
  std::string key = textField(o, "updateKey");
  // A missing or empty updateKey leaves the key unset; one that does not parse rejects the whole
  // file.
  if (!key.empty()) {
    info.updateKey = parseMinisignPublicKey(key);
    if (!info.updateKey) return std::nullopt;
  }
  return info;
}

std::string releaseInfoText(std::string_view version, std::string_view kind, std::string_view platform,
                            std::string_view updateKey) {
  // updateKey is always written, even empty, and readReleaseInfo reads empty back as no key.
  return json::serialize(json::object{
             {"version", version}, {"kind", kind}, {"platform", platform}, {"updateKey", updateKey}}) +
         "\n";
}

std::string releaseFeedPath(std::string_view platform, std::string_view current) {
  auto encode = [](std::string_view s) {
    std::string out;
    for (char c : s) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') {
        out += c;
      } else {
        char hex[4];
        // Other bytes become %XX in upper-case hex: a space gives "%20"; hex fits those three
        // characters and the NUL.
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        out += hex;
      }
    }
    return out;
  };
  return "/api/v1/releases/desktop?platform=" + encode(platform) + "&current=" + encode(current);
}

std::optional<UpdateOffer> readReleaseFeed(int status, std::string_view body, std::string_view current,
                                           std::string_view platform, std::string* why) {
  if (status == 204) {
    fail(why, "no newer release");
    return std::nullopt;
  }
  if (status != 200) {
    fail(why, "the feed answered " + std::to_string(status));
    return std::nullopt;
  }
  boost::system::error_code ec;
  json::value v = json::parse(body, ec);
  if (ec || !v.is_object()) {
    fail(why, "the feed's answer is not JSON");
    return std::nullopt;
  }
  const auto& o = v.get_object();
  UpdateOffer offer;
  offer.version = textField(o, "version");
  // The current version and the platform come from the caller, not the feed.
  offer.currentVersion = std::string(current);
  offer.notes = textField(o, "notes");
  offer.platform = std::string(platform);
  if (!isNewerVersion(offer.version, current)) {
    fail(why, "the release '" + offer.version + "' is not newer than " + std::string(current));
    return std::nullopt;
  }
  const auto* platforms = o.if_contains("platforms");
  const auto* entry = platforms && platforms->is_object() ? platforms->get_object().if_contains(platform) : nullptr;
  if (!entry || !entry->is_object()) {
    fail(why, "no package for " + std::string(platform));
    return std::nullopt;
  }
  offer.url = textField(entry->get_object(), "url");
  std::string_view url = offer.url;
  std::string_view rest = url.starts_with("https://") ? url.substr(8) : url.starts_with("http://") ? url.substr(7) : "";
  auto slash = rest.find_first_of("/?#");
  // A rest that is empty or starts with '/', '?' or '#' has no host.
  if (rest.empty() || slash == 0) {
    fail(why, "the package address is not http(s)");
    return std::nullopt;
  }
  std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  path = path.substr(0, path.find_first_of("?#"));
  // The last path segment without query or fragment: the example gives "pkg.tar.gz"; an address
  // with no path gives an empty name, which safeFileName refuses.
  offer.fileName = std::string(path.substr(path.rfind('/') + 1));
  if (!safeFileName(offer.fileName)) {
    fail(why, "the package address names no file");
    return std::nullopt;
  }
  // The field holds base64 of a whole signature file; a field that does not decode or parse
  // refuses the offer.
  auto signatureText = fromBase64(textField(entry->get_object(), "signature"));
  auto signature = signatureText ? parseMinisignSignature(*signatureText) : std::nullopt;
  if (!signature) {
    fail(why, "the package's signature does not read");
    return std::nullopt;
  }
  offer.signature = *signature;
  return offer;
}

}  // namespace vorsel
