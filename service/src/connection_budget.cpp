/*
 * Counts open connections and reserved body bytes, both per address key and in total, under one
 * mutex. open and reserve check the per-address limit first and then the total, and either count
 * the request or refuse it. The Slot or Reservation they return gives its counts back through
 * release when it is destroyed. An address entry is erased as soon as both of its counts reach
 * zero.
 */
#include "connection_budget.h"

#include <boost/asio/ip/address.hpp>

namespace vorsel::service {

std::string addressKey(std::string_view address) {
  boost::system::error_code ec;
  auto parsed = boost::asio::ip::make_address(address, ec);
  if (ec) return std::string(address);
  if (parsed.is_v4()) return parsed.to_string();
  auto v6 = parsed.to_v6();
  if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
  auto bytes = v6.to_bytes();
  for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

ConnectionBudget::ConnectionBudget(std::size_t maxConnections, std::size_t maxPerAddress, std::size_t bodyBytes,
                                   std::size_t bodyBytesPerAddress)
    : maxConnections_(maxConnections),
      maxPerAddress_(maxPerAddress),
      maxBytes_(bodyBytes),
      maxBytesPerAddress_(bodyBytesPerAddress) {}

std::unique_ptr<ConnectionBudget::Slot> ConnectionBudget::open(const std::string& key, Refusal& why) {
  std::lock_guard lock(mutex_);
  // operator[] creates an empty entry for a new key. Each refusal below leaves no empty entry
  // behind.
  Counts& mine = perAddress_[key];
  if (maxPerAddress_ && mine.connections >= maxPerAddress_) {
    why = Refusal::Address;
    return nullptr;
  }
  if (maxConnections_ && total_.connections >= maxConnections_) {
    if (mine.connections == 0 && mine.bytes == 0) perAddress_.erase(key);
    why = Refusal::Total;
    return nullptr;
  }
  ++mine.connections;
  ++total_.connections;
  why = Refusal::None;
  return std::make_unique<Slot>(*this, key);
}

std::unique_ptr<ConnectionBudget::Reservation> ConnectionBudget::reserve(const std::string& key, std::size_t bytes,
                                                                         Refusal& why) {
  std::lock_guard lock(mutex_);
  Counts& mine = perAddress_[key];
  // Example: with a limit of 1 MiB per address and 700 KiB already held, a request for 400 KiB is
  // refused with Address, even when the total still has room.
  if (maxBytesPerAddress_ && mine.bytes + bytes > maxBytesPerAddress_) {
    if (mine.connections == 0 && mine.bytes == 0) perAddress_.erase(key);
    why = Refusal::Address;
    return nullptr;
  }
  if (maxBytes_ && total_.bytes + bytes > maxBytes_) {
    if (mine.connections == 0 && mine.bytes == 0) perAddress_.erase(key);
    why = Refusal::Total;
    return nullptr;
  }
  mine.bytes += bytes;
  total_.bytes += bytes;
  why = Refusal::None;
  return std::make_unique<Reservation>(*this, key, bytes);
}

void ConnectionBudget::release(const std::string& key, std::size_t connections, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // The total is always reduced. The address counts are reduced only when a key is given and its
  // entry still exists.
  total_.connections -= connections;
  total_.bytes -= bytes;
  if (key.empty()) return;
  auto it = perAddress_.find(key);
  if (it == perAddress_.end()) return;
  it->second.connections -= connections;
  it->second.bytes -= bytes;
  if (it->second.connections == 0 && it->second.bytes == 0) perAddress_.erase(it);
}

std::size_t ConnectionBudget::connections() const {
  std::lock_guard lock(mutex_);
  return total_.connections;
}

std::size_t ConnectionBudget::bodyBytes() const {
  std::lock_guard lock(mutex_);
  return total_.bytes;
}

// After leaveAddress, the empty key makes release reduce only the total.
ConnectionBudget::Slot::~Slot() { owner_.release(counted_ ? key_ : std::string(), 1, 0); }

void ConnectionBudget::Slot::leaveAddress() {
  if (!counted_) return;
  counted_ = false;
  std::lock_guard lock(owner_.mutex_);
  auto it = owner_.perAddress_.find(key_);
  if (it == owner_.perAddress_.end()) return;
  --it->second.connections;
  if (it->second.connections == 0 && it->second.bytes == 0) owner_.perAddress_.erase(it);
}

ConnectionBudget::Reservation::~Reservation() { owner_.release(key_, 0, bytes_); }

}  // namespace vorsel::service
