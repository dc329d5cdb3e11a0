#include "rate_limiter.h"

#include <algorithm>

namespace vorsel::service {

bool RateLimiter::allow(const std::string& key, int perMinute, std::int64_t nowMs) {
  if (perMinute <= 0) return true;
  const double rate = perMinute / 60000.0;  // tokens per millisecond
  std::lock_guard lock(mutex_);
  // Full buckets carry no information; dropping them now and then bounds the map.
  if (nowMs - lastSweep_ > 60000 || buckets_.size() > 200000) {
    lastSweep_ = nowMs;
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      if (nowMs - it->second.at > 600000) it = buckets_.erase(it);
      else ++it;
    }
  }
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{static_cast<double>(perMinute), nowMs});
  Bucket& b = it->second;
  if (!fresh) {
    b.tokens = std::min<double>(perMinute, b.tokens + std::max<std::int64_t>(0, nowMs - b.at) * rate);
    b.at = nowMs;
  }
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

}  // namespace vorsel::service
