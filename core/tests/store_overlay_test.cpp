/*
 * These tests cover WriteOverlay and NestedOverlay, layers that record puts and removes over an
 * EntityStore or any MutationStoreView. Reads through get, list and scan answer as if those writes
 * were already applied, while the store below stays unchanged until commit or flushTo. Tests check
 * that overlay reads follow the store's order rules, that touched keys and changes keep
 * first-write order, that puts need a text id, and that a nested overlay flushes in its own
 * first-write order or vanishes unflushed. The last test stacks an overlay on a view that copies
 * records on every read, so records must be matched by id.
 */
#include "model/errors.h"
#include "store/entity_store.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

using T = EntityType;
using Ids = std::vector<std::string>;

Record task(std::string_view id, json::value parentId, std::string_view title = "") {
  // parentId is a json::value, so a test can pass null as well as a text.
  return makeRecord(json::object{{"id", id}, {"parentId", parentId}, {"title", title}});
}

Ids ids(const std::vector<Record>& records) {
  Ids out;
  for (const auto& r : records) out.emplace_back(textOr(*r, "id"));
  return out;
}

// A store holding tasks a, b, c under parent P and d under Q.
class StoreOverlay : public ::testing::Test {
 protected:
  StoreOverlay() {
    // One batch, so the store starts at version 1 and the task type version is 1 as well.
    store.commit(std::vector{Change{T::Task, "a", task("a", "P")}, Change{T::Task, "b", task("b", "P")},
                             Change{T::Task, "c", task("c", "P")}, Change{T::Task, "d", task("d", "Q")}});
  }
  EntityStore store;
};

TEST_F(StoreOverlay, ReadsSeeOwnWritesBeforeCommit) {
  WriteOverlay overlay(store);
  overlay.put(T::Task, task("b", "Q", "moved"));
  overlay.put(T::Task, task("e", "P"));
  overlay.remove(T::Task, "a");

  EXPECT_EQ(textOr(*overlay.get(T::Task, "b"), "title"), "moved");
  EXPECT_EQ(overlay.get(T::Task, "a"), nullptr);
  // A record the overlay has not touched is the very object the store returns, compared as
  // pointers.
  EXPECT_EQ(overlay.get(T::Task, "d"), store.get(T::Task, "d"));  // read through
  // b left P for Q (added after d); a is removed; e is new under P.
  EXPECT_EQ(ids(overlay.list(T::Task, "parentId", "P")), (Ids{"c", "e"}));
  // b changed its parentId to Q, so it joins that entry after d, just as a store commit would
  // place it.
  EXPECT_EQ(ids(overlay.list(T::Task, "parentId", "Q")), (Ids{"d", "b"}));
  // Replaced records keep their place, new ones come last, removals drop out.
  EXPECT_EQ(ids(overlay.scan(T::Task)), (Ids{"b", "c", "d", "e"}));
  // scan hands out the overlay's own record for b, the same object that get returns.
  EXPECT_EQ(overlay.scan(T::Task)[0], overlay.get(T::Task, "b"));

  // The store has seen nothing yet.
  EXPECT_NE(store.get(T::Task, "a"), nullptr);
  EXPECT_EQ(ids(store.list(T::Task, "parentId", "P")), (Ids{"a", "b", "c"}));
  EXPECT_EQ(store.getVersion(), 1u);
}

TEST_F(StoreOverlay, ListAppliesWritesOfTheListedTypeOnly) {
  WriteOverlay overlay(store);
  overlay.put(T::Note, makeRecord(json::object{{"id", "a"}, {"projectId", "P"}}));
  // The note put under id "a" does not affect the task list: overlay writes are keyed by type as
  // well as id.
  EXPECT_EQ(ids(overlay.list(T::Task, "parentId", "P")), (Ids{"a", "b", "c"}));
  EXPECT_EQ(ids(overlay.list(T::Note, "projectId", "P")), (Ids{"a"}));
  // A rewrite that keeps the value keeps the place.
  overlay.put(T::Task, task("a", "P", "renamed"));
  EXPECT_EQ(ids(overlay.list(T::Task, "parentId", "P")), (Ids{"a", "b", "c"}));
  // Fields the store does not index list nothing here either.
  EXPECT_TRUE(overlay.list(T::Task, "title", "renamed").empty());
}

