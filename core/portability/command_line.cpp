/*
 * Builds a UTF-8 argument list and a null-terminated pointer array over it, which argv() hands
 * out. On Windows the wide command line is converted one argument at a time and the standard
 * streams are switched to binary. The plain argv is used when that conversion yields nothing, and
 * always on other systems.
 */
#include "portability/command_line.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

namespace vorsel::portability {

CommandLine::CommandLine(int argc, char** argv) {
#ifdef _WIN32
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) {
      // The first call measures the UTF-8 size including its NUL, so the string gets size - 1
      // characters and the second call fills them, its NUL landing on the string's own terminator.
      int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
      std::string text(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
      if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
      arguments_.push_back(std::move(text));
    }
    ::LocalFree(wide);
  }
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  if (arguments_.empty())
#endif
    arguments_.assign(argv, argv + argc);
  // These pointers point into arguments_, so arguments_ must not change after this.
  for (auto& argument : arguments_) pointers_.push_back(argument.data());
  pointers_.push_back(nullptr);
}

}  // namespace vorsel::portability
