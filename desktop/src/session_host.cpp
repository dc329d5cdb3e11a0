/*
 * Ties the account layer to the windows on the engine loop. The constructor builds the chain from
 * the token store through the HTTP and API clients to the session watcher, pending revocations,
 * account sessions and account calls, plus appearance and task hosts when preferences exist.
 * start() then adds the day clock and sleep watch, subscribes to the watcher and the locale, and
 * opens the remembered user's session. commands() exposes the bridge commands, and each callback
 * holds only a weak pointer to Impl, so work arriving after the host is gone is dropped; shutdown
 * disposes the open sessions before calling done.
 */
#include "session_host.h"

#include "account/account.h"
#include "app_identity.h"
#include "appearance_host.h"
#include "clock/day_clock.h"
#include "domain/domain_mutations.h"
#include "frame/frame.h"
#include "habits/auto_skip.h"
#include "i18n/i18n.h"
#include "passcode/passcode.h"
#include "platform/notifications.h"
#include "platform/sleep_watch.h"
#include "net/net.h"
#include "prefs/local_keys.h"
#include "prefs/locale.h"
#include "prefs/preferences.h"
#include "session/account_session.h"
#include "session/api_client.h"
#include "session/me.h"
#include "session/platform_events.h"
#include "session/revocations.h"
#include "session/session_state.h"
#include "session/token_store.h"
#include "sync/contract.h"
#include "sync/status_text.h"
#include "task_host.h"

#include <boost/asio/post.hpp>

#include <iostream>
#include <map>

namespace vorsel::host {

namespace {

// Engine events go to the windows that run the main frame.
constexpr std::string_view kFrameWindows[] = {"main", "notes"};

// A missing or non-string argument reads as an empty string, so callers cannot tell an absent
// value from "".
std::string textArg(const json::object& args, std::string_view key) {
  const auto* v = args.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Same for booleans, with the caller's fallback for a missing or non-boolean value.
bool flagArg(const json::object& args, std::string_view key, bool fallback) {
  const auto* v = args.if_contains(key);
  return v && v->is_bool() ? v->get_bool() : fallback;
}

// "locale" is null until the user has chosen one, while "resolved" always names the language in
// use.
json::object localeJson(LocaleStore& locale, LocalKeyStore& storage) {
  auto stored = locale.getLocale();
  return json::object{{"locale", stored ? json::value(localeCode(*stored)) : json::value(nullptr)},
                      {"resolved", localeCode(locale.resolveLocale())},
                      {"firstRun", isFirstRun(storage)}};
}

}  // namespace

// Shared and enable_shared_from_this so each subscription and posted task can hold a weak pointer
// instead of keeping the host alive.
struct SessionHost::Impl : std::enable_shared_from_this<Impl> {
  SessionHostOptions options;
  // setEmitter may run on a thread other than the emits; emitTo copies the emitter under this lock
  // and calls the copy after releasing it, so the call itself never holds the lock.
  std::mutex emitterMutex;
  Emitter emitter;

  std::shared_ptr<TokenStore> tokens;
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<WebSocketClient> sockets;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<SessionClient> sessionClient;
  std::unique_ptr<SessionWatcher> watcher;
  std::unique_ptr<AsioScheduler> scheduler;
  PlatformEvents platform;
  std::shared_ptr<PendingRevocations> revocations;
  std::shared_ptr<AccountSessions> sessions;
  std::shared_ptr<AccountCalls> account;
  std::unique_ptr<DayClock> dayClock;
  std::unique_ptr<TaskHost> tasks;
  std::unique_ptr<platform::SleepWatch> sleepWatch;  // the reminders and the day catch up on waking
  std::shared_ptr<AppearanceHost> appearance;
  std::function<void()> unsubscribeWatcher;
  LocaleStore::Subscription localeSubscription = 0;
  HabitAutoSkip habitAutoSkip;  // once per program run

  // What this host follows of the open session: its status and notices.
  struct Following {
    std::weak_ptr<AccountSession> session;
    std::vector<std::function<void()>> offs;
  };
  // Keyed by user id, one entry per user; offs are the unsubscribe functions of the subscriptions
  // made by follow.
  std::map<std::string, Following> following;

