// The POSIX calls of the engine that Windows' C runtime lacks and that need nothing of <windows.h>:
// for files that should not take in the Windows headers' macros. Windows builds only.
#pragma once
#ifndef _WIN32
#error "posix_without_windows_h.h is for Windows builds"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <functional>

// The environment, through the C runtime (which keeps getenv in step). The C runtime cannot hold an
// empty variable: setting one to "" removes it, which every caller here reads the same way.
inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  return ::_putenv_s(name, value) == 0 ? 0 : -1;
}
inline int unsetenv(const char* name) { return ::_putenv_s(name, "") == 0 ? 0 : -1; }

// A byte string within another. Horspool's skip table moves past the lead bytes that Cyrillic UTF-8
// repeats on every other byte, as glibc's memmem does with its pairs of bytes.
inline void* memmem(const void* haystack, std::size_t haystackSize, const void* needle, std::size_t needleSize) {
  const auto* h = static_cast<const char*>(haystack);
  const auto* n = static_cast<const char*>(needle);
  if (needleSize == 0) return const_cast<char*>(h);
  const char* at = std::search(h, h + haystackSize, std::boyer_moore_horspool_searcher(n, n + needleSize));
  return at == h + haystackSize ? nullptr : const_cast<char*>(at);
}

#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
inline std::tm* localtime_r(const std::time_t* time, std::tm* out) { return ::localtime_s(out, time) ? nullptr : out; }
inline std::tm* gmtime_r(const std::time_t* time, std::tm* out) { return ::gmtime_s(out, time) ? nullptr : out; }
#endif
