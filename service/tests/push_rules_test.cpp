// How a push treats what a handler does, with handlers of the test's own on an in-process service:
// whole records are checked before they are stored, a change stays inside the caller's workspace,
// and a rejected envelope leaves nothing behind.
#include "harness.h"
#include "model/errors.h"
#include "replica/mutations.h"
#include "service/service.h"
#include "store/entity_store.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vorsel::testing;
namespace json = boost::json;
namespace args = vorsel::args;
using vorsel::EntityType;
using vorsel::MutationContext;
using vorsel::MutationStoreView;

namespace {

// Builds a complete task record with every field filled, creator and both timestamps taken from
// the context. The workspace is a separate argument so a handler can place a record outside
// ctx.workspaceId, as task.elsewhere does.
json::object taskRecord(const std::string& id, const std::string& title, const MutationContext& ctx,
                        const std::string& workspaceId) {
  return {{"id", id}, {"workspaceId", workspaceId}, {"createdBy", ctx.userId}, {"createdAt", ctx.now},
          {"updatedAt", ctx.now}, {"deletedAt", nullptr}, {"title", title}, {"description", ""},
          {"projectId", nullptr}, {"sectionId", nullptr}, {"parentId", nullptr}, {"status", "open"},
          {"priority", 0}, {"dueDate", nullptr}, {"dueTime", nullptr}, {"dueTz", nullptr},
          {"deadlineDate", nullptr}, {"durationMin", nullptr}, {"reminderMin", nullptr},
          {"reminders", json::array{}}, {"recurrenceRule", nullptr}, {"recurrenceMode", "schedule"},
          {"tagIds", json::array{}}, {"sortKey", "a0"}, {"daySortKey", nullptr}, {"completedAt", nullptr},
          {"marks", json::array{}}, {"habit", nullptr}, {"focusMs", 0}, {"assigneeId", nullptr},
          {"assigneeIds", json::array{}}, {"blockedBy", json::array{}}};
}

// Registers four handlers that all share the {id, title} argument schema. The health check below
// expects exactly four mutations, so adding or removing a handler here means changing that
// expectation too.
vorsel::MutationRegistry testRegistry() {
  vorsel::MutationRegistry r;
  auto idTitle = [] { return args::object({{"id", args::id()}, {"title", args::text()}}); };
  // Refuses an id already in the store with kConflict, so the later "Again" envelope for the same
  // id answers CONFLICT instead of overwriting "Final".
  r.add("task.create", idTitle(), [](MutationStoreView& store, const json::object& a, const MutationContext& ctx) {
    std::string id(a.at("id").as_string());
    if (store.get(EntityType::Task, id)) throw vorsel::VorselError(vorsel::codes::kConflict, "task " + id + " already exists");
    store.put(EntityType::Task, vorsel::makeRecord(taskRecord(id, std::string(a.at("title").as_string()), ctx, ctx.workspaceId)));
  });
  // Copies the stored record and replaces only title and updatedAt; an absent id throws kNotFound,
  // which the "Nobody" envelope relies on.
  r.add("task.rename", idTitle(), [](MutationStoreView& store, const json::object& a, const MutationContext& ctx) {
    std::string id(a.at("id").as_string());
    auto current = store.get(EntityType::Task, id);
    if (!current) throw vorsel::VorselError(vorsel::codes::kNotFound, "task " + id + " not found");
    json::object next = *current;
    next["title"] = a.at("title");
    next["updatedAt"] = ctx.now;
    store.put(EntityType::Task, vorsel::makeRecord(std::move(next)));
  });
  // Writes a record the record rules refuse (an empty title) after a valid one.
  r.add("task.broken", idTitle(), [](MutationStoreView& store, const json::object& a, const MutationContext& ctx) {
    // The first put is a valid record whose id is the title argument (the test passes `fine`); the
    // second has an empty title and is refused. The pull at the end shows that neither record was
    // kept.
    store.put(EntityType::Task, vorsel::makeRecord(taskRecord(std::string(a.at("title").as_string()), "fine", ctx, ctx.workspaceId)));
    store.put(EntityType::Task, vorsel::makeRecord(taskRecord(std::string(a.at("id").as_string()), "", ctx, ctx.workspaceId)));
  });
  // Writes into a workspace that is not the caller's.
  r.add("task.elsewhere", idTitle(), [](MutationStoreView& store, const json::object& a, const MutationContext& ctx) {
    // Uses the title argument as the workspace id; the test passes the other account's workspace,
    // and that envelope is expected to come back FORBIDDEN.
    store.put(EntityType::Task, vorsel::makeRecord(taskRecord(std::string(a.at("id").as_string()), "x", ctx,
                                                              std::string(a.at("title").as_string()))));
  });
  return r;
}

TEST(PushRules, HandlerWritesAreCheckedAndRejectedEnvelopesLeaveNothing) {
  char tmpl[] = "/tmp/vorsel-push-rules-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a literal.
  // The directory goes to freshDatabase and is removed at the end.
  std::string dir = mkdtemp(tmpl);
  auto registry = testRegistry();
  vorsel::service::ServiceOptions options;
  options.database = freshDatabase(dir);
  options.codeless = true;
  // The service keeps a pointer to the registry; declaring the registry before the service means
  // it is destroyed after it.
  options.registry = &registry;
  vorsel::service::Service service(options);
  service.start();
  std::uint16_t port = service.port();

  // Runs both sign-up steps with the same form, reads the session token from the set-auth-token
  // header of the verify reply, and takes the first workspace listed by /me as the account's
  // workspace.
  auto signUpAt = [&](const std::string& email) {
    json::object f{{"name", "T"}, {"username", email.substr(0, email.find('@'))}, {"email", email},
                   {"password", "Correct-Horse-9"}, {"locale", "en"}, {"timezone", "UTC"}, {"code", "000000"}};
    httpCall(port, "POST", "/api/v1/auth/sign-up/start", json::serialize(f));
    std::string token = httpCall(port, "POST", "/api/v1/auth/sign-up/verify", json::serialize(f)).header("set-auth-token");
    auto me = httpCall(port, "GET", "/api/v1/me", "", token).json();
    return std::make_pair(token, std::string(me.at("workspaces").at(0).at("id").as_string()));
  };
  auto [token, workspace] = signUpAt("rules@example.com");
  auto [otherToken, otherWorkspace] = signUpAt("other@example.com");
  // Four is the number of handlers registered in testRegistry.
  EXPECT_EQ(httpCall(port, "GET", "/api/v1/health").json().at("mutations"), 4);

  std::string clientId = newId(), t = newId(), fine = newId();
  std::int64_t seq = 0;
  // Each call increments seq before using it, so the seven envelopes below carry seq 1 to 7. That
  // is why lastMutationSeq is 7 even though four of them are rejected.
  auto env = [&](const std::string& name, const std::string& id, const std::string& title) {
    return json::object{{"id", newId()}, {"seq", ++seq}, {"name", name},
                        {"args", json::object{{"id", id}, {"title", title}}}, {"at", "2026-12-01T10:00:00.000Z"}};
  };
  // Expected outcomes, in order: create t "Draft" is applied; broken is refused as invalid;
  // elsewhere targets another workspace and is forbidden; rename t "Final" is applied; rename of
  // an unknown id is not found; create t again conflicts; the last fails the schema once its title
  // becomes 7.
  json::array batch{env("task.create", t, "Draft"), env("task.broken", newId(), fine),
                    env("task.elsewhere", newId(), otherWorkspace), env("task.rename", t, "Final"),
                    env("task.rename", newId(), "Nobody"), env("task.create", t, "Again"),
                    env("task.create", newId(), "   ")};
  // An envelope whose arguments break the schema is rejected like any other.
  batch[6].as_object()["args"].as_object()["title"] = 7;
  auto push = httpCall(port, "POST", "/api/v1/sync/push",
                       json::serialize(json::object{{"clientId", clientId}, {"protocolVersion", 1}, {"mutations", batch}}), token);
  ASSERT_EQ(push.status, 200) << push.body;
  auto results = push.json().at("results").as_array();
  std::vector<std::string> codes;
  // An applied result has no error, so its status stands in for the code and a single vector can
  // compare the whole outcome.
  for (auto& r : results)
    codes.push_back(r.at("status") == "applied" ? "applied" : std::string(r.at("error").at("code").as_string()));
  EXPECT_EQ(codes, (std::vector<std::string>{"applied", "VALIDATION_ERROR", "FORBIDDEN", "applied", "NOT_FOUND",
                                             "CONFLICT", "VALIDATION_ERROR"}));
  EXPECT_EQ(push.json().at("lastMutationSeq"), 7);

  // Empty cursors ask for every change of each workspace from the start.
  auto pull = httpCall(port, "POST", "/api/v1/sync/pull",
                       json::serialize(json::object{{"clientId", clientId}, {"protocolVersion", 1}, {"cursors", json::object{}}}),
                       token)
                  .json();
  auto changes = pull.at("changes").as_array();
  // Only the task itself, in its final state; nothing of the rejected envelopes (not even the valid
  // record the broken one wrote first), and versions without gaps.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].at("id").as_string(), t);
  EXPECT_EQ(changes[0].at("data").at("title"), "Final");
  // "Draft" took version 1 and "Final" version 2; the rejected envelopes took none, and the pull
  // returns only the record's latest state.
  EXPECT_EQ(changes[0].at("version"), 2);
  EXPECT_EQ(pull.at("cursors").at(workspace), 2);
  // The pull reports the same count as the push because it uses the same clientId.
  EXPECT_EQ(pull.at("lastMutationSeq"), 7);
  // The other account pulls with a new client id and sees nothing, so the elsewhere envelope
  // reached no workspace.
  auto otherPull = httpCall(port, "POST", "/api/v1/sync/pull",
                            json::serialize(json::object{{"clientId", newId()}, {"protocolVersion", 1}, {"cursors", json::object{}}}),
                            otherToken)
                       .json();
  EXPECT_TRUE(otherPull.at("changes").as_array().empty());
  // The service is stopped before its database is dropped.
  service.stop();
  dropDatabase(options.database);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
