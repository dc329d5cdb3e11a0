/*
 * Registers two system-wide key chords and passes presses or failures to the handlers. Under
 * Wayland it asks the desktop portal first and falls back to X11 grabs when the portal reports
 * failure. Otherwise it grabs the keys on the X11 root window and picks matching presses out of a
 * GDK event filter. The destructor releases those grabs. Without X11 support only the portal is
 * used, and the focus and modifier helpers fall back to GTK or do nothing.
 */
#include "platform/global_shortcuts.h"

#include "platform/portal_shortcuts.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#endif

#include <vector>

namespace vorsel::host::platform {

std::string_view shortcutName(Shortcut shortcut) {
  // Any value other than QuickAdd is named as the Ctrl+Alt+L chord.
  return shortcut == Shortcut::QuickAdd ? "Ctrl+Alt+Space" : "Ctrl+Alt+L";
}

#ifdef GDK_WINDOWING_X11

namespace {

// X11 grabs match the modifier state exactly, so each key is grabbed once for every lock
// combination below, each time on top of Ctrl+Alt.
constexpr unsigned kModifiers = ControlMask | Mod1Mask;
// The lock keys a grab must ignore: Caps Lock, Num Lock (Mod2 on practically every layout).
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// What must match exactly, the lock keys aside.
constexpr unsigned kCompared = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

Display* x11Display() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(display);
}

}  // namespace

// Holds the handlers, the portal client when one is made and, on the X11 path, the display, root
// window and each successful grab. display stays null unless grabOnX found an X11 display, and the
// destructor relies on that.
struct GlobalShortcuts::Impl {
  Handlers handlers;
  std::unique_ptr<PortalShortcuts> portal;
  Display* display = nullptr;
  Window root = 0;
  struct Grab {
    Shortcut shortcut;
    KeyCode code = 0;
  };
  std::vector<Grab> grabs;

  static GdkFilterReturn filter(GdkXEvent* raw, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto* event = static_cast<XEvent*>(raw);
    // Only presses count; releases are ignored. A held chord repeats like any key.
    if (event->type != KeyPress || event->xkey.window != self->root) return GDK_FILTER_CONTINUE;
    for (const Grab& g : self->grabs) {
      // Holding Shift or Super with the chord makes the state differ from Ctrl+Alt, so
      // Ctrl+Shift+Alt+Space is not taken; lock keys are masked out before comparing.
      if (g.code != event->xkey.keycode || (event->xkey.state & kCompared) != kModifiers) continue;
      if (self->handlers.pressed) self->handlers.pressed(g.shortcut);
      // Removing the event keeps GDK from handling the chord any further.
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  void unavailable(Shortcut shortcut, const std::string& why) const {
    if (handlers.unavailable) handlers.unavailable(shortcut, why);
  }

  // Grabs both on the X11 root window; `before` prefixes the reason when there is no X11 display.
  void grabOnX(const std::string& before);
};

GlobalShortcuts::GlobalShortcuts(Handlers handlers) : impl_(std::make_unique<Impl>()) {
  impl_->handlers = std::move(handlers);
  // In a Wayland session keys on the whole screen come only through the desktop portal; where it is
  // missing or refuses, an X11 display (XWayland) still hears them while one of its windows has the
  // focus.
  if (waylandSession()) {
    // A raw pointer is captured because the portal holding these callbacks is itself a member of
    // the same Impl.
    Impl* impl = impl_.get();
    impl_->portal = std::make_unique<PortalShortcuts>(PortalShortcuts::Handlers{
        [impl](Shortcut s) {
          if (impl->handlers.pressed) impl->handlers.pressed(s);
        },
        [impl](const std::string& why) { impl->grabOnX(why + "; "); }});
    return;
  }
  impl_->grabOnX("");
}

void GlobalShortcuts::Impl::grabOnX(const std::string& before) {
  const std::pair<Shortcut, KeySym> wanted[] = {{Shortcut::QuickAdd, XK_space}, {Shortcut::ShowMain, XK_l}};
  Display* x = x11Display();
  if (!x) {
    for (auto [shortcut, sym] : wanted) unavailable(shortcut, before + "no X11 display");
    return;
  }
  display = x;
  root = DefaultRootWindow(display);
  GdkDisplay* gdk = gdk_display_get_default();
  for (auto [shortcut, sym] : wanted) {
    // A keysym missing from the current keymap gives code 0, and that shortcut is reported
    // unavailable without any grab.
    KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0) {
      unavailable(shortcut, "no key for it on this keyboard");
      continue;
    }
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned lock : kLockVariants) XGrabKey(display, code, kModifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
    // XSync makes the server report any errors from these grabs before the trap is popped, so
    // error reflects them.
    XSync(display, False);
    int error = gdk_x11_display_error_trap_pop(gdk);
    if (error != 0) {
      // Taken by another program: let go of whatever variants did succeed.
      gdk_x11_display_error_trap_push(gdk);
      for (unsigned lock : kLockVariants) XUngrabKey(display, code, kModifiers | lock, root);
      XSync(display, False);
      gdk_x11_display_error_trap_pop_ignored(gdk);
      char text[256] = {};
      // The X error code becomes readable text for the unavailable handler.
      XGetErrorText(display, error, text, sizeof text);
      unavailable(shortcut, text);
      continue;
    }
    grabs.push_back({shortcut, code});
  }
  // The filter is installed even when no grab succeeded; with an empty grabs list it passes every
  // event on.
  gdk_window_add_filter(gdk_get_default_root_window(), &Impl::filter, this);
}

GlobalShortcuts::~GlobalShortcuts() {
  // There is nothing to undo when grabOnX never found a display, on the portal-only path or
  // without X11.
  if (!impl_->display) return;
  gdk_window_remove_filter(gdk_get_default_root_window(), &Impl::filter, impl_.get());
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  for (const Impl::Grab& g : impl_->grabs)
    for (unsigned lock : kLockVariants) XUngrabKey(impl_->display, g.code, kModifiers | lock, impl_->root);
  XSync(impl_->display, False);
  // Any errors from ungrabbing are caught by the trap and dropped.
  gdk_x11_display_error_trap_pop_ignored(gdk);
}

void releaseModifiersGuard() {
  Display* display = x11Display();
  if (!display) return;
  int event = 0, error = 0, major = 0, minor = 0;
  // The XTest extension is needed to synthesize key events; without it nothing is done.
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) return;
  char keys[32] = {};
  XQueryKeymap(display, keys);
  auto down = [&](KeySym sym) {
    KeyCode code = XKeysymToKeycode(display, sym);
    // XQueryKeymap returns one bit per keycode: code 37 is bit 5 of byte 4.
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
  };
  // Nothing is done unless a Control or Alt key is down right now.
  if (!down(XK_Control_L) && !down(XK_Control_R) && !down(XK_Alt_L) && !down(XK_Alt_R)) return;
  // A key code with nothing bound to it: pressing it means nothing to anyone.
  int first = 0, last = 0;
  XDisplayKeycodes(display, &first, &last);
  int perCode = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perCode);
  if (!map) return;
  KeyCode spare = 0;
  // Searches from the highest keycode downward for the first one whose keysym slots are all
  // NoSymbol.
  for (int code = last; code >= first && spare == 0; --code) {
    bool bound = false;
    for (int i = 0; i < perCode; ++i) bound = bound || map[(code - first) * perCode + i] != NoSymbol;
    if (!bound) spare = static_cast<KeyCode>(code);
  }
  XFree(map);
  if (spare == 0) return;
  // A press and release of that unbound key are synthesized while the modifiers are still held.
  XTestFakeKeyEvent(display, spare, True, CurrentTime);
  XTestFakeKeyEvent(display, spare, False, CurrentTime);
  XFlush(display);
}

