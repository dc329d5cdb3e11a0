// The bridge's messages, the same on both transports (script messages inside a window, a WebSocket
// in browser mode).
//
//   call   {id, cmd, args, body?, headers?}   body: base64 of the raw bytes of a raw-byte command
//   reply  {id, ok: true, result, tab?} | {id, ok: false, error}
//   event  {event, payload}
//   push   {watch, result}                   results of a live query (the engine's "query.watch")
//
// A native command's error is its fixed text; an engine call's error is the VorselError record
// {code, message, details?}. `tab` carries what a browser tab should do itself for a command that
// acts on the desktop (open an address in a new tab, download a file); windows never get it.
#pragma once

#include <boost/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel::host {

namespace json = boost::json;

struct BridgeCall {
  json::value id;
  std::string cmd;
  json::object args;
  // Raw bytes of a raw-byte command, when the call carried a body.
  std::optional<std::string> body;
  // Header names in lower case.
  std::map<std::string, std::string> headers;
  // The label of the calling window; set by the transport, never read from the message.
  std::string window;
  // Sends a message to the page that made the call (a live query's push); false once that page is
  // gone. Set by the transport; callable from any thread.
  std::function<bool(std::string message)> push;
};

// Reads a call message. On a malformed message returns nothing and puts the reason in `error`; the
// id is still filled in when one could be read, so the caller can answer it.
std::optional<BridgeCall> parseCall(std::string_view text, json::value& id, std::string& error);

struct Outcome {
  bool ok = true;
  json::value result;  // when ok
  json::value error;   // when not ok: a string (native) or an error record (engine)
  json::object tab;    // browser-mode hints, empty inside windows

  static Outcome success(json::value result = nullptr) { return {true, std::move(result), nullptr, {}}; }
  static Outcome failure(std::string_view text) { return {false, nullptr, json::string(text), {}}; }
  static Outcome failure(json::object record) { return {false, nullptr, std::move(record), {}}; }
};

std::string formatReply(const json::value& id, const Outcome& outcome, bool withTab = false);
std::string formatEvent(std::string_view event, const json::value& payload);
std::string formatPush(std::string_view watchId, const json::value& result);

}  // namespace vorsel::host
