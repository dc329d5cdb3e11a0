// The allocator settings the program starts itself with, and what its own children inherit.
#include "storage/allocator_tuning.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vorsel {
namespace {

const std::string ours(kAllocatorTunables);

TEST(AllocatorTuning, OursGoFirstOnceAndComeOffForChildren) {
  struct Case {
    std::optional<std::string> current;  // nothing: unset
    std::optional<std::string> start;     // what the program starts again with
    std::optional<std::string> children;  // what it leaves for the programs it starts
  };
  const Case cases[] = {
      // Nothing set: ours, and nothing for the children.
      {std::nullopt, ours, std::nullopt},
      {"", ours, std::nullopt},
      // The user's settings come after ours, so theirs win, and are all the children see.
      {"glibc.malloc.top_pad=1024", ours + ":glibc.malloc.top_pad=1024", "glibc.malloc.top_pad=1024"},
      // Started again with ours: no further start (no loop); the children get the defaults again.
      {ours, std::nullopt, std::nullopt},
      {ours + ":glibc.malloc.check=3", std::nullopt, "glibc.malloc.check=3"},
      // The user chose about huge pages: nothing is changed.
      {"glibc.malloc.hugetlb=0", std::nullopt, "glibc.malloc.hugetlb=0"},
  };
  for (const Case& c : cases) {
    const char* current = c.current ? c.current->c_str() : nullptr;
    SCOPED_TRACE(current ? current : "(unset)");
    EXPECT_EQ(allocatorTunablesFor(current), c.start);
    EXPECT_EQ(tunablesWithoutOurs(current), c.children);
  }
}

// Only account databases count, each with its write-ahead log; an unreadable folder is no account.
TEST(AllocatorTuning, TheLargestStoredAccountIsMeasuredWithItsLog) {
  testing::TempDir scratch;
  const std::filesystem::path dir = scratch / "accounts";
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, std::size_t bytes) { std::ofstream(dir / name) << std::string(bytes, 'x'); };
  write("vorsel-a.sqlite3", 1000);
  write("vorsel-a.sqlite3-wal", 700);
  write("vorsel-b.sqlite3", 1500);
  write("vorsel-db-a.lock", 9000);
  write("notes.sqlite3", 9000);
  EXPECT_EQ(largestStoredAccount(dir), 1700u);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(largestStoredAccount(dir), 0u);
}

}  // namespace
}  // namespace vorsel
