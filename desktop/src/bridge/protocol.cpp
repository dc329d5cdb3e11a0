/*
 * Converts between bridge messages and the host's types. `parseCall` checks a JSON call message
 * and builds a BridgeCall with base64-decoded body and lower-cased headers. The format functions
 * serialize replies, events and live-query pushes.
 */
#include "bridge/protocol.h"

#include <boost/beast/core/detail/base64.hpp>

#include <cctype>

namespace vorsel::host {

namespace {
// Allocates the decoder's upper bound and then trims it to the bytes actually written; for
// example, 8 characters allow 6 bytes.
std::optional<std::string> decodeBase64(std::string_view text) {
  namespace b64 = boost::beast::detail::base64;
  std::string out(b64::decoded_size(text.size()), '\0');
  auto [written, read] = b64::decode(out.data(), text.data(), text.size());
  // Trailing padding is consumed without being counted; anything else left over is malformed.
  std::size_t rest = read;
  while (rest < text.size() && text[rest] == '=') ++rest;
  // Only '=' may follow the decoded part; any other leftover character makes the body malformed.
  if (rest != text.size()) return std::nullopt;
  out.resize(written);
  return out;
}
}  // namespace

std::optional<BridgeCall> parseCall(std::string_view text, json::value& id, std::string& error) {
  boost::system::error_code ec;
  json::value doc = json::parse(text, ec);
  if (ec || !doc.is_object()) {
    error = "malformed message";
    return std::nullopt;
  }
  auto& o = doc.get_object();
  // The id is kept only as a number or a string. It is read before `cmd` is checked, so a message
  // with a bad cmd can still be answered by id.
  if (const auto* v = o.if_contains("id"); v && (v->is_number() || v->is_string())) id = *v;
  const auto* cmd = o.if_contains("cmd");
  if (!cmd || !cmd->is_string() || cmd->get_string().empty()) {
    error = "malformed message";
    return std::nullopt;
  }
  BridgeCall call;
  call.id = id;
  call.cmd = std::string(cmd->get_string());
  // Non-object args are ignored and leave `args` empty.
  if (auto* args = o.if_contains("args"); args && args->is_object()) call.args = std::move(args->get_object());
  if (const auto* body = o.if_contains("body"); body && body->is_string()) {
    call.body = decodeBase64(body->get_string());
    if (!call.body) {
      error = "malformed body";
      return std::nullopt;
    }
  }
  if (const auto* headers = o.if_contains("headers"); headers && headers->is_object()) {
    for (const auto& [name, value] : headers->get_object()) {
      if (!value.is_string()) continue;
      std::string key(name);
      // Names are lower-cased; when two differ only by case, the one later in the object wins.
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      call.headers[key] = std::string(value.get_string());
    }
  }
  return call;
}

std::string formatReply(const json::value& id, const Outcome& outcome, bool withTab) {
  json::object o;
  o["id"] = id;
  o["ok"] = outcome.ok;
  if (outcome.ok) {
    o["result"] = outcome.result;
    // `tab` is written only on success, only when the caller asks for it and only when it is
    // non-empty.
    if (withTab && !outcome.tab.empty()) o["tab"] = outcome.tab;
  } else {
    o["error"] = outcome.error;
  }
  return json::serialize(o);
}

std::string formatEvent(std::string_view event, const json::value& payload) {
  return json::serialize(json::object{{"event", event}, {"payload", payload}});
}

std::string formatPush(std::string_view watchId, const json::value& result) {
  return json::serialize(json::object{{"watch", watchId}, {"result", result}});
}

}  // namespace vorsel::host
