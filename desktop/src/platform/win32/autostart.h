// Starting with Windows: the value named with the product name in the user's Run key, holding the
// quoted program path and "--autostart". The first-run marker and the order of the start-up steps
// are the same as on Linux (integration/autostart.h); this is the Windows store of the entry.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel::host::platform::win32 {

inline constexpr std::wstring_view kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The command the entry holds: a double quote, the program path, a double quote, a space and
// "--autostart".
std::wstring autostartCommand(const std::filesystem::path& program);

// Whether the Run key holds a value named `name`.
bool autostartEnabled(std::wstring_view name);
// Writes the entry; the error text when it cannot.
std::optional<std::string> enableAutostart(std::wstring_view name, const std::filesystem::path& program);
// Removes the entry; the error text when it exists and cannot be removed.
std::optional<std::string> disableAutostart(std::wstring_view name);

// The quoting repair: when the program path holds a space and the entry is a string that is empty or
// does not start with a double quote (so Windows would split the path at the space), the entry is
// overwritten with the quoted command. Entries of other types, missing entries and every failure
// are left alone. True when it rewrote the entry.
bool repairAutostartQuoting(std::wstring_view name, const std::filesystem::path& program);

// The running program's own file; nothing when the system cannot say.
std::optional<std::filesystem::path> programPath();

}  // namespace vorsel::host::platform::win32
