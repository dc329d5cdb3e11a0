/*
 * Keeps the Run-key entry through the registry helpers; enabling and the quoting repair both write
 * the text that autostartCommand builds, so they always store the same quoted command.
 */
#include "platform/win32/autostart.h"

#include "platform/win32/registry.h"

#include <windows.h>

#include <vector>

namespace vorsel::host::platform::win32 {

std::wstring autostartCommand(const std::filesystem::path& program) {
  return L"\"" + program.wstring() + L"\" --autostart";
}

bool autostartEnabled(std::wstring_view name) { return readString(kRunKey, name).has_value(); }

std::optional<std::string> enableAutostart(std::wstring_view name, const std::filesystem::path& program) {
  return writeString(kRunKey, name, autostartCommand(program));
}

std::optional<std::string> disableAutostart(std::wstring_view name) { return deleteValue(kRunKey, name); }

bool repairAutostartQuoting(std::wstring_view name, const std::filesystem::path& program) {
  // A path without a space runs the same quoted or not, so there is nothing to repair; with
  // "C:\Program Files\v.exe" unquoted, Windows would try "C:\Program".
  if (program.wstring().find(L' ') == std::wstring::npos) return false;
  std::optional<std::wstring> current = readString(kRunKey, name);
  if (!current) return false;
  if (!current->empty() && current->front() == L'"') return false;
  return !writeString(kRunKey, name, autostartCommand(program)).has_value();
}

std::optional<std::filesystem::path> programPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A length equal to the buffer size means the path was cut short: the buffer doubles from
    // MAX_PATH and gives up once it has reached 32768 characters.
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vorsel::host::platform::win32
