// The main window's frame rules: restoring the last page and where a signed-out user goes.
#include "frame/frame.h"
#include "session/session_state.h"
#include "test_loop.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

using testing::TempDir;

// A page is restorable only if it is one of the listed top-level paths or /projects/ followed by
// one segment of ASCII letters, digits, hyphens or underscores; trailing slashes, queries,
// fragments, dots, spaces and non-ASCII letters all fail.
TEST(FrameRules, RestorablePagesAreWholePaths) {
  for (const char* yes : {"/today", "/inbox", "/upcoming", "/calendar", "/notes", "/logbook", "/trash", "/settings",
                          "/projects/0190a5b2-7c3d", "/projects/My_list-2"}) {
    EXPECT_TRUE(isRestorablePage(yes)) << yes;
  }
  for (const char* no : {"", "/", "/admin", "/stats", "/habits", "/timer", "/signin", "/projects", "/projects/",
                         "/projects/a/b", "/projects/a b", "/projects/ид", "/today/", "today", "/todayx", "/inbox?x",
                         "/projects/a.b", "/settings#x"}) {
    EXPECT_FALSE(isRestorablePage(no)) << no;
  }
}

// A page is restored only on the first load of "/" or "/today" with no query and no fragment, and
// only when the stored page is restorable and differs from the current one.
TEST(FrameRules, LastPageIsRestoredOnlyOnAFreshPlainStart) {
  const std::optional<std::string> project = "/projects/p1";
  struct Case {
    const char* name;
    const char* path;
    const char* search;
    const char* hash;
    bool firstLoad;
    std::optional<std::string> stored;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"fresh /today restores a project page", "/today", "", "", true, project, project},
      {"fresh / restores too", "/", "", "", true, "/inbox", "/inbox"},
      {"a reload of the window does not", "/today", "", "", false, project, std::nullopt},
      {"any query keeps the address", "/today", "?ref=x", "", true, project, std::nullopt},
      {"a fragment keeps the address", "/today", "", "#a", true, project, std::nullopt},
      {"another page is kept", "/inbox", "", "", true, project, std::nullopt},
      {"the stored page equal to the address", "/today", "", "", true, "/today", std::nullopt},
      {"a stored admin page is never restored", "/today", "", "", true, "/admin", std::nullopt},
      {"a stored stats page is never restored", "/", "", "", true, "/stats", std::nullopt},
      {"nothing stored", "/today", "", "", true, std::nullopt, std::nullopt},
      {"the quick-add window never restores", "/", "?quick-add", "", true, project, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pageToRestore(c.path, c.search, c.hash, c.firstLoad, c.stored), c.expected) << c.name;
  }
}

// Only a restorable page is written, and the result says whether it was; a refused page leaves the
// previous value stored.
TEST(FrameRules, OnlyRestorablePagesAreRemembered) {
  TempDir dir;
  LocalKeyStore local(dir.path());
  EXPECT_TRUE(rememberPage(local, "/projects/abc"));
  EXPECT_FALSE(rememberPage(local, "/stats"));
  EXPECT_FALSE(rememberPage(local, "/signin"));
  EXPECT_EQ(local.get(frame_keys::kLastPage), "/projects/abc");
  EXPECT_TRUE(rememberPage(local, "/settings"));
  EXPECT_EQ(local.get(frame_keys::kLastPage), "/settings");
}

// Without a store, or with nothing stored, the route is sign-up; a stored session user or the
// had-account flag switches it to sign-in.
TEST(FrameRules, SignedOutUsersGoToSignInOnlyAfterAnAccountWasUsed) {
  TempDir dir;
  LocalKeyStore local(dir.path());
  EXPECT_EQ(signedOutRoute(nullptr), "/signup");
  EXPECT_EQ(signedOutRoute(&local), "/signup");
  local.set(session_keys::kSessionUser, R"({"id":"u","name":"A","email":"a@x.ru"})");
  EXPECT_EQ(signedOutRoute(&local), "/signin");
  local.remove(session_keys::kSessionUser);
  local.set(session_keys::kHadAccount, "1");
  EXPECT_EQ(signedOutRoute(&local), "/signin");
}

}  // namespace
}  // namespace vorsel
