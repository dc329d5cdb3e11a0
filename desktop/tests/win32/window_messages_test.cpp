// Global shortcuts and the tray icon through real window messages: WM_HOTKEY from the hotkey table,
// and the tray's callback and menu commands as the shell sends them.
#include "platform/global_shortcuts.h"
#include "platform/tray.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace vorsel::host::platform {
namespace {

void pumpMessages() {
  MSG message;
  for (int round = 0; round < 20; ++round) {
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::Sleep(5);
  }
}

HWND messageWindowOf(const wchar_t* windowClass) {
  return ::FindWindowExW(HWND_MESSAGE, nullptr, windowClass, nullptr);
}

TEST(GlobalShortcuts, RegisterDeliverAndReportKeysHeldElsewhere) {
  std::vector<Shortcut> pressed;
  std::vector<std::string> unavailable;
  {
    GlobalShortcuts shortcuts({[&](Shortcut s) { pressed.push_back(s); },
                               [&](Shortcut s, const std::string&) { unavailable.emplace_back(shortcutName(s)); }});
    EXPECT_TRUE(unavailable.empty());
    HWND window = messageWindowOf(L"VorselGlobalShortcuts");
    ASSERT_NE(window, nullptr);
    // The hotkey table answers for what we hold: registering the same keys elsewhere fails.
    EXPECT_FALSE(::RegisterHotKey(nullptr, 7, MOD_CONTROL | MOD_ALT, VK_SPACE));
    EXPECT_FALSE(::RegisterHotKey(nullptr, 8, MOD_CONTROL | MOD_ALT, 'L'));
    // WM_HOTKEY as the system posts it: the id, then modifiers and key in lParam.
    ::PostMessageW(window, WM_HOTKEY, 1, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'L'));
    ::PostMessageW(window, WM_HOTKEY, 0, MAKELPARAM(MOD_CONTROL | MOD_ALT, VK_SPACE));
    ::PostMessageW(window, WM_HOTKEY, 5, 0);  // not ours
    pumpMessages();
    EXPECT_EQ(pressed, (std::vector<Shortcut>{Shortcut::ShowMain, Shortcut::QuickAdd}));
  }
  // Destroying the object gives the keys back.
  ASSERT_TRUE(::RegisterHotKey(nullptr, 7, MOD_CONTROL | MOD_ALT, VK_SPACE));
  ::UnregisterHotKey(nullptr, 7);

  // Keys another owner holds are reported unavailable (one test: the hotkey table is shared by
  // every process of the desktop, so the two halves must not run side by side).
  ASSERT_TRUE(::RegisterHotKey(nullptr, 9, MOD_CONTROL | MOD_ALT, 'L'));
  unavailable.clear();
  std::string reason;
  {
    GlobalShortcuts shortcuts({[](Shortcut) {}, [&](Shortcut s, const std::string& why) {
                                 unavailable.emplace_back(shortcutName(s));
                                 reason = why;
                               }});
    EXPECT_EQ(unavailable, (std::vector<std::string>{"Ctrl+Alt+L"}));
    EXPECT_FALSE(reason.empty());
  }
  ::UnregisterHotKey(nullptr, 9);
  EXPECT_EQ(shortcutName(Shortcut::QuickAdd), "Ctrl+Alt+Space");
}

// A 16 × 16 icon file, so the tray has a real image to load.
void writeIcon(const std::filesystem::path& file) {
  HDC screen = ::GetDC(nullptr);
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = 16;
  header.bV5Height = 16;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_RGB;
  void* bits = nullptr;
  HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  std::fill_n(static_cast<std::uint32_t*>(bits), 16 * 16, 0xff2a7ae2u);
  // The icon file layout with one 32-bit DIB image: header, entry, BITMAPINFOHEADER, pixels, mask.
  std::string out;
  auto put16 = [&](unsigned v) { out.push_back(char(v & 0xff)), out.push_back(char(v >> 8)); };
  auto put32 = [&](std::uint32_t v) { put16(v & 0xffff), put16(v >> 16); };
  const std::uint32_t imageSize = 40 + 16 * 16 * 4 + 16 * 4;
  put16(0), put16(1), put16(1);
  out.push_back(16), out.push_back(16), out.push_back(0), out.push_back(0);
  put16(1), put16(32), put32(imageSize), put32(22);
  put32(40), put32(16), put32(32), put16(1), put16(32), put32(0), put32(16 * 16 * 4), put32(0), put32(0), put32(0), put32(0);
  out.append(static_cast<const char*>(bits), 16 * 16 * 4);
  out.append(16 * 4, '\0');
  ::DeleteObject(color);
  HANDLE f = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  ::WriteFile(f, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  ::CloseHandle(f);
}

TEST(Tray, ClicksAndMenuItemsReachTheirActions) {
  vorsel::testing::TempDir dir;
  writeIcon(dir.path() / "vorsel.ico");
  int opened = 0, quit = 0;
  std::string error;
  auto tray = Tray::create({dir.path(), "vorsel"}, "Vorsel", "Открыть Vorsel", "Выйти",
                           {[&] { ++opened; }, [&] { ++quit; }}, error);
  ASSERT_NE(tray, nullptr) << error;
  HWND window = ::FindWindowW(L"VorselTray", L"Vorsel");
  ASSERT_NE(window, nullptr);
  // The shell's callback: a left-button release opens; presses, moves and double clicks do nothing.
  for (UINT event : {WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
    ::SendMessageW(window, WM_APP + 1, 1, event);
  EXPECT_EQ(opened, 1);
  // The two menu items as TrackPopupMenu reports them.
  ::SendMessageW(window, WM_COMMAND, 1, 0);
  ::SendMessageW(window, WM_COMMAND, 2, 0);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(quit, 1);

  // The menu's texts follow the language; read back from the menu the tray shows.
  auto menu = static_cast<HMENU>(::GetPropW(window, L"VorselTrayMenu"));
  ASSERT_NE(menu, nullptr);
  auto text = [&](UINT item) {
    wchar_t buffer[64] = {};
    ::GetMenuStringW(menu, item, buffer, 64, MF_BYCOMMAND);
    return std::wstring(buffer);
  };
  EXPECT_EQ(text(1), L"Открыть Vorsel");
  tray->setLabels("Open Vorsel", "Quit");
  EXPECT_EQ(text(1), L"Open Vorsel");
  EXPECT_EQ(text(2), L"Quit");
  EXPECT_EQ(::GetMenuItemCount(menu), 2);
  tray->setIcon({dir.path(), "vorsel"});
  tray->setIcon({dir.path(), "missing"});  // an icon that cannot load keeps the old one
  pumpMessages();
}

}  // namespace
}  // namespace vorsel::host::platform
