/*
 * Builds the reminder scheduler for one account from the host options and keeps it for the host's
 * lifetime. The scheduler reads its settings on demand from the preferences and the local key
 * store, and measures waits with a steady clock. It hands due notices to DesktopNotifier, which
 * shows them through the platform's notifications and posts the outcome back to the engine loop.
 * Preference changes are posted to the loop and reach the scheduler through a weak pointer, so one
 * that arrives after the host is gone does nothing.
 */
#include "reminder_host.h"

#include "clock/day_clock.h"
#include "platform/notifications.h"
#include "prefs/local_keys.h"
#include "prefs/preferences.h"
#include "reminders/reminders.h"

#include <boost/asio/post.hpp>

#include <chrono>

namespace vorsel::host {

namespace {

// Local-store key; a stored non-empty value counts as a custom sound being present.
constexpr std::string_view kCustomReminderSound = "vorsel.reminderSound.custom";

// Elapsed time as the check timer measures it: it stands still while the computer sleeps.
class SteadyClock final : public Clock {
 public:
  std::int64_t nowMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
};

// Hands notices to the desktop's service; the answer comes back on the engine loop.
class DesktopNotifier final : public ReminderNotifier {
 public:
  DesktopNotifier(boost::asio::io_context& loop, std::shared_ptr<platform::Notifications> notifications)
      : loop_(loop), notifications_(std::move(notifications)) {}

  void deliver(std::vector<ReminderNotice> notices, std::function<void(bool)> done) override {
    // Without a notification service, done runs at once on the caller's thread with false.
    if (!notifications_) return done(false);
    std::vector<platform::SystemNotification> list;
    for (ReminderNotice& n : notices) list.push_back({std::move(n.title), std::move(n.body), n.systemSound});
    // Whatever thread the service answers on, done runs on the engine loop, which therefore must
    // outlive any notice still being shown.
    notifications_->show(std::move(list), [&loop = loop_, done = std::move(done)](bool shown) {
      boost::asio::post(loop, [done, shown] { done(shown); });
    });
  }

 private:
  boost::asio::io_context& loop_;
  std::shared_ptr<platform::Notifications> notifications_;
};

}  // namespace

// Held by shared_ptr so the preferences listener can keep a weak pointer to it.
struct ReminderHost::Impl {
  ReminderHostOptions options;
  SteadyClock steady;
  std::unique_ptr<DesktopNotifier> notifier;
  std::unique_ptr<ReminderScheduler> scheduler;
  PreferencesStore::Subscription subscription = 0;
};

ReminderHost::ReminderHost(ReminderHostOptions options) : impl_(std::make_shared<Impl>()) {
  Impl& m = *impl_;
  m.options = std::move(options);
  m.notifier = std::make_unique<DesktopNotifier>(*m.options.loop, m.options.notifications);
  ReminderSchedulerOptions o;
  o.store = m.options.store;
  o.userId = m.options.userId;
  o.clock = &SystemClock::instance();
  o.monotonic = &m.steady;
  o.scheduler = m.options.scheduler;
  o.notifier = m.notifier.get();
  DayClock* day = m.options.dayClock;
  // Evaluated at each use; "UTC" when the options carry no day clock.
  o.zone = [day] { return day ? day->timeZone() : std::string("UTC"); };
  o.locale = m.options.locale;
  PreferencesStore* preferences = m.options.preferences;
  LocalKeyStore* storage = m.options.storage;
  // preferences must be set, since this reads it unconditionally; storage may be null, which
  // leaves customSoundStored at its default.
  o.settings = [preferences, storage] {
    ReminderSettings s;
    const Preferences p = preferences->getPreferences();
    if (const json::value* on = p->if_contains("reminders"); on && on->is_bool()) s.on = on->get_bool();
    if (auto sound = textOf(*p, "reminderSound")) s.sound = std::string(*sound);
    // The stored file is looked up only when the chosen sound is "custom".
    if (s.sound == "custom" && storage) {
      auto file = storage->get(kCustomReminderSound);
      s.customSoundStored = file && !file->empty();
    }
    return s;
  };
  auto emitTo = m.options.emitTo;
  o.playSound = [emitTo](const std::string& sound) {
    if (emitTo) emitTo("main", "reminders.sound", json::object{{"sound", sound}});
  };
  // The day clock's midnight timer sleeps with the computer too.
  o.woke = [day] {
    if (day) day->recheck();
  };
  m.scheduler = std::make_unique<ReminderScheduler>(std::move(o));
  std::weak_ptr<Impl> weak = impl_;
  boost::asio::io_context* loop = m.options.loop;
  // The listener only posts; the scheduler itself is touched on the loop.
  m.subscription = preferences->subscribe([weak, loop](const Preferences&) {
    boost::asio::post(*loop, [weak] {
      if (auto self = weak.lock()) self->scheduler->settingsChanged();
    });
  });
}

// Unsubscribing first stops new posts; the scheduler is then dropped at once rather than with the
// Impl.
ReminderHost::~ReminderHost() {
  impl_->options.preferences->unsubscribe(impl_->subscription);
  impl_->scheduler.reset();
}

void ReminderHost::check() { impl_->scheduler->check(); }

void queryNotificationPermission(boost::asio::io_context& loop, const std::shared_ptr<platform::Notifications>& notifications,
                                 std::function<void(bool granted)> done) {
  // Posted instead of called directly, so done always runs later on the loop, as it does on the
  // path with a service.
  if (!notifications) {
    boost::asio::post(loop, [done] { done(false); });
    return;
  }
  notifications->query([&loop, done = std::move(done)](bool granted) {
    boost::asio::post(loop, [done, granted] { done(granted); });
  });
}

}  // namespace vorsel::host
