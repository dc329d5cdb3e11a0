/*
 * Binds the two shortcuts through the GlobalShortcuts desktop portal in a chain of asynchronous
 * D-Bus steps on the calling thread's main context: the session bus, then CreateSession, then
 * BindShortcuts, then presses through the Activated signal. Each portal call answers through a
 * Response signal on a request object, whose path ask predicts and subscribes to before making the
 * call. Callbacks reach Impl only through weak pointers, so once the owning PortalShortcuts is
 * gone they find nothing and only free their data. The first failure anywhere in the chain runs
 * `failed` and sets `over`, after which responses are ignored.
 */
#include "platform/portal_shortcuts.h"

#include "platform/global_shortcuts.h"

#include <gio/gio.h>

#include <cstdlib>
#include <functional>
#include <string_view>
#include <utility>

namespace vorsel::host::platform {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

// The path of the request object the portal answers a call on: the caller's unique name without its
// colon, dots made underscores, and the call's token.
std::string requestPath(GDBusConnection* bus, const std::string& token) {
  // Worked example: the unique name ":1.42" and the token "vorsel2" give
  // "/org/freedesktop/portal/desktop/request/1_42/vorsel2".
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

}  // namespace

bool waylandSession() {
  // An unset or empty WAYLAND_DISPLAY means the session is not a Wayland one.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland && *wayland;
}

struct PortalShortcuts::Impl : std::enable_shared_from_this<Impl> {
  Handlers handlers;
  GCancellable* cancel = g_cancellable_new();
  GDBusConnection* bus = nullptr;
  std::string session;
  guint responseWatch = 0;
  guint activatedWatch = 0;
  // Set by fail and by the owner's destructor; Response handlers return early once it is set.
  bool over = false;  // failed, or torn down
  // Makes each request's handle_token unique: CreateSession gets "vorsel1" and BindShortcuts
  // "vorsel2".
  int tokens = 0;

  ~Impl() {
    // Cancelling first makes pending calls finish with an error; their callbacks still run and
    // free the weak pointer they carry. Close is sent without a callback, so nothing waits for its
    // reply.
    g_cancellable_cancel(cancel);
    if (bus && responseWatch) g_dbus_connection_signal_unsubscribe(bus, responseWatch);
    if (bus && activatedWatch) g_dbus_connection_signal_unsubscribe(bus, activatedWatch);
    if (bus && !session.empty()) {
      g_dbus_connection_call(bus, kPortal, session.c_str(), "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    if (bus) g_object_unref(bus);
    g_object_unref(cancel);
  }

  void fail(const std::string& why) {
    // Keeps `failed` to a single run, whichever step fails first.
    if (over) return;
    over = true;
    if (handlers.failed) handlers.failed(why);
  }

  // Keeps the object alive for a callback only as long as its owner does.
  static gpointer hold(const std::shared_ptr<Impl>& self) { return new std::weak_ptr<Impl>(self); }
  // Each weak pointer that hold puts on the heap is deleted here, so every asynchronous callback
  // must call take even when it has nothing else to do.
  static std::shared_ptr<Impl> take(gpointer data) {
    auto* weak = static_cast<std::weak_ptr<Impl>*>(data);
    auto self = weak->lock();
    delete weak;
    return self;
  }

  void start() {
    // Cannot run from the constructor: shared_from_this needs the shared_ptr that make_shared has
    // finished building.
    g_bus_get(G_BUS_TYPE_SESSION, cancel, &Impl::onBus, hold(shared_from_this()));
  }

  static void onBus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    // take runs before any early return, so the weak pointer is freed on every path, cancellation
    // included.
    auto self = take(data);
    if (!self) {
      if (bus) g_object_unref(bus);
      if (error) g_error_free(error);
      return;
    }
    if (!bus) {
      self->fail(error ? error->message : "no session bus");
      if (error) g_error_free(error);
      return;
    }
    self->bus = bus;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string("vorsel"));
    self->ask("CreateSession", &options, [](GVariant* o) { return g_variant_new("(@a{sv})", o); }, &Impl::onSession);
  }

