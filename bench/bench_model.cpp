// Entity model: record validation throughput and id generation rate.
//
// Records per second is items_per_second of the Validate* and Check* runs.
#include "model/entity_model.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vorsel;
namespace json = boost::json;

// A task as the mutations write it: dated and timed, two tags, two reminders.
json::object typicalTask() {
  // The JSON is parsed anew on each call, so each benchmark gets its own object to modify.
  return json::parse(R"({
    "id":"0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b7c","workspaceId":"0190f5a8-0000-7000-8000-000000000001",
    "createdBy":"0190f5a8-0000-7000-8000-000000000002","createdAt":"2024-02-29T12:34:56.789Z",
    "updatedAt":"2024-03-01T08:00:00.000Z","deletedAt":null,
    "title":"Позвонить в сервис насчёт машины","description":"Спросить про сроки и цену",
    "projectId":"0190f5a8-3c4e-7d2a-9b1c-2f3e4d5a6b70","sectionId":null,"parentId":null,
    "status":"open","priority":2,"dueDate":"2024-03-02","dueTime":"18:00","dueTz":"Europe/Moscow",
    "deadlineDate":null,"durationMin":30,"reminderMin":null,
    "reminders":[{"days":1,"time":"20:00"},{"minutes":15}],"recurrenceRule":null,
    "recurrenceMode":"schedule",
    "tagIds":["26cae6f5-50dd-5dbf-8c59-0a675e3d5982","1b0be0a6-c92b-5967-85c6-d566f61ba0f7"],
    "sortKey":"a0V","daySortKey":null,"completedAt":null,"marks":[],"habit":null,"focusMs":1500000,
    "assigneeId":null,"assigneeIds":[],"blockedBy":[]})").as_object();
}

void BM_ValidateTask(benchmark::State& state) {
  // The record is built once, outside the loop, so only validateRecord is timed.
  const Record task = makeRecord(typicalTask());
  for (auto _ : state) benchmark::DoNotOptimize(validateRecord(EntityType::Task, task));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValidateTask);

void BM_CheckTaskKeysOutOfOrder(benchmark::State& state) {
  json::object task = typicalTask(), reversed;
  // Walks from the last field to the first, inserting each into an empty object; because
  // boost::json::object keeps insertion order, `reversed` has the same fields in the opposite
  // order.
  for (auto it = task.end(); it != task.begin();) {
    --it;
    reversed[it->key()] = it->value();
  }
  for (auto _ : state) benchmark::DoNotOptimize(checkRecord(EntityType::Task, reversed));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckTaskKeysOutOfOrder);

void BM_CheckTaskLongCyrillicDescription(benchmark::State& state) {
  json::object task = typicalTask();
  std::string description;
  while (description.size() < 60'000) description += "Длинное описание задачи. ";
  task["description"] = description;
  for (auto _ : state) benchmark::DoNotOptimize(checkRecord(EntityType::Task, task));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckTaskLongCyrillicDescription);

void BM_ValidateTaskNeedingStoredForm(benchmark::State& state) {
  json::object task = typicalTask();
  // The same task with its marks field removed.
  task.erase("marks");
  const Record record = makeRecord(std::move(task));
  for (auto _ : state) benchmark::DoNotOptimize(validateRecord(EntityType::Task, record));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValidateTaskNeedingStoredForm);

void BM_CheckInvalidTask(benchmark::State& state) {
  json::object task = typicalTask();
  // Two fields are changed at once, so checkRecord meets more than one out-of-range value in the
  // same record.
  task["dueTime"] = "24:00";
  task["priority"] = 7;
  for (auto _ : state) benchmark::DoNotOptimize(checkRecord(EntityType::Task, task));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckInvalidTask);

void BM_UpgradeCurrentTask(benchmark::State& state) {
  const Record task = makeRecord(typicalTask());
  // Times upgradeRecord on a record already in the form typicalTask writes.
  for (auto _ : state) benchmark::DoNotOptimize(upgradeRecord(EntityType::Task, task));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpgradeCurrentTask);

void BM_TimeZoneLookup(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(isValidTimeZone("America/Argentina/Buenos_Aires"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimeZoneLookup);

void BM_NewId(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(newId());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewId);
// The second registration calls newId from two threads at once, so any contention on shared
// generator state shows in the per-thread rate.
BENCHMARK(BM_NewId)->Threads(2);

void BM_TagId(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(tagId("0190f5a8-0000-7000-8000-000000000001", "#Работа"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TagId);

void BM_DeviceId(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(newDeviceId());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceId);

}  // namespace

// Google Benchmark supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
