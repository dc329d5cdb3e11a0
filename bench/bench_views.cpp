// Figures for the task views and the action set.
//
// The account: 10,000 tasks (2,000 of them repeating, with 6,000 completion records), 30 projects,
// one of which holds 1,000 tasks in five sections, 40 tags, and a trash of about 300 entries. Each
// view is watched as a page watches it; every round changes one task through the replica (a title
// edit, so every task view must look again) and times the recomputation of that view alone.
// `complete` is timed end to end: from the action call until every watched view has been pushed.
//
// Goals: every view at most 4 ms after one mutation; `complete` end to end at most 8 ms. Each figure
// is printed as wall-clock time and as the thread's CPU time; on a machine shared with other work the
// CPU time is the one that says what the code costs, and it is the one held against the goal.
#include "bench_support.h"
#include "actions/feedback.h"
#include "actions/task_actions.h"
#include "clock/day_clock.h"
#include "dates/dates.h"
#include "domain/domain_mutations.h"
#include "live/live_queries.h"
#include "prefs/local_keys.h"
#include "prefs/preferences.h"
#include "replica/replica.h"
#include "storage/storage.h"
#include "views/task_queries.h"
#include "views/task_views.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace vorsel {
namespace {

using bench::SteadyClock;
using bench::benchId;
using bench::msSince;
using bench::threadCpuMs;

// The account's sizes; every figure and the task-id layout below depend on these counts.
constexpr int kTasks = 10000;
constexpr int kRepeating = 2000;
constexpr int kProjects = 30;
constexpr int kBigProjectTasks = 1000;
constexpr int kTags = 40;
constexpr const char* kUser = "0190a5b2-7c3d-7e4f-8a1b-00000000000a";
constexpr const char* kWorkspace = "0190a5b2-7c3d-7e4f-8a1b-00000000000b";



// Wall-clock and CPU samples of one figure.
struct Figures {
  // Samples are kept in pairs: `add` pushes one wall value and one CPU value together, so both
  // vectors always have the same length.
  std::vector<double> wall;
  std::vector<double> cpu;
  void add(double wallMs, double cpuMs) {
    wall.push_back(wallMs);
    cpu.push_back(cpuMs);
  }
  // Sorts both sample lists in place and reads quantiles by truncated index q·(n−1). With 60
  // samples the median is element 29 and p90 is element 53. The goal is judged against the CPU
  // median only, not the wall time.
  void print(const char* name, double goal) {
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    auto pick = [](const std::vector<double>& v, double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))]; };
    std::printf("%-40s wall median %6.3f  p90 %6.3f ms | cpu median %6.3f  p90 %6.3f ms | goal %.0f ms: %s\n", name,
                pick(wall, 0.5), pick(wall, 0.9), pick(cpu, 0.5), pick(cpu, 0.9), goal,
                pick(cpu, 0.5) <= goal ? "met" : "MISSED");
  }
};

// Times `f` in wall-clock and thread CPU milliseconds.
template <class F>
void timed(Figures& figures, F f) {
  // Thread CPU time is read before the wall clock and after it on the way out, so the wall span
  // sits inside the CPU span.
  const double cpu0 = threadCpuMs();
  const auto wall0 = SteadyClock::now();
  f();
  figures.add(msSince(wall0), threadCpuMs() - cpu0);
}

// The fields every stored entity shares. Created and updated times are the same, and none is
// deleted.
json::object base(const std::string& id, const std::string& at) {
  return json::object{{"id", id}, {"workspaceId", kWorkspace}, {"createdBy", kUser},
                      {"createdAt", at}, {"updatedAt", at},  {"deletedAt", nullptr}};
}

