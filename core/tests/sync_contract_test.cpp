// The shapes the engine and the service exchange: what one side writes the other reads back, and
// bodies of the wrong shape are refused rather than half-read.
#include "sync/contract.h"

#include <gtest/gtest.h>

namespace vorsel::contract {
namespace {

json::value parse(std::string_view text) { return json::parse(text); }

TEST(SyncContract, PushAndPullRoundTrip) {
  // A push carrying one envelope with seq 3. After it is serialised and parsed back, the envelope
  // must compare equal in content to the original.
  PushRequest push{"c1", 1,
                   {makeRecord(makeEnvelope("e1", 3, "task.create", {{"id", "t"}}, "2024-01-01T00:00:00.000Z"))}};
  auto pushBack = parsePushRequest(toJson(push));
  ASSERT_TRUE(pushBack);
  EXPECT_EQ(pushBack->clientId, "c1");
  ASSERT_EQ(pushBack->mutations.size(), 1u);
  EXPECT_EQ(*pushBack->mutations[0], *push.mutations[0]);

  // The rejected result carries its error through the round trip, while the applied one comes back
  // without an error.
  PushResponse reply{7, {{"e1", 3, "rejected", VorselError(codes::kNotFound, "task t not found")},
                         {"e2", 4, "applied", std::nullopt}}};
  auto replyBack = parsePushResponse(toJson(reply));
  ASSERT_TRUE(replyBack);
  EXPECT_EQ(replyBack->lastMutationSeq, 7);
  EXPECT_EQ(replyBack->results[0].error->code(), "NOT_FOUND");
  EXPECT_FALSE(replyBack->results[1].error);

  PullResponse page;
  page.cursors = {{"w1", 12}};
  page.changes = {{"task", "t", "w1", 12, makeRecord({{"id", "t"}})}, {"note", "n", "w1", 11, nullptr}};
  page.hasMore = true;
  json::object pageJson = toJson(page);
  // A missing lastMutationSeq is written as an explicit null rather than left out, and it parses
  // back as an empty optional.
  EXPECT_TRUE(pageJson.at("lastMutationSeq").is_null());
  auto pageBack = parsePullResponse(pageJson);
  ASSERT_TRUE(pageBack);
  EXPECT_FALSE(pageBack->lastMutationSeq);
  EXPECT_TRUE(pageBack->hasMore);
  EXPECT_EQ(pageBack->cursors, page.cursors);
  // A change with null data round-trips as an empty record, not an object.
  EXPECT_FALSE(pageBack->changes[1].data);
}

TEST(SyncContract, MalformedBodiesAreRefused) {
  // Each body is wrong in one way: cursors missing, a negative cursor, a non-boolean hasMore, an
  // unknown entity, array data, or data absent rather than null. Each one must be refused as a
  // whole.
  const char* pulls[] = {
      R"({"changes":[],"hasMore":false,"lastMutationSeq":null})",
      R"({"cursors":{"w":-1},"changes":[],"hasMore":false})",
      R"({"cursors":{},"changes":[],"hasMore":"no"})",
      R"({"cursors":{},"changes":[{"entity":"widget","id":"x","workspaceId":"w","version":1,"data":null}],"hasMore":false})",
      R"({"cursors":{},"changes":[{"entity":"task","id":"x","workspaceId":"w","version":1,"data":[1]}],"hasMore":false})",
      R"({"cursors":{},"changes":[{"entity":"task","id":"x","workspaceId":"w","version":1}],"hasMore":false})",
  };
  for (const char* body : pulls) EXPECT_FALSE(parsePullResponse(parse(body))) << body;
  // Push replies without lastMutationSeq, with an unknown status, or with seq 0 are refused.
  const char* pushes[] = {
      R"({"results":[]})",
      R"({"lastMutationSeq":1,"results":[{"id":"e","seq":1,"status":"maybe"}]})",
      R"({"lastMutationSeq":1,"results":[{"id":"e","seq":0,"status":"applied"}]})",
  };
  for (const char* body : pushes) EXPECT_FALSE(parsePushResponse(parse(body))) << body;
  // The smallest well-formed page is accepted, so each refusal above comes from its own defect.
  EXPECT_TRUE(parsePullResponse(parse(R"({"cursors":{},"changes":[],"hasMore":false})")));
}

TEST(SyncContract, ErrorBodiesAndRealtimeFrames) {
  auto known = parseErrorBody(parse(R"({"error":{"code":"RESYNC_REQUIRED","message":"m","requestId":"r"}})"));
  ASSERT_TRUE(known);
  EXPECT_EQ(known->code(), "RESYNC_REQUIRED");
  // A code outside the known set makes the whole error body unreadable instead of being passed
  // through.
  EXPECT_FALSE(parseErrorBody(parse(R"({"error":{"code":"TEAPOT","message":"m"}})")));
  // Details serialise as path/rule objects, with requestId after them, in this exact key order.
  EXPECT_EQ(json::serialize(errorBody(VorselError(codes::kConflict, "x", {{"id", "unique"}}), "r1")),
            R"({"error":{"code":"CONFLICT","message":"x","details":[{"path":"id","rule":"unique"}],"requestId":"r1"}})");

  auto poke = parseRealtimeFrame(R"({"type":"poke","workspaceId":"w","version":5})");
  ASSERT_TRUE(poke);
  EXPECT_EQ(poke->version, 5);
  EXPECT_TRUE(parseRealtimeFrame(R"({"type":"ready"})"));
  // Plain text such as the pong reply is not a frame. A poke without a version and an unknown type
  // are refused as well.
  EXPECT_FALSE(parseRealtimeFrame("pong"));
  EXPECT_FALSE(parseRealtimeFrame(R"({"type":"poke","workspaceId":"w"})"));
  EXPECT_FALSE(parseRealtimeFrame(R"({"type":"other"})"));
}

}  // namespace
}  // namespace vorsel::contract
