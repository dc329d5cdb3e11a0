// Spelled-out numbers of quick-add texts rewritten to digits ("через пятнадцать минут" → "через 15
// минут", "полшестого" → "5:30", "on the fifth of May" → "on the 5th of May", "at seven thirty pm" →
// "at 7:30 pm"), so that the token readers only ever see digits. Only number words in the phrases
// that need them are rewritten; the rest of the text is left as it is.
//
// Internal to core/tasks. Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorsel::quick_add_detail {

// The rewritten text and the way back. A span [a, b) found in `text` covers [typedStart(a),
// typedEnd(b)) of the typed text: a boundary inside a rewritten stretch widens to the whole stretch.
struct RewrittenText {
  std::u32string text;
  std::vector<int> startMap;  // empty when nothing was rewritten
  std::vector<int> endMap;
  std::vector<int> wordStarts;  // working space, kept to spare allocations

  int typedStart(int k) const { return startMap.empty() ? k : startMap[k]; }
  int typedEnd(int k) const { return endMap.empty() ? k : endMap[k]; }
};

// `lowered` is the typed text lower-cased code point by code point.
void rewriteNumberWords(std::u32string_view lowered, RewrittenText& out);

}  // namespace vorsel::quick_add_detail
