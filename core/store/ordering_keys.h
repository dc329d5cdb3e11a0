// Ordering keys: the position of an item in a manual order, as text.
//
// Every manual order (projects, sections, tags, sibling tasks, tasks within a day, notes) sorts by a
// key kept in the record, then by id. Moving an item writes only its own key: a new key between
// the keys of its new neighbours. Keys are shared with the service and every other client, so the
// format and the generated keys are fixed exactly.
//
// A key is fractional indexing over the 62 digits "0-9A-Za-z" (in character-code order, so plain
// text comparison is numeric order). It starts with an integer part whose head letter fixes its
// length ("a".."z" are the non-negative integers with 2 to 27 characters, "Z".."A" the negative ones
// with 2 to 27), followed by a fraction that never ends in "0". "a0" is zero. The smallest integer,
// "A" followed by 26 "0", is reserved. Between two different valid keys there is always another.
//
// Pure functions; safe on any thread.
#pragma once

#include "model/record.h"

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorsel {

// A key that fails validation, or a request with no answer (equal neighbours, no room left). The
// message is one of the fixed texts: "invalid order key: " + key, "invalid order key head: " + its
// first character, a " >= " b, "trailing zero", "cannot increment any more", "cannot decrement any
// more", "invalid integer part of order key: " + part.
class OrderingKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A key strictly between `a` and `b`; either may be absent (no neighbour on that side). Neighbours
// given in the wrong order are swapped. Throws OrderingKeyError when a present key is invalid or
// when both are equal. With no neighbours the answer is "a0".
std::string keyBetween(std::optional<std::string_view> a, std::optional<std::string_view> b);

// A key after `a` (the integer part grows while it can, dropping any fraction); "a0" for none.
std::string keyAfter(std::optional<std::string_view> a);

// A key before `b`; "a0" for none.
std::string keyBefore(std::optional<std::string_view> b);

// Whether `key` is a valid ordering key (keyAfter accepts it). The empty text is not.
bool isValidKey(std::string_view key);

// The greatest valid key held in `field` of the records (text order); none when no record holds a
// valid one. Invalid keys (possible in data from other clients) are skipped, so `keyAfter` of the
// answer places a new item after every valid key.
std::optional<std::string> greatestValidKey(std::span<const Record> records, std::string_view field = "sortKey");

// The new key of the item shown at `from` once it is dropped so that it ends up at `to`, given the
// keys of the list as displayed: a key between its new neighbours. `to` is clamped into the list.
// None when nothing is to be done: `from` equals `to` or lies outside the list, or the neighbour
// keys are equal or invalid (the caller keeps the current order).
std::optional<std::string> reorderKey(std::span<const std::string> keys, std::ptrdiff_t from, std::ptrdiff_t to);
std::optional<std::string> reorderKey(std::span<const std::string_view> keys, std::ptrdiff_t from, std::ptrdiff_t to);

// The order of two records in a manual list: by `sortKey`, then by `id`, both in character-code
// order (a missing key counts as the empty text). Negative, zero or positive; zero only for the
// same id.
int compareByKey(const json::object& x, const json::object& y);
int compareByKey(const Record& x, const Record& y);

// The same order for callers that pick the key themselves (day lists use `daySortKey`, falling back
// to `sortKey`).
int compareKeyThenId(std::string_view xKey, std::string_view xId, std::string_view yKey, std::string_view yId);

}  // namespace vorsel
