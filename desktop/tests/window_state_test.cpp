/*
 * Tests the window-state file, a JSON map of named window geometries written by saveWindowStates
 * and read by loadWindowStates. Each test uses its own per-process temporary directory, which
 * TearDown removes. Loading returns an empty map for a missing file or unusable JSON, and it drops
 * single bad entries while keeping the valid ones.
 */
#include "window_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace vorsel::host {
namespace {

namespace fs = std::filesystem;

struct WindowStateFile : ::testing::Test {
  // Only the path is fixed here; the directory itself is made by the save or by the test.
  void SetUp() override { dir = fs::temp_directory_path() / ("vorsel-ws-" + std::to_string(::getpid())); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(WindowStateFile, RoundTripsEveryField) {
  WindowStates states{{"main", {10, 20, 1240, 820, true, true, false}}, {"quick", {-5, 7, 700, 80, false, false, true}}};
  fs::path file = dir / "nested" / kWindowStateFile;
  ASSERT_TRUE(saveWindowStates(file, states));  // creates the directory
  EXPECT_EQ(loadWindowStates(file), states);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(WindowStateFile, MalformedContentReadsAsNothing) {
  fs::create_directories(dir);
  fs::path file = dir / kWindowStateFile;
  EXPECT_TRUE(loadWindowStates(file).empty());  // missing
  for (const char* text : {"", "not json", "[1,2]", "{\"main\": 5}"}) {
    std::ofstream(file) << text;
    EXPECT_TRUE(loadWindowStates(file).empty()) << text;
  }
  // One bad entry does not spoil the others.
  std::ofstream(file) << R"({"main":{"x":1,"y":2,"width":0,"height":5},"mini":{"x":1,"y":2,"width":300,"height":84},
                            "notes":{"x":"1","y":2,"width":3,"height":4}})";
  auto states = loadWindowStates(file);
  ASSERT_EQ(states.size(), 1u);
  // main is dropped for its zero width and notes for its string x; mini lists no flags, so the
  // three booleans take their defaults.
  EXPECT_EQ(states.at("mini"), (WindowGeometry{1, 2, 300, 84, false, true, false}));
}

}  // namespace
}  // namespace vorsel::host
