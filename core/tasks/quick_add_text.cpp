/*
 * Decodes typed UTF-8 into code points with their UTF-8 and UTF-16 offsets, encodes code points
 * back to UTF-8, and lower-cases text for matching. The case helpers handle ASCII and the basic
 * Cyrillic block inline and hand the rest to ICU, one code point for one, so lower-cased text
 * keeps the typed indexes. normalizeForMatch skips ICU normalisation for text whose script needs
 * none, and phraseRest completes Scan's phrase matching.
 */
#include "tasks/quick_add_text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace vorsel::quick_add_detail {

// А–Я (U+0410–U+042F) move up 32 to а–я; Ѐ–Џ (U+0400–U+040F), Ё among them, move up 80 to
// U+0450–U+045F; U+0430–U+045F are already lower case.
char32_t toLower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x430 && c <= 0x45F) return c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

char32_t toUpper(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

bool isUpper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  if (c >= 0x400 && c <= 0x42F) return true;
  if (c >= 0x430 && c <= 0x45F) return false;
  return u_isupper(static_cast<UChar32>(c));
}

// The arrays are first sized for the worst case of one code point per byte, then trimmed to the k
// code points read plus the end entry. A malformed or overlong sequence, or a lead byte missing
// its continuation bytes, gives U+FFFD and advances one byte: the bytes C3 28 read as U+FFFD then
// "(".
void TypedText::assign(std::string_view text) {
  const std::size_t n = text.size();
  cps.resize(n);
  bytes.resize(n + 1);
  u16.resize(n + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0, k = 0;
  std::uint32_t units = 0;
  auto cont = [&](std::size_t at) { return at < n && (p[at] & 0xC0) == 0x80; };
  while (i < n) {
    char32_t c = 0xFFFD;
    std::size_t len = 1;
    unsigned char b = p[i];
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
      c = ((b & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
      char32_t v = ((b & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
      if (v >= 0x800) {
        c = v;  // surrogates included: a lone one counts as one unit
        len = 3;
      }
    } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      char32_t v = ((b & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) |
                   (p[i + 3] & 0x3Fu);
      if (v >= 0x10000 && v <= 0x10FFFF) {
        c = v;
        len = 4;
      }
    }
    cps[k] = c;
    bytes[k] = static_cast<std::uint32_t>(i);
    u16[k] = units;
    ++k;
    units += c >= 0x10000 ? 2 : 1;
    i += len;
  }
  cps.resize(k);
  bytes[k] = static_cast<std::uint32_t>(n);
  u16[k] = units;
  bytes.resize(k + 1);
  u16.resize(k + 1);
}

// Binary search over the ascending u16 offsets. An offset inside a surrogate pair moves to the
// next code point: for a, U+1F600, b the offsets are 0, 1, 3, 4, so offset 2 gives index 2, and
// any offset past the end gives size().
int TypedText::indexAtU16(long long offset) const {
  if (offset <= 0) return 0;
  auto it = std::lower_bound(u16.begin(), u16.end(), static_cast<std::uint64_t>(offset),
                             [](std::uint32_t a, std::uint64_t b) { return a < b; });
  if (it == u16.end()) return size();
  return static_cast<int>(it - u16.begin());
}

std::string TypedText::text(int from, int to) const {
  return toUtf8(std::u32string_view(cps).substr(from, to - from));
}

// A first pass sizes the string exactly, and a second writes each code point in one to four bytes.
std::string toUtf8(std::u32string_view text) {
  std::size_t bytes = 0;
  for (char32_t c : text) bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  std::string out(bytes, '\0');
  char* p = out.data();
  for (char32_t c : text) {
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Below U+0300 lie Latin letters and punctuation, ahead of the combining marks. U+0130 is left out
// because its full lower case is two code points.
bool simpleScript(std::u32string_view text) {
  return std::all_of(text.begin(), text.end(), [](char32_t c) {
    return (c < 0x300 && c != 0x130) || (c >= 0x400 && c <= 0x52F);
  });
}

// Other text goes through ICU NFC, which may change its length, so indexes into the result need
// not match the typed text. If ICU fails, the text stays unnormalised.
std::u32string normalizeForMatch(std::u32string_view text) {
  std::u32string out;
  if (simpleScript(text)) {
    out.assign(text.begin(), text.end());
  } else {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString source;
    for (char32_t c : text) source.append(static_cast<UChar32>(c));
    icu::UnicodeString composed = U_SUCCESS(status) ? nfc->normalize(source, status) : source;
    if (U_FAILURE(status)) composed = source;
    for (int32_t k = 0; k < composed.length();) {
      UChar32 c = composed.char32At(k);
      out.push_back(static_cast<char32_t>(c));
      k += U16_LENGTH(c);
    }
  }
  for (auto& c : out) c = toLower(c);
  return out;
}

// Checks the whole phrase from i, first character included. A space in the phrase takes one or
// more whitespace characters through ws1 and fails on none, so "after completion" matches "after
// completion" but not "aftercompletion".
int Scan::phraseRest(int i, std::u32string_view phrase) const {
  for (std::size_t k = 0; k < phrase.size(); ++k) {
    if (phrase[k] == U' ') {
      i = ws1(i);
      if (i < 0) return -1;
      continue;
    }
    if (i >= n_ || s_[i] != phrase[k]) return -1;
    ++i;
  }
  return i;
}

}  // namespace vorsel::quick_add_detail
