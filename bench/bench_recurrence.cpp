// Repeat rules: parsing, the next-occurrence search per kind of rule, and the occurrence listing that
// every view refresh runs over all repeating tasks (goal: 10,000 tasks over 14 days within 5 ms).
#include "dates/dates.h"
#include "tasks/recurrence.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vorsel;

std::int64_t dayOf(std::string_view date) { return toDayNumber(*parseDate(date)); }

struct Kind {
  const char* name;
  const char* rule;
  const char* anchor;
};

// One of each kind a user makes, plus the expensive shapes: a sparse monthly ordinal and a search that
// ends at its bound.
constexpr std::array kKinds = {
    Kind{"daily", "FREQ=DAILY", "2024-01-01"},
    Kind{"every_3_days", "FREQ=DAILY;INTERVAL=3", "2024-01-01"},
    Kind{"weekdays", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "2024-01-01"},
    Kind{"weekly", "FREQ=WEEKLY", "2024-01-03"},
    Kind{"every_2_weeks_mo_th", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH", "2024-01-03"},
    Kind{"monthly_31st", "FREQ=MONTHLY;BYMONTHDAY=31", "2024-01-31"},
    Kind{"monthly_last_friday", "FREQ=MONTHLY;BYDAY=-1FR", "2024-01-26"},
    Kind{"monthly_5th_monday", "FREQ=MONTHLY;BYDAY=5MO", "2024-01-29"},
    Kind{"yearly_feb_29", "FREQ=YEARLY", "2024-02-29"},
    Kind{"yearly_thursdays_in_june", "FREQ=YEARLY;BYMONTH=6;BYDAY=TH", "2024-06-27"},
    Kind{"every_99_years", "FREQ=YEARLY;INTERVAL=99", "2024-03-10"},
    Kind{"null_at_bound", "FREQ=DAILY;INTERVAL=99", "2200-01-01"},
};

void BM_NextOccurrence(benchmark::State& state) {
  const Kind& kind = kKinds[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(kind.name);
  RecurrenceRule rule = parseRecurrenceRule(kind.rule);
  std::int64_t anchor = dayOf(kind.anchor);
  std::int64_t after = std::string_view(kind.name) == "null_at_bound" ? dayOf("2024-01-01") : anchor;
  for (auto _ : state) {
    auto next = nextOccurrenceDay(rule, after, anchor);
    benchmark::DoNotOptimize(next);
  }
}
BENCHMARK(BM_NextOccurrence)->DenseRange(0, kKinds.size() - 1);

void BM_Parse(benchmark::State& state) {
  for (auto _ : state) {
    for (const Kind& kind : kKinds) {
      auto rule = tryParseRecurrenceRule(kind.rule);
      benchmark::DoNotOptimize(rule);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kKinds.size()));
}
BENCHMARK(BM_Parse);

void BM_Normalize(benchmark::State& state) {
  for (auto _ : state) {
    auto text = normalizeRecurrenceRule("RRULE:freq=weekly;interval=2;byday=mo,th;count=20");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_Normalize);

// 10,000 repeating tasks as a user's store would hold them: the usual rules in both modes, due dates
// from two weeks overdue to a month ahead, some with COUNT, UNTIL or a pause.
constexpr int kTasks = 10000;
constexpr std::array kRules = {
    "FREQ=DAILY",
    "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR",
    "FREQ=WEEKLY;BYDAY=SA,SU",
    "FREQ=WEEKLY",
    "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH",
    "FREQ=DAILY;INTERVAL=3",
    "FREQ=MONTHLY;BYMONTHDAY=15",
    "FREQ=MONTHLY;BYMONTHDAY=-1",
    "FREQ=MONTHLY;BYDAY=-1FR",
    "FREQ=YEARLY;BYMONTHDAY=10;BYMONTH=3",
    "FREQ=DAILY;COUNT=30",
    "FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20240330",
    "FREQ=DAILY;X-PAUSE=20240320",
};

std::vector<json::object> makeTasks(std::string_view today) {
  std::vector<json::object> tasks;
  tasks.reserve(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back(json::object{{"id", "task-" + std::to_string(i)},
                                 {"status", i % 17 == 0 ? "in_progress" : "open"},
                                 {"parentId", nullptr},
                                 {"habit", nullptr},
                                 {"deletedAt", nullptr},
                                 {"dueDate", addDays(today, (i * 7) % 45 - 14)},
                                 {"recurrenceRule", kRules[static_cast<std::size_t>(i) % kRules.size()]},
                                 {"recurrenceMode", i % 5 == 0 ? "after_completion" : "schedule"}});
  }
  return tasks;
}

// The listing of Upcoming: from tomorrow to today + 14.
OccurrenceWindow upcoming(std::string_view today) {
  std::int64_t t = dayOf(today);
  return OccurrenceWindow{t + 1, t + 14, t};
}

// The view layer keeps the parsed rule with each record; the refresh lists from those.
void BM_Listing10kParsed(benchmark::State& state) {
  const std::string today = "2024-03-10";
  auto tasks = makeTasks(today);
  struct Parsed {
    RecurrenceRule rule;
    RecurrenceMode mode;
    std::int64_t due;
  };
  std::vector<Parsed> parsed;
  for (const auto& task : tasks)
    parsed.push_back({parseRecurrenceRule(task.at("recurrenceRule").as_string()),
                      *parseRecurrenceMode(task.at("recurrenceMode").as_string()),
                      dayOf(task.at("dueDate").as_string())});
  OccurrenceWindow window = upcoming(today);
  std::vector<std::int64_t> out;
  std::size_t listed = 0;
  for (auto _ : state) {
    out.clear();
    for (const auto& p : parsed) listOccurrences(p.rule, p.mode, p.due, window, 0, out);
    listed = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["occurrences"] = static_cast<double>(listed);
  state.counters["tasks"] = kTasks;
}
BENCHMARK(BM_Listing10kParsed)->Unit(benchmark::kMillisecond);

// The same from the records alone, parsing every rule on every refresh.
void BM_Listing10kRecords(benchmark::State& state) {
  const std::string today = "2024-03-10";
  auto tasks = makeTasks(today);
  OccurrenceWindow window = upcoming(today);
  std::vector<std::int64_t> out;
  std::size_t listed = 0;
  for (auto _ : state) {
    out.clear();
    for (const auto& task : tasks) listTaskOccurrences(task, window, 0, out);
    listed = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["occurrences"] = static_cast<double>(listed);
  state.counters["tasks"] = kTasks;
}
BENCHMARK(BM_Listing10kRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
