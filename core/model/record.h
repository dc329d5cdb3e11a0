// Records: the immutable JSON values every layer passes around.
//
// A record is a flat JSON object that is never changed after it is made; a change builds a new
// object. Views and caches compare the shared pointers to notice changes. Boost.JSON keeps the
// insertion order of keys, so a record serialises with its fields in the order they were set.
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

namespace json = boost::json;

using Record = std::shared_ptr<const json::object>;

// Wraps an object as a record. The object is moved, never copied.
inline Record makeRecord(json::object object) {
  return std::make_shared<const json::object>(std::move(object));
}

// The value under `key`, or nullptr when the key is absent.
inline const json::value* fieldOf(const json::object& record, std::string_view key) {
  return record.if_contains(key);
}

// The text under `key`; nothing when the key is absent, null or not a string.
inline std::optional<std::string_view> textOf(const json::object& record, std::string_view key) {
  const json::value* v = record.if_contains(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const json::string& s = v->get_string();
  return std::string_view(s.data(), s.size());
}

// The text under `key`, or "" when it is not a string.
inline std::string_view textOr(const json::object& record, std::string_view key,
                               std::string_view fallback = {}) {
  auto t = textOf(record, key);
  return t ? *t : fallback;
}

// True when the key is present and holds null.
inline bool isNullField(const json::object& record, std::string_view key) {
  const json::value* v = record.if_contains(key);
  return v != nullptr && v->is_null();
}

// The integer under `key` (an int64, uint64 or a double with no fraction); nothing otherwise.
inline std::optional<std::int64_t> integerOf(const json::object& record, std::string_view key) {
  const json::value* v = record.if_contains(key);
  if (v == nullptr) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->get_uint64());
  if (v->is_double()) {
    // Range check first: converting a double outside the int64 range is undefined.
    double d = v->get_double();
    if (d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<std::int64_t>(d)))
      return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// A live record exists and has a null (or absent) `deletedAt`.
inline bool isLive(const json::object* record) {
  if (record == nullptr) return false;
  const json::value* d = record->if_contains("deletedAt");
  return d == nullptr || d->is_null();
}
inline bool isLive(const Record& record) { return isLive(record.get()); }

}  // namespace vorsel
