/*
 * Implements the rules declared in command_rules.h. A strict UTF-8 decoder and a White_Space test
 * guard the URL check, and a mailto pass vets query names. A percent decoder and a lossy UTF-8
 * reader build the saved file's name. The rest is arithmetic: it clamps the quick-add height,
 * parses position text and places the quick-add and mini timer windows. Nothing keeps state
 * between calls.
 */
#include "command_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace vorsel::host {

namespace {

// Decodes one UTF-8 sequence at `i`; returns false on a malformed one.
bool nextCodePoint(std::string_view s, std::size_t& i, char32_t& cp) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  // The lead byte's high bits give the number of continuation bytes. Any other lead, including a
  // stray 10xxxxxx byte, is malformed.
  int extra = 0;
  if (b0 < 0x80) {
    cp = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    cp = b0 & 0x1F;
    extra = 1;
  } else if ((b0 & 0xF0) == 0xE0) {
    cp = b0 & 0x0F;
    extra = 2;
  } else if ((b0 & 0xF8) == 0xF0) {
    cp = b0 & 0x07;
    extra = 3;
  } else {
    return false;
  }
  // Every continuation byte must lie inside the view, so a truncated sequence at the end fails
  // here instead of reading past it.
  if (i + extra >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), values above
  // U+10FFFF and UTF-16 surrogates.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  // Advances only on success, so on failure `i` still points at the bad lead byte.
  i += extra + 1;
  return true;
}

// The Unicode White_Space property.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads bytes as UTF-8, replacing each malformed sequence's first byte with U+FFFD.
std::string lossyUtf8(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp = 0;
    // Decodes on a copy so a failure costs exactly one byte. A three-byte sequence cut after two
    // bytes yields two U+FFFD, since the leftover continuation byte fails on its own.
    std::size_t at = i;
    if (nextCodePoint(bytes, at, cp)) {
      out.append(bytes.substr(i, at - i));
      i = at;
    } else {
      appendUtf8(out, 0xFFFD);
      ++i;
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "mailto:" address may only fill in a letter: its query may name the subject, the body and
// further recipients, never a header or a file to attach ("attach=", "attachment=") that some mail
// programs honour. Names are compared decoded and without regard to case.
bool mailtoFieldsAllowed(std::string_view url) {
  auto q = url.find('?');
  if (q == std::string_view::npos) return true;
  std::string_view rest = url.substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view field = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (field.empty()) continue;
    // A field without '=' is all name, so a bare "attach" is still refused.
    std::string_view rawName = field.substr(0, field.find('='));
    std::string name;
    for (std::size_t i = 0; i < rawName.size(); ++i) {
      char c = rawName[i];
      // Decodes "%XX" only when two hex digits follow, and lowercases after decoding, so
      // "%53UBJECT" matches "subject". A stray '%' stays literal.
      if (c == '%' && i + 2 < rawName.size() && hexValue(rawName[i + 1]) >= 0 && hexValue(rawName[i + 2]) >= 0) {
        c = static_cast<char>(hexValue(rawName[i + 1]) * 16 + hexValue(rawName[i + 2]));
        i += 2;
      }
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // One unlisted name refuses the whole address; empty fields such as in "a&&b" were skipped
    // above.
    if (name != "subject" && name != "body" && name != "cc" && name != "bcc") return false;
  }
  return true;
}

}  // namespace

bool isOpenableUrl(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("mailto:")) return false;
  std::size_t i = 0;
  while (i < url.size()) {
    char32_t cp = 0;
    // Invalid UTF-8 anywhere refuses the address before the mailto rules run.
    if (!nextCodePoint(url, i, cp)) return false;
    if (cp == '"' || isWhiteSpace(cp)) return false;
  }
  return !url.starts_with("mailto:") || mailtoFieldsAllowed(url);
}

std::string decodeFileName(std::optional<std::string_view> header) {
  if (!header) return "file";
  for (char c : *header) {
    auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 0x20 && u <= 0x7E))) return "file";
  }
  std::string bytes;
  const std::string_view h = *header;
  for (std::size_t i = 0; i < h.size(); ++i) {
    // A '%' without two hex digits after it stays literal, so "50%.txt" is kept as written. "%FF"
    // becomes a lone byte that the UTF-8 pass turns into U+FFFD.
    if (h[i] == '%' && i + 2 < h.size()) {
      int hi = hexValue(h[i + 1]);
      int lo = hexValue(h[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += h[i];
  }
  return lossyUtf8(bytes);
}

int quickHeight(const boost::json::value* height) {
  if (!height || !height->is_number()) return kQuickMaxHeight;
  double h = height->to_number<double>();
  // NaN would slip past both clamps because its comparisons are false, so it takes the maximum
  // explicitly.
  if (std::isnan(h)) return kQuickMaxHeight;
  if (h < kQuickMinHeight) return kQuickMinHeight;
  if (h > kQuickMaxHeight) return kQuickMaxHeight;
  return static_cast<int>(std::lround(h));
}

std::optional<Point> parsePosition(std::string_view text) {
  auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto readInt = [](std::string_view s, int& out) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole part must be consumed, and an int overflow fails. A leading '+' or space is
    // refused, so "12  34" fails.
    return ec == std::errc() && end == s.data() + s.size();
  };
  Point p;
  // Splits at the first space only: "-5 40" gives {-5, 40}, while "1 2 3" fails.
  if (!readInt(text.substr(0, space), p.x) || !readInt(text.substr(space + 1), p.y)) return std::nullopt;
  return p;
}

std::string formatPosition(Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

int roundHalfAway(double v) { return static_cast<int>(std::round(v)); }

Point miniTimerPosition(std::optional<Point> saved, const std::vector<Rect>& monitors, Rect work, double scale) {
  if (saved) {
    Point probe{saved->x + 40, saved->y + 20};
    for (const auto& m : monitors) {
      if (m.contains(probe)) return *saved;
    }
  }
  // Example: work area {0, 0, 1920, 1040} at scale 1.5 gives x = 1920 - 450 - 24 = 1446 and y =
  // 1040 - 126 - 24 = 890.
  return {work.x + work.width - roundHalfAway(300 * scale) - roundHalfAway(16 * scale),
          work.y + work.height - roundHalfAway(84 * scale) - roundHalfAway(16 * scale)};
}

std::optional<Rect> quickWindowPlacement(std::optional<Point> saved, const std::vector<Monitor>& monitors,
                                         const Monitor* chosen) {
  if (saved) {
    const Point probe{saved->x + 40, saved->y + 20};
    if (std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.geometry.contains(probe); })) {
      // The scale comes from the monitor holding the saved corner itself; the last match wins. It
      // stays 1 when only the probe is on a monitor.
      double g = 1;
      for (const Monitor& m : monitors)
        if (m.geometry.contains(*saved)) g = m.scale;
      return Rect{saved->x, saved->y, roundHalfAway(kQuickWidth * g), roundHalfAway(kQuickHeight * g)};
    }
  }
  if (!chosen) return std::nullopt;
  const Rect& work = chosen->workArea;
  const double s = chosen->scale;
  const int width = roundHalfAway(kQuickWidth * s);
  // Example: work area {0, 0, 1920, 1080} at scale 1 gives x = (1920 - 700) / 2 = 610, y = (1080 -
  // 210) / 2 = 435, height 620; integer division truncates odd remainders.
  return Rect{work.x + (work.width - width) / 2, work.y + (work.height - roundHalfAway(kQuickBarHeight * s)) / 2, width,
              roundHalfAway(kQuickHeight * s)};
}

}  // namespace vorsel::host