  void emit(std::string_view event, const json::value& payload) {
    for (auto label : kFrameWindows) emitTo(label, event, payload);
  }

  void emitTo(std::string_view label, std::string_view event, const json::value& payload) {
    Emitter e;
    {
      std::lock_guard lock(emitterMutex);
      e = emitter;
    }
    if (e) e(label, event, payload);
  }

  // Falls back to Russian when no locale store was given.
  Locale locale() const { return options.locale ? options.locale->resolveLocale() : Locale::Ru; }

  // Today with its short label in the interface language ("пт, 14 сент", "Fri, Sep 14").
  json::object todayJson() const {
    // Empty before start() creates the day clock; the label then stays empty too, while the time
    // zone falls back to the device's.
    std::string today = dayClock ? dayClock->today() : std::string();
    std::string label;
    if (!today.empty()) label = formatShortWeekday(locale(), today) + ", " + formatShortDate(locale(), today);
    return json::object{{"today", today},
                        {"label", label},
                        {"timeZone", dayClock ? dayClock->timeZone() : deviceTimeZone()}};
  }

  json::object sessionJson(const SessionState& state) const {
    json::object o = state.toJson();
    // Adds where the page goes when signed out, read from the local storage.
    o["home"] = signedOutRoute(options.storage);
    return o;
  }

  // The session state after a sign-out was asked for, with what became of it: {…state, signedOut,
  // unsent, question (the unsent changes, in words), revoked, notice (said when the service could
  // not be told to end the session)}.
  json::object signOutJson(const SessionState& state, const SignOutResult& result) const {
    json::object o = sessionJson(state);
    o["signedOut"] = result.signedOut;
    o["unsent"] = result.unsent;
    // The sentence about unsent changes appears only when some are left; zero gives an empty
    // string.
    o["question"] = result.unsent > 0 ? plural(locale(), "signOut.unsent", static_cast<double>(result.unsent)) : "";
    o["revoked"] = result.revoked;
    // Said only when the device signed out but the service was not told: signedOut true with
    // revoked false gives the "signOut.notRevoked" text.
    o["notice"] = result.signedOut && !result.revoked ? t(locale(), "signOut.notRevoked") : "";
    return o;
  }

  json::value syncJson(const std::shared_ptr<AccountSession>& session) const {
    // null rather than an object when no session or no sync is open.
    if (!session || !session->sync()) return nullptr;
    const SyncStatus& status = session->sync()->getStatus();
    json::object o;
    o["userId"] = session->userId();
    o["state"] = status.state;
    o["pending"] = status.pending;
    o["indicator"] = syncIndicator(status, locale()).toJson();
    o["line"] = syncSettingsLine(status, locale()).toJson();
    o["notice"] = storageNotice(session->storageFallback(), locale());
    return o;
  }

  // The main window opens the signed-in user's session as soon as it has loaded; starting now reads
  // the local data while the page loads. The window's own request joins this one, and a failed
  // opening is forgotten, so the window's request tries again and shows the failure.
  void prepareSession(const SessionState& state) {
    // The outcome is ignored here; only a signed-in state with a known user starts anything.
    if (state.kind == SessionState::Kind::SignedIn && state.user)
      sessions->openSession(state.user->id, [](std::shared_ptr<AccountSession>, std::optional<VorselError>) {});
  }

  std::shared_ptr<AccountSession> currentSession() const {
    // Only the watcher's signed-in user counts; find gives whatever AccountSessions holds for that
    // id, which may be null while nothing is open yet.
    const SessionState& state = watcher->state();
    if (state.kind != SessionState::Kind::SignedIn || !state.user) return nullptr;
    return sessions->find(state.user->id);
  }

