/*
 * Hosts the program's pages in GTK windows, each holding one WebKit web view, and serves those
 * pages from a custom URI scheme that is registered when the object is built. Each window is a
 * Window record in windows_, keyed by label; a Kind preset chosen by label gives its size, frame
 * and placement rules. Page scripts post JSON calls to a "vorsel" message handler: onMessage
 * parses each call, hands it to the dispatcher, and returns the reply on the GTK thread. Events
 * and pushes go the other way as JavaScript that calls window.__vorselDispatch. Geometry is kept
 * in states_ and saved after a short delay, the quick and mini windows also keep a position file,
 * and at most one file dialog is open at a time, held in pendingDialog_.
 */
#include "window_set.h"

#include "app_identity.h"
#include "integration/app_icons.h"
#include "integration/window_icons.h"
#include "notes_app/notepad.h"
#include "notes_app/notes_app.h"
#include "pages.h"
#include "platform/files.h"
#include "platform/global_shortcuts.h"
#include "platform/open_url.h"
#include "startup_trace.h"

#include <boost/asio/post.hpp>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace vorsel::host {

namespace fs = std::filesystem;

namespace {

// The scheme registered on the web context; pages load from kPagePrefix, and both onDecidePolicy
// and onMessage test URIs against that prefix, so all three must change together.
constexpr const char* kScheme = "vorsel";
constexpr const char* kPageOrigin = "vorsel://app";
constexpr const char* kPagePrefix = "vorsel://app/";
// How long a window may stay unfocused before checkFocusLater checks whether any window has the
// focus and turns efficiency mode on.
constexpr int kEfficiencyDelayMs = 1500;
// Configure events arrive in bursts while a window is moved or resized; scheduleStateSave waits
// this long so that a burst ends in a single write of the state file.
constexpr int kStateSaveDelayMs = 400;

// Defines the event inbox before any page script runs, so events sent before the bridge client has
// started are kept for it.
constexpr const char* kBootScript =
    "window.__vorselInbox=[];window.__vorselDispatch=function(m){window.__vorselInbox.push(m)};";

using Task = std::function<void()>;

// Trampoline for g_main_context_invoke_full; G_SOURCE_REMOVE makes each task run once, and the
// heap Task is freed by deleteTask, the destroy notify, not here.
gboolean runTask(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete static_cast<Task*>(data); }

// Wall-clock milliseconds since the Unix epoch, stored as a window's first-paint time.
std::int64_t unixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Runs `task` on the default main context, the GTK thread. GLib calls it at once when the caller
// already owns that context; otherwise it is queued at default priority. GLib owns the heap copy
// of the task and frees it through deleteTask after it has run.
void runOnGtkThread(std::function<void()> task) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runTask, new Task(std::move(task)), deleteTask);
}

// Fixed traits of a family of windows. Size hints are set only when minWidth is above zero, and
// positionFile names a file under the app data directory.
struct WindowSet::Kind {
  int width, height;
  int minWidth, minHeight;
  bool decorated;
  bool keepAbove;
  bool skipTaskbar;
  bool focusOnMap;
  bool transparent;
  const char* positionFile;  // saved outer position, or null
};

namespace {
const WindowSet::Kind& kindFor(std::string_view label);
}

// One open window. Its address is the user data of every signal connected in create, so the record
// lives behind a unique_ptr that keeps it in place, and destroyWindow disconnects those signals
// before freeing it.
struct WindowSet::Window {
  WindowSet* owner = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Set once, on the page's first reported paint.
  std::optional<std::int64_t> paintedAt;
  std::optional<Point> savedPosition;  // the last position written to the window's position file
  // True while the page loaded last is still shown; pushes of its live queries stop with it.
  std::shared_ptr<std::atomic<bool>> page = std::make_shared<std::atomic<bool>>(true);
};

// The single open file dialog: the native dialog reference, what was asked, and the callback that
// finishPendingDialog calls exactly once.
struct WindowSet::PendingDialog {
  GtkFileChooserNative* dialog = nullptr;
  DialogShown what;
  std::function<void(std::optional<fs::path>)> done;
};

