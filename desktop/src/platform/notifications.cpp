/*
 * Shows desktop notifications through libnotify from one worker thread, started by the first
 * request, that runs queued jobs in order. query and show only queue a closure through post, so
 * libnotify, the icon and the callbacks are touched on that thread alone. Before a job talks to
 * the service, ready checks for a session bus, initialises libnotify on first success, loads the
 * icon then, and asks the server for its info. The destructor stops the worker only once the queue
 * is empty.
 */
#include "platform/notifications.h"

#include "integration/app_icons.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libnotify/notify.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace vorsel::host::platform {

namespace {

// Whether there is a session bus to talk to. Without an address GLib would try to start a bus of
// its own for the X display; a program that only wants to show a notification must not.
bool sessionBusKnown() {
  // A set DBUS_SESSION_BUS_ADDRESS counts as a bus without being checked; otherwise the usual
  // socket $XDG_RUNTIME_DIR/bus must exist.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime != nullptr && *runtime != '\0' && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// The app's own icon as an image the notification carries; null when it cannot be read.
GdkPixbuf* appIconImage() {
  const std::string_view png = appIconPng(kDefaultIcon, 64);
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* image = nullptr;
  // The pixbuf belongs to the loader, so it gets its own reference before the loader is released.
  // After a failed write the loader is still closed before it is unreferenced.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (image) g_object_ref(image);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return image;
}

class LibnotifyNotifications final : public Notifications {
 public:
  ~LibnotifyNotifications() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
    if (icon_) g_object_unref(icon_);
  }

  void query(std::function<void(bool)> done) override {
    post([this, done = std::move(done)] { done(ready()); });
  }

  void show(std::vector<SystemNotification> list, std::function<void(bool)> done) override {
    post([this, list = std::move(list), done = std::move(done)] {
      bool shown = false;
      if (ready()) {
        // showOne comes first so every notification is sent even after one succeeded; written as
        // `shown || showOne(n)`, the rest would be skipped once shown is true.
        for (const SystemNotification& n : list) shown = showOne(n) || shown;
      }
      done(shown);
    });
  }

 private:
  void post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // The worker starts with the first job, under the lock, so two first calls cannot both start
    // one.
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    wake_.notify_one();
  }

  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Returns only once the queue is empty, so jobs posted before destruction still run and
        // their callbacks still fire.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  // On the worker: whether a notification service answers.
  bool ready() {
    if (!sessionBusKnown()) return false;
    if (!notify_is_initted()) {
      if (!notify_init("Vorsel")) return false;
      // Runs once per process, right after the first successful init, since notify_is_initted
      // stays true from then on.
      icon_ = appIconImage();
    }
    char* name = nullptr;
    const bool answers = notify_get_server_info(&name, nullptr, nullptr, nullptr);
    g_free(name);
    return answers;
  }

  bool showOne(const SystemNotification& n) {
    NotifyNotification* notification = notify_notification_new(n.title.c_str(), n.body.c_str(), nullptr);
    if (icon_) notify_notification_set_image_from_pixbuf(notification, icon_);
    if (n.sound) {
      notify_notification_set_hint(notification, "sound-name", g_variant_new_string("message-new-instant"));
    } else {
      notify_notification_set_hint(notification, "suppress-sound", g_variant_new_boolean(TRUE));
    }
    GError* error = nullptr;
    const bool ok = notify_notification_show(notification, &error);
    if (error) g_error_free(error);
    g_object_unref(notification);
    return ok;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
  GdkPixbuf* icon_ = nullptr;  // the worker's alone
};

}  // namespace

std::shared_ptr<Notifications> systemNotifications() {
  // A function-local static, built on the first call and shared by every caller for the rest of
  // the process.
  static const std::shared_ptr<Notifications> facility = std::make_shared<LibnotifyNotifications>();
  return facility;
}

}  // namespace vorsel::host::platform
