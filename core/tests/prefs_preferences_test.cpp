/*
 * Tests the reading, repair and storage of user preferences. cleanPreferences turns any parsed
 * JSON into a complete object with every field in a fixed order, replacing each invalid field by
 * its default while keeping valid ones. Field cleaners handle pearl, motion and cloudLook, and
 * lookup functions derive per-project, per-page and per-section values. PreferencesStore reads
 * kPreferencesKey, merges a patch, cleans the result and writes it back. It then calls the
 * appearance hook before the subscribers.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "model/errors.h"
#include "prefs/preferences.h"
#include "temp_dir.h"

namespace vorsel {
namespace {

using testing::TempDir;

// Parses stored text and cleans it the same way a stored value is read.
json::object cleaned(std::string_view storedJson) {
  return cleanPreferences(json::parse(storedJson));
}

// Exact serialized defaults, so field order matters as well as values; any change to the fields or
// their order must change this string.
const char* kDefaultsJson =
    R"({"scheme":"system","accent":"volt","pearl":[],"base":"classic","appIcon":"default",)"
    R"("density":"comfortable","sidebarCollapsed":false,"sort":"manual","sorts":{},"sound":true,)"
    R"("completeSound":"default","reminders":true,"reminderSound":"default","keepCompleted":false,)"
    R"("projectKeepCompleted":{},"projectLayout":{},"habits":false,"habitAutoSkip":false,)"
    R"("miniTimer":true,"projectBlocks":true,"repeatsAhead":false,"sidebarIcons":false,)"
    R"("sidebarIconsBig":false,"notesCloud":true,"notesCloudChosen":false,"cloudSpace":true,)"
    R"("cloudHintHidden":false,"cloudGlow":false,"cloudLinkStyle":"curveDashed",)"
    R"("cloudLook":{"view":"cards","font":"app","labels":true,"wikiLinks":true,"lines":true,)"
    R"("background":"","cardColor":"","titleColor":"","textColor":"","linkColor":"","nodeColor":"",)"
    R"("cardWidth":null,"cardRadius":null,"titleSize":null,"textSize":null,"previewLines":null,)"
    R"("linkWidth":null,"linkOpacity":null,"nodeSize":null,"floatSpeed":null,"floatRange":null},)"
    R"("motion":{"all":true,"off":[],"on":[]},"checkShape":"square","radius":"normal","font":"inter"})";

// Input that is not an object (null, a number, a string, an array) and an empty object all read as
// the full defaults.
TEST(PreferencesReading, DefaultsHoldEveryFieldInStoredOrder) {
  EXPECT_EQ(json::serialize(defaultPreferences()), kDefaultsJson);
  for (const char* stored : {"null", "42", "\"text\"", "[]", "{}"}) {
    EXPECT_EQ(json::serialize(cleaned(stored)), kDefaultsJson) << stored;
  }
}

// "scheme":"blue" is invalid and falls back alone. Inside motion the unknown "nope" is dropped
// while "drag" stays, and the missing "on" list is filled in.
TEST(PreferencesReading, InvalidFieldsFallBackOneByOneWhileValidOnesStay) {
  json::object p = cleaned(
      R"({"scheme":"blue","sound":false,"motion":{"all":false,"off":["drag","nope"]},"density":"spacious"})");
  json::object expected = defaultPreferences();
  expected["sound"] = false;
  expected["density"] = "spacious";
  expected["motion"] = json::parse(R"({"all":false,"off":["drag"],"on":[]})");
  EXPECT_EQ(p, expected);
  EXPECT_EQ(p.at("scheme"), "system");
}

// Only the JSON literal counts: 1, "true" and null do not turn on the first group, and 0, "false"
// and null do not turn off the second.
TEST(PreferencesReading, BooleanRules) {
  // Fields that are true only when stored true, and fields that are true unless stored false.
  for (const char* field :
       {"sidebarCollapsed", "keepCompleted", "habits", "habitAutoSkip", "repeatsAhead", "sidebarIcons",
        "sidebarIconsBig", "notesCloudChosen", "cloudHintHidden", "cloudGlow"}) {
    for (const char* stored : {"1", "\"true\"", "null", "false"}) {
      EXPECT_EQ(cleaned(std::string("{\"") + field + "\":" + stored + "}").at(field), false)
          << field << stored;
    }
    EXPECT_EQ(cleaned(std::string("{\"") + field + "\":true}").at(field), true) << field;
  }
  for (const char* field : {"sound", "reminders", "miniTimer", "projectBlocks", "cloudSpace"}) {
    for (const char* stored : {"0", "\"false\"", "null", "true"}) {
      EXPECT_EQ(cleaned(std::string("{\"") + field + "\":" + stored + "}").at(field), true)
          << field << stored;
    }
    EXPECT_EQ(cleaned(std::string("{\"") + field + "\":false}").at(field), false) << field;
  }
}

// notesCloud is forced on unless notesCloudChosen is true. Once chosen, it is on only when stored
// as the literal true, so a missing value or "yes" reads as off.
TEST(PreferencesReading, NotesCloudStaysOnUnlessTheUserChoseOff) {
  struct Case {
    const char* stored;
    bool notesCloud;
    bool chosen;
  };
  const Case cases[] = {
      {R"({})", true, false},
      {R"({"notesCloud":false})", true, false},
      {R"({"notesCloud":false,"notesCloudChosen":true})", false, true},
      {R"({"notesCloudChosen":true})", false, true},
      {R"({"notesCloud":true,"notesCloudChosen":true})", true, true},
      {R"({"notesCloud":"yes","notesCloudChosen":true})", false, true},
  };
  for (const auto& c : cases) {
    json::object p = cleaned(c.stored);
    EXPECT_EQ(p.at("notesCloud"), c.notesCloud) << c.stored;
    EXPECT_EQ(p.at("notesCloudChosen"), c.chosen) << c.stored;
  }
}

// Matching is exact and case-sensitive. Capitalised, empty, numeric, null or array values all fall
// back.
TEST(PreferencesReading, WordFieldsKeepOnlyTheirListedValues) {
  struct Case {
    const char* field;
    const char* valid;
    const char* fallback;
  };
  const Case cases[] = {
      {"scheme", "dark", "system"},
      {"base", "plum", "classic"},
      {"appIcon", "sunset", "default"},
      {"density", "compact", "comfortable"},
      {"sort", "priority", "manual"},
      {"completeSound", "cash", "default"},
      {"reminderSound", "custom", "default"},
      {"cloudLinkStyle", "elbow", "curveDashed"},
      {"checkShape", "diamond", "square"},
      {"radius", "round", "normal"},
      {"font", "mono", "inter"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleaned(std::string("{\"") + c.field + "\":\"" + c.valid + "\"}").at(c.field), c.valid);
    for (const char* bad : {"\"Dark\"", "\"\"", "1", "null", "[\"dark\"]"}) {
      EXPECT_EQ(cleaned(std::string("{\"") + c.field + "\":" + bad + "}").at(c.field), c.fallback)
          << c.field << " " << bad;
    }
  }
}

// The accent is a lowercase listed name, or '#' followed by exactly six hex digits kept in its
// stored case. Five or seven digits, no '#', non-hex letters, unknown names and non-strings give
// "volt".
TEST(PreferencesReading, AccentIsANamedAccentOrHex) {
  struct Case {
    const char* stored;
    const char* read;
  };
  const Case cases[] = {
      {R"("iris")", "iris"},    {R"("#3a7BFF")", "#3a7BFF"}, {R"("Iris")", "volt"},
      {R"("#3A7BF")", "volt"},  {R"("#3A7BFFF")", "volt"},   {R"("3A7BFF")", "volt"},
      {R"("#GGGGGG")", "volt"}, {R"("violet")", "volt"},     {R"(7)", "volt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleaned(std::string(R"({"accent":)") + c.stored + "}").at("accent"), c.read) << c.stored;
  }
}

// As the cases show, invalid entries and wrongly cased names are dropped. Hex duplicates are
// matched case-insensitively and the first spelling is kept. At most four colours stay, and fewer
// than two distinct colours read as an empty list, so ["#ff0000","#FF0000"] becomes []. Any value
// that is not an array reads as [].
TEST(PreferencesReading, PearlIsCleaned) {
  struct Case {
    const char* stored;
    const char* read;
  };
  const Case cases[] = {
      {R"(["volt","iris"])", R"(["volt","iris"])"},
      {R"(["#ff0000","#FF0000"])", R"([])"},
      {R"(["volt","nope","VOLT","#00ff00",3,"#00FF00","teal"])", R"(["volt","#00ff00","teal"])"},
      {R"(["volt","iris","teal","ocean","amber"])", R"(["volt","iris","teal","ocean"])"},
      {R"(["volt","volt","volt","volt","iris"])", R"(["volt","iris"])"},
      {R"(["volt"])", R"([])"},
      {R"("volt,iris")", R"([])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::serialize(cleanPearl(json::parse(c.stored))), c.read) << c.stored;
  }
}

// "all" must be a boolean. off and on keep only the kinds each list knows ("drag" is dropped from
// on), drop duplicates, and are reordered into a fixed order, so toasts, screens, tabBar become
// screens, toasts, tabBar. Lists that are not arrays become empty.
TEST(PreferencesReading, MotionKeepsKnownKindsInKnownOrder) {
  struct Case {
    const char* stored;
    const char* read;
  };
  const Case cases[] = {
      {R"([])", R"({"all":true,"off":[],"on":[]})"},
      {R"({"all":"no"})", R"({"all":true,"off":[],"on":[]})"},
      {R"({"off":["toasts","screens","toasts","tabBar","x"],"on":["settingsPop","drag","y"]})",
       R"({"all":true,"off":["screens","toasts","tabBar"],"on":["settingsPop"]})"},
      {R"({"all":false,"off":"drag","on":{"settingsPop":true}})", R"({"all":false,"off":[],"on":[]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::serialize(cleanMotion(json::parse(c.stored))), c.read) << c.stored;
  }
}

// Unknown fonts become "app", and booleans keep only literal values. Colours must be six-digit hex
// and are lowercased; "#abc" and names become "". A cardWidth of 1000 reads as 360 and -3 reads as
// 0. A numeric string and 1e999 become null, and the unknown "extra" key is dropped. Kept numbers
// serialize in exponent form such as 1.25E1.
TEST(PreferencesReading, CloudLookIsCleaned) {
  json::object look = readCloudLook(
      json::parse(R"({"view":"graph","font":"comic","labels":false,"wikiLinks":0,"lines":null,)"
                  R"("background":"#AABBCC","cardColor":"red","titleColor":"#abc","linkColor":"#00ff0g",)"
                  R"("cardWidth":1000,"cardRadius":-3,"titleSize":"15","textSize":12.5,"linkWidth":2.5,)"
                  R"("linkOpacity":1e999,"nodeSize":null,"previewLines":0,"extra":1})"));
  EXPECT_EQ(
      json::serialize(look),
      R"({"view":"graph","font":"app","labels":false,"wikiLinks":true,"lines":true,)"
      R"("background":"#aabbcc","cardColor":"","titleColor":"","textColor":"","linkColor":"","nodeColor":"",)"
      R"("cardWidth":360,"cardRadius":0,"titleSize":null,"textSize":1.25E1,"previewLines":0,)"
      R"("linkWidth":2.5E0,"linkOpacity":null,"nodeSize":null,"floatSpeed":null,"floatRange":null})");
  // cloudLookNumber gives the stored number, a default when the field is null (14 for titleSize,
  // 10 for floatRange), and nullopt for a field that is not numeric.
  EXPECT_EQ(cloudLookNumber(look, "cardWidth"), 360);
  EXPECT_EQ(cloudLookNumber(look, "titleSize"), 14);
  EXPECT_EQ(cloudLookNumber(look, "floatRange"), 10);
  EXPECT_EQ(cloudLookNumber(look, "previewLines"), 0);
  EXPECT_EQ(cloudLookNumber(look, "view"), std::nullopt);
  EXPECT_EQ(readCloudLook(json::parse("[1]")), defaultPreferences().at("cloudLook").as_object());
}

// Map entries whose value is not a valid sort, a boolean or a listed layout are dropped one by
// one; "grid" is not a layout. A map stored as an array becomes {}.
TEST(PreferencesReading, MapsDropInvalidEntries) {
  json::object p = cleaned(R"({"sorts":{"/today":"time","/inbox":"random","section:s1":"name","/x":null},)"
                           R"("projectKeepCompleted":{"p1":true,"p2":"true","p3":false},)"
                           R"("projectLayout":{"p1":"board","p2":"grid","p3":"list"}})");
  EXPECT_EQ(json::serialize(p.at("sorts")), R"({"/today":"time","section:s1":"name"})");
  EXPECT_EQ(json::serialize(p.at("projectKeepCompleted")), R"({"p1":true,"p3":false})");
  EXPECT_EQ(json::serialize(p.at("projectLayout")), R"({"p1":"board","p3":"list"})");
  EXPECT_EQ(json::serialize(cleaned(R"({"sorts":["time"]})").at("sorts")), "{}");
}

// Text that does not parse gives the defaults, while valid text under the same key is read
// normally.
TEST(PreferencesReading, UnreadableStoredTextGivesDefaults) {
  TempDir dir;
  LocalKeyStore storage(dir.path());
  storage.set(kPreferencesKey, R"({"scheme":"dark",)");
  EXPECT_EQ(*readPreferences(storage), defaultPreferences());
  storage.set(kPreferencesKey, R"({"scheme":"dark"})");
  EXPECT_EQ(readPreferences(storage)->at("scheme"), "dark");
}

// A project's own entry beats the global keepCompleted. A layout defaults to "list", or to "board"
// when the third argument is true.
TEST(PreferencesLookups, KeepCompletedAndLayoutOfAProject) {
  json::object p = cleaned(
      R"({"keepCompleted":true,"projectKeepCompleted":{"p1":false},"projectLayout":{"p1":"board","p2":"list"}})");
  EXPECT_FALSE(keepCompletedFor(p, "p1"));
  EXPECT_TRUE(keepCompletedFor(p, "p2"));
  EXPECT_FALSE(keepCompletedFor(defaultPreferences(), "p2"));

  EXPECT_EQ(projectLayoutOf(p, "p1"), "board");
  EXPECT_EQ(projectLayoutOf(p, "p2", true), "list");
  EXPECT_EQ(projectLayoutOf(p, "p3"), "list");
  EXPECT_EQ(projectLayoutOf(p, "p3", true), "board");
}

// "/app" is stripped only as a whole segment, so "/application" stays as it is. Trailing slashes
// are trimmed, and an empty result means "/today".
TEST(PreferencesLookups, PageKeysOfPaths) {
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"/app/today", "/today"},
      {"/app/inbox/", "/inbox"},
      {"/app", "/today"},
      {"/app/", "/today"},
      {"/app///", "/today"},
      {"", "/today"},
      {"/", "/today"},
      {"/app/project/p1", "/project/p1"},
      {"/upcoming//", "/upcoming"},
      {"/application", "/application"},
  };
  for (const auto& c : cases) EXPECT_EQ(pageKeyOf(c.path), c.key) << c.path;
  EXPECT_EQ(sectionKeyOf("0190a1b2"), "section:0190a1b2");
  EXPECT_EQ(noSectionKeyOf(pageKeyOf("/app/project/p1")), "section:none/project/p1");
}

// The section's entry wins, then the page's entry, then the global sort. An unknown section falls
// back to the page, and the defaults give "manual".
TEST(PreferencesLookups, SortOfAListSectionThenPageThenGlobal) {
  json::object p = cleaned(
      R"({"sort":"name","sorts":{"/project/p1":"time","section:s1":"priority","section:none/project/p1":"manual"}})");
  EXPECT_EQ(sortFor(p, "/project/p1", std::string_view("section:s1")), "priority");
  EXPECT_EQ(sortFor(p, "/project/p1", std::string_view("section:s2")), "time");
  EXPECT_EQ(sortFor(p, "/project/p1", std::string_view("section:none/project/p1")), "manual");
  EXPECT_EQ(sortFor(p, "/project/p1"), "time");
  EXPECT_EQ(sortFor(p, "/inbox"), "name");
  EXPECT_EQ(sortFor(defaultPreferences(), "/inbox"), "manual");
}

// dir_ is declared before storage_, so it is constructed first and its path exists when storage_
// is initialised.
class PreferencesStoreTest : public ::testing::Test {
 protected:
  TempDir dir_;
  LocalKeyStore storage_{dir_.path()};
};

// The hook runs before subscribers on each update, and keys missing from the patch keep their
// values. After unsubscribing, only the hook runs, so calls grows from 2 to 3.
TEST_F(PreferencesStoreTest, UpdateMergesWritesThroughAndNotifies) {
  storage_.set(kPreferencesKey, R"({"scheme":"dark","sorts":{"/today":"time"}})");
  PreferencesStore store(storage_);
  EXPECT_EQ(store.getPreferences()->at("scheme"), "dark");

  std::vector<std::string> calls;
  store.setAppearanceHook([&](const Preferences& p) {
    calls.push_back("appearance " + std::string(p->at("accent").as_string()));
  });
  auto first = store.subscribe(
      [&](const Preferences& p) { calls.push_back("view " + std::string(p->at("accent").as_string())); });

  Preferences before = store.getPreferences();
  Preferences after =
      store.updatePreferences(json::object{{"accent", "iris"}, {"sorts", json::object{{"/inbox", "name"}}}});
  EXPECT_NE(before, after);
  EXPECT_EQ(store.getPreferences(), after);
  EXPECT_EQ(calls, (std::vector<std::string>{"appearance iris", "view iris"}));
  EXPECT_EQ(after->at("scheme"), "dark");
  // Nested objects are replaced whole.
  EXPECT_EQ(json::serialize(after->at("sorts")), R"({"/inbox":"name"})");
  // What was written is what the next start reads.
  ASSERT_TRUE(storage_.flush());
  LocalKeyStore reopened(dir_.path());
  EXPECT_EQ(*readPreferences(reopened), *after);

  store.unsubscribe(first);
  store.updatePreferences(json::object{{"accent", "teal"}});
  EXPECT_EQ(calls.size(), 3u);
}

// Patches go through the same cleaning: the invalid scheme reverts, duplicate pearl colours
// collapse to none, and unknown fields are discarded. What is stored equals what is returned.
TEST_F(PreferencesStoreTest, PatchesAreCleanedBeforeTheyAreKept) {
  PreferencesStore store(storage_);
  Preferences p = store.updatePreferences(json::object{
      {"scheme", "blue"}, {"pearl", json::array{"#ff0000", "#FF0000"}}, {"unknown", 1}, {"habits", true}});
  EXPECT_EQ(p->at("scheme"), "system");
  EXPECT_TRUE(p->at("pearl").as_array().empty());
  EXPECT_FALSE(p->contains("unknown"));
  EXPECT_EQ(p->at("habits"), true);
  EXPECT_EQ(*readPreferences(storage_), *p);
}

// Cleaning applies to the merged result, so sending notesCloud false together with
// notesCloudChosen true keeps it off after a reload.
TEST_F(PreferencesStoreTest, NotesCloudChoiceIsKeptWhenSetTogether) {
  PreferencesStore store(storage_);
  Preferences p = store.updatePreferences(json::object{{"notesCloud", false}, {"notesCloudChosen", true}});
  EXPECT_EQ(p->at("notesCloud"), false);
  EXPECT_EQ(PreferencesStore(storage_).getPreferences()->at("notesCloud"), false);
}

// An invalid layout throws VorselError and leaves p2 out of the stored map.
TEST_F(PreferencesStoreTest, ProjectSettersWriteTheWholeMap) {
  PreferencesStore store(storage_);
  store.setProjectKeepCompleted("p1", true);
  store.setProjectKeepCompleted("p2", false);
  store.setProjectLayout("p1", "board");
  EXPECT_THROW(store.setProjectLayout("p2", "grid"), VorselError);

  Preferences p = PreferencesStore(storage_).getPreferences();
  EXPECT_EQ(json::serialize(p->at("projectKeepCompleted")), R"({"p1":true,"p2":false})");
  EXPECT_EQ(json::serialize(p->at("projectLayout")), R"({"p1":"board"})");
  EXPECT_TRUE(keepCompletedFor(*p, "p1"));
  EXPECT_EQ(projectLayoutOf(*p, "p1"), "board");
}

// std::nullopt removes a section's entry so lookups fall back to the page sort. An unknown sort
// throws with codes::kValidation.
TEST_F(PreferencesStoreTest, SortSetterAndRemovalOfASectionSort) {
  PreferencesStore store(storage_);
  store.setSort("/project/p1", "time");
  store.setSort(sectionKeyOf("s1"), "priority");
  EXPECT_EQ(sortFor(*store.getPreferences(), "/project/p1", std::string_view("section:s1")), "priority");
  store.setSort(sectionKeyOf("s1"), std::nullopt);
  EXPECT_EQ(json::serialize(store.getPreferences()->at("sorts")), R"({"/project/p1":"time"})");
  EXPECT_EQ(sortFor(*store.getPreferences(), "/project/p1", std::string_view("section:s1")), "time");
  try {
    store.setSort("/today", "random");
    FAIL() << "an unknown sort was accepted";
  } catch (const VorselError& e) {
    EXPECT_EQ(e.code(), codes::kValidation);
  }
}

// With a plain file as the directory, writes fail, yet updates still take effect in memory and
// subscribers are notified.
TEST(PreferencesStoreUnusable, UpdatesLiveInMemoryWhenStorageFails) {
  TempDir dir;
  std::filesystem::path notADirectory = dir.path() / "file";
  { std::ofstream(notADirectory) << "x"; }
  LocalKeyStore storage(notADirectory);
  PreferencesStore store(storage);
  EXPECT_EQ(*store.getPreferences(), defaultPreferences());
  int notified = 0;
  store.subscribe([&](const Preferences&) { ++notified; });
  store.updatePreferences(json::object{{"density", "compact"}});
  EXPECT_EQ(store.getPreferences()->at("density"), "compact");
  EXPECT_EQ(notified, 1);
}

// A subscriber may call updatePreferences again from inside the notification, and the nested
// update's result becomes the current preferences.
TEST_F(PreferencesStoreTest, ListenerMayUpdateAgain) {
  PreferencesStore store(storage_);
  store.subscribe([&](const Preferences& p) {
    if (p->at("sidebarIconsBig") == true && p->at("sidebarIcons") == false) {
      store.updatePreferences(json::object{{"sidebarIcons", true}});
    }
  });
  store.updatePreferences(json::object{{"sidebarIconsBig", true}});
  EXPECT_EQ(store.getPreferences()->at("sidebarIcons"), true);
}

}  // namespace
}  // namespace vorsel
