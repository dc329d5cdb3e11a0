// Choosing the storage of an account session, and the lock that keeps one writer per account.
#include "storage/storage.h"
#include "test_loop.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>

namespace vorsel {
namespace {

using testing::TempDir;
// The database and lock file names below are built from this account id.
constexpr const char* kUser = "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b";

class StorageSelectionTest : public ::testing::Test {
 protected:
  // Fills in the default user, records every log line in logged_, and runs io_ until selectStorage
  // calls back.
  StorageSelection select(StorageSelectionOptions options) {
    if (options.userId.empty()) options.userId = kUser;
    options.log = [this](std::string_view line) { logged_.emplace_back(line); };
    return testing::await<StorageSelection>(
        io_, [&](auto done) { selectStorage(io_.get_executor(), options, done); });
  }
  StorageSelectionOptions inDir(std::filesystem::path dir) {
    StorageSelectionOptions o;
    o.dataDir = std::move(dir);
    return o;
  }
  void close(const std::shared_ptr<Storage>& s) {
    testing::await<StorageStatus>(io_, [&](auto done) { s->close(done); });
  }

  // Each test gets its own temporary directory, so database and lock files never carry over
  // between tests.
  TempDir dir_;
  boost::asio::io_context io_;
  std::vector<std::string> logged_;
};

TEST_F(StorageSelectionTest, TheFirstSessionGetsTheDatabaseNamedAfterTheAccount) {
  auto chosen = select(inDir(dir_.path() / "app.vorsel.desktop"));
  ASSERT_TRUE(chosen.storage);
  EXPECT_TRUE(chosen.storage->persistent());
  EXPECT_EQ(chosen.fallbackReason, "");
  // The file is named vorsel-<userId>.sqlite3 inside the given directory, and a clean open logs
  // nothing.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "app.vorsel.desktop" /
                                      (std::string("vorsel-") + kUser + ".sqlite3")));
  EXPECT_TRUE(logged_.empty());
  close(chosen.storage);
}

TEST_F(StorageSelectionTest, ASecondSessionOfTheAccountRunsFromMemoryUntilTheFirstCloses) {
  auto first = select(inDir(dir_.path()));
  ASSERT_TRUE(first.storage->persistent());

  auto options = inDir(dir_.path());
  // Selection waits the whole lock timeout before falling back, as the elapsed-time check shows; a
  // short value keeps the test quick.
  options.lockTimeout = std::chrono::milliseconds(150);
  auto started = std::chrono::steady_clock::now();
  auto second = select(options);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
  EXPECT_FALSE(second.storage->persistent());
  EXPECT_EQ(second.fallbackReason, "other-tab");

  // Another account is not affected.
  auto otherOptions = inDir(dir_.path());
  // A different user id takes a different lock, so it gets durable storage while the first session
  // still holds its own.
  otherOptions.userId = "0190a5b2-7c3d-7e4f-8a1b-000000000002";
  auto other = select(otherOptions);
  EXPECT_TRUE(other.storage->persistent());
  close(other.storage);

  // Closing the first session releases the lock.
  close(first.storage);
  // The same options that fell back before now get the database, because closing first released
  // the lock.
  auto third = select(options);
  EXPECT_TRUE(third.storage->persistent());
  close(third.storage);
}

#ifndef _WIN32  // a forked child; on Windows the lock is LockFileEx, held per handle as the test above shows
TEST_F(StorageSelectionTest, TheLockHoldsAgainstAnotherProcess) {
  auto first = select(inDir(dir_.path()));
  ASSERT_TRUE(first.storage->persistent());
  // The child exits 1 if it got the lock and 0 if not, so status 0 means the parent's lock held
  // across processes. std::_Exit keeps the child from running exit handlers.
  pid_t child = fork();
  if (child == 0) {
    auto lock = AccountLock::tryAcquire(dir_.path() / lockFileName(kUser));
    std::_Exit(lock ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process got the lock";
  close(first.storage);
}
#endif

TEST_F(StorageSelectionTest, FallbackReasons) {
  struct Case {
    const char* name;
    StorageSelectionOptions options;
    const char* reason;
    bool logs;
  };
  std::filesystem::path blocked = dir_.path() / "blocked";
  // A directory where the database file should be makes the open fail.
  std::filesystem::create_directories(blocked / ("vorsel-" + std::string(kUser) + ".sqlite3"));

  StorageSelectionOptions notes = inDir(dir_.path());
  notes.notesAppMode = true;
  StorageSelectionOptions badId = inDir(dir_.path());
  // An id with dots and slashes ends in the error fallback and is logged.
  badId.userId = "../../etc/passwd";
  // Only the two error rows log; notes app mode and a missing data directory fall back to memory
  // without a log line.
  const Case cases[] = {
      {"notes app", notes, "other-tab", false},
      {"no data directory", StorageSelectionOptions{}, "unsupported", false},
      {"open fails", inDir(blocked), "error", true},
      {"user id unfit for a file name", badId, "error", true},
  };
  for (const auto& c : cases) {
    logged_.clear();
    auto chosen = select(c.options);
    EXPECT_FALSE(chosen.storage->persistent()) << c.name;
    EXPECT_EQ(chosen.fallbackReason, c.reason) << c.name;
    ASSERT_EQ(logged_.size(), c.logs ? 1u : 0u) << c.name;
    if (c.logs) {
      // rfind from position 0 returning 0 checks that the line starts with this text.
      EXPECT_EQ(logged_[0].rfind("Local database unavailable, using memory storage", 0), 0u)
          << logged_[0];
    }
  }
  // A failed open gives the lock back.
  EXPECT_TRUE(AccountLock::tryAcquire(blocked / lockFileName(kUser))->held());
}

#ifndef _WIN32  // the Windows folder is checked by AppDataDirectory.IsTheRoamingKnownFolder
TEST(AppDataDir, FollowsXdgConfigHome) {
  // The variable's old value is saved so it can be restored; it stays unset if it was unset to
  // begin with.
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  std::string keep = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(defaultAppDataDir(), std::filesystem::path("/tmp/cfg/app.vorsel.desktop"));
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(defaultAppDataDir().filename(), "app.vorsel.desktop");
  // Without XDG_CONFIG_HOME the folder sits under .config.
  EXPECT_EQ(defaultAppDataDir().parent_path().filename(), ".config");
  if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}
#endif

TEST(AppDataDir, FileNames) {
  // The lock name and the database file name both embed the user id but differ in form.
  EXPECT_EQ(AccountLock::name("u1"), "vorsel-db:u1");
  EXPECT_EQ(databaseFileName("u1"), "vorsel-u1.sqlite3");
}

}  // namespace
}  // namespace vorsel
