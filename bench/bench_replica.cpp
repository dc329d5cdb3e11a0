// Replica figures: opening a large account, the latency of one mutation, and the sustained rate of
// mutations with the storage thread keeping up. Prints its figures; the goals are open <= 300 ms,
// mutate p50 <= 50 us and >= 20,000 mutations/s.
//
// The handlers here stand in for the domain's task handlers with the same amount of work: a
// task-sized argument schema, a lookup, a whole-record copy with a few fields changed, one put.
#include "bench_support.h"
#include "replica/replica.h"
#include "storage/allocator_tuning.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <time.h>
#include <unistd.h>

using namespace vorsel;
namespace asio = boost::asio;
using Steady = std::chrono::steady_clock;

namespace {

constexpr const char* kUser = "0190a5b2-7c3d-7e4f-8a1b-00000000000a";
constexpr const char* kWorkspace = "0190a5b2-7c3d-7e4f-8a1b-00000000000b";

std::string idOf(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0190a5b2-0000-7000-8000-%012d", n);
  return buf;
}

// Builds the two mutations the benchmarks send, task.create and task.update. Both are checked
// against their argument schema and then run a handler against the mutation's view of the store;
// one registry is shared as const by the latency and sustained parts.
std::shared_ptr<const MutationRegistry> benchRegistry() {
  using namespace args;
  auto r = std::make_shared<MutationRegistry>();
  // A reminder entry takes one of two shapes: minutes before the due moment, 0 to 10080 (seven
  // days of 1440 minutes), or a count of days with a time of day.
  Schema reminder = oneOf({object({{"minutes", integer().min(0).max(10080)}}),
                           object({{"days", integer().min(0).max(365)}, {"time", time()}})});
  // The arguments without an orDefault (id, title, sortKey, and the optional daySortKey) are the
  // ones a caller may not leave out; the sustained part sends only id, title and sortKey and
  // relies on the defaults for the rest.
  r->add("task.create",
         object({{"id", id()},
                 {"title", text().min(1).max(500)},
                 {"description", text().max(50000).orDefault("")},
                 {"projectId", id().nullable().orDefault(nullptr)},
                 {"sectionId", id().nullable().orDefault(nullptr)},
                 {"parentId", id().nullable().orDefault(nullptr)},
                 {"priority", integer().min(0).max(3).orDefault(0)},
                 {"dueDate", date().nullable().orDefault(nullptr)},
                 {"dueTime", time().nullable().orDefault(nullptr)},
                 {"dueTz", timeZone().nullable().orDefault(nullptr)},
                 {"durationMin", integer().min(1).max(1440).nullable().orDefault(nullptr)},
                 {"reminderMin", integer().min(1).max(1440).nullable().orDefault(nullptr)},
                 {"reminders", listOf(reminder).max(10).orDefault(json::array())},
                 {"recurrenceRule", text().min(1).max(500).nullable().orDefault(nullptr)},
                 {"recurrenceMode", enumOf({"schedule", "after_completion"}).orDefault("schedule")},
                 {"tagIds", listOf(id()).max(20).orDefault(json::array())},
                 {"sortKey", text().min(1).max(128)},
                 {"daySortKey", text().min(1).max(128).optional()}}),
         [](MutationStoreView& store, const json::object& a, const MutationContext& c) {
           // A second create with the same id throws kConflict, so every create the benchmarks
           // issue must carry an id not yet in the store.
           std::string_view id = a.at("id").get_string();
           if (store.get(EntityType::Task, id))
             throw VorselError(codes::kConflict, "task " + std::string(id) + " already exists");
           json::object t{{"id", id}, {"workspaceId", c.workspaceId}, {"createdBy", c.userId},
                          {"createdAt", c.now}, {"updatedAt", c.now}, {"deletedAt", nullptr}};
           // The validated arguments are copied over the fields taken from the context. The lines
           // after this set status, completedAt, marks, habit and focusMs, so those values win
           // over anything in the arguments.
           for (const auto& [k, v] : a) t[k] = v;
           t["status"] = "open";
           t["completedAt"] = nullptr;
           t["marks"] = json::array();
           t["habit"] = nullptr;
           t["focusMs"] = 0;
           store.put(EntityType::Task, makeRecord(std::move(t)));
         });
  r->add("task.update",
         object({{"id", id()},
                 {"patch", patch({{"title", text().min(1).max(500)},
                                  {"description", text().max(50000)},
                                  {"priority", integer().min(0).max(3)},
                                  {"dueDate", date().nullable()},
                                  {"dueTime", time().nullable()}})}}),
         [](MutationStoreView& store, const json::object& a, const MutationContext& c) {
           std::string_view id = a.at("id").get_string();
           // An update of an id the store lacks throws kNotFound; the latency part picks only ids
           // it loaded beforehand for this reason.
           Record task = store.get(EntityType::Task, id);
           if (!task) throw VorselError(codes::kNotFound, "task " + std::string(id) + " not found");
           // The stored record is not changed in place: a copy is patched and put back as a new
           // record.
           json::object next = *task;
           // Only the keys present in the patch are overwritten; every other field keeps its
           // stored value.
           for (const auto& [k, v] : a.at("patch").get_object()) next[k] = v;
           next["updatedAt"] = c.now;
           store.put(EntityType::Task, makeRecord(std::move(next)));
         });
  return r;
}

// A confirmed task as the service sends it: every field of the record.
Record serviceTask(int n) {
  // Projects cycle through 50 ids, tags through 7, and priority through 0 to 3; for example, n =
  // 53 gets project idOf(900003), tag idOf(800004) and priority 1.
  return makeRecord({{"id", idOf(n)}, {"workspaceId", kWorkspace}, {"createdBy", kUser},
                     {"createdAt", "2024-01-01T00:00:00.000Z"}, {"updatedAt", "2024-01-02T00:00:00.000Z"},
                     {"deletedAt", nullptr}, {"title", "Задача номер " + std::to_string(n)},
                     {"description", "Описание задачи, чтобы запись была похожа на настоящую."},
                     {"projectId", idOf(900000 + n % 50)}, {"sectionId", nullptr}, {"parentId", nullptr},
                     {"status", "open"}, {"priority", n % 4}, {"dueDate", "2024-03-01"},
                     {"dueTime", nullptr}, {"dueTz", nullptr}, {"deadlineDate", nullptr},
                     {"durationMin", nullptr}, {"reminderMin", nullptr}, {"reminders", json::array()},
                     {"recurrenceRule", nullptr}, {"recurrenceMode", "schedule"},
                     {"tagIds", json::array{idOf(800000 + n % 7)}}, {"sortKey", "a" + std::to_string(n)},
                     {"daySortKey", nullptr}, {"completedAt", nullptr}, {"marks", json::array()},
                     {"habit", nullptr}, {"focusMs", 0}, {"assigneeId", nullptr},
                     {"assigneeIds", json::array()}, {"blockedBy", json::array()}});
}

// Restarts the context so a loop that stopped earlier can run again. It then runs one ready
// handler at a time and checks the predicate before each, so it returns at once if the condition
// already holds.
template <class Pred>
void runUntil(asio::io_context& io, Pred done) {
  io.restart();
  while (!done()) {
    io.run_one();
  }
}

// Opens the storage and blocks on the loop until its callback has run. Any failure ends the
// process, so callers always get a storage back.
std::shared_ptr<Storage> openStorage(asio::io_context& io, const std::filesystem::path& file) {
  std::shared_ptr<Storage> storage;
  bool finished = false;
  // The callback writes to locals captured by reference, which is why the function waits for
  // finished before returning.
  openWorkerStorage(io.get_executor(), file, [&](std::shared_ptr<Storage> s, StorageStatus status) {
    if (!status.ok()) {
      std::fprintf(stderr, "open failed: %s\n", status.error->c_str());
      std::exit(1);
    }
    storage = std::move(s);
    finished = true;
  });
  runUntil(io, [&] { return finished; });
  return storage;
}

// Opens the replica in the same blocking way; the replica pointer becoming non-null is the signal
// that the callback ran.
std::shared_ptr<Replica> openReplica(asio::io_context& io, std::shared_ptr<Storage> storage,
                                     std::shared_ptr<const MutationRegistry> registry) {
  ReplicaOptions o;
  o.userId = kUser;
  o.workspaceId = kWorkspace;
  o.storage = std::move(storage);
  o.registry = std::move(registry);
  std::shared_ptr<Replica> replica;
  Replica::open(io, o, [&](std::shared_ptr<Replica> r, StorageStatus status) {
    if (!status.ok()) {
      std::fprintf(stderr, "replica failed: %s\n", status.error->c_str());
      std::exit(1);
    }
    replica = std::move(r);
  });
  runUntil(io, [&] { return replica != nullptr; });
  return replica;
}

// Blocks until the replica has closed, so the next part never overlaps its shutdown.
void closeReplica(asio::io_context& io, Replica& r) {
  bool done = false;
  r.close([&] { done = true; });
  runUntil(io, [&] { return done; });
}

// Waits for the replica's pending storage writes, so the time taken afterwards includes the writes
// and not just the mutations.
void flushReplica(asio::io_context& io, Replica& r) {
  bool done = false;
  r.flush([&] { done = true; });
  runUntil(io, [&] { return done; });
}

// The machine these run on is shared, so next to wall time the figures give the process's CPU time:
// for work that runs one step after another, what the wall time would be with a core to itself.
using vorsel::bench::processCpuMs;

// The CPU time of the calling thread in microseconds; for example, 1 s and 250,000 ns read as
// 1,000,250 us.
double threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double us(Steady::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Sorts a copy and takes the element at floor(p × (n − 1)). With 5 values, p = 0.5 picks index 2,
// the true median. With 5,000 values, p = 0.99 picks index 4949.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// ---- Open ---------------------------------------------------------------------------------------

std::string selfPath;

// Writes the account the open benchmark reads: 50,000 confirmed tasks and 1,000 envelopes.
void fillOpenDatabase(const std::filesystem::path& file) {
  asio::io_context io;
  {
    auto storage = openStorage(io, file);
    StorageChange fill;
    // Each confirmed task gets a version equal to its number, from 1 to 50,000.
    for (int n = 1; n <= 50000; ++n) fill.upsert.push_back({"task", idOf(n), n, serviceTask(n)});
    // The sequence and the workspace cursor are stored as text; the cursor is a small JSON object
    // keyed by the workspace id.
    fill.meta = {{"userId", kUser}, {"seq", "1000"}, {"cursors", std::string("{\"") + kWorkspace + "\":50000}"}};
    // Every fourth envelope, s = 4, 8, …, 1000, creates a new task, which makes 250 creates. The
    // other 750 update existing tasks.
    for (int s = 1; s <= 1000; ++s) {
      json::object args;
      const char* name;
      if (s % 4 == 0) {
        name = "task.create";
        // Creates spell out every argument, so nothing depends on defaults when the pending
        // envelopes are replayed on open.
        args = {{"id", idOf(100000 + s)}, {"title", "Новая задача"}, {"description", ""},
                {"projectId", nullptr}, {"sectionId", nullptr}, {"parentId", nullptr}, {"priority", 0},
                {"dueDate", nullptr}, {"dueTime", nullptr}, {"dueTz", nullptr}, {"durationMin", nullptr},
                {"reminderMin", nullptr}, {"reminders", json::array()}, {"recurrenceRule", nullptr},
                {"recurrenceMode", "schedule"}, {"tagIds", json::array()}, {"sortKey", "b" + std::to_string(s)}};
      } else {
        name = "task.update";
        // The target 1 + (s × 37) mod 50000 always falls within the 50,000 filled tasks; s = 1
        // updates idOf(38) and s = 2 updates idOf(75).
        args = {{"id", idOf(1 + (s * 37) % 50000)}, {"patch", {{"title", "Правка " + std::to_string(s)}}}};
      }
      // Envelope ids run from idOf(200001) to idOf(201000), and each envelope's sequence number is
      // s.
      fill.addPending.push_back(makeRecord(contract::makeEnvelope(idOf(200000 + s), s, name, std::move(args),
                                                                  "2024-03-01T10:00:00.000Z")));
    }
    bool done = false;
    // A failed write is only reported; the program still goes on to close the file and measure.
    storage->write(std::move(fill), [&](StorageStatus status) {
      if (!status.ok()) std::fprintf(stderr, "fill failed: %s\n", status.error->c_str());
      done = true;
    });
    runUntil(io, [&] { return done; });
    done = false;
    // The storage is closed before the function returns, so the child processes read a finished
    // file.
    storage->close([&](StorageStatus) { done = true; });
    runUntil(io, [&] { return done; });
  }
}

void benchOpen(const std::filesystem::path& dir) {
  auto file = dir / "vorsel-open.sqlite3";
  fillOpenDatabase(file);

  // Each round is a fresh process, as at program start: a process that has already freed a whole
  // account's records pays for the allocator's clean-up on the next open. The program runs with the
  // allocator settings it starts itself with; the C library's defaults are measured beside them.
  for (const bool tuned : {true, false}) {
    // The tuned setting takes the program's own allocator tunables, or nothing if there are none.
    // The untuned one sets only hugetlb = 0. Either string reaches the child through
    // GLIBC_TUNABLES.
    std::string tunables = tuned ? allocatorTunablesFor(nullptr).value_or("") : "glibc.malloc.hugetlb=0";
    std::vector<double> wall, cpu, loadWall, loadCpu;
    // Five rounds of two children each: a full open to ready, and the storage load alone.
    for (int round = 0; round < 5; ++round) {
      for (const char* what : {"open-once", "load-once"}) {
        // Runs this same binary (selfPath) in its child mode, with the tunables in the child's
        // environment and the database path as argument.
        std::string command = "GLIBC_TUNABLES='" + tunables + "' '" + selfPath + "' " + what + " '" + file.string() + "'";
        FILE* child = popen(command.c_str(), "r");
        double w = 0, c = 0;
        // When a child can't start or doesn't print two numbers, its values stay at 0, and those
        // zeros still go into that round's figures.
        if (!child || std::fscanf(child, "%lf %lf", &w, &c) != 2) std::fprintf(stderr, "%s failed\n", what);
        // pclose waits for the child to exit, so no two children ever run at once.
        if (child) pclose(child);
        (std::string(what) == "open-once" ? wall : loadWall).push_back(w);
        (std::string(what) == "open-once" ? cpu : loadCpu).push_back(c);
      }
    }
    std::printf("open (50,000 confirmed, 1,000 pending) until ready, fresh process, %s  [goal <= 300 ms]\n",
                tuned ? "the program's allocator settings" : "the C library's default allocator settings");
    // percentile(…, 0.5) of five samples is the third smallest.
    std::printf("  median of 5: %.1f ms wall / %.1f ms CPU; best %.1f ms wall\n", percentile(wall, 0.5),
                percentile(cpu, 0.5), *std::min_element(wall.begin(), wall.end()));
    std::printf("  of which the storage thread's open, read and parse: median %.1f ms wall / %.1f ms CPU\n",
                percentile(loadWall, 0.5), percentile(loadCpu, 0.5));
  }
}

// One cold open in this process; prints "<wall ms> <CPU ms>".
int openOnce(const std::filesystem::path& file, bool replicaToo) {
  asio::io_context io;
  auto start = Steady::now();
  // The process CPU time also counts the storage thread's work, not just this thread's.
  double cpu0 = processCpuMs();
  auto storage = openStorage(io, file);
  if (replicaToo) {
    auto replica = openReplica(io, storage, benchRegistry());
    double w = ms(Steady::now() - start), c = processCpuMs() - cpu0;
    // The expected 50,250 tasks are the 50,000 confirmed ones plus the 250 creates among the
    // pending envelopes; all 1,000 envelopes must still be pending.
    if (replica->store().size(EntityType::Task) != 50250 || replica->pendingCount() != 1000)
      std::fprintf(stderr, "unexpected open result: %zu tasks, %zu pending\n",
                   replica->store().size(EntityType::Task), replica->pendingCount());
    // The figures are printed before the close, so closing is not timed. The flush is needed
    // because std::_Exit does not flush stdio buffers.
    std::printf("%.3f %.3f\n", w, c);
    std::fflush(stdout);
    closeReplica(io, *replica);
  } else {
    // The snapshot is held in kept until the process ends, so freeing its records never enters the
    // time.
    std::optional<Snapshot> kept;  // not freed inside the measurement
    storage->load([&](StorageStatus, Snapshot s) { kept = std::move(s); });
    runUntil(io, [&] { return kept.has_value(); });
    std::printf("%.3f %.3f\n", ms(Steady::now() - start), processCpuMs() - cpu0);
    std::fflush(stdout);
  }
  // std::_Exit ends the process without running any destructors; the parent reads only what was
  // printed.
  std::_Exit(0);  // the records need not be freed one by one
}

// ---- Mutate latency ------------------------------------------------------------------------------

void benchLatency(const std::filesystem::path& dir, std::shared_ptr<const MutationRegistry> registry) {
  asio::io_context io;
  auto storage = openStorage(io, dir / "vorsel-latency.sqlite3");
  auto replica = openReplica(io, storage, registry);
  {
    // One pull page of 10,000 service tasks, with the workspace cursor at 10,000.
    contract::PullResponse page;
    page.cursors = {{kWorkspace, 10000}};
    for (int n = 1; n <= 10000; ++n) page.changes.push_back({"task", idOf(n), kWorkspace, n, serviceTask(n)});
    bool done = false;
    // The page is applied from a handler on the loop, the way the replica's other calls run, and
    // then flushed so its writes can't overlap the timed mutations.
    asio::post(io, [&] {
      replica->applyPullPage(page);
      done = true;
    });
    runUntil(io, [&] { return done; });
    flushReplica(io, *replica);
  }
  // A listener like a live query's: it runs on every commit and looks at the type versions.
  std::uint64_t seen = 0;
  // The subscription lives until the function ends. seen only grows while the listener runs, which
  // is what the check at the end reads.
  Subscription listener(replica->store().subscribe([&] { seen += replica->store().getTypeVersion(EntityType::Task); }));

  // A fixed seed gives the same sequence of updated ids on every run.
  std::mt19937 random(7);
  std::vector<double> updates, creates, updateCpu;
  int created = 0;
  auto one = [&] {
    // Ids 1 to 10,000 all came with the pull page, so an update never misses.
    int n = std::uniform_int_distribution<int>(1, 10000)(random);
    json::object update{{"id", idOf(n)}, {"patch", {{"title", "Правка " + std::to_string(n)}, {"priority", n % 4}}}};
    auto t0 = Steady::now();
    // Only the update's CPU time is sampled; creates are timed by wall clock alone.
    double c0 = threadCpuUs();
    replica->mutate("task.update", update);
    updates.push_back(us(Steady::now() - t0));
    updateCpu.push_back(threadCpuUs() - c0);

    // Create ids start at idOf(300001) and rise by one each call, so they never collide with the
    // loaded tasks or with an earlier create.
    json::object create{{"id", idOf(300000 + ++created)}, {"title", "Новая задача"}, {"sortKey", "c"},
                        {"dueDate", "2024-03-02"}, {"tagIds", json::array{idOf(800001)}}};
    t0 = Steady::now();
    replica->mutate("task.create", create);
    creates.push_back(us(Steady::now() - t0));
  };
  // Interleaved with the storage thread's replies, as in the app: one mutation per loop task.
  int remaining = 5000;
  // Each step makes one update and one create, then posts itself again. Storage replies already
  // queued run before the next step, as they would in the app. 5,000 steps give 5,000 samples of
  // each.
  std::function<void()> step = [&] {
    one();
    if (--remaining > 0) asio::post(io, step);
  };
  asio::post(io, step);
  // The last step brings remaining to 0 and does not repost, so the loop ends right after it.
  runUntil(io, [&] { return remaining == 0; });
  flushReplica(io, *replica);
  std::printf("mutate latency with 10,000 tasks (validated, handler, committed, listeners run):\n");
  std::printf("  task.update p50 %.1f us, p90 %.1f us, p99 %.1f us  [goal p50 <= 50 us]\n",
              percentile(updates, 0.5), percentile(updates, 0.9), percentile(updates, 0.99));
  std::printf("  task.create p50 %.1f us, p90 %.1f us, p99 %.1f us\n", percentile(creates, 0.5),
              percentile(creates, 0.9), percentile(creates, 0.99));
  std::printf("  task.update CPU time p50 %.1f us\n", percentile(updateCpu, 0.5));
  if (seen == 0) std::printf("  (listener never ran)\n");
  closeReplica(io, *replica);
}

// ---- Sustained rate ------------------------------------------------------------------------------

void benchSustained(const std::filesystem::path& dir, std::shared_ptr<const MutationRegistry> registry) {
  asio::io_context io;
  auto storage = openStorage(io, dir / "vorsel-sustained.sqlite3");
  auto replica = openReplica(io, storage, registry);
  // 100,000 mutations: 50,000 creates and 50,000 updates.
  constexpr int kTotal = 100000;
  int issued = 0;
  // Batches of 20 per loop task leave room for the storage thread's replies in between.
  std::function<void()> step = [&] {
    for (int i = 0; i < 20 && issued < kTotal; ++i) {
      ++issued;
      // Odd counts create idOf(issued), and the next even count updates the task made just before
      // it; for example, issued = 1 creates idOf(1) and issued = 2 updates idOf(1).
      if (issued % 2)
        replica->mutate("task.create", json::object{{"id", idOf(issued)}, {"title", "Задача"}, {"sortKey", "a"}});
      else
        replica->mutate("task.update", json::object{{"id", idOf(issued - 1)}, {"patch", {{"title", "Правка"}}}});
    }
    if (issued < kTotal) asio::post(io, step);
  };
  auto start = Steady::now();
  double cpu0 = processCpuMs();
  // The handlers run on this thread inside runUntil, so this thread's CPU time is the engine
  // loop's cost.
  double loop0 = threadCpuUs();
  asio::post(io, step);
  runUntil(io, [&] { return issued == kTotal; });
  auto mutated = Steady::now();
  flushReplica(io, *replica);
  auto stored = Steady::now();
  double loopCpu = (threadCpuUs() - loop0) / 1e6;
  double processCpu = (processCpuMs() - cpu0) / 1e3;
  // The rate counts from the first step until the writes are flushed; for example, 100,000 stored
  // in 2.5 s prints 40,000 mutations/s.
  double seconds = std::chrono::duration<double>(stored - start).count();
  std::printf("sustained: %d mutations stored in %.2f s = %.0f mutations/s  [goal >= 20,000/s]\n", kTotal,
              seconds, kTotal / seconds);
  std::printf("  (mutations done after %.2f s; the write chain finished %.0f ms later)\n",
              std::chrono::duration<double>(mutated - start).count(), ms(stored - mutated));
  std::printf("  CPU: engine loop %.2f s (%.0f mutations/s of loop time), whole process %.2f s\n", loopCpu,
              kTotal / loopCpu, processCpu);
  closeReplica(io, *replica);
}

}  // namespace

// With an argument ("open", "latency" or "sustained") runs only that part.
int main(int argc, char** argv) {
  std::string only = argc > 1 ? argv[1] : "";
  // The path of the running binary is read from /proc/self/exe, so the open children run this same
  // program.
  selfPath = std::filesystem::read_symlink("/proc/self/exe").string();
  // The child modes are handled before any temporary directory is made. openOnce never returns,
  // because it ends with std::_Exit.
  if ((only == "open-once" || only == "load-once") && argc > 2) return openOnce(argv[2], only == "open-once");
  if (only == "fill" && argc > 2) {  // for profiling one open by hand
    fillOpenDatabase(argv[2]);
    return 0;
  }
  // mkdtemp replaces the trailing XXXXXX in place, which is why the template is a writable
  // std::string.
  std::string pattern = (std::filesystem::temp_directory_path() / "vorsel-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  std::filesystem::path dir = pattern;
  // One registry serves the latency and sustained parts; the open children build their own.
  auto registry = benchRegistry();
  if (only.empty() || only == "open") benchOpen(dir);
  if (only.empty() || only == "latency") benchLatency(dir, registry);
  if (only.empty() || only == "sustained") benchSustained(dir, registry);
  // All database files made by the parts live in this directory and are removed together.
  std::filesystem::remove_all(dir);
  return 0;
}
