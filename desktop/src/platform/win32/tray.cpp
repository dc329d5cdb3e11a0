// The notification-area icon on Windows: Shell_NotifyIconW owned by a hidden window of the calling
// (UI) thread. A left-button release opens the main window; a right click shows the two-item menu.
// The icon is `themePath/name.ico` (the variant icon files of the app data directory are .ico).
#include "platform/tray.h"

#include "platform/win32/registry.h"

#include <windows.h>
#include <shellapi.h>

namespace vorsel::host::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"VorselTray";
// The shell posts this private message to the hidden window for each mouse event on the icon, with
// the event itself in the low word of lParam; procedure switches on that word.
constexpr UINT kCallback = WM_APP + 1;
// Command ids shared by AppendMenuW, ModifyMenuW (MF_BYCOMMAND) and the WM_COMMAND test in
// procedure, so the two must stay distinct.
constexpr UINT kOpenItem = 1;
constexpr UINT kQuitItem = 2;

// Loads the file at the system's small-icon size. A missing or unreadable file gives a null
// handle, which create turns into a tray entry without NIF_ICON and setIcon ignores. The caller
// owns and destroys the handle.
HICON loadIcon(const Tray::Icon& icon) {
  std::filesystem::path file = icon.themePath / (icon.name + ".ico");
  auto handle = ::LoadImageW(nullptr, file.c_str(), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                             ::GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE);
  return static_cast<HICON>(handle);
}

}  // namespace

struct Tray::Impl {
  Actions actions;
  HWND window = nullptr;
  HMENU menu = nullptr;
  HICON icon = nullptr;
  // The icon record as handed to the shell, reused for NIM_MODIFY and NIM_DELETE; a zero cbSize
  // marks that the shell never took the icon.
  NOTIFYICONDATAW data{};

  // The Impl pointer is found through GWLP_USERDATA only after create stores it, so messages sent
  // during window creation find it null and fall through to DefWindowProcW.
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == kCallback) {
      switch (LOWORD(lParam)) {
        case WM_LBUTTONUP:
          if (self->actions.open) self->actions.open();
          return 0;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU: {
          POINT at{};
          ::GetCursorPos(&at);
          ::SetForegroundWindow(hwnd);  // so the menu closes when the user clicks elsewhere
          ::TrackPopupMenu(self->menu, TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr);
          ::PostMessageW(hwnd, WM_NULL, 0, 0);
          return 0;
        }
        default:
          return 0;
      }
    }
    if (self && message == WM_COMMAND) {
      if (LOWORD(wParam) == kOpenItem && self->actions.open) self->actions.open();
      if (LOWORD(wParam) == kQuitItem && self->actions.quit) self->actions.quit();
      return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }
};

Tray::Tray() : impl_(std::make_unique<Impl>()) {}

// Also runs when create fails part way, because its unique_ptr then drops the half-built tray;
// each step is guarded for that. The icon is removed from the shell while its window still exists,
// and the icon handle is destroyed last, once nothing shows it.
Tray::~Tray() {
  if (impl_->data.cbSize) ::Shell_NotifyIconW(NIM_DELETE, &impl_->data);
  if (impl_->window) ::RemovePropW(impl_->window, L"VorselTrayMenu");
  if (impl_->menu) ::DestroyMenu(impl_->menu);
  if (impl_->window) ::DestroyWindow(impl_->window);
  if (impl_->icon) ::DestroyIcon(impl_->icon);
}

std::unique_ptr<Tray> Tray::create(const Icon& icon, const std::string& tooltip, const std::string& openText,
                                   const std::string& quitText, Actions actions, std::string& error) {
  std::unique_ptr<Tray> tray(new Tray());
  Impl& impl = *tray->impl_;
  impl.actions = std::move(actions);
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Impl::procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  ::RegisterClassExW(&windowClass);
  // A hidden top-level window (not message-only): the shell sends tray messages to it.
  impl.window = ::CreateWindowExW(0, kWindowClass, L"Vorsel", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (!impl.window) {
    error = win32::errorText(::GetLastError());
    return nullptr;
  }
  ::SetWindowLongPtrW(impl.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&impl));
  impl.menu = ::CreatePopupMenu();
  if (!impl.menu) {
    error = win32::errorText(::GetLastError());
    return nullptr;
  }
  ::AppendMenuW(impl.menu, MF_STRING, kOpenItem, win32::widen(openText).c_str());
  ::AppendMenuW(impl.menu, MF_STRING, kQuitItem, win32::widen(quitText).c_str());
  ::SetPropW(impl.window, L"VorselTrayMenu", impl.menu);  // lets a test read the items back
  impl.icon = loadIcon(icon);

  NOTIFYICONDATAW& data = impl.data;
  data.cbSize = sizeof data;
  data.hWnd = impl.window;
  data.uID = 1;  // the icon "main"
  // A file that failed to load still gives a tray entry, only without an image.
  data.uFlags = NIF_MESSAGE | NIF_TIP | (impl.icon ? NIF_ICON : 0);
  data.uCallbackMessage = kCallback;
  data.hIcon = impl.icon;
  std::wstring tip = win32::widen(tooltip);
  // lstrcpynW truncates a long tooltip to the fixed szTip buffer, keeping room for the terminating
  // NUL.
  lstrcpynW(data.szTip, tip.c_str(), static_cast<int>(std::size(data.szTip)));
  if (!::Shell_NotifyIconW(NIM_ADD, &data)) {
    // Cleared so the destructor does not ask the shell to delete an icon it never added.
    data.cbSize = 0;
    error = "the notification area did not take the icon";
    return nullptr;
  }
  return tray;
}

void Tray::setLabels(const std::string& openText, const std::string& quitText) {
  ::ModifyMenuW(impl_->menu, kOpenItem, MF_BYCOMMAND | MF_STRING, kOpenItem, win32::widen(openText).c_str());
  ::ModifyMenuW(impl_->menu, kQuitItem, MF_BYCOMMAND | MF_STRING, kQuitItem, win32::widen(quitText).c_str());
}

void Tray::setIcon(const Icon& icon) {
  HICON next = loadIcon(icon);
  // On a failed load the current image stays.
  if (!next) return;
  impl_->data.hIcon = next;
  // Only NIF_ICON, so NIM_MODIFY changes the image alone and the message and tooltip set by create
  // stay. The old handle is destroyed only after the shell holds the new one.
  impl_->data.uFlags = NIF_ICON;
  ::Shell_NotifyIconW(NIM_MODIFY, &impl_->data);
  if (impl_->icon) ::DestroyIcon(impl_->icon);
  impl_->icon = next;
}

}  // namespace vorsel::host::platform
