/* The floor under the desktop program's cold start: one GTK window holding one WebKit view that
 * paints a small static page, and nothing else. With VORSEL_TRACE_STARTUP set it prints "vorsel:
 * first paint main at <unix ms>" to stderr when the page reports its first painted frame, the same
 * line and the same signal (two animation frames after the content is in place, then a script
 * message to the host) as the program's start-up trace, so bench/desktop_host.mjs times both alike.
 * WEBVIEW_FLOOR_ACCELERATION=never|always|on-demand sets the view's hardware-acceleration policy. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Vorsel</title>"
    "<style>body{margin:0;font:14px sans-serif;display:flex;height:100vh}"
    "nav{width:240px;background:#f3f3f1;padding:16px}main{flex:1;padding:24px}"
    "li{padding:6px 0;border-bottom:1px solid #eee;list-style:none}</style></head>"
    "<body><nav>Сегодня<br>Входящие<br>Предстоящие</nav>"
    "<main><h1>Сегодня</h1><ul><li>Позвонить Ивану</li><li>Купить хлеб</li><li>Прочитать главу</li></ul></main>"
    "<script>requestAnimationFrame(function(){requestAnimationFrame(function(){"
    "window.webkit.messageHandlers.painted.postMessage('main')})})</script></body></html>";

static void on_painted(WebKitUserContentManager *content, gpointer value, gpointer data) {
  (void)content;
  (void)value;
  (void)data;
  static gboolean seen = FALSE;
  if (seen || !g_getenv("VORSEL_TRACE_STARTUP")) return;
  seen = TRUE;
  fprintf(stderr, "vorsel: first paint main at %lld\n", (long long)(g_get_real_time() / 1000));
}

static gboolean on_quit_signal(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static WebKitHardwareAccelerationPolicy acceleration_policy(const char *name, gboolean *set) {
  *set = name != NULL;
  if (name && strcmp(name, "never") == 0) return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  if (name && strcmp(name, "on-demand") == 0) return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
  return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Vorsel");
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 820);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_painted), NULL);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  g_object_unref(content);

  gboolean set = FALSE;
  WebKitHardwareAccelerationPolicy policy = acceleration_policy(g_getenv("WEBVIEW_FLOOR_ACCELERATION"), &set);
  if (set) webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), policy);

  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, NULL);
  gtk_widget_show_all(window);

  g_unix_signal_add(SIGTERM, on_quit_signal, NULL);
  g_unix_signal_add(SIGINT, on_quit_signal, NULL);
  gtk_main();
  return 0;
}
