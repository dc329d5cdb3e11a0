/*
 * Unit tests for host platform pieces: throttling a process tree, resolving page requests under a
 * web root, building the content policy, validating and choosing the service origin, the
 * single-instance socket handoff, and the private runtime directory fallback. Each test makes its
 * own scratch paths under the temporary directory, named by pid or by mkdtemp, and removes them at
 * the end. Several tests set and unset process environment variables in place. That state is
 * shared by the whole process, so these tests restore or clear what they changed before finishing.
 */
#include "pages.h"
#include "platform/efficiency.h"
#include "platform/files.h"
#include "platform/single_instance.h"
#include "service_origin.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vorsel::host {
namespace {

namespace fs = std::filesystem;

// Stands in for the real process table. snapshot returns the fixed table, and throttle records
// each (pid, on) pair in call order and always reports success, so the test sees only the
// decisions EfficiencyMode makes.
struct FakeProcesses : platform::ProcessControl {
  std::vector<platform::ProcessEntry> table;
  std::vector<std::pair<int, bool>> calls;
  std::vector<platform::ProcessEntry> snapshot() override { return table; }
  bool throttle(int pid, bool on) override {
    calls.emplace_back(pid, on);
    return true;
  }
};

TEST(EfficiencyMode, ThrottlesTheWholeTreeOncePerChange) {
  FakeProcesses p;
  // 10 is the program; 11 and 12 its children, 13 a grandchild; 20 and 21 are strangers.
  p.table = {{1, 0}, {10, 1}, {11, 10}, {12, 10}, {13, 12}, {20, 1}, {21, 20}};
  platform::EfficiencyMode mode(p, 10);
  // set returns true only when the state actually changes, as the repeated calls below show.
  EXPECT_TRUE(mode.set(true));
  EXPECT_FALSE(mode.set(true));  // already on: nothing happens
  EXPECT_TRUE(mode.set(false));
  EXPECT_FALSE(mode.set(false));
  // Only pids 10 to 13 appear. 20 and 21 descend from 1, not from 10, so they are skipped. The two
  // repeated set calls add nothing, so each change throttles the tree exactly once.
  EXPECT_EQ(p.calls, (std::vector<std::pair<int, bool>>{
                         {10, true}, {11, true}, {12, true}, {13, true}, {10, false}, {11, false}, {12, false}, {13, false}}));
}

TEST(EfficiencyMode, ProcessTreeSurvivesCycles) {
  // Entries are {pid, parent}. Here 5 and 6 name each other as parent, so a naive upward or
  // downward walk would loop forever; the result still lists each of 5, 6 and 7 exactly once.
  EXPECT_EQ(platform::processTree(5, {{5, 6}, {6, 5}, {7, 6}}), (std::vector<int>{5, 6, 7}));
}

TEST(Pages, ResolvesFilesAndRoutesButNeverEscapes) {
  fs::path root = fs::temp_directory_path() / ("vorsel-pages-" + std::to_string(::getpid()));
  fs::create_directories(root / "assets");
  std::ofstream(root / "index.html") << "boot";
  std::ofstream(root / "assets" / "app.js") << "js";
  // secret.txt really exists just outside root, so a false result from the escape cases below
  // proves refusal rather than a missing file.
  std::ofstream(root.parent_path() / "secret.txt") << "no";
  EXPECT_EQ(resolvePage(root, "/index.html"), root / "index.html");
  // The query string is stripped before the file is looked up.
  EXPECT_EQ(resolvePage(root, "/assets/app.js?v=1"), root / "assets" / "app.js");
  EXPECT_EQ(resolvePage(root, "/"), root / "index.html");
  EXPECT_EQ(resolvePage(root, "/notes"), root / "index.html");         // a page route
  EXPECT_EQ(resolvePage(root, "/projects/abc-1"), root / "index.html");
  // Unlike the routes above, a missing file under assets yields no result instead of the index
  // page.
  EXPECT_FALSE(resolvePage(root, "/assets/missing.js"));
  EXPECT_FALSE(resolvePage(root, "/../secret.txt"));
  EXPECT_FALSE(resolvePage(root, "/assets/../../secret.txt"));
  // A dot-prefixed name is refused even though it would lie inside root.
  EXPECT_FALSE(resolvePage(root, "/.hidden"));
  EXPECT_EQ(contentTypeFor("a.js"), "text/javascript; charset=utf-8");
  fs::remove_all(root);
  fs::remove(root.parent_path() / "secret.txt");
}

TEST(ContentPolicy, NamesTheServiceAndTheBridge) {
  std::string policy = contentPolicy("https://api.vorsel.app", "vorsel: vorsel://app");
  EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval';"), std::string::npos);
  EXPECT_NE(policy.find("connect-src 'self' vorsel: vorsel://app https://api.vorsel.app wss://api.vorsel.app"),
            std::string::npos);
  EXPECT_NE(policy.find("img-src 'self' data: blob: https://api.vorsel.app http://localhost:8787"), std::string::npos);
}

TEST(ServiceOrigin, AcceptsOnlyPlainHttpOrigins) {
  // A trailing slash is dropped, leaving scheme, host and optional port.
  EXPECT_EQ(normaliseOrigin("https://api.vorsel.app/"), "https://api.vorsel.app");
  EXPECT_EQ(normaliseOrigin("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
  // In order, these are: empty, no scheme, non-http scheme, a path, credentials, a query, and no
  // host. Streaming bad names the failing input in the report.
  for (const char* bad : {"", "api.vorsel.app", "ftp://x", "https://x/path", "https://u:p@x", "https://x?q=1", "https://"}) {
    EXPECT_FALSE(normaliseOrigin(bad)) << bad;
  }
}

TEST(ServiceOrigin, OptionWinsOverEnvironmentOverSettings) {
  fs::path dir = fs::temp_directory_path() / ("vorsel-origin-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The settings file is the lowest-priority source and is read from dir.
  std::ofstream(dir / kServiceSettingsFile) << R"({"origin":"https://settings.example"})";
  ::unsetenv(kServiceOriginVariable);
  EXPECT_EQ(configuredServiceOrigin(std::nullopt, dir)->origin, "https://settings.example");
  ::setenv(kServiceOriginVariable, "https://env.example", 1);
  EXPECT_EQ(configuredServiceOrigin(std::nullopt, dir)->origin, "https://env.example");
  // An explicit option beats the environment variable set just above.
  EXPECT_EQ(configuredServiceOrigin("https://option.example", dir)->origin, "https://option.example");
  // An invalid option falls through to the next source.
  EXPECT_EQ(configuredServiceOrigin("nonsense", dir)->source, "environment");
  ::unsetenv(kServiceOriginVariable);
  fs::remove(dir / kServiceSettingsFile);
  // With the settings file gone and the variable unset, no source remains and the result is empty.
  EXPECT_FALSE(configuredServiceOrigin(std::nullopt, dir));
  fs::remove_all(dir);
}

TEST(SingleInstance, SecondLaunchForwardsItsArgumentsAndDirectory) {
  fs::path socket = fs::temp_directory_path() / ("vorsel-si-" + std::to_string(::getpid()) + ".sock");
  std::unique_ptr<platform::SingleInstance> primary;
  // acquire fills primary only when this call becomes the Primary; the socket path is passed
  // explicitly so the test does not use the real runtime directory.
  ASSERT_EQ(platform::SingleInstance::acquire({"vorsel"}, "/", primary, socket), platform::SingleInstance::Role::Primary);
  std::mutex m;
  std::condition_variable cv;
  std::vector<platform::ForwardedLaunch> got;
  // The forwarded launch arrives after acquire returns, so got is guarded by m and signalled
  // through cv.
  primary->listen([&](platform::ForwardedLaunch l) {
    std::lock_guard lock(m);
    got.push_back(std::move(l));
    cv.notify_all();
  });
  std::unique_ptr<platform::SingleInstance> second;
  EXPECT_EQ(platform::SingleInstance::acquire({"vorsel", "--notes", "a b.txt"}, "/home/u", second, socket),
            platform::SingleInstance::Role::Forwarded);
  // A launch that forwards its arguments gets no instance object back.
  EXPECT_FALSE(second);
  {
    std::unique_lock lock(m);
    // The predicate covers a notify that happens before the wait starts. The five-second limit
    // keeps a lost message from hanging the test.
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return !got.empty(); });
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].argv, (std::vector<std::string>{"vorsel", "--notes", "a b.txt"}));
  EXPECT_EQ(got[0].workingDirectory, "/home/u");
  primary.reset();
  // Destroying the primary removes its socket file.
  EXPECT_FALSE(fs::exists(socket));
  // With the first instance gone, the next launch becomes the instance.
  ASSERT_EQ(platform::SingleInstance::acquire({"vorsel"}, "/", primary, socket), platform::SingleInstance::Role::Primary);
  primary.reset();
  // A ".lock" file beside the socket outlives the instance, so it is removed by hand.
  fs::remove(fs::path(socket.string() + ".lock"));
}

// Without $XDG_RUNTIME_DIR the sockets go to a directory in the shared temporary directory, which
// anyone could have made first.
TEST(RuntimeDirectory, FallbackIsUsedOnlyWhenItIsOursAndPrivate) {
  // Records the variable's prior value or its absence, and restores exactly that on scope exit.
  // This leaves XDG_RUNTIME_DIR and TMPDIR as found, even when an ASSERT ends the test early.
  struct Environment {
    std::string name;
    std::optional<std::string> before;
    explicit Environment(std::string n) : name(std::move(n)) {
      if (const char* v = std::getenv(name.c_str())) before = v;
    }
    ~Environment() {
      if (before) ::setenv(name.c_str(), before->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  } runtime("XDG_RUNTIME_DIR"), tmp("TMPDIR");
  char tmpl[] = "/tmp/vorsel-runtime-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::path base = tmpl;
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", base.c_str(), 1);
  // The expected fallback is $TMPDIR/vorsel-<uid>, here placed inside the private mkdtemp base.
  fs::path dir = base / ("vorsel-" + std::to_string(::getuid()));

  // Missing: made private.
  EXPECT_EQ(platform::runtimeDirectory(), dir);
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  // Only the permission bits are compared; the file-type bits are masked off.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Open to others, a link in its place, or another user's: refused, and no socket goes there.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  // An empty path is how runtimeDirectory reports refusal.
  EXPECT_EQ(platform::runtimeDirectory(), fs::path());
  std::unique_ptr<platform::SingleInstance> primary;
  // acquire without a socket path uses runtimeDirectory, so a refused directory makes it Failed
  // and no socket file is created.
  EXPECT_EQ(platform::SingleInstance::acquire({"vorsel"}, "/", primary), platform::SingleInstance::Role::Failed);
  EXPECT_FALSE(fs::exists(dir / "app.vorsel.desktop.sock"));
  fs::remove_all(dir);
  fs::create_directory(base / "elsewhere");
  ::chmod((base / "elsewhere").c_str(), 0700);
  // A symlink to a directory that is itself private (0700) is still refused.
  fs::create_directory_symlink(base / "elsewhere", dir);
  EXPECT_EQ(platform::runtimeDirectory(), fs::path());
  fs::remove(dir);
  // Only root can hand the directory to another uid, so this case runs only as root.
  if (::getuid() == 0) {
    fs::create_directory(dir);
    ::chmod(dir.c_str(), 0700);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::runtimeDirectory(), fs::path());
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace vorsel::host
