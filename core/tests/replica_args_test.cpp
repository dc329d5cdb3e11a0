// Argument schemas: what they accept, what they fill in, and the issues they report.
#include "replica/args.h"

#include <gtest/gtest.h>

namespace vorsel::args {
namespace {

json::value parse(std::string_view text) { return json::parse(text); }

// A reminder entry matches exactly one shape: minutes 0..10080 alone, or days 0..365 with a time.
// An entry with both minutes and days fits neither and is reported as "union".
const Schema& reminder() {
  static const Schema s = oneOf({
      object({{"minutes", integer().min(0).max(10080)}}),
      object({{"days", integer().min(0).max(365)}, {"time", time()}}),
  });
  return s;
}

// Declaration order is also the output order. Fields with orDefault are filled when missing; id,
// title and sortKey have no default and are required; daySortKey is optional and stays absent. The
// habit schedule is tagged by "kind" and stripped of keys its variant does not declare.
const Schema& taskCreate() {
  static const Schema s = object({
      {"id", id()},
      {"title", text().min(1).max(500)},
      {"description", text().max(50000).orDefault("")},
      {"projectId", id().nullable().orDefault(nullptr)},
      {"priority", integer().min(0).max(3).orDefault(0)},
      {"dueTz", timeZone().nullable().orDefault(nullptr)},
      {"color", colour().orDefault("ocean")},
      {"reminders", listOf(reminder()).max(10).orDefault(json::array())},
      {"recurrenceMode", enumOf({"schedule", "after_completion"}).orDefault("schedule")},
      {"tagIds", listOf(id()).max(2).orDefault(json::array())},
      {"sortKey", text().min(1).max(128)},
      {"daySortKey", text().min(1).max(128).optional()},
      {"habit", object({{"schedule", tagged("kind", {{"daily", object({})},
                                                     {"weekly", object({{"day", enumOf({"MO", "TU"})}})},
                                                     {"everyNDays", object({{"n", integer().min(2).max(30)}})}})
                                              .strip()},
                        {"start", date()}})
                    .nullable()
                    .orDefault(nullptr)},
  });
  return s;
}

// An update carries an id and a patch whose keys may be any non-empty subset of the declared ones.
const Schema& taskUpdate() {
  static const Schema s = object({
      {"id", id()},
      {"patch", patch({{"title", text().min(1).max(500)},
                       {"dueDate", date().nullable()},
                       {"dueTime", time().nullable()},
                       {"at", timestamp()},
                       {"done", boolean()}})},
  });
  return s;
}

// A well-formed id that id() accepts; the cases reuse it for id, projectId and tagIds.
constexpr const char* kId = "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b";

// Expects a VALIDATION_ERROR naming the method and returns its details. If the arguments are
// accepted instead, it records a failure and returns no details.
std::vector<ErrorDetail> detailsOf(const Schema& schema, const json::value& args) {
  try {
    validateArgs(schema, args, "task.test");
  } catch (const VorselError& e) {
    EXPECT_EQ(e.code(), "VALIDATION_ERROR");
    EXPECT_EQ(e.message(), "Invalid arguments for task.test");
    return e.details();
  }
  ADD_FAILURE() << "accepted " << json::serialize(args);
  return {};
}

// Input keys arrive out of order. The output follows the declaration, fills defaults, lowercases
// the colour, and stores priority 2.0 as the integer 2.
TEST(ArgSchemas, FillDefaultsInDeclarationOrderAndNormalise) {
  json::object in{{"sortKey", "a0"}, {"title", "Позвонить 😀"}, {"id", kId}, {"color", "#A1B2C3"},
                  {"priority", 2.0}};
  json::object out = validateArgs(taskCreate(), in, "task.create");
  EXPECT_EQ(json::serialize(out),
            std::string(R"({"id":")") + kId +
                R"(","title":"Позвонить 😀","description":"","projectId":null,"priority":2,)"
                R"("dueTz":null,"color":"#a1b2c3","reminders":[],"recurrenceMode":"schedule",)"
                R"("tagIds":[],"sortKey":"a0","habit":null})");
  EXPECT_TRUE(out.at("priority").is_int64());
}

// The weekly schedule's "extra" key is dropped, and 2024-02-29 is kept as a real leap day.
TEST(ArgSchemas, NestedValuesAreCheckedAndStripped) {
  json::object in{{"id", kId}, {"title", "t"}, {"sortKey", "a"},
                  {"reminders", parse(R"([{"minutes":15},{"days":1,"time":"09:00"}])")},
                  {"habit", parse(R"({"schedule":{"kind":"weekly","day":"MO","extra":1},"start":"2024-02-29"})")}};
  json::object out = validateArgs(taskCreate(), in, "task.create");
  EXPECT_EQ(json::serialize(out.at("habit")), R"({"schedule":{"kind":"weekly","day":"MO"},"start":"2024-02-29"})");
  EXPECT_EQ(out.at("reminders").as_array().size(), 2u);
}

TEST(ArgSchemas, ReportOneDetailPerIssueWithDottedPaths) {
  struct Case {
    const char* name;
    const char* args;
    std::vector<ErrorDetail> details;
  };
  const std::string id = kId;
  // Every case carries id and sortKey, so each row varies only the fields under test.
  const std::string base = R"("id":")" + id + R"(","sortKey":"a")";
  // One detail per issue, with dotted paths that include array indices such as tagIds.1. Issues
  // from several fields are all reported, in declaration order, as in the last row: id, title,
  // sortKey. priority 1.5 fails "integer" while "1" fails "type"; three tagIds exceed the maximum
  // of two.
  const std::vector<std::pair<std::string, std::vector<ErrorDetail>>> cases = {
      {"{" + base + "}", {{"title", "required"}}},
      {"{" + base + R"(,"title":""})", {{"title", "min"}}},
      {"{" + base + R"(,"title":")" + std::string(501, 'x') + "\"}", {{"title", "max"}}},
      {"{" + base + R"(,"title":"t","bogus":1,"other":2})", {{"bogus", "unknown"}, {"other", "unknown"}}},
      {"{" + base + R"(,"title":null})", {{"title", "type"}}},
      {"{" + base + R"(,"title":"t","priority":4})", {{"priority", "max"}}},
      {"{" + base + R"(,"title":"t","priority":1.5})", {{"priority", "integer"}}},
      {"{" + base + R"(,"title":"t","priority":"1"})", {{"priority", "type"}}},
      {"{" + base + R"(,"title":"t","projectId":"nope"})", {{"projectId", "id"}}},
      {"{" + base + R"(,"title":"t","dueTz":"Mars/Base"})", {{"dueTz", "time_zone"}}},
      {"{" + base + R"(,"title":"t","color":"#abc"})", {{"color", "colour"}}},
      {"{" + base + R"(,"title":"t","recurrenceMode":"sometimes"})", {{"recurrenceMode", "enum"}}},
      {"{" + base + R"(,"title":"t","tagIds":[")" + id + R"(","x"]})", {{"tagIds.1", "id"}}},
      {"{" + base + R"(,"title":"t","tagIds":[")" + id + R"(",")" + id + R"(",")" + id + R"("]})",
       {{"tagIds", "max"}}},
      {"{" + base + R"(,"title":"t","reminders":[{"minutes":5,"days":1}]})", {{"reminders.0", "union"}}},
      {"{" + base + R"(,"title":"t","reminders":[{"days":1,"time":"24:00"}]})", {{"reminders.0", "union"}}},
      {"{" + base + R"(,"title":"t","habit":{"schedule":{"kind":"hourly"},"start":"2023-02-29"}})",
       {{"habit.schedule.kind", "enum"}, {"habit.start", "date"}}},
      {"{" + base + R"(,"title":"t","habit":{"schedule":{"kind":"everyNDays","n":1},"start":"2024-01-01"}})",
       {{"habit.schedule.n", "min"}}},
      {"{" + base + R"(,"title":"t","habit":{"schedule":{},"start":"2024-01-01"}})",
       {{"habit.schedule.kind", "required"}}},
      {R"({"title":1,"sortKey":""})", {{"id", "required"}, {"title", "type"}, {"sortKey", "min"}}},
  };
  for (const auto& [args, details] : cases)
    EXPECT_EQ(detailsOf(taskCreate(), parse(args)), details) << args;
}

// A patch with dueDate set to null is kept as is, since dueDate is nullable. An empty patch,
// unknown keys, bad values, or a non-object at the top (path "") are each reported.
TEST(ArgSchemas, PatchesTakeAnySubsetButNotNone) {
  std::string head = std::string(R"({"id":")") + kId + R"(","patch":)";
  auto out = validateArgs(taskUpdate(), parse(head + R"({"dueDate":null}})"), "task.update");
  EXPECT_EQ(json::serialize(out.at("patch")), R"({"dueDate":null})");

  EXPECT_EQ(detailsOf(taskUpdate(), parse(head + "{}}")), (std::vector<ErrorDetail>{{"patch", "empty_patch"}}));
  EXPECT_EQ(detailsOf(taskUpdate(), parse(head + R"({"status":"done"}})")),
            (std::vector<ErrorDetail>{{"patch.status", "unknown"}}));
  // All three patch fields fail in one pass: "7:00" as a time, the +03:00 offset as a timestamp,
  // and 1 as a boolean.
  EXPECT_EQ(detailsOf(taskUpdate(), parse(head + R"({"dueTime":"7:00","at":"2024-01-01T00:00:00+03:00","done":1}})")),
            (std::vector<ErrorDetail>{{"patch.dueTime", "time"}, {"patch.at", "timestamp"}, {"patch.done", "type"}}));
  EXPECT_EQ(detailsOf(taskUpdate(), parse("[1]")), (std::vector<ErrorDetail>{{"", "type"}}));

  // validate reports through an issue list instead of throwing; the empty patch yields exactly one
  // issue.
  std::vector<Issue> issues;
  EXPECT_FALSE(taskUpdate().validate(parse(head + "{}}"), issues));
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].message, "Empty patch");
}

TEST(ArgSchemas, CustomChecksAndTextLengthInUtf16Units) {
  // Length is counted in UTF-16 units. The custom check adds its own code, tag_name, when a space
  // or # is present.
  Schema tagName = text().min(1).max(4).check("tag_name", "Tag name cannot contain spaces or #",
                                              [](const json::value& v) {
                                                std::string_view s = v.get_string();
                                                return s.find_first_of(" #") == std::string_view::npos;
                                              });
  Schema args = object({{"name", tagName}});
  // Four UTF-16 units: two Cyrillic letters and one character outside the basic plane.
  EXPECT_NO_THROW(validateArgs(args, parse(R"({"name":"до😀"})"), "tag.create"));
  // Three Cyrillic letters plus one surrogate pair make five units, one over the maximum of four.
  EXPECT_EQ(detailsOf(args, parse(R"({"name":"дом😀"})")), (std::vector<ErrorDetail>{{"name", "max"}}));
  EXPECT_EQ(detailsOf(args, parse(R"({"name":"a b"})")), (std::vector<ErrorDetail>{{"name", "tag_name"}}));
}

}  // namespace
}  // namespace vorsel::args
