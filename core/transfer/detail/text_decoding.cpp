// Import files come from other programs: most write UTF-8, some older Windows exports Windows-1251.
#include "transfer/transfer.h"

#include "model/values.h"

#include <array>

namespace vorsel::transfer {

namespace {

// A malformed sequence reads as U+FFFD and moves one byte; a real U+FFFD moves three.
bool malformedAt(std::string_view bytes, std::size_t& at) {
  const std::size_t from = at;
  const char32_t c = decodeUtf8(bytes, at);
  return c == 0xFFFD && at - from == 1;
}

bool isStrictUtf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    if (malformedAt(bytes, at)) return false;
  }
  return true;
}

// Windows-1251 from 0x80 to 0xBF; 0xC0–0xFF are А–я (U+0410–U+044F). 0x98 is not assigned.
constexpr std::array<char32_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

std::optional<std::string> fromCp1251(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else if (b >= 0xC0) {
      appendUtf8(out, 0x0410 + (b - 0xC0));
    } else {
      const char32_t c = kCp1251High[b - 0x80];
      if (c == 0) return std::nullopt;
      appendUtf8(out, c);
    }
  }
  return out;
}

std::string lenientUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t from = at;
    const char32_t c = decodeUtf8(bytes, at);
    if (c == 0xFFFD && at - from == 1) {
      appendUtf8(out, 0xFFFD);
    } else {
      out.append(bytes.substr(from, at - from));
    }
  }
  return out;
}

}  // namespace

std::string decodeImportText(std::string_view bytes) {
  if (isStrictUtf8(bytes)) return std::string(bytes);
  if (auto text = fromCp1251(bytes)) return std::move(*text);
  return lenientUtf8(bytes);
}

}  // namespace vorsel::transfer
