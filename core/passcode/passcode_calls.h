// The passcode's engine calls, for the lock screen, the setup dialog and the settings row:
//
//   passcode.state  {}      → {on, pausedMs}
//   passcode.set    {code}  → the state; VALIDATION_ERROR "invalid pin" unless four digits
//   passcode.clear  {}      → the state
//   passcode.check  {code}  → {ok, pausedMs}
//
// A check derives a key for tens of milliseconds, so the host runs these calls off the engine loop;
// Passcode serialises them.
#pragma once

#include "live/engine_calls.h"
#include "passcode/passcode.h"

#include <memory>

namespace vorsel {

EngineCalls passcodeCalls(std::shared_ptr<Passcode> passcode);

}  // namespace vorsel
