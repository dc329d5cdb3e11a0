// Figures for the domain mutations.
//
//   task.create                     through Replica::mutate (validation, handler, overlay commit,
//                                   envelope, queue) on an account of 10,000 tasks, and the handler
//                                   with its overlay commit alone
//   task.complete                   a repeating task with 20 subtasks rolling forward one occurrence
//   project.delete / project.restore  a project of 5,000 tasks (1,000 of them subtasks) and 10 sections
//
// Goals: a single-task action well under one 60 Hz frame (16 ms), so the view updates at once; a
// project of 5,000 tasks deleted or restored in under 200 ms.
#include "domain/domain_mutations.h"
#include "model/ids.h"
#include "replica/replica.h"
#include "storage/storage.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdio>
#include <string>

namespace vorsel {
namespace {

constexpr const char* kUser = "0190a5c2-0000-7000-8000-0000000000a1";
constexpr const char* kWorkspace = "0190a5c2-0000-7000-8000-0000000000b2";
constexpr std::int64_t kStart = 1717236000000;  // 2024-06-01T10:00:00.000Z

std::string uuidLike(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0190a5c2-7b3e-7%03x-8%03x-%012x", n % 4096, (n / 7) % 4096, n);
  return buf;
}

MutationContext contextAt(std::int64_t ms) {
  MutationContext c;
  c.userId = kUser;
  c.workspaceId = kWorkspace;
  c.now = formatTimestamp(ms);
  return c;
}

// Runs one mutation the way a replay does: validated arguments, the handler over a write overlay,
// one commit.
void apply(const MutationRegistry& registry, EntityStore& store, std::string_view name, const json::object& args,
           std::int64_t ms) {
  json::object validated = registry.validate(name, args);
  WriteOverlay overlay(store);
  registry.find(name)->handler(overlay, validated, contextAt(ms));
  overlay.commit();
}

json::object taskArgs(int n, json::object extra = {}) {
  json::object a{{"id", uuidLike(n)}, {"title", "Задача номер " + std::to_string(n)}, {"sortKey", "a" + std::to_string(n % 10)}};
  for (auto& [k, v] : extra) a[k] = v;
  return a;
}

// An account of `tasks` tasks spread over 100 projects.
void fillAccount(const MutationRegistry& registry, EntityStore& store, int tasks) {
  std::int64_t ms = kStart;
  for (int p = 0; p < 100; ++p)
    apply(registry, store, "project.create", {{"id", uuidLike(1'000'000 + p)}, {"name", "P"}, {"sortKey", "a"}}, ms);
  for (int i = 0; i < tasks; ++i)
    apply(registry, store, "task.create", taskArgs(i, {{"projectId", uuidLike(1'000'000 + i % 100)}}), ++ms);
}

void BM_TaskCreateThroughReplica(benchmark::State& state) {
  boost::asio::io_context io;
  ManualClock clock(kStart);
  auto registry = domainMutations();
  std::shared_ptr<Replica> replica;
  ReplicaOptions options;
  options.userId = kUser;
  options.workspaceId = kWorkspace;
  options.storage = makeMemoryStorage(io.get_executor());
  options.registry = registry;
  options.clock = &clock;
  Replica::open(io, std::move(options), [&](std::shared_ptr<Replica> r, StorageStatus) { replica = std::move(r); });
  io.run();
  io.restart();
  // The account's existing tasks arrive as confirmed records would: straight into the store.
  fillAccount(*registry, replica->store(), 10'000);

  // Each mutation runs as one task of the engine loop, and the loop then drains what it queued (the
  // storage write), as it does between user actions.
  int n = 100'000;
  for (auto _ : state) {
    clock.advance(1);
    ++n;
    boost::asio::post(io, [&] { replica->mutate("task.create", taskArgs(n, {{"projectId", uuidLike(1'000'000 + n % 100)}})); });
    io.poll();
    io.restart();
  }
  state.counters["queued"] = static_cast<double>(replica->pendingCount());
}
BENCHMARK(BM_TaskCreateThroughReplica)->Name("task.create (Replica::mutate)")->Unit(benchmark::kMicrosecond);

void BM_TaskCreateHandler(benchmark::State& state) {
  auto registry = domainMutations();
  EntityStore store;
  fillAccount(*registry, store, 10'000);
  int n = 100'000;
  std::int64_t ms = kStart + 100'000;
  for (auto _ : state)
    apply(*registry, store, "task.create", taskArgs(++n, {{"projectId", uuidLike(1'000'000 + n % 100)}}), ++ms);
}
BENCHMARK(BM_TaskCreateHandler)->Name("task.create (handler and commit)")->Unit(benchmark::kMicrosecond);

// A daily task with 20 subtasks (half of them dated with it, a third of them done), completed once:
// it rolls forward, writes its completion record and resets the subtasks. Each round takes a new
// family of tasks in an account of 10,000.
void BM_TaskCompleteRepeating(benchmark::State& state) {
  auto registry = domainMutations();
  EntityStore store;
  fillAccount(*registry, store, 10'000);
  std::int64_t ms = kStart + 100'000;
  int family = 500'000;
  for (auto _ : state) {
    state.PauseTiming();
    family += 100;
    const std::string parent = uuidLike(family);
    apply(*registry, store, "task.create",
          taskArgs(family, {{"recurrenceRule", "FREQ=DAILY"}, {"dueDate", "2024-06-01"}, {"dueTime", "09:00"}}), ++ms);
    for (int i = 1; i <= 20; ++i) {
      json::object extra{{"parentId", parent}};
      if (i % 2) extra["dueDate"] = "2024-06-01";
      apply(*registry, store, "task.create", taskArgs(family + i, extra), ++ms);
      if (i % 3 == 0)
        apply(*registry, store, "task.complete",
              {{"id", uuidLike(family + i)}, {"completionId", uuidLike(family + 50 + i)}, {"occurrenceDate", nullptr},
               {"completedOn", "2024-06-01"}},
              ++ms);
    }
    json::object args{{"id", parent}, {"completionId", uuidLike(family + 99)}, {"occurrenceDate", "2024-06-01"},
                      {"completedOn", "2024-06-01"}};
    state.ResumeTiming();
    apply(*registry, store, "task.complete", args, ++ms);
  }
}
BENCHMARK(BM_TaskCompleteRepeating)->Name("task.complete (repeating, 20 subtasks)")->Unit(benchmark::kMicrosecond);

// A project with 5,000 tasks, 1,000 of them subtasks, in 10 sections, beside 10,000 other tasks.
struct BigProject {
  std::shared_ptr<const MutationRegistry> registry = domainMutations();
  EntityStore store;
  std::int64_t ms = kStart + 1'000'000;
  const std::string id = uuidLike(2'000'000);

  BigProject() {
    fillAccount(*registry, store, 10'000);
    apply(*registry, store, "project.create", {{"id", id}, {"name", "Большой"}, {"sortKey", "b"}}, ++ms);
    for (int s = 0; s < 10; ++s)
      apply(*registry, store, "section.create",
            {{"id", uuidLike(2'100'000 + s)}, {"projectId", id}, {"name", "S"}, {"sortKey", "a"}}, ++ms);
    for (int i = 0; i < 5000; ++i) {
      json::object extra{{"projectId", id}, {"sectionId", uuidLike(2'100'000 + i % 10)}};
      if (i % 5 == 4) extra["parentId"] = uuidLike(2'200'000 + i - 1);
      apply(*registry, store, "task.create", taskArgs(2'200'000 + i, extra), ++ms);
    }
  }
};

void BM_ProjectDelete(benchmark::State& state) {
  BigProject p;
  for (auto _ : state) {
    apply(*p.registry, p.store, "project.delete", {{"id", p.id}}, ++p.ms);
    state.PauseTiming();
    apply(*p.registry, p.store, "project.restore", {{"id", p.id}}, ++p.ms);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ProjectDelete)->Name("project.delete (5,000 tasks)")->Unit(benchmark::kMillisecond);

void BM_ProjectRestore(benchmark::State& state) {
  BigProject p;
  for (auto _ : state) {
    state.PauseTiming();
    apply(*p.registry, p.store, "project.delete", {{"id", p.id}}, ++p.ms);
    state.ResumeTiming();
    apply(*p.registry, p.store, "project.restore", {{"id", p.id}}, ++p.ms);
  }
}
BENCHMARK(BM_ProjectRestore)->Name("project.restore (5,000 tasks)")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorsel

BENCHMARK_MAIN();
