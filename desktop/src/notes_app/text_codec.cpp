/*
 * Detects how a text file's bytes are encoded, decodes them to UTF-8 with line breaks folded to
 * LF, and encodes edited text back. decodeTextFile asks detect for the encoding: byte-order marks
 * first, then zero bytes for UTF-16, then a UTF-8 scan through scanUtf8 and sequenceAt. It then
 * converts with the matching helper, records lost bytes in lossy and folds CR LF. encodeTextFile
 * restores CR LF when asked and converts back, switching to UTF-8 with a mark when code page 1251
 * cannot hold the text. Other conversion failures throw std::runtime_error or std::length_error.
 */
#include "notes_app/text_codec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace vorsel::host {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

constexpr const char* kUtf8 = "UTF-8";
constexpr const char* kCodePage1251 = "windows-1251";

// Tests eight bytes per step by masking the high bit of every byte in a 64-bit word; memcpy avoids
// an unaligned load, and the last few bytes go one at a time.
bool allAscii(std::string_view bytes) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; p < end; ++p) {
    if (static_cast<unsigned char>(*p) & 0x80) return false;
  }
  return true;
}

// The length of the well-formed sequence starting at `i`, or the length of its maximal ill-formed
// subpart as a negative number.
int sequenceAt(const unsigned char* s, std::size_t size, std::size_t i) {
  // Lead bytes C2–DF take one continuation byte, E0–EF two and F0–F4 three. Any other lead is a
  // one-byte ill-formed subpart. Example: E2 82 41 gives -2, because 82 passes as the second byte
  // and 41 fails at k=2, so E2 82 is replaced as one unit and 41 is scanned next.
  const unsigned char lead = s[i];
  int needed;
  // Only the second byte gets a narrower range: it excludes overlong forms after E0 and F0,
  // surrogates after ED, and values past U+10FFFF after F4.
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= needed; ++k) {
    // Running out of input after k-1 good continuation bytes makes those bytes the ill-formed
    // subpart; a file ending in E2 82 returns -2.
    if (i + k >= size) return -k;
    const unsigned char c = s[i + k];
    const bool ok = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return -k;
  }
  return needed + 1;
}

// Converts between two ICU converters. Bytes the source cannot turn into a character become
// U+FFFD and set `lossy`; a character the target cannot hold fails the conversion (nothing).
struct LossFlag {
  // Set by substituteAndNote each time the source converter meets bytes it cannot map.
  bool hit = false;
};

// ICU to-Unicode callback: writes one U+FFFD in place of the bad bytes, records the loss and
// clears the error so the conversion goes on.
void substituteAndNote(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  static_cast<LossFlag*>(const_cast<void*>(context))->hit = true;
  static const UChar replacement = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// Lets unique_ptr close ICU converters, so both converters in convert are closed on every exit,
// including a throw.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(name, &status));
  if (U_FAILURE(status) || !c) throw std::runtime_error(std::string("no converter for ") + name);
  return c;
}