bool holdsInputFocus(void* gtkWindow) {
  auto* widget = static_cast<GtkWidget*>(gtkWindow);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  Display* display = x11Display();
  // Outside X11 the GTK active flag is used instead.
  if (!display || !gdk || !GDK_IS_X11_WINDOW(gdk)) return gtk_window_is_active(GTK_WINDOW(widget));
  const ::Window own = gdk_x11_window_get_xid(gdk);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // The focus may sit on a child of the toplevel; walk up to the root.
  GdkDisplay* gdkDisplay = gdk_display_get_default();
  // The focus window may be destroyed during the walk, so X errors from XQueryTree are trapped and
  // ignored.
  gdk_x11_display_error_trap_push(gdkDisplay);
  bool found = false;
  // None and PointerRoot mean no specific window has the focus; 32 levels bound the walk.
  for (int depth = 0; focus != None && focus != PointerRoot && depth < 32 && !found; ++depth) {
    if (focus == own) {
      found = true;
      break;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    // Reaching a direct child of the root means the toplevel chain ended without a match.
    if (parent == root) break;
    focus = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
  return found;
}

#else

bool holdsInputFocus(void* gtkWindow) { return gtk_window_is_active(GTK_WINDOW(static_cast<GtkWidget*>(gtkWindow))); }

struct GlobalShortcuts::Impl {
  Handlers handlers;
  std::unique_ptr<PortalShortcuts> portal;
};

// Without X11 the portal is the only route, and its failure marks both shortcuts unavailable with
// the same reason.
GlobalShortcuts::GlobalShortcuts(Handlers handlers) : impl_(std::make_unique<Impl>()) {
  impl_->handlers = std::move(handlers);
  Impl* impl = impl_.get();
  impl_->portal = std::make_unique<PortalShortcuts>(PortalShortcuts::Handlers{
      [impl](Shortcut s) {
        if (impl->handlers.pressed) impl->handlers.pressed(s);
      },
      [impl](const std::string& why) {
        for (Shortcut s : {Shortcut::QuickAdd, Shortcut::ShowMain})
          if (impl->handlers.unavailable) impl->handlers.unavailable(s, why);
      }});
}

GlobalShortcuts::~GlobalShortcuts() = default;

// With no X11 keyboard to act on, this does nothing.
void releaseModifiersGuard() {}

#endif

}  // namespace vorsel::host::platform
