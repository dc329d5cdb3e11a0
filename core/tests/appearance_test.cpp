// Design tokens from appearance choices: custom accents and their contrast guarantees, pearl
// gradients, base palettes, motion attributes and the accent picker's pearl editing.
#include "appearance/appearance.h"
#include "prefs/preferences.h"

#include <gtest/gtest.h>

#include <random>

namespace vorsel {
namespace {

constexpr Scheme kLight = Scheme::Light;
constexpr Scheme kDark = Scheme::Dark;
// The seven base palette names; the accent text test runs every one of them in both schemes.
constexpr std::array<std::string_view, 7> kBaseNames = {"classic", "graphite", "midnight", "oled",
                                                        "sepia",   "forest",   "plum"};

// Builds preferences as they would be stored: each key of the patch overwrites the default one by
// one, then the whole object goes through cleanPreferences, so a test sees cleaned values rather
// than raw input.
json::object prefs(json::object patch = {}) {
  json::object p = defaultPreferences();
  for (auto& [k, v] : patch) p[k] = v;
  return cleanPreferences(p);
}

// Upper-case hex with two digits a channel; eight chars hold the '#', six digits and the
// terminating NUL, so each channel is expected in 0..255.
std::string hex(int r, int g, int b) {
  char out[8];
  std::snprintf(out, sizeof out, "#%02X%02X%02X", r, g, b);
  return out;
}

// Every colour of a lattice over the RGB cube (six steps a channel) and a seeded random spread.
std::vector<std::string> sweep() {
  std::vector<std::string> colours;
  // Steps of 51 give 0, 51, 102, 153, 204 and 255 on each channel, corners of the cube included: 6
  // × 6 × 6 = 216 colours.
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int b = 0; b <= 255; b += 51) colours.push_back(hex(r, g, b));
  // A fixed seed gives the same 300 random colours on every run, so a failure repeats; the sweep
  // holds 516 colours in all.
  std::mt19937 random(22);
  std::uniform_int_distribution<int> channel(0, 255);
  for (int i = 0; i < 300; ++i) colours.push_back(hex(channel(random), channel(random), channel(random)));
  return colours;
}

TEST(ColourArithmetic, MixRoundsClampsAndWritesUpperCase) {
  EXPECT_EQ(mixColors("#000000", "#ffffff", 0.5), "#808080");  // 127.5 rounds up
  EXPECT_EQ(mixColors("#66f21f", "#000000", 0), "#66F21F");
  EXPECT_EQ(mixColors("#102030", "#FFFFFF", 1), "#FFFFFF");
  // The ratio does not depend on order or letter case; black on white gives the top value 21, a
  // colour on itself the bottom value 1.
  EXPECT_DOUBLE_EQ(contrastRatio("#000000", "#FFFFFF"), 21);
  EXPECT_DOUBLE_EQ(contrastRatio("#FFFFFF", "#000000"), 21);
  EXPECT_DOUBLE_EQ(contrastRatio("#3A7BFF", "#3a7bff"), 1);
}

// walkColor steps from the first colour towards the target and returns the first mix the check
// accepts; a check that never passes is asked at every step, and the walk then returns the target.
TEST(ColourArithmetic, WalkTriesTheTargetItselfAndEndsThereWhenNothingPasses) {
  int tries = 0;
  auto never = [&](const std::string&) {
    ++tries;
    return false;
  };
  EXPECT_EQ(walkColor("#123456", "#ffffff", never), "#FFFFFF");
  EXPECT_EQ(tries, 51);  // t = 0, 0.02, …, 1
  tries = 0;
  // The fourth argument shortens the walk to 11 tries.
  walkColor("#123456", "#000000", never, 0.8);
  EXPECT_EQ(tries, 11);
  // A check that accepts only the target proves the target is one of the tries.
  EXPECT_EQ(walkColor("#123456", "#000000", [](const std::string& c) { return c == "#000000"; }), "#000000");
}

// Fixed expected colours for a few inputs; the upper- and lower-case spellings of white must
// derive the same four.
TEST(CustomAccent, DerivesTheKnownColours) {
  struct Case {
    std::string_view hex;
    Scheme scheme;
    AccentColors want;
  } cases[] = {
      {"#FFFFFF", kLight, {"#CCCCCC", "#16170F", "#727272", "#FBFAF8"}},
      {"#ffffff", kLight, {"#CCCCCC", "#16170F", "#727272", "#FBFAF8"}},
      {"#3A7BFF", kLight, {"#3A7BFF", "#16170F", "#336CE0", "#D4E0F8"}},
  };
  for (const auto& c : cases) EXPECT_EQ(accentColors(c.hex, c.scheme), c.want) << c.hex;

  AccentColors dark = accentColors("#3a7bff", kDark);
  EXPECT_EQ(dark.text, "#3A7BFF");
  EXPECT_EQ(dark.subtle, "#192949");
}

// For each of the 516 inputs in both schemes: the ink on the solid is one of two fixed colours and
// reads at 4.5 or more, the text reads on the classic canvas and surface, the foreground reads on
// the tint, and the tint stays under 1.35 against the canvas so it is only a faint wash.
TEST(CustomAccent, EveryDerivedColourKeepsItsContrastAcrossASweepOfInputs) {
  for (Scheme scheme : {kLight, kDark}) {
    const BasePalette& classic = basePalette("classic", scheme);
    for (const auto& input : sweep()) {
      AccentColors a = deriveAccent(input, scheme);
      SCOPED_TRACE(input + (scheme == kLight ? " light" : " dark"));
      EXPECT_TRUE(a.onSolid == kDarkInk || a.onSolid == "#FFFFFF");
      EXPECT_GE(contrastRatio(a.onSolid, a.solid), 4.5);
      EXPECT_GE(contrastRatio(a.text, classic.canvas), 4.5);
      EXPECT_GE(contrastRatio(a.text, classic.surface), 4.5);
      EXPECT_GE(contrastRatio(classic.fg, a.subtle), 4.5);
      EXPECT_LT(contrastRatio(a.subtle, classic.canvas), 1.35);
    }
  }
}

// The text token comes out of themeTokens, so the fitting must happen there for every base: all
// named accents and all swept colours, on all seven bases in both schemes, must read at 4.5 or
// more.
TEST(AccentText, IsFittedToEveryBaseForNamedAndCustomAccents) {
  std::vector<std::string> accents(kNamedAccents.begin(), kNamedAccents.end());
  for (const auto& c : sweep()) accents.push_back(c);
  for (Scheme scheme : {kLight, kDark}) {
    for (auto base : kBaseNames) {
      const BasePalette& palette = basePalette(base, scheme);
      for (const auto& accent : accents) {
        // The third field sets row height (spacious gives 48px and compact 32px below), the fourth
        // is the pearl list, the last the base name.
        auto tokens = themeTokens({scheme, accent, "comfortable", json::array(), std::string(base)});
        std::string text(tokens.at("--vo-accent-text").as_string());
        SCOPED_TRACE(accent + " on " + std::string(base));
        EXPECT_GE(contrastRatio(text, palette.canvas), 4.5);
        EXPECT_GE(contrastRatio(text, palette.surface), 4.5);
      }
    }
  }
  // A text that already reads stays exactly as it was.
  EXPECT_EQ(fitAccentText("#288400", basePalette("classic", kLight), kLight), "#288400");
}

// volt with iris in light: the stops are the two accents' colours, the solid gradient runs at 120
// degrees, the text and tint gradients at 90, and one dark ink serves the whole gradient.
TEST(Pearl, KnownGradientsAndTheirInk) {
  auto voltIris = pearlColors(json::array{"volt", "iris"}, kLight);
  ASSERT_TRUE(voltIris);
  EXPECT_EQ(voltIris->onSolid, "#16170F");
  EXPECT_EQ(voltIris->stops, (std::vector<std::string>{"#66F21F", "#8173D3"}));
  EXPECT_EQ(voltIris->gradient, "linear-gradient(120deg, #66F21F, #8173D3)");
  EXPECT_EQ(voltIris->textGradient, "linear-gradient(90deg, #288400, #5443B8)");
  EXPECT_EQ(voltIris->subtleGradient, "linear-gradient(90deg, #D7FAC5, #ECE9FB)");

  // iris with ocean takes white ink instead, so the ink is chosen per pair.
  auto irisOcean = pearlColors(json::array{"iris", "ocean"}, kLight);
  ASSERT_TRUE(irisOcean);
  EXPECT_EQ(irisOcean->onSolid, "#FFFFFF");
  EXPECT_EQ(irisOcean->stops, (std::vector<std::string>{"#6250C8", "#1669C9"}));

  // Duplicates in any case clean to one colour: no pearl.
  EXPECT_FALSE(pearlColors(json::array{"#ff0000", "#FF0000"}, kLight));
  // A pearl needs two or more distinct colours in an array: one name, or one comma-separated
  // string, gives none.
  EXPECT_FALSE(pearlColors(json::array{"volt"}, kLight));
  EXPECT_FALSE(pearlColors(json::value("volt, iris"), kLight));
}

// Each unordered pair of named accents (i < j) in both schemes must give a pearl whose one ink
// reads at 4.5 or more at both ends and three points between, since text may sit anywhere on the
// gradient.
TEST(Pearl, EveryPairOfNamedAccentsReadsWithItsInkAlongTheWholeGradient) {
  for (Scheme scheme : {kLight, kDark}) {
    for (std::size_t i = 0; i < kNamedAccents.size(); ++i) {
      for (std::size_t j = i + 1; j < kNamedAccents.size(); ++j) {
        auto p = pearlColors(json::array{kNamedAccents[i], kNamedAccents[j]}, scheme);
        ASSERT_TRUE(p);
        SCOPED_TRACE(std::string(kNamedAccents[i]) + "+" + std::string(kNamedAccents[j]));
        for (double t : {0.0, 0.25, 0.5, 0.75, 1.0})
          EXPECT_GE(contrastRatio(p->onSolid, mixColors(p->stops[0], p->stops[1], t)), 4.5) << t;
      }
    }
  }
}

// oled dark with ocean: a pure black canvas, no pearl so the gradient token is none, 48px rows for
// spacious, and --vo-color-ocean is a token of its own, apart from --vo-accent.
TEST(ThemeTokens, BasePaletteAccentAndPearlReachTheirTokens) {
  auto dark = themeTokens({kDark, "ocean", "spacious", json::array(), "oled"});
  EXPECT_EQ(dark.at("--vo-bg-canvas"), "#000000");
  EXPECT_EQ(dark.at("--vo-overlay"), "rgba(0, 0, 0, 0.7)");
  EXPECT_EQ(dark.at("--vo-accent"), "#4C9BF5");
  EXPECT_EQ(dark.at("--vo-on-accent"), "#16170F");
  EXPECT_EQ(dark.at("--vo-accent-gradient"), "none");
  EXPECT_EQ(dark.at("--vo-row-height"), "48px");
  EXPECT_EQ(dark.at("--vo-color-ocean"), "#6AA9FF");
  EXPECT_EQ(dark.at("--vo-danger"), "#FF6166");

  // An unknown base reads as classic.
  auto unknown = themeTokens({kLight, "volt", "comfortable", json::array(), "neon"});
  EXPECT_EQ(unknown.at("--vo-bg-canvas"), "#FAF9F6");
  EXPECT_EQ(unknown.at("--vo-accent-text"), "#288400");

  // With a pearl, --vo-accent and the ink follow volt, the first pearl colour, though the accent
  // is iris, and the gradient token holds the full pearl.
  auto pearl = themeTokens({kLight, "iris", "compact", json::array{"volt", "iris"}, "classic"});
  EXPECT_EQ(pearl.at("--vo-accent"), "#66F21F");
  EXPECT_EQ(pearl.at("--vo-on-accent"), "#16170F");
  EXPECT_EQ(pearl.at("--vo-accent-gradient"), "linear-gradient(120deg, #66F21F, #8173D3)");
  // Text and tint come from the first pearl colour, not the accent.
  EXPECT_EQ(pearl.at("--vo-accent-text"), "#288400");
  EXPECT_EQ(pearl.at("--vo-accent-subtle"), "#D7FAC5");
  EXPECT_EQ(pearl.at("--vo-row-height"), "32px");
}

// Scheme system with true as the second argument computes dark; the theme colour equals the base's
// canvas token, and the check, radius and font choices pass through as attributes.
TEST(Appearance, ComputedFromStoredPreferences) {
  auto stored = prefs({{"scheme", "system"}, {"base", "forest"}, {"checkShape", "diamond"}, {"radius", "round"},
                       {"font", "mono"}, {"pearl", json::array{"teal", "#3a7bff"}}});
  auto a = computeAppearance(stored, true, false);
  EXPECT_EQ(a.at("scheme"), "dark");
  EXPECT_EQ(a.at("themeColor"), "#0C120E");
  const auto& attrs = a.at("attributes").as_object();
  EXPECT_EQ(attrs.at("theme"), "dark");
  // The pearl attribute is an empty string while a pearl is set and null without one, as the light
  // case below shows.
  EXPECT_EQ(attrs.at("pearl"), "");
  EXPECT_EQ(attrs.at("check"), "diamond");
  EXPECT_EQ(attrs.at("radius"), "round");
  EXPECT_EQ(attrs.at("font"), "mono");
  EXPECT_EQ(a.at("tokens").at("--vo-bg-canvas"), "#0C120E");

  auto light = computeAppearance(prefs({{"scheme", "light"}}), true, false);
  EXPECT_EQ(light.at("scheme"), "light");
  EXPECT_TRUE(light.at("attributes").at("pearl").is_null());
}

// The full list of motion kinds in their fixed order; reduced motion, from the system or from all
// switched off, turns each of them off.
TEST(Motion, AttributesFollowTheMasterSwitchTheKindsAndTheSystem) {
  const std::string every = "screens dialogs settingsPop taskCheck taskRows drag progress toasts buttons cloudFloat "
                            "cloudSky tabBar";
  struct Case {
    json::value motion;
    bool systemReduced;
    std::string_view mode, off;
    bool spring;
  } cases[] = {
      {json::object{{"all", true}}, false, "full", "", false},
      {json::object{{"all", true}}, true, "reduced", every, false},
      {json::object{{"all", false}}, false, "reduced", every, false},
      {json::object{{"all", true}, {"off", json::array{"toasts", "drag", "nope"}}}, false, "full", "drag toasts", false},
      {json::object{{"all", true}, {"on", json::array{"settingsPop"}}}, false, "full", "", true},
      {json::object{{"all", true}, {"on", json::array{"settingsPop"}}}, true, "reduced", every, false},
      {json::object{{"all", true}, {"on", json::array{"settingsPop"}}, {"off", json::array{"settingsPop"}}}, false,
       "full", "settingsPop", false},
      {json::value("fast"), false, "full", "", false},
  };
  // off keeps only known kinds in the kinds' order (nope is dropped, toasts and drag come out as
  // drag toasts); settingsPop plays only when listed in on, which adds the spring attribute; a
  // reduced system or an off entry beats on; a motion value that is not an object reads as full
  // motion.
  for (const auto& c : cases) {
    auto attrs = appearanceAttributes(prefs({{"motion", c.motion}}), kLight, c.systemReduced);
    SCOPED_TRACE(json::serialize(c.motion));
    EXPECT_EQ(attrs.at("motion"), json::value(c.mode));
    EXPECT_EQ(attrs.at("motion-off"), json::value(c.off));
    EXPECT_EQ(!attrs.at("motion-spring").is_null(), c.spring);
  }
  // A kind in off is disabled and the others play, a reduced system (third argument true) disables
  // all, and settingsPop stays off unless listed in on.
  auto p = prefs({{"motion", json::object{{"off", json::array{"drag"}}}}});
  EXPECT_FALSE(motionEnabled(p, "drag", false));
  EXPECT_TRUE(motionEnabled(p, "toasts", false));
  EXPECT_FALSE(motionEnabled(p, "toasts", true));
  EXPECT_FALSE(motionEnabled(p, "settingsPop", false));
}

// switchMotionKind returns a patch with the whole new motion object; a default kind switched off
// goes into off and comes out when switched on.
TEST(Motion, SwitchingOneKindEditsTheListsItBelongsTo) {
  auto p = prefs();
  auto off = switchMotionKind(p, "drag", false).at("motion");
  EXPECT_EQ(off.at("off"), (json::array{"drag"}));
  p = prefs({{"motion", off}});
  EXPECT_EQ(switchMotionKind(p, "drag", true).at("motion").at("off"), json::array());

  // settingsPop is opt-in, so switching it on edits on; switching it off empties on and also lists
  // it in off, ahead of drag.
  auto pop = switchMotionKind(p, "settingsPop", true).at("motion");
  EXPECT_EQ(pop.at("on"), (json::array{"settingsPop"}));
  p = prefs({{"motion", pop}});
  auto popOff = switchMotionKind(p, "settingsPop", false).at("motion");
  EXPECT_EQ(popOff.at("on"), json::array());
  EXPECT_EQ(popOff.at("off"), (json::array{"settingsPop", "drag"}));  // kept in the kinds' order
}

// pickAccent returns only the keys it changes: without a pearl a pick sets the accent; with one it
// toggles the swatch, refuses to drop below two, holds at most four and one custom colour, matches
// colours in any case, and the accent follows the new first swatch when the first is removed.
TEST(AccentPicker, EditsThePearlListAsThePickerShows) {
  struct Case {
    std::string_view name;
    json::array pearl;
    std::string accent;
    std::string_view picked;
    json::value wantPearl;   // null: no pearl in the patch
    json::value wantAccent;  // null: no accent in the patch
  } cases[] = {
      {"pearl off sets the accent", {}, "volt", "ember", nullptr, "ember"},
      {"pearl off takes a custom colour", {}, "volt", "#3a7bff", nullptr, "#3a7bff"},
      {"a new swatch is appended", {"volt", "iris"}, "volt", "teal", json::array{"volt", "iris", "teal"}, "volt"},
      {"a present swatch is removed", {"volt", "iris", "teal"}, "volt", "volt", json::array{"iris", "teal"}, "iris"},
      {"the last removal is refused", {"volt", "iris"}, "volt", "iris", json::array{"volt", "iris"}, "volt"},
      {"a custom colour in another case replaces its twin", {"#AABBCC", "iris", "teal"}, "#AABBCC", "#aabbcc", json::array{"#aabbcc", "iris", "teal"},
       "#aabbcc"},
      {"a fifth replaces the fourth", {"volt", "iris", "teal", "amber"}, "volt", "coral",
       json::array{"volt", "iris", "teal", "coral"}, "volt"},
      {"a custom colour replaces the custom one", {"volt", "#112233", "teal"}, "volt", "#445566",
       json::array{"volt", "#445566", "teal"}, "volt"},
      {"a custom colour is added when none is there", {"volt", "iris"}, "volt", "#445566",
       json::array{"volt", "iris", "#445566"}, "volt"},
  };
  for (const auto& c : cases) {
    auto patch = pickAccent(prefs({{"pearl", c.pearl}, {"accent", c.accent}}), c.picked);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(patch.contains("pearl") ? patch.at("pearl") : json::value(nullptr), c.wantPearl);
    EXPECT_EQ(patch.contains("accent") ? patch.at("accent") : json::value(nullptr), c.wantAccent);
  }
  // An unknown name or a five-digit hex is refused with an empty patch.
  EXPECT_TRUE(pickAccent(prefs(), "rainbow").empty());
  EXPECT_TRUE(pickAccent(prefs(), "#12345").empty());
}

// Switching the pearl on pairs the accent with iris, or with teal when the accent is iris;
// switching off stores an empty list.
TEST(AccentPicker, ThePearlSwitchStartsFromTheAccent) {
  EXPECT_EQ(switchPearl(prefs({{"accent", "ember"}}), true).at("pearl"), (json::array{"ember", "iris"}));
  EXPECT_EQ(switchPearl(prefs({{"accent", "iris"}}), true).at("pearl"), (json::array{"iris", "teal"}));
  EXPECT_EQ(switchPearl(prefs({{"pearl", json::array{"volt", "iris"}}}), false).at("pearl"), json::array());
}

}  // namespace
}  // namespace vorsel
