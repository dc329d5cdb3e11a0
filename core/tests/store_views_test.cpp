/*
 * Tests the store views: a TypesView recomputes only when a commit touches one of its entity types
 * and passes each new value to its listener, a RecordView reports only when the object stored
 * under its key is replaced or removed, and a destroyed view stops computing. Each test builds an
 * EntityStore, attaches a view, and then drives it only through commit batches.
 */
#include "store/entity_store.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

using T = EntityType;

// Builds a Change that stores a record with the id and a title. Two calls with the same arguments
// give records of equal content but distinct objects, and the RecordView test relies on that.
Change put(T type, std::string_view id, std::string_view title = "") {
  return Change{type, std::string(id), makeRecord(json::object{{"id", id}, {"title", title}})};
}

TEST(StoreViews, TypesViewRecomputesOnlyForItsTypes) {
  EntityStore store;
  int computed = 0;
  std::vector<std::size_t> heard;
  TypesView<std::size_t> view(
      store, {T::Task, T::Project},
      [&](const EntityStore& s) {
        ++computed;
        return s.size(T::Task) + s.size(T::Project);
      },
      [&](const std::size_t& v) { heard.push_back(v); });
  // The computation runs once in the constructor without calling the listener, so the initial 0
  // never reaches heard.
  EXPECT_EQ(computed, 1);
  EXPECT_EQ(view.data(), 0u);

  store.commit(std::vector{put(T::Note, "n")});
  EXPECT_EQ(computed, 1);  // notes are not read here
  store.commit(std::vector{put(T::Task, "t"), put(T::Project, "p")});
  // A commit holding two matching changes triggers one recompute, not one per change.
  EXPECT_EQ(computed, 2);
  EXPECT_EQ(view.data(), 2u);
  store.commit(std::vector{put(T::Project, "p", "renamed")});
  EXPECT_EQ(computed, 3);
  // The listener is called on every recompute even when the value is unchanged: the rename keeps
  // the count at 2 and still reports it.
  EXPECT_EQ(heard, (std::vector<std::size_t>{2, 2}));
}

TEST(StoreViews, RecordViewFiresWhenTheStoredObjectChanges) {
  EntityStore store;
  store.commit(std::vector{put(T::Task, "t", "one")});
  std::vector<std::string> heard;
  RecordView view(store, T::Task, "t", [&](const Record& r) { heard.emplace_back(r ? textOr(*r, "title") : "gone"); });
  EXPECT_EQ(textOr(*view.current(), "title"), "one");

  store.commit(std::vector{put(T::Task, "other")});
  store.commit(std::vector{Change{T::Task, "t", view.current()}});  // same object stored again
  EXPECT_TRUE(heard.empty());
  // Firing follows object identity, not content, so an equal record built anew fires with "one".
  store.commit(std::vector{put(T::Task, "t", "one")});  // equal content, new object
  // A null record removes the entry and reaches the listener as an empty Record, which is reported
  // as gone.
  store.commit(std::vector{Change{T::Task, "t", nullptr}});
  EXPECT_EQ(heard, (std::vector<std::string>{"one", "gone"}));
}

TEST(StoreViews, ViewsStopListeningWhenDestroyed) {
  EntityStore store;
  int computed = 0;
  {
    TypesView<int> view(store, {T::Task}, [&](const EntityStore&) { return ++computed; });
  }
  store.commit(std::vector{put(T::Task, "t")});
  // Still 1 from the constructor: the commit after destruction reaches no callback.
  EXPECT_EQ(computed, 1);
}

}  // namespace
}  // namespace vorsel
