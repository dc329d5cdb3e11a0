// The notepad's registration with Windows (notes-app mode): the ProgID "Vorsel.Text", the program's
// capabilities for .txt and its entry among the registered applications, all under
// HKEY_CURRENT_USER. The marker file, the Start-menu shortcut and the icon file are the caller's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel::host::platform::win32 {

inline constexpr std::wstring_view kNotesProgId = L"Vorsel.Text";
inline constexpr std::wstring_view kRegisteredAppName = L"Vorsel";

struct RegistryEntry {
  std::wstring key;
  std::wstring name;  // empty: the key's default value
  std::wstring data;
};

// The entries, in the order they are written.
std::vector<RegistryEntry> notesRegistryEntries(const std::filesystem::path& program,
                                                const std::filesystem::path& iconFile);

// Writes the entries in order; the first failure answers its error text and stops. Then tells the
// shell that associations changed.
std::optional<std::string> registerNotesApp(const std::filesystem::path& program, const std::filesystem::path& iconFile);

// Deletes the ProgID and "Software\Vorsel" trees and the two single values; every step ignores its
// own failure. Then tells the shell that associations changed.
void unregisterNotesApp();

// The shell's "open" action on Windows' default-apps page for this program.
std::wstring defaultAppsUri();

}  // namespace vorsel::host::platform::win32
