// A simulated device for the sync tests: its session, client id, sequence counter and cursors, and
// the envelopes it sends.
#pragma once

#include "harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace vorsel::testing {

inline std::string nowStamp() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::time_t t = ms / 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[96];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return out;
}

// One device of an account: its session token, client id, sequence counter and cursors.
struct Device {
  Device(const ServerProcess& s, std::string t, std::string client = newId(), std::int64_t n = 0, json::object c = {})
      : server(s), token(std::move(t)), clientId(std::move(client)), seq(n), cursors(std::move(c)) {}

  const ServerProcess& server;
  std::string token;
  std::string clientId;
  std::int64_t seq = 0;
  json::object cursors;

  json::object envelope(const std::string& name, json::object args) {
    return {{"id", newId()}, {"seq", ++seq}, {"name", name}, {"args", std::move(args)}, {"at", nowStamp()}};
  }

  Reply push(json::array mutations) {
    return server.post("/api/v1/sync/push",
                       json::object{{"clientId", clientId}, {"protocolVersion", 1}, {"mutations", std::move(mutations)}},
                       token);
  }

  Reply pullPage() {
    return server.post("/api/v1/sync/pull",
                       json::object{{"clientId", clientId}, {"protocolVersion", 1}, {"cursors", cursors}}, token);
  }

  // Pulls until the last page; returns every change in order and the last page.
  std::vector<json::object> pullAll(json::object* lastPage = nullptr) {
    std::vector<json::object> changes;
    for (int i = 0; i < 100; ++i) {
      auto r = pullPage();
      EXPECT_EQ(r.status, 200) << r.body;
      if (r.status != 200) break;
      auto page = r.json().as_object();
      cursors = page.at("cursors").as_object();
      for (auto& c : page.at("changes").as_array()) changes.push_back(c.as_object());
      if (!page.at("hasMore").as_bool()) {
        if (lastPage) *lastPage = page;
        break;
      }
    }
    return changes;
  }
};

inline json::object createTask(const std::string& id, const std::string& title) {
  return {{"id", id}, {"title", title}, {"sortKey", "a0"}};
}
inline json::object updateTask(const std::string& id, const std::string& title) {
  return {{"id", id}, {"patch", json::object{{"title", title}}}};
}
inline json::object deleteTask(const std::string& id) { return {{"id", id}}; }

inline std::vector<std::string> statuses(const Reply& r) {
  std::vector<std::string> out;
  json::value v = r.json();
  if (!v.is_object() || !v.as_object().contains("results")) return {"no results: " + r.body};
  for (const auto& x : v.at("results").as_array()) out.emplace_back(x.at("status").as_string());
  return out;
}

// The handlers come from the engine's task and note modules; a build without them cannot apply
// any envelope, and these tests wait for them.
inline bool hasHandlers(const ServerProcess& server) {
  auto health = server.get("/api/v1/health").json();
  return health.is_object() && health.at("mutations").to_number<std::int64_t>() > 0;
}

}  // namespace vorsel::testing
