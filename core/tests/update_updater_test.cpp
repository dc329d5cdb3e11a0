// The updater: version order, reading the release feed, the per-user install's switch, and the
// whole check → download → verify → install run over a per-user install in a scratch directory,
// with the platform steps (download, unpacking, the system installer, restarting) played by a
// small in-memory platform.
#include "update/updater.h"

#include "temp_dir.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <map>

namespace vorsel {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testing::TempDir;

// sodium_base64_ENCODED_LEN includes the terminating NUL; pop_back drops it.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// Parts compare as numbers, so 1000 beats 999. Missing parts count as zero, making "1.0" equal to
// "1.0.0". A "-beta" suffix is ignored for the order. Anything unreadable is never newer: a "v"
// prefix, an empty part, a non-numeric part, an empty string on either side, or a part too large
// to hold.
TEST(UpdateVersions, NumericPartsCompareAsNumbers) {
  struct Case {
    const char* offered;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.141", "1.0.140", true},  {"1.0.140", "1.0.140", false}, {"1.0.139", "1.0.140", false},
      {"1.0.1000", "1.0.999", true}, {"1.10.0", "1.9.9", true},      {"2", "1.99.99", true},
      {"1.0", "1.0.0", false},       {"1.0.0.1", "1.0.0", true},     {"1.0.141-beta", "1.0.140", true},
      {"1.0.140-beta", "1.0.140", false}, {"v1.0.141", "1.0.140", false}, {"1..2", "1.0.0", false},
      {"", "1.0.0", false},          {"1.0.141", "", false},         {"1.0.x", "1.0.0", false},
      {"9999999999.0.0", "1.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isNewerVersion(c.offered, c.current), c.newer) << c.offered << " vs " << c.current;
}

// A release signer: feed() builds the JSON the feed answers, with one platform entry whose
// signature is the base64 of the minisign text over the given package bytes.
struct Release {
  MinisignSecretKey secret = generateMinisignKey();
  MinisignPublicKey key = publicKeyOf(secret);

  std::string feed(std::string_view version, std::string_view platform, std::string_view url, std::string_view bytes) const {
    json::object entry{{"url", url}, {"signature", base64(signMinisign(secret, bytes, "timestamp:1\tfile:x\thashed"))}};
    return json::serialize(json::object{{"version", version},
                                        {"notes", "Faster sync"},
                                        {"pub_date", "2026-12-01T10:00:00.000Z"},
                                        {"platforms", json::object{{platform, entry}}}});
  }
};

// fileName is the last segment of the package address, and the signature is returned parsed, ready
// to verify the bytes.
TEST(UpdateFeed, OnlyANewerReleaseWithAReadablePackageIsOffered) {
  Release r;
  const std::string url = "https://vorsel.app/api/v1/releases/desktop/files/1.0.141/linux-x86_64/vorsel.tar.gz";
  std::string why;
  auto offer = readReleaseFeed(200, r.feed("1.0.141", "linux-x86_64", url, "bytes"), "1.0.140", "linux-x86_64", &why);
  ASSERT_TRUE(offer) << why;
  EXPECT_EQ(offer->version, "1.0.141");
  EXPECT_EQ(offer->currentVersion, "1.0.140");
  EXPECT_EQ(offer->notes, "Faster sync");
  EXPECT_EQ(offer->url, url);
  EXPECT_EQ(offer->fileName, "vorsel.tar.gz");
  EXPECT_TRUE(verifyMinisign(r.key, offer->signature, "bytes"));

  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* why;
  };
  // Replaces only the platform entry's signature and leaves the rest of a valid feed as it is.
  auto withSignature = [&](std::string signature) {
    auto v = json::parse(r.feed("1.0.141", "linux-x86_64", url, "bytes")).as_object();
    v["platforms"].as_object()["linux-x86_64"].as_object()["signature"] = signature;
    return json::serialize(v);
  };
  // Any status other than 200 and 204 is reported with its number. The version is checked before
  // the platform, the platform before the address, and the address before the signature.
  const Case cases[] = {
      {"no update", 204, "", "no newer release"},
      {"a server error", 502, "", "the feed answered 502"},
      {"not JSON", 200, "<html>", "the feed's answer is not JSON"},
      {"the same version", 200, r.feed("1.0.140", "linux-x86_64", url, "b"), "the release '1.0.140' is not newer than 1.0.140"},
      {"an older version", 200, r.feed("1.0.9", "linux-x86_64", url, "b"), "the release '1.0.9' is not newer than 1.0.140"},
      {"an unreadable version", 200, r.feed("latest", "linux-x86_64", url, "b"), "the release 'latest' is not newer than 1.0.140"},
      {"another platform only", 200, r.feed("1.0.141", "windows-x86_64", url, "b"), "no package for linux-x86_64"},
      {"a file address", 200, r.feed("1.0.141", "linux-x86_64", "file:///etc/passwd", "b"), "the package address is not http(s)"},
      {"no host", 200, r.feed("1.0.141", "linux-x86_64", "https:///x.tar.gz", "b"), "the package address is not http(s)"},
      {"no file name", 200, r.feed("1.0.141", "linux-x86_64", "https://vorsel.app/", "b"), "the package address names no file"},
      {"a hidden file name", 200, r.feed("1.0.141", "linux-x86_64", "https://vorsel.app/..", "b"), "the package address names no file"},
      {"a signature that is not base64", 200, withSignature("%%%"), "the package's signature does not read"},
      {"a signature that is no minisig", 200, withSignature(base64("hello")), "the package's signature does not read"},
  };
  for (const auto& c : cases) {
    why.clear();
    EXPECT_FALSE(readReleaseFeed(c.status, c.body, "1.0.140", "linux-x86_64", &why)) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

// Rounds half up: 5 of 1000 is 0.5% and gives 1, 994 gives 99, and 995 gives 100. More than the
// total stays at 100. With no total, or a total of zero, it stays at 0.
TEST(UpdateProgressPercent, RoundsCapsAndStaysAtZeroWithoutASize) {
  struct Case {
    std::optional<std::uint64_t> total;
    std::uint64_t received;
    int percent;
  };
  const Case cases[] = {{std::nullopt, 5'000'000, 0}, {0, 10, 0},   {1000, 0, 0},    {1000, 4, 0},
                        {1000, 5, 1},                 {1000, 994, 99}, {1000, 995, 100}, {1000, 1000, 100},
                        {1000, 5000, 100}};
  for (const auto& c : cases) {
    DownloadProgress p{c.total, c.received};
    EXPECT_EQ(p.percent(), c.percent) << c.received << "/" << (c.total ? std::to_string(*c.total) : "?");
  }
}

// A per-user install of `version` under `root`, as the tarball's installer lays it out.
void makeVersion(const fs::path& dir, std::string_view version, std::string_view key) {
  // Lays out bin/vorsel as an executable script and a release.json naming the version, the
  // "tarball" kind, the platform and the key text.
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "share" / "vorsel");
  std::ofstream(dir / "bin" / "vorsel") << "#!/bin/sh\n";
  fs::permissions(dir / "bin" / "vorsel", fs::perms::owner_all);
  std::ofstream(dir / "share" / "vorsel" / "release.json") << releaseInfoText(version, "tarball", "linux-x86_64", key);
}

// The platform of these tests: downloads from a table in memory, unpacking that lays out a version
// directory (or fails), a system installer with a fixed outcome, and restarts that are recorded.
struct TablePlatform : UpdatePlatform {
  std::map<std::string, std::string> served;
  bool announceSize = true;
  std::optional<std::size_t> cutAfter;  // the connection drops after so many bytes
  std::string unpackedVersion;          // the version the unpacked package says it is
  std::string keyText;
  bool unpackFails = false;
  // HandOver::Installed by default; an empty value stands for an installer that refused, reported
  // as "refused".
  std::optional<HandOver> installer = HandOver::Installed;
  std::vector<std::string> handedOver;
  std::vector<fs::path> restarts;

  // An unknown address fails with "404" before started is called. Otherwise the size is announced,
  // or not, and the bytes are written in chunks of 1000, with chunk called for each. cutAfter
  // stops early and reports an error even though part of the file exists.
  void download(const std::string& url, const fs::path& file, DownloadEvents events,
                std::function<void(std::string)> done) override {
    auto it = served.find(url);
    if (it == served.end()) return done("404");
    const std::string& bytes = it->second;
    events.started(announceSize ? std::optional<std::uint64_t>(bytes.size()) : std::nullopt);
    std::ofstream out(file, std::ios::binary);
    std::size_t end = cutAfter ? std::min(*cutAfter, bytes.size()) : bytes.size();
    for (std::size_t at = 0; at < end; at += 1000) {
      std::size_t n = std::min<std::size_t>(1000, end - at);
      out.write(bytes.data() + at, static_cast<std::streamsize>(n));
      events.chunk(n);
    }
    out.close();
    done(cutAfter ? "partial message" : "");
  }
  // Work runs at once on the caller's thread, so an install finishes inside install() and the
  // tests can check its results right after the call.
  void offLoop(std::function<std::string()> work, std::function<void(std::string)> done) override { done(work()); }
  std::string unpack(const fs::path&, const fs::path& directory) override {
    if (unpackFails) return "tar: unexpected end of file";
    // The unpacked version claims unpackedVersion, which lets a test offer one version and deliver
    // another.
    makeVersion(directory, unpackedVersion, keyText);
    return {};
  }
  void handOver(const fs::path& package, const std::string& version,
                std::function<void(std::optional<HandOver>, std::string)> done) override {
    handedOver.push_back(version + " " + package.filename().string());
    done(installer, installer ? "" : "refused");
  }
  void restart(const fs::path& program) override { restarts.push_back(program); }
};

// root is a per-user install with versions/1.0.140 and a "current" link. The 25,000-byte package
// arrives in 25 chunks of 1000 bytes.
struct UpdaterFixture : ::testing::Test {
  TempDir dir;
  Release release;
  TablePlatform platform;
  fs::path root = dir.path() / "lib" / "vorsel";
  std::string keyText = minisignPublicKeyText(release.key, "test key");
  std::string url = "http://127.0.0.1:9/api/v1/releases/desktop/files/1.0.141/linux-x86_64/vorsel-1.0.141.tar.gz";
  std::string package = std::string(25'000, 'p');
  std::map<std::string, std::pair<int, std::string>> feed;
  std::vector<std::string> fetched;
  std::vector<std::string> seen;  // "downloading 40", "installing 100", …

  void SetUp() override {
    makeVersion(root / "versions" / "1.0.140", "1.0.140", keyText);
    // The link is relative, pointing into versions/, which is the layout currentUserVersion reads
    // back.
    fs::create_directory_symlink("versions/1.0.140", root / "current");
    platform.keyText = keyText;
    platform.unpackedVersion = "1.0.141";
    platform.served[url] = package;
    // The feed is keyed by the exact path, query included, so a question naming another platform
    // or current version gets no answer.
    feed["/api/v1/releases/desktop?platform=linux-x86_64&current=1.0.140"] = {200, release.feed("1.0.141", "linux-x86_64", url, package)};
  }

  // The release info is read from beside the program, as an installed build would read it, and
  // kind is then overridden. A path missing from feed is answered with status 0 and an empty body.
  std::shared_ptr<Updater> make(std::string_view kind = "tarball") {
    UpdaterOptions o;
    fs::path program = root / "versions" / "1.0.140" / "bin" / "vorsel";
    o.release = readReleaseInfo(releaseInfoPathFor(program));
    if (o.release) o.release->kind = std::string(kind);
    o.program = program;
    o.downloads = dir.path() / "cache" / "updates";
    o.platform = &platform;
    o.fetch = [this](const std::string& path, std::function<void(int, std::string)> done) {
      fetched.push_back(path);
      auto it = feed.find(path);
      it == feed.end() ? done(0, "") : done(it->second.first, it->second.second);
    };
    return Updater::create(std::move(o));
  }

  // Everything runs inline, so check must have answered before it returns.
  std::optional<UpdateOffer> check(Updater& u) {
    std::optional<UpdateOffer> got;
    bool answered = false;
    u.check([&](std::optional<UpdateOffer> o) {
      answered = true;
      got = std::move(o);
    });
    EXPECT_TRUE(answered);
    return got;
  }

  void install(Updater& u) {
    // Records each state as "name percent", e.g. "downloading 40".
    u.install([this](const UpdateState& s) { seen.push_back(std::string(UpdateState::name(s.kind)) + " " + std::to_string(s.percent)); });
  }

  std::vector<std::string> versionsOnDisk() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "versions")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The error_code forms keep a missing cache directory from throwing; missing counts as empty.
  bool downloadsEmpty() {
    std::error_code ec;
    return !fs::exists(dir.path() / "cache" / "updates", ec) || fs::is_empty(dir.path() / "cache" / "updates", ec);
  }
};

// With 25 chunks the percent rises by 4 each time, so seen runs "downloading 0", "downloading 4" …
// "downloading 100", "installing 100". The switch then points "current" at 1.0.141 and restarts
// the new program.
TEST_F(UpdaterFixture, AVerifiedPackageIsUnpackedBesideTheRunningVersionAndSwitchedTo) {
  auto u = make();
  EXPECT_EQ(u->runningVersion("0.0.1"), "1.0.140");
  auto offer = check(*u);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, "1.0.141");
  install(*u);
  // 25 chunks of 1000 bytes: every fourth percent, then the check and the switch.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), "downloading 0");
  EXPECT_EQ(seen[1], "downloading 4");
  EXPECT_EQ(seen[seen.size() - 2], "downloading 100");
  EXPECT_EQ(seen.back(), "installing 100");
  EXPECT_EQ(currentUserVersion(root), "1.0.141");
  ASSERT_EQ(platform.restarts.size(), 1u);
  EXPECT_EQ(platform.restarts[0], root / "versions" / "1.0.141" / "bin" / "vorsel");
  EXPECT_EQ(versionsOnDisk(), (std::vector<std::string>{"1.0.140", "1.0.141"})) << "the old version stays until the new one runs";
  EXPECT_TRUE(downloadsEmpty());

  // The new version, once started, tidies the old one away.
  UpdaterOptions o;
  o.program = root / "versions" / "1.0.141" / "bin" / "vorsel";
  o.release = readReleaseInfo(releaseInfoPathFor(o.program));
  o.downloads = dir.path() / "cache" / "updates";
  o.platform = &platform;
  // tidy runs as the new version and leaves only the running version on disk.
  Updater::create(o)->tidy();
  EXPECT_EQ(versionsOnDisk(), (std::vector<std::string>{"1.0.141"}));
}

TEST_F(UpdaterFixture, AFailedUpdateLeavesTheRunningVersionAsItWas) {
  struct Case {
    const char* name;
    std::function<void(UpdaterFixture&)> arrange;
    const char* lastState;
  };
  const Case cases[] = {
      {"a tampered package", [](UpdaterFixture& f) { f.platform.served[f.url][100] ^= 1; }, "failed 0"},
      {"a truncated download", [](UpdaterFixture& f) { f.platform.cutAfter = 12'000; }, "failed 0"},
      {"a package that is another version than offered", [](UpdaterFixture& f) { f.platform.unpackedVersion = "1.0.150"; },
       "failed 0"},
      {"a package that does not unpack", [](UpdaterFixture& f) { f.platform.unpackFails = true; }, "failed 0"},
      {"a package file that is gone", [](UpdaterFixture& f) { f.platform.served.clear(); }, "failed 0"},
  };
  // Each case starts over: root is removed, the platform is reset and SetUp rebuilds version
  // 1.0.140, the link and the feed before the fault is arranged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    platform = TablePlatform{};
    SetUp();
    c.arrange(*this);
    seen.clear();
    auto u = make();
    ASSERT_TRUE(check(*u));
    install(*u);
    EXPECT_EQ(seen.back(), c.lastState);
    EXPECT_FALSE(u->busy());
    EXPECT_EQ(currentUserVersion(root), "1.0.140");
    EXPECT_EQ(versionsOnDisk(), std::vector<std::string>{"1.0.140"}) << "no staging directory or half version is left";
    EXPECT_TRUE(downloadsEmpty());
    EXPECT_TRUE(platform.restarts.empty());
    // A failed attempt can be retried; with the fault gone it goes through.
    platform = TablePlatform{};
    platform.keyText = keyText;
    platform.unpackedVersion = "1.0.141";
    platform.served[url] = package;
    install(*u);
    EXPECT_EQ(currentUserVersion(root), "1.0.141");
    EXPECT_EQ(platform.restarts.size(), 1u);
  }
}

// Without a size no intermediate percent can be worked out, so the only states are the start and
// the final install.
TEST_F(UpdaterFixture, WithoutAnnouncedSizeTheDownloadShowsZeroUntilItFinishes) {
  platform.announceSize = false;
  auto u = make();
  ASSERT_TRUE(check(*u));
  install(*u);
  EXPECT_EQ(seen, (std::vector<std::string>{"downloading 0", "installing 100"}));
}

TEST_F(UpdaterFixture, NothingIsOfferedWithoutAPackageAKeyOrANewerRelease) {
  // A build tree: no release file, no question to the feed.
  fs::remove(root / "versions" / "1.0.140" / "share" / "vorsel" / "release.json");
  EXPECT_FALSE(check(*make()));
  EXPECT_TRUE(fetched.empty());

  // A package made without an update key cannot check what it would install.
  makeVersion(root / "versions" / "1.0.140", "1.0.140", "");
  EXPECT_FALSE(check(*make()));
  EXPECT_TRUE(fetched.empty());

  makeVersion(root / "versions" / "1.0.140", "1.0.140", keyText);
  // feed holds a single entry, which each pass overwrites.
  auto& answer = feed.begin()->second;
  // A 204, an unanswered question (status 0), a server error and a release that is not newer each
  // give no offer. Installing after any of them ends at once in "failed 0".
  for (auto [status, body] : std::vector<std::pair<int, std::string>>{
           {204, ""}, {0, ""}, {500, "oops"}, {200, release.feed("1.0.140", "linux-x86_64", url, package)}}) {
    answer = {status, body};
    auto u = make();
    EXPECT_FALSE(check(*u)) << status;
    seen.clear();
    install(*u);
    EXPECT_EQ(seen, std::vector<std::string>{"failed 0"}) << "there is nothing to install";
  }
  EXPECT_EQ(fetched.back(), "/api/v1/releases/desktop?platform=linux-x86_64&current=1.0.140");
}

// For the "deb" kind the package goes to the system installer rather than being unpacked. The
// flipped first byte must stop the run before handOver, so handedOver stays empty.
TEST_F(UpdaterFixture, ADebIsHandedToTheSystemInstallerOnlyAfterItsSignatureIsChecked) {
  auto u = make("deb");
  ASSERT_TRUE(check(*u));
  platform.served[url][0] ^= 1;
  install(*u);
  EXPECT_EQ(seen.back(), "failed 0");
  EXPECT_TRUE(platform.handedOver.empty());

  platform.served[url] = package;
  install(*u);
  EXPECT_EQ(platform.handedOver, std::vector<std::string>{"1.0.141 vorsel-1.0.141.tar.gz"});
  ASSERT_EQ(platform.restarts.size(), 1u) << "installed by the system: the same program restarts";
  // The system installed it, so the program restarted is the running one, not a new version
  // directory.
  EXPECT_EQ(platform.restarts[0], root / "versions" / "1.0.140" / "bin" / "vorsel");
  EXPECT_EQ(currentUserVersion(root), "1.0.140") << "the per-user install is not touched";

  seen.clear();
  // TakenOver ends in the "handedOver" state with the updater no longer busy; no switch happens.
  platform.installer = HandOver::TakenOver;
  u = make("deb");
  ASSERT_TRUE(check(*u));
  install(*u);
  EXPECT_EQ(seen.back(), "handedOver 100");
  EXPECT_FALSE(u->busy());

  seen.clear();
  // An empty installer outcome is a refusal: the run fails and the downloaded package is removed.
  platform.installer.reset();
  u = make("deb");
  ASSERT_TRUE(check(*u));
  install(*u);
  EXPECT_EQ(seen.back(), "failed 0");
  EXPECT_TRUE(downloadsEmpty());
}

}  // namespace
}  // namespace vorsel
