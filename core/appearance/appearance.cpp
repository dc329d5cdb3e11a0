/*
 * Turns stored appearance preferences into the CSS custom properties and root data attributes a
 * window applies, and into the preference patches that the accent, pearl and motion controls
 * produce. Colours flow from the constant tables. A base palette gives the page colours, and an
 * accent comes from its table row or, for a custom hex value, is derived by walking between two
 * colours until contrast tests pass. computeAppearance resolves the scheme once and hands it to
 * themeTokens and appearanceAttributes, which each read the preferences on their own. None of the
 * functions keep state between calls.
 */
#include "appearance/appearance.h"

#include "prefs/preferences.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace vorsel {

namespace {

// Channels of a parsed colour; parse leaves all three at 0 for input it rejects, so bad colours
// behave as black.
struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Value of one hexadecimal digit in either case, or -1 for any other character.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts only the full "#RRGGBB" form in any case; "#ABC", "rgba(…)" and names all fail.
bool isHex(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) { return hexDigit(c) >= 0; });
}

// Character pairs 1–2, 3–4 and 5–6 give red, green and blue, so "#1A73E8" gives 26, 115, 232.
Rgb parse(std::string_view hex) {
  if (!isHex(hex)) return {};
  auto channel = [&](int i) { return hexDigit(hex[1 + 2 * i]) * 16 + hexDigit(hex[2 + 2 * i]); };
  return {channel(0), channel(1), channel(2)};
}

// Eight bytes hold the seven characters plus the terminator; channels are expected in 0…255, which
// mixColors ensures by clamping.
std::string format(Rgb c) {
  char out[8];
  std::snprintf(out, sizeof out, "#%02X%02X%02X", c.r, c.g, c.b);
  return out;
}