namespace {

// Field order: width, height, minWidth, minHeight, decorated, keepAbove, skipTaskbar, focusOnMap,
// transparent, positionFile. Quick and mini draw their own frame, stay above, stay off the taskbar
// and are transparent; only mini does not take the focus when shown.
const WindowSet::Kind kMain{1240, 820, 360, 520, true, false, false, true, false, nullptr};
const WindowSet::Kind kQuick{700, 620, 0, 0, false, true, true, true, true, "quick-position"};
const WindowSet::Kind kMini{300, 84, 0, 0, false, true, true, false, true, "mini-position"};
const WindowSet::Kind kNotes{1000, 720, 480, 420, true, false, false, true, false, nullptr};
const WindowSet::Kind kText{820, 620, 420, 280, true, false, false, true, false, nullptr};

// Any label other than the four fixed ones, such as "txt-3", gets the text-window kind.
const WindowSet::Kind& kindFor(std::string_view label) {
  if (label == "main") return kMain;
  if (label == "quick") return kQuick;
  if (label == "mini") return kMini;
  if (label == "notes") return kNotes;
  return kText;
}

// What the page scheme serves from: the pages, their content policy, and the dispatcher that takes
// the boot page's error reports.
struct PageServer {
  // Directory that resolvePage maps request paths into.
  fs::path pages;
  std::string policy;
  // Points at WindowSet::dispatcher_ rather than copying it, so a dispatcher set after the scheme
  // is registered is still seen; a null dispatcher means reports are dropped.
  const Dispatcher* const* dispatcher;
};

// 64 KiB cap on a client error report body.
constexpr std::size_t kMaxClientError = 64u << 10;

// The boot page's error report (POST "/api/v1/client-error"): handed to the engine, which forwards
// it to the service. Answered with an empty response whatever happens to it.
void takeClientError(WebKitURISchemeRequest* request, const PageServer& server) {
  // The body is read in 4096-byte chunks until end of stream, a read error, or the body passing
  // the cap. For a 70000-byte body, sixteen chunks reach exactly 65536, which is still within the
  // cap, so a seventeenth is read, giving 69632 and ending the loop.
  std::string body;
  if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
    char chunk[4096];
    gssize n = 0;
    while (body.size() <= kMaxClientError && (n = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr)) > 0)
      body.append(chunk, static_cast<std::size_t>(n));
    // The body stream is released once it has been read.
    g_object_unref(in);
  }
  boost::system::error_code ec;
  // A body over the cap is not parsed; the null value then fails is_object, so the report is
  // dropped.
  json::value report = body.size() <= kMaxClientError ? json::parse(body, ec) : json::value();
  if (!ec && report.is_object() && *server.dispatcher) {
    BridgeCall call;
    call.cmd = "client.error";
    call.args = std::move(report.get_object());
    // Every report is filed under the main window, whichever page sent it.
    call.window = "main";
    (*server.dispatcher)->dispatch(std::move(call), [](Outcome) {});
  }
  // An empty response is always returned, so the page's request finishes whether the report was
  // used or not.
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

// Serves the built pages under "vorsel://app/", with the content policy on every response.
void servePage(WebKitURISchemeRequest* request, gpointer data) {
  // Requests come in on WebKit's side of the scheme; this runs on the GTK thread.
  auto* self = static_cast<PageServer*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* requested = webkit_uri_scheme_request_get_path(request);
  // Only an exact POST to this path counts as a report; any other method or path is served as a
  // file.
  if (method && std::string_view(method) == "POST" && requested && std::string_view(requested) == "/api/v1/client-error")
    return takeClientError(request, *self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // No file, or a file that cannot be read within 64 MiB (64u << 20), ends the request with a
  // not-found error.
  auto file = resolvePage(self->pages, path ? path : "/");
  auto content = file ? platform::readSmallFile(*file, 64u << 20) : std::nullopt;
  if (!content) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The content moves to the heap so GBytes can point at it without a copy; the lambda frees the
  // string when the last reference to the bytes goes away, which happens after the response has
  // been read.
  auto* text = new std::string(std::move(*content));
  GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  const std::string type(contentTypeFor(*file));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The header set replaces what the response had, so it carries the content type too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", self->policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only local references are dropped here; the request and response keep what they still need.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Returning TRUE stops GTK from destroying the window: onCloseRequest either hides it or asks a
// text page to decide.
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<WindowSet::Window*>(data);
  w->owner->onCloseRequest(*w);
  return TRUE;  // the close is always prevented
}

// FALSE lets GTK's default focus handling run as well.
gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<WindowSet::Window*>(data);
  w->owner->onFocusChange(*w, true);
  return FALSE;
}

gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<WindowSet::Window*>(data);
  w->owner->onFocusChange(*w, false);
  return FALSE;
}

// Both the configure event and the window-state event go to onConfigure, so moves, resizes,
// maximising and full screen are all recorded.
gboolean onConfigureEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<WindowSet::Window*>(data);
  w->owner->onConfigure(*w);
  return FALSE;
}

gboolean onWindowStateEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<WindowSet::Window*>(data);
  w->owner->onConfigure(*w);
  return FALSE;
}

// A string message passes through unchanged, and any other value is sent as its JSON form. The
// reply and the JS context get an extra reference because the answer may come later and from
// another thread; onMessage's answer task releases both. TRUE tells WebKit that a reply will
// follow.
gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<WindowSet::Window*>(data);
  std::string text;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  } else {
    char* s = jsc_value_to_json(value, 0);
    text = s ? s : "";
    g_free(s);
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  w->owner->onMessage(*w, text, reply, context);
  return TRUE;
}

// A page whose web process crashed or was ended for its memory is loaded again, so the window does
// not stay blank; the quick-add window also says it was unavailable.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  // An end asked for through the API is not a crash, so nothing is reloaded.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const auto* w = static_cast<const WindowSet::Window*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "its page used too much memory" : "its page crashed";
  if (w->label == "quick") std::cerr << "Quick add window is unavailable: " << why << "; loading it again\n";
  else std::cerr << "Window " << w->label << ": " << why << "; loading it again\n";
  webkit_web_view_reload(view);
}

// Pages stay on the program's own origin; anything else (a link, a dropped file) is not followed.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || !g_str_has_prefix(uri, kPagePrefix)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// The notepad image, decoded once; null when it cannot be.
GdkPixbuf* notepadIcon() {
  // Decoded on the first call only, since a function-local static is initialised once. The pixbuf
  // gets its own reference so it survives the unref of the loader, and it is kept for the life of
  // the program.
  static GdkPixbuf* icon = [] {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return static_cast<GdkPixbuf*>(nullptr);
    std::string_view png = notepadIconPng();
    GdkPixbuf* decoded = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      decoded = gdk_pixbuf_loader_get_pixbuf(loader);
      if (decoded) g_object_ref(decoded);
    }
    g_object_unref(loader);
    return decoded;
  }();
  return icon;
}