// Converts in one ucnv_convertEx call through a UTF-16 pivot buffer; flush is true because the
// whole input is given at once. Returns nullopt on any ICU failure. lossy may be null, and this
// function only sets it.
std::optional<std::string> convert(const char* from, const char* to, std::string_view bytes, bool* lossy) {
  Converter source = openConverter(from);
  Converter target = openConverter(to);
  LossFlag loss;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(source.get(), substituteAndNote, &loss, nullptr, nullptr, &status);
  // The stop callback turns a character the target cannot map into a failed status instead of a
  // substitute; encodeTextFile relies on that to fall back to UTF-8 with a mark.
  ucnv_setFromUCallBack(target.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error("converter set-up failed");

  std::string out;
  // UTF-16 ↔ 8-bit and UTF-8 sizes stay within three bytes per input byte.
  out.resize(bytes.size() * 3 + 16);
  char* write = out.data();
  const char* read = bytes.data();
  UChar pivot[4096];
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  ucnv_convertEx(target.get(), source.get(), &write, out.data() + out.size(), &read, bytes.data() + bytes.size(), pivot,
                 &pivotSource, &pivotTarget, pivot + std::size(pivot), true, true, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // Trims the buffer to the bytes ICU actually wrote.
  out.resize(static_cast<std::size_t>(write - out.data()));
  if (lossy && loss.hit) *lossy = true;
  return out;
}

// Caps the input so the int32_t lengths passed to ICU fit. At most INT32_MAX/4 units leaves room
// for the three-bytes-per-unit UTF-8 buffers built from them.
std::size_t checkedLength(std::size_t n) {
  if (n > static_cast<std::size_t>(INT32_MAX / 4)) throw std::length_error("text too long to convert");
  return n;
}

// UTF-8 with every maximal ill-formed subpart replaced by U+FFFD.
std::string utf8WithReplacements(std::string_view bytes, bool& lossy) {
  // One UTF-16 unit per input byte is enough, since a UTF-8 sequence of n bytes gives at most n
  // units; the extra unit takes ICU's terminating zero.
  std::u16string units(checkedLength(bytes.size()) + 1, u'\0');
  int32_t length = 0, replaced = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, bytes.data(),
                       static_cast<int32_t>(bytes.size()), 0xFFFD, &replaced, &status);
  if (U_FAILURE(status)) throw std::runtime_error("text conversion failed");
  if (replaced > 0) lossy = true;
  // Each unit becomes at most three UTF-8 bytes; a surrogate pair's four bytes come from two
  // units.
  std::string out(static_cast<std::size_t>(length) * 3 + 1, '\0');
  int32_t written = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, units.data(), length, &status);
  if (U_FAILURE(status)) throw std::runtime_error("text conversion failed");
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// UTF-8 of UTF-16 code units stored in `bytes`; unpaired surrogates become U+FFFD.
std::string utf8FromUtf16(std::string_view bytes, bool little, bool& lossy) {
  const std::size_t count = checkedLength(bytes.size() / 2);
  std::u16string units(count, u'\0');
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < count; ++i) {
    // Builds each unit from its two bytes in the file's order: bytes 41 00 give U+0041
    // little-endian and U+4100 big-endian.
    units[i] = little ? static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8))
                      : static_cast<char16_t>((b[2 * i] << 8) | b[2 * i + 1]);
  }
  std::string out(count * 3 + 1, '\0');
  int32_t written = 0, replaced = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, units.data(), static_cast<int32_t>(count),
                     0xFFFD, &replaced, &status);
  if (U_FAILURE(status)) throw std::runtime_error("text conversion failed");
  if (replaced > 0) lossy = true;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// The UTF-16 code units of a UTF-8 text as bytes in the given order.
std::string utf16FromUtf8(std::string_view text, bool little) {
  std::u16string units(checkedLength(text.size()) + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  // Ill-formed bytes in the given text become U+FFFD here without being reported.
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error("text conversion failed");
  std::string out(static_cast<std::size_t>(length) * 2, '\0');
  for (int32_t i = 0; i < length; ++i) {
    const char16_t u = units[static_cast<std::size_t>(i)];
    // Low byte first for little-endian, high byte first for big-endian.
    out[2 * i + (little ? 0 : 1)] = static_cast<char>(u & 0xFF);
    out[2 * i + (little ? 1 : 0)] = static_cast<char>(u >> 8);
  }
  return out;
}

// Every CR LF becomes LF, in place.
void foldCrLf(std::string& text) {
  // Compaction starts at the first CR LF, so text without one is not touched. out trails i and
  // skips each CR directly followed by LF: "a\r\nb\r" becomes "a\nb\r", and the lone CR stays.
  std::size_t first = text.find("\r\n");
  if (first == std::string::npos) return;
  std::size_t out = first;
  for (std::size_t i = first; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text[out++] = text[i];
  }
  text.resize(out);
}

// Puts a CR before every LF, including one already preceded by CR, so the input is taken to have
// LF-only breaks, as decodeTextFile produces. The reserve allows one extra byte per 16.
std::string withCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 16);
  std::size_t from = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', from)) {
    out.append(text.substr(from, nl - from));
    out += "\r\n";
    from = nl + 1;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::string_view encodingName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::Utf8Bom: return "UTF-8 BOM";
    case TextEncoding::Utf16Le: return "UTF-16 LE";
    case TextEncoding::Utf16Be: return "UTF-16 BE";
    case TextEncoding::Ansi: return "ANSI";
  }
  // Reached only for a value outside the enum.
  return "UTF-8";
}

