// A signed-in session as the pages see it: a replica over memory storage with the account's real
// mutations, the day clock, preferences in local storage, the task action set with its undo stack,
// and the live queries, all on a private engine loop.
#pragma once

#include "actions/action_calls.h"
#include "actions/feedback.h"
#include "actions/task_actions.h"
#include "clock/day_clock.h"
#include "dates/dates.h"
#include "domain/domain_mutations.h"
#include "live/engine_calls.h"
#include "live/live_queries.h"
#include "prefs/local_keys.h"
#include "prefs/preferences.h"
#include "replica/replica.h"
#include "storage/storage.h"
#include "test_loop.h"
#include "views/task_queries.h"
#include "views/task_views.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorsel::testing {

class SessionTest : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "0190a5b2-7c3d-7e4f-8a1b-0000000000a1";
  static constexpr const char* kWorkspace = "0190a5b2-7c3d-7e4f-8a1b-0000000000b2";

  // `registry` replaces the account's mutations (a test that makes one of them fail).
  explicit SessionTest(std::string now = "2026-09-14T09:00:00.000Z",
                       std::shared_ptr<const MutationRegistry> registry = nullptr)
      : clock(*parseTimestamp(now)) {
    ReplicaOptions o;
    o.userId = kUser;
    o.workspaceId = kWorkspace;
    o.storage = makeMemoryStorage(io.get_executor());
    o.registry = registry ? std::move(registry) : domainMutations();
    o.clock = &clock;
    o.log = [](std::string_view) {};
    bool opened = false;
    Replica::open(io, std::move(o), [&](std::shared_ptr<Replica> r, StorageStatus status) {
      EXPECT_TRUE(status.ok()) << status.error.value_or("");
      replica = std::move(r);
      opened = true;
    });
    runUntil(io, [&] { return opened; });
    day = std::make_unique<DayClock>(io, clock, "Europe/Moscow");
    keys = std::make_unique<LocalKeyStore>(dir.path());
    prefs = std::make_unique<PreferencesStore>(*keys);
    feedback = std::make_unique<UndoFeedback>([this](const Toast& t) { toasts.push_back(t); }, [] { return Locale::Ru; });
    actions = std::make_unique<TaskActions>(*replica, *day, *feedback, [] { return Locale::Ru; });
    LiveEnvironment env;
    env.locale = Locale::Ru;
    live = std::make_unique<LiveQueries>(io, replica->store(), LiveSources{day.get(), prefs.get(), nullptr, keys.get()}, env);
    defineTaskQueries(*live);
    // The table the host registers; every name must be there once.
    for (EngineCall& call : taskPageCalls({*actions, *feedback, *live, *prefs, *keys, *day},
                                          [this](LiveQueries::Handle h, const LiveQueries::Result& r) {
                                            pushes.emplace_back(h, json::parse(*r));
                                          })) {
      const std::string name = call.name;
      EXPECT_TRUE(calls.emplace(name, std::move(call.run)).second) << "engine call named twice: " << name;
    }
  }

  ~SessionTest() override {
    live.reset();
    if (replica && !replica->closed()) {
      bool done = false;
      replica->close([&] { done = true; });
      runUntil(io, [&] { return done; });
    }
  }

  // Runs `f` as one task of the engine loop and returns its result.
  template <class F>
  auto onLoop(F f) -> decltype(f()) { return runOnLoop(io, std::move(f)); }

  // An engine call as the bridge makes it.
  json::value call(const std::string& name, json::object args = {}) {
    auto it = calls.find(name);
    if (it == calls.end()) ADD_FAILURE() << "no engine call " << name;
    return onLoop([&] { return it->second(args); });
  }

  // A query's current result.
  json::value query(std::string_view name, json::object params = {}) {
    return onLoop([&] { return json::parse(*live->run(name, params)); });
  }

  // Lets queued work (coalesced refreshes, preference notices) run.
  void settle() {
    for (int i = 0; i < 3; ++i) onLoop([] {});
  }

  Record task(const std::string& id) const { return replica->store().get(EntityType::Task, id); }
  std::string field(const std::string& id, std::string_view key) const {
    Record r = task(id);
    if (!r) return "<no task>";
    const json::value* v = r->if_contains(key);
    if (v == nullptr) return "<absent>";
    return v->is_string() ? std::string(v->get_string()) : json::serialize(*v);
  }

  // Every live task, project and section without `updatedAt`: what an undo must give back.
  std::map<std::string, std::string> liveState() const {
    std::map<std::string, std::string> out;
    for (EntityType type : {EntityType::Task, EntityType::Project, EntityType::Section}) {
      for (const Record& r : replica->store().all(type)) {
        if (!isLive(r)) continue;
        // Fields in name order, so that equal records print equally whatever order they were set in.
        std::map<std::string, std::string> fields;
        for (const auto& [k, v] : *r) {
          if (k != "updatedAt") fields[std::string(k)] = json::serialize(v);
        }
        std::string text;
        for (const auto& [k, v] : fields) text += k + "=" + v + " ";
        out[entityKey(type, textOr(*r, "id"))] = std::move(text);
      }
    }
    return out;
  }

  // A task typed into quick add: a title and the fields the parser would have found.
  std::string add(std::string title, std::optional<std::string> due = std::nullopt, CreateContext context = {},
                  ParsedTask parsed = {}) {
    parsed.title = std::move(title);
    if (due) {
      parsed.dueDate = due;
      parsed.namedDate = true;
    }
    auto id = onLoop([&] { return actions->createFromParsed(parsed, context); });
    EXPECT_TRUE(id.has_value()) << (toasts.empty() ? "" : toasts.back().message);
    return id.value_or("");
  }

  // The digests of the live queries, brought up to date.
  TaskViews& views() {
    live->views().refresh();
    return live->views();
  }

  std::string dateIn(int days) const { return addDays(day->today(), days); }

  boost::asio::io_context io;
  ManualClock clock;
  TempDir dir;
  std::shared_ptr<Replica> replica;
  std::unique_ptr<DayClock> day;
  std::unique_ptr<LocalKeyStore> keys;
  std::unique_ptr<PreferencesStore> prefs;
  std::vector<Toast> toasts;
  std::unique_ptr<UndoFeedback> feedback;
  std::unique_ptr<TaskActions> actions;
  std::unique_ptr<LiveQueries> live;
  std::map<std::string, std::function<json::value(const json::object&)>> calls;
  std::vector<std::pair<LiveQueries::Handle, json::value>> pushes;
};

// Titles of a list of rows.
inline std::vector<std::string> titles(const json::value& rows) {
  std::vector<std::string> out;
  for (const json::value& row : rows.as_array()) out.emplace_back(row.at("title").as_string());
  return out;
}

}  // namespace vorsel::testing