// Brings a window forward and gives it the focus now. GTK stamps a plain present with the time of
// the last input it saw, which the window system ignores when the focus moved since (another
// program took it); a request from a command or the tray means now.
void presentNow(GtkWindow* win) {
#ifdef GDK_WINDOWING_X11
  // The server timestamp is used only on X11 and only for a visible window that has a GdkWindow;
  // every other case falls through to a plain present.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
  if (gdk && GDK_IS_X11_WINDOW(gdk) && gtk_widget_get_visible(GTK_WIDGET(win))) {
    gtk_window_present_with_time(win, gdk_x11_get_server_time(gdk));
    return;
  }
#endif
  gtk_window_present(win);
}

// Tests a point in logical coordinates against each monitor's geometry.
bool onSomeMonitor(GdkDisplay* display, Point p) {
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    if (Rect{r.x, r.y, r.width, r.height}.contains(p)) return true;
  }
  return false;
}

// Falls back to the first monitor when the display names no primary one.
GdkMonitor* primaryMonitor(GdkDisplay* display) {
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  return m ? m : gdk_display_get_monitor(display, 0);
}

}  // namespace

// Registers the page scheme on the default web context before any window exists, so the first page
// load already resolves. The content policy admits the service origin and the scheme's own origin,
// and the scheme is marked secure and CORS-enabled on the security manager.
WindowSet::WindowSet(WindowSetOptions options, boost::asio::thread_pool& pool, platform::EfficiencyMode& efficiency)
    : options_(std::move(options)), pool_(pool), efficiency_(efficiency) {
  policy_ = contentPolicy(options_.serviceOrigin, std::string(kScheme) + ": " + kPageOrigin);
  states_ = loadWindowStates(options_.appDataDirectory / kWindowStateFile);
  context_ = webkit_web_context_get_default();
  auto* serveData = new PageServer{options_.pagesDirectory, policy_, &dispatcher_};
  webkit_web_context_register_uri_scheme(context_, kScheme, servePage, serveData,
                                         [](gpointer p) { delete static_cast<PageServer*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

WindowSet::~WindowSet() {
  // A pending state-save timer carries this pointer, so it is removed first.
  if (stateSaveSource_) g_source_remove(stateSaveSource_);
  // Taken out of the map first: a task that runs while a web view is torn down finds no window.
  auto windows = std::move(windows_);
  // A moved-from map is valid but unspecified, so it is cleared to leave find with nothing to
  // return.
  windows_.clear();
  for (auto& [label, w] : windows) {
    *w->page = false;
    if (w->window) gtk_widget_destroy(w->window);
  }
}

WindowSet::Window* WindowSet::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

WebKitWebView* WindowSet::viewOf(std::string_view label) {
  auto* w = find(label);
  return w ? w->view : nullptr;
}

GtkWidget* WindowSet::windowOf(std::string_view label) {
  auto* w = find(label);
  return w ? w->window : nullptr;
}

// Callers use this only for labels whose kind has a position file: quick and mini.
fs::path WindowSet::positionFile(const std::string& label) const {
  return options_.appDataDirectory / kindFor(label).positionFile;
}

// The record goes into windows_ before its widgets exist, so find returns it while they are being
// built; emit checks for a null view for this reason. Callers check find(label) first, so the
// label is new.
WindowSet::Window& WindowSet::create(const std::string& label, const Kind& kind, const std::string& page) {
  auto owned = std::make_unique<Window>();
  Window& w = *owned;
  w.owner = this;
  w.label = label;
  windows_.emplace(label, std::move(owned));

  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w.window);
  gtk_window_set_title(win, std::string(kProductName).c_str());
  gtk_window_set_default_size(win, kind.width, kind.height);
  // Minimum-size hints are set only for kinds with a minimum; quick and mini have none.
  if (kind.minWidth > 0) {
    GdkGeometry hints{};
    hints.min_width = kind.minWidth;
    hints.min_height = kind.minHeight;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(win, kind.decorated);
  gtk_window_set_keep_above(win, kind.keepAbove);
  gtk_window_set_skip_taskbar_hint(win, kind.skipTaskbar);
  gtk_window_set_skip_pager_hint(win, kind.skipTaskbar);
  gtk_window_set_focus_on_map(win, kind.focusOnMap);
  if (options_.icons && carriesAppIcon(label)) applyWindowIcon(w.window, options_.icons->current());
  // With an RGBA visual and an app-paintable window GTK paints no background, so the page's
  // transparent areas show what lies behind; screens without an RGBA visual stay opaque.
  if (kind.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(w.window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w.window, visual);
    gtk_widget_set_app_paintable(w.window, TRUE);
  }

  w.content = webkit_user_content_manager_new();
  // Page scripts post their calls to the handler named "vorsel"; the reply-capable variant lets
  // onMessage answer each call.
  webkit_user_content_manager_register_script_message_handler_with_reply(w.content, "vorsel", nullptr);
  g_signal_connect(w.content, "script-message-with-reply-received::vorsel", G_CALLBACK(onScriptMessage), &w);
  // Injected at document start into the top frame on every load, so the inbox exists before any
  // page script runs.
  WebKitUserScript* boot = webkit_user_script_new(kBootScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w.content, boot);
  webkit_user_script_unref(boot);

  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                        w.content, nullptr));
  // The web view holds its own reference to the content manager, so w.content stays valid for
  // destroyWindow as long as the view exists.
  g_object_unref(w.content);
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  webkit_settings_set_enable_developer_extras(settings, options_.developerTools);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The pages paint without WebKit's accelerated compositing: the web process then makes no GL
  // context. Under Xvfb (GL drawn in software) that brought the first paint sooner, kept the web
  // process about 120 MB smaller, and scrolled a long list and ran CSS animations at shorter frame
  // times for less CPU (bench/desktop_host.mjs and bench/process_memory.mjs print the floor both
  // ways).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Paired with the transparent window: a clear page background lets the rounded card of quick and
  // mini show through.
  if (kind.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w.view, &clear);
  }
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &w);
  // The app's own pages may show system notifications (the focus timer's steps, reminders); every
  // other permission stays refused, as it is when nobody answers.
  g_signal_connect(w.view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) webkit_permission_request_allow(request);
                     else webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   nullptr);
  // When a new load starts, the old page's flag turns false, so pushes bound to it stop, and a
  // fresh flag is made; onMessage copies w.page at call time, so later calls bind to the new page.
  g_signal_connect(w.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     if (event != WEBKIT_LOAD_STARTED) return;
                     *win->page = false;
                     win->page = std::make_shared<std::atomic<bool>>(true);
                   }),
                   &w);
  if (label == "main") {
    g_signal_connect(w.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                       if (event == WEBKIT_LOAD_COMMITTED) traceStartup("main page committed");
                       if (event == WEBKIT_LOAD_FINISHED) traceStartup("main page loaded");
                     }),
                     nullptr);
  }
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));

  // Every window signal carries &w, which is why destroyWindow disconnects by that pointer.
  g_signal_connect(w.window, "delete-event", G_CALLBACK(onDelete), &w);
  g_signal_connect(w.window, "focus-in-event", G_CALLBACK(onFocusIn), &w);
  g_signal_connect(w.window, "focus-out-event", G_CALLBACK(onFocusOut), &w);
  g_signal_connect(w.window, "configure-event", G_CALLBACK(onConfigureEvent), &w);
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(onWindowStateEvent), &w);

  // Placement happens before the page loads and before the window is first shown.
  place(w, kind);
  std::string uri = std::string(kPagePrefix) + page;
  webkit_web_view_load_uri(w.view, uri.c_str());
  return w;
}

