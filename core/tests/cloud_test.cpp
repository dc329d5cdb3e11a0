// The notes cloud: the geometry of items, default places and the canvas edge; double-bracket
// references; which lines are drawn; where a drag ends (pinning onto a note, carrying what is pinned
// to it); where new notes appear; all through the real replica, the live query and the calls.
#include "cloud/cloud.h"
#include "notes_support.h"

#include <cmath>
#include <limits>

namespace vorsel {
namespace {

using namespace vorsel::testing;

TEST(CloudGeometry, ItemSizesDefaultPlacesAndTheCanvasEdge) {
  const CloudSize card = cloudItemSize(readCloudLook(json::value()));
  EXPECT_EQ(card.width, 220);
  EXPECT_EQ(card.height, 120);
  EXPECT_EQ(cloudItemSize(readCloudLook(json::object{{"cardWidth", 360}})).height, 196);
  EXPECT_EQ(cloudItemSize(readCloudLook(json::object{{"view", "graph"}})).width, 28) << "small dots keep a 28 unit square";
  EXPECT_EQ(cloudItemSize(readCloudLook(json::object{{"view", "graph"}, {"nodeSize", 20}})).height, 52);

  EXPECT_EQ(defaultCloudPosition(0, card), (CloudPoint{80, 80}));
  EXPECT_EQ(defaultCloudPosition(3, card), (CloudPoint{80 + 3 * 270, 80}));
  EXPECT_EQ(defaultCloudPosition(5, card), (CloudPoint{80 + 270, 80 + 180}));

  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    CloudPoint in;
    CloudPoint out;
  };
  for (const Case& c : std::vector<Case>{
           {{10.4, -7.6}, {10, -8}},
           {{2e6, 2e6}, {1000000 - 220, 1000000 - 120}},  // the whole card stays on the canvas
           {{-5e9, -1000000.4}, {-1000000, -1000000}},
           {{inf, -inf}, {1000000 - 220, -1000000}},
           {{std::nan(""), 5}, {0, 5}},
       }) {
    EXPECT_EQ(clampCloudPoint(c.in, card), c.out) << c.in.x << ", " << c.in.y;
  }
}

TEST(CloudGeometry, DoubleBracketReferences) {
  struct Case {
    std::string body;
    std::vector<std::string> titles;
  };
  for (const Case& c : std::vector<Case>{
           {"see [[Plan|see plan]] and [[ Plan ]] again", {"Plan"}},
           {"[[Дача#крыша]], [[a]] [[b|x|y]]", {"Дача", "a", "b"}},
           {"[[broken\nline]] [[no close] [[]] [[   ]] [[x]y]]", {}},
           {"[[p|bad]shown]] [[q#]]", {"q"}},
           {"[[a]][[b]]", {"a", "b"}},
       }) {
    EXPECT_EQ(wikiLinkTitles(c.body), c.titles) << c.body;
  }
}

class CloudTest : public NotesTest {
 protected:
  std::string cloudNote(std::string title, std::optional<CloudPoint> at = std::nullopt, std::string body = "") {
    NoteDraft draft;
    draft.space = "cloud";
    if (at) {
      draft.cloudX = at->x;
      draft.cloudY = at->y;
    }
    return note(std::move(title), std::move(body), draft);
  }

  json::value cloud() { return query("notes.cloud"); }
  const json::object& item(const json::value& view, const std::string& id) {
    for (const json::value& n : view.at("notes").as_array()) {
      if (n.at("id").as_string() == id) return n.as_object();
    }
    static const json::object none;
    ADD_FAILURE() << "no cloud note " << id;
    return none;
  }
  CloudPoint at(const std::string& id) {
    const json::value view = cloud();
    const json::object& n = item(view, id);
    return {n.at("x").to_number<double>(), n.at("y").to_number<double>()};
  }
  // The lines as "from>to" for stored links and "from~to" for double-bracket ones.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    const json::value view = cloud();
    for (const json::value& l : view.at("links").as_array()) {
      out.push_back(std::string(l.at("from").as_string()) + (l.at("stored").as_bool() ? ">" : "~") + std::string(l.at("to").as_string()));
    }
    return out;
  }
  json::value drop(const std::string& id, double dx, double dy, std::optional<std::string> target = std::nullopt) {
    json::object args{{"id", id}, {"dx", dx}, {"dy", dy}};
    if (target) args["target"] = *target;
    return call("notes.cloudDrop", args);
  }
};

