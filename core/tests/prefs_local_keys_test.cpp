/*
 * Tests LocalKeyStore, a string key/value store kept in one file (kFileName) under a directory,
 * together with SessionKeyStore and appDataDirectory. Most tests change values with set/remove,
 * push them to disk with flush or by destroying the store, then open a fresh LocalKeyStore on the
 * same directory to see what really reached the file. The file helpers read and plant raw bytes so
 * tests can seed corrupt or leftover files and then check that the directory holds only kFileName.
 * POSIX-only tests lower the file-size limit with FileSizeCap to force a failing flush, and save
 * and restore HOME and XDG_CONFIG_HOME around appDataDirectory.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "prefs/local_keys.h"
#ifdef _WIN32
#include "portability/app_data.h"
#include "storage/storage.h"
#endif
#include "temp_dir.h"

namespace vorsel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Returns the whole file as raw bytes; if the file cannot be opened, nothing is copied into the
// buffer and the result is an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binary mode and truncation make the file hold exactly these bytes, including ones that are not
// valid text.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Sorted so the comparison with an expected list does not depend on the order the directory
// iterator yields entries.
std::vector<std::string> filesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32  // RLIMIT_FSIZE and SIGXFSZ are POSIX
// Caps the size of any file this process writes, so the next large write fails with EFBIG the way a
// full disk would fail it. Restores the old limit and signal disposition on destruction.
class FileSizeCap {
 public:
  // SIGXFSZ is ignored before the limit is lowered, because its default action would end the test
  // process instead of letting the write fail.
  explicit FileSizeCap(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = old_;
    capped.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &capped);
  }
  // Restores the limit first, so no write after this point can still raise SIGXFSZ while the old
  // handler is being put back.
  ~FileSizeCap() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};
#endif

// The inner block ends without flush, so the reopened store only sees these values if destroying
// the store writes them out. Overwriting a key keeps the last value, and removing a key that was
// never set is harmless. keys() comes back in byte order: '-' (0x2D) sorts before ':' (0x3A).
TEST(LocalKeyStore, KeepsValuesAcrossReopening) {
  TempDir dir;
  {
    LocalKeyStore store(dir.path());
    EXPECT_FALSE(store.get("vorsel:locale"));
    EXPECT_TRUE(store.set("vorsel:locale", "ru"));
    EXPECT_TRUE(store.set("vorsel.device", "4b6f…"));
    EXPECT_TRUE(store.set("vorsel:locale", "en"));
    store.remove("vorsel.device");
    store.remove("never-set");
    EXPECT_TRUE(store.set("vorsel-last-page", "/app/inbox"));
  }
  LocalKeyStore reopened(dir.path());
  EXPECT_EQ(reopened.get("vorsel:locale"), "en");
  EXPECT_FALSE(reopened.get("vorsel.device"));
  EXPECT_EQ(reopened.keys(), (std::vector<std::string>{"vorsel-last-page", "vorsel:locale"}));
}

#ifndef _WIN32  // file modes; on Windows the profile folder's ACL keeps the file private
// Only the permission bits are compared; 0600 means read and write for the owner and nothing for
// group or others.
TEST(LocalKeyStore, FileIsPrivateToTheUser) {
  TempDir dir;
  LocalKeyStore store(dir.path());
  store.set("vorsel:auth-token", "secret");
  ASSERT_TRUE(store.flush());
  struct stat info {};
  ASSERT_EQ(::stat(store.filePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
}
#endif

// Opening a store on a directory that does not exist is not an error and reads as empty; the flush
// creates both missing levels, a and b.
TEST(LocalKeyStore, CreatesAMissingDirectoryOnFirstWrite) {
  TempDir dir;
  fs::path nested = dir.path() / "a" / "b";
  LocalKeyStore store(nested);
  EXPECT_TRUE(store.keys().empty());
  store.set("vorsel:ref", "x");
  EXPECT_TRUE(store.flush());
  EXPECT_EQ(LocalKeyStore(nested).get("vorsel:ref"), "x");
}

// The four inputs are an unterminated object, valid JSON that is not an object, an empty file, and
// bytes that are not text. Each one reads as an empty store, and its bytes are kept unchanged in
// kFileName plus ".corrupt".
TEST(LocalKeyStore, CorruptFileReadsAsEmptyAndIsMovedAside) {
  const char* bad[] = {"{\"vorsel:locale\": \"ru\"", "[\"ru\"]", "", "\xff\xfe garbage"};
  for (const char* text : bad) {
    TempDir dir;
    writeFile(dir.path() / LocalKeyStore::kFileName, text);
    LocalKeyStore store(dir.path());
    EXPECT_TRUE(store.keys().empty()) << text;
    EXPECT_EQ(readFile(dir.path() / (std::string(LocalKeyStore::kFileName) + ".corrupt")), text);
    // The store still works for the session and on disk.
    store.set("vorsel:locale", "en");
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(LocalKeyStore(dir.path()).get("vorsel:locale"), "en");
  }
}

// Only string values survive loading: the number, null and nested object are dropped, while an
// empty string is kept as a real value.
TEST(LocalKeyStore, SkipsEntriesThatAreNotText) {
  TempDir dir;
  writeFile(dir.path() / LocalKeyStore::kFileName, R"({"a":"1","b":2,"c":null,"d":{"x":"y"},"e":""})");
  LocalKeyStore store(dir.path());
  EXPECT_EQ(store.keys(), (std::vector<std::string>{"a", "e"}));
  EXPECT_EQ(store.get("e"), "");
}

#ifndef _WIN32
// set only changes memory and stays within the quota, so it succeeds, while flush reports the
// failed write. Afterwards the old file must be byte-for-byte unchanged and no temporary file may
// be left beside it.
TEST(LocalKeyStore, FailedWriteLeavesTheOldFileIntactAndKeepsTheValueInMemory) {
  TempDir dir;
  LocalKeyStore store(dir.path());
  store.set("vorsel:locale", "ru");
  ASSERT_TRUE(store.flush());
  const std::string before = readFile(store.filePath());

  // 8192 bytes is well past the 1024-byte cap set below, so the file write must fail.
  const std::string big(8192, 'x');
  {
    FileSizeCap cap(1024);
    EXPECT_TRUE(store.set("vorsel.completeSound.custom", big));
    EXPECT_FALSE(store.flush());
  }
  EXPECT_EQ(readFile(store.filePath()), before);
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{std::string(LocalKeyStore::kFileName)});
  EXPECT_EQ(store.get("vorsel.completeSound.custom"), big);

  // The next write that can reach the disk carries everything held in memory.
  store.set("vorsel:quickPinned", "1");
  ASSERT_TRUE(store.flush());
  LocalKeyStore reopened(dir.path());
  EXPECT_EQ(reopened.get("vorsel.completeSound.custom"), big);
  EXPECT_EQ(reopened.get("vorsel:locale"), "ru");
}
#endif

// Usage is counted as key length plus value length. "k" plus 60 bytes is 61; the 27-byte key plus
// 30 bytes would add 57, giving 118 > 100. Replacing "k" with 99 bytes totals exactly 100 and is
// allowed; 100 bytes would be 101, so it is refused and the old value stays. After the removal the
// 57 bytes fit.
TEST(LocalKeyStore, ChangesPastTheQuotaAreRefused) {
  TempDir dir;
  LocalKeyStore store(dir.path(), 100);
  EXPECT_TRUE(store.set("k", std::string(60, 'a')));                     // 61 bytes
  EXPECT_FALSE(store.set("vorsel.completeSound.custom", std::string(30, 'b')));  // would be 118
  EXPECT_FALSE(store.get("vorsel.completeSound.custom"));
  EXPECT_TRUE(store.set("k", std::string(99, 'c')));                     // replaces: exactly 100
  EXPECT_FALSE(store.set("k", std::string(100, 'd')));
  EXPECT_EQ(store.get("k"), std::string(99, 'c'));
  store.remove("k");
  EXPECT_TRUE(store.set("vorsel.completeSound.custom", std::string(30, 'b')));
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(LocalKeyStore(dir.path(), 100).get("vorsel.completeSound.custom"), std::string(30, 'b'));
}

// The path names a plain file, so loading finds nothing. set still succeeds in memory, flush
// fails, and the plain file must not be overwritten.
TEST(LocalKeyStore, UnusableDirectoryReadsEmptyAndIgnoresWrites) {
  TempDir dir;
  fs::path notADirectory = dir.path() / "file";
  writeFile(notADirectory, "plain file");
  LocalKeyStore store(notADirectory);
  EXPECT_TRUE(store.keys().empty());
  EXPECT_TRUE(store.set("vorsel:locale", "ru"));
  EXPECT_FALSE(store.flush());
  EXPECT_EQ(store.get("vorsel:locale"), "ru");
  EXPECT_EQ(readFile(notADirectory), "plain file");
}

// A kFileName.tmp-… file with a partial write is deleted when the store opens, while the real file
// is still read.
TEST(LocalKeyStore, RemovesTemporaryFilesLeftByACrash) {
  TempDir dir;
  writeFile(dir.path() / LocalKeyStore::kFileName, R"({"vorsel:locale":"ru"})");
  writeFile(dir.path() / (std::string(LocalKeyStore::kFileName) + ".tmp-Ab12Cd"), R"({"vorsel:loc)");
  LocalKeyStore store(dir.path());
  EXPECT_EQ(store.get("vorsel:locale"), "ru");
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{std::string(LocalKeyStore::kFileName)});
}

// The second argument names a key to ignore. With "vorsel:locale" as the only colon key, excluding
// it gives false; dotted and dashed keys never match "vorsel:".
TEST(LocalKeyStore, FindsOtherKeysByPrefix) {
  TempDir dir;
  LocalKeyStore store(dir.path());
  store.set("vorsel:locale", "ru");
  store.set("vorsel.device", "id");
  store.set("vorsel-last-page", "/app");
  EXPECT_FALSE(store.hasKeyWithPrefix("vorsel:", "vorsel:locale"));
  EXPECT_TRUE(store.hasKeyWithPrefix("vorsel:"));
  store.set("vorsel:me:42", "{}");
  EXPECT_TRUE(store.hasKeyWithPrefix("vorsel:", "vorsel:locale"));
  EXPECT_FALSE(store.hasKeyWithPrefix("vorsel:z"));
}

// Four threads each write 25 distinct keys, so 100 keys must reach disk; the interleaved get calls
// exercise reads running alongside writes.
TEST(LocalKeyStore, ConcurrentWritersLoseNothing) {
  TempDir dir;
  {
    LocalKeyStore store(dir.path());
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([&store, w] {
        for (int i = 0; i < 25; ++i) {
          store.set("vorsel.draft." + std::to_string(w) + "." + std::to_string(i), std::to_string(i));
          (void)store.get("vorsel.draft.0.0");
        }
      });
    }
    for (auto& writer : writers) writer.join();
  }
  EXPECT_EQ(LocalKeyStore(dir.path()).keys().size(), 100u);
}

// SessionKeyStore takes no directory and keeps values only in memory.
TEST(SessionKeyStore, HoldsValuesInMemory) {
  SessionKeyStore session;
  EXPECT_FALSE(session.get("vorsel-opened"));
  session.set("vorsel-opened", "1");
  session.set("vorsel:pending-auth", "{}");
  session.remove("vorsel:pending-auth");
  EXPECT_EQ(session.get("vorsel-opened"), "1");
  EXPECT_FALSE(session.get("vorsel:pending-auth"));
}

#ifndef _WIN32
// SetUp records HOME and XDG_CONFIG_HOME, or their absence, and TearDown sets or unsets each one
// again so the test cannot leak environment changes.
class AppDataDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An absolute XDG_CONFIG_HOME wins; an empty or relative one is ignored in favour of HOME/.config.
// The is_directory checks show that appDataDirectory creates the folder it returns.
TEST_F(AppDataDirectory, FollowsXdgConfigHomeElseHomeConfig) {
  TempDir dir;
  ::setenv("XDG_CONFIG_HOME", (dir.path() / "xdg").c_str(), 1);
  ::setenv("HOME", (dir.path() / "home").c_str(), 1);
  EXPECT_EQ(appDataDirectory(), dir.path() / "xdg" / "app.vorsel.desktop");
  EXPECT_TRUE(fs::is_directory(dir.path() / "xdg" / "app.vorsel.desktop"));

  for (const char* ignored : {"", "relative/dir"}) {
    ::setenv("XDG_CONFIG_HOME", ignored, 1);
    EXPECT_EQ(appDataDirectory(), dir.path() / "home" / ".config" / "app.vorsel.desktop") << ignored;
  }
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(appDataDirectory(), dir.path() / "home" / ".config" / "app.vorsel.desktop");
  EXPECT_TRUE(fs::is_directory(dir.path() / "home" / ".config" / "app.vorsel.desktop"));
}

#else
// On Windows the folder sits in the roaming application-data known folder, and defaultAppDataDir
// must return the same path.
TEST(AppDataDirectory, IsTheRoamingKnownFolder) {
  const fs::path roaming = portability::roamingAppData();
  ASSERT_FALSE(roaming.empty());
  EXPECT_EQ(appDataDirectory(), roaming / "app.vorsel.desktop");
  EXPECT_TRUE(fs::is_directory(roaming / "app.vorsel.desktop"));
  EXPECT_EQ(defaultAppDataDir(), appDataDirectory());
}
#endif

}  // namespace
}  // namespace vorsel
