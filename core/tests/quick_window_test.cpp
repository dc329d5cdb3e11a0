// The quick-add window's side of the engine: the entity list the main window sends, the window's own
// store made equal to each list, and the chips under its entry.
#include "quick_window/quick_window.h"

#include "store/entity_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorsel {
namespace {

// Wraps makeRecord so that the change lists below can be written as literal JSON objects.
Record rec(json::object o) { return makeRecord(std::move(o)); }

// Builds one element of the list in the shape the window receives: the type name beside the whole
// entity.
json::value item(std::string_view type, json::object entity) { return json::object{{"type", type}, {"entity", std::move(entity)}}; }

// Reads entity.id from each element in list order, so a single comparison checks both which
// records are present and their order.
std::vector<std::string> idsOf(const json::array& list) {
  std::vector<std::string> ids;
  for (const json::value& v : list) ids.emplace_back(v.at("entity").at("id").as_string());
  return ids;
}

// Records are committed in a mixed order, but the list comes out as projects, then sections, then
// tags, then tasks. The undated task, the done task, both deleted records and the note are left
// out.
TEST(QuickContextList, HoldsLiveProjectsSectionsAndTagsThenDatedOpenTasks) {
  EntityStore store;
  const json::value deleted = "2026-05-01T00:00:00.000Z";
  std::vector<Change> changes{
      {EntityType::Task, "t-open", rec({{"id", "t-open"}, {"status", "open"}, {"dueDate", "2026-05-13"}})},
      {EntityType::Task, "t-undated", rec({{"id", "t-undated"}, {"status", "open"}, {"dueDate", nullptr}})},
      {EntityType::Task, "t-done", rec({{"id", "t-done"}, {"status", "done"}, {"dueDate", "2026-05-13"}})},
      {EntityType::Task, "t-gone", rec({{"id", "t-gone"}, {"status", "open"}, {"dueDate", "2026-05-13"}, {"deletedAt", deleted}})},
      {EntityType::Tag, "g1", rec({{"id", "g1"}, {"name", "work"}})},
      {EntityType::Section, "s1", rec({{"id", "s1"}, {"projectId", "p1"}, {"name", "Kitchen"}})},
      {EntityType::Project, "p1", rec({{"id", "p1"}, {"name", "Home"}})},
      {EntityType::Project, "p-gone", rec({{"id", "p-gone"}, {"name", "Old"}, {"deletedAt", deleted}})},
      {EntityType::Note, "n1", rec({{"id", "n1"}, {"title", "note"}})},
  };
  store.commit(changes);
  const json::array list = quickContextList(store);
  EXPECT_EQ(idsOf(list), (std::vector<std::string>{"p1", "s1", "g1", "t-open"}));
  EXPECT_EQ(list[0].at("type"), "project");
  EXPECT_EQ(list[3].at("type"), "task");
  // Each element carries the full record, not just its id.
  EXPECT_EQ(list[3].at("entity").at("dueDate"), "2026-05-13") << "the whole record goes along";
}

class QuickWindowParse : public ::testing::Test {
 protected:
  // Locale, today and the clock are fixed (En, 2026-05-13, 10:00), so that "tomorrow" resolves to
  // 2026-05-14 in every run. `store` is a member initialized before this constructor body runs, so
  // the environment is handed an existing store.
  QuickWindowParse() {
    QuickWindowEnvironment env{store, [] { return Locale::En; }, [] { return std::string("2026-05-13"); },
                               [] { return std::string("10:00"); }};
    // Calls are kept by name; calls.at throws for a name the window does not provide.
    for (EngineCall& c : quickWindowCalls(env)) calls.emplace(c.name, std::move(c.run));
  }

  json::value call(const std::string& name, json::object args) { return calls.at(name)(args); }

  // Sends the list the way the main window does and ignores the answer.
  void receive(json::array entities) { call("quickWindow.context", {{"entities", std::move(entities)}}); }

  json::object parse(const std::string& text) { return call("quickWindow.parse", {{"text", text}}).as_object(); }

  // Reduces each chip to "kind:label" so that order and text are checked in one comparison.
  std::vector<std::string> chips(const std::string& text) {
    std::vector<std::string> out;
    const json::object parsed = parse(text);
    for (const json::value& c : parsed.at("chips").as_array())
      out.push_back(std::string(c.at("kind").as_string()) + ":" + std::string(c.at("label").as_string()));
    return out;
  }

