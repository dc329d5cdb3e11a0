/* A StatusNotifierWatcher for tests: owns org.kde.StatusNotifierWatcher on the session bus, says a
 * host is present, and prints one line "item BUS_NAME OBJECT_PATH" for every item that registers,
 * so a test can read the item's properties and menu and activate them with gdbus. Ends on SIGTERM
 * or when it loses the name. */
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>
#include <string.h>

/* Parsed once in main; on_bus registers its only interface at /StatusNotifierWatcher, so the
   method, property and signal names here must match the names that on_call and on_get compare
   against. */
static const char *kIntrospection =
    "<node>"
    "  <interface name='org.kde.StatusNotifierWatcher'>"
    "    <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "    <method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "    <property name='ProtocolVersion' type='i' access='read'/>"
    "    <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "    <signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "    <signal name='StatusNotifierHostRegistered'/>"
    "  </interface>"
    "</node>";

/* Each registered item as one "BUS_NAME/PATH" string that the array owns and frees with g_free;
   entries are only ever added, and on_get lists them for RegisteredStatusNotifierItems. */
static GPtrArray *items;
/* Created in main and quit by on_lost or on_term, which makes g_main_loop_run return and the
   program end. */
static GMainLoop *loop;

static void on_call(GDBusConnection *bus, const gchar *sender, const gchar *path, const gchar *iface,
                    const gchar *method, GVariant *params, GDBusMethodInvocation *invocation, gpointer data) {
  (void)path, (void)iface, (void)data;
  if (strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar *what = NULL;
    /* "&s" borrows the string from params instead of copying it, so what must not be freed and
       lives only as long as params. */
    g_variant_get(params, "(&s)", &what);
    /* An item names either its object path (on the caller's connection) or a bus name. */
    gchar *entry = what[0] == '/' ? g_strdup_printf("%s%s", sender, what) : g_strdup_printf("%s/StatusNotifierItem", what);
    g_ptr_array_add(items, entry);
    /* For a caller ":1.7" passing "/Item", this prints "item :1.7 /Item" and stores ":1.7/Item";
       for "org.example.App" it prints "item org.example.App /StatusNotifierItem". */
    printf("item %s %s\n", what[0] == '/' ? sender : what, what[0] == '/' ? what : "/StatusNotifierItem");
    /* Flushed at once because stdout is a pipe to the test, which is block-buffered and would
       otherwise hold back the line the test is waiting for. */
    fflush(stdout);
    g_dbus_connection_emit_signal(bus, NULL, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", entry), NULL);
  }
  /* Every method name, including RegisterStatusNotifierHost, gets an empty reply, so no caller is
     left waiting for an answer. */
  g_dbus_method_invocation_return_value(invocation, NULL);
}

/* Reports a host as always present and protocol version 0; any other property name gets the item
   list, built fresh on each read. */
static GVariant *on_get(GDBusConnection *bus, const gchar *sender, const gchar *path, const gchar *iface,
                        const gchar *name, GError **error, gpointer data) {
  (void)bus, (void)sender, (void)path, (void)iface, (void)error, (void)data;
  if (strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (guint i = 0; i < items->len; ++i) g_variant_builder_add(&b, "s", (const char *)items->pdata[i]);
  return g_variant_builder_end(&b);
}

/* No set_property handler is needed, since every property in the introspection data is read-only. */
static const GDBusInterfaceVTable kTable = {on_call, on_get, NULL, {0}};

/* GDBus calls this when the connection is up, before the name is acquired, so the object already
   exists when clients can see the name; the registration is kept until the process exits. */
static void on_bus(GDBusConnection *bus, const gchar *name, gpointer data) {
  (void)name;
  GDBusNodeInfo *info = data;
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &kTable, NULL, NULL, NULL);
}

static void on_name(GDBusConnection *bus, const gchar *name, gpointer data) {
  (void)bus, (void)name, (void)data;
  /* This line tells the test that the name is owned and that items can now register. */
  printf("watching\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection *bus, const gchar *name, gpointer data) {
  (void)bus, (void)name, (void)data;
  /* Also runs when the name cannot be acquired at all, so the watcher exits instead of running
     without the name. */
  g_main_loop_quit(loop);
}

static gboolean on_term(gpointer data) {
  (void)data;
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

int main(void) {
  items = g_ptr_array_new_with_free_func(g_free);
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
  loop = g_main_loop_new(NULL, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_lost, info, NULL);
  /* Delivered through the main loop, so the quit runs as an ordinary callback and not inside an
     asynchronous signal handler. */
  g_unix_signal_add(SIGTERM, on_term, NULL);
  g_main_loop_run(loop);
  return 0;
}
