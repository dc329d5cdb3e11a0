/*
 * Writes and removes the per-user registry entries that make the notepad a .txt handler: a ProgID
 * with its icon and open command, an OpenWithProgids value, a Capabilities key, and the
 * RegisteredApplications value pointing at it. Unregistration covers every key and value the entry
 * list writes: the two trees hold the ProgID and Capabilities entries, and the two single values
 * are the rest.
 */
#include "platform/win32/notes_registration.h"

#include "platform/win32/registry.h"

#include <windows.h>
#include <shlobj.h>

namespace vorsel::host::platform::win32 {

namespace {

// Built during static initialisation; like every path here it is relative to HKEY_CURRENT_USER,
// where the registry helpers open their keys.
const std::wstring kProgIdKey = L"Software\\Classes\\" + std::wstring(kNotesProgId);
constexpr std::wstring_view kCapabilitiesKey = L"Software\\Vorsel\\Capabilities";

}  // namespace

std::vector<RegistryEntry> notesRegistryEntries(const std::filesystem::path& program,
                                                const std::filesystem::path& iconFile) {
  std::wstring capabilities(kCapabilitiesKey);
  return {
      {kProgIdKey, L"", L"Текстовый файл"},
      {kProgIdKey + L"\\DefaultIcon", L"", iconFile.wstring()},
      {kProgIdKey + L"\\shell\\open\\command", L"", L"\"" + program.wstring() + L"\" \"%1\""},
      {L"Software\\Classes\\.txt\\OpenWithProgids", std::wstring(kNotesProgId), L""},
      {capabilities, L"ApplicationName", std::wstring(kRegisteredAppName)},
      {capabilities, L"ApplicationDescription", std::wstring(kRegisteredAppName)},
      {capabilities + L"\\FileAssociations", L".txt", std::wstring(kNotesProgId)},
      {L"Software\\RegisteredApplications", std::wstring(kRegisteredAppName), capabilities},
  };
}

std::optional<std::string> registerNotesApp(const std::filesystem::path& program, const std::filesystem::path& iconFile) {
  for (const auto& entry : notesRegistryEntries(program, iconFile)) {
    if (auto error = writeString(entry.key, entry.name, entry.data)) return error;
  }
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return std::nullopt;
}

void unregisterNotesApp() {
  deleteTree(kProgIdKey);
  deleteTree(L"Software\\Vorsel");
  deleteValue(L"Software\\Classes\\.txt\\OpenWithProgids", kNotesProgId);
  deleteValue(L"Software\\RegisteredApplications", kRegisteredAppName);
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

std::wstring defaultAppsUri() {
  return L"ms-settings:defaultapps?registeredAppUser=" + std::wstring(kRegisteredAppName);
}

}  // namespace vorsel::host::platform::win32
