// Nothing acknowledged is lost when the process dies: a child process mutates without pause and
// reports every completed flush; it is killed at a random moment, and the database must hold every
// mutation issued before the last flush it reported, with no holes and no damage.
#include "replica_support.h"

#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>

extern char** environ;

namespace vorsel {
namespace {

using testing::testId;

constexpr const char* kDbVariable = "VORSEL_KILL_TEST_DB";
constexpr int kReportFd = 3;

// The child: runs until killed (or a generous bound), mutating in batches of random size and
// calling `flush` after each batch without waiting for it. Each completed flush writes
// "flushed <seq>\n" to the report pipe, where <seq> is the last envelope issued before that flush.
TEST(DISABLED_ReplicaKillChild, Writer) {
  const char* db = std::getenv(kDbVariable);
  if (!db) GTEST_SKIP();
  boost::asio::io_context io;
  std::shared_ptr<Replica> replica;
  std::mt19937 random(static_cast<unsigned>(getpid()));

  std::function<void()> step = [&] {
    int batch = std::uniform_int_distribution<int>(1, 40)(random);
    for (int i = 0; i < batch; ++i) {
      std::int64_t next = replica->seq() + 1;
      replica->mutate("task.create", json::object{{"id", testId(static_cast<int>(next))}, {"title", "t"}});
    }
    std::int64_t issued = replica->seq();
    replica->flush([issued] {
      std::string line = "flushed " + std::to_string(issued) + "\n";
      if (::write(kReportFd, line.data(), line.size()) < 0) std::_Exit(3);
    });
    if (issued < 900000) boost::asio::post(io, step);
  };

  openWorkerStorage(io.get_executor(), db, [&](std::shared_ptr<Storage> storage, StorageStatus) {
    if (!storage) std::_Exit(2);
    ReplicaOptions o;
    o.userId = testing::kUserId;
    o.workspaceId = testing::kWorkspaceId;
    o.storage = storage;
    o.registry = testing::testRegistry();
    o.hooks.internalError = [](const VorselError&) { std::_Exit(4); };
    Replica::open(io, o, [&](std::shared_ptr<Replica> r, StorageStatus) {
      if (!r) std::_Exit(2);
      replica = std::move(r);
      step();
    });
  });
  io.run_for(std::chrono::seconds(60));
  std::_Exit(0);
}

struct Round {
  std::int64_t lastFlushed = 0;
  int reports = 0;
  int status = 0;
};

// Starts the child on `db`, kills it after `reportsBeforeKill` reports plus a random pause, and
// collects every report that reached the pipe.
Round runChild(const std::filesystem::path& db, int reportsBeforeKill, int pauseMicros) {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kReportFd);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kDbVariable, std::strlen(kDbVariable)) != 0) env.emplace_back(*e);
  env.push_back(std::string(kDbVariable) + "=" + db.string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=DISABLED_ReplicaKillChild.Writer";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};

  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);

  Round round;
  std::string buffer;
  bool killed = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char chunk[4096];
      ssize_t n = read(fds[0], chunk, sizeof chunk);
      if (n <= 0) break;  // the child is gone and the pipe is drained
      buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t end;
      while ((end = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        if (line.rfind("flushed ", 0) == 0) {
          round.lastFlushed = std::max<std::int64_t>(round.lastFlushed, std::stoll(line.substr(8)));
          ++round.reports;
        }
      }
    }
    bool due = round.reports >= reportsBeforeKill || std::chrono::steady_clock::now() > deadline;
    if (!killed && due) {
      usleep(static_cast<useconds_t>(pauseMicros));
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  close(fds[0]);
  waitpid(pid, &round.status, 0);
  return round;
}

std::vector<std::int64_t> storedSeqs(const std::filesystem::path& db, std::string& integrity) {
  sqlite3* conn = nullptr;
  std::vector<std::int64_t> seqs;
  EXPECT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(conn, "PRAGMA integrity_check", -1, &s, nullptr);
  integrity.clear();
  while (sqlite3_step(s) == SQLITE_ROW) integrity += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_prepare_v2(conn, "SELECT seq FROM pending ORDER BY seq", -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) seqs.push_back(sqlite3_column_int64(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(conn);
  return seqs;
}

class ReplicaKill : public testing::ReplicaTest {};

TEST_F(ReplicaKill, EveryFlushedMutationSurvivesSigkill) {
  std::mt19937 random(std::random_device{}());
  std::int64_t previous = 0;
  const int reportTargets[] = {5, 60, 250, 20};
  for (int target : reportTargets) {
    int pause = std::uniform_int_distribution<int>(0, 3000)(random);
    Round round = runChild(dbFile(), target, pause);
    ASSERT_TRUE(WIFSIGNALED(round.status) && WTERMSIG(round.status) == SIGKILL)
        << "the child ended on its own with status " << round.status;
    ASSERT_GT(round.reports, 0);

    std::string integrity;
    std::vector<std::int64_t> seqs = storedSeqs(dbFile(), integrity);
    EXPECT_EQ(integrity, "ok");
    // A gap-free prefix 1..n of the envelopes, reaching at least the last reported flush.
    ASSERT_FALSE(seqs.empty());
    EXPECT_EQ(seqs.front(), 1);
    EXPECT_EQ(seqs.back(), static_cast<std::int64_t>(seqs.size())) << "a hole in the queue";
    EXPECT_GE(seqs.back(), round.lastFlushed);
    EXPECT_GE(round.lastFlushed, previous);
    previous = seqs.back();
  }

  // The replica opens from what the kills left behind and shows every stored change.
  auto replica = open(workerStorage());
  EXPECT_EQ(replica->seq(), previous);
  EXPECT_EQ(replica->pendingCount(), static_cast<std::size_t>(previous));
  EXPECT_EQ(replica->store().size(EntityType::Task), static_cast<std::size_t>(previous));
  close(*replica);
}

}  // namespace
}  // namespace vorsel
