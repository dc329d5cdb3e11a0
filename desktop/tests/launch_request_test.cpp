#include "launch_request.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace vorsel::host {
namespace {

namespace fs = std::filesystem;

class LaunchRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vorsel-launch-" + std::to_string(::getpid()));
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "a.txt") << "a";
    std::ofstream(dir / "sub" / "b.txt") << "b";
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(LaunchRequestTest, InterpretsArgumentVectors) {
  const std::string a = (dir / "a.txt").string();
  struct Case {
    std::vector<std::string> argv;
    LaunchRequest expected;
  };
  const std::vector<Case> cases = {
      {{"vorsel"}, ShowMain{}},
      {{"vorsel", "--autostart"}, ShowMain{}},
      {{"vorsel", "--notes"}, OpenNotepad{}},
      // A directory is dropped, so no file survives and the switch decides.
      {{"vorsel", "--notes", dir.string()}, OpenNotepad{}},
      {{"vorsel", "--notes", a}, OpenFiles{{a}}},
      {{"vorsel", a, "--notes"}, OpenFiles{{a}}},
      {{"vorsel", (dir / "missing.txt").string()}, ShowMain{}},
      // Only an exact "--notes" counts; other switches are ignored.
      {{"vorsel", "--notes=1"}, ShowMain{}},
      {{"vorsel", "--Notes"}, ShowMain{}},
      {{"vorsel", (dir / "sub" / "b.txt").string(), a}, OpenFiles{{dir / "sub" / "b.txt", a}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(interpretLaunch(c.argv, std::nullopt), c.expected) << c.argv.back();
  }
}

TEST_F(LaunchRequestTest, RelativePathsJoinTheLaunchDirectory) {
  EXPECT_EQ(interpretLaunch({"vorsel", "b.txt"}, dir / "sub"), LaunchRequest(OpenFiles{{dir / "sub" / "b.txt"}}));
  EXPECT_EQ(interpretLaunch({"vorsel", "../a.txt"}, dir / "sub"),
            LaunchRequest(OpenFiles{{dir / "sub" / ".." / "a.txt"}}));
  // Not found in the launch's directory: dropped, even if it exists elsewhere.
  EXPECT_EQ(interpretLaunch({"vorsel", "a.txt"}, dir / "sub"), LaunchRequest(ShowMain{}));
  // Without a directory the path is used unchanged (relative to this process).
  fs::path old = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(interpretLaunch({"vorsel", "a.txt"}, std::nullopt), LaunchRequest(OpenFiles{{"a.txt"}}));
  fs::current_path(old);
}

TEST(SamePath, IgnoresDotsAndSeparatorsButNotCase) {
  EXPECT_TRUE(samePath("/home/u/a.txt", "/home/u/./a.txt"));
  EXPECT_TRUE(samePath("/home/u/a.txt", "/home//u/a.txt"));
  EXPECT_FALSE(samePath("/home/u/a.txt", "/home/u/A.txt"));
  EXPECT_FALSE(samePath("/home/u/a.txt", "/home/v/a.txt"));
}

}  // namespace
}  // namespace vorsel::host