// Restores the remembered geometry, then applies the window's own placement rule.
void WindowSet::place(Window& w, const Kind& kind) {
  GtkWindow* win = GTK_WINDOW(w.window);
  auto remembered = states_.find(w.label);
  bool positioned = false;
  // A window never opens larger than the work area of the primary monitor (a small screen, or a
  // panel taking its share): what does not fit would be cut off where the user cannot reach it.
  GdkRectangle area{};
  if (GdkMonitor* monitor = primaryMonitor(gtk_widget_get_display(w.window))) gdk_monitor_get_workarea(monitor, &area);
  // Clamps to the primary work area, but never below the kind's minimum, and leaves the size alone
  // when no work area is known. With kMain and a 1024-wide area, 1240 becomes 1024; with a
  // 300-wide area, max(300, 360) gives 360.
  auto fitWidth = [&](int width) { return area.width > 0 ? std::min(width, std::max(area.width, kind.minWidth)) : width; };
  auto fitHeight = [&](int height) { return area.height > 0 ? std::min(height, std::max(area.height, kind.minHeight)) : height; };
  // Only framed kinds are fitted here; quick and mini keep their preset size.
  if (kind.decorated) gtk_window_set_default_size(win, fitWidth(kind.width), fitHeight(kind.height));
  if (remembered != states_.end()) {
    const WindowGeometry& g = remembered->second;
    // A remembered size is raised to the kind's minimum first and then fitted to the work area.
    gtk_window_set_default_size(win, fitWidth(std::max(g.width, kind.minWidth)), fitHeight(std::max(g.height, kind.minHeight)));
    gtk_window_set_decorated(win, g.decorated);
    // The remembered position is used only when a point 40 pixels right of and 20 below its corner
    // lies on a monitor, so a window saved on a monitor that is gone gets placed afresh.
    if (onSomeMonitor(gtk_widget_get_display(w.window), {g.x + 40, g.y + 20})) {
      gtk_window_move(win, g.x, g.y);
      positioned = true;
    }
    if (g.maximized) gtk_window_maximize(win);
    if (g.fullscreen) gtk_window_fullscreen(win);
  }
  // Position files and the monitor rectangles here are in device pixels (logical times scale); the
  // final move divides by the primary monitor's scale.
  if (kind.positionFile) {
    GdkDisplay* display = gtk_widget_get_display(w.window);
    GdkMonitor* primary = primaryMonitor(display);
    GdkRectangle work{};
    gdk_monitor_get_workarea(primary, &work);
    int scale = gdk_monitor_get_scale_factor(primary);
    std::vector<Rect> monitors;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle r;
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      gdk_monitor_get_geometry(m, &r);
      int s = gdk_monitor_get_scale_factor(m);
      monitors.push_back({r.x * s, r.y * s, r.width * s, r.height * s});
    }
    auto saved = platform::readSmallFile(positionFile(w.label), 256);
    std::optional<Point> savedPoint = saved ? parsePosition(*saved) : std::nullopt;
    Point p;
    // The mini timer has its own placement rule, which also receives the primary work area.
    if (&kind == &kMini) {
      p = miniTimerPosition(savedPoint, monitors, {work.x * scale, work.y * scale, work.width * scale, work.height * scale},
                            scale);
    } else if (savedPoint && std::any_of(monitors.begin(), monitors.end(), [&](const Rect& m) {
                 return m.contains({savedPoint->x + 40, savedPoint->y + 20});
               })) {
      p = *savedPoint;
    } else {
      // Centred on the primary monitor until the quick-add shortcut places it.
      p = {(work.x + (work.width - kind.width) / 2) * scale, (work.y + (work.height - kind.height) / 3) * scale};
    }
    gtk_window_move(win, p.x / scale, p.y / scale);
    positioned = true;
  }
  // Main is centred; a window with no position of its own is left to the window manager.
  if (!positioned) gtk_window_set_position(win, w.label == "main" ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
}

