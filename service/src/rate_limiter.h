// Request budgets per key ("addr:…", "user:…", "signin:…"): a token bucket per key, refilled
// continuously. Safe on any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vorsel::service {

class RateLimiter {
 public:
  // Takes one request from the bucket of `key`, which holds `perMinute` requests and refills at
  // that rate. False when the bucket is empty. A budget of 0 or less means unlimited.
  bool allow(const std::string& key, int perMinute, std::int64_t nowMs);

 private:
  struct Bucket {
    double tokens;
    std::int64_t at;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  std::int64_t lastSweep_ = 0;
};

}  // namespace vorsel::service