TEST_F(StoreOverlay, KeysAndChangesFollowFirstWriteOrder) {
  WriteOverlay overlay(store);
  overlay.put(T::Task, task("c", "P", "1"));
  overlay.remove(T::Tag, "g");
  overlay.put(T::Task, task("a", "P"));
  overlay.put(T::Task, task("c", "P", "2"));  // keeps its first place, latest value wins
  // Keys are written as type:id. The removal of a tag that never existed is still recorded, and
  // the second put of c keeps c in first place.
  EXPECT_EQ(overlay.touchedKeys(), (Ids{"task:c", "tag:g", "task:a"}));
  const auto& changes = overlay.changes();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].id, "c");
  EXPECT_EQ(textOr(*changes[0].entity, "title"), "2");
  EXPECT_EQ(changes[1].type, T::Tag);
  EXPECT_EQ(changes[1].entity, nullptr);
}

TEST_F(StoreOverlay, CommitIsOneBatch) {
  int calls = 0;
  // The callback counts notifications so the test can show that commit notifies once.
  Subscription sub(store.subscribe([&] { ++calls; }));
  WriteOverlay overlay(store);
  overlay.put(T::Task, task("a", "Q"));
  overlay.remove(T::Task, "b");
  overlay.put(T::Note, makeRecord(json::object{{"id", "n"}}));
  overlay.commit();
  // One commit of three changes gives one notification and one version step. It touches both the
  // task and the note types.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(store.getVersion(), 2u);
  EXPECT_EQ(store.getTypeVersion(T::Task), 2u);
  EXPECT_EQ(store.getTypeVersion(T::Note), 1u);
  EXPECT_EQ(ids(store.list(T::Task, "parentId", "Q")), (Ids{"d", "a"}));
  EXPECT_FALSE(store.has(T::Task, "b"));

  WriteOverlay nothing(store);
  // Committing an empty overlay neither notifies nor bumps the version.
  nothing.commit();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(store.getVersion(), 2u);
}

TEST_F(StoreOverlay, PutNeedsATextId) {
  WriteOverlay overlay(store);
  EXPECT_THROW(overlay.put(T::Task, makeRecord(json::object{{"title", "x"}})), VorselError);
  EXPECT_THROW(overlay.put(T::Task, makeRecord(json::object{{"id", 5}})), VorselError);
  EXPECT_THROW(overlay.put(T::Task, nullptr), VorselError);
  // Each rejected put leaves nothing behind, so the overlay is still empty.
  EXPECT_TRUE(overlay.empty());
}

TEST_F(StoreOverlay, NestedOverlayReadsThroughAndFlushesInFirstWriteOrder) {
  WriteOverlay outer(store);
  outer.put(T::Task, task("a", "Q"));

  NestedOverlay inner(outer);
  EXPECT_EQ(textOr(*inner.get(T::Task, "a"), "parentId"), "Q");
  inner.put(T::Task, task("x", "P"));
  inner.remove(T::Task, "c");
  inner.put(T::Task, task("b", "Q"));
  inner.put(T::Task, task("x", "Q", "again"));
  // x was put under P and then rewritten under Q, so P lists nothing: a moved away in outer, c was
  // removed, and b moved to Q.
  EXPECT_EQ(ids(inner.list(T::Task, "parentId", "P")), Ids{});
  // d comes from the store, a from outer, then x and b in the order they entered Q inside inner.
  EXPECT_EQ(ids(inner.list(T::Task, "parentId", "Q")), (Ids{"d", "a", "x", "b"}));
  EXPECT_EQ(ids(inner.scan(T::Task)), (Ids{"a", "b", "d", "x"}));
  // Nothing reaches the outer overlay before the flush.
  EXPECT_EQ(outer.touchedKeys(), (Ids{"task:a"}));

  WriteOverlay fresh(store);
  inner.flushTo(fresh);
  // flushTo copies the writes in inner's first-write order and leaves inner unchanged, so the same
  // writes can be flushed again into outer below.
  EXPECT_EQ(fresh.touchedKeys(), (Ids{"task:x", "task:c", "task:b"}));
  EXPECT_EQ(textOr(*fresh.get(T::Task, "x"), "title"), "again");
  EXPECT_EQ(fresh.get(T::Task, "c"), nullptr);

  inner.flushTo(outer);
  EXPECT_EQ(outer.touchedKeys(), (Ids{"task:a", "task:x", "task:c", "task:b"}));
  EXPECT_EQ(ids(outer.list(T::Task, "parentId", "Q")), (Ids{"d", "a", "x", "b"}));
}

