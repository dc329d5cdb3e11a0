// Figures for import and export.
//
//   import, 10,000 tasks   a Todoist file of 10,000 tasks (sections, subtasks, dates, repeats in
//                          words, labels, notes) read, created through the task action set on a
//                          replica over a real SQLite file, and the change queue written to disk
//   CSV export             the same 10,000 tasks written as the spreadsheet file
//   Markdown export        and as the outline (for comparison)
//
// Goals: the import in at most 2 s end to end; the CSV export in at most 200 ms. Each figure is the
// best of a few runs; the machine's load is printed beside them.
#include "bench_support.h"
#include "actions/feedback.h"
#include "actions/task_actions.h"
#include "clock/day_clock.h"
#include "domain/domain_mutations.h"
#include "replica/replica.h"
#include "storage/storage.h"
#include "transfer/transfer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <ctime>
#include <unistd.h>

namespace vorsel {
namespace {

using bench::SteadyClock;
using bench::loadAverages;
using bench::msSince;
using bench::processCpuMs;

// 10,000 tasks: 20 sections of 500, every fifth task a subtask, half dated (a tenth of those by a
// repeat in words), labels on a third, a note on every tenth.
std::string todoistFile() {
  std::string out = "TYPE,CONTENT,DESCRIPTION,PRIORITY,INDENT,AUTHOR,RESPONSIBLE,DATE,DATE_LANG,TIMEZONE\n";
  for (int i = 0; i < 10'000; ++i) {
    if (i % 500 == 0) out += "section,Раздел " + std::to_string(i / 500 + 1) + ",,,,,,,,\n";
    std::string content = "Задача номер " + std::to_string(i);
    if (i % 3 == 0) content += " @метка" + std::to_string(i % 5);
    std::string date;
    if (i % 2 == 0) date = i % 20 == 0 ? "every! monday" : "2026-10-" + std::to_string(10 + i % 18) + " 09:30";
    out += "task,\"" + content + "\",\"Описание, с запятой\"," + std::to_string(i % 4 + 1) + "," + (i % 5 == 4 ? "2" : "1") +
           ",,," + date + ",ru,\n";
    if (i % 10 == 0) out += "note,Комментарий к задаче,,,,,,,,\n";
  }
  return out;
}

struct Account {
  boost::asio::io_context io;
  std::filesystem::path dir;
  std::shared_ptr<Replica> replica;
  std::unique_ptr<DayClock> day;
  std::unique_ptr<UndoFeedback> feedback;
  std::unique_ptr<TaskActions> actions;
  std::string failure;

  Account() {
    char pattern[] = "/tmp/vorsel-bench-transfer-XXXXXX";
    dir = mkdtemp(pattern);
    std::shared_ptr<Storage> storage;
    openWorkerStorage(io.get_executor(), dir / "account.sqlite3", [&](std::shared_ptr<Storage> s, StorageStatus) { storage = std::move(s); });
    io.run();
    io.restart();
    ReplicaOptions options;
    options.userId = "0190a5c2-0000-7000-8000-0000000000a1";
    options.workspaceId = "0190a5c2-0000-7000-8000-0000000000b2";
    options.storage = storage;
    options.registry = domainMutations();
    options.log = [](std::string_view) {};
    Replica::open(io, std::move(options), [&](std::shared_ptr<Replica> r, StorageStatus) { replica = std::move(r); });
    io.run();
    io.restart();
    day = std::make_unique<DayClock>(io, SystemClock::instance(), "Europe/Moscow");
    feedback = std::make_unique<UndoFeedback>([this](const Toast& t) { failure = t.message; }, [] { return Locale::Ru; });
    actions = std::make_unique<TaskActions>(*replica, *day, *feedback, [] { return Locale::Ru; });
  }

  ~Account() {
    actions.reset();
    day.reset();
    bool closed = false;
    boost::asio::post(io, [&] { replica->close([&] { closed = true; }); });
    while (!closed) io.run_one();
    replica.reset();
    std::filesystem::remove_all(dir);
  }

