// The on-disk forms of plain-text files: which of the five encodings a file is in, its text with
// every line break as one LF, and the bytes a text becomes again. Conversions go through ICU: its
// UTF-8/UTF-16 functions and its converter for code page 1251. Pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel::host {

// The encoding table; the number is the index an entry keeps.
enum class TextEncoding : int {
  Utf8 = 0,     // UTF-8 without byte-order mark
  Utf8Bom = 1,  // EF BB BF, then UTF-8
  Utf16Le = 2,  // FF FE, then UTF-16 little-endian
  Utf16Be = 3,  // FE FF, then UTF-16 big-endian
  Ansi = 4,     // Windows code page 1251, one byte per character
};

// "UTF-8", "UTF-8 BOM", "UTF-16 LE", "UTF-16 BE", "ANSI".
std::string_view encodingName(TextEncoding encoding);

// The first rule that matches: a UTF-8 mark; a UTF-16 LE mark; a UTF-16 BE mark; any zero byte
// (UTF-16 without mark: little-endian when at least as many zeros sit at odd offsets as at even
// ones, else big-endian); valid UTF-8; UTF-8 with fewer invalid sequences than non-ASCII
// characters in its valid runs; otherwise code page 1251.
TextEncoding detectEncoding(std::string_view bytes);

// Counts of a UTF-8 scan: ill-formed sequences (each maximal ill-formed subpart counts once, the
// way a decoder replaces them) and characters above U+007F in the well-formed runs.
struct Utf8Counts {
  std::size_t invalid = 0;
  std::size_t nonAscii = 0;
};
Utf8Counts countUtf8(std::string_view bytes);

struct DecodedText {
  std::string text;  // UTF-8, every CR LF turned into LF (a lone CR stays)
  TextEncoding encoding = TextEncoding::Utf8;
  // Lines end with CR LF on disk: the decoded text held a CR LF, or no LF at all.
  bool crlf = true;
  // Some bytes had no character: they were replaced by U+FFFD (invalid UTF-8, an unpaired
  // surrogate, a byte code page 1251 leaves undefined) or dropped (the odd last byte of UTF-16).
  // Writing this text back would not give those bytes again.
  bool lossy = false;
};

// Reads a whole file's bytes as text.
DecodedText decodeTextFile(std::string_view bytes);

struct EncodedText {
  std::string bytes;
  TextEncoding encoding = TextEncoding::Utf8;  // the one actually written
};

// The bytes of `text` (UTF-8, LF line breaks) in `encoding`, each LF written as CR LF when `crlf`
// is set. A text that code page 1251 cannot hold is written as UTF-8 with a mark instead.
EncodedText encodeTextFile(std::string_view text, TextEncoding encoding, bool crlf);

}  // namespace vorsel::host
