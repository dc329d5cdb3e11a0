#include "store/ordering_keys.h"

#include <algorithm>

namespace vorsel {

namespace {

constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// "A" and 26 zero digits: the smallest integer, which is no valid key by itself.
constexpr std::string_view kSmallestInteger = "A00000000000000000000000000";
constexpr int kBase = 62;

// A digit's value; anything outside the alphabet counts as zero.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  return 0;
}

char digitOf(int value) { return kDigits[static_cast<std::size_t>(value)]; }

bool isHead(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

[[noreturn]] void fail(std::string message) { throw OrderingKeyError(message); }

// The first character of the text, whole even when it takes several UTF-8 bytes.
std::string firstCharacter(std::string_view text) {
  if (text.empty()) return {};
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::string(text.substr(0, std::min(n, text.size())));
}

// The length of the integer part a head implies: 2 for "a" and "Z", up to 27 for "z" and "A".
std::size_t integerLength(std::string_view key) {
  if (key.empty() || !isHead(key[0])) fail("invalid order key head: " + firstCharacter(key));
  char head = key[0];
  return head >= 'a' ? static_cast<std::size_t>(head - 'a') + 2 : static_cast<std::size_t>('Z' - head) + 2;
}

enum class Fault { None, Key, Head };

Fault faultOf(std::string_view key) {
  if (key == kSmallestInteger) return Fault::Key;
  if (key.empty() || !isHead(key[0])) return Fault::Head;
  std::size_t n = integerLength(key);
  if (n > key.size()) return Fault::Key;
  if (key.size() > n && key.back() == '0') return Fault::Key;
  return Fault::None;
}

void validate(std::string_view key) {
  switch (faultOf(key)) {
    case Fault::None: return;
    case Fault::Key: fail("invalid order key: " + std::string(key));
    case Fault::Head: fail("invalid order key head: " + firstCharacter(key));
  }
}

void checkIntegerPart(std::string_view part) {
  if (integerLength(part) != part.size()) fail("invalid integer part of order key: " + std::string(part));
}

// The integer one above `part`; none above the largest ("z" and 26 "z").
std::optional<std::string> increment(std::string_view part) {
  checkIntegerPart(part);
  std::string out(part);
  for (std::size_t i = out.size() - 1; i >= 1; --i) {
    if (out[i] == 'z') {
      out[i] = '0';
      continue;
    }
    out[i] = digitOf(digitValue(out[i]) + 1);
    return out;
  }
  char head = out[0];
  if (head == 'z') return std::nullopt;
  char next = head == 'Z' ? 'a' : static_cast<char>(head + 1);
  std::string grown(1, next);
  grown.append(integerLength(grown) - 1, '0');
  return grown;
}

// The integer one below `part`; none below the smallest.
std::optional<std::string> decrement(std::string_view part) {
  checkIntegerPart(part);
  std::string out(part);
  for (std::size_t i = out.size() - 1; i >= 1; --i) {
    if (digitValue(out[i]) == 0) {
      out[i] = 'z';
      continue;
    }
    out[i] = digitOf(digitValue(out[i]) - 1);
    return out;
  }
  char head = out[0];
  if (head == 'A') return std::nullopt;
  char prev = head == 'a' ? 'Z' : static_cast<char>(head - 1);
  std::string shrunk(1, prev);
  shrunk.append(integerLength(shrunk) - 1, 'z');
  return shrunk;
}

constexpr std::string_view kNoUpper;  // marks "no upper bound" by its null data pointer

// Appends to `out` a fraction strictly between fractions `a` and `b`; `b` is kNoUpper (null data)
// when there is no upper bound. Each round either settles the answer or shortens what is left.
void midpoint(std::string_view a, std::string_view b, std::string& out) {
  for (;;) {
    const bool bounded = b.data() != nullptr;
    if (bounded && !(a < b)) fail(std::string(a) + " >= " + std::string(b));
    if ((!a.empty() && a.back() == '0') || (bounded && !b.empty() && b.back() == '0')) fail("trailing zero");
    if (bounded) {
      // A shared prefix (a padded with zero digits) is copied and the rest bisected.
      std::size_t n = 0;
      while (n < b.size() && (n < a.size() ? a[n] : '0') == b[n]) ++n;
      if (n > 0) {
        out.append(b.substr(0, n));
        a = n < a.size() ? a.substr(n) : std::string_view();
        b = b.substr(n);
        continue;
      }
    }
    int da = a.empty() ? 0 : digitValue(a[0]);
    int db = bounded ? digitValue(b[0]) : kBase;
    if (db - da > 1) {
      out.push_back(digitOf((da + db + 1) / 2));  // half rounds up
      return;
    }
    if (bounded && b.size() > 1) {
      out.push_back(b[0]);
      return;
    }
    out.push_back(digitOf(da));
    a = a.empty() ? std::string_view() : a.substr(1);
    b = kNoUpper;
  }
}

std::string_view integerPartOf(std::string_view key) { return key.substr(0, integerLength(key)); }

template <class Key>
std::optional<std::string> reorder(std::span<const Key> keys, std::ptrdiff_t from, std::ptrdiff_t to) {
  const auto n = static_cast<std::ptrdiff_t>(keys.size());
  if (from == to || from < 0 || from >= n) return std::nullopt;
  const std::ptrdiff_t remaining = n - 1;
  to = std::clamp<std::ptrdiff_t>(to, 0, remaining);
  // Position i of the list without the moved item.
  auto at = [&](std::ptrdiff_t i) -> std::string_view { return keys[static_cast<std::size_t>(i < from ? i : i + 1)]; };
  std::optional<std::string_view> before, after;
  if (to - 1 >= 0) before = at(to - 1);
  if (to < remaining) after = at(to);
  try {
    return keyBetween(before, after);
  } catch (const OrderingKeyError&) {
    return std::nullopt;
  }
}

int sign(int c) { return (c > 0) - (c < 0); }

}  // namespace

std::string keyBetween(std::optional<std::string_view> a, std::optional<std::string_view> b) {
  if (a) validate(*a);
  if (b) validate(*b);
  if (a && b && *b < *a) std::swap(a, b);

  if (!a && !b) return "a0";

  if (!a) {
    std::string_view ib = integerPartOf(*b);
    std::string_view fb = b->substr(ib.size());
    std::string out(ib);
    if (ib == kSmallestInteger) {
      midpoint("", fb, out);
      return out;
    }
    if (ib.size() < b->size()) return out;
    auto lower = decrement(ib);
    if (!lower) fail("cannot decrement any more");
    // The smallest integer alone is reserved; a fraction after it makes a valid key that still
    // sorts before b.
    if (*lower == kSmallestInteger) midpoint("", kNoUpper, *lower);
    return *lower;
  }

  std::string_view ia = integerPartOf(*a);
  std::string_view fa = a->substr(ia.size());

  if (!b) {
    if (auto higher = increment(ia)) return *higher;
    std::string out(ia);
    midpoint(fa, kNoUpper, out);
    return out;
  }

  std::string_view ib = integerPartOf(*b);
  std::string_view fb = b->substr(ib.size());
  std::string out(ia);
  if (ia == ib) {
    midpoint(fa, fb, out);
    return out;
  }
  auto higher = increment(ia);
  if (!higher) fail("cannot increment any more");
  if (*higher < *b) return *higher;
  midpoint(fa, kNoUpper, out);
  return out;
}

std::string keyAfter(std::optional<std::string_view> a) { return keyBetween(a, std::nullopt); }

std::string keyBefore(std::optional<std::string_view> b) { return keyBetween(std::nullopt, b); }

bool isValidKey(std::string_view key) { return faultOf(key) == Fault::None; }

std::optional<std::string> greatestValidKey(std::span<const Record> records, std::string_view field) {
  std::optional<std::string_view> best;
  for (const Record& r : records) {
    if (!r) continue;
    auto key = textOf(*r, field);
    if (key && isValidKey(*key) && (!best || *key > *best)) best = key;
  }
  if (!best) return std::nullopt;
  return std::string(*best);
}

std::optional<std::string> reorderKey(std::span<const std::string> keys, std::ptrdiff_t from, std::ptrdiff_t to) {
  return reorder(keys, from, to);
}

std::optional<std::string> reorderKey(std::span<const std::string_view> keys, std::ptrdiff_t from,
                                      std::ptrdiff_t to) {
  return reorder(keys, from, to);
}

int compareKeyThenId(std::string_view xKey, std::string_view xId, std::string_view yKey, std::string_view yId) {
  if (int c = xKey.compare(yKey); c != 0) return sign(c);
  return sign(xId.compare(yId));
}

int compareByKey(const json::object& x, const json::object& y) {
  return compareKeyThenId(textOr(x, "sortKey"), textOr(x, "id"), textOr(y, "sortKey"), textOr(y, "id"));
}

int compareByKey(const Record& x, const Record& y) { return compareByKey(*x, *y); }

}  // namespace vorsel