// Does nothing when main already exists.
void WindowSet::createMain() {
  if (find("main")) return;
  create("main", kMain, std::string(kStartPage));
}

bool WindowSet::isAppWindow(std::string_view label) { return find(label) != nullptr; }

// Nothing happens when main has not been created; deiconify comes before show so a minimised main
// comes back too.
void WindowSet::showMain() {
  Window* w = find("main");
  if (!w) return;
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_deiconify(win);
  gtk_widget_show(w->window);
  presentNow(win);
}

// Unlike toggleQuick, this does not place the window again; it shows it where it was.
void WindowSet::showQuick() {
  Window* w = find("quick");
  if (!w) w = &create("quick", kQuick, std::string(kStartPage) + "?quick-add");
  gtk_widget_show(w->window);
  presentNow(GTK_WINDOW(w->window));
  emit("quick", "vorsel://quick-open", nullptr);
}

void WindowSet::toggleQuick() {
  // Called both before and after the window is shown.
  platform::releaseModifiersGuard();
  Window* w = find("quick");
  if (!w) w = &create("quick", kQuick, std::string(kStartPage) + "?quick-add");
  GtkWindow* win = GTK_WINDOW(w->window);
  const bool visible = gtk_widget_get_visible(w->window);
  // A visible, focused quick window is hidden by the shortcut; a visible but unfocused one is only
  // focused and told so through the quick-focus event; a hidden one is placed, shown and opened.
  if (visible && platform::holdsInputFocus(w->window)) return hideQuick();
  if (visible) {
    presentNow(win);
    emit("quick", "vorsel://quick-focus", nullptr);
    return;
  }
  placeQuick(*w);
  gtk_widget_show(w->window);
  presentNow(win);
  platform::releaseModifiersGuard();
  emit("quick", "vorsel://quick-open", nullptr);
}

// The saved position when it is still on a monitor, else centred on the monitor under the pointer
// (or the window's own, or the primary one).
void WindowSet::placeQuick(Window& w) {
  GtkWindow* win = GTK_WINDOW(w.window);
  GdkDisplay* display = gtk_widget_get_display(w.window);
  std::vector<Monitor> monitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle r, a;
    gdk_monitor_get_geometry(m, &r);
    gdk_monitor_get_workarea(m, &a);
    const int s = gdk_monitor_get_scale_factor(m);
    monitors.push_back({{r.x * s, r.y * s, r.width * s, r.height * s}, {a.x * s, a.y * s, a.width * s, a.height * s}, double(s)});
  }
  GdkMonitor* chosen = nullptr;
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      chosen = gdk_display_get_monitor_at_point(display, x, y);
    }
  }
  if (!chosen) {
    if (GdkWindow* gdk = gtk_widget_get_window(w.window)) chosen = gdk_display_get_monitor_at_window(display, gdk);
  }
  if (!chosen) chosen = primaryMonitor(display);
  std::optional<Monitor> chosenInfo;
  // The chosen GdkMonitor is matched by index to find its entry in the monitors list.
  for (int i = 0; chosen && i < gdk_display_get_n_monitors(display); ++i)
    if (gdk_display_get_monitor(display, i) == chosen) chosenInfo = monitors[static_cast<std::size_t>(i)];
  auto saved = platform::readSmallFile(positionFile(w.label), 256);
  auto placement = quickWindowPlacement(saved ? parsePosition(*saved) : std::nullopt, monitors, chosenInfo ? &*chosenInfo : nullptr);
  // With no placement, GTK centres the window.
  if (!placement) return gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  // Placement values are in device pixels; the scale is at least 1, so the division is always
  // defined.
  const int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
  gtk_window_move(win, placement->x / scale, placement->y / scale);
  gtk_window_resize(win, placement->width / scale, placement->height / scale);
}

// Labels set before a tray existed are passed on when the tray arrives; empty labels mean none
// have been set yet.
void WindowSet::setTray(platform::Tray* tray) {
  tray_ = tray;
  if (tray_ && !trayOpen_.empty()) tray_->setLabels(trayOpen_, trayQuit_);
}

void WindowSet::hideQuick() {
  // A hidden web view is suspended by WebKit itself once its page is no longer visible.
  if (Window* w = find("quick")) gtk_widget_hide(w->window);
}

// Width and height are in GTK's logical pixels; with no quick window this does nothing.
void WindowSet::fitQuick(int width, int height) {
  Window* w = find("quick");
  if (!w) return;
  gtk_window_resize(GTK_WINDOW(w->window), width, height);
}

void WindowSet::startDragging(std::string_view label) {
  Window* w = find(label);
  GdkWindow* gdk = w ? gtk_widget_get_window(w->window) : nullptr;
  GdkSeat* seat = gdk ? gdk_display_get_default_seat(gdk_window_get_display(gdk)) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  // The press reached the page a moment ago; once the button is up there is nothing to drag.
  GdkModifierType buttons{};
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &buttons);
  // The drag starts with button 1, at the pointer's screen position.
  if (!(buttons & GDK_BUTTON1_MASK)) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, gtk_get_current_event_time());
}

// kMini does not take the focus on map, so showing it leaves the focus where it was.
void WindowSet::showMiniTimer() {
  Window* w = find("mini");
  if (!w) w = &create("mini", kMini, std::string(kStartPage) + "?mini-timer");
  gtk_widget_show(w->window);
}

