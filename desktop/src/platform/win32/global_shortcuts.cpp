// The two shortcuts on Windows: RegisterHotKey on a message-only window of the calling (UI) thread;
// WM_HOTKEY arrives through that thread's message loop. A combination another program holds fails
// to register and is reported through `unavailable`.
#include "platform/global_shortcuts.h"

#include "platform/win32/registry.h"

#include <windows.h>

namespace vorsel::host::platform {

std::string_view shortcutName(Shortcut shortcut) {
  return shortcut == Shortcut::QuickAdd ? "Ctrl+Alt+Space" : "Ctrl+Alt+L";
}

namespace {

constexpr wchar_t kWindowClass[] = L"VorselGlobalShortcuts";
constexpr Shortcut kShortcuts[] = {Shortcut::QuickAdd, Shortcut::ShowMain};

UINT keyOf(Shortcut shortcut) { return shortcut == Shortcut::QuickAdd ? VK_SPACE : 'L'; }

}  // namespace

struct GlobalShortcuts::Impl {
  Handlers handlers;
  HWND window = nullptr;
  bool registered[2] = {false, false};

  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HOTKEY) {
      auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      // Only presses reach WM_HOTKEY; the id is the shortcut's index.
      if (self && wParam < 2 && self->handlers.pressed) self->handlers.pressed(kShortcuts[wParam]);
      return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }
};

GlobalShortcuts::GlobalShortcuts(Handlers handlers) : impl_(std::make_unique<Impl>()) {
  impl_->handlers = std::move(handlers);
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Impl::procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  ::RegisterClassExW(&windowClass);  // already registered by an earlier instance: fine
  impl_->window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!impl_->window) {
    std::string reason = win32::errorText(::GetLastError());
    for (Shortcut s : kShortcuts) {
      if (impl_->handlers.unavailable) impl_->handlers.unavailable(s, reason);
    }
    return;
  }
  ::SetWindowLongPtrW(impl_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
  for (int id = 0; id < 2; ++id) {
    Shortcut s = kShortcuts[id];
    if (::RegisterHotKey(impl_->window, id, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, keyOf(s))) {
      impl_->registered[id] = true;
    } else if (impl_->handlers.unavailable) {
      impl_->handlers.unavailable(s, win32::errorText(::GetLastError()));
    }
  }
}

GlobalShortcuts::~GlobalShortcuts() {
  if (!impl_->window) return;
  for (int id = 0; id < 2; ++id) {
    if (impl_->registered[id]) ::UnregisterHotKey(impl_->window, id);
  }
  ::DestroyWindow(impl_->window);
}

void releaseModifiersGuard() {
  // While Alt or Control is held, one press and release of the unassigned virtual key 0xE8, so the
  // pending modifier release opens no menu and this program may take the foreground.
  if (!(::GetAsyncKeyState(VK_MENU) & 0x8000) && !(::GetAsyncKeyState(VK_CONTROL) & 0x8000)) return;
  INPUT keys[2]{};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = 0xE8;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ::SendInput(2, keys, sizeof(INPUT));
}

bool holdsInputFocus(void* window) { return window && ::GetForegroundWindow() == static_cast<HWND>(window); }

}  // namespace vorsel::host::platform
