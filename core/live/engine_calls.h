// Engine calls: the JSON-in, JSON-out operations the pages reach through the bridge, named area.verb
// ("tasks.complete", "query.watch"). A module hands the host a table of them; the host registers
// each name once and runs the call on the engine loop. A call throws VorselError for arguments it
// cannot use (the bridge answers with the error record); failures of the action itself are reported
// the way the action reports them (a toast) and answer normally.
#pragma once

#include "live/live_queries.h"
#include "model/errors.h"
#include "model/record.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class DayClock;

struct EngineCall {
  std::string name;
  std::function<json::value(const json::object& args)> run;
};

using EngineCalls = std::vector<EngineCall>;

// Reading arguments: each throws VALIDATION_ERROR "Invalid arguments for " + call, with the field as
// the detail's path, when the field is missing or of the wrong type.
class CallArgs {
 public:
  CallArgs(std::string_view call, const json::object& args) : call_(call), args_(args) {}

  std::string text(std::string_view key) const;
  std::optional<std::string> optionalText(std::string_view key) const;  // absent or null: none
  std::int64_t integer(std::string_view key) const;
  double number(std::string_view key) const;
  bool flag(std::string_view key, bool fallback) const;
  std::vector<std::string> texts(std::string_view key) const;
  const json::object& object(std::string_view key) const;
  const json::object* optionalObject(std::string_view key) const;
  bool has(std::string_view key) const;

  [[noreturn]] void fail(std::string_view path, std::string_view rule) const;

 private:
  std::string_view call_;
  const json::object& args_;
};

// "query.watch" {name, params?} → {handle, result}; "query.unwatch" {handle} → {ok};
// "query.run" {name, params?} → result. `push` hears every later result of a watch started here,
// with its handle (the host sends it to the window as an event).
EngineCalls liveQueryCalls(LiveQueries& queries,
                           std::function<void(LiveQueries::Handle handle, const LiveQueries::Result& result)> push);

// "clock.today" {} → {today, timeZone, time}; "clock.recheck" {} → {today}: a window became visible,
// so today is read again (the queries roll over when it moved).
EngineCalls dayClockCalls(DayClock& clock);

}  // namespace vorsel