namespace {

// Scans the bytes, asking `stop` every so often whether the counts so far settle the question.
template <class Stop>
Utf8Counts scanUtf8(std::string_view bytes, Stop stop) {
  // The stop callback is consulted at most once per 65536 bytes scanned, which keeps its cost
  // small on large files.
  constexpr std::size_t kCheckEvery = 1u << 16;
  Utf8Counts counts;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  std::size_t check = kCheckEvery;
  while (i < size) {
    if (i >= check) {
      // Passes the number of bytes not yet scanned.
      if (stop(counts, size - i)) break;
      check = i + kCheckEvery;
    }
    // Runs of ASCII go eight bytes at a time.
    if (size - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (!(word & 0x8080808080808080ull)) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    // A well-formed sequence counts as one non-ASCII character. An ill-formed subpart counts as
    // one invalid sequence and skips only its own bytes, as a replacing decoder would.
    const int n = sequenceAt(s, size, i);
    if (n > 0) {
      ++counts.nonAscii;
      i += static_cast<std::size_t>(n);
    } else {
      ++counts.invalid;
      i += static_cast<std::size_t>(-n);
    }
  }
  return counts;
}

}  // namespace

Utf8Counts countUtf8(std::string_view bytes) {
  // Never stops early, so the counts cover all the bytes.
  return scanUtf8(bytes, [](const Utf8Counts&, std::size_t) { return false; });
}

namespace {

// The encoding, and whether the bytes are well-formed UTF-8 when it is UTF-8 without a mark.
TextEncoding detect(std::string_view bytes, bool& wellFormed) {
  // Stays false for every result except unmarked UTF-8; decodeTextFile works out validity itself
  // for UTF-8 with a mark.
  wellFormed = false;
  if (bytes.starts_with(kUtf8Mark)) return TextEncoding::Utf8Bom;
  if (bytes.starts_with(kUtf16LeMark)) return TextEncoding::Utf16Le;
  if (bytes.starts_with(kUtf16BeMark)) return TextEncoding::Utf16Be;
  // Zeros are counted from the first zero byte onward. ASCII in UTF-16 LE puts its zero at odd
  // offsets ('A' is 41 00), and a tie counts as little-endian.
  if (const void* zero = std::memchr(bytes.data(), 0, bytes.size())) {
    std::size_t even = 0, odd = 0;
    for (std::size_t i = static_cast<const char*>(zero) - bytes.data(); i < bytes.size(); ++i) {
      if (bytes[i] == 0) ++(i % 2 ? odd : even);
    }
    return odd >= even ? TextEncoding::Utf16Le : TextEncoding::Utf16Be;
  }
  // Every character beyond ASCII takes two bytes or more, so once the invalid sequences outnumber
  // what the rest could still hold, the answer is code page 1251 and the scan can stop.
  const Utf8Counts counts = scanUtf8(bytes, [](const Utf8Counts& c, std::size_t rest) {
    // rest/2 is the most non-ASCII characters the unscanned bytes could still add. Example:
    // invalid=10, nonAscii=3 and rest=10 gives 10 >= 3+5, so UTF-8 can no longer win.
    return c.invalid >= c.nonAscii + rest / 2;
  });
  wellFormed = counts.invalid == 0;
  // Example: 2 invalid sequences among 40 good two-byte characters still count as UTF-8 and are
  // decoded with replacements.
  if (wellFormed || counts.invalid < counts.nonAscii) return TextEncoding::Utf8;
  return TextEncoding::Ansi;
}

}  // namespace

// Only decodeTextFile uses wellFormed, to skip the replacing conversion.
TextEncoding detectEncoding(std::string_view bytes) {
  bool wellFormed = false;
  return detect(bytes, wellFormed);
}

DecodedText decodeTextFile(std::string_view bytes) {
  DecodedText out;
  bool wellFormed = false;
  out.encoding = detect(bytes, wellFormed);
  std::optional<std::string> text;
  switch (out.encoding) {
    case TextEncoding::Utf8Bom:
    case TextEncoding::Utf8: {
      // The mark is not part of the text, and detect returned before scanning, so validity is
      // counted here.
      std::string_view rest = out.encoding == TextEncoding::Utf8Bom ? bytes.substr(kUtf8Mark.size()) : bytes;
      if (out.encoding == TextEncoding::Utf8Bom) wellFormed = countUtf8(rest).invalid == 0;
      // Well-formed UTF-8 is the text as it stands.
      text = wellFormed ? std::string(rest) : utf8WithReplacements(rest, out.lossy);
      break;
    }
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be: {
      const bool little = out.encoding == TextEncoding::Utf16Le;
      std::string_view units = bytes;
      // Unmarked UTF-16 found through zero bytes has no mark to strip.
      if (units.starts_with(little ? kUtf16LeMark : kUtf16BeMark)) units.remove_prefix(2);
      // An odd length leaves half a unit, which is dropped and reported as lost.
      if (units.size() % 2) {
        units.remove_suffix(1);
        out.lossy = true;
      }
      text = utf8FromUtf16(units, little, out.lossy);
      break;
    }
    case TextEncoding::Ansi:
      // Bytes the code page leaves undefined become U+FFFD through substituteAndNote and set
      // lossy.
      text = convert(kCodePage1251, kUtf8, bytes, &out.lossy);
      break;
  }
  // Every source byte sequence has a character or U+FFFD, and UTF-8 holds them all.
  if (!text) throw std::runtime_error("text conversion failed");
  out.text = std::move(*text);
  // True when the text holds a CR LF or no LF at all. A one-line file therefore saves with CR LF,
  // and a file mixing both styles counts as CR LF. This check must come before folding, which
  // removes the pairs.
  out.crlf = out.text.find("\r\n") != std::string::npos || out.text.find('\n') == std::string::npos;
  foldCrLf(out.text);
  return out;
}

EncodedText encodeTextFile(std::string_view text, TextEncoding encoding, bool crlf) {
  // CR LF is restored before encoding so the CRs are converted along with the text.
  std::string lines = crlf ? withCrLf(text) : std::string(text);
  EncodedText out;
  out.encoding = encoding;
  switch (encoding) {
    case TextEncoding::Utf8:
      out.bytes = std::move(lines);
      break;
    case TextEncoding::Utf8Bom:
      out.bytes.reserve(lines.size() + 3);
      out.bytes = kUtf8Mark;
      out.bytes += lines;
      break;
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be: {
      const bool little = encoding == TextEncoding::Utf16Le;
      // The mark for the chosen byte order comes first, then the units in that same order.
      out.bytes = little ? kUtf16LeMark : kUtf16BeMark;
      out.bytes += utf16FromUtf8(lines, little);
      break;
    }
    case TextEncoding::Ansi:
      // Pure ASCII has the same bytes in code page 1251, so ICU is skipped.
      if (allAscii(lines)) {
        out.bytes = std::move(lines);
      } else if (auto single = convert(kUtf8, kCodePage1251, lines, nullptr)) {
        out.bytes = std::move(*single);
      } else {
        // A character outside the code page: the whole text goes as UTF-8 with a mark.
        out.encoding = TextEncoding::Utf8Bom;
        out.bytes = kUtf8Mark;
        out.bytes += lines;
      }
      break;
  }
  return out;
}

}  // namespace vorsel::host
