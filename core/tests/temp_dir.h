// A private scratch directory for a test, removed with everything in it when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#ifdef _WIN32
#include <io.h>
#endif

namespace vorsel::testing {

// Owns a uniquely named directory under the system temp path, made in the constructor and deleted
// recursively in the destructor; copies are deleted so the removal happens once.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorsel-test-XXXXXX").string();
#ifdef _WIN32
    std::error_code ec;
    // _mktemp_s only fills in the XXXXXX part of the name, so create_directory has to make the
    // directory; either failure aborts.
    if (::_mktemp_s(pattern.data(), pattern.size() + 1) != 0 || !std::filesystem::create_directory(pattern, ec))
      std::abort();
#else
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
#endif
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace vorsel::testing