TEST_F(StoreOverlay, DroppedNestedOverlayLeavesNoTrace) {
  WriteOverlay outer(store);
  {
    NestedOverlay failed(outer);
    failed.remove(T::Task, "a");
    failed.put(T::Task, task("z", "P"));
  }
  // A nested overlay destroyed without flushTo leaves the outer overlay untouched.
  EXPECT_TRUE(outer.empty());
  EXPECT_EQ(ids(outer.scan(T::Task)), (Ids{"a", "b", "c", "d"}));
}

// A handler written against the view behaves the same on a top-level and a nested overlay.
void reparentAll(MutationStoreView& view, std::string_view from, std::string_view to) {
  // list returns a vector by value, so the puts inside the loop cannot disturb the iteration.
  for (const Record& r : view.list(T::Task, "parentId", from)) {
    json::object next = *r;
    next["parentId"] = to;
    view.put(T::Task, makeRecord(std::move(next)));
  }
}

TEST_F(StoreOverlay, HandlersRunAlikeOnEitherOverlay) {
  WriteOverlay top(store);
  reparentAll(top, "P", "R");

  WriteOverlay outer(store);
  NestedOverlay nested(outer);
  reparentAll(nested, "P", "R");

  // Both the resulting entries and the touched keys must be identical for the two overlays.
  EXPECT_EQ(ids(top.list(T::Task, "parentId", "R")), ids(nested.list(T::Task, "parentId", "R")));
  EXPECT_EQ(top.touchedKeys(), nested.touchedKeys());
  nested.flushTo(outer);
  outer.commit();
  EXPECT_EQ(ids(store.list(T::Task, "parentId", "R")), (Ids{"a", "b", "c"}));
}

// A view that builds a fresh object on every read, as storage reading rows from a database would.
// Overlays stacked on it must match records by id, not by object.
class CopyingView : public MutationStoreView {
 public:
  // Every read returns a fresh copy made by makeRecord, so no two reads share an object. put
  // appends without replacing, remove is ignored, and list honours isIndexedField like the store
  // does.
  Record get(EntityType type, std::string_view id) const override {
    for (const auto& [t, r] : rows_)
      if (t == type && textOr(*r, "id") == id) return makeRecord(*r);
    return nullptr;
  }
  std::vector<Record> list(EntityType type, std::string_view field, const FieldValue& value) const override {
    std::vector<Record> out;
    for (const auto& [t, r] : rows_)
      if (t == type && isIndexedField(type, field) && value.matches(*r, field)) out.push_back(makeRecord(*r));
    return out;
  }
  std::vector<Record> scan(EntityType type) const override {
    std::vector<Record> out;
    for (const auto& [t, r] : rows_)
      if (t == type) out.push_back(makeRecord(*r));
    return out;
  }
  void put(EntityType type, Record record) override { rows_.emplace_back(type, std::move(record)); }
  void remove(EntityType, std::string_view) override {}

 private:
  std::vector<std::pair<EntityType, Record>> rows_;
};

TEST(StoreOverlayOverStorage, WritesMatchRecordsBelowById) {
  CopyingView below;
  below.put(T::Task, task("a", "P"));
  below.put(T::Task, task("b", "P"));
  NestedOverlay overlay(below);
  overlay.put(T::Task, task("a", "Q"));
  overlay.remove(T::Task, "b");
  overlay.put(T::Task, task("c", "P"));
  // a was replaced in place by matching its id, not its object; b is removed; c is new and goes
  // last.
  EXPECT_EQ(ids(overlay.scan(T::Task)), (Ids{"a", "c"}));
  EXPECT_EQ(textOr(*overlay.scan(T::Task)[0], "parentId"), "Q");
  // a moved to Q and b is removed, so only the new c is listed under P.
  EXPECT_EQ(ids(overlay.list(T::Task, "parentId", "P")), (Ids{"c"}));
}

}  // namespace
}  // namespace vorsel
