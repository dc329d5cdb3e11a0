// Tags: derived ids, create-or-revive, names, and a task's tag list.
#include "domain_mutations_support.h"

#include "model/ids.h"
#include "model/schemas.h"

namespace vorsel {
namespace {

using testing::field;
using testing::uid;

// Works with tags by name: ids are derived from the workspace and the name, never taken from uid.
class Tags : public testing::MutationsTest {
 protected:
  // Defaults are id, name and sortKey "a0". Entries in `extra` are written over them, so extra can
  // also replace any of the three.
  void createTag(const std::string& name, json::object extra = {}) {
    json::object a{{"id", tagId(testing::kWorkspace, name)}, {"name", name}, {"sortKey", "a0"}};
    for (auto& [k, v] : extra) a[k] = v;
    run("tag.create", std::move(a));
  }
  // Looks up by derived id, so tag("work") also finds a tag created as "Work" or "#Work".
  Record tag(const std::string& name) { return store().get(EntityType::Tag, tagId(testing::kWorkspace, name)); }
};

TEST_F(Tags, TheSameNameIsOneTagThatRevivesAfterDeletion) {
  createTag("work", {{"color", "#A1B2C3"}});
  const std::string id = tagId(testing::kWorkspace, "work");
  // The derivation ignores a leading '#' and letter case, so both spellings give one id.
  EXPECT_EQ(tagId(testing::kWorkspace, "#Work"), id);
  Record first = tag("work");
  // The hex color is stored lowercased, and the stored record still passes checkRecord.
  EXPECT_EQ(field(first, "color"), "#a1b2c3");
  EXPECT_TRUE(checkRecord(EntityType::Tag, *first).empty());

  createTag("Work");  // live: nothing happens, the first spelling stays
  EXPECT_EQ(tag("work"), first);

  // Deletion keeps the record, which is no longer live. A create under the same id then revives it
  // instead of failing.
  run("tag.delete", {{"id", id}});
  EXPECT_FALSE(isLive(tag("work")));
  createTag("Work");
  Record revived = tag("work");
  EXPECT_TRUE(isLive(revived));
  // The revived tag keeps the stored spelling "work" rather than the new "Work", while updatedAt
  // moves to the time of the revival.
  EXPECT_EQ(field(revived, "name"), "work");
  EXPECT_EQ(field(revived, "updatedAt"), now());
}

TEST_F(Tags, NamesAreCheckedAndAnIdHeldByAnotherNameIsRefused) {
  createTag("дом");
  // The id derived from "дом" with the name "сад" is refused as a validation error on "id" with
  // rule "unique", not as a conflict.
  VorselError e = failure("tag.create", {{"id", tagId(testing::kWorkspace, "дом")}, {"name", "сад"}, {"sortKey", "a"}});
  EXPECT_EQ(e.code(), codes::kValidation);
  EXPECT_EQ(e.message(), "Tag id is already used by another tag");
  EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{"id", "unique"}}));

  // An empty name has its own message and rule "required", unlike the generic message the cases
  // below get.
  e = failure("tag.create", {{"id", uid(1)}, {"name", ""}, {"sortKey", "a"}});
  EXPECT_EQ(e.message(), "Tag name cannot be empty");
  EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{"name", "required"}}));

  struct Case {
    std::string name;
    const char* rule;
  };
  // A space, a '#', a '№' sign or a leading space breaks rule tag_name. A name of 51 characters
  // breaks "max" instead.
  const Case cases[] = {{"two words", "tag_name"}, {"#work", "tag_name"}, {"№1", "tag_name"},
                        {" work", "tag_name"}, {std::string(51, 'a'), "max"}};
  for (const auto& c : cases) {
    e = failure("tag.create", {{"id", uid(1)}, {"name", c.name}, {"sortKey", "a"}});
    EXPECT_EQ(e.message(), "Invalid arguments for tag.create") << c.name;
    EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{"name", c.rule}})) << c.name;
  }
  // Errors inside a patch are reported under "patch." plus the field name.
  e = failure("tag.update", {{"id", tagId(testing::kWorkspace, "дом")}, {"patch", {{"name", "a b"}}}});
  EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{"patch.name", "tag_name"}}));

  // Renaming to another case of the same name keeps the id, so the lookup by "дом" still finds the
  // tag, now called "Дом".
  run("tag.update", {{"id", tagId(testing::kWorkspace, "дом")}, {"patch", {{"name", "Дом"}, {"color", "moss"}}}});
  EXPECT_EQ(field(tag("дом"), "name"), "Дом");
  EXPECT_EQ(field(tag("дом"), "color"), "moss");
}

TEST_F(Tags, ATaskHoldsAtMostTwentyTags) {
  addTask(1);
  // 21 tags, so one is left for the attempt past the limit of 20.
  for (int i = 0; i < 21; ++i) createTag("t" + std::to_string(i));
  const std::string ws = testing::kWorkspace;
  for (int i = 0; i < 20; ++i) run("task.addTag", {{"id", uid(1)}, {"tagId", tagId(ws, "t" + std::to_string(i))}});
  EXPECT_EQ(task(1)->at("tagIds").as_array().size(), 20u);

  VorselError e = failure("task.addTag", {{"id", uid(1)}, {"tagId", tagId(ws, "t20")}});
  EXPECT_EQ(e.code(), codes::kValidation);
  EXPECT_EQ(e.message(), "A task can have at most 20 tags");
  EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{"tagIds", "max"}}));

  // Already there, or no such tag: nothing happens, even at the limit.
  auto before = testing::contents(store());
  // A tag already on the task and an id with no tag behind it are both accepted without change,
  // even with 20 tags already held.
  run("task.addTag", {{"id", uid(1)}, {"tagId", tagId(ws, "t3")}});
  run("task.addTag", {{"id", uid(1)}, {"tagId", uid(77)}});
  EXPECT_EQ(testing::contents(store()), before);

  run("task.removeTag", {{"id", uid(1)}, {"tagId", tagId(ws, "t3")}});
  // The second removal finds nothing to remove and is accepted, so the count drops only once, from
  // 20 to 19.
  run("task.removeTag", {{"id", uid(1)}, {"tagId", tagId(ws, "t3")}});
  const json::array& ids = task(1)->at("tagIds").as_array();
  EXPECT_EQ(ids.size(), 19u);
  // Order is kept: with t3 gone, t4 moves from index 4 to index 3.
  EXPECT_EQ(ids[3], json::value(tagId(ws, "t4")));
}

TEST_F(Tags, ADeletedTagStaysOnItsTasksAndCanStillBeAdded) {
  createTag("a");
  createTag("b");
  const std::string a = tagId(testing::kWorkspace, "a");
  const std::string b = tagId(testing::kWorkspace, "b");
  // The task carries tag a from creation, before either tag is deleted.
  addTask(1, {{"tagIds", json::array{a}}});
  run("tag.delete", {{"id", a}});
  run("tag.delete", {{"id", b}});
  EXPECT_EQ(field(task(1), "tagIds"), json::serialize(json::array{a}));
  run("task.addTag", {{"id", uid(1)}, {"tagId", b}});
  // A deleted tag stays in tagIds, and a deleted tag can still be added; it is appended after the
  // existing ones.
  EXPECT_EQ(field(task(1), "tagIds"), json::serialize(json::array{a, b}));
}

}  // namespace
}  // namespace vorsel
