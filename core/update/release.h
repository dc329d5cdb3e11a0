// Releases as the updater sees them: version order, what the running program was installed as, and
// the service's release feed.
//
// Threads: pure functions; safe on any thread.
#pragma once

#include "update/minisign.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

// "1.2.10" or "1.2.10-beta": the numeric parts before any "-", compared as numbers, missing parts
// counting as 0. Nothing for any other text.
std::optional<std::vector<long>> parseVersion(std::string_view version);
// True when both versions read and `offered` orders after `current`.
bool isNewerVersion(std::string_view offered, std::string_view current);

namespace package_kind {
inline constexpr std::string_view kTarball = "tarball";  // the per-user install
inline constexpr std::string_view kDeb = "deb";          // installed by the system's package manager
}  // namespace package_kind

// What a package says about itself in PREFIX/share/vorsel/release.json, written when it was made:
// {version, kind, platform, updateKey}. A program without the file runs from a build tree: it
// reports its compiled-in version and never updates itself.
struct ReleaseInfo {
  std::string version;
  std::string kind;      // package_kind
  std::string platform;  // the feed's platform name, e.g. "linux-x86_64"
  std::optional<MinisignPublicKey> updateKey;
};

// The release file of a program installed as PREFIX/bin/NAME.
std::filesystem::path releaseInfoPathFor(const std::filesystem::path& program);
// Reads a release file; nothing when it is missing or not of the shape above (an unknown kind, a
// version that does not read, a key that does not parse).
std::optional<ReleaseInfo> readReleaseInfo(const std::filesystem::path& file);
// The file's text for a package being made; `updateKey` is the base64 key text, or empty.
std::string releaseInfoText(std::string_view version, std::string_view kind, std::string_view platform,
                            std::string_view updateKey);

// A newer release offered by the feed.
struct UpdateOffer {
  std::string version;
  std::string currentVersion;
  std::string notes;
  std::string platform;
  std::string url;           // where the package is downloaded from
  std::string fileName;      // the package's name, the last segment of `url`
  MinisignSignature signature;
};

// The feed's address under the service origin, asking for `platform` newer than `current`.
std::string releaseFeedPath(std::string_view platform, std::string_view current);

// Reads the feed's answer. Nothing, with the reason in `why`, for "no update" (204), an answer that
// is not a newer release for `platform`, a body that does not read, a package address that is not
// http(s) or names no file, and a signature that does not parse.
std::optional<UpdateOffer> readReleaseFeed(int status, std::string_view body, std::string_view current,
                                           std::string_view platform, std::string* why = nullptr);

}  // namespace vorsel
