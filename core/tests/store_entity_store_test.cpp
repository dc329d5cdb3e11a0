/*
 * These tests cover the in-memory EntityStore: a table of JSON records per type, keyed by id,
 * changed through batches of Change in which a null entity means removal. The tests pin down table
 * order, where a replacement keeps its place and a removal followed by a store goes to the end.
 * They also cover the per-field indexes queried by list on a fixed set of (type, field) pairs, and
 * the global and per-type version counters that rise once per non-empty commit. Other tests cover
 * how listeners behave when they unsubscribe, subscribe, commit or destroy the store during a
 * notification. The last test checks all of these order rules against a plain model under random
 * batches.
 */
#include "store/entity_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace vorsel {
namespace {

using T = EntityType;

// id is set first and the extra fields are copied after it, so a field named id in fields would
// replace it.
Record rec(std::string_view id, json::object fields = {}) {
  json::object o;
  o["id"] = id;
  for (auto& kv : fields) o[kv.key()] = kv.value();
  return makeRecord(std::move(o));
}

Change put(T type, std::string_view id, json::object fields = {}) {
  return Change{type, std::string(id), rec(id, std::move(fields))};
}
// A null entity is how a Change asks for removal.
Change drop(T type, std::string_view id) { return Change{type, std::string(id), nullptr}; }

std::vector<std::string> ids(const std::vector<Record>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.emplace_back(textOr(*r, "id"));
  return out;
}

using Ids = std::vector<std::string>;

TEST(EntityStore, TableOrderIsFirstStoreOrderAndSurvivesReplacement) {
  EntityStore store;
  store.commit(std::vector{put(T::Tag, "a"), put(T::Tag, "b"), put(T::Tag, "c")});
  store.commit(std::vector{put(T::Tag, "b", {{"name", "B"}})});
  EXPECT_EQ(ids(store.all(T::Tag)), (Ids{"a", "b", "c"}));
  EXPECT_EQ(textOr(*store.get(T::Tag, "b"), "name"), "B");

  // Removed and stored again: to the end, even inside one batch.
  store.commit(std::vector{drop(T::Tag, "a")});
  store.commit(std::vector{put(T::Tag, "a")});
  // A removal and a store of the same id inside one batch still send b to the end, giving c, a, b.
  store.commit(std::vector{drop(T::Tag, "b"), put(T::Tag, "b")});
  EXPECT_EQ(ids(store.all(T::Tag)), (Ids{"c", "a", "b"}));
  EXPECT_EQ(store.size(T::Tag), 3u);
  EXPECT_TRUE(store.has(T::Tag, "a"));
  EXPECT_FALSE(store.has(T::Task, "a"));  // tables are per type
  EXPECT_EQ(store.get(T::Tag, "zzz"), nullptr);
}

TEST(EntityStore, DeletedRecordsStayUntilRemoved) {
  EntityStore store;
  // deletedAt is just a field to the store: the record stays visible to has and in its index until
  // a Change removes it.
  store.commit(std::vector{put(T::Task, "t", {{"projectId", "p"}, {"deletedAt", "2024-01-01T00:00:00.000Z"}})});
  EXPECT_TRUE(store.has(T::Task, "t"));
  EXPECT_EQ(ids(store.list(T::Task, "projectId", "p")), (Ids{"t"}));
  store.commit(std::vector{drop(T::Task, "t")});
  EXPECT_FALSE(store.has(T::Task, "t"));
  EXPECT_TRUE(store.list(T::Task, "projectId", "p").empty());
}

TEST(EntityStore, IndexesFollowFieldChanges) {
  EntityStore store;
  store.commit(std::vector{
      put(T::Task, "t1", {{"projectId", "p1"}, {"sectionId", "s1"}, {"parentId", nullptr}}),
      put(T::Task, "t2", {{"projectId", "p1"}, {"sectionId", nullptr}, {"parentId", nullptr}}),
      put(T::Task, "t3", {{"projectId", nullptr}}),
      put(T::Task, "t4"),  // no indexed fields at all
  });

  // Moving a task to another project.
  store.commit(std::vector{put(T::Task, "t1", {{"projectId", "p2"}, {"sectionId", "s1"}, {"parentId", nullptr}})});
  EXPECT_EQ(ids(store.list(T::Task, "projectId", "p1")), (Ids{"t2"}));
  EXPECT_EQ(ids(store.list(T::Task, "projectId", "p2")), (Ids{"t1"}));

  // A section id turning null moves the task to the null entry; null is a value, absence is not.
  store.commit(std::vector{put(T::Task, "t1", {{"projectId", "p2"}, {"sectionId", nullptr}, {"parentId", nullptr}})});
  EXPECT_TRUE(store.list(T::Task, "sectionId", "s1").empty());
  // t2 entered the null sectionId entry at the first commit, and t1 only at the one just above, so
  // t2 comes first.
  EXPECT_EQ(ids(store.list(T::Task, "sectionId", nullptr)), (Ids{"t2", "t1"}));
  EXPECT_EQ(ids(store.list(T::Task, "projectId", nullptr)), (Ids{"t3"}));
  // t1 and t2 were null in parentId from the start and were rewritten with the same value, so they
  // keep their original order.
  EXPECT_EQ(ids(store.list(T::Task, "parentId", json::value(nullptr))), (Ids{"t1", "t2"}));

  // Dropping the field leaves the index; removing the record leaves every index.
  store.commit(std::vector{put(T::Task, "t3")});
  EXPECT_TRUE(store.list(T::Task, "projectId", nullptr).empty());
  store.commit(std::vector{drop(T::Task, "t2")});
  EXPECT_EQ(ids(store.list(T::Task, "sectionId", nullptr)), (Ids{"t1"}));
  EXPECT_TRUE(store.list(T::Task, "projectId", "p1").empty());
}

TEST(EntityStore, ListKeepsTheOrderIdsEnteredTheEntry) {
  EntityStore store;
  store.commit(std::vector{put(T::Note, "n1", {{"projectId", "p"}}), put(T::Note, "n2", {{"projectId", "p"}}),
                           put(T::Note, "n3", {{"projectId", "p"}})});
  // Rewriting with the same value keeps the place; leaving and coming back goes last.
  store.commit(std::vector{put(T::Note, "n1", {{"projectId", "p"}, {"title", "x"}})});
  store.commit(std::vector{put(T::Note, "n2", {{"projectId", "q"}})});
  store.commit(std::vector{put(T::Note, "n2", {{"projectId", "p"}})});
  // n1 was rewritten with the same value and keeps its place; n2 left for q and came back, so it
  // goes last. Table order is still n1, n2, n3, because replacement never moves a row in the
  // table.
  EXPECT_EQ(ids(store.list(T::Note, "projectId", "p")), (Ids{"n1", "n3", "n2"}));
  EXPECT_EQ(ids(store.all(T::Note)), (Ids{"n1", "n2", "n3"}));
}

TEST(EntityStore, OnlyTheFixedFieldsAreIndexed) {
  EntityStore store;
  store.commit(std::vector{put(T::Tag, "g", {{"name", "x"}}), put(T::Project, "p", {{"parentId", "root"}}),
                           put(T::Section, "s", {{"projectId", "p"}}),
                           put(T::TaskCompletion, "c", {{"taskId", "t"}, {"projectId", "p"}})});
  // A field that is not indexed for the type lists nothing, even though the record holds a
  // matching value. The same field name can be indexed for one type and not for another, as
  // projectId shows.
  EXPECT_TRUE(store.list(T::Tag, "name", "x").empty());
  EXPECT_TRUE(store.list(T::TaskCompletion, "projectId", "p").empty());
  EXPECT_EQ(ids(store.list(T::Project, "parentId", "root")), (Ids{"p"}));
  EXPECT_EQ(ids(store.list(T::Section, "projectId", "p")), (Ids{"s"}));
  EXPECT_EQ(ids(store.list(T::TaskCompletion, "taskId", "t")), (Ids{"c"}));
}

TEST(EntityStore, NonTextValuesAreKeptApartFromTexts) {
  EntityStore store;
  // The number 1 and the text "1" are separate index keys. When num changes to "1", it joins the
  // text entry after txt.
  store.commit(std::vector{put(T::Task, "num", {{"projectId", 1}}), put(T::Task, "txt", {{"projectId", "1"}})});
  EXPECT_EQ(ids(store.list(T::Task, "projectId", "1")), (Ids{"txt"}));
  json::value one = 1;
  EXPECT_EQ(ids(store.list(T::Task, "projectId", one)), (Ids{"num"}));
  store.commit(std::vector{put(T::Task, "num", {{"projectId", "1"}})});
  EXPECT_EQ(ids(store.list(T::Task, "projectId", "1")), (Ids{"txt", "num"}));
  EXPECT_TRUE(store.list(T::Task, "projectId", one).empty());
}

TEST(EntityStore, VersionsCountCommitsPerType) {
  EntityStore store;
  int calls = 0;
  auto unsubscribe = store.subscribe([&] { ++calls; });
  EXPECT_EQ(store.getVersion(), 0u);

  // An empty batch changes no version and notifies no listener.
  store.commit(std::vector<Change>{});
  EXPECT_EQ(store.getVersion(), 0u);
  EXPECT_EQ(calls, 0);

  store.commit(std::vector{put(T::Note, "n1"), put(T::Note, "n2"), put(T::Note, "n3")});
  EXPECT_EQ(store.getVersion(), 1u);
  EXPECT_EQ(store.getTypeVersion(T::Note), 1u);  // once per type, however many changes
  EXPECT_EQ(store.getTypeVersion(T::Task), 0u);
  EXPECT_EQ(calls, 1);

  // The removal of a missing tag still counts as a commit that touches the tag type, so that
  // version goes to 1. getTypeVersion also accepts a type name, which gives 0 for a type with no
  // commits.
  store.commit(std::vector{put(T::Task, "t"), put(T::Note, "n1"), drop(T::Tag, "missing")});
  EXPECT_EQ(store.getVersion(), 2u);
  EXPECT_EQ(store.getTypeVersion(T::Task), 1u);
  EXPECT_EQ(store.getTypeVersion(T::Note), 2u);
  EXPECT_EQ(store.getTypeVersion("tag"), 1u);
  EXPECT_EQ(store.getTypeVersion("project"), 0u);
  EXPECT_EQ(store.getTypeVersion("habit"), 0u);
  EXPECT_EQ(calls, 2);
  unsubscribe();
}

TEST(EntityStore, ListenersRunOnceAfterTheWholeBatch) {
  EntityStore store;
  std::vector<std::size_t> sizesSeen;
  auto unsubscribe = store.subscribe([&] { sizesSeen.push_back(store.size(T::Task)); });
  store.commit(std::vector{put(T::Task, "a"), put(T::Task, "b"), put(T::Task, "c")});
  EXPECT_EQ(sizesSeen, (std::vector<std::size_t>{3}));
  unsubscribe();
  // Calling the same Unsubscribe a second time changes nothing.
  unsubscribe();  // twice is harmless
  store.commit(std::vector{put(T::Task, "d")});
  EXPECT_EQ(sizesSeen.size(), 1u);
}

TEST(EntityStore, ListenersMayUnsubscribeAndSubscribeWhileNotified) {
  EntityStore store;
  std::vector<std::string> calls;
  EntityStore::Unsubscribe first, second, third, late;
  // first removes itself and third while the round is running. third is skipped in that same
  // round, and late, added during the round, first runs at the next commit. So round two calls
  // only second and late.
  first = store.subscribe([&] {
    calls.push_back("first");
    first();   // itself
    third();   // one not yet run in this round
    late = store.subscribe([&] { calls.push_back("late"); });
  });
  second = store.subscribe([&] { calls.push_back("second"); });
  third = store.subscribe([&] { calls.push_back("third"); });

  store.commit(std::vector{put(T::Task, "a")});
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
  calls.clear();
  store.commit(std::vector{put(T::Task, "b")});
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "late"}));
  second();
  late();
}