  // Calling again with the same session changes nothing; a new session for the same user first
  // removes the old session's subscriptions.
  void follow(const std::shared_ptr<AccountSession>& session) {
    auto& f = following[session->userId()];
    if (f.session.lock() == session) return;
    for (auto& off : f.offs) off();
    f.offs.clear();
    f.session = session;
    std::weak_ptr<Impl> weak = weak_from_this();
    std::weak_ptr<AccountSession> weakSession = session;
    f.offs.push_back(session->sync()->subscribeStatus([weak, weakSession](const SyncStatus&) {
      auto self = weak.lock();
      auto s = weakSession.lock();
      // A disposed session emits nothing even while its object still lives.
      if (self && s && !s->disposed()) self->emit("sync.status", self->syncJson(s));
    }));
    // Run once with the current status, so the present state is handled even if no change follows,
    // then on every change; it needs a replica, a day clock and preferences.
    auto autoSkip = [weak, weakSession](const SyncStatus& status) {
      auto self = weak.lock();
      auto s = weakSession.lock();
      if (self && s && !s->disposed() && s->replica() && self->dayClock && self->options.preferences)
        self->habitAutoSkip.statusChanged(status, *s->replica(), self->options.preferences->getPreferences(), self->dayClock->today());
    };
    autoSkip(session->sync()->getStatus());
    f.offs.push_back(session->sync()->subscribeStatus(autoSkip));
    f.offs.push_back(session->rejected.subscribe([weak](const json::object&, const VorselError& error) {
      if (auto self = weak.lock())
        self->emit("session.rejected",
                   json::object{{"message", t(self->locale(), "sync.rejected", {{"message", error.message()}})}});
    }));
    f.offs.push_back(session->meUpdated.subscribe([weak] {
      if (auto self = weak.lock()) {
        json::value profile = self->account->profile();
        if (profile.is_object()) self->emit("account.profile", json::object{{"profile", profile}});
      }
    }));
    f.offs.push_back(session->authExpired.subscribe([weak] {
      if (auto self = weak.lock())
        self->emit("session.expired", json::object{{"message", t(self->locale(), "sync.sessionExpired")}});
    }));
  }

  // Unsubscribes and drops the user's entry; an unknown id is ignored.
  void forget(const std::string& userId) {
    auto it = following.find(userId);
    if (it == following.end()) return;
    for (auto& off : it->second.offs) off();
    following.erase(it);
  }

