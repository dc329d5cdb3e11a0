// The Run key entry, its quoting repair and the notepad's registration, against the real registry
// of the current user (under Wine, the prefix's). Every test works under a value or key of its own
// and removes it again.
#include "platform/win32/autostart.h"
#include "platform/win32/notes_registration.h"
#include "platform/win32/registry.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace vorsel::host::platform::win32 {
namespace {

// Unique per process, so parallel runs never touch each other's Run entry; every test in the file
// shares this name.
const std::wstring kName = L"VorselTest-" + std::to_wstring(::GetCurrentProcessId());

// Goes around writeString to plant any value type with raw bytes. An ASSERT failure here returns
// only from this helper, not from the calling test.
void writeRaw(std::wstring_view key, std::wstring_view name, DWORD type, const void* data, DWORD size) {
  HKEY handle = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, std::wstring(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &handle, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(handle, std::wstring(name).c_str(), 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
  ::RegCloseKey(handle);
}

// RRF_RT_ANY accepts every value type, and only the type is fetched, never the data.
DWORD typeOf(std::wstring_view key, std::wstring_view name) {
  DWORD type = 0;
  ::RegGetValueW(HKEY_CURRENT_USER, std::wstring(key).c_str(), std::wstring(name).c_str(), RRF_RT_ANY, &type, nullptr,
                 nullptr);
  return type;
}

class RunKey : public ::testing::Test {
 protected:
  // Runs even when a test fails partway through, so no entry is left behind in the real Run key.
  void TearDown() override { disableAutostart(kName); }
};

TEST_F(RunKey, EnableDisableAndQuery) {
  EXPECT_FALSE(autostartEnabled(kName));
  ASSERT_EQ(enableAutostart(kName, L"C:\\Program Files\\Vorsel\\Vorsel.exe"), std::nullopt);
  EXPECT_TRUE(autostartEnabled(kName));
  // The path contains a space, so it is stored in quotes, followed by the --autostart flag.
  EXPECT_EQ(readString(kRunKey, kName), L"\"C:\\Program Files\\Vorsel\\Vorsel.exe\" --autostart");
  EXPECT_EQ(disableAutostart(kName), std::nullopt);
  EXPECT_FALSE(autostartEnabled(kName));
  EXPECT_EQ(disableAutostart(kName), std::nullopt) << "removing a missing entry is no error";
}

TEST_F(RunKey, QuotingRepair) {
  const std::filesystem::path spaced = L"C:\\Program Files\\Vorsel\\Vorsel.exe";
  const std::wstring repaired = L"\"C:\\Program Files\\Vorsel\\Vorsel.exe\" --autostart";
  struct Case {
    const char* what;
    std::filesystem::path program;
    std::optional<std::wstring> before;  // nothing: no entry
    bool rewritten;
  };
  // Rewritten only for an existing entry that is unquoted or empty; a quoted entry, a missing one
  // and a path without spaces are left as they are.
  const Case cases[] = {
      {"unquoted path with a space", spaced, L"C:\\Program Files\\Vorsel\\Vorsel.exe --autostart", true},
      {"empty entry", spaced, L"", true},
      {"already quoted", spaced, L"\"D:\\Other Place\\Vorsel.exe\" --autostart", false},
      {"no entry", spaced, std::nullopt, false},
      {"path without a space", L"C:\\Vorsel\\Vorsel.exe", L"C:\\Vorsel\\Vorsel.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from no entry, so the "no entry" case really does see none.
    disableAutostart(kName);
    if (c.before) {
      ASSERT_EQ(writeString(kRunKey, kName, *c.before), std::nullopt);
    }
    EXPECT_EQ(repairAutostartQuoting(kName, c.program), c.rewritten);
    if (c.rewritten) {
      EXPECT_EQ(readString(kRunKey, kName), repaired);
      EXPECT_EQ(typeOf(kRunKey, kName), static_cast<DWORD>(REG_SZ));
    } else {
      // Compares optionals, so for the "no entry" case this also confirms that the repair did not
      // create a value.
      EXPECT_EQ(readString(kRunKey, kName), c.before);
    }
  }
}

TEST_F(RunKey, RepairReadsEveryStringTypeAndLeavesOthersAlone) {
  const std::filesystem::path spaced = L"C:\\Program Files\\Vorsel\\Vorsel.exe";
  // An expandable string that is not quoted is repaired (and becomes REG_SZ).
  const wchar_t expand[] = L"%ProgramFiles%\\Vorsel\\Vorsel.exe";
  // sizeof counts the terminating NUL, which the stored string needs.
  writeRaw(kRunKey, kName, REG_EXPAND_SZ, expand, sizeof expand);
  EXPECT_TRUE(repairAutostartQuoting(kName, spaced));
  EXPECT_EQ(typeOf(kRunKey, kName), static_cast<DWORD>(REG_SZ));
  // A multi-string reads with its inner NUL as a line feed; a quoted first line is left as it is.
  const wchar_t multi[] = L"\"a b\"\0second\0";
  // sizeof covers the explicit final NUL plus the implicit one, giving the double terminator a
  // multi-string ends with.
  writeRaw(kRunKey, kName, REG_MULTI_SZ, multi, sizeof multi);
  EXPECT_EQ(readString(kRunKey, kName), L"\"a b\"\nsecond");
  EXPECT_FALSE(repairAutostartQuoting(kName, spaced));
  // A number is not a command line: nothing to repair.
  const DWORD number = 1;
  writeRaw(kRunKey, kName, REG_DWORD, &number, sizeof number);
  EXPECT_FALSE(repairAutostartQuoting(kName, spaced));
  // The type staying REG_DWORD shows the value was not rewritten.
  EXPECT_EQ(typeOf(kRunKey, kName), static_cast<DWORD>(REG_DWORD));
}

TEST(Registry, ReadsValuesLargerThanTheFirstBuffer) {
  const std::wstring key = L"Software\\VorselTest\\" + kName;
  std::wstring big(5000, L'x');  // 10000 bytes: more than the 2048 the read starts with
  ASSERT_EQ(writeString(key, L"big", big), std::nullopt);
  EXPECT_EQ(readString(key, L"big"), big);
  EXPECT_EQ(readString(key, L"missing"), std::nullopt);
  // Deleting the parent key removes this process's subkey and the value with it.
  EXPECT_EQ(deleteTree(L"Software\\VorselTest"), std::nullopt);
  EXPECT_EQ(readString(key, L"big"), std::nullopt);
  EXPECT_EQ(deleteTree(L"Software\\VorselTest"), std::nullopt) << "a missing tree is no error";
}

TEST(NotesRegistration, WritesTheTableAndRemovesItAll) {
  const std::filesystem::path program = L"C:\\Program Files\\Vorsel\\Vorsel.exe";
  const std::filesystem::path icon = L"C:\\Users\\me\\AppData\\Roaming\\app.vorsel.desktop\\icon-notes.ico";
  // Something of the user's own that unregistering must keep.
  ASSERT_EQ(writeString(L"Software\\Classes\\.txt\\OpenWithProgids", L"Other.Text", L""), std::nullopt);

  ASSERT_EQ(registerNotesApp(program, icon), std::nullopt);
  EXPECT_EQ(readString(L"Software\\Classes\\Vorsel.Text", L""), L"Текстовый файл");
  EXPECT_EQ(readString(L"Software\\Classes\\Vorsel.Text\\DefaultIcon", L""), icon.wstring());
  EXPECT_EQ(readString(L"Software\\Classes\\Vorsel.Text\\shell\\open\\command", L""),
            L"\"C:\\Program Files\\Vorsel\\Vorsel.exe\" \"%1\"");
  EXPECT_EQ(readString(L"Software\\Classes\\.txt\\OpenWithProgids", L"Vorsel.Text"), L"");
  EXPECT_EQ(readString(L"Software\\Vorsel\\Capabilities", L"ApplicationName"), L"Vorsel");
  EXPECT_EQ(readString(L"Software\\Vorsel\\Capabilities", L"ApplicationDescription"), L"Vorsel");
  EXPECT_EQ(readString(L"Software\\Vorsel\\Capabilities\\FileAssociations", L".txt"), L"Vorsel.Text");
  EXPECT_EQ(readString(L"Software\\RegisteredApplications", L"Vorsel"), L"Software\\Vorsel\\Capabilities");
  // Checks every row of the table, not only the ones read back above.
  for (const auto& entry : notesRegistryEntries(program, icon)) {
    EXPECT_EQ(typeOf(entry.key, entry.name), static_cast<DWORD>(REG_SZ)) << narrow(entry.key);
  }
  // Registering again (every start while the mode is on) changes nothing.
  ASSERT_EQ(registerNotesApp(program, icon), std::nullopt);

  unregisterNotesApp();
  EXPECT_EQ(readString(L"Software\\Classes\\Vorsel.Text", L""), std::nullopt);
  EXPECT_EQ(readString(L"Software\\Classes\\Vorsel.Text\\shell\\open\\command", L""), std::nullopt);
  EXPECT_EQ(readString(L"Software\\Vorsel\\Capabilities", L"ApplicationName"), std::nullopt);
  EXPECT_EQ(readString(L"Software\\Classes\\.txt\\OpenWithProgids", L"Vorsel.Text"), std::nullopt);
  EXPECT_EQ(readString(L"Software\\RegisteredApplications", L"Vorsel"), std::nullopt);
  // The user's own progid next to ours survives unregistering.
  EXPECT_EQ(readString(L"Software\\Classes\\.txt\\OpenWithProgids", L"Other.Text"), L"");
  unregisterNotesApp();  // twice: nothing left to fail on
  // Removes the value planted above, so the test leaves the registry as it found it.
  deleteValue(L"Software\\Classes\\.txt\\OpenWithProgids", L"Other.Text");
  EXPECT_EQ(defaultAppsUri(), L"ms-settings:defaultapps?registeredAppUser=Vorsel");
}

TEST(RegistryErrors, AreTheSystemsText) {
  EXPECT_FALSE(errorText(ERROR_ACCESS_DENIED).empty());
  // The round trip through UTF-16 keeps Cyrillic text and a character outside Latin-1 unchanged.
  EXPECT_EQ(narrow(widen("Текст ✓")), "Текст ✓");
}

}  // namespace
}  // namespace vorsel::host::platform::win32