TEST(EntityStore, ListenerMayCommitWhileNotified) {
  EntityStore store;
  std::vector<std::uint64_t> versionsSeen;
  // The has check stops the recursion: the nested commit notifies first again, which now finds
  // follow-up and commits nothing.
  auto first = store.subscribe([&] {
    if (!store.has(T::Note, "follow-up")) store.commit(std::vector{put(T::Note, "follow-up")});
  });
  auto second = store.subscribe([&] { versionsSeen.push_back(store.getVersion()); });
  store.commit(std::vector{put(T::Task, "a")});
  // The nested commit notifies at once; the outer round then carries on with the later state.
  EXPECT_EQ(versionsSeen, (std::vector<std::uint64_t>{2, 2}));
  first();
  second();
}

// The Unsubscribe outlives the store; calling it afterwards must do nothing.
TEST(EntityStore, UnsubscribingAfterTheStoreIsGoneDoesNothing) {
  EntityStore::Unsubscribe unsubscribe;
  {
    EntityStore store;
    unsubscribe = store.subscribe([] {});
  }
  unsubscribe();
}

TEST(EntityStore, ListenerMayDropTheStore) {
  auto store = std::make_unique<EntityStore>();
  int calls = 0;
  auto keep = store->subscribe([&] {
    ++calls;
    // Destroying the store inside the round stops the round, so after never runs; commit must not
    // touch the store once it is gone.
    store.reset();
  });
  auto after = store->subscribe([&] { ++calls; });
  store->commit(std::vector{put(T::Task, "a")});
  EXPECT_EQ(store, nullptr);
  EXPECT_EQ(calls, 1);  // the set went away with the store, so the second never ran
}

