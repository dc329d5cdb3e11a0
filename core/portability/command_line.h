// A command-line program's arguments and standard streams, the same on every system: on Windows
// the arguments are read from the wide command line and handed on in UTF-8 (whatever the ANSI code
// page), and standard output and error carry bytes as written (no CRLF translation). Elsewhere it
// keeps argv as it is.
#pragma once

#include <string>
#include <vector>

namespace vorsel::portability {

class CommandLine {
 public:
  CommandLine(int argc, char** argv);
  int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> arguments_;
  std::vector<char*> pointers_;  // ends with a null pointer, as argv does
};

}  // namespace vorsel::portability