TEST_F(CloudTest, CloudNotesAreThoseOfTheCloudAndTheListNotesAlsoShownThere) {
  const std::string unplaced = cloudNote("не на месте");
  const std::string placed = cloudNote("на месте", CloudPoint{-40, 900});
  const std::string list = note("список");
  const std::string alsoInCloud = note("и в облаке");
  onLoop([&] { return noteActions().setInCloud(alsoInCloud, true); });
  const std::string gone = cloudNote("удалена");
  onLoop([&] { return noteActions().remove(gone); });

  const json::value view = cloud();
  EXPECT_EQ(ids(view.at("notes")), (std::vector<std::string>{alsoInCloud, placed, unplaced})) << "newest first";
  EXPECT_EQ(at(placed), (CloudPoint{-40, 900}));
  EXPECT_EQ(at(unplaced), defaultCloudPosition(2, {220, 120})) << "an unplaced note stands by its index";
  EXPECT_EQ(view.at("item").at("width"), json::value(220));
  EXPECT_EQ(view.at("look").at("cardRadius"), json::value(12)) << "numbers never moved read as their defaults";
  EXPECT_EQ(view.at("linkStyle"), json::value("curveDashed"));
  (void)list;

  // The look sizes the items and moves the default places with them.
  onLoop([&] { return prefs->updatePreferences(json::object{{"cloudLook", json::object{{"view", "graph"}}}}); });
  settle();
  EXPECT_EQ(cloud().at("item").at("width"), json::value(28));
  EXPECT_EQ(at(unplaced), defaultCloudPosition(2, {28, 28}));
}

TEST_F(CloudTest, LinesJoinCloudNotesOnceAndSkipLinksThatLeftTheCloud) {
  const std::string plan = cloudNote("  PLAN ");
  const std::string a = cloudNote("a", std::nullopt, "see [[Plan|see plan]]");
  const std::string b = cloudNote("b", std::nullopt, "[[plan]] and [[a]] and [[b]] and [[nobody]]");
  const std::string outside = note("снаружи");
  const std::string gone = cloudNote("ушла");
  // a links to plan as well as naming it: one line, the stored one.
  onLoop([&] { return noteActions().link(a, plan); });
  onLoop([&] { return noteActions().link(plan, gone); });
  onLoop([&] { return noteActions().link(b, gone); });
  onLoop([&] { return noteActions().remove(gone); });
  // A link kept on a note whose target then left the cloud: stored, never drawn.
  onLoop([&] {
    return noteActions().update(b, json::object{{"linkedIds", json::array{json::value(outside)}}});
  });
  (void)outside;

  EXPECT_EQ(lines(), (std::vector<std::string>{a + ">" + plan, b + "~" + plan, b + "~" + a}));
  json::value view = cloud();
  EXPECT_EQ(item(view, plan).at("degree"), json::value(2));
  EXPECT_EQ(item(view, a).at("attached"), json::value("Прикреплена к «PLAN»"));
  EXPECT_EQ(item(view, b).at("attached"), json::value(nullptr)) << "a link out of the cloud pins to nothing";

  // Without double-bracket links only the stored line stays; with lines off the look still counts
  // what it does not draw (the page leaves the lines out).
  onLoop([&] { return prefs->updatePreferences(json::object{{"cloudLook", json::object{{"wikiLinks", false}}}}); });
  settle();
  EXPECT_EQ(lines(), (std::vector<std::string>{a + ">" + plan}));
  onLoop([&] { return prefs->updatePreferences(json::object{{"cloudLook", json::object{{"lines", false}}}}); });
  settle();
  view = cloud();
  EXPECT_EQ(item(view, plan).at("degree"), json::value(2));
  EXPECT_EQ(view.at("look").at("lines"), json::value(false));
}

