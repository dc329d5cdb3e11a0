// The text layer of the quick-add parser: typed text as code points with their UTF-8 and UTF-16
// offsets, the character classes the parser's boundaries are defined over, and a small scanner over
// lower-cased code points that the token readers are written with.
//
// Internal to core/tasks. Pure functions and plain values; safe on any thread.
#pragma once

#include "model/values.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel::quick_add_detail {

// Word characters: Latin letters with the accented blocks U+00C0–U+024F and U+1E00–U+1EFF, Greek,
// Cyrillic with its supplement, ASCII digits and "_". Tokens stand on boundaries of this class.
inline bool isWordChar(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return (c >= 0xC0 && c <= 0x24F) || (c >= 0x370 && c <= 0x3FF) || (c >= 0x400 && c <= 0x52F) ||
         (c >= 0x1E00 && c <= 0x1EFF);
}

// The whitespace class of the pages' regular expressions (\s), so that the field and the engine agree.
inline bool isSpace(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

inline bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Simple (length-preserving) case mappings, so that indexes into the lower-cased text are indexes
// into the typed text.
char32_t toLower(char32_t c);
char32_t toUpper(char32_t c);
bool isUpper(char32_t c);

// Text as typed. `cps` holds the code points; `bytes[i]` and `u16[i]` are the UTF-8 and UTF-16
// offsets of code point i (both arrays have one more entry, the end). Invalid UTF-8 reads as U+FFFD
// one byte at a time; an encoded lone surrogate keeps its value and counts as one UTF-16 unit, as
// the pages count it.
struct TypedText {
  std::u32string cps;
  std::vector<std::uint32_t> bytes;
  std::vector<std::uint32_t> u16;

  void assign(std::string_view text);
  int size() const { return static_cast<int>(cps.size()); }
  // The code point index whose UTF-16 offset is the first at or after `offset` (clamped).
  int indexAtU16(long long offset) const;
  // Code points [from, to) as UTF-8; what could not be decoded reads as U+FFFD, so the result is
  // always well-formed.
  std::string text(int from, int to) const;
};

std::string toUtf8(std::u32string_view text);
using vorsel::appendUtf8;

// True when `text` holds only Latin (without U+0130) and Cyrillic letters and no combining marks:
// such text is already in NFC, and its Russian lower case is the simple one, code point by code point.
bool simpleScript(std::u32string_view text);

// Unicode NFC of `text`, then each code point lower-cased by the simple mapping.
std::u32string normalizeForMatch(std::u32string_view text);

// A scanner over lower-cased code points. Every reader returns the position after what it read, or
// -1. Phrases written with a single space match one or more whitespace characters there.
class Scan {
 public:
  explicit Scan(std::u32string_view s) : s_(s), n_(static_cast<int>(s.size())) {}

  int size() const { return n_; }
  char32_t at(int i) const { return i >= 0 && i < n_ ? s_[i] : 0; }
  bool wordAt(int i) const { return i >= 0 && i < n_ && isWordChar(s_[i]); }
  bool spaceAt(int i) const { return i >= 0 && i < n_ && isSpace(s_[i]); }
  bool digitAt(int i) const { return i >= 0 && i < n_ && isDigit(s_[i]); }
  bool boundaryBefore(int i) const { return !wordAt(i - 1); }
  bool boundaryAfter(int e) const { return !wordAt(e); }
  std::u32string_view view() const { return s_; }

  // Exact characters.
  int lit(int i, std::u32string_view w) const {
    if (i < 0 || w.size() > static_cast<std::size_t>(n_ - i) || (!w.empty() && s_[i] != w[0])) return -1;
    for (std::size_t k = 0; k < w.size(); ++k)
      if (s_[i + k] != w[k]) return -1;
    return i + static_cast<int>(w.size());
  }
  // A phrase (spaces stretch) standing on a word boundary at its end.
  int word(int i, std::u32string_view phrase) const {
    int e = phraseAt(i, phrase);
    return e >= 0 && boundaryAfter(e) ? e : -1;
  }
  // A phrase without the boundary check. Most calls fail on the first character, so that is tested
  // before anything else.
  int phraseAt(int i, std::u32string_view phrase) const {
    if (phrase.empty()) return i;
    if (i < 0 || i >= n_ || s_[i] != phrase[0]) return -1;
    return phraseRest(i, phrase);
  }
  // One or more whitespace characters.
  int ws1(int i) const {
    if (!spaceAt(i)) return -1;
    while (spaceAt(i)) ++i;
    return i;
  }
  int ws0(int i) const {
    while (spaceAt(i)) ++i;
    return i;
  }
  // A run of 1..maxLen digits that is not followed by another digit; its value.
  int number(int i, int maxLen, int& value, int* length = nullptr) const {
    int e = i;
    value = 0;
    while (digitAt(e) && e - i < maxLen) value = value * 10 + static_cast<int>(s_[e++] - '0');
    if (e == i || digitAt(e)) return -1;
    if (length) *length = e - i;
    return e;
  }
  // The longest table entry that reads as a whole word at i; its value.
  template <class Entry, std::size_t N>
  int oneOf(int i, const Entry (&table)[N], int& value) const {
    int best = -1;
    for (const auto& entry : table) {
      int e = word(i, entry.word);
      if (e > best) {
        best = e;
        value = entry.value;
      }
    }
    return best;
  }
  // The same without the boundary check at the end (stems, abbreviations followed by digits).
  template <class Entry, std::size_t N>
  int oneOfPrefix(int i, const Entry (&table)[N], int& value) const {
    int best = -1;
    for (const auto& entry : table) {
      int e = phraseAt(i, entry.word);
      if (e > best) {
        best = e;
        value = entry.value;
      }
    }
    return best;
  }
  // True when a word starts at i (after optional spaces are skipped by the caller) that begins with
  // one of `stems`.
  bool wordStartsWith(int i, std::initializer_list<std::u32string_view> stems) const {
    for (auto stem : stems)
      if (lit(i, stem) >= 0) return true;
    return false;
  }

 private:
  int phraseRest(int i, std::u32string_view phrase) const;

  std::u32string_view s_;
  int n_;
};

struct WordValue {
  std::u32string_view word;
  int value;
};

}  // namespace vorsel::quick_add_detail
