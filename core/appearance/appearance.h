// Appearance: the design tokens and root attributes computed from the user's appearance choices.
//
// Every colour the interface paints comes from a base palette (canvas, surfaces, borders, text
// levels, overlay) and an accent (solid, the ink drawn on it, accent-coloured text, a tinted
// background). Named accents have fixed colours per scheme; a custom "#RRGGBB" accent is derived
// so that its ink, text and tinted background keep readable contrast. "Pearl" paints accents as a
// gradient of two to four accent colours sharing one ink.
//
// The functions here are pure: the same choices give the same tokens. Colours are "#" and six
// upper-case hexadecimal digits unless a table says otherwise. Safe from any thread.
#pragma once

#include <boost/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

namespace json = boost::json;

enum class Scheme { Light, Dark };

std::string_view schemeName(Scheme scheme);

// ---- Colour arithmetic ----

// Per channel a + (b − a) × t, rounded half up and clamped to 0…255. Unparsable colours count as
// black.
std::string mixColors(std::string_view a, std::string_view b, double t);
// Relative luminance (sRGB channels linearised, weighted 0.2126 / 0.7152 / 0.0722).
double luminance(std::string_view hex);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double contrastRatio(std::string_view a, std::string_view b);
// The first mix(from, to, t) that passes `test`, for t = start, start + 0.02, … up to 1; `to`
// itself when none does.
std::string walkColor(std::string_view from, std::string_view to, const std::function<bool(const std::string&)>& test,
                      double start = 0);

// ---- Palettes ----

struct BasePalette {
  std::string_view canvas, surface, raised, sunken, borderSubtle, borderStrong, fg, fgMuted, fgSubtle, overlay;
};

// The palette of a base for a scheme; an unknown base gives `classic`.
const BasePalette& basePalette(std::string_view base, Scheme scheme);

struct AccentColors {
  std::string solid;    // buttons and fills
  std::string onSolid;  // text and marks on the solid
  std::string text;     // accent-coloured text on the page
  std::string subtle;   // tinted backgrounds
  bool operator==(const AccentColors&) const = default;
};

// The dark ink drawn on light accent solids.
inline constexpr std::string_view kDarkInk = "#16170F";

// A named accent's table colours, the derivation for a custom "#RRGGBB" (any case), and `volt`
// for anything else.
AccentColors accentColors(std::string_view accent, Scheme scheme);

// The colours of a custom accent, measured against the classic palette of the scheme: a solid
// readable against the canvas, the ink (dark or white) with the better contrast on it, the solid
// pushed until that ink reads at 4.5:1, text reading at 4.5:1 on canvas and surface, and a tint
// close to the canvas on which the base text still reads at 4.5:1.
AccentColors deriveAccent(std::string_view hex, Scheme scheme);

// Accent text corrected for a base: kept when it reads at 4.5:1 on the base's canvas and surface,
// else darkened (light) or lightened (dark) until it does.
std::string fitAccentText(std::string_view text, const BasePalette& base, Scheme scheme);

struct PearlColors {
  std::vector<std::string> stops;  // the solids, adjusted so the whole gradient reads with the ink
  std::string onSolid;             // the common ink
  std::string gradient;            // linear-gradient(120deg, …)
  std::vector<std::string> textStops;
  std::string textGradient;  // linear-gradient(90deg, …)
  std::vector<std::string> subtleStops;
  std::string subtleGradient;  // linear-gradient(90deg, …)
};

// Nothing when the cleaned list has fewer than two colours.
std::optional<PearlColors> pearlColors(const json::value& pearl, Scheme scheme);

// ---- Tokens and attributes ----

struct ThemeChoices {
  Scheme scheme = Scheme::Light;  // resolved
  std::string accent = "volt";
  std::string density = "comfortable";
  json::value pearl;  // the stored list (cleaned here)
  std::string base = "classic";
};

ThemeChoices themeChoicesOf(const json::object& preferences, Scheme resolved);

// Custom property name → value, every "--vo-" token of the choices.
json::object themeTokens(const ThemeChoices& choices);

// The scheme actually shown: `light` and `dark` as stored, anything else follows the system.
Scheme resolveScheme(const json::object& preferences, bool systemDark);

// Whether an animation kind plays: never under reduced motion (the system's, or the master switch
// off); an opt-in kind only while listed in `on` and not in `off`; any other kind unless listed in
// `off`.
bool motionEnabled(const json::object& preferences, std::string_view kind, bool systemReducedMotion);

// The data attributes of the document root (name without "data-" → value, null = absent): theme,
// pearl, motion, motion-off, motion-spring, check, radius, font.
json::object appearanceAttributes(const json::object& preferences, Scheme resolved, bool systemReducedMotion);

// Everything a window applies: {scheme, themeColor, tokens, attributes}.
json::object computeAppearance(const json::object& preferences, bool systemDark, bool systemReducedMotion);

// What the pickers of the settings draw: {bases: [{name, canvas, surface, border}] in the resolved
// scheme, accents: [{name, solid, onSolid}] in the light scheme (swatches always show their light
// colours)}, in picker order.
json::object appearancePickers(Scheme resolved);

// ---- Accent picker ----

// The preferences patch of choosing `value` (a named accent or a custom colour) in the accent
// picker. Without pearl the value becomes the accent. With pearl a named value is toggled in the
// list (the last two are never removed; a fifth replaces the fourth) and a custom value replaces
// the custom colour already there; a list of two or more becomes the pearl and its first colour
// the accent. Empty when `value` is not an accent value.
json::object pickAccent(const json::object& preferences, std::string_view value);

// The patch of the pearl switch: on starts [accent, iris] (teal when the accent is iris); off empties
// the list.
json::object switchPearl(const json::object& preferences, bool on);

// The patch of switching one motion kind on or off: on removes it from `off` (and adds an opt-in
// kind to `on`), off adds it to `off` (and removes it from `on`).
json::object switchMotionKind(const json::object& preferences, std::string_view kind, bool on);

}  // namespace vorsel
