// Request budgets per key ("addr:…", "user:…", "signin:…"): a token bucket per key, refilled
// continuously, full again a minute after its last use. Safe on any thread.
//
// Keys are spread over shards with a lock each. A shard keeps its keys in the order of their last
// use, so buckets idle for a minute (full again, so they say nothing) leave from the old end a few
// at a time on every call, and a shard that reaches its share of `maxKeys` drops its oldest key.
// Each call costs the same however many keys are held.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vorsel::service {

class RateLimiter {
 public:
  explicit RateLimiter(std::size_t maxKeys = 1'000'000);

  // Takes one request from the bucket of `key`, which holds `perMinute` requests and refills at
  // that rate. False when the bucket is empty. A budget of 0 or less means unlimited.
  bool allow(const std::string& key, int perMinute, std::int64_t nowMs);

  // Keys held now.
  std::size_t size() const;

 private:
  struct Bucket {
    double tokens;
    std::int64_t at;
    std::list<std::string>::iterator use;  // place in `byUse`
  };
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<std::string, Bucket> buckets;
    std::list<std::string> byUse;  // least recently used first
  };
  static constexpr std::size_t kShards = 64;
  std::size_t maxPerShard_;
  std::array<Shard, kShards> shards_;
};

}  // namespace vorsel::service