  // Shared with the environment, so tests can inspect how many entities the window holds.
  std::shared_ptr<QuickWindowStore> store = std::make_shared<QuickWindowStore>();
  std::map<std::string, std::function<json::value(const json::object&)>> calls;
};

TEST_F(QuickWindowParse, ReadsProjectsOnlyWhileTheLastListHoldsThem) {
  receive({item("project", {{"id", "p1"}, {"name", "Garden"}}), item("project", {{"id", "p2"}, {"name", "Work"}})});
  EXPECT_EQ(parse("weed beds @Garden").at("title"), "weed beds");
  // Each list replaces the store, so Garden disappears here and "@Garden" stays in the title as
  // plain text.
  receive({item("project", {{"id", "p2"}, {"name", "Work"}})});
  EXPECT_EQ(parse("weed beds @Garden").at("title"), "weed beds @Garden") << "a project the list no longer holds is gone";
  EXPECT_EQ(parse("report @Work").at("title"), "report");
}

TEST_F(QuickWindowParse, GivesTheFormItsStartingValuesAndTheProjectsToChooseFrom) {
  const json::value answer = call("quickWindow.context", {{"entities", json::array{
      item("project", {{"id", "p2"}, {"name", "Work"}, {"order", "b"}, {"color", "#3366ff"}}),
      item("project", {{"id", "p1"}, {"name", "Garden"}, {"order", "a"}}),
      item("project", {{"id", "p3"}, {"name", "Home"}, {"kind", "area"}, {"order", "c"}}),
      item("project", {{"id", "p4"}, {"name", "Old"}, {"archivedAt", 1}, {"order", "d"}})}}});
  // Projects are sorted by their order field (p1 "a" before p2 "b"), and a missing color comes
  // back as null. Area p3 and archived p4 are omitted.
  EXPECT_EQ(answer.at("projects"), json::parse(R"([{"id":"p1","name":"Garden","color":null},)"
                                               R"({"id":"p2","name":"Work","color":"#3366ff"}])"))
      << "projects in their order; areas and archived projects cannot take a task";
  // Today is fixed at 2026-05-13, so "tomorrow" gives 2026-05-14. The time goes into the values in
  // 24-hour form, 18:00, while its chip below shows "6:00 PM".
  const json::object values = parse("report @Work tomorrow at 6pm !1 ~45m").at("values").as_object();
  EXPECT_EQ(values.at("dueDate"), "2026-05-14");
  EXPECT_EQ(values.at("dateText"), "Tomorrow");
  EXPECT_EQ(values.at("dueTime"), "18:00");
  EXPECT_EQ(values.at("priority"), 1);
  EXPECT_EQ(values.at("projectId"), "p2");
  EXPECT_EQ(values.at("projectName"), "Work");
  EXPECT_EQ(values.at("durationMin"), 45);
  const json::object plain = parse("just words").at("values").as_object();
  EXPECT_EQ(plain.at("dueDate"), "2026-05-13") << "without a date the task is for today";
  EXPECT_EQ(plain.at("dateText"), "Today");
  EXPECT_TRUE(plain.at("dueTime").is_null() && plain.at("projectId").is_null() && plain.at("priority").is_null());
}

TEST_F(QuickWindowParse, SkipsItemsItCannotUseAndRefusesAListOfOtherThings) {
  // A note, a tag without an id and an element without an entity are all skipped, which leaves
  // only g1.
  receive({item("note", {{"id", "n1"}}), item("tag", {{"name", "no id"}}), json::object{{"type", "tag"}},
           item("tag", {{"id", "g1"}, {"name", "health"}})});
  EXPECT_EQ(store->size(), 1u);
  // An element that is not an object, entities that are not an array, and a parse call with no
  // text each raise instead of being skipped.
  EXPECT_THROW(receive({json::value("project")}), VorselError);
  EXPECT_THROW(call("quickWindow.context", {{"entities", "all"}}), VorselError);
  EXPECT_THROW(call("quickWindow.parse", {}), VorselError);
}

TEST_F(QuickWindowParse, ShowsChipsInTheirFixedOrder) {
  receive({item("tag", {{"id", "g1"}, {"name", "health"}})});
  // Typed in another order than the chips come.
  EXPECT_EQ(chips("#health run !!! every monday ~1h30m tomorrow at 6pm"),
            (std::vector<std::string>{"date:Tomorrow", "time:6:00 PM", "recurrence:every monday", "duration:1 h 30 min",
                                      "priority:!!!", "tag:#health"}));
  EXPECT_EQ(chips("call !!"), (std::vector<std::string>{"priority:!!"}));
  EXPECT_TRUE(chips("just words").empty());
  // Markers alone leave an empty title.
  EXPECT_EQ(parse("!!!").at("title"), "") << "no title, nothing to add";
}

}  // namespace
}  // namespace vorsel
