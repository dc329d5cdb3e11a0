// Figures for the reminder check.
//
// The account: 10,000 tasks, 3,000 of them with reminders (the default at the due time, a quick-add
// offset, or lists of up to three entries mixing minutes and days), their moments spread over the
// next 30 days, and a notification every few checks. A check runs every 15 seconds of a manual
// clock; each is timed from the timer firing to the notices being handed over.
//
// Goal: a check costs at most 0.5 ms with the store unchanged. Also printed: a check right after one
// task changed (the index looks at every record once and recomputes the one that moved), the first
// check (the whole index is built), and the plain scan the index replaces. Each figure is wall-clock
// time and the thread's CPU time; on a shared machine the CPU time says what the code costs.
#include "clock/clock.h"
#include "dates/dates.h"
#include "reminders/reminders.h"
#include "store/entity_store.h"
#include "sync/transport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace vorsel {
namespace {

constexpr int kTasks = 10000;
constexpr int kWithReminders = 3000;
constexpr int kChecks = 2880;  // twelve hours
constexpr const char* kUser = "0190a5b2-7c3d-7e4f-8a1b-00000000000a";

std::string uuid(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0190a5c2-7b3e-7000-8000-%012x", n);
  return buf;
}

double cpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double wallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Record task(int n, std::mt19937& rng, std::int64_t startDay) {
  std::uniform_int_distribution<int> day(0, 29);
  std::uniform_int_distribution<int> minute(0, 1439);
  std::uniform_int_distribution<int> kind(0, 3);
  json::object o{{"id", uuid(n)},
                 {"workspaceId", "0190a5b2-7c3d-7e4f-8a1b-00000000000b"},
                 {"createdBy", kUser},
                 {"createdAt", "2026-01-01T00:00:00.000Z"},
                 {"updatedAt", "2026-01-01T00:00:00.000Z"},
                 {"deletedAt", nullptr},
                 {"title", "Задача " + std::to_string(n)},
                 {"status", "open"},
                 {"reminderMin", nullptr},
                 {"reminders", json::array()},
                 {"marks", json::array()},
                 {"dueDate", nullptr},
                 {"dueTime", nullptr}};
  const std::string date = formatDate(fromDayNumber(startDay + day(rng)));
  if (n < kWithReminders) {
    const std::string time = formatTime(minute(rng));
    o["dueDate"] = date;
    o["dueTime"] = time;
    switch (kind(rng)) {
      case 0: break;  // at the due time
      case 1: o["reminderMin"] = 15; break;
      case 2: o["reminders"] = json::array{json::object{{"minutes", 60}}, json::object{{"minutes", 5}}}; break;
      default:
        o["reminders"] = json::array{json::object{{"days", 1}, {"time", "20:00"}}, json::object{{"minutes", 1440}},
                                     json::object{{"minutes", 30}}};
    }
  } else if (n % 2 == 0) {
    o["dueDate"] = date;  // dated, untimed, no reminders: nothing fires
  }
  return makeRecord(std::move(o));
}

class CountingNotifier final : public ReminderNotifier {
 public:
  void deliver(std::vector<ReminderNotice> notices, std::function<void(bool)> done) override {
    shown += notices.size();
    done(true);
  }
  std::size_t shown = 0;
};

struct Figures {
  double wall = 0;
  double cpu = 0;
};

void run() {
  EntityStore store;
  std::mt19937 rng(20);
  const std::int64_t start = *parseTimestamp("2026-03-10T08:00:00.000Z");
  const std::int64_t startDay = start / 86'400'000;
  std::vector<Change> batch;
  for (int n = 0; n < kTasks; ++n) batch.push_back({EntityType::Task, uuid(n), task(n, rng, startDay)});
  store.commit(batch);

  ManualClock clock(start);
  ManualScheduler timers(clock);
  CountingNotifier notifier;
  ReminderSchedulerOptions o;
  o.store = &store;
  o.userId = kUser;
  o.clock = &clock;
  o.scheduler = &timers;
  o.notifier = &notifier;
  o.zone = [] { return std::string("Europe/Moscow"); };
  o.locale = [] { return Locale::Ru; };
  o.settings = [] { return ReminderSettings{}; };
  ReminderScheduler scheduler(o);

  auto timeCheck = [&](Figures& f) {
    clock.advance(ReminderScheduler::kCheckMs);
    const double w = wallMs();
    const double c = cpuMs();
    scheduler.check();
    f.wall += wallMs() - w;
    f.cpu += cpuMs() - c;
  };

  Figures first;
  timeCheck(first);
  Figures steady;
  for (int i = 0; i < kChecks; ++i) timeCheck(steady);
  Figures edited;
  constexpr int kEdits = 200;
  for (int i = 0; i < kEdits; ++i) {
    Change c{EntityType::Task, uuid(i), task(i, rng, startDay)};
    store.commit(std::span<const Change>(&c, 1));
    timeCheck(edited);
  }
  Figures scan;
  constexpr int kScans = 50;
  std::size_t scanned = 0;
  for (int i = 0; i < kScans; ++i) {
    const std::int64_t now = clock.nowMs();
    const double w = wallMs();
    const double c = cpuMs();
    scanned += dueReminders(store, now - ReminderScheduler::kCheckMs, now, kUser, "Europe/Moscow").size();
    scan.wall += wallMs() - w;
    scan.cpu += cpuMs() - c;
    clock.advance(ReminderScheduler::kCheckMs);
  }

  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 0) load[0] = -1;
  std::printf("reminder check: %d tasks, %d with reminders; load average %.2f\n", kTasks, kWithReminders, load[0]);
  std::printf("  steady check (goal <= 0.5 ms): %.4f ms wall, %.4f ms cpu per check over %d checks (%zu notices)\n",
              steady.wall / kChecks, steady.cpu / kChecks, kChecks, notifier.shown);
  std::printf("  check after one task changed:  %.3f ms wall, %.3f ms cpu\n", edited.wall / kEdits, edited.cpu / kEdits);
  std::printf("  first check (index built):     %.3f ms wall, %.3f ms cpu\n", first.wall, first.cpu);
  std::printf("  plain scan of every task:      %.3f ms wall, %.3f ms cpu (%zu due)\n", scan.wall / kScans, scan.cpu / kScans, scanned);
}

}  // namespace
}  // namespace vorsel

int main() {
  vorsel::run();
  return 0;
}
