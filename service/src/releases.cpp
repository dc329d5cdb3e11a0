// The desktop update feed, read from a directory laid out as VERSION/PLATFORM/FILE with FILE.minisig
// beside each package and an optional VERSION/notes.md.
#include "api.h"
#include "context.h"
#include "crypto.h"
#include "handlers.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vorsel::service {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// Rejecting '/', other separators and a leading dot (so also "." and "..") keeps each segment
// inside its directory level under `releasesDir`.
bool safeSegment(std::string_view s) {
  if (s.empty() || s.size() > 128 || s[0] == '.') return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
  return true;
}

// "1.2.10" and "1.2.10-beta": numeric parts compare as numbers; nothing for other texts.
std::optional<std::vector<long>> parseVersion(std::string_view v) {
  std::vector<long> parts;
  // Text after the first '-' is dropped, so "1.2.10-beta" and "1.2.10" sort as equals.
  std::string_view core = v.substr(0, v.find('-'));
  while (!core.empty()) {
    auto dot = core.find('.');
    std::string_view part = core.substr(0, dot);
    // At most 9 digits keeps `n` below 1,000,000,000, which fits any `long`.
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
  // Padding to three parts makes "1.2" read as {1,2,0}, equal to "1.2.0" under vector comparison.
  if (parts.empty()) return std::nullopt;
  while (parts.size() < 3) parts.push_back(0);
  return parts;
}

std::optional<std::string> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Package {
  std::string platform, file, signature;
};

struct Release {
  std::string version;
  std::vector<long> order;
  std::string notes, pubDate;
  std::vector<Package> packages;
};

// Signature checks read whole packages; their outcome is remembered per file, size and time.
std::mutex gVerifiedMutex;
std::map<std::string, bool> gVerified;

bool packageVerifies(const MinisignKey& key, const fs::path& file, const std::string& signature) {
  std::error_code ec;
  // The key holds the path, size, modification time and the signature's hash, so a replaced
  // package or signature gets a fresh check. A failed stat is ignored and only changes the key.
  auto stamp = file.string() + "|" + std::to_string(fs::file_size(file, ec)) + "|" +
               std::to_string(fs::last_write_time(file, ec).time_since_epoch().count()) + "|" + sha256Hex(signature);
  {
    std::lock_guard lock(gVerifiedMutex);
    if (auto it = gVerified.find(stamp); it != gVerified.end()) return it->second;
  }
  // The lock is not held while reading and verifying, so two requests may check the same file at
  // once and both store the same outcome.
  auto data = readFile(file);
  bool ok = data && verifyMinisign(key, signature, *data);
  if (!ok) std::cerr << "release package " << file.filename() << " has no valid signature; not listed\n";
  std::lock_guard lock(gVerifiedMutex);
  gVerified[stamp] = ok;
  return ok;
}

// Runs on every feed and file request. Entries that are not directories, have unsafe names or are
// not versions are left out.
std::vector<Release> scanReleases(const ServiceContext& ctx) {
  std::vector<Release> out;
  if (ctx.options.releasesDir.empty()) return out;
  std::optional<MinisignKey> key;
  if (!ctx.options.releaseKey.empty()) key = parseMinisignKey(ctx.options.releaseKey);
  std::error_code ec;
  for (const auto& vdir : fs::directory_iterator(ctx.options.releasesDir, ec)) {
    std::string version = vdir.path().filename().string();
    auto order = parseVersion(version);
    if (!vdir.is_directory() || !safeSegment(version) || !order) continue;
    // A missing notes.md gives empty notes. The publication date is the version directory's
    // modification time in milliseconds.
    Release r{version, *order, readFile(vdir.path() / "notes.md").value_or(""), "", {}};
#ifdef _WIN32
    std::error_code timeError;
    auto written = fs::last_write_time(vdir.path(), timeError);
    if (!timeError) {
      auto sys = std::chrono::file_clock::to_sys(written);
      r.pubDate = formatTimestamp(std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count());
    }
#else
    struct stat info {};
    if (::stat(vdir.path().c_str(), &info) == 0)
      r.pubDate = formatTimestamp(static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
#endif
    for (const auto& pdir : fs::directory_iterator(vdir.path(), ec)) {
      std::string platform = pdir.path().filename().string();
      if (!pdir.is_directory() || !safeSegment(platform)) continue;
      for (const auto& f : fs::directory_iterator(pdir.path(), ec)) {
        std::string name = f.path().filename().string();
        // Signature files themselves are never packages. A package needs its FILE.minisig beside
        // it and, once a key is configured, a signature that verifies.
        if (!f.is_regular_file() || !safeSegment(name) || name.ends_with(".minisig")) continue;
        auto sig = readFile(f.path().string() + ".minisig");
        if (!sig) continue;
        if (key && !packageVerifies(*key, f.path(), *sig)) continue;
        r.packages.push_back({platform, name, *sig});
        // The first qualifying file in directory iteration order wins for each platform.
        break;  // one package per platform
      }
    }
    if (!r.packages.empty()) out.push_back(std::move(r));
  }
  // Newest first, by comparing the numeric parts. For example, {1,10,0} comes before {1,9,0}.
  std::sort(out.begin(), out.end(), [](const Release& a, const Release& b) { return a.order > b.order; });
  return out;
}

// Answers 204 with no content type and an empty body.
HttpResponse noUpdate() {
  HttpResponse r;
  r.status = 204;
  r.contentType.clear();
  return r;
}

}  // namespace

HttpResponse releaseFeed(ServiceContext& ctx, const HttpRequest& req) {
  auto releases = scanReleases(ctx);
  auto platform = req.queryParam("platform");
  auto current = req.queryParam("current");
  // The newest release that has a package for the requested platform (or for any platform, with no
  // filter) is the answer.
  for (const Release& r : releases) {
    if (platform && std::none_of(r.packages.begin(), r.packages.end(),
                                 [&](const Package& p) { return p.platform == *platform; }))
      continue;
    if (current) {
      auto have = parseVersion(*current);
      // For example, current "1.3" gives {1,3,0}, which is at least {1,2,10}, so it gets 204. A
      // current that does not parse is ignored, and the newest release is offered.
      if (have && *have >= r.order) return noUpdate();
    }
    json::object platforms;
    for (const Package& p : r.packages) {
      if (platform && p.platform != *platform) continue;
      platforms[p.platform] = json::object{
          {"url", ctx.publicOrigin + "/api/v1/releases/desktop/files/" + r.version + "/" + p.platform + "/" + p.file},
          {"signature", base64Encode(p.signature)}};
    }
    return HttpResponse::json(json::object{
        {"version", r.version}, {"notes", r.notes}, {"pub_date", r.pubDate}, {"platforms", std::move(platforms)}});
  }
  return noUpdate();
}

HttpResponse releaseFile(ServiceContext& ctx, const HttpRequest&, const std::string& rest) {
  std::vector<std::string> parts;
  std::string_view s = rest;
  // A trailing slash adds no part, so "v/p/f/" still splits into three. An empty middle part fails
  // `safeSegment`.
  while (!s.empty()) {
    auto slash = s.find('/');
    parts.emplace_back(s.substr(0, slash));
    if (slash == std::string_view::npos) break;
    s.remove_prefix(slash + 1);
  }
  if (parts.size() != 3) throw ApiError(codes::kNotFound, "No such file");
  for (const auto& part : parts)
    if (!safeSegment(part)) throw ApiError(codes::kNotFound, "No such file");
  // Only listed packages are served, never another file of the directory.
  for (const Release& r : scanReleases(ctx)) {
    if (r.version != parts[0]) continue;
    for (const Package& p : r.packages) {
      if (p.platform != parts[1] || p.file != parts[2]) continue;
      auto data = readFile(fs::path(ctx.options.releasesDir) / r.version / p.platform / p.file);
      // A file that vanished since the scan ends in the not-found error below.
      if (!data) break;
      HttpResponse resp;
      resp.contentType = "application/octet-stream";
      resp.body = std::move(*data);
      resp.headers.emplace_back("content-disposition", "attachment; filename=\"" + p.file + "\"");
      return resp;
    }
  }
  throw ApiError(codes::kNotFound, "No such file");
}

}  // namespace vorsel::service
