/* The desktop portal's global shortcuts for tests: owns org.freedesktop.portal.Desktop on the session
 * bus and answers CreateSession and BindShortcuts the way the portal does (a request object whose
 * Response signal carries the result). It prints "watching" once on the bus, "session PATH" and
 * "bound ID TRIGGER" for every shortcut bound, and on the test's call of
 * org.vorsel.tests.Portal.Activate(id) sends the Activated signal a key press would. With
 * --refuse it answers every request with code 2 (the user said no). Ends on SIGTERM. */
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>
#include <string.h>

/* Both interfaces are registered at the same object path. The test-only Activate method sits next
   to the portal interface. */
static const char *kIntrospection =
    "<node>"
    "  <interface name='org.freedesktop.portal.GlobalShortcuts'>"
    "    <method name='CreateSession'><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "    <method name='BindShortcuts'><arg type='o' direction='in'/><arg type='a(sa{sv})' direction='in'/>"
    "      <arg type='s' direction='in'/><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "    <signal name='Activated'><arg type='o'/><arg type='s'/><arg type='t'/><arg type='a{sv}'/></signal>"
    "    <property name='version' type='u' access='read'/>"
    "  </interface>"
    "  <interface name='org.vorsel.tests.Portal'>"
    "    <method name='Activate'><arg type='s' direction='in'/></method>"
    "  </interface>"
    "</node>";

/* Request and session paths are built under this root, and Activated is emitted from it. */
static const char *kPath = "/org/freedesktop/portal/desktop";
static GMainLoop *loop;
static gboolean refuse;
/* Only one session is kept. Each CreateSession replaces the path and its caller, and Activate uses
   whichever came last. */
static gchar *session_path;
static gchar *session_owner;

/* The caller's unique name as the portal writes it in object paths. */
static gchar *sender_part(const gchar *sender) {
  /* Turns a unique name such as ":1.42" into "1_42". */
  gchar *s = g_strdup(sender[0] == ':' ? sender + 1 : sender);
  for (gchar *c = s; *c; ++c)
    if (*c == '.') *c = '_';
  return s;
}

static const gchar *token_of(GVariant *options, const gchar *key) {
  const gchar *token = NULL;
  /* When the key is missing, "t" is used. The returned string belongs to `options` and is valid
     only while it lives. */
  if (!g_variant_lookup(options, key, "&s", &token)) token = "t";
  return token;
}

static void respond(GDBusConnection *bus, const gchar *sender, const gchar *request, GVariant *results) {
  /* Sent only to the caller, on the request path. The code is 2 when refusing and 0 otherwise, and
     the results are sent either way. */
  g_dbus_connection_emit_signal(bus, sender, request, "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(u@a{sv})", refuse ? 2u : 0u, results), NULL);
}

static void on_call(GDBusConnection *bus, const gchar *sender, const gchar *path, const gchar *iface,
                    const gchar *method, GVariant *params, GDBusMethodInvocation *invocation, gpointer data) {
  (void)path, (void)iface, (void)data;
  gchar *who = sender_part(sender);
  if (strcmp(method, "CreateSession") == 0) {
    GVariant *options = g_variant_get_child_value(params, 0);
    gchar *request = g_strdup_printf("%s/request/%s/%s", kPath, who, token_of(options, "handle_token"));
    g_free(session_path);
    g_free(session_owner);
    session_path = g_strdup_printf("%s/session/%s/%s", kPath, who, token_of(options, "session_handle_token"));
    session_owner = g_strdup(sender);
    /* The reply goes out before the Response signal on the same connection, so the caller knows
       the request path before the signal arrives. */
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session_path));
    respond(bus, sender, request, g_variant_builder_end(&results));
    printf("session %s\n", session_path);
    fflush(stdout);
    g_free(request);
    g_variant_unref(options);
  } else if (strcmp(method, "BindShortcuts") == 0) {
    const gchar *session = NULL;
    GVariant *shortcuts = NULL, *options = NULL;
    const gchar *parent = NULL;
    /* The `&` strings borrow from `params`; the `@` values are new references and are released at
       the end of this branch. */
    g_variant_get(params, "(&o@a(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, &options);
    gchar *request = g_strdup_printf("%s/request/%s/%s", kPath, who, token_of(options, "handle_token"));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request));
    GVariantIter iter;
    const gchar *id = NULL;
    GVariant *props = NULL;
    g_variant_iter_init(&iter, shortcuts);
    /* `g_variant_iter_loop` frees the previous `props` on each round, so it is never released by
       hand here. */
    while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &props)) {
      const gchar *trigger = "";
      /* A shortcut without a preferred trigger prints an empty trigger. */
      g_variant_lookup(props, "preferred_trigger", "&s", &trigger);
      if (!refuse) printf("bound %s %s\n", id, trigger);
    }
    fflush(stdout);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    /* The results repeat the requested shortcuts as they came in. */
    g_variant_builder_add(&results, "{sv}", "shortcuts", shortcuts);
    respond(bus, sender, request, g_variant_builder_end(&results));
    g_free(request);
    g_variant_unref(shortcuts);
    g_variant_unref(options);
  } else if (strcmp(method, "Activate") == 0) {
    const gchar *id = NULL;
    g_variant_get(params, "(&s)", &id);
    /* Without a session, Activate emits nothing but still replies. */
    if (session_path) {
      /* Sent only to the session's owner. The timestamp is in milliseconds, from GLib's
         microsecond wall-clock time. */
      g_dbus_connection_emit_signal(bus, session_owner, kPath, "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                    g_variant_new("(ost@a{sv})", session_path, id, (guint64)g_get_real_time() / 1000,
                                                  g_variant_new_array(G_VARIANT_TYPE("{sv}"), NULL, 0)),
                                    NULL);
    }
    g_dbus_method_invocation_return_value(invocation, NULL);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
  g_free(who);
}

static GVariant *on_get(GDBusConnection *bus, const gchar *sender, const gchar *path, const gchar *iface,
                        const gchar *name, GError **error, gpointer data) {
  (void)bus, (void)sender, (void)path, (void)iface, (void)name, (void)error, (void)data;
  /* The version property always reads 1. */
  return g_variant_new_uint32(1);
}

static void on_bus(GDBusConnection *bus, const gchar *name, gpointer data) {
  (void)name, (void)data;
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
  /* Static, because each registration keeps using this table after the call returns. */
  static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL, {0}};
  for (int i = 0; info->interfaces[i]; ++i)
    g_dbus_connection_register_object(bus, kPath, info->interfaces[i], &vtable, NULL, NULL, NULL);
  g_dbus_node_info_unref(info);
}

static void on_name(GDBusConnection *bus, const gchar *name, gpointer data) {
  (void)bus, (void)name, (void)data;
  /* Printed once the name is owned, so a test can wait for this line before making calls. */
  printf("watching\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection *bus, const gchar *name, gpointer data) {
  (void)bus, (void)name, (void)data;
  /* Losing the name, or failing to get it, ends the program. */
  g_main_loop_quit(loop);
}

static gboolean on_term(gpointer data) {
  (void)data;
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  /* Only the first argument is looked at. */
  refuse = argc > 1 && strcmp(argv[1], "--refuse") == 0;
  loop = g_main_loop_new(NULL, FALSE);
  g_unix_signal_add(SIGTERM, on_term, NULL);
  guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus,
                               on_name, on_lost, NULL, NULL);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(loop);
  return 0;
}