// The account as the service would hand it over.
std::vector<StoredEntity> account(const std::string& today) {
  // A fixed seed makes the same account on every run, so figures from different runs compare.
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::int64_t todayDay = toDayNumber(*parseDate(today));
  auto dateAt = [&](int offset) { return formatDate(fromDayNumber(todayDay + offset)); };
  // Milliseconds for 06:00 plus `minute` minutes on the day `todayDay + dayOffset`. For offset
  // −100 and minute 5 that is (todayDay − 100)·86,400,000 + 21,600,000 + 300,000.
  auto stampAt = [&](int dayOffset, int minute) {
    return formatTimestamp((todayDay + dayOffset) * 86400000LL + 6 * 3600000LL + minute * 60000LL);
  };
  std::vector<StoredEntity> out;
  std::int64_t version = 0;
  // Each entity gets the next version, counting from 1, in the order it is added.
  auto add = [&](EntityType type, json::object o) {
    std::string id(o.at("id").get_string());
    out.push_back(StoredEntity{std::string(entityTypeName(type)), std::move(id), ++version, makeRecord(std::move(o))});
  };

  for (int p = 0; p < kProjects; ++p) {
    json::object o = base(benchId(1, p), stampAt(-100, p));
    o["name"] = "Project " + std::to_string(p);
    o["description"] = "";
    o["kind"] = "project";
    o["parentId"] = nullptr;
    o["color"] = "ocean";
    o["icon"] = nullptr;
    o["status"] = "active";
    o["deadlineDate"] = nullptr;
    // The key is "a", then the last digit of p, then p itself. For example, p = 13 gives "a313".
    o["sortKey"] = "a" + std::string(1, static_cast<char>('0' + p % 10)) + std::to_string(p);
    o["archivedAt"] = nullptr;
    o["noSectionName"] = "";
    add(EntityType::Project, std::move(o));
  }
  for (int s = 0; s < 5; ++s) {
    json::object o = base(benchId(2, s), stampAt(-100, s));
    o["projectId"] = benchId(1, 0);
    o["name"] = "Section " + std::to_string(s);
    o["description"] = "";
    o["sortKey"] = "a" + std::to_string(s);
    add(EntityType::Section, std::move(o));
  }
  for (int t = 0; t < kTags; ++t) {
    json::object o = base(benchId(3, t), stampAt(-100, t));
    o["name"] = "tag" + std::to_string(t);
    o["color"] = "ocean";
    o["sortKey"] = "a" + std::to_string(t);
    add(EntityType::Tag, std::move(o));
  }
  // The recurrence rules are paired with `ruleShare` by index. The shares add up to 100, so one
  // draw from 0 to 99 picks one rule.
  const char* rules[] = {"FREQ=DAILY", "FREQ=WEEKLY;BYDAY=MO,WE,FR", "FREQ=WEEKLY", "FREQ=MONTHLY;BYMONTHDAY=15",
                         "FREQ=DAILY;INTERVAL=3", "FREQ=YEARLY", "FREQ=WEEKLY;BYDAY=SA,SU", "FREQ=MONTHLY;BYDAY=-1FR"};
  const int ruleShare[] = {20, 30, 20, 10, 10, 4, 4, 2};  // percent
  int completion = 0;
  // Tasks 0–999 form the big project (ids benchId(4, i)). Every fourth of them has no section; the
  // rest use section i % 5. Among the later tasks, every third has no project, and the others get
  // a random project from 1 to 29.
  for (int i = 0; i < kTasks; ++i) {
    json::object o = base(benchId(4, i), stampAt(-90 + i % 80, i % 600));
    o["title"] = "Task number " + std::to_string(i) + " with a title of usual length";
    o["description"] = i % 5 == 0 ? "Some notes" : "";
    const bool big = i < kBigProjectTasks;
    const int project = big ? 0 : (i % 3 == 0 ? -1 : 1 + pick(kProjects - 1));
    o["projectId"] = project < 0 ? json::value(nullptr) : json::value(benchId(1, project));
    o["sectionId"] = big && i % 4 != 0 ? json::value(benchId(2, i % 5)) : json::value(nullptr);
    // Every tenth task of the later ones is a subtask of the task before it.
    const bool sub = !big && i % 10 == 9;
    o["parentId"] = sub ? json::value(benchId(4, i - 1)) : json::value(nullptr);
    if (sub) o["projectId"] = project < 0 ? json::value(nullptr) : json::value(benchId(1, project));
    o["status"] = "open";
    o["priority"] = pick(4);
    o["dueDate"] = nullptr;
    o["dueTime"] = nullptr;
    o["dueTz"] = nullptr;
    o["deadlineDate"] = nullptr;
    // Every seventh task gets a duration from 30 to 135 minutes, in steps of 15.
    o["durationMin"] = i % 7 == 0 ? json::value(30 + 15 * pick(8)) : json::value(nullptr);
    o["reminderMin"] = nullptr;
    o["reminders"] = json::array();
    o["recurrenceRule"] = nullptr;
    o["recurrenceMode"] = "schedule";
    json::array tags;
    if (i % 3 == 0) tags.emplace_back(benchId(3, pick(kTags)));
    if (i % 11 == 0) tags.emplace_back(benchId(3, pick(kTags)));
    o["tagIds"] = std::move(tags);
    o["sortKey"] = "a" + std::to_string(1000 + i);
    o["daySortKey"] = nullptr;
    o["completedAt"] = nullptr;
    o["marks"] = json::array();
    o["habit"] = nullptr;
    o["focusMs"] = 0;
    o["assigneeId"] = nullptr;
    o["assigneeIds"] = json::array();
    o["blockedBy"] = json::array();
    // The last 2,000 tasks, indices 8000–9999, repeat.
    const bool repeating = i >= kTasks - kRepeating;
    if (repeating) {
      int r = pick(100), rule = 0;
      // Walks the running sum of shares until it passes the draw. For r = 55: acc starts at 20,
      // then becomes 50 with rule 1, then 70 with rule 2, and the loop stops at rule 2
      // ("FREQ=WEEKLY"). Since r < 100, the index stays within the eight rules.
      for (int acc = ruleShare[0]; r >= acc; acc += ruleShare[++rule]) {
      }
      o["recurrenceRule"] = rules[rule];
      o["recurrenceMode"] = i % 9 == 0 ? "after_completion" : "schedule";
      // Due from three days ago to twenty days ahead.
      o["dueDate"] = dateAt(-3 + pick(24));
      if (i % 4 == 0) o["dueTime"] = "0" + std::to_string(7 + pick(3)) + ":30";
      o["parentId"] = nullptr;
      // Three completion records per repeating task, ten, nine and eight days ago. Over 2,000
      // tasks this makes 6,000 records with ids 0–5999.
      for (int c = 0; c < 3; ++c) {
        json::object done = base(benchId(5, completion++), stampAt(-10 + c, i % 600));
        done["taskId"] = benchId(4, i);
        done["occurrenceDate"] = dateAt(-10 + c);
        done["kind"] = "done";
        done["completedAt"] = stampAt(-10 + c, i % 600);
        add(EntityType::TaskCompletion, std::move(done));
      }
    } else if (!big && i % 2 == 0) {
      o["status"] = "done";
      const int daysAgo = pick(60);
      o["dueDate"] = i % 4 == 0 ? json::value(dateAt(-daysAgo)) : json::value(nullptr);
      o["completedAt"] = stampAt(-daysAgo, i % 600);
    } else if (i % 5 < 3) {
      o["dueDate"] = dateAt(-12 + pick(52));
      if (i % 6 == 0) o["dueTime"] = "1" + std::to_string(pick(10)) + ":00";
    }
    // Subtasks carry no due date or time.
    if (sub && !o["dueDate"].is_null()) o["dueDate"] = nullptr;
    if (sub) o["dueTime"] = nullptr;
    // About 300 trash entries: single tasks, and tasks deleted with their subtask in one batch.
    if (!repeating && i % 29 == 0) o["deletedAt"] = stampAt(-pick(20), 1);
    add(EntityType::Task, std::move(o));
  }
  return out;
}

