// libFuzzer target for the quick-add parser and the time and duration inputs: any bytes as the typed
// text, with a context whose literal ranges come from the input. Aborts when a result breaks the
// contract: spans inside the text, in order, not overlapping, each carrying the typed text of its
// UTF-16 range; dates, times, priority and duration well-formed.
//
// Build with clang (see core/fuzz/CMakeLists.txt) and run: build-fuzz/core/fuzz/quick_add_parser_fuzz
// -max_total_time=60 core/fuzz/corpus
#include "tests/quick_add_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string problem = vorsel::quick_add::checkParse(text, size > 2 ? data[0] : 0, size > 2 ? data[1] : 0);
  if (!problem.empty()) {
    std::fprintf(stderr, "contract broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