void WindowSet::hideMiniTimer() {
  if (Window* w = find("mini")) gtk_widget_hide(w->window);
}

// The notepad class and icon are applied only at creation, before the window is first shown, as
// applyNotepadIdentity requires.
void WindowSet::openNotesList() {
  Window* w = find("notes");
  if (!w) {
    w = &create("notes", kNotes, "notes?notes-app");
    applyNotepadIdentity(*w);
  }
  gtk_window_deiconify(GTK_WINDOW(w->window));
  gtk_widget_show(w->window);
  presentNow(GTK_WINDOW(w->window));
}

void WindowSet::setTrayLabels(std::string open, std::string quit) {
  // Kept for a tray made later, and for the test hook.
  trayOpen_ = std::move(open);
  trayQuit_ = std::move(quit);
  if (tray_) tray_->setLabels(trayOpen_, trayQuit_);
}

// Every request is recorded for describe, even when no notes app is present. The remaining case
// after ShowMain and OpenNotepad is read as OpenFiles.
void WindowSet::handleLaunch(const LaunchRequest& request) {
  launches_.push_back(launchKind(request));
  if (std::holds_alternative<ShowMain>(request)) return showMain();
  if (!notesApp_) return;
  if (std::holds_alternative<OpenNotepad>(request)) return notesApp_->openNotepad();
  notesApp_->openFiles(std::get<OpenFiles>(request).paths);
}

