/*
 * Derives a per-user install from the running program's path and carries out an update's file
 * steps on it: checking an unpacked package, moving it from staging to versions/VERSION, and
 * repointing the current link with one rename. currentUserVersion reads which version the link
 * names, and removeOtherVersions relies on it to delete old versions, staging directories and
 * stray temporary links only once the running version is the current one. All functions report
 * failures as text or ignore them; none throws for file errors.
 */
#include "update/user_install.h"

#include "update/release.h"

#include <random>
#include <system_error>

namespace vorsel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVersions = "versions";
constexpr std::string_view kStagingPrefix = ".staging-";

// A leading dot excludes staging directories such as ".staging-1.2.10"; any name that does not
// read as a version is left alone.
bool isVersionName(std::string_view name) { return !name.empty() && name[0] != '.' && parseVersion(name).has_value(); }

}  // namespace

fs::path UserInstall::versionDirectory(std::string_view version) const { return root / kVersions / std::string(version); }

fs::path UserInstall::stagingDirectory(std::string_view version) const {
  return root / kVersions / (std::string(kStagingPrefix) + std::string(version));
}

fs::path UserInstall::programOf(std::string_view version) const {
  return versionDirectory(version) / "bin" / "vorsel";
}

fs::path UserInstall::currentLink() const { return root / "current"; }

std::optional<UserInstall> userInstallOf(const fs::path& program) {
  // Example: ROOT/versions/1.2.10/bin/vorsel gives versionDir ROOT/versions/1.2.10 and versions
  // ROOT/versions.
  fs::path versionDir = program.parent_path().parent_path();
  fs::path versions = versionDir.parent_path();
  if (program.parent_path().filename() != "bin" || versions.filename() != kVersions) return std::nullopt;
  std::string version = versionDir.filename().string();
  if (!isVersionName(version)) return std::nullopt;
  UserInstall install{versions.parent_path(), version};
  std::error_code ec;
  // Only a ROOT/current symbolic link makes the layout count as an install.
  if (!fs::is_symlink(install.currentLink(), ec)) return std::nullopt;
  return install;
}

std::string checkUnpackedPackage(const fs::path& directory, std::string_view version) {
  auto info = readReleaseInfo(directory / "share" / "vorsel" / "release.json");
  if (!info) return "the package has no readable release file";
  if (info->kind != package_kind::kTarball) return "the package is not a per-user package";
  if (info->version != version) return "the package is version " + info->version + ", not " + std::string(version);
  std::error_code ec;
  // status follows symlinks, so a link to an executable file also passes.
  auto status = fs::status(directory / "bin" / "vorsel", ec);
  if (ec || !fs::is_regular_file(status) || (status.permissions() & fs::perms::owner_exec) == fs::perms::none)
    return "the package has no program";
  return {};
}

std::string switchUserInstall(const UserInstall& install, std::string_view version) {
  std::error_code ec;
  fs::path target = install.versionDirectory(version);
  // Refusing the running version guarantees the remove_all below never deletes the program that is
  // running.
  if (version == install.runningVersion) return "version " + std::string(version) + " is the running one";
  if (fs::exists(target, ec)) {
    // A copy left by an earlier attempt: never the running one (checked above), so it goes.
    fs::remove_all(target, ec);
    if (ec) return "cannot replace " + target.string() + ": " + ec.message();
  }
  fs::rename(install.stagingDirectory(version), target, ec);
  if (ec) return "cannot move the new version into place: " + ec.message();

  // The new link is made beside the old one and renamed over it: rename replaces atomically.
  std::random_device random;
  // A random name keeps this temporary link from colliding with one left by an earlier failed
  // switch.
  fs::path link = install.root / (".current-" + std::to_string(random()));
  // The target is relative, versions/VERSION, so the link resolves inside ROOT wherever ROOT sits.
  fs::create_directory_symlink(fs::path(kVersions) / std::string(version), link, ec);
  if (ec) return "cannot link the new version: " + ec.message();
  // Renaming over the existing link replaces it in one step; on failure the old link is untouched.
  fs::rename(link, install.currentLink(), ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(link, ignored);
    return "cannot switch to the new version: " + ec.message();
  }
  return {};
}

std::string currentUserVersion(const fs::path& root) {
  std::error_code ec;
  fs::path target = fs::read_symlink(root / "current", ec);
  // Only a link of the exact form versions/NAME counts; an absolute or other target gives empty.
  if (ec || target.parent_path() != kVersions) return {};
  return target.filename().string();
}

void removeOtherVersions(const UserInstall& install) {
  // If another version has been switched in, everything stays so that version is not left without
  // its files.
  if (currentUserVersion(install.root) != install.runningVersion) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(install.root / kVersions, ec)) {
    std::string name = entry.path().filename().string();
    if (name == install.runningVersion) continue;
    // Entries that are neither staging directories nor version names are kept.
    if (!name.starts_with(kStagingPrefix) && !isVersionName(name)) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
  // Temporary links left by switches that failed before their rename are removed.
  for (const auto& entry : fs::directory_iterator(install.root, ec)) {
    if (entry.path().filename().string().starts_with(".current-")) {
      std::error_code ignored;
      fs::remove(entry.path(), ignored);
    }
  }
}

}  // namespace vorsel