TEST_F(CloudTest, ADropOntoANotePinsItBelowAndTheTargetCarriesItAfterwards) {
  const std::string target = cloudNote("цель", CloudPoint{100, 200});
  const std::string dragged = cloudNote("заметка", CloudPoint{600, 600});
  const std::string rider = cloudNote("попутчик", CloudPoint{700, 500});
  onLoop([&] { return noteActions().link(rider, dragged); });

  EXPECT_EQ(drop(dragged, -480, -350, target), json::value(json::object{{"ok", true}}));
  EXPECT_EQ(at(dragged), (CloudPoint{136, 200 + 120 + 36}));
  EXPECT_EQ(noteField(dragged, "linkedTo"), target);
  EXPECT_EQ(at(rider), (CloudPoint{700 - 464, 500 - 244})) << "what is pinned to the dragged note moves as far";
  EXPECT_EQ(item(cloud(), dragged).at("attached"), json::value("Прикреплена к «цель»"));

  // Dragging the target takes the whole chain along, by the offset.
  drop(target, 10, -20);
  EXPECT_EQ(at(target), (CloudPoint{110, 180}));
  EXPECT_EQ(at(dragged), (CloudPoint{146, 336}));
  EXPECT_EQ(at(rider), (CloudPoint{246, 236}));
  EXPECT_EQ(noteField(dragged, "linkedTo"), target) << "a plain move keeps the pin";

  // A note of the group is no target: dropping the target onto its rider only moves it.
  drop(target, 1, 1, rider);
  EXPECT_EQ(at(target), (CloudPoint{111, 181}));
  EXPECT_EQ(noteField(target, "linkedTo"), "null");
}

TEST_F(CloudTest, DropsAtTheCanvasEdgeAreClampedAndUnplacedNotesStartFromTheirDefaultPlace) {
  const std::string a = cloudNote("a");
  const std::string b = cloudNote("b", CloudPoint{999000, 0});
  onLoop([&] { return noteActions().link(b, a); });
  drop(a, 2e9, 15.6);
  // a stood at its default place (index 1) and ends on the edge; b, pinned to it, moves as far.
  const CloudPoint start = defaultCloudPosition(1, {220, 120});
  EXPECT_EQ(at(a), (CloudPoint{1000000 - 220, std::round(start.y + 15.6)}));
  EXPECT_EQ(at(b), (CloudPoint{1000000 - 220, std::round(start.y + 15.6) - start.y}));

  // A drop of a note that is gone or never was in the cloud changes nothing.
  const std::string listed = note("список");
  EXPECT_EQ(drop(listed, 5, 5), json::value(json::object{{"ok", false}}));
  EXPECT_EQ(noteField(listed, "cloudX"), "null");
  EXPECT_THROW(call("notes.cloudDrop", {{"id", a}, {"dx", "x"}, {"dy", 0}}), VorselError);
}

TEST_F(CloudTest, NewNotesUnderThePointerOrAtTheViewCentreStepAsideFromOthers) {
  const json::value under = call("notes.cloudCreate", {{"x", 500}, {"y", 300}, {"at", "pointer"}});
  const std::string first(under.at("id").as_string());
  EXPECT_EQ(at(first), (CloudPoint{390, 270}));
  EXPECT_EQ(noteField(first, "space"), "cloud");

  // The centre (1000, 1000) with a panel half-width of 100 left: (790, 940); a note already there
  // within 24 units sends the new one 36 right and 36 down, twice.
  cloudNote("there", CloudPoint{800, 930});
  cloudNote("next", CloudPoint{826, 976});
  const json::value centred = call("notes.cloudCreate", {{"x", 1000}, {"y", 1000}, {"at", "centre"}, {"shift", 100}});
  EXPECT_EQ(at(std::string(centred.at("id").as_string())), (CloudPoint{862, 1012}));

  const json::value edge = call("notes.cloudCreate", {{"x", -5e8}, {"y", 5e8}, {"at", "pointer"}});
  EXPECT_EQ(at(std::string(edge.at("id").as_string())), (CloudPoint{-1000000, 1000000 - 120}));
  EXPECT_THROW(call("notes.cloudCreate", {{"x", 0}, {"y", 0}, {"at", "corner"}}), VorselError);
}

}  // namespace
}  // namespace vorsel
