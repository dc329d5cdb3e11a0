// A replica over memory storage with the account's real mutations, driven on a private engine loop,
// and small builders for the records the mutation tests start from.
#pragma once

#include "clock/clock.h"
#include "domain/domain_mutations.h"
#include "replica/replica.h"
#include "storage/storage.h"
#include "test_loop.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vorsel::testing {

inline constexpr const char* kUser = "0190a5b2-7c3d-7e4f-8a1b-0000000000a1";
inline constexpr const char* kWorkspace = "0190a5b2-7c3d-7e4f-8a1b-0000000000b2";

// Ids the tests use: "0190a5b2-0000-7000-8000-" + twelve digits of n.
inline std::string uid(int n) {
  std::string digits = std::to_string(n);
  return "0190a5b2-0000-7000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// A field of a record as text for comparisons: the string itself, else its JSON ("null", "[]", "3").
inline std::string field(const Record& record, std::string_view key) {
  if (!record) return "<no record>";
  const json::value* v = record->if_contains(key);
  if (!v) return "<absent>";
  if (v->is_string()) return std::string(v->get_string());
  return json::serialize(*v);
}

// Every record of the store, by key, serialised: two stores with equal contents compare equal.
inline std::map<std::string, std::string> contents(const EntityStore& store) {
  std::map<std::string, std::string> out;
  for (EntityType type : kEntityTypes)
    for (const Record& record : store.all(type)) out[entityKey(type, textOr(*record, "id"))] = json::serialize(*record);
  return out;
}

class MutationsTest : public ::testing::Test {
 protected:
  MutationsTest() { replica_ = openReplica(makeMemoryStorage(io_.get_executor())); }
  ~MutationsTest() override {
    if (replica_ && !replica_->closed()) {
      bool done = false;
      replica_->close([&] { done = true; });
      runUntil(io_, [&] { return done; });
    }
  }

  std::shared_ptr<Replica> openReplica(std::shared_ptr<Storage> storage) {
    ReplicaOptions o;
    o.userId = kUser;
    o.workspaceId = kWorkspace;
    o.storage = std::move(storage);
    o.registry = domainMutations();
    o.clock = &clock_;
    o.log = [](std::string_view) {};
    o.hooks.internalError = [this](const VorselError& e) { internalErrors_.push_back(e.message()); };
    std::shared_ptr<Replica> replica;
    bool finished = false;
    Replica::open(io_, std::move(o), [&](std::shared_ptr<Replica> r, StorageStatus status) {
      EXPECT_TRUE(status.ok()) << status.error.value_or("");
      replica = std::move(r);
      finished = true;
    });
    runUntil(io_, [&] { return finished; });
    return replica;
  }

  // Runs `f` as one task on the engine loop and hands back its result or its exception.
  template <class F>
  auto onLoop(F f) -> decltype(f()) { return runOnLoop(io_, std::move(f)); }

  // Runs a mutation through the replica, one clock second after the previous one.
  void run(std::string_view name, json::object args) {
    clock_.advance(1000);
    onLoop([&] { return replica_->mutate(name, args); });
  }

  // Runs a mutation that must fail and returns its error. The store must be left as it was.
  VorselError failure(std::string_view name, json::object args) {
    auto before = contents(store());
    std::int64_t seq = replica_->seq();
    try {
      run(name, std::move(args));
    } catch (const VorselError& e) {
      EXPECT_EQ(contents(store()), before) << name << " failed but changed the store";
      EXPECT_EQ(replica_->seq(), seq);
      return e;
    }
    ADD_FAILURE() << name << " did not fail";
    return VorselError(codes::kInternal, "did not fail");
  }

  // The time the last mutation ran at.
  std::string now() const { return formatTimestamp(clock_.nowMs()); }

  EntityStore& store() { return replica_->store(); }
  Record get(EntityType type, int n) { return store().get(type, uid(n)); }
  Record task(int n) { return get(EntityType::Task, n); }
  Record project(int n) { return get(EntityType::Project, n); }
  Record section(int n) { return get(EntityType::Section, n); }
  Record note(int n) { return get(EntityType::Note, n); }

  // ---- Builders ----

  void addProject(int n, json::object extra = {}) {
    json::object a{{"id", uid(n)}, {"name", "Project " + std::to_string(n)}, {"sortKey", "a0"}};
    for (auto& [k, v] : extra) a[k] = v;
    run("project.create", std::move(a));
  }
  void addSection(int n, int projectN, json::object extra = {}) {
    json::object a{{"id", uid(n)}, {"projectId", uid(projectN)}, {"name", "Section " + std::to_string(n)},
                   {"sortKey", "a0"}};
    for (auto& [k, v] : extra) a[k] = v;
    run("section.create", std::move(a));
  }
  void addTask(int n, json::object extra = {}) {
    json::object a{{"id", uid(n)}, {"title", "Task " + std::to_string(n)}, {"sortKey", "a0"}};
    for (auto& [k, v] : extra) a[k] = v;
    run("task.create", std::move(a));
  }
  void addSubtask(int n, int parentN, json::object extra = {}) {
    extra["parentId"] = uid(parentN);
    addTask(n, std::move(extra));
  }
  void addTag(int n, std::string name) {
    run("tag.create", {{"id", uid(n)}, {"name", std::move(name)}, {"sortKey", "a0"}});
  }

  boost::asio::io_context io_;
  ManualClock clock_{1709280000000};  // 2024-03-01T08:00:00.000Z
  std::shared_ptr<Replica> replica_;
  std::vector<std::string> internalErrors_;
};

}  // namespace vorsel::testing