// Random batches against a plain model: table order, every index entry and sizes must agree after
// each batch. Exercises holes left by removals, their squeezing and the id table's removal path.
TEST(EntityStore, MatchesAPlainModelUnderChurn) {
  // id -> projectId as "" (absent), "~" (null) or "p0".."p3", in table order.
  std::vector<std::pair<std::string, std::string>> rows;
  // This map mirrors only real entries: absent ("") is never stored, and null is kept under the
  // key "~".
  std::map<std::string, std::vector<std::string>> entries;  // value -> ids in entry order
  auto leave = [&](const std::string& value, const std::string& id) {
    if (!value.empty()) std::erase(entries[value], id);
  };
  auto enter = [&](const std::string& value, const std::string& id) {
    if (!value.empty()) entries[value].push_back(id);
  };

  // A fixed seed makes a failing round reproducible.
  std::mt19937 rng(20240611);
  EntityStore store;
  for (int round = 0; round < 400; ++round) {
    std::vector<Change> batch;
    // Batches hold 1 to 40 changes over only 300 ids, so repeated ids within and across batches
    // are common.
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      std::string id = "t" + std::to_string(rng() % 300);
      // Actions 0 to 3 remove (40%), 8 stores a null projectId, 9 stores no projectId, and 4 to 7
      // store one of p0 to p3.
      const int action = static_cast<int>(rng() % 10);
      auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == id; });
      if (action < 4) {
        batch.push_back(drop(T::Task, id));
        // A removal of an id the model lacks is still sent to the store, where it must change
        // nothing.
        if (row != rows.end()) {
          leave(row->second, id);
          rows.erase(row);
        }
        continue;
      }
      std::string value = action == 9 ? "" : action == 8 ? "~" : "p" + std::to_string(rng() % 4);
      json::object fields;
      if (value == "~") fields["projectId"] = nullptr;
      else if (!value.empty()) fields["projectId"] = value;
      batch.push_back(put(T::Task, id, std::move(fields)));
      // A new id or one re-stored after removal goes to the end of the table. A changed value
      // leaves its entry and goes last in the new one, and an unchanged value keeps both places,
      // matching the rules tested above.
      if (row == rows.end()) {
        rows.emplace_back(id, value);
        enter(value, id);
      } else if (row->second != value) {
        leave(row->second, id);
        enter(value, id);
        row->second = value;
      }
    }
    store.commit(batch);

    Ids expected;
    for (const auto& r : rows) expected.push_back(r.first);
    ASSERT_EQ(ids(store.all(T::Task)), expected) << "round " << round;
    ASSERT_EQ(store.size(T::Task), expected.size());
    for (int p = 0; p < 4; ++p) {
      std::string value = "p" + std::to_string(p);
      ASSERT_EQ(ids(store.list(T::Task, "projectId", value)), entries[value]) << "round " << round;
    }
    // Besides p0 to p3, the null entry is checked too; absence has no entry to list.
    ASSERT_EQ(ids(store.list(T::Task, "projectId", nullptr)), entries["~"]) << "round " << round;
  }
}

}  // namespace
}  // namespace vorsel
