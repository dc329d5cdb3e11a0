// The message a second start sends the running instance: {"argv": [texts], "cwd": text}, the same
// over the Linux socket and the Windows pipe.
#pragma once

#include "platform/single_instance.h"

#include <boost/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vorsel::host::platform {

// The launch a message carries, or nothing when it is not such a message. Items of argv that are
// not texts are left out.
inline std::optional<ForwardedLaunch> parseLaunchMessage(std::string_view message) {
  namespace json = boost::json;
  boost::system::error_code ec;
  json::value doc = json::parse(message, ec);
  if (ec || !doc.is_object()) return std::nullopt;
  const auto* argv = doc.get_object().if_contains("argv");
  const auto* cwd = doc.get_object().if_contains("cwd");
  if (!argv || !argv->is_array() || !cwd || !cwd->is_string()) return std::nullopt;
  ForwardedLaunch launch;
  for (const auto& a : argv->get_array())
    if (a.is_string()) launch.argv.emplace_back(a.get_string());
  // UTF-8 on both systems (on Windows a narrow path would be read in the ANSI code page).
  const json::string& dir = cwd->get_string();
  launch.workingDirectory = std::filesystem::path(std::u8string(dir.begin(), dir.end()));
  return launch;
}

}  // namespace vorsel::host::platform