void WindowSet::applyNotepadIdentity(Window& w) {
  GtkWindow* win = GTK_WINDOW(w.window);
  // The class groups the notepad's windows apart from the main window; it must be set before the
  // window is first shown, and GTK keeps no other way to set it per window.
  const std::string wmClass(kNotepadClass);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(win, wmClass.c_str(), wmClass.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (GdkPixbuf* icon = notepadIcon()) gtk_window_set_icon(win, icon);
}

// A label in use is refused with an error text. The title given here replaces the product name
// that create set.
std::optional<std::string> WindowSet::createTextWindow(const std::string& label, const std::string& title) {
  if (find(label)) return std::string("a window with this label exists");
  Window& w = create(label, kText, std::string(kStartPage) + "?text-file");
  gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
  applyNotepadIdentity(w);
  gtk_widget_show(w.window);
  presentNow(GTK_WINDOW(w.window));
  return std::nullopt;
}

// Unlike isAppWindow, this also deiconifies, shows and focuses the window when it exists.
bool WindowSet::presentWindow(std::string_view label) {
  Window* w = find(label);
  if (!w) return false;
  gtk_window_deiconify(GTK_WINDOW(w->window));
  gtk_widget_show(w->window);
  presentNow(GTK_WINDOW(w->window));
  return true;
}

void WindowSet::setWindowTitle(std::string_view label, const std::string& title) {
  if (Window* w = find(label)) gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
}

// The record is moved out of the map first, so find no longer returns it. Its page flag is
// cleared, and its signal handlers are disconnected by its address before the widget is destroyed;
// the record itself is freed when this function returns.
void WindowSet::destroyWindow(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  std::unique_ptr<Window> w = std::move(it->second);
  windows_.erase(it);
  *w->page = false;
  // Nothing that outlives the window (a late script message, a load event) may reach its record.
  g_signal_handlers_disconnect_by_data(w->content, w.get());
  g_signal_handlers_disconnect_by_data(w->view, w.get());
  g_signal_handlers_disconnect_by_data(w->window, w.get());
  gtk_widget_destroy(w->window);
}

void WindowSet::hideNotesWindow() {
  if (Window* w = find("notes")) gtk_widget_hide(w->window);
}

// A text window is not hidden; its page gets text-close and decides what happens. Every other
// window is only hidden, never destroyed by a close.
void WindowSet::onCloseRequest(Window& w) {
  if (w.label.starts_with("txt-")) {
    emit(w.label, "vorsel://text-close", nullptr);
    return;
  }
  gtk_widget_hide(w.window);
}

// A focused window gets its default cursor back, and efficiency mode is turned off on the pool
// thread. A window losing focus only schedules a later check, since the focus may move to another
// window of the program.
void WindowSet::onFocusChange(Window& w, bool focused) {
  if (focused) {
    if (GdkWindow* gdk = gtk_widget_get_window(w.window)) gdk_window_set_cursor(gdk, nullptr);
    boost::asio::post(pool_, [this] { efficiency_.set(false); });
  } else {
    checkFocusLater();
  }
}

// Each focus-out schedules its own one-shot check. After 1500 ms efficiency mode is turned on if
// no visible window is active, so focus moving between the program's windows never turns it on.
void WindowSet::checkFocusLater() {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kEfficiencyDelayMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<WindowSet*>(data);
        bool anyFocused = false;
        for (auto& [label, w] : self->windows_) {
          if (gtk_widget_get_visible(w->window) && gtk_window_is_active(GTK_WINDOW(w->window))) anyFocused = true;
        }
        if (!anyFocused) boost::asio::post(self->pool_, [self] { self->efficiency_.set(true); });
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// Hidden windows are skipped; the states_ entry is created on first use.
void WindowSet::onConfigure(Window& w) {
  GtkWindow* win = GTK_WINDOW(w.window);
  if (!gtk_widget_get_visible(w.window)) return;
  WindowGeometry& g = states_[w.label];
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  g.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
  g.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
  g.decorated = gtk_window_get_decorated(win);
  // The normal geometry is kept while maximised or full screen, so restoring un-maximises well.
  if (!g.maximized && !g.fullscreen) {
    gtk_window_get_size(win, &g.width, &g.height);
    gtk_window_get_position(win, &g.x, &g.y);
  }
  // A window first seen maximised or full screen has no normal size yet, so its current size is
  // stored instead.
  if (g.width <= 0 || g.height <= 0) gtk_window_get_size(win, &g.width, &g.height);
  const Kind& kind = kindFor(w.label);
  // In device pixels: at scale 2, a window at (100, 50) is written as (200, 100). savedPosition
  // starts empty, so the first configure always writes the file.
  if (kind.positionFile) {
    int x = 0, y = 0;
    gtk_window_get_position(win, &x, &y);
    int scale = gtk_widget_get_scale_factor(w.window);
    Point outer{x * scale, y * scale};
    // Written on moves only; a resize alone leaves the file as it is.
    if (w.savedPosition != outer) {
      w.savedPosition = outer;
      platform::writeFile(positionFile(w.label), formatPosition(outer));
    }
  }
  scheduleStateSave();
}

// Only one timer exists at a time, so every configure within 400 ms leads to a single save.
void WindowSet::scheduleStateSave() {
  if (stateSaveSource_) return;
  stateSaveSource_ = g_timeout_add(
      kStateSaveDelayMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<WindowSet*>(data);
        self->stateSaveSource_ = 0;
        self->saveWindowStates();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowSet::saveWindowStates() {
  vorsel::host::saveWindowStates(options_.appDataDirectory / kWindowStateFile, states_);
}

// The answer runs on the GTK thread, returns the reply, and releases the reply and context
// references taken in onScriptMessage. The parse-failure and no-dispatcher exits both answer, so
// they leave no reply pending.
void WindowSet::onMessage(Window& w, const std::string& text, void* replyPtr, void* contextPtr) {
  auto* reply = static_cast<WebKitScriptMessageReply*>(replyPtr);
  auto* context = static_cast<JSCContext*>(contextPtr);
  auto answer = [reply, context](std::string body) {
    runOnGtkThread([reply, context, body = std::move(body)] {
      JSCValue* value = jsc_value_new_string(context, body.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  json::value id;
  std::string error;
  auto call = parseCall(text, id, error);
  // When parsing fails before an id is read, the reply carries an empty id.
  if (!call) return answer(formatReply(id, Outcome::failure(error)));
  // Only the program's own pages speak for a window.
  const char* uri = webkit_web_view_get_uri(w.view);
  // A page not served from the program's own prefix gets an empty window name.
  call->window = uri && g_str_has_prefix(uri, kPagePrefix) ? w.label : std::string();
  // Returns false once the bound page has gone, so whoever pushes can stop. The flag and the
  // window are checked again on the GTK thread, since the page may change in between.
  call->push = [this, label = w.label, page = w.page](std::string message) {
    if (!*page) return false;
    std::string script = "window.__vorselDispatch(" + message + ")";
    runOnGtkThread([this, label, page, script = std::move(script)] {
      Window* target = find(label);
      if (!*page || !target || !target->view) return;
      webkit_web_view_evaluate_javascript(target->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
    return true;
  };
  if (!dispatcher_) return answer(formatReply(id, Outcome::failure(kUnknownCommand)));
  dispatcher_->dispatch(std::move(*call), [answer, id](Outcome outcome) { answer(formatReply(id, outcome)); });
}

// Only the first paint after creation counts; later reports are ignored.
void WindowSet::pagePainted(const std::string& window) {
  Window* w = find(window);
  if (!w || w->paintedAt) return;
  w->paintedAt = unixMs();
  if (w->label == "main") traceStartup("first paint main");
}

// The script is built on the caller's thread. The label is copied into the task, and the lookup
// happens on the GTK thread, so a window closed in between is skipped.
void WindowSet::emit(std::string_view label, std::string_view event, const json::value& payload) {
  std::string script = "window.__vorselDispatch(" + formatEvent(event, payload) + ")";
  runOnGtkThread([this, label = std::string(label), script = std::move(script)] {
    // A window still being made has no web view yet; its page is not there to hear the event.
    Window* w = find(label);
    if (w && w->view) {
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  });
}

// Runs synchronously; an error text from the system launch is reported as a failure.
void WindowSet::openUrl(const std::string& url, std::function<void(Outcome)> done) {
  if (auto error = platform::openWithSystem(url)) return done(Outcome::failure(*error));
  done(Outcome::success());
}

// A missing owner window leaves the dialog without a parent. Callers check pendingDialog_ first,
// and the dialog is stored before it is shown, so its response always finds it.
void WindowSet::showDialog(DialogShown what, std::vector<std::pair<std::string, std::string>> filters,
                           std::function<void(std::optional<fs::path>)> done) {
  Window* owner = find(what.window);
  auto pending = std::make_unique<PendingDialog>();
  pending->dialog = gtk_file_chooser_native_new(
      nullptr, owner ? GTK_WINDOW(owner->window) : nullptr,
      what.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog);
  if (what.save) {
    // Save dialogs ask before overwriting, and start with the proposed name.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, what.name.c_str());
  }
  for (const auto& [label, pattern] : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, label.c_str());
    gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  g_signal_connect(pending->dialog, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* self = static_cast<WindowSet*>(data);
                     std::optional<fs::path> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         path = fs::path(file);
                         g_free(file);
                       }
                     }
                     self->finishPendingDialog(path);
                   }),
                   this);
  pending->what = std::move(what);
  pending->done = std::move(done);
  pendingDialog_ = std::move(pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(pendingDialog_->dialog));
}

// Everything runs on the GTK thread, because pendingDialog_ is touched only there. The bytes sit
// in a shared_ptr so the nested callbacks reuse them without copying.
void WindowSet::saveFile(const std::string& window, std::string name, std::string bytes,
                         std::function<void(Outcome)> done) {
  runOnGtkThread([this, window, name = std::move(name), bytes = std::move(bytes), done = std::move(done)]() mutable {
    if (pendingDialog_) {
      // One file dialog at a time; a second request waits for nothing and is refused.
      done(Outcome::failure("a save dialog is already open"));
      return;
    }
    auto shared = std::make_shared<std::string>(std::move(bytes));
    showDialog({window, true, name}, {}, [this, shared, done = std::move(done)](std::optional<fs::path> path) {
      // A cancelled dialog succeeds with false, which is distinct from a failed write.
      if (!path) return done(Outcome::success(false));
      // The write happens off the GTK thread; files may be large.
      boost::asio::post(pool_, [path = *path, shared, done] {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return done(Outcome::failure(std::strerror(errno)));
        bool ok = std::fwrite(shared->data(), 1, shared->size(), f) == shared->size();
        // errno is kept right after fwrite, before fclose can change it; a failed close also fails
        // the save, and a failure that left errno at zero is reported as EIO.
        int err = errno;
        ok = (std::fclose(f) == 0) && ok;
        if (!ok) return done(Outcome::failure(std::strerror(err ? err : EIO)));
        done(Outcome::success(true));
      });
    });
  });
}

// An empty filter label falls back to "*.txt" as the filter's name. A cancel gives no path and no
// error; an error is given only when another dialog is open.
void WindowSet::chooseTextFile(const TextFileDialog& dialog, std::function<void(DialogAnswer)> done) {
  runOnGtkThread([this, dialog, done = std::move(done)]() mutable {
    if (pendingDialog_) return done({std::nullopt, std::string("a file dialog is already open")});
    std::vector<std::pair<std::string, std::string>> filters{
        {dialog.filterLabel.empty() ? std::string("*.txt") : dialog.filterLabel, "*.txt"}, {"*.*", "*"}};
    showDialog({dialog.window, dialog.save, dialog.proposedName}, std::move(filters),
               [done = std::move(done)](std::optional<fs::path> path) { done({std::move(path), std::nullopt}); });
  });
}

// For a save dialog the name is read back from the chooser, so it reflects what the user has
// typed.
std::optional<WindowSet::DialogShown> WindowSet::pendingDialog() {
  if (!pendingDialog_) return std::nullopt;
  DialogShown shown = pendingDialog_->what;
  if (shown.save) {
    char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(pendingDialog_->dialog));
    if (name) shown.name = name;
    g_free(name);
  }
  return shown;
}

// The dialog is taken out of pendingDialog_ before done runs, so done may open another dialog. It
// returns false when none is open.
bool WindowSet::finishPendingDialog(std::optional<fs::path> path) {
  if (!pendingDialog_) return false;
  std::unique_ptr<PendingDialog> pending = std::move(pendingDialog_);
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(pending->dialog));
  g_object_unref(pending->dialog);
  pending->done(std::move(path));
  return true;
}

// The notes window and text windows carry the notepad's icon instead.
bool WindowSet::carriesAppIcon(std::string_view label) { return label != "notes" && !label.starts_with("txt-"); }

// Only windows that carry the app icon are updated; the notes and text windows keep the notepad's.
void WindowSet::setAppIcon(const std::string& name) {
  if (!options_.icons) return;
  options_.icons->choose(name);
  for (auto& [label, w] : windows_)
    if (carriesAppIcon(label)) applyWindowIcon(w->window, options_.icons->current());
}

// A snapshot of every window's state, the recorded launches, the efficiency state and the tray
// labels. For text windows the file path and dirty flag come from the notes app; a
// TextFilesPoisoned error leaves both out. On X11 the window id is added.
json::object WindowSet::describe() {
  json::object windows;
  for (auto& [label, w] : windows_) {
    GtkWindow* win = GTK_WINDOW(w->window);
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(win, &x, &y);
    gtk_window_get_size(win, &width, &height);
    json::object o{{"visible", static_cast<bool>(gtk_widget_get_visible(w->window))},
                   {"focused", static_cast<bool>(gtk_window_is_active(win))},
                   {"x", x},
                   {"y", y},
                   {"width", width},
                   {"height", height},
                   {"decorated", static_cast<bool>(gtk_window_get_decorated(win))},
                   {"title", gtk_window_get_title(win) ? gtk_window_get_title(win) : ""}};
    if (const char* uri = webkit_web_view_get_uri(w->view)) o["uri"] = uri;
    if (label.starts_with("txt-") && notesApp_) {
      try {
        if (auto entry = notesApp_->files().get(label)) {
          if (entry->path) o["path"] = entry->path->string();
          o["dirty"] = entry->dirty;
        }
      } catch (const TextFilesPoisoned&) {
      }
    }
    if (w->paintedAt) o["paintedAt"] = *w->paintedAt;
    o["icon"] = windowIconProbe(w->window);
#ifdef GDK_WINDOWING_X11
    if (GdkWindow* gdk = gtk_widget_get_window(w->window); gdk && GDK_IS_X11_WINDOW(gdk)) {
      o["xid"] = static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk));
    }
#endif
    windows[label] = std::move(o);
  }
  json::array launches;
  for (const auto& l : launches_) launches.emplace_back(l);
  return {{"windows", std::move(windows)},
          {"launches", std::move(launches)},
          {"efficiency", efficiency_.isOn()},
          {"trayLabels", json::array{json::string(trayOpen_), json::string(trayQuit_)}}};
}

}  // namespace vorsel::host