// Upper-cases only the letters a–f, which is enough for hex colours, so results compare equal to
// table entries and to format output.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// sRGB linearisation: 255 gives 1, channels up to 10 (below 0.03928) are scaled linearly, and
// higher ones follow the 2.4 power curve.
double linear(int channel) {
  double c = channel / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// ---- Tables ----

// Base palettes: light, then dark.
struct BaseEntry {
  std::string_view name;
  BasePalette light, dark;
};

// Seven bases in picker order, each with a light and then a dark palette in BasePalette field
// order. The first, classic, is the fallback of basePalette and the reference of deriveAccent.
// Overlay values are rgba strings, not hex, and are only emitted as tokens.
constexpr std::array<BaseEntry, 7> kBases = {{
    {"classic",
     {"#FAF9F6", "#FFFFFF", "#FFFFFF", "#F2F0EB", "#E8E5DE", "#D5D1C7", "#1A1A17", "#5F5D56", "#76736B",
      "rgba(26, 26, 23, 0.32)"},
     {"#0F1112", "#16191B", "#1D2124", "#0B0C0D", "#262A2E", "#353A3F", "#ECEDEA", "#A3A7A6", "#848988",
      "rgba(0, 0, 0, 0.55)"}},
    {"graphite",
     {"#F6F7F9", "#FFFFFF", "#FFFFFF", "#EEF0F3", "#E3E6EB", "#CDD2DA", "#15181D", "#59606B", "#6F7681",
      "rgba(15, 18, 24, 0.32)"},
     {"#0D0F12", "#15181C", "#1C2025", "#090A0C", "#252A30", "#343A42", "#E8EBEF", "#A0A7B1", "#848B95",
      "rgba(0, 0, 0, 0.55)"}},
    {"midnight",
     {"#F5F7FC", "#FFFFFF", "#FFFFFF", "#ECEFF7", "#E1E5F0", "#C9D0E0", "#141A2B", "#535C74", "#6A738D",
      "rgba(14, 20, 40, 0.32)"},
     {"#0A0F1E", "#111829", "#182036", "#070B16", "#222B42", "#313C58", "#E6EAF5", "#A2AAC2", "#858EA8",
      "rgba(2, 4, 12, 0.6)"}},
    {"oled",
     {"#FFFFFF", "#FFFFFF", "#FFFFFF", "#F4F4F5", "#E7E7E9", "#D2D2D6", "#111113", "#55555B", "#6E6E75",
      "rgba(0, 0, 0, 0.32)"},
     {"#000000", "#0B0B0C", "#141416", "#000000", "#1F1F22", "#2E2E33", "#EDEDEF", "#A1A1A8", "#85858C",
      "rgba(0, 0, 0, 0.7)"}},
    {"sepia",
     {"#F5EEE2", "#FBF7F0", "#FFFCF6", "#ECE3D4", "#E2D7C5", "#CFC1AA", "#2A2117", "#615444", "#76685A",
      "rgba(42, 33, 23, 0.32)"},
     {"#16120E", "#1D1813", "#251F19", "#100D0A", "#2E271F", "#3E352B", "#EFE6D8", "#B3A795", "#938878",
      "rgba(0, 0, 0, 0.55)"}},
    {"forest",
     {"#F4F7F3", "#FFFFFF", "#FFFFFF", "#EAF0E8", "#DEE6DB", "#C6D2C2", "#152016", "#526150", "#687865",
      "rgba(16, 26, 18, 0.32)"},
     {"#0C120E", "#121A15", "#19231C", "#080C09", "#213026", "#2E4034", "#E5EDE6", "#9EAEA1", "#829385",
      "rgba(0, 0, 0, 0.55)"}},
    {"plum",
     {"#F8F6FA", "#FFFFFF", "#FFFFFF", "#EFEBF4", "#E5E0EC", "#CFC7DB", "#1C1624", "#5C5367", "#746B80",
      "rgba(28, 22, 36, 0.32)"},
     {"#110E16", "#18141F", "#201B29", "#0B090F", "#2A2433", "#3A3346", "#ECE7F2", "#A9A0B6", "#8C849A",
      "rgba(0, 0, 0, 0.55)"}},
}};

struct AccentEntry {
  std::string_view name;
  std::array<std::string_view, 4> light, dark;  // solid, onSolid, text, subtle
};

// Twelve named accents in picker order; the first, volt, is the fallback of accentColors.
constexpr std::array<AccentEntry, 12> kAccents = {{
    {"volt", {"#66F21F", "#16170F", "#288400", "#D7FAC5"}, {"#66F21F", "#16170F", "#6FE834", "#173010"}},
    {"ember", {"#FF6B2C", "#16170F", "#A83A00", "#FFEBDF"}, {"#FF7A3D", "#16170F", "#FF9E6B", "#3A1C0D"}},
    {"coral", {"#FF5A67", "#16170F", "#B01F2C", "#FFE6E8"}, {"#FF6B76", "#16170F", "#FF8E97", "#3A1519"}},
    {"berry", {"#B81E5A", "#FFFFFF", "#A3174F", "#FBE3ED"}, {"#E0487F", "#16170F", "#FF7AAE", "#3A1224"}},
    {"iris", {"#6250C8", "#FFFFFF", "#5443B8", "#ECE9FB"}, {"#8B7BF0", "#16170F", "#ADA1FF", "#221D45"}},
    {"ocean", {"#1669C9", "#FFFFFF", "#135CB0", "#E3EEFC"}, {"#4C9BF5", "#16170F", "#82BAFF", "#10263F"}},
    {"teal", {"#14B8A6", "#16170F", "#0A6E63", "#DCF5F1"}, {"#2CCBB8", "#16170F", "#5EE0D0", "#0E302C"}},
    {"moss", {"#6FAE45", "#16170F", "#3A6A1F", "#E7F3DE"}, {"#82C257", "#16170F", "#A2D883", "#1C2D14"}},
    {"amber", {"#F5B000", "#16170F", "#7F5200", "#FFF2D1"}, {"#F5B82E", "#16170F", "#FFCF52", "#33270A"}},
    {"graphite", {"#2B2D31", "#FFFFFF", "#2B2D31", "#ECEBE6"}, {"#E6E7E3", "#16170F", "#E6E7E3", "#2A2E32"}},
    {"white", {"#DAD8D1", "#16170F", "#5F5D56", "#EEECE6"}, {"#FFFFFF", "#16170F", "#FFFFFF", "#2A2E32"}},
    {"black", {"#000000", "#FFFFFF", "#000000", "#E8E7E2"}, {"#45494F", "#FFFFFF", "#C9CCCF", "#24272A"}},
}};

struct NamedColour {
  std::string_view name, light, dark;
};

// Emitted as --vo-color-<name> tokens, taking the light or dark value by scheme.
constexpr std::array<NamedColour, 12> kItemColours = {{
    {"graphite", "#6B6B66", "#A3A3A0"},
    {"berry", "#C2185B", "#F06292"},
    {"coral", "#E5484D", "#FF7B80"},
    {"ember", "#E8590C", "#FF8A4C"},
    {"amber", "#B47800", "#FFC53D"},
    {"volt", "#288400", "#66F21F"},
    {"moss", "#4C8C2B", "#86C95D"},
    {"teal", "#0E9384", "#3DD6C4"},
    {"ocean", "#1A73E8", "#6AA9FF"},
    {"iris", "#6250C8", "#9D8FFF"},
    {"violet", "#9A3CC8", "#C98BFF"},
    {"rose", "#D6457A", "#FF8FB8"},
}};

// Status colours: token, light, dark.
constexpr std::array<NamedColour, 7> kStatusColours = {{
    {"--vo-danger", "#D93036", "#FF6166"},
    {"--vo-danger-text", "#B8242A", "#FF7A7F"},
    {"--vo-success", "#2F9E44", "#58C46B"},
    {"--vo-warning", "#B7791F", "#F0B429"},
    {"--vo-p1", "#D93036", "#FF6166"},
    {"--vo-p2", "#D9620F", "#FF9447"},
    {"--vo-p3", "#3E63DD", "#7F9CFF"},
}};

// Raised-surface shadows; the dark one adds a faint one-pixel white ring.
constexpr std::string_view kShadowLight =
    "0 1px 2px rgba(26,26,23,0.06), 0 4px 12px rgba(26,26,23,0.08), 0 12px 32px rgba(26,26,23,0.06)";
constexpr std::string_view kShadowDark = "0 0 0 1px rgba(255,255,255,0.06), 0 8px 28px rgba(0,0,0,0.5)";

constexpr std::string_view kWhite = "#FFFFFF";
constexpr std::string_view kBlack = "#000000";
// Minimum contrast ratio for readable text and ink, used by every derivation below.
constexpr double kReadable = 4.5;

// Exact, case-sensitive name match that returns a pointer into the static table.
const AccentEntry* namedAccent(std::string_view name) {
  for (const auto& a : kAccents)
    if (a.name == name) return &a;
  return nullptr;
}

// Picks the scheme's column and copies it in the solid, onSolid, text, subtle order noted on the
// table.
AccentColors fromTable(const AccentEntry& a, Scheme scheme) {
  const auto& c = scheme == Scheme::Light ? a.light : a.dark;
  return {std::string(c[0]), std::string(c[1]), std::string(c[2]), std::string(c[3])};
}

// ("120deg", {"#A", "#B"}) gives "linear-gradient(120deg, #A, #B)".
std::string gradient(std::string_view angle, const std::vector<std::string>& stops) {
  std::string out = "linear-gradient(" + std::string(angle);
  for (const auto& s : stops) out += ", " + s;
  return out + ")";
}

// True only when motion[list] is an array holding kind as a string; a missing key or any other
// type counts as not listed.
bool listed(const json::object& motion, std::string_view list, std::string_view kind) {
  const json::value* v = motion.if_contains(list);
  if (!v || !v->is_array()) return false;
  for (const auto& item : v->get_array())
    if (item.is_string() && item.get_string() == kind) return true;
  return false;
}

// Opt-in kinds play only when they are listed in "on".
bool isOptIn(std::string_view kind) {
  return std::find(kOptInMotionKinds.begin(), kOptInMotionKinds.end(), kind) != kOptInMotionKinds.end();
}

// Falls back when the key is missing or holds a non-string such as a number.
std::string text(const json::object& o, std::string_view key, std::string_view fallback) {
  const json::value* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string(fallback);
}

// ASCII-only case folding, so "Volt" matches "volt" and "#abcdef" matches "#ABCDEF".
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view schemeName(Scheme scheme) { return scheme == Scheme::Light ? "light" : "dark"; }

// Mixing "#000000" with "#FFFFFF" at t = 0.5 gives 127.5 per channel, rounded up to 128:
// "#808080". A t outside 0…1 extrapolates, and the clamp keeps each channel a byte.
std::string mixColors(std::string_view a, std::string_view b, double t) {
  Rgb x = parse(a), y = parse(b);
  auto mix = [t](int p, int q) {
    double v = std::floor(p + (q - p) * t + 0.5);
    return static_cast<int>(std::clamp(v, 0.0, 255.0));
  };
  return format({mix(x.r, y.r), mix(x.g, y.g), mix(x.b, y.b)});
}

// Green weighs far more than blue, so "#00FF00" gives about 0.72 and "#0000FF" about 0.07; an
// unparsable colour gives 0.
double luminance(std::string_view hex) {
  Rgb c = parse(hex);
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// Argument order does not matter because the swap puts the lighter colour first. White against
// black gives 1.05 / 0.05 = 21.
double contrastRatio(std::string_view a, std::string_view b) {
  double la = luminance(a), lb = luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

std::string walkColor(std::string_view from, std::string_view to, const std::function<bool(const std::string&)>& test,
                      double start) {
  // Steps are counted, not summed, so 1 itself is always tried.
  for (int i = 0;; ++i) {
    // From start 0 the candidates are 0, 0.02, …, 1, fifty-one in all. The epsilon lets a t that
    // lands just above 1 through rounding still be tried, clamped to 1.
    double t = start + i * 0.02;
    if (t > 1 + 1e-9) break;
    std::string c = mixColors(from, to, std::min(t, 1.0));
    if (test(c)) return c;
  }
  // When no candidate passes, the end colour is returned without being tested.
  return upper(to);
}

// Scans all seven entries; an unknown name leaves entry at classic.
const BasePalette& basePalette(std::string_view base, Scheme scheme) {
  const BaseEntry* entry = &kBases[0];
  for (const auto& b : kBases)
    if (b.name == base) entry = &b;
  return scheme == Scheme::Light ? entry->light : entry->dark;
}

// Each colour is a walk that keeps its start when it already passes and moves toward the given end
// only as far as needed. Only classic is consulted, so themeTokens refits the text to the chosen
// base afterwards.
AccentColors deriveAccent(std::string_view hex, Scheme scheme) {
  const std::string r = upper(hex);
  const BasePalette& classic = basePalette("classic", scheme);
  const bool light = scheme == Scheme::Light;
  const std::string canvas(classic.canvas), surface(classic.surface), fg(classic.fg);

  // In light the input darkens toward black until it stands 1.5:1 off the classic canvas; in dark
  // it lightens toward white until 3:1.
  std::string base = light ? walkColor(r, kBlack, [&](const std::string& c) { return contrastRatio(c, canvas) >= 1.5; })
                           : walkColor(r, kWhite, [&](const std::string& c) { return contrastRatio(c, canvas) >= 3; });
  // Ties go to the dark ink.
  std::string onSolid =
      contrastRatio(kDarkInk, base) >= contrastRatio(kWhite, base) ? std::string(kDarkInk) : std::string(kWhite);
  // The solid is pushed away from its ink, lighter under dark ink and darker under white, until
  // the ink reaches 4.5:1.
  std::string solid = walkColor(base, onSolid == kDarkInk ? kWhite : kBlack,
                                [&](const std::string& c) { return contrastRatio(onSolid, c) >= kReadable; });
  // Text starts from the solid and moves toward black in light and toward white in dark, until it
  // reads at 4.5:1 on both canvas and surface.
  std::string textColour = walkColor(solid, light ? kBlack : kWhite, [&](const std::string& c) {
    return contrastRatio(c, canvas) >= kReadable && contrastRatio(c, surface) >= kReadable;
  });
  // The tint starts 80% (light) or 75% (dark) of the way from the input to the canvas. It moves
  // closer until it is within 1.35:1 of the canvas while the base text still reads on it, and
  // becomes the canvas itself if nothing passes.
  std::string subtle = walkColor(
      r, canvas,
      [&](const std::string& c) { return contrastRatio(fg, c) >= kReadable && contrastRatio(c, canvas) < 1.35; },
      light ? 0.8 : 0.75);
  return {solid, onSolid, textColour, subtle};
}

// Unknown names and malformed hex both fall back to volt; names match case-sensitively, so "Ocean"
// also gets volt.
AccentColors accentColors(std::string_view accent, Scheme scheme) {
  if (const AccentEntry* named = namedAccent(accent)) return fromTable(*named, scheme);
  if (isHex(accent)) return deriveAccent(accent, scheme);
  return fromTable(kAccents[0], scheme);
}

// Upper-casing first means a passing colour comes back in the same form that walkColor produces.
std::string fitAccentText(std::string_view textColour, const BasePalette& base, Scheme scheme) {
  auto reads = [&](const std::string& c) {
    return contrastRatio(c, base.canvas) >= kReadable && contrastRatio(c, base.surface) >= kReadable;
  };
  std::string start = upper(textColour);
  if (reads(start)) return start;
  return walkColor(start, scheme == Scheme::Light ? kBlack : kWhite, reads);
}

// Resolves each cleaned entry to its accent colours, then adjusts the solids so that one shared
// ink reads across the whole gradient, not only at the stops.
std::optional<PearlColors> pearlColors(const json::value& pearl, Scheme scheme) {
  json::array list = cleanPearl(pearl);
  if (list.size() < 2) return std::nullopt;

  PearlColors p;
  std::vector<AccentColors> colours;
  // get_string requires every cleaned entry to be a string.
  for (const auto& v : list) colours.push_back(accentColors(v.get_string(), scheme));
  for (const auto& c : colours) p.stops.push_back(c.solid);

  // Worst contrast of an ink over all stops; 21 is the highest possible ratio, so it is a neutral
  // starting minimum.
  auto smallest = [&](std::string_view ink) {
    double m = 21;
    for (const auto& s : p.stops) m = std::min(m, contrastRatio(ink, s));
    return m;
  };
  // The ink with the better worst case wins, with ties going to dark ink; stops are then pushed
  // toward white under dark ink and toward black under white.
  p.onSolid = smallest(kDarkInk) >= smallest(kWhite) ? std::string(kDarkInk) : std::string(kWhite);
  const std::string_view push = p.onSolid == kDarkInk ? kWhite : kBlack;
  auto reads = [&](const std::string& c) { return contrastRatio(p.onSolid, c) >= kReadable; };

  // Each round walks every stop until the ink reads on it, then samples each neighbouring pair at
  // five points of their mix, because the blend of two readable stops can dip below 4.5:1. A
  // failing pair moves both stops 4% further from the ink and the round repeats; after 50 rounds
  // the stops are kept as they are.
  for (int round = 0; round < 50; ++round) {
    for (auto& s : p.stops) s = walkColor(s, push, reads);
    bool failed = false;
    for (std::size_t i = 0; i + 1 < p.stops.size(); ++i) {
      bool pairReads = true;
      for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) pairReads = pairReads && reads(mixColors(p.stops[i], p.stops[i + 1], t));
      if (pairReads) continue;
      p.stops[i] = mixColors(p.stops[i], push, 0.04);
      p.stops[i + 1] = mixColors(p.stops[i + 1], push, 0.04);
      failed = true;
    }
    if (!failed) break;
  }

  // Text and tint stops are the per-colour values, neither adjusted here nor fitted to a base.
  for (const auto& c : colours) {
    p.textStops.push_back(c.text);
    p.subtleStops.push_back(c.subtle);
  }
  p.gradient = gradient("120deg", p.stops);
  p.textGradient = gradient("90deg", p.textStops);
  p.subtleGradient = gradient("90deg", p.subtleStops);
  return p;
}

// Missing or non-string fields keep the ThemeChoices defaults; a missing pearl stays a null value.
ThemeChoices themeChoicesOf(const json::object& preferences, Scheme resolved) {
  ThemeChoices c;
  c.scheme = resolved;
  c.accent = text(preferences, "accent", "volt");
  c.density = text(preferences, "density", "comfortable");
  c.base = text(preferences, "base", "classic");
  if (const json::value* pearl = preferences.if_contains("pearl")) c.pearl = *pearl;
  return c;
}

json::object themeTokens(const ThemeChoices& choices) {
  const Scheme scheme = choices.scheme;
  const bool light = scheme == Scheme::Light;
  const BasePalette& base = basePalette(choices.base, scheme);
  json::object t;
  t["--vo-bg-canvas"] = base.canvas;
  t["--vo-bg-surface"] = base.surface;
  t["--vo-bg-raised"] = base.raised;
  t["--vo-bg-sunken"] = base.sunken;
  t["--vo-border-subtle"] = base.borderSubtle;
  t["--vo-border-strong"] = base.borderStrong;
  t["--vo-fg"] = base.fg;
  t["--vo-fg-muted"] = base.fgMuted;
  t["--vo-fg-subtle"] = base.fgSubtle;
  t["--vo-overlay"] = base.overlay;

  // With a pearl, the single accent is ignored. The first pearl colour supplies the plain text and
  // tint tokens, and --vo-accent is its adjusted stop rather than its table solid.
  auto pearl = pearlColors(choices.pearl, scheme);
  if (pearl) {
    json::array list = cleanPearl(choices.pearl);
    // The pearl is cleaned again to read its first entry; because pearlColors succeeded, there are
    // at least two.
    AccentColors first = accentColors(list.front().get_string(), scheme);
    t["--vo-accent"] = pearl->stops.front();
    t["--vo-on-accent"] = pearl->onSolid;
    t["--vo-accent-gradient"] = pearl->gradient;
    t["--vo-accent-text-gradient"] = pearl->textGradient;
    t["--vo-accent-subtle-gradient"] = pearl->subtleGradient;
    // Refitted to the chosen base, since table and derived text are measured against classic only.
    t["--vo-accent-text"] = fitAccentText(first.text, base, scheme);
    t["--vo-accent-subtle"] = first.subtle;
  } else {
    AccentColors accent = accentColors(choices.accent, scheme);
    t["--vo-accent"] = accent.solid;
    t["--vo-on-accent"] = accent.onSolid;
    t["--vo-accent-gradient"] = "none";
    t["--vo-accent-text-gradient"] = "none";
    t["--vo-accent-subtle-gradient"] = "none";
    t["--vo-accent-text"] = fitAccentText(accent.text, base, scheme);
    t["--vo-accent-subtle"] = accent.subtle;
  }
  for (const auto& s : kStatusColours) t[s.name] = light ? s.light : s.dark;
  // "compact" gives 32px, "spacious" 48px and any other value 40px.
  t["--vo-row-height"] = choices.density == "compact" ? "32px" : choices.density == "spacious" ? "48px" : "40px";
  t["--vo-shadow-raised"] = light ? kShadowLight : kShadowDark;
  for (const auto& c : kItemColours) t["--vo-color-" + std::string(c.name)] = light ? c.light : c.dark;
  return t;
}

// Only the exact strings "light" and "dark" pin the scheme; "system", a missing key or anything
// else follows systemDark.
Scheme resolveScheme(const json::object& preferences, bool systemDark) {
  std::string scheme = text(preferences, "scheme", "system");
  if (scheme == "light") return Scheme::Light;
  if (scheme == "dark") return Scheme::Dark;
  return systemDark ? Scheme::Dark : Scheme::Light;
}

bool motionEnabled(const json::object& preferences, std::string_view kind, bool systemReducedMotion) {
  if (systemReducedMotion) return false;
  const json::value* v = preferences.if_contains("motion");
  json::object motion = cleanMotion(v ? *v : json::value());
  // Requires the cleaned motion object to hold "all" as a boolean, because boost::json's at and
  // as_bool throw otherwise.
  if (!motion.at("all").as_bool()) return false;
  // A kind listed in "off" stays off even when it is also in "on".
  if (listed(motion, "off", kind)) return false;
  // An opt-in kind that is in neither list is off, while any other kind in neither list is on.
  return !isOptIn(kind) || listed(motion, "on", kind);
}

json::object appearanceAttributes(const json::object& preferences, Scheme resolved, bool systemReducedMotion) {
  const json::value* m = preferences.if_contains("motion");
  json::object motion = cleanMotion(m ? *m : json::value());
  // Motion is full only when the master switch is on and the system asks for no reduction.
  const bool full = motion.at("all").as_bool() && !systemReducedMotion;

  std::string off;
  auto add = [&off](std::string_view kind) { off += (off.empty() ? "" : " ") + std::string(kind); };
  // motion-off lists kind names separated by spaces, for example "a b" for off = ["a", "b"]. When
  // motion is reduced it names every kind in kMotionKinds, whatever is stored.
  if (full) {
    for (const auto& k : motion.at("off").as_array()) add(k.as_string());
  } else {
    for (auto kind : kMotionKinds) add(kind);
  }

  const json::value* pearl = preferences.if_contains("pearl");
  json::object a;
  a["theme"] = schemeName(resolved);
  // Null marks the attribute absent and the empty string marks it present without a value; pearl
  // is present once the cleaned list has any entry.
  a["pearl"] = pearl && !cleanPearl(*pearl).empty() ? json::value("") : json::value(nullptr);
  a["motion"] = full ? "full" : "reduced";
  a["motion-off"] = off;
  // systemReducedMotion is passed as false because full already accounts for it, so the spring
  // follows only the settingsPop kind.
  a["motion-spring"] = full && motionEnabled(preferences, "settingsPop", false) ? json::value("") : json::value(nullptr);
  // The preferences arrive cleaned; the fallbacks only guard a hand-made object.
  a["check"] = text(preferences, "checkShape", "square");
  a["radius"] = text(preferences, "radius", "normal");
  a["font"] = text(preferences, "font", "inter");
  return a;
}

// themeColor uses the same base fallback as themeChoicesOf, so it equals the --vo-bg-canvas token.
json::object computeAppearance(const json::object& preferences, bool systemDark, bool systemReducedMotion) {
  const Scheme scheme = resolveScheme(preferences, systemDark);
  const BasePalette& base = basePalette(text(preferences, "base", "classic"), scheme);
  json::object out;
  out["scheme"] = schemeName(scheme);
  out["themeColor"] = base.canvas;
  out["tokens"] = themeTokens(themeChoicesOf(preferences, scheme));
  out["attributes"] = appearanceAttributes(preferences, scheme, systemReducedMotion);
  return out;
}

// Accent swatches take entries 0 and 1 of the light column (solid and onSolid) whatever the
// scheme.
json::object appearancePickers(Scheme resolved) {
  json::array bases;
  for (const auto& b : kBases) {
    const BasePalette& p = resolved == Scheme::Light ? b.light : b.dark;
    bases.push_back(json::object{{"name", b.name}, {"canvas", p.canvas}, {"surface", p.surface}, {"border", p.borderStrong}});
  }
  json::array accents;
  for (const auto& a : kAccents) accents.push_back(json::object{{"name", a.name}, {"solid", a.light[0]}, {"onSolid", a.light[1]}});
  return {{"bases", std::move(bases)}, {"accents", std::move(accents)}};
}

// Gives an empty patch for anything isAccentValue rejects.
json::object pickAccent(const json::object& preferences, std::string_view value) {
  if (!isAccentValue(value)) return {};
  const json::value* stored = preferences.if_contains("pearl");
  json::array pearl = stored ? cleanPearl(*stored) : json::array();
  json::object patch;
  // Without a pearl, the value simply replaces the accent.
  if (pearl.empty()) {
    patch["accent"] = value;
    return patch;
  }

  std::vector<std::string> list;
  for (const auto& v : pearl) list.emplace_back(v.get_string());
  // Matches ignore case. A found entry is removed unless only two remain, and a new one is
  // appended up to four and then replaces the fourth. For example, [volt, iris, teal, moss] plus
  // ocean gives [volt, iris, teal, ocean], while iris on [volt, iris] changes nothing.
  auto toggle = [&list](std::string_view v) {
    auto found = std::find_if(list.begin(), list.end(), [&](const std::string& x) { return sameIgnoringCase(x, v); });
    if (found != list.end()) {
      // A removal that would leave one colour is refused: pearl needs two.
      if (list.size() > 2) list.erase(found);
    } else if (list.size() < 4) {
      list.emplace_back(v);
    } else {
      list[3] = std::string(v);
    }
  };
  // A custom colour replaces the first custom entry in place, keeping its position, and is only
  // toggled in when the list has none.
  if (value.front() == '#') {
    auto custom = std::find_if(list.begin(), list.end(), [](const std::string& x) { return x.front() == '#'; });
    if (custom != list.end()) {
      *custom = std::string(value);
    } else {
      toggle(value);
    }
  } else {
    toggle(value);
  }

  json::array next;
  for (const auto& v : list) next.emplace_back(v);
  // If cleaning leaves fewer than two entries, the patch clears the pearl and leaves the accent
  // untouched.
  json::array cleaned = cleanPearl(next);
  if (cleaned.size() >= 2) {
    // The accent follows the first pearl colour, so the single-accent tokens show it if the pearl
    // is cleared later.
    patch["accent"] = cleaned.front();
    patch["pearl"] = std::move(cleaned);
  } else {
    patch["pearl"] = json::array();
  }
  return patch;
}

// Off clears the list. On seeds two colours from the stored accent, using volt when that accent is
// missing or invalid, and never changes the accent itself: iris gives [iris, teal] and ocean gives
// [ocean, iris].
json::object switchPearl(const json::object& preferences, bool on) {
  json::object patch;
  if (!on) {
    patch["pearl"] = json::array();
    return patch;
  }
  std::string accent = text(preferences, "accent", "volt");
  if (!isAccentValue(accent)) accent = "volt";
  patch["pearl"] = json::array{json::value(accent), json::value(accent == "iris" ? "teal" : "iris")};
  return patch;
}

// Removes the kind from both lists, then adds it to "off" when switching off, or to "on" when
// switching on an opt-in kind. A normal kind switched on just leaves both lists, which is enough
// for motionEnabled to let it play.
json::object switchMotionKind(const json::object& preferences, std::string_view kind, bool on) {
  const json::value* stored = preferences.if_contains("motion");
  json::object motion = cleanMotion(stored ? *stored : json::value());
  auto without = [&](std::string_view list) {
    json::array out;
    for (const auto& k : motion.at(list).as_array())
      if (k.as_string() != kind) out.push_back(k);
    return out;
  };
  json::array off = without("off");
  json::array onList = without("on");
  if (on) {
    if (isOptIn(kind)) onList.emplace_back(kind);
  } else {
    off.emplace_back(kind);
  }
  motion["off"] = std::move(off);
  motion["on"] = std::move(onList);
  json::object patch;
  patch["motion"] = cleanMotion(motion);
  return patch;
}

}  // namespace vorsel
