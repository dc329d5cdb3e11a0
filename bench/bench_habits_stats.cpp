// Figures for the statistics page and the habits page.
//
// Statistics: an account of 10,000 tasks (1,000 repeating, 4,000 done over three years, 2,000 with
// focus time in 30 projects) and 50,000 completion records over three years. Each round adds one
// completion record, as checking a task off does, and times the whole "stats.page" query at its
// longest period (90 days): the series, every figure, the habits' missed days and the focus time.
// Habits: 30 habits with two years of history (about 17,500 completion records) and the
// "habits.page" query after one new completion.
//
// Goals: the statistics page at most 20 ms, the habits page at most 5 ms, each after one change.
// Figures are wall-clock and thread CPU time; the CPU time is the one held against the goal on a
// shared machine. The load average is printed beside them.
#include "bench_support.h"
#include "dates/dates.h"
#include "habits/habit_queries.h"
#include "live/live_queries.h"
#include "prefs/local_keys.h"
#include "stats/stats.h"
#include "stats/stats_queries.h"

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace vorsel {
namespace {

using bench::benchId;
using bench::loadAverages;
using bench::threadCpuMs;

// Every generated day and the page queries' "today" are reckoned from this fixed date, so the data
// and the figures stay the same on any real date.
constexpr const char* kToday = "2026-09-14";
// With 40 samples, the index rule in Figures::print reads the median at index 19 (0.5 × 39 = 19.5,
// truncated) and p90 at index 35 (0.9 × 39 = 35.1).
constexpr int kRounds = 40;


// Gives every record the same workspace, creator and timestamps, with deletedAt null, so records
// differ only in the fields the callers add.
json::object base(const std::string& id) {
  return json::object{{"id", id},
                      {"workspaceId", "0190a5b2-7c3d-7e4f-8a1b-00000000000b"},
                      {"createdBy", "0190a5b2-7c3d-7e4f-8a1b-00000000000a"},
                      {"createdAt", "2023-09-01T00:00:00.000Z"},
                      {"updatedAt", "2023-09-01T00:00:00.000Z"},
                      {"deletedAt", nullptr}};
}

// Defaults are written first and the caller's fields second, so any field in `fields` overrides
// its default. The title takes the id's last five characters, so the id must be at least five
// characters long; with a shorter id, size() - 5 wraps around and substr throws std::out_of_range.
Record task(const std::string& id, json::object fields) {
  json::object o = base(id);
  json::object defaults{{"title", "Задача " + id.substr(id.size() - 5)},
                        {"description", ""}, {"projectId", nullptr}, {"sectionId", nullptr}, {"parentId", nullptr},
                        {"status", "open"}, {"priority", 0}, {"dueDate", nullptr}, {"dueTime", nullptr},
                        {"recurrenceRule", nullptr}, {"recurrenceMode", "schedule"}, {"sortKey", "a0"},
                        {"daySortKey", nullptr}, {"completedAt", nullptr}, {"habit", nullptr}, {"focusMs", 0},
                        {"tagIds", json::array()}, {"blockedBy", json::array()}};
  for (auto& [k, v] : defaults) o[k] = v;
  for (auto& [k, v] : fields) o[k] = v;
  return makeRecord(std::move(o));
}

// Turns a day number and a minute of the day into the occurrence date and a UTC completion time.
// For example, minute 610 gives 10:10. Minutes of 1440 or more wrap the hour but not the date:
// 1500 gives 01:00 on the same day.
Record completion(const std::string& id, const std::string& taskId, std::int64_t day, int minute) {
  json::object o = base(id);
  const std::string date = formatDate(fromDayNumber(day));
  char at[40];
  std::snprintf(at, sizeof at, "%sT%02d:%02d:00.000Z", date.c_str(), (minute / 60) % 24, minute % 60);
  o["taskId"] = taskId;
  o["occurrenceDate"] = date;
  o["kind"] = "done";
  o["completedAt"] = at;
  return makeRecord(std::move(o));
}

// Wraps each record in a Change under its own id and commits them all with one store.commit call,
// so each whole fixture lands as a single batch.
void commit(EntityStore& store, EntityType type, std::vector<Record> records) {
  std::vector<Change> batch;
  for (Record& r : records) {
    // The id is copied out before the record is moved into the Change, so the record is never read
    // after the move.
    std::string id(r->at("id").get_string());
    batch.push_back(Change{type, std::move(id), std::move(r)});
  }
  store.commit(batch);
}



// Holds one sample per round. print sorts both vectors in place and judges the goal on the CPU
// median alone. Both vectors must be non-empty, because for an empty vector v.size() - 1 wraps
// around.
struct Figures {
  std::vector<double> wall, cpu;
  void print(const char* name, double goal) {
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    auto at = [](const std::vector<double>& v, double q) { return v[static_cast<std::size_t>(q * (v.size() - 1))]; };
    std::printf("%-34s cpu median %7.2f ms  p90 %7.2f ms | wall median %7.2f ms  p90 %7.2f ms | goal %5.1f ms %s\n", name,
                at(cpu, 0.5), at(cpu, 0.9), at(wall, 0.5), at(wall, 0.9), goal, at(cpu, 0.5) <= goal ? "met" : "MISSED");
  }
};

// Times `query` after each of `kRounds` new completion records of `taskId`.
Figures timeAfterChanges(EntityStore& store, LiveQueries& live, std::string_view query, const json::object& params,
                         const std::string& taskId, int kind) {
  // Only the live.run call is timed: the commit happens before the clocks start, so each sample is
  // the query's response to the new record and not the cost of the write.
  Figures f;
  const std::int64_t today = toDayNumber(*parseDate(kToday));
  for (int i = 0; i < kRounds; ++i) {
    // Each round's record falls on today, yesterday or the day before (i % 3), at 10:00 plus i
    // minutes. The first argument of benchId keeps the id ranges apart: 1 is projects, 2 tasks, 3
    // completions and 4 the statistics rounds; 5, 6 and 7 are the habits, their history and their
    // rounds.
    commit(store, EntityType::TaskCompletion, {completion(benchId(kind, i), taskId, today - (i % 3), 600 + i)});
    const auto start = std::chrono::steady_clock::now();
    const double cpu = threadCpuMs();
    LiveQueries::Result r = live.run(query, params);
    f.cpu.push_back(threadCpuMs() - cpu);
    f.wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // The run aborts when a page comes back with fewer than 100 entries, so an empty result cannot
    // pass as a fast one.
    if (r->size() < 100) std::abort();
  }
  return f;
}

void statistics(const std::filesystem::path& dir) {
  EntityStore store;
  // The fixed seed builds the same account on every run.
  std::mt19937 random(7);
  const std::int64_t today = toDayNumber(*parseDate(kToday));
  std::vector<Record> projects;
  for (int p = 0; p < 30; ++p) {
    json::object o = base(benchId(1, p));
    o["name"] = "Проект " + std::to_string(p);
    o["color"] = "ocean";
    o["kind"] = "project";
    o["sortKey"] = "a0";
    projects.push_back(makeRecord(std::move(o)));
  }
  commit(store, EntityType::Project, std::move(projects));
  std::vector<Record> tasks;
  // Tasks 0–999 repeat daily and are due today. Tasks 1000–4999 are done on a random day in the
  // last 1,095 days (offsets 0 to 1094). The rest stay open. Every fifth task, 2,000 in all, gets
  // up to an hour of focus time and one of the 30 projects.
  for (int i = 0; i < 10000; ++i) {
    json::object f;
    if (i < 1000) {
      f["recurrenceRule"] = "FREQ=DAILY";
      f["dueDate"] = kToday;
    } else if (i < 5000) {
      const std::int64_t day = today - static_cast<std::int64_t>(random() % 1095);
      f["status"] = "done";
      f["completedAt"] = formatDate(fromDayNumber(day)) + "T10:00:00.000Z";
    }
    if (i % 5 == 0) {
      f["focusMs"] = static_cast<std::int64_t>(random() % 3600000);
      f["projectId"] = benchId(1, static_cast<int>(random() % 30));
    }
    tasks.push_back(task(benchId(2, i), std::move(f)));
  }
  commit(store, EntityType::Task, std::move(tasks));
  std::vector<Record> completions;
  for (int i = 0; i < 50000; ++i) {
    const std::int64_t day = today - static_cast<std::int64_t>(random() % 1095);
    // i % 1000 gives each of the 1,000 repeating tasks 50 completion records, at random times of
    // day.
    completions.push_back(completion(benchId(3, i), benchId(2, i % 1000), day, static_cast<int>(random() % 1440)));
  }
  commit(store, EntityType::TaskCompletion, std::move(completions));

  boost::asio::io_context io;
  LocalKeyStore keys(dir);
  // Stores the period key as "90" in the temporary directory, so stats.page computes over 90 days.
  keys.set(kStatsRangeKey, "90");
  LiveEnvironment env;
  env.today = kToday;
  env.timeZone = "Europe/Moscow";
  env.localKeys = &keys;
  LiveQueries live(io, store, {}, env);
  defineStatsQueries(live);
  defineHabitQueries(live);

  // The first, cold computation is timed separately and printed without a goal.
  const auto start = std::chrono::steady_clock::now();
  const double cpu = threadCpuMs();
  live.run("stats.page", {});
  std::printf("stats.page, first computation       cpu %7.2f ms  wall %7.2f ms\n", threadCpuMs() - cpu,
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  // The rounds complete task 1, one of the daily repeating tasks (indices below 1000).
  timeAfterChanges(store, live, "stats.page", {}, benchId(2, 1), 4).print("stats.page (90 days) after a change", 20);
}

void habits() {
  EntityStore store;
  std::mt19937 random(11);
  const std::int64_t today = toDayNumber(*parseDate(kToday));
  const std::int64_t start = today - 730;
  const std::string startDate = formatDate(fromDayNumber(start));
  std::vector<Record> tasks;
  std::vector<Record> completions;
  int n = 0;
  // Every third habit (h = 0, 3, …) gets a weekday schedule with a matching weekly rule; the
  // others are daily. Each day before today has a 4-in-5 chance (random() % 5 != 0) of a
  // completion at 08:00, so 30 × 730 × 0.8 ≈ 17,500 records are expected. n counts them and also
  // numbers their ids.
  for (int h = 0; h < 30; ++h) {
    const std::string id = benchId(5, h);
    json::object schedule = h % 3 == 0 ? json::object{{"kind", "weekdays"}} : json::object{{"kind", "daily"}};
    tasks.push_back(task(id, {{"recurrenceRule", h % 3 == 0 ? "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR" : "FREQ=DAILY"},
                              {"dueDate", kToday},
                              {"habit", json::object{{"schedule", schedule}, {"start", startDate}}}}));
    for (std::int64_t d = start; d < today; ++d) {
      if (random() % 5 != 0) completions.push_back(completion(benchId(6, n++), id, d, 480));
    }
  }
  commit(store, EntityType::Task, std::move(tasks));
  commit(store, EntityType::TaskCompletion, std::move(completions));
  std::printf("habits: 30 habits, %d completion records over two years\n", n);

  boost::asio::io_context io;
  LiveEnvironment env;
  env.today = kToday;
  env.timeZone = "Europe/Moscow";
  LiveQueries live(io, store, {}, env);
  defineHabitQueries(live);
  // This untimed run does the first computation, so that every timed round measures only the
  // response to one change.
  live.run("habits.page", {});
  // Habit 1 is daily (1 % 3 != 0).
  timeAfterChanges(store, live, "habits.page", {}, benchId(5, 1), 7).print("habits.page after a change", 5);
}

}  // namespace
}  // namespace vorsel

int main() {
  // The directory name carries the process id, so concurrent runs do not share a key store. The
  // directory is removed before exit, and the load average is printed before and after both
  // benchmarks.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vorsel-bench-stats-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::printf("load average: %s\n", vorsel::loadAverages().c_str());
  vorsel::statistics(dir);
  vorsel::habits();
  std::printf("load average: %s\n", vorsel::loadAverages().c_str());
  std::filesystem::remove_all(dir);
  return 0;
}
