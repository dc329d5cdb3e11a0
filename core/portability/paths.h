// File names handed to C libraries (SQLite, the C runtime) as text. Everywhere the engine keeps
// paths as std::filesystem::path; libraries that take a char* path get its UTF-8 form. On Windows a
// path's narrow form would be the ANSI code page, which cannot name a profile folder such as
// C:\Users\Иван under most code pages, so the UTF-8 form is made from the wide one.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorsel::portability {

inline std::string utf8Path(const std::filesystem::path& path) {
#ifdef _WIN32
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

inline std::filesystem::path pathFromUtf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::path(text);
#endif
}

// std::fopen for any path: the wide call on Windows.
inline std::FILE* openFile(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
  std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return ::_wfopen(path.c_str(), wideMode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace vorsel::portability