  // The account follows the language chosen on this device.
  void sendLocale(const std::shared_ptr<AccountSession>& session) {
    std::string code(localeCode(locale()));
    // Sent only when the account's language differs from this device's; the answer is ignored, so
    // a failed update is tried again at the next opening or language change.
    if (!session || session->me().user.locale == code) return;
    updateProfile(*api, json::object{{"locale", code}}, [](std::optional<MeRecord>, std::optional<ApiCallError>) {});
  }
};

SessionHost::SessionHost(SessionHostOptions options) : impl_(std::make_shared<Impl>()) {
  Impl& m = *impl_;
  m.options = std::move(options);
  // Both are dereferenced by the constructor and the commands, so their absence is refused at
  // once.
  if (!m.options.loop || !m.options.storage) throw std::invalid_argument("the session host needs a loop and storage");
  boost::asio::io_context& loop = *m.options.loop;

  // A token goes only to the service that issued it. The embedded service listens on a new port
  // every run but keeps its accounts in this app data directory, so its tokens are bound to that.
  std::string tokenOrigin = m.options.serviceEmbedded ? "embedded:" + m.options.appDataDirectory.string()
                                                      : m.options.serviceOrigin;
  // The store is bound to tokenOrigin above, so a token kept for one service is not used with
  // another.
  m.tokens = bindTokenToOrigin(selectTokenStore(net::openKeyringTokenStore(), m.options.appDataDirectory), tokenOrigin);
  net::NetOptions net;
  net.userAgent = std::string(kProductName) + "/" + std::string(kVersion);
  m.http = net::makeHttpClient(loop, net);
  m.sockets = net::makeWebSocketClient(loop, net);

  ApiClientOptions api;
  api.origin = m.options.serviceOrigin;
  // The device id is taken from the local storage.
  api.deviceId = deviceId(m.options.storage);
  api.platform = std::string(platform_name::kDesktop);
  api.tokens = m.tokens;
  api.http = m.http;
  m.api = std::make_shared<ApiClient>(std::move(api));
  m.sessionClient = std::make_shared<SessionClient>(m.api);
  m.watcher = std::make_unique<SessionWatcher>(*m.sessionClient, m.options.storage, SystemClock::instance());
  m.scheduler = std::make_unique<AsioScheduler>(loop);
  PendingRevocationsOptions revocations;
  // A separate slot from the sign-in token, under its own "sessions-to-end" name.
  revocations.slot = selectTokenStore(net::openKeyringTokenStore("sessions-to-end", "Vorsel sessions to end"),
                                      m.options.appDataDirectory, "sessions-to-end");
  // Bound to the same origin as the tokens, so a session is ended only at the service that issued
  // it.
  revocations.origin = tokenOrigin;
  revocations.api = m.api;
  revocations.scheduler = m.scheduler.get();
  revocations.platform = &m.platform;
  m.revocations = PendingRevocations::create(std::move(revocations));

  // Each callback below holds this weak pointer, not impl_ itself.
  std::weak_ptr<Impl> weak = impl_;
  AccountSessionsOptions sessions;
  sessions.loop = &loop;
  sessions.api = m.api;
  sessions.sessionClient = m.sessionClient;
  sessions.watcher = m.watcher.get();
  // The storage belongs to the program's main and outlives this host and every session in it.
  sessions.local = std::shared_ptr<LocalKeyStore>(m.options.storage, [](LocalKeyStore*) {});
  sessions.sockets = m.sockets;
  sessions.scheduler = m.scheduler.get();
  sessions.registry = domainMutations();
  sessions.platform = &m.platform;
  // Each account's local data lives under "accounts" in the app data directory.
  sessions.dataDir = m.options.appDataDirectory / "accounts";
  sessions.appVersion = std::string(kVersion);
  sessions.refreshAppearance = [weak] {
    if (auto self = weak.lock(); self && self->appearance) self->appearance->pull();
  };
  sessions.revocations = m.revocations;
  // After a sign-out the user's subscriptions go, the task host closes and the account overlay is
  // reset.
  sessions.signedOut = [weak](const std::string& userId) {
    if (auto self = weak.lock()) {
      self->forget(userId);
      if (self->tasks) self->tasks->close();
      if (self->account) self->account->resetOverlay();
    }
  };
  m.sessions = AccountSessions::create(std::move(sessions));

  AccountCallsOptions account;
  account.api = m.api.get();
  account.sessionClient = m.sessionClient.get();
  account.watcher = m.watcher.get();
  account.sessions = m.sessions;
  account.locale = m.options.locale;
  account.local = m.options.storage;
  account.timeZone = deviceTimeZone();
  account.insideDesktop = m.options.insideDesktop;
  // With a mail directory of the embedded service, sign-up works without mailed codes.
  account.codeless = !m.options.embeddedMailDirectory.empty();
  account.localMailDirectory = m.options.embeddedMailDirectory.string();
  account.profileChanged = [weak](const json::object& profile) {
    if (auto self = weak.lock()) self->emit("account.profile", json::object{{"profile", profile}});
  };
  m.account = AccountCalls::create(std::move(account));

  // Without preferences neither the appearance host nor the task host is made, and their commands
  // are absent from the list.
  if (m.options.preferences) {
    // The look of the signed-in user follows the account; its events go to the frame windows.
    AppearanceHostOptions look;
    look.preferences = m.options.preferences;
    look.storage = m.options.storage;
    look.api = m.api;
    look.userId = [weak]() -> std::optional<std::string> {
      auto self = weak.lock();
      if (!self) return std::nullopt;
      // The look follows only a signed-in user with a known identity; otherwise nothing.
      const SessionState& state = self->watcher->state();
      if (state.kind != SessionState::Kind::SignedIn || !state.user) return std::nullopt;
      return state.user->id;
    };
    look.emit = [weak](std::string_view event, const json::value& payload) {
      if (auto self = weak.lock()) self->emit(event, payload);
    };
    m.appearance = AppearanceHost::create(std::move(look));
  }

  if (m.options.preferences) {
    TaskHostOptions tasks;
    tasks.loop = &loop;
    tasks.storage = m.options.storage;
    tasks.preferences = m.options.preferences;
    tasks.locale = m.options.locale;
    tasks.dayClock = [weak]() -> DayClock* {
      auto self = weak.lock();
      return self ? self->dayClock.get() : nullptr;
    };
    // No replica without an open, undisposed session of the signed-in user.
    tasks.replica = [weak]() -> std::shared_ptr<Replica> {
      auto self = weak.lock();
      auto session = self ? self->currentSession() : nullptr;
      return session && !session->disposed() ? session->replica() : nullptr;
    };
    tasks.emit = [weak](std::string_view event, const json::value& payload) {
      if (auto self = weak.lock()) self->emit(event, payload);
    };
    tasks.emitTo = [weak](std::string_view label, std::string_view event, const json::value& payload) {
      if (auto self = weak.lock()) self->emitTo(label, event, payload);
    };
    tasks.api = m.api;
    tasks.notifications = platform::systemNotifications();
    m.tasks = std::make_unique<TaskHost>(std::move(tasks));
  }
}

// Only the two subscriptions are ended here; open sessions are disposed by shutdown.
SessionHost::~SessionHost() {
  if (impl_->unsubscribeWatcher) impl_->unsubscribeWatcher();
  // A zero subscription means start() never subscribed.
  if (impl_->options.locale && impl_->localeSubscription) impl_->options.locale->unsubscribe(impl_->localeSubscription);
}

std::shared_ptr<ApiClient> SessionHost::api() const { return impl_->api; }

void SessionHost::setEmitter(Emitter emitter) {
  std::lock_guard lock(impl_->emitterMutex);
  impl_->emitter = std::move(emitter);
}

void SessionHost::start() {
  Impl& m = *impl_;
  std::weak_ptr<Impl> weak = impl_;
  // Made in start(), not the constructor, so todayJson before start() has no day.
  m.dayClock = std::make_unique<DayClock>(*m.options.loop, SystemClock::instance());
  m.dayClock->subscribe([weak](const std::string&) {
    if (auto self = weak.lock()) self->emit("clock.today", self->todayJson());
  });
  // The wake notice is posted to the loop before the day is rechecked and the tasks told; the weak
  // pointer skips it once the host is gone.
  m.sleepWatch = std::make_unique<platform::SleepWatch>([weak, loop = m.options.loop] {
    boost::asio::post(*loop, [weak] {
      auto self = weak.lock();
      if (!self) return;
      if (self->dayClock) self->dayClock->recheck();
      if (self->tasks) self->tasks->windowShown();
    });
  });
  m.unsubscribeWatcher = m.watcher->subscribe([weak](const SessionState& state) {
    auto self = weak.lock();
    if (!self) return;
    // Any state other than signed in resets the account overlay before the page hears of it.
    if (state.kind != SessionState::Kind::SignedIn) self->account->resetOverlay();
    self->emit("session.state", self->sessionJson(state));
    // Each change of state can open the new user's session early.
    self->prepareSession(state);
  });
  if (m.options.locale) {
    // Listeners run on the thread that changed the locale; the work belongs on the engine loop.
    m.localeSubscription = m.options.locale->subscribe([weak](Locale locale) {
      auto self = weak.lock();
      if (!self) return;
      boost::asio::post(*self->options.loop, [weak, locale] {
        // The host is checked again inside the posted task, as it may be gone by the time the loop
        // runs it.
        auto self = weak.lock();
        if (!self) return;
        self->emit("locale.changed", json::object{{"locale", localeCode(locale)}});
        self->emit("clock.today", self->todayJson());
        auto session = self->currentSession();
        // Without an open session only the language and the day are sent again.
        if (!session) return;
        self->sendLocale(session);
        self->emit("sync.status", self->syncJson(session));
      });
    });
  }
  // A remembered user is signed in from the start, before the service has answered.
  m.prepareSession(m.watcher->state());
  // The service is asked for the current state after the remembered one has been used.
  m.watcher->refresh();
  // Sessions left while the service was out of reach are ended now that it may answer.
  m.revocations->retry();
}

// Collects the sessions still alive among those followed, plus the current one if it is not among
// them, disposes each, and calls done once the last disposal finishes; with none, done runs at
// once. Two sessions start the counter at 2: the first disposal takes it to 1, the second to 0,
// which calls done.
void SessionHost::shutdown(std::function<void()> done) {
  auto self = impl_;
  std::vector<std::shared_ptr<AccountSession>> open;
  for (auto& [userId, f] : self->following)
    if (auto s = f.session.lock()) open.push_back(s);
  if (auto s = self->currentSession()) {
    bool listed = false;
    // Comparing pointers keeps the current session from being disposed twice.
    for (auto& o : open) listed = listed || o == s;
    if (!listed) open.push_back(s);
  }
  auto remaining = std::make_shared<std::size_t>(open.size());
  if (open.empty()) return done();
  for (auto& s : open) {
    s->dispose([remaining, done] {
      if (--*remaining == 0) done();
    });
  }
}

std::vector<Command> SessionHost::commands() {
  std::weak_ptr<Impl> weak = impl_;
  std::vector<Command> list;

  // Each command body gets the Impl through engineCommand and the weak pointer, not a strong one.
  auto add = [&list, weak](std::string name, std::function<void(Impl&, BridgeCall&, Reply)> run) {
    list.push_back(engineCommand(weak, std::move(name), std::move(run)));
  };

  add("frame.start", [](Impl& m, BridgeCall& call, Reply reply) {
    const json::object& a = call.args;
    // The page to restore is chosen from the requested path, search and hash, the first-load flag
    // and the last page stored.
    auto restore = pageToRestore(textArg(a, "path"), textArg(a, "search"), textArg(a, "hash"),
                                 flagArg(a, "firstLoad", false), m.options.storage->get(frame_keys::kLastPage));
    json::object o;
    o["restore"] = restore ? json::value(*restore) : json::value(nullptr);
    // null when the host has no locale store.
    o["locale"] = m.options.locale ? json::value(localeJson(*m.options.locale, *m.options.storage)) : json::value(nullptr);
    o["session"] = m.sessionJson(m.watcher->state());
    o["today"] = m.todayJson();
    o["serviceOrigin"] = m.options.serviceOrigin;
    o["preferences"] = m.options.preferences ? json::value(*m.options.preferences->getPreferences()) : json::value(nullptr);
    reply(Outcome::success(std::move(o)));
  });

  add("frame.pageShown", [](Impl& m, BridgeCall& call, Reply reply) {
    reply(Outcome::success(json::object{{"stored", rememberPage(*m.options.storage, textArg(call.args, "path"))}}));
  });

  add("window.visibility", [](Impl& m, BridgeCall& call, Reply reply) {
    // A missing flag counts as visible.
    bool visible = flagArg(call.args, "visible", true);
    m.platform.setVisible(visible);
    // Becoming visible rechecks the day, lets the watcher react and tells the tasks, as waking
    // does.
    if (visible) {
      if (m.dayClock) m.dayClock->recheck();
      m.watcher->windowVisible();
      if (m.tasks) m.tasks->windowShown();
    }
    reply(Outcome::success());
  });

  add("platform.online", [](Impl& m, BridgeCall& call, Reply reply) {
    // A missing flag counts as online; going online asks the service for the session state again.
    bool online = flagArg(call.args, "online", true);
    m.platform.setOnline(online);
    if (online) m.watcher->refresh();
    reply(Outcome::success());
  });

  add("clock.today", [](Impl& m, BridgeCall&, Reply reply) { reply(Outcome::success(m.todayJson())); });

  add("session.state", [](Impl& m, BridgeCall&, Reply reply) { reply(Outcome::success(m.sessionJson(m.watcher->state()))); });

  add("session.refresh", [weak](Impl& m, BridgeCall&, Reply reply) {
    m.watcher->refresh([weak, reply](const SessionState& state) {
      if (auto self = weak.lock()) reply(Outcome::success(self->sessionJson(state)));
    });
  });

  add("session.open", [weak](Impl& m, BridgeCall& call, Reply reply) {
    std::string userId = textArg(call.args, "userId");
    // An empty or missing userId is refused before any session is opened.
    if (userId.empty()) throw VorselError(codes::kValidation, "userId is required", {{"userId", "required"}});
    m.sessions->openSession(userId, [weak, reply](std::shared_ptr<AccountSession> session,
                                                  std::optional<VorselError> error) {
      auto self = weak.lock();
      // The host went away while the session opened, so the call fails as unavailable.
      if (!self) return reply(Outcome::failure(VorselError(codes::kUnavailable, "shutting down").toJson()));
      if (error) return reply(Outcome::failure(error->toJson()));
      // The session is followed before the answer, so its status events reach the page from the
      // start.
      self->follow(session);
      self->sendLocale(session);
      json::object o;
      o["userId"] = session->userId();
      o["workspaceId"] = session->workspaceId();
      o["profile"] = self->account->profile();
      o["storageNotice"] = storageNotice(session->storageFallback(), self->locale());
      o["sync"] = self->syncJson(session);
      reply(Outcome::success(std::move(o)));
    });
  });

  add("session.signOut", [weak](Impl& m, BridgeCall& call, Reply reply) {
    bool wipe = flagArg(call.args, "wipe", true);
    bool discard = flagArg(call.args, "discard", false);
    // discard wins over wipe, and wipe is the default: {} gives Wipe, {wipe:false} gives Keep,
    // {discard:true, wipe:false} gives Discard.
    SignOutMode mode = discard ? SignOutMode::Discard : wipe ? SignOutMode::Wipe : SignOutMode::Keep;
    const SessionState& state = m.watcher->state();
    // With no known user there is nothing to close; the overlay and any kept token go, and the
    // reply waits for a fresh state.
    if (!state.user) {
      m.account->resetOverlay();
      // Nobody is known: still drop whatever token is kept.
      m.tokens->remove();
      return m.watcher->refresh([weak, reply](const SessionState& s) {
        if (auto self = weak.lock()) reply(Outcome::success(self->signOutJson(s, SignOutResult{.signedOut = true})));
      });
    }
    m.sessions->closeSession(state.user->id, mode, [weak, reply, mode](SignOutResult result) {
      auto self = weak.lock();
      // With the host gone the reply carries no state.
      if (!self) return reply(Outcome::success());
      // Changes could not be sent: nothing happened, the page asks what to do.
      if (!result.signedOut) return reply(Outcome::success(self->signOutJson(self->watcher->state(), result)));
      self->account->resetOverlay();
      // The passcode guards this device's copy of the account and goes with it.
      if (mode != SignOutMode::Keep) clearPasscode(*self->options.storage);
      // The answer is the state after the service forgot the session.
      self->watcher->refresh([weak, reply, result](const SessionState& s) {
        if (auto self = weak.lock()) reply(Outcome::success(self->signOutJson(s, result)));
      });
    });
  });

  add("sync.status", [](Impl& m, BridgeCall&, Reply reply) { reply(Outcome::success(m.syncJson(m.currentSession()))); });

  add("sync.now", [weak](Impl& m, BridgeCall&, Reply reply) {
    auto session = m.currentSession();
    // No open session gives null rather than a failure.
    if (!session) return reply(Outcome::success(nullptr));
    // The error is not passed on; the reply is the sync status after the attempt.
    session->sync()->syncNow([weak, session, reply](const std::optional<VorselError>&) {
      auto self = weak.lock();
      reply(Outcome::success(self ? self->syncJson(session) : json::value(nullptr)));
    });
  });

  add("client.error", [](Impl& m, BridgeCall& call, Reply reply) {
    json::object report{{"message", textArg(call.args, "message")},
                        {"stack", textArg(call.args, "stack")},
                        {"url", textArg(call.args, "url")}};
    // A report that cannot be delivered is dropped: reporting must never fail a page.
    m.api->call("POST", contract::paths::kClientError, json::value(std::move(report)), [](HttpOutcome) {});
    reply(Outcome::success());
  });

  // Task and appearance commands join the list only when those hosts exist.
  if (impl_->tasks) {
    for (auto& c : impl_->tasks->commands()) list.push_back(std::move(c));
  }
  if (impl_->appearance) {
    for (auto& c : impl_->appearance->commands()) list.push_back(std::move(c));
  }

  // Account calls run on the engine and their results and errors become outcomes; a thrown
  // VorselError is answered as such, and any other exception as an internal error carrying its
  // message.
  for (auto& c : impl_->account->calls()) {
    list.push_back({c.name, RunsOn::Engine, [run = c.run](BridgeCall& call, Reply reply) {
                      try {
                        run(call.args, call.body, [reply](json::value result, std::optional<VorselError> error) {
                          if (error) return reply(Outcome::failure(error->toJson()));
                          reply(Outcome::success(std::move(result)));
                        });
                      } catch (const VorselError& e) {
                        reply(Outcome::failure(e.toJson()));
                      } catch (const std::exception& e) {
                        reply(Outcome::failure(VorselError(codes::kInternal, e.what()).toJson()));
                      }
                    }});
  }
  return list;
}

}  // namespace vorsel::host