  // Calls a method that answers through a request object: its Response signal is heard before the
  // call goes out, so a quick answer is not missed. `arguments` makes the call's arguments around the
  // options.
  void ask(const char* method, GVariantBuilder* options, const std::function<GVariant*(GVariant*)>& arguments,
           void (*answered)(Impl&, guint32 code, GVariant* results)) {
    const std::string token = "vorsel" + std::to_string(++tokens);
    g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    const std::string path = requestPath(bus, token);
    // Only the latest request's Response is heard. Dropping the old subscription makes GDBus free
    // its Pending through the destroy function passed below.
    if (responseWatch) g_dbus_connection_signal_unsubscribe(bus, responseWatch);
    struct Pending {
      std::weak_ptr<Impl> self;
      void (*answered)(Impl&, guint32, GVariant*);
    };
    responseWatch = g_dbus_connection_signal_subscribe(
        bus, kPortal, kRequest, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
          auto* pending = static_cast<Pending*>(data);
          auto self = pending->self.lock();
          if (!self || self->over) return;
          guint32 code = 0;
          GVariant* results = nullptr;
          g_variant_get(params, "(u@a{sv})", &code, &results);
          pending->answered(*self, code, results);
          g_variant_unref(results);
        },
        new Pending{weak_from_this(), answered}, [](gpointer data) { delete static_cast<Pending*>(data); });
    g_dbus_connection_call(bus, kPortal, kPortalPath, kInterface, method, arguments(g_variant_builder_end(options)), G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, cancel, &Impl::onCalled, hold(shared_from_this()));
  }

  static void onCalled(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    auto self = take(data);
    // The reply is the request's object path, which requestPath already predicted, so only an
    // error matters. With no owner left, the error is freed without a report.
    if (reply) g_variant_unref(reply);
    if (!error) return;
    if (self) {
      g_dbus_error_strip_remote_error(error);
      self->fail(std::string("the desktop portal did not answer: ") + error->message);
    }
    g_error_free(error);
  }

  static void onSession(Impl& self, guint32 code, GVariant* results) {
    if (code != 0) return self.fail("the desktop portal refused a shortcut session (" + std::to_string(code) + ")");
    GVariant* handle = g_variant_lookup_value(results, "session_handle", nullptr);
    // The handle may arrive typed as a string or as an object path. It is checked because it is
    // later used as an object path, both to filter Activated and for Close.
    if (!handle || !(g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH))) {
      if (handle) g_variant_unref(handle);
      return self.fail("the desktop portal gave no session");
    }
    self.session = g_variant_get_string(handle, nullptr);
    g_variant_unref(handle);
    if (!g_variant_is_object_path(self.session.c_str())) {
      self.session.clear();
      return self.fail("the desktop portal gave no session");
    }
    self.activatedWatch = g_dbus_connection_signal_subscribe(
        self.bus, kPortal, kInterface, "Activated", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
          auto self = static_cast<std::weak_ptr<Impl>*>(data)->lock();
          if (!self || !self->handlers.pressed || !g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
          // Only this program's session (the first argument is an object path, which a match on a
          // string argument would not see).
          const gchar* session = nullptr;
          const gchar* id = nullptr;
          g_variant_get(params, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
          // The portal sends Activated for all sessions on one object path, so presses from other
          // programs' sessions are dropped here.
          if (self->session != session) return;
          if (std::string_view(id) == kQuickAddId) self->handlers.pressed(Shortcut::QuickAdd);
          else if (std::string_view(id) == kShowMainId) self->handlers.pressed(Shortcut::ShowMain);
        },
        new std::weak_ptr<Impl>(self.weak_from_this()), [](gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); });

    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    // Preferred triggers are written in the portal's shortcut notation; the user may confirm or
    // change them.
    const std::pair<const char*, std::pair<const char*, const char*>> wanted[] = {
        {kQuickAddId, {"Quick add a task", "CTRL+ALT+space"}}, {kShowMainId, {"Show Vorsel", "CTRL+ALT+l"}}};
    for (const auto& [id, text] : wanted) {
      GVariantBuilder options;
      g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&options, "{sv}", "description", g_variant_new_string(text.first));
      g_variant_builder_add(&options, "{sv}", "preferred_trigger", g_variant_new_string(text.second));
      g_variant_builder_add(&shortcuts, "(sa{sv})", id, &options);
    }
    GVariant* list = g_variant_builder_end(&shortcuts);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // Copied to a local because the lambda captures by reference and ask calls it before
    // returning. The call's arguments are the session, the shortcut list, an empty parent window
    // and the options.
    const std::string session = self.session;
    self.ask(
        "BindShortcuts", &options,
        [&](GVariant* o) { return g_variant_new("(o@a(sa{sv})s@a{sv})", session.c_str(), list, "", o); }, &Impl::onBound);
  }

  static void onBound(Impl& self, guint32 code, GVariant*) {
    // A zero code needs nothing more: presses then arrive through the Activated subscription.
    if (code != 0) self.fail("the desktop portal did not bind the shortcuts (" + std::to_string(code) + ")");
  }
};

PortalShortcuts::PortalShortcuts(Handlers handlers) : impl_(std::make_shared<Impl>()) {
  impl_->handlers = std::move(handlers);
  impl_->start();
}

PortalShortcuts::~PortalShortcuts() {
  // Marks the state over, so Response handlers do nothing from here on; impl_ is released right
  // after.
  impl_->over = true;
}

}  // namespace vorsel::host::platform
