/*
 * Records which open realtime connections belong to which user and session, and reaches them by
 * user or by session hash. Each connection is keyed by its raw pointer in `entries_`, and
 * `byUser_` maps user ids to those keys. Only a weak pointer is kept, so a connection that is gone
 * but not yet removed is skipped. Every method gathers live shared pointers under the mutex and
 * calls `send` or `close` only after the lock is released.
 */
#include "realtime.h"

namespace vorsel::service {

void RealtimeHub::add(const std::string& userId, const std::string& tokenHash,
                      std::shared_ptr<RealtimeConnection> conn) {
  std::lock_guard lock(mutex_);
  const RealtimeConnection* key = conn.get();
  // A second add of the same connection is ignored and keeps its first user and token hash.
  if (entries_.count(key)) return;
  entries_.emplace(key, Entry{userId, tokenHash, conn});
  byUser_.emplace(userId, key);
}

void RealtimeHub::remove(const RealtimeConnection* conn) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(conn);
  if (it == entries_.end()) return;
  auto range = byUser_.equal_range(it->second.userId);
  for (auto u = range.first; u != range.second; ++u) {
    if (u->second == conn) {
      byUser_.erase(u);
      break;
    }
  }
  entries_.erase(it);
}

std::vector<std::shared_ptr<RealtimeConnection>> RealtimeHub::collect(const std::string& userId,
                                                                      const std::string* tokenHash,
                                                                      bool except) {
  std::vector<std::shared_ptr<RealtimeConnection>> out;
  std::lock_guard lock(mutex_);
  auto range = byUser_.equal_range(userId);
  for (auto u = range.first; u != range.second; ++u) {
    const Entry& e = entries_.at(u->second);
    // With `except` false only matching hashes stay; with it true they are skipped. For example,
    // keeping "a": entry "a" gives (true != false), so it is skipped, and entry "b" gives (false
    // != false), so it is closed.
    if (tokenHash && ((e.tokenHash == *tokenHash) != !except)) continue;
    if (auto c = e.conn.lock()) out.push_back(std::move(c));
  }
  return out;
}

void RealtimeHub::sendToUser(const std::string& userId, const std::string& text) {
  for (auto& c : collect(userId, nullptr, false)) c->send(text);
}

void RealtimeHub::closeSession(const std::string& tokenHash) {
  std::vector<std::shared_ptr<RealtimeConnection>> out;
  {
    std::lock_guard lock(mutex_);
    // Sessions are not indexed, so this walks every entry.
    for (auto& [key, e] : entries_)
      if (e.tokenHash == tokenHash)
        if (auto c = e.conn.lock()) out.push_back(std::move(c));
  }
  for (auto& c : out) c->close();
}

void RealtimeHub::closeUserExcept(const std::string& userId, const std::string& keepTokenHash) {
  for (auto& c : collect(userId, &keepTokenHash, true)) c->close();
}

std::size_t RealtimeHub::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace vorsel::service