  // Runs `f` as one task of the engine loop, as an engine call runs.
  template <class F>
  void onLoop(F f) {
    bool done = false;
    boost::asio::post(io, [&] {
      f();
      done = true;
    });
    while (!done) io.run_one();
  }

  // Runs the engine loop until every storage write issued so far is done.
  void flush() {
    bool done = false;
    boost::asio::post(io, [&] { replica->flush([&] { done = true; }); });
    while (!done) io.run_one();
  }
};

struct ImportFigures {
  double parse = 0, create = 0, write = 0, total = 0, cpu = 0;
  int created = 0;
};

ImportFigures importOnce(const std::string& file, Account& account) {
  ImportFigures f;
  const double cpuStart = processCpuMs();
  const auto start = SteadyClock::now();
  const transfer::ReadContext context{account.day->today(), account.day->nowTime(), account.day->timeZone()};
  std::vector<transfer::ImportResult> files;
  files.push_back(transfer::readImportFile(file, "Большой проект.csv", context));
  transfer::ImportResult result = transfer::mergeImports(std::move(files));
  f.parse = msSince(start);
  const auto created = SteadyClock::now();
  account.onLoop([&] { f.created = account.actions->importTasks(result).value_or(-1); });
  f.create = msSince(created);
  const auto written = SteadyClock::now();
  account.flush();
  f.write = msSince(written);
  f.total = msSince(start);
  f.cpu = processCpuMs() - cpuStart;
  return f;
}

}  // namespace
}  // namespace vorsel

int main() {
  using namespace vorsel;
  const std::string file = todoistFile();
  std::printf("load average: %s\n", loadAverages().c_str());
  std::printf("import file: %.1f MB, 10,000 tasks\n", static_cast<double>(file.size()) / 1e6);

  ImportFigures best;
  best.total = 1e18;
  for (int run = 0; run < 3; ++run) {
    Account account;
    ImportFigures f = importOnce(file, account);
    if (f.created != 10'000) {
      std::printf("import failed: %d created (%s)\n", f.created, account.failure.c_str());
      return 1;
    }
    std::printf("  run %d: read %.0f ms, create %.0f ms, write %.0f ms, total %.0f ms, CPU %.0f ms (queue %zu)\n", run + 1,
                f.parse, f.create, f.write, f.total, f.cpu, account.replica->pendingCount());
    if (f.total < best.total) best = f;
  }
  std::printf("import, 10,000 tasks end to end: %.0f ms, CPU %.0f ms (goal 2000 ms, %.2f of it)\n", best.total, best.cpu,
              best.total / 2000.0);

  Account account;
  importOnce(file, account);
  const transfer::ExportContext context{Locale::Ru, account.day->today(), account.day->timeZone()};
  double csv = 1e18, csvCpu = 1e18, markdown = 1e18, markdownCpu = 1e18, print = 1e18;
  std::size_t csvBytes = 0;
  for (int run = 0; run < 5; ++run) {
    double cpu = processCpuMs();
    auto start = SteadyClock::now();
    transfer::ExportFile f = transfer::exportCsv(account.replica->store(), context);
    csv = std::min(csv, msSince(start));
    csvCpu = std::min(csvCpu, processCpuMs() - cpu);
    csvBytes = f.text.size();
    cpu = processCpuMs();
    start = SteadyClock::now();
    transfer::exportMarkdown(account.replica->store(), context);
    markdown = std::min(markdown, msSince(start));
    markdownCpu = std::min(markdownCpu, processCpuMs() - cpu);
    start = SteadyClock::now();
    transfer::printPage(account.replica->store(), context);
    print = std::min(print, msSince(start));
  }
  std::printf("CSV export, 10,000 tasks: %.1f ms, CPU %.1f ms, %.1f MB (goal 200 ms, %.2f of it)\n", csv, csvCpu,
              static_cast<double>(csvBytes) / 1e6, csv / 200.0);
  std::printf("Markdown export, 10,000 tasks: %.1f ms, CPU %.1f ms\n", markdown, markdownCpu);
  std::printf("printable page, 10,000 tasks: %.1f ms\n", print);
  std::printf("load average: %s\n", loadAverages().c_str());
  return 0;
}
