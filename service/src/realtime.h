// The realtime channel's bookkeeping: which open connections belong to which user and session.
// Connections are WebSocket sessions (http_server.cpp); the hub only sends them texts. Safe on any
// thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorsel::service {

class RealtimeConnection {
 public:
  virtual ~RealtimeConnection() = default;
  // Queues a text frame; never blocks.
  virtual void send(std::string text) = 0;
  // Closes the connection (the session behind it was ended).
  virtual void close() = 0;
};

class RealtimeHub {
 public:
  void add(const std::string& userId, const std::string& tokenHash, std::shared_ptr<RealtimeConnection> conn);
  void remove(const RealtimeConnection* conn);

  void sendToUser(const std::string& userId, const std::string& text);
  // Closes the connections opened with one session, or with every session of a user but one.
  void closeSession(const std::string& tokenHash);
  void closeUserExcept(const std::string& userId, const std::string& keepTokenHash);

  std::size_t size() const;

 private:
  struct Entry {
    std::string userId;
    std::string tokenHash;
    std::weak_ptr<RealtimeConnection> conn;
  };
  std::vector<std::shared_ptr<RealtimeConnection>> collect(const std::string& userId,
                                                           const std::string* tokenHash, bool except);
  mutable std::mutex mutex_;
  std::unordered_map<const RealtimeConnection*, Entry> entries_;
  std::unordered_multimap<std::string, const RealtimeConnection*> byUser_;
};

}  // namespace vorsel::service
