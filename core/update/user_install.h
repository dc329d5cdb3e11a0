// The per-user install and how an update switches it to a new version.
//
// Layout under ROOT (normally ~/.local/lib/vorsel):
//   ROOT/versions/VERSION/     one unpacked package: bin/vorsel, share/vorsel/{release.json, web/}, …
//   ROOT/current               a symbolic link to versions/VERSION, the version that starts
// The launcher and the menu entry start ROOT/current/bin/vorsel.
//
// An update unpacks the new package beside the running one (ROOT/versions/.staging-VERSION),
// checks it, renames it to ROOT/versions/VERSION and then replaces ROOT/current in one rename, so at
// every moment the link names a complete version. The running version stays on disk until the new
// one has started and tidies up (removeOtherVersions); a failure at any step before the switch
// leaves only a staging directory behind, which the next start removes.
//
// Threads: plain file operations; call from one thread at a time per install.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

struct UserInstall {
  std::filesystem::path root;
  std::string runningVersion;  // the versions/ entry the program runs from

  std::filesystem::path versionDirectory(std::string_view version) const;
  std::filesystem::path stagingDirectory(std::string_view version) const;
  std::filesystem::path programOf(std::string_view version) const;
  std::filesystem::path currentLink() const;
};

// The install a program at ROOT/versions/VERSION/bin/NAME belongs to; nothing when the program is
// not laid out so or ROOT/current is missing.
std::optional<UserInstall> userInstallOf(const std::filesystem::path& program);

// Checks an unpacked package before it is switched to: its release file says `version` and the
// per-user kind, and its program is there and executable. Empty when it is fine, else the reason.
std::string checkUnpackedPackage(const std::filesystem::path& directory, std::string_view version);

// Moves a checked staging directory into place as versions/VERSION (replacing a left-over copy
// that is not the running one) and points ROOT/current at it atomically. Empty on success, else the
// reason; on failure ROOT/current still names the version it named before.
std::string switchUserInstall(const UserInstall& install, std::string_view version);

// The version ROOT/current names, or empty.
std::string currentUserVersion(const std::filesystem::path& root);

// Removes every other version and every staging directory, but only while ROOT/current names the
// running version (a newer one switched in meanwhile keeps everything). Failures are ignored.
void removeOtherVersions(const UserInstall& install);

}  // namespace vorsel
