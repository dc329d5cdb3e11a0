// What one client address may hold of the service at once: open connections and request bodies
// being read or waiting for an answer, each counted per address and in all. Safe on any thread.
//
// Addresses are counted by `addressKey`: an IPv4 address as it is, an IPv6 address by its /64
// prefix (one household or host usually holds a whole /64, so single addresses would cost nothing).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorsel::service {

// The key an address is counted under: "1.2.3.4", or "2001:db8:1:2::/64" for IPv6.
std::string addressKey(std::string_view address);

class ConnectionBudget {
 public:
  // Limits of 0 are off.
  ConnectionBudget(std::size_t maxConnections, std::size_t maxPerAddress, std::size_t bodyBytes,
                   std::size_t bodyBytesPerAddress);

  class Slot;
  class Reservation;
  enum class Refusal { None, Total, Address };

  // A slot for a new connection from `key`, or null when either limit is reached (`why` says
  // which).
  std::unique_ptr<Slot> open(const std::string& key, Refusal& why);
  // Takes `bytes` of body allowance for `key`, or null when either limit would be passed.
  std::unique_ptr<Reservation> reserve(const std::string& key, std::size_t bytes, Refusal& why);

  std::size_t connections() const;
  std::size_t bodyBytes() const;

 private:
  struct Counts {
    std::size_t connections = 0;
    std::size_t bytes = 0;
  };
  // Gives back to the total and, unless `key` is empty, to that address.
  void release(const std::string& key, std::size_t connections, std::size_t bytes);

  const std::size_t maxConnections_, maxPerAddress_, maxBytes_, maxBytesPerAddress_;
  mutable std::mutex mutex_;
  Counts total_;
  std::unordered_map<std::string, Counts> perAddress_;
};

// An open connection's place; given back when destroyed.
class ConnectionBudget::Slot {
 public:
  Slot(ConnectionBudget& owner, std::string key) : owner_(owner), key_(std::move(key)) {}
  ~Slot();
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  // The connection stays counted in all but no longer against its address (a realtime socket
  // that signed in answers to its account from then on).
  void leaveAddress();

 private:
  ConnectionBudget& owner_;
  std::string key_;
  bool counted_ = true;
};

// Body bytes held by one request; given back when destroyed.
class ConnectionBudget::Reservation {
 public:
  Reservation(ConnectionBudget& owner, std::string key, std::size_t bytes)
      : owner_(owner), key_(std::move(key)), bytes_(bytes) {}
  ~Reservation();
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

 private:
  ConnectionBudget& owner_;
  std::string key_;
  std::size_t bytes_;
};

}  // namespace vorsel::service
