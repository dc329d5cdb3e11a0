/*
 * Reads and type-checks the arguments of engine calls, and builds the call tables that give the
 * pages access to live queries and the day clock. Each CallArgs accessor looks its key up in the
 * argument object and treats an absent key and null alike. It throws through fail when a required
 * field is missing or a value has the wrong type. liveQueryCalls wraps watch, unwatch and run of
 * LiveQueries and parses each stored JSON result text back into a value. dayClockCalls reports and
 * rechecks the clock. The lambdas capture the queries or the clock by reference, so those objects
 * must outlive the returned calls.
 */
#include "live/engine_calls.h"

#include "clock/day_clock.h"

#include <cmath>

namespace vorsel {

// Always throws. The path is the argument key, and the rule is one of "required", "type" or
// "integer".
void CallArgs::fail(std::string_view path, std::string_view rule) const {
  throw VorselError(codes::kValidation, "Invalid arguments for " + std::string(call_),
                    {ErrorDetail{std::string(path), std::string(rule)}});
}

bool CallArgs::has(std::string_view key) const {
  const json::value* v = args_.if_contains(key);
  // A key whose value is null counts as not given, the same as the other accessors treat it.
  return v != nullptr && !v->is_null();
}

std::string CallArgs::text(std::string_view key) const {
  const json::value* v = args_.if_contains(key);
  // A null value is reported with the rule "required", not "type", so null and a missing key give
  // the same error.
  if (v == nullptr || v->is_null()) fail(key, "required");
  if (!v->is_string()) fail(key, "type");
  return std::string(v->get_string());
}

std::optional<std::string> CallArgs::optionalText(std::string_view key) const {
  const json::value* v = args_.if_contains(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) fail(key, "type");
  return std::string(v->get_string());
}

std::int64_t CallArgs::integer(std::string_view key) const {
  const json::value* v = args_.if_contains(key);
  if (v == nullptr || v->is_null()) fail(key, "required");
  std::optional<std::int64_t> n = integerOf(args_, key);
  // When integerOf yields nothing, the rule depends on the value: a JSON number that is not a
  // usable integer (such as 1.5) gets "integer", and any other kind gets "type".
  if (!n) fail(key, v->is_number() ? "integer" : "type");
  return *n;
}

double CallArgs::number(std::string_view key) const {
  const json::value* v = args_.if_contains(key);
  if (v == nullptr || v->is_null()) fail(key, "required");
  if (!v->is_number()) fail(key, "type");
  // to_number<double> also converts int64 and uint64 members. A result that is not finite is
  // refused with the rule "type".
  double d = v->to_number<double>();
  if (!std::isfinite(d)) fail(key, "type");
  return d;
}

bool CallArgs::flag(std::string_view key, bool fallback) const {
  const json::value* v = args_.if_contains(key);
  // An optional flag: if it is absent or null, the caller's fallback is returned and no "required"
  // error is raised.
  if (v == nullptr || v->is_null()) return fallback;
  if (!v->is_bool()) fail(key, "type");
  return v->get_bool();
}

std::vector<std::string> CallArgs::texts(std::string_view key) const {
  const json::value* v = args_.if_contains(key);
  if (v == nullptr || v->is_null()) fail(key, "required");
  if (!v->is_array()) fail(key, "type");
  std::vector<std::string> out;
  for (const json::value& item : v->get_array()) {
    // A single item that is not a string fails the whole call. The reported path is the array's
    // key, not the item's position.
    if (!item.is_string()) fail(key, "type");
    out.emplace_back(item.get_string());
  }
  return out;
}

const json::object& CallArgs::object(std::string_view key) const {
  const json::value* v = args_.if_contains(key);
  if (v == nullptr || v->is_null()) fail(key, "required");
  if (!v->is_object()) fail(key, "type");
  // The reference points into args, so it stays valid only as long as the caller's argument object
  // does.
  return v->get_object();
}

const json::object* CallArgs::optionalObject(std::string_view key) const {
  const json::value* v = args_.if_contains(key);
  if (v == nullptr || v->is_null()) return nullptr;
  if (!v->is_object()) fail(key, "type");
  return &v->get_object();
}

EngineCalls liveQueryCalls(LiveQueries& queries,
                           std::function<void(LiveQueries::Handle, const LiveQueries::Result&)> push) {
  // Static, so a params reference taken from it for a call without params outlives the call.
  static const json::object kNoParams;
  auto shared = std::make_shared<decltype(push)>(std::move(push));
  EngineCalls calls;
  calls.push_back({"query.watch", [&queries, shared](const json::object& args) -> json::value {
                     CallArgs a("query.watch", args);
                     const json::object* params = a.optionalObject("params");
                     // The handle is known only once `watch` returns; later pushes read it here.
                     auto handle = std::make_shared<LiveQueries::Handle>(0);
                     LiveQueries::Watch w = queries.watch(a.text("name"), params ? *params : kNoParams,
                                                          [shared, handle](const LiveQueries::Result& result) {
                                                            if (*shared) (*shared)(*handle, result);
                                                          });
                     *handle = w.handle;
                     // w.result holds the query's JSON text and is parsed here into a value. The
                     // handle is cast to int64 because it is stored as a JSON integer.
                     return json::object{{"handle", static_cast<std::int64_t>(w.handle)}, {"result", json::parse(*w.result)}};
                   }});
  calls.push_back({"query.unwatch", [&queries](const json::object& args) -> json::value {
                     CallArgs a("query.unwatch", args);
                     std::int64_t handle = a.integer("handle");
                     // A handle of 0 or less is ignored. An unknown positive handle is also
                     // ignored by unwatch. Both cases still answer ok.
                     if (handle > 0) queries.unwatch(static_cast<LiveQueries::Handle>(handle));
                     return json::object{{"ok", true}};
                   }});
  calls.push_back({"query.run", [&queries](const json::object& args) -> json::value {
                     CallArgs a("query.run", args);
                     const json::object* params = a.optionalObject("params");
                     // run throws VorselError for an unknown name or for params the query rejects.
                     // The bridge answers the page with that error.
                     return json::parse(*queries.run(a.text("name"), params ? *params : kNoParams));
                   }});
  return calls;
}

EngineCalls dayClockCalls(DayClock& clock) {
  EngineCalls calls;
  calls.push_back({"clock.today", [&clock](const json::object&) -> json::value {
                     return json::object{{"today", clock.today()}, {"timeZone", clock.timeZone()}, {"time", clock.nowTime()}};
                   }});
  calls.push_back({"clock.recheck", [&clock](const json::object&) -> json::value {
                     // The clock is rechecked before today is read, so the answer already shows a
                     // day that has just rolled over.
                     clock.recheck();
                     return json::object{{"today", clock.today()}};
                   }});
  return calls;
}

}  // namespace vorsel
