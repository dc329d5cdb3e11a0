// Figures for the entity store, its overlays and ordering keys.
//
// Goals: a batch of 10,000 task records committed and notified once in under 20 ms; a single-record
// commit with one listener in under 2 µs; `list` costing the size of its result.
#include "store/entity_store.h"
#include "store/ordering_keys.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace vorsel {
namespace {

constexpr int kTasks = 10000;
constexpr int kProjects = 100;

std::string uuidLike(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0190a5c2-7b3e-7%03x-8%03x-%012x", n % 4096, (n / 7) % 4096, n);
  return buf;
}

// A task record shaped like the real ones: about twenty fields.
Record taskRecord(int n, int project, std::string_view title) {
  json::object o;
  o["id"] = uuidLike(n);
  o["workspaceId"] = "0190a5c2-0000-7000-8000-000000000001";
  o["createdBy"] = "0190a5c2-0000-7000-8000-000000000002";
  o["createdAt"] = "2024-06-01T10:00:00.000Z";
  o["updatedAt"] = "2024-06-01T10:00:00.000Z";
  o["deletedAt"] = nullptr;
  o["title"] = title;
  o["description"] = "";
  o["projectId"] = uuidLike(1000000 + project);
  o["sectionId"] = nullptr;
  o["parentId"] = nullptr;
  o["status"] = "open";
  o["priority"] = n % 4;
  o["dueDate"] = nullptr;
  o["dueTime"] = nullptr;
  o["recurrenceRule"] = nullptr;
  o["recurrenceMode"] = "schedule";
  o["tagIds"] = json::array();
  o["sortKey"] = "a" + std::to_string(n % 10);
  o["daySortKey"] = nullptr;
  o["completedAt"] = nullptr;
  return makeRecord(std::move(o));
}

std::vector<Change> taskBatch(std::string_view title = "task") {
  std::vector<Change> batch;
  batch.reserve(kTasks);
  for (int i = 0; i < kTasks; ++i) batch.push_back(Change{EntityType::Task, uuidLike(i), taskRecord(i, i % kProjects, title)});
  return batch;
}

// Loading: 10,000 new tasks into an empty store, one listener, one notification.
void BM_CommitBatchOf10000Tasks(benchmark::State& state) {
  const std::vector<Change> batch = taskBatch();
  for (auto _ : state) {
    auto store = std::make_unique<EntityStore>();
    int notified = 0;
    auto unsubscribe = store->subscribe([&] { ++notified; });
    auto start = std::chrono::steady_clock::now();
    store->commit(batch);
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (notified != 1) state.SkipWithError("expected one notification");
    unsubscribe();
  }
}
BENCHMARK(BM_CommitBatchOf10000Tasks)->UseManualTime()->Unit(benchmark::kMillisecond);

// A pull that rewrites every task: replacements, no index movement.
void BM_CommitReplacing10000Tasks(benchmark::State& state) {
  EntityStore store;
  int notified = 0;
  Subscription sub(store.subscribe([&] { ++notified; }));
  const std::vector<Change> first = taskBatch("one"), second = taskBatch("two");
  store.commit(first);
  bool flip = false;
  for (auto _ : state) {
    store.commit((flip = !flip) ? second : first);
  }
  benchmark::DoNotOptimize(notified);
}
BENCHMARK(BM_CommitReplacing10000Tasks)->Unit(benchmark::kMillisecond);

// One edited record (new object, same indexed values), one listener, in a store of 10,000 tasks.
void BM_CommitOneRecordWithListener(benchmark::State& state) {
  EntityStore store;
  store.commit(taskBatch());
  int notified = 0;
  Subscription sub(store.subscribe([&] { ++notified; }));
  const std::vector<Change> a = {Change{EntityType::Task, uuidLike(4242), taskRecord(4242, 42, "edited a")}};
  const std::vector<Change> b = {Change{EntityType::Task, uuidLike(4242), taskRecord(4242, 42, "edited b")}};
  bool flip = false;
  for (auto _ : state) store.commit((flip = !flip) ? a : b);
  benchmark::DoNotOptimize(notified);
}
BENCHMARK(BM_CommitOneRecordWithListener);

// One record moving between two projects each time: two index entries change.
void BM_CommitOneRecordMovingProject(benchmark::State& state) {
  EntityStore store;
  store.commit(taskBatch());
  int notified = 0;
  Subscription sub(store.subscribe([&] { ++notified; }));
  const std::vector<Change> a = {Change{EntityType::Task, uuidLike(4242), taskRecord(4242, 7, "moved")}};
  const std::vector<Change> b = {Change{EntityType::Task, uuidLike(4242), taskRecord(4242, 8, "moved")}};
  bool flip = false;
  for (auto _ : state) store.commit((flip = !flip) ? a : b);
  benchmark::DoNotOptimize(notified);
}
BENCHMARK(BM_CommitOneRecordMovingProject);

// `list` by projectId over 10,000 tasks; the argument is the number of projects they spread over,
// so the result holds 10,000 / arg records.
void BM_ListByProject(benchmark::State& state) {
  const int projects = static_cast<int>(state.range(0));
  EntityStore store;
  std::vector<Change> batch;
  for (int i = 0; i < kTasks; ++i)
    batch.push_back(Change{EntityType::Task, uuidLike(i), taskRecord(i, i % projects, "t")});
  store.commit(batch);
  const std::string project = uuidLike(1000000 + projects - 1);
  std::size_t found = 0;
  for (auto _ : state) {
    auto result = store.list(EntityType::Task, "projectId", project);
    found = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["result"] = static_cast<double>(found);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * found));
}
BENCHMARK(BM_ListByProject)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

