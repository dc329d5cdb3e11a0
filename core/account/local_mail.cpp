// Letters of the service inside the program, read back from the directory it writes them to.
#include "account/local_mail.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

namespace vorsel {

namespace {

// The file name part the service writes for an address: letters, digits and "@.-_" kept, the rest
// "_", at most 100 characters.
std::string fileSafe(std::string_view address) {
  std::string safe;
  for (char c : address) {
    const auto u = static_cast<unsigned char>(c);
    safe += (std::isalnum(u) || c == '@' || c == '.' || c == '-' || c == '_') ? static_cast<char>(std::tolower(u)) : '_';
  }
  if (safe.size() > 100) safe.resize(100);
  return safe;
}

}  // namespace

std::optional<std::string> mailedResetToken(const std::string& directory, std::string_view email) {
  namespace fs = std::filesystem;
  const std::string suffix = "-" + fileSafe(email) + ".eml";
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return std::nullopt;
  // Names are "<milliseconds>-<counter>-<address>.eml": the newest letter has the greatest pair.
  std::optional<std::tuple<long long, long long, fs::path>> newest;
  for (const fs::directory_entry& entry : it) {
    std::string name = entry.path().filename().string();
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.size() <= suffix.size() || !lower.ends_with(suffix)) continue;
    long long ms = 0;
    long long n = 0;
    char dash1 = 0;
    char dash2 = 0;
    std::istringstream head(name);
    if (!(head >> ms >> dash1 >> n >> dash2) || dash1 != '-' || dash2 != '-') continue;
    if (!newest || std::tie(ms, n) > std::tie(std::get<0>(*newest), std::get<1>(*newest))) newest.emplace(ms, n, entry.path());
  }
  if (!newest) return std::nullopt;
  std::ifstream in(std::get<2>(*newest), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string body = text.str();
  const std::size_t at = body.rfind("token=");
  if (at == std::string::npos) return std::nullopt;
  std::size_t end = at + 6;
  while (end < body.size() && (std::isalnum(static_cast<unsigned char>(body[end])) || body[end] == '-' || body[end] == '_')) ++end;
  if (end == at + 6) return std::nullopt;
  return body.substr(at + 6, end - at - 6);
}

}  // namespace vorsel
