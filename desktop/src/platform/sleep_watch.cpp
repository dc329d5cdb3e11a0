/*
 * Watches logind's PrepareForSleep signal on the system bus from a thread with its own GLib main
 * context. It calls `woke` on that thread when the signal reports a resume (false). Without a
 * system bus the loop still runs, but nothing is ever heard.
 */
#include "platform/sleep_watch.h"

#include <gio/gio.h>

#include <thread>

namespace vorsel::host::platform {

struct SleepWatch::Impl {
  std::function<void()> woke;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;

  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer data) {
    gboolean goingToSleep = TRUE;
    // Starts as TRUE, so a signal of an unexpected type never counts as waking.
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) g_variant_get(parameters, "(b)", &goingToSleep);
    if (!goingToSleep) static_cast<Impl*>(data)->woke();
  }

  void run() {
    // Made the thread's default before subscribing, so GDBus delivers the signal callbacks to this
    // thread's loop.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    guint subscription = 0;
    if (bus) {
      subscription = g_dbus_connection_signal_subscribe(bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                                                        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::onSignal, this,
                                                        nullptr);
    }
    g_main_loop_run(loop);
    if (bus) {
      g_dbus_connection_signal_unsubscribe(bus, subscription);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
  }
};

SleepWatch::SleepWatch(std::function<void()> woke) : impl_(std::make_unique<Impl>()) {
  impl_->woke = std::move(woke);
  impl_->context = g_main_context_new();
  impl_->loop = g_main_loop_new(impl_->context, FALSE);
  // The thread works through a raw pointer to Impl; the destructor joins it before impl_ is freed.
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

SleepWatch::~SleepWatch() {
  // Quitting from here is safe: the loop wakes for it even before it started running.
  g_main_context_invoke(impl_->context, [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, impl_->loop);
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

}  // namespace vorsel::host::platform