// A handler scanning every task through an overlay holding 100 writes (90 replacements, 10 new).
void BM_OverlayScanWith100Writes(benchmark::State& state) {
  EntityStore store;
  store.commit(taskBatch());
  WriteOverlay overlay(store);
  for (int i = 0; i < 90; ++i) overlay.put(EntityType::Task, taskRecord(i * 111, 3, "written"));
  for (int i = 0; i < 10; ++i) overlay.put(EntityType::Task, taskRecord(kTasks + i, 3, "new"));
  std::size_t size = 0;
  for (auto _ : state) {
    auto all = overlay.scan(EntityType::Task);
    size = all.size();
    benchmark::DoNotOptimize(all.data());
  }
  if (size != kTasks + 10) state.SkipWithError("wrong scan size");
}
BENCHMARK(BM_OverlayScanWith100Writes)->Unit(benchmark::kMicrosecond);

// The same scan on the store alone, for comparison.
void BM_StoreAll10000(benchmark::State& state) {
  EntityStore store;
  store.commit(taskBatch());
  for (auto _ : state) {
    auto all = store.all(EntityType::Task);
    benchmark::DoNotOptimize(all.data());
  }
}
BENCHMARK(BM_StoreAll10000)->Unit(benchmark::kMicrosecond);

// 100,000 items appended one after another.
void BM_KeyAfter100000(benchmark::State& state) {
  for (auto _ : state) {
    std::string key = "a0";
    for (int i = 0; i < 100000; ++i) key = keyAfter(key);
    benchmark::DoNotOptimize(key.data());
  }
}
BENCHMARK(BM_KeyAfter100000)->Unit(benchmark::kMillisecond);

// 10,000 items each dropped right after the same first item: the keys grow as the gap halves.
void BM_KeyBetweenBisection10000(benchmark::State& state) {
  std::size_t length = 0;
  for (auto _ : state) {
    const std::string low = "a0";
    std::string last = "a1";
    for (int i = 0; i < 10000; ++i) last = keyBetween(low, last);
    length = last.size();
    benchmark::DoNotOptimize(last.data());
  }
  state.counters["final_key_length"] = static_cast<double>(length);
}
BENCHMARK(BM_KeyBetweenBisection10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorsel

BENCHMARK_MAIN();
