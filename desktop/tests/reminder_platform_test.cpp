// The desktop facilities reminders use, against real private buses (GIO's GTestDBus runs a
// dbus-daemon of its own): the notification facility when no service answers, and the wake-up
// watch hearing logind.
#include "platform/notifications.h"
#include "platform/sleep_watch.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace vorsel::host::platform {
namespace {

using namespace std::chrono_literals;

// A private bus, up for the test's lifetime.
class PrivateBus {
 public:
  PrivateBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) { g_test_dbus_up(bus_); }
  ~PrivateBus() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  std::string address() const { return g_test_dbus_get_bus_address(bus_); }

 private:
  GTestDBus* bus_;
};

// Sets an environment variable (or removes it, for null) and puts the old value back at the end.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

bool answer(std::function<void(std::function<void(bool)>)> ask) {
  std::promise<bool> result;
  ask([&result](bool ok) { result.set_value(ok); });
  auto f = result.get_future();
  EXPECT_EQ(f.wait_for(30s), std::future_status::ready);
  return f.get();
}

TEST(ReminderNotifications, NothingIsShownWhenNoServiceAnswers) {
  const std::filesystem::path runtime = std::filesystem::temp_directory_path() / ("vorsel-notify-" + std::to_string(::getpid()));
  std::filesystem::create_directories(runtime);
  EnvGuard runtimeDir("XDG_RUNTIME_DIR", runtime.c_str());
  auto notifications = systemNotifications();
  {
    // No session bus at all: none is started for the purpose.
    EnvGuard noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EXPECT_FALSE(answer([&](auto done) { notifications->query(done); }));
  }
  {
    // A bus without a notification service.
    PrivateBus bus;
    EnvGuard onBus("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    EXPECT_FALSE(answer([&](auto done) { notifications->query(done); }));
    EXPECT_FALSE(answer([&](auto done) { notifications->show({{"Позвонить", "Время: 18:00", true}}, done); }));
  }
  std::filesystem::remove_all(runtime);
}

TEST(SleepWatch, HearsLogindAnnounceTheWake) {
  PrivateBus bus;
  EnvGuard systemBus("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str());
  std::atomic<int> woke{0};
  SleepWatch watch([&woke] { ++woke; });

  // logind's side: a connection that owns logind's name and announces sleeping and waking.
  GError* error = nullptr;
  GDBusConnection* logind = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
      nullptr, &error);
  ASSERT_NE(logind, nullptr) << (error ? error->message : "");
  GVariant* owned = g_dbus_connection_call_sync(logind, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.login1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                nullptr, nullptr);
  ASSERT_NE(owned, nullptr);
  g_variant_unref(owned);
  auto announce = [&](bool sleeping) {
    g_dbus_connection_emit_signal(logind, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                                  g_variant_new("(b)", sleeping), nullptr);
    g_dbus_connection_flush_sync(logind, nullptr, nullptr);
  };

  // The watch subscribes on its own thread; going to sleep is no wake.
  for (int i = 0; i < 20; ++i) {
    announce(true);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(woke.load(), 0);
  for (int i = 0; i < 100 && woke.load() == 0; ++i) {
    announce(false);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GE(woke.load(), 1);
  g_dbus_connection_close_sync(logind, nullptr, nullptr);
  g_object_unref(logind);
}

}  // namespace
}  // namespace vorsel::host::platform
