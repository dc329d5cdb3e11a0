#include "rate_limiter.h"

#include <algorithm>
#include <functional>

namespace vorsel::service {

namespace {

// A bucket refills completely within a minute, so one unused for longer is as good as none.
constexpr std::int64_t kForgetAfterMs = 60'000;
// Idle keys dropped per call at most: enough to keep pace with new ones, never a long walk.
constexpr int kSweepPerCall = 4;

}  // namespace

RateLimiter::RateLimiter(std::size_t maxKeys) : maxPerShard_(std::max<std::size_t>(1, maxKeys / kShards)) {}

bool RateLimiter::allow(const std::string& key, int perMinute, std::int64_t nowMs) {
  if (perMinute <= 0) return true;
  const double rate = perMinute / 60000.0;  // tokens per millisecond
  Shard& shard = shards_[std::hash<std::string>{}(key) % kShards];
  std::lock_guard lock(shard.mutex);
  for (int i = 0; i < kSweepPerCall && !shard.byUse.empty(); ++i) {
    auto oldest = shard.buckets.find(shard.byUse.front());
    if (nowMs - oldest->second.at <= kForgetAfterMs) break;
    shard.buckets.erase(oldest);
    shard.byUse.pop_front();
  }
  auto it = shard.buckets.find(key);
  if (it == shard.buckets.end()) {
    if (shard.buckets.size() >= maxPerShard_) {
      shard.buckets.erase(shard.byUse.front());
      shard.byUse.pop_front();
    }
    shard.byUse.push_back(key);
    it = shard.buckets.emplace(key, Bucket{static_cast<double>(perMinute), nowMs, std::prev(shard.byUse.end())}).first;
  } else {
    Bucket& b = it->second;
    b.tokens = std::min<double>(perMinute, b.tokens + std::max<std::int64_t>(0, nowMs - b.at) * rate);
    b.at = std::max(b.at, nowMs);
    shard.byUse.splice(shard.byUse.end(), shard.byUse, b.use);
  }
  Bucket& b = it->second;
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

std::size_t RateLimiter::size() const {
  std::size_t n = 0;
  for (const auto& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    n += shard.buckets.size();
  }
  return n;
}

}  // namespace vorsel::service
