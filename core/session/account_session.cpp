#include "session/account_session.h"

#include "sync/sync_transport.h"

#include <boost/asio/post.hpp>

#include <iostream>

namespace vorsel {

namespace asio = boost::asio;

// ---- AccountSession -----------------------------------------------------------------------------

void AccountSession::dispose(std::function<void()> done) {
  if (disposed_) {
    if (replica_)
      replica_->close(std::move(done));
    else if (done)
      done();
    return;
  }
  disposed_ = true;
  if (realtime_) realtime_->dispose();
  if (unsubscribePlatform_) std::exchange(unsubscribePlatform_, nullptr)();
  if (sync_) sync_->close();
  if (!replica_) {
    if (done) done();
    return;
  }
  replica_->close([done = std::move(done)] {
    if (done) done();
  });
}

// ---- Building -----------------------------------------------------------------------------------

struct AccountSessions::Build {
  std::string userId;
  std::shared_ptr<Entry> entry;
  std::optional<MeRecord> cached;
  bool fetchDone = false;
  std::optional<MeRecord> fetched;
  std::optional<MeFetchError> fetchError;
  std::optional<StorageSelection> selection;
  bool proceeded = false;   // the session is being opened (or the build failed)
  bool failed = false;
  std::shared_ptr<AccountSession> session;  // once built
};

std::shared_ptr<AccountSessions> AccountSessions::create(AccountSessionsOptions options) {
  return std::shared_ptr<AccountSessions>(new AccountSessions(std::move(options)));
}

AccountSessions::AccountSessions(AccountSessionsOptions options) : options_(std::move(options)) {
  if (!options_.loop || !options_.api || !options_.sockets || !options_.scheduler || !options_.registry ||
      !options_.platform || !options_.sessionClient)
    throw std::invalid_argument("Account sessions need a loop, clients, a scheduler, a registry and platform events");
  if (!options_.clock) options_.clock = &SystemClock::instance();
  if (!options_.random) options_.random = systemRandomUnit();
}

void AccountSessions::log(std::string_view line) const {
  if (options_.log)
    options_.log(line);
  else
    std::cerr << line << std::endl;
}

std::shared_ptr<AccountSession> AccountSessions::find(const std::string& userId) const {
  auto it = table_.find(userId);
  return it == table_.end() ? nullptr : it->second->session;
}

void AccountSessions::openSession(const std::string& userId, Opened done) {
  if (auto it = table_.find(userId); it != table_.end()) {
    if (auto session = it->second->session) {
      asio::post(*options_.loop, [session, done = std::move(done)] { done(session, std::nullopt); });
      return;
    }
    it->second->waiters.push_back(std::move(done));
    return;
  }
  auto entry = std::make_shared<Entry>();
  entry->waiters.push_back(std::move(done));
  table_.emplace(userId, entry);
  build(userId, entry);
}

void AccountSessions::build(const std::string& userId, std::shared_ptr<Entry> entry) {
  auto b = std::make_shared<Build>();
  b->userId = userId;
  b->entry = std::move(entry);
  b->cached = storedMe(options_.local.get(), userId);
  // A copy without a workspace cannot start a session; the fresh record may have one.
  if (b->cached && !chooseWorkspace(*b->cached)) b->cached.reset();
  auto self = shared_from_this();

  fetchMe(*options_.api, options_.local, userId,
          [self, b](std::optional<MeRecord> me, std::optional<MeFetchError> error) {
            b->fetchDone = true;
            b->fetched = std::move(me);
            b->fetchError = std::move(error);
            if (b->proceeded) {
              // The session started from the stored copy; only an expiry still matters.
              if (b->session && b->fetched) {
                b->session->me_ = *b->fetched;
                b->session->meUpdated.emit();
              }
              if (b->session && b->fetchError && b->fetchError->expired) b->session->authExpired.emit();
              return;
            }
            self->buildStep(b);
          });

  StorageSelectionOptions selection;
  selection.userId = userId;
  selection.dataDir = options_.dataDir;
  selection.notesAppMode = options_.notesAppMode;
  selection.lockTimeout = options_.lockTimeout;
  selection.log = options_.log;
  selectStorage(options_.loop->get_executor(), std::move(selection), [self, b](StorageSelection chosen) {
    b->selection = std::move(chosen);
    self->buildStep(b);
  });
}

void AccountSessions::buildStep(std::shared_ptr<Build> b) {
  if (b->proceeded || !b->selection) return;
  if (!b->cached && !b->fetchDone) return;
  b->proceeded = true;
  const MeRecord* me = b->cached ? &*b->cached : b->fetched ? &*b->fetched : nullptr;
  if (!me) return failBuild(b, b->fetchError ? b->fetchError->toError() : VorselError(codes::kInternal, "No Me record"));
  const MeWorkspace* workspace = chooseWorkspace(*me);
  if (!workspace) return failBuild(b, VorselError(codes::kNotFound, "Account has no workspace"));
  openReplica(b, *me, *workspace);
}

void AccountSessions::failBuild(std::shared_ptr<Build> b, VorselError error) {
  b->failed = true;
  auto finish = [self = shared_from_this(), b, error]() {
    // A failed build is forgotten: the next request tries again.
    if (auto it = self->table_.find(b->userId); it != self->table_.end() && it->second == b->entry)
      self->table_.erase(it);
    auto waiters = std::move(b->entry->waiters);
    b->entry->waiters.clear();
    bool expired = error.code() == codes::kUnauthenticated;
    auto tell = [waiters = std::move(waiters), error]() {
      for (const auto& w : waiters) w(nullptr, error);
    };
    if (expired)
      self->finishSignOut(b->userId, tell);
    else
      tell();
  };
  if (b->selection && b->selection->storage)
    b->selection->storage->close([finish](StorageStatus) { finish(); });
  else
    finish();
}

void AccountSessions::openReplica(std::shared_ptr<Build> b, const MeRecord& me, const MeWorkspace& workspace) {
  auto session = std::make_shared<AccountSession>();
  session->userId_ = b->userId;
  session->me_ = me;
  session->workspaceId_ = workspace.id;
  session->storageFallback_ = b->selection->fallbackReason;

  auto api = options_.api;
  HttpSyncTransportOptions transport;
  transport.origin = api->origin();
  transport.headers = [api] { return api->requestHeaders(); };
  transport.appVersion = options_.appVersion;
  SyncEngineOptions engine;
  engine.transport = makeHttpSyncTransport(api->http(), std::move(transport));
  engine.scheduler = options_.scheduler;
  engine.clock = options_.clock;
  engine.random = options_.random;
  engine.pushBodyLimit = options_.pushBodyLimit;
  session->sync_ = SyncEngine::create(std::move(engine));

  std::weak_ptr<AccountSession> weak = session;
  ReplicaHooks base;
  base.rejected = [weak](const json::object& envelope, const VorselError& error) {
    if (auto s = weak.lock()) s->rejected.emit(envelope, error);
  };
  base.authExpired = [weak] {
    if (auto s = weak.lock()) s->authExpired.emit();
  };

  ReplicaOptions replica;
  replica.userId = b->userId;
  replica.workspaceId = workspace.id;
  replica.storage = b->selection->storage;
  replica.registry = options_.registry;
  replica.clock = options_.clock;
  replica.hooks = session->sync_->replicaHooks(std::move(base));
  replica.log = options_.log;

  auto self = shared_from_this();
  Replica::open(*options_.loop, std::move(replica),
                [self, b, session](std::shared_ptr<Replica> opened, StorageStatus status) {
                  if (!opened) {
                    return self->failBuild(b, VorselError(codes::kInternal, "Local database failed: " +
                                                                                status.error.value_or("unknown")));
                  }
                  session->replica_ = std::move(opened);
                  self->startSession(b, session);
                });
}

void AccountSessions::startSession(std::shared_ptr<Build> b, std::shared_ptr<AccountSession> session) {
  auto engine = session->sync_;
  engine->attach(session->replica_);
  std::weak_ptr<SyncEngine> weakEngine = engine;
  auto appearance = options_.refreshAppearance;
  auto syncAndRefresh = [weakEngine, appearance] {
    if (auto e = weakEngine.lock()) e->sync();
    if (appearance) appearance();
  };

  RealtimeOptions realtime;
  realtime.url = realtimeUrl(options_.api->origin());
  realtime.client = options_.sockets;
  realtime.scheduler = options_.scheduler;
  realtime.clock = options_.clock;
  realtime.random = options_.random;
  auto tokens = options_.api->tokens();
  realtime.token = [tokens]() -> std::optional<std::string> { return tokens ? tokens->get() : std::nullopt; };
  PlatformEvents* platform = options_.platform;
  realtime.hidden = [platform] { return !platform->visible(); };
  realtime.actions.ready = syncAndRefresh;
  realtime.actions.poke = [weakEngine](const std::string& workspaceId, std::int64_t version) {
    if (auto e = weakEngine.lock()) e->poke(workspaceId, version);
  };
  realtime.actions.appearance = [appearance] {
    if (appearance) appearance();
  };
  realtime.actions.poll = syncAndRefresh;
  session->realtime_ = RealtimeChannel::create(std::move(realtime));
  session->realtime_->start();

  session->unsubscribePlatform_ = platform->subscribe([weakEngine, syncAndRefresh](PlatformEvent event) {
    auto e = weakEngine.lock();
    if (!e) return;
    switch (event) {
      case PlatformEvent::Online: e->setOnline(true); break;
      case PlatformEvent::Offline: e->setOnline(false); break;
      case PlatformEvent::Visible: syncAndRefresh(); break;
      case PlatformEvent::Hidden: break;
    }
  });

  // An expired session signs out without wiping; the toast is the listeners' part.
  std::weak_ptr<AccountSessions> weakSelf = weak_from_this();
  std::weak_ptr<AccountSession> weakSession = session;
  session->authExpired.subscribe([weakSelf, weakSession, loop = options_.loop] {
    asio::post(*loop, [weakSelf, weakSession] {
      auto self = weakSelf.lock();
      auto s = weakSession.lock();
      if (self && s) self->sessionExpired(s);
    });
  });

  if (!platform->online()) engine->setOnline(false);
  engine->sync();

  b->session = session;
  b->entry->session = session;
  auto waiters = std::move(b->entry->waiters);
  b->entry->waiters.clear();
  for (auto& w : waiters) w(session, std::nullopt);
  // The fetch answered 401 while the session started from the stored copy.
  if (b->fetchDone && b->fetchError && b->fetchError->expired) session->authExpired.emit();
}

void AccountSessions::sessionExpired(const std::shared_ptr<AccountSession>& session) {
  if (session->expired_) return;
  session->expired_ = true;
  auto it = table_.find(session->userId_);
  if (it == table_.end() || it->second->session != session) return;  // already signed out
  closeSession(session->userId_, false);
}

// ---- Signing out --------------------------------------------------------------------------------

void AccountSessions::closeSession(const std::string& userId, bool wipe, std::function<void()> done) {
  auto self = shared_from_this();
  auto signOut = [self, userId, done = std::move(done)]() mutable { self->finishSignOut(userId, std::move(done)); };

  auto wipeDatabase = [self, userId, wipe, signOut]() mutable {
    if (!wipe) return signOut();
    StorageSelectionOptions selection;
    selection.userId = userId;
    selection.dataDir = self->options_.dataDir;
    selection.notesAppMode = self->options_.notesAppMode;
    selection.lockTimeout = self->options_.lockTimeout;
    selection.log = self->options_.log;
    selectStorage(self->options_.loop->get_executor(), std::move(selection),
                  [self, signOut](StorageSelection chosen) mutable {
                    auto storage = chosen.storage;
                    storage->clear([self, storage, signOut](StorageStatus cleared) mutable {
                      if (!cleared.ok()) self->log("[sync] Clearing the local database failed: " + *cleared.error);
                      storage->close([signOut](StorageStatus) mutable { signOut(); });
                    });
                  });
  };

  auto endSession = [wipe, wipeDatabase](std::shared_ptr<AccountSession> session) mutable {
    if (!session) return wipeDatabase();
    auto dispose = [session, wipeDatabase]() mutable { session->dispose(wipeDatabase); };
    // Queued changes go out before the local data is deleted; a failed pass does not stop the sign-out.
    if (wipe && session->sync_)
      session->sync_->syncNow([dispose](const std::optional<VorselError>&) mutable { dispose(); });
    else
      dispose();
  };

  auto it = table_.find(userId);
  if (it == table_.end()) return endSession(nullptr);
  std::shared_ptr<Entry> entry = it->second;
  table_.erase(it);
  if (entry->session) return endSession(entry->session);
  // Still being built: wait for it, ignoring a failed build.
  entry->waiters.push_back([endSession](std::shared_ptr<AccountSession> session, std::optional<VorselError>) mutable {
    endSession(std::move(session));
  });
}

void AccountSessions::finishSignOut(const std::string& userId, std::function<void()> done) {
  if (options_.local) options_.local->remove(session_keys::kSessionUser);
  auto self = shared_from_this();
  options_.sessionClient->signOut([self, userId, done = std::move(done)](bool) {
    if (auto tokens = self->options_.api->tokens()) tokens->remove();
    if (self->options_.watcher) self->options_.watcher->refresh();
    if (self->options_.signedOut) self->options_.signedOut(userId);
    if (done) done();
  });
}

}  // namespace vorsel
