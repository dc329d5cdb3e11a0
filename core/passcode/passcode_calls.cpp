#include "passcode/passcode_calls.h"

namespace vorsel {

namespace {

json::object stateJson(const Passcode::State& s) {
  return json::object{{"on", s.on}, {"pausedMs", s.pausedMs}};
}

}  // namespace

// Builds the table of four engine calls, each lambda sharing ownership of one Passcode.
// passcode.set and passcode.clear answer with the state read back after the change, and
// passcode.check answers with {ok, pausedMs}. A validation error thrown by set leaves the call
// uncaught.
EngineCalls passcodeCalls(std::shared_ptr<Passcode> passcode) {
  return {
      {"passcode.state", [passcode](const json::object&) -> json::value { return stateJson(passcode->state()); }},
      {"passcode.set",
       [passcode](const json::object& args) -> json::value {
         passcode->set(CallArgs("passcode.set", args).text("code"));
         return stateJson(passcode->state());
       }},
      {"passcode.clear",
       [passcode](const json::object&) -> json::value {
         passcode->clear();
         return stateJson(passcode->state());
       }},
      {"passcode.check",
       [passcode](const json::object& args) -> json::value {
         auto r = passcode->check(CallArgs("passcode.check", args).text("code"));
         return json::object{{"ok", r.ok}, {"pausedMs", r.pausedMs}};
       }},
  };
}

}  // namespace vorsel