// `run_one_for` returns once the context has no work, which stops it. Restarting before each call,
// with a 50 ms limit, lets `done` be checked again even when nothing is queued.
template <class Done>
void runUntil(boost::asio::io_context& io, Done done) {
  io.restart();
  while (!done()) {
    io.run_one_for(std::chrono::milliseconds(50));
    io.restart();
  }
}

}  // namespace
}  // namespace vorsel

// An argument limits the run to the views whose label contains it ("Upcoming", "complete").
int main(int argc, char** argv) {
  using namespace vorsel;
  // An empty filter selects every view and the `complete` section.
  const std::string only = argc > 1 ? argv[1] : "";
  auto chosen = [&](std::string_view label) { return only.empty() || label.find(only) != std::string_view::npos; };
  boost::asio::io_context io;
  // A manual clock at a fixed instant fixes `today`, so the account's relative dates are the same
  // on every run.
  ManualClock clock(*parseTimestamp("2026-09-14T09:00:00.000Z"));
  DayClock day(io, clock, "Europe/Moscow");
  const std::string today = day.today();

  // The account, stored as the last pull left it, and the replica over it.
  auto storage = makeMemoryStorage(io.get_executor());
  StorageChange seed;
  seed.upsert = account(today);
  std::size_t taskCount = 0, completionCount = 0;
  // Counts by the stored type names, for the header line only.
  for (const StoredEntity& e : seed.upsert) {
    taskCount += e.type == "task" ? 1 : 0;
    completionCount += e.type == "taskCompletion" ? 1 : 0;
  }
  bool written = false;
  storage->write(std::move(seed), [&](StorageStatus status) {
    if (!status.ok()) std::fprintf(stderr, "seed failed: %s\n", status.error->c_str());
    written = true;
  });
  // The replica must open over storage that already holds the account, so the seed write has to
  // finish first.
  runUntil(io, [&] { return written; });

  ReplicaOptions options;
  options.userId = kUser;
  options.workspaceId = kWorkspace;
  options.storage = storage;
  options.registry = domainMutations();
  options.clock = &clock;
  std::shared_ptr<Replica> replica;
  Replica::open(io, options, [&](std::shared_ptr<Replica> r, StorageStatus status) {
    if (!status.ok()) std::fprintf(stderr, "open failed: %s\n", status.error->c_str());
    replica = std::move(r);
  });
  runUntil(io, [&] { return replica != nullptr; });

  // A directory per process id, so runs at the same time don't share preference keys.
  const std::filesystem::path keysDir = std::filesystem::temp_directory_path() / ("vorsel-bench-views-" + std::to_string(::getpid()));
  std::filesystem::create_directories(keysDir);
  {
    LocalKeyStore keys(keysDir);
    PreferencesStore prefs(keys);
    // The preference `repeatsAhead` is turned on before the queries are defined.
    prefs.updatePreferences(json::object{{"repeatsAhead", true}});
    UndoFeedback feedback([](const Toast&) {}, [] { return Locale::Ru; });
    TaskActions actions(*replica, day, feedback, [] { return Locale::Ru; });
    LiveEnvironment env;
    env.locale = Locale::Ru;
    LiveQueries live(io, replica->store(), LiveSources{&day, &prefs, nullptr, &keys}, env);
    defineTaskQueries(live);

    struct View {
      const char* label;
      const char* name;
      json::object params;
    };
    const std::vector<View> views = {
        {"Today", "tasks.today", {}},
        {"Upcoming (future occurrences)", "tasks.upcoming", {}},
        {"Project of 1,000 tasks", "tasks.project", {{"projectId", benchId(1, 0)}}},
        {"Trash", "tasks.trash", {}},
    };
    constexpr int kRounds = 60;
    bool finished = false;
    // All the work runs as one posted task on the loop, as an engine call runs.
    boost::asio::post(io, [&] {
      std::printf("bench_views: %zu tasks (%d repeating), %zu completion records, today %s\n", taskCount, kRepeating,
                  completionCount, today.c_str());
      // The first computation reads every record once.
      auto cold = SteadyClock::now();
      std::size_t bytes = 0;
      // The first pass over the four views is timed as a cold start. The second pass only reports
      // result sizes.
      for (const View& v : views) bytes += live.run(v.name, v.params)->size();
      std::printf("first computation of the four views: %.2f ms (%zu bytes of results)\n", msSince(cold), bytes);
      for (const View& v : views) {
        std::printf("  %-34s %7zu bytes\n", v.label, live.run(v.name, v.params)->size());
      }

      // One view after one mutation: a title edit of a task shown in the big project.
      Figures mutation;
      for (const View& v : views) {
        if (!chosen(v.label)) continue;
        Figures figures;
        for (int round = 0; round < kRounds; ++round) {
          // The stride 37 shares no factor with 1,000, so the 60 rounds edit 60 different
          // big-project tasks. Round 3, for example, edits task 111.
          const std::string id = benchId(4, (round * 37) % kBigProjectTasks);
          timed(mutation, [&] {
            // Mutation time goes into a separate `mutation` figure, collected across all chosen
            // views. Only the view's recomputation lands in `figures`.
            replica->mutate("task.update",
                            json::object{{"id", id}, {"patch", json::object{{"title", "Renamed " + std::to_string(round)}}}});
          });
          timed(figures, [&] { live.run(v.name, v.params); });
        }
        figures.print(v.label, 4);
      }
      if (!mutation.wall.empty()) mutation.print("(the mutation itself, for reference)", 4);
      // With a filter that excludes `complete`, the posted task marks the run finished and ends
      // here.
      if (!chosen("complete")) {
        finished = true;
        return;
      }

      // `complete` end to end: the action, then every watched view recomputed and pushed.
      int pushes = 0;
      std::vector<LiveQueries::Handle> handles;
      // Five watches: the four views plus the counts. Every push increments `pushes`, which each
      // round resets.
      for (const View& v : views) handles.push_back(live.watch(v.name, v.params, [&](const LiveQueries::Result&) { ++pushes; }).handle);
      handles.push_back(live.watch("tasks.counts", {}, [&](const LiveQueries::Result&) { ++pushes; }).handle);
      std::vector<std::string> dueToday;
      // Candidates are live, active, top-level, non-repeating tasks in the big project due today.
      // Completing one of these touches every watched view.
      for (const TaskEntry& e : live.views().allTasks()) {
        if (e.live && e.active() && e.topLevel() && e.projectId == benchId(1, 0) && e.dueDate == today && !e.repeating())
          dueToday.push_back(std::string(e.id));
      }
      Figures complete, action, recompute;
      int pushed = 0;
      // If no task is due today, this section records no samples.
      for (int round = 0; round < kRounds && !dueToday.empty(); ++round) {
        const std::string& id = dueToday[static_cast<std::size_t>(round) % dueToday.size()];
        // The manual clock moves one second per round.
        clock.advance(1000);
        pushes = 0;
        // The end-to-end span encloses both timed calls, so it covers the action, the forced
        // refresh and the pushes.
        const double cpu0 = threadCpuMs();
        const auto wall0 = SteadyClock::now();
        timed(action, [&] { actions.complete(id); });
        timed(recompute, [&] { live.refreshNow(); });
        complete.add(msSince(wall0), threadCpuMs() - cpu0);
        pushed += pushes;
        // Undo reopens the task, and refreshing settles the views, so every round starts from the
        // same state and the candidate list stays valid.
        feedback.undoLast();
        live.refreshNow();
      }
      complete.print("complete, end to end (5 views watched)", 8);
      action.print("  of which the action (mutation, toast)", 8);
      recompute.print("  of which recomputing and pushing", 8);
      std::printf("  (%zu tasks due today in the big project; %.1f views pushed per completion)\n", dueToday.size(),
                  static_cast<double>(pushed) / kRounds);
      for (LiveQueries::Handle h : handles) live.unwatch(h);
      finished = true;
    });
    runUntil(io, [&] { return finished; });
  }
  bool closed = false;
  // The replica closes on the loop, after everything that used it has gone.
  replica->close([&] { closed = true; });
  runUntil(io, [&] { return closed; });
  std::error_code ec;
  std::filesystem::remove_all(keysDir, ec);
  return 0;
}
