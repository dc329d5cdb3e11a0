/*
 * Builds, shares and ends the per-user account sessions, all on the engine loop. openSession puts
 * an Entry in table_ and calls build, which starts the Me fetch and the storage selection side by
 * side; buildStep goes ahead once storage is chosen and a Me record is settled. openReplica and
 * startSession then connect the sync engine, realtime channel and platform events and answer the
 * queued waiters, while failBuild closes the storage and drops the entry. A sign-out runs
 * closeSession, then leaveAfterPass or endSession, then closeWithoutSession, then finishSignOut,
 * each passing its done callback on. table_ decides whether a request joins a session, waits for
 * one or starts a new one.
 */
#include "session/account_session.h"

#include "sync/sync_transport.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <iostream>

namespace vorsel {

namespace asio = boost::asio;

// ---- AccountSession -----------------------------------------------------------------------------

void AccountSession::dispose(std::function<void()> done) {
  // A repeated dispose skips the teardown but still gives done to the replica's close, so every
  // caller's done passes through the replica.
  if (disposed_) {
    if (replica_)
      replica_->close(std::move(done));
    else if (done)
      done();
    return;
  }
  // Set before the teardown steps, so a dispose reached during them takes the branch above.
  disposed_ = true;
  if (realtime_) realtime_->dispose();
  // std::exchange empties the stored unsubscriber before calling it, so it can run only once.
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
  // One build attempt, shared by the fetch callback and the storage callback; cached and fetched
  // are the two possible sources of the Me record.
  std::string userId;
  std::shared_ptr<Entry> entry;
  std::optional<MeRecord> cached;
  // Separate from fetched because a failed fetch answers with no record; buildStep needs to know
  // the answer came.
  bool fetchDone = false;
  std::optional<MeRecord> fetched;
  std::optional<MeFetchError> fetchError;
  std::optional<StorageSelection> selection;
  // Makes buildStep's body run once, whichever callback arrives second.
  bool proceeded = false;   // the session is being opened (or the build failed)
  bool failed = false;
  std::shared_ptr<AccountSession> session;  // once built
};

std::shared_ptr<AccountSessions> AccountSessions::create(AccountSessionsOptions options) {
  // Plain new because the constructor is private; every method relies on shared_from_this, so
  // instances must be owned by a shared_ptr.
  return std::shared_ptr<AccountSessions>(new AccountSessions(std::move(options)));
}

AccountSessions::AccountSessions(AccountSessionsOptions options) : options_(std::move(options)) {
  // Later code dereferences loop, api, platform and sessionClient without checking them.
  if (!options_.loop || !options_.api || !options_.sockets || !options_.scheduler || !options_.registry ||
      !options_.platform || !options_.sessionClient)
    throw std::invalid_argument("Account sessions need a loop, clients, a scheduler, a registry and platform events");
  // An explicitly null clock is replaced here.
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
    // A built session is answered through post, so done runs after openSession returns, like the
    // answer of a fresh build.
    if (auto session = it->second->session) {
      asio::post(*options_.loop, [session, done = std::move(done)] { done(session, std::nullopt); });
      return;
    }
    // An entry without a session means a build is running; startSession or failBuild answers this
    // waiter.
    it->second->waiters.push_back(std::move(done));
    return;
  }
  auto entry = std::make_shared<Entry>();
  entry->waiters.push_back(std::move(done));
  // The entry is in the table before the build starts, so requests made during the build join it.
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
  // The captured self keeps the manager alive until both callbacks have run.
  auto self = shared_from_this();

  fetchMe(*options_.api, options_.local, userId,
          [self, b](std::optional<MeRecord> me, std::optional<MeFetchError> error) {
            b->fetchDone = true;
            b->fetched = std::move(me);
            b->fetchError = std::move(error);
            // Set means buildStep already ran from the cached copy or failed. While the replica is
            // still opening b->session is null, and startSession checks fetchError itself.
            if (b->proceeded) {
              // The session started from the stored copy; only an expiry still matters.
              if (b->session && b->fetched) {
                b->session->me_ = *b->fetched;
                b->session->meUpdated.emit();
              }
              if (b->session && b->fetchError && b->fetchError->expired) b->session->authExpired.emit();
              return;
            }
            // With no usable stored copy, the build has been waiting for this answer.
            self->buildStep(b);
          });

  StorageSelectionOptions selection;
  selection.userId = userId;
  selection.dataDir = options_.dataDir;
  selection.notesAppMode = options_.notesAppMode;
  selection.lockTimeout = options_.lockTimeout;
  selection.log = options_.log;
  // Every path needs a selection, so this callback always tries to continue.
  selectStorage(options_.loop->get_executor(), std::move(selection), [self, b](StorageSelection chosen) {
    b->selection = std::move(chosen);
    self->buildStep(b);
  });
}

void AccountSessions::buildStep(std::shared_ptr<Build> b) {
  // For example, with a cached copy and the storage chosen first, the build goes ahead before the
  // fetch answers. Without a copy and with the fetch answered first, it waits until the storage
  // arrives.
  if (b->proceeded || !b->selection) return;
  if (!b->cached && !b->fetchDone) return;
  b->proceeded = true;
  // The stored copy wins over the fetched record. A fetch that returned no record, with no copy,
  // fails with the fetch's own error.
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
    // The waiters are taken out before any is called, so each one runs once.
    auto waiters = std::move(b->entry->waiters);
    b->entry->waiters.clear();
    // An unauthenticated error signs out through finishSignOut, which leaves the local data alone,
    // before the waiters hear the error.
    bool expired = error.code() == codes::kUnauthenticated;
    auto tell = [waiters = std::move(waiters), error]() {
      for (const auto& w : waiters) w(nullptr, error);
    };
    if (expired)
      self->finishSignOut(b->userId, SignOutResult{.signedOut = true}, [tell](SignOutResult) { tell(); });
    else
      tell();
  };
  // The chosen storage is closed before the waiters hear, so a retry they start does not meet
  // storage this build still holds.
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
  // The headers are read again for each request, not fixed when the transport is made.
  transport.headers = [api] { return api->requestHeaders(); };
  transport.appVersion = options_.appVersion;
  SyncEngineOptions engine;
  engine.transport = makeHttpSyncTransport(api->http(), std::move(transport));
  engine.scheduler = options_.scheduler;
  engine.clock = options_.clock;
  engine.random = options_.random;
  engine.pushBodyLimit = options_.pushBodyLimit;
  session->sync_ = SyncEngine::create(std::move(engine));

  // The session owns the replica, so the replica's hooks hold only a weak pointer; a strong one
  // would keep the session alive through its own replica.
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
  // The engine's replicaHooks builds the hooks the replica gets from these base hooks.
  replica.hooks = session->sync_->replicaHooks(std::move(base));
  replica.log = options_.log;

  auto self = shared_from_this();
  Replica::open(*options_.loop, std::move(replica),
                [self, b, session](std::shared_ptr<Replica> opened, StorageStatus status) {
                  // The build fails with the storage's error text, or "unknown" when it gave none.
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
  // Attached before the realtime channel starts, so ready and poke reach an engine that has a
  // replica.
  engine->attach(session->replica_);
  // The realtime and platform callbacks hold the engine weakly, so they do nothing once the
  // session and its engine are gone.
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
  // The token is read at each call, so a refreshed token is used.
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

  // The returned unsubscriber is kept so that dispose stops following platform events.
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
  // authExpired can be emitted from a replica hook, the fetch callback or startSession. Posting
  // moves the sign-out out of that emit, and the weak pointers turn it into nothing when the
  // manager or session is gone.
  session->authExpired.subscribe([weakSelf, weakSession, loop = options_.loop] {
    asio::post(*loop, [weakSelf, weakSession] {
      auto self = weakSelf.lock();
      auto s = weakSession.lock();
      if (self && s) self->sessionExpired(s);
    });
  });

  // The engine learns it is offline before the first pass, so that pass does not try the network.
  if (!platform->online()) engine->setOnline(false);
  engine->sync();

  // Both are set before any waiter runs, so a waiter calling find or openSession sees the built
  // session.
  b->session = session;
  b->entry->session = session;
  auto waiters = std::move(b->entry->waiters);
  b->entry->waiters.clear();
  for (auto& w : waiters) w(session, std::nullopt);
  // The fetch answered 401 while the session started from the stored copy.
  if (b->fetchDone && b->fetchError && b->fetchError->expired) session->authExpired.emit();
}

void AccountSessions::sessionExpired(const std::shared_ptr<AccountSession>& session) {
  // Repeated 401s sign out only once.
  if (session->expired_) return;
  session->expired_ = true;
  auto it = table_.find(session->userId_);
  if (it == table_.end() || it->second->session != session) return;  // already signed out
  // With Keep, the session leaves the table and endSession ends in finishSignOut; the storage is
  // not touched.
  closeSession(session->userId_, SignOutMode::Keep);
}

// ---- Signing out --------------------------------------------------------------------------------

void AccountSessions::closeSession(const std::string& userId, SignOutMode mode, SignedOut done) {
  auto it = table_.find(userId);
  // No entry: the account's storage is handled directly, with no session to close.
  if (it == table_.end()) return closeWithoutSession(userId, mode, std::move(done));
  std::shared_ptr<Entry> entry = it->second;
  auto self = shared_from_this();

  if (mode == SignOutMode::Wipe) {
    if (!entry->session) {
      // Still being built: decide once it is (a failed build leaves nothing open).
      entry->waiters.push_back([self, userId, done = std::move(done)](std::shared_ptr<AccountSession>,
                                                                       std::optional<VorselError>) mutable {
        // Posted, so it runs after the build's waiter loop ends. A built session is then found and
        // wiped; a failed build has erased the entry, so the closeSession call goes to
        // closeWithoutSession.
        asio::post(*self->options_.loop, [self, userId, done = std::move(done)]() mutable {
          self->closeSession(userId, SignOutMode::Wipe, std::move(done));
        });
      });
      return;
    }
    entry->leavingWaiters.push_back(std::move(done));
    // A second Wipe adds its done to leavingWaiters instead of starting another pass.
    if (entry->leaving) return;  // joins the pass already running
    entry->leaving = mode;
    // The session stays open while queued changes go out: if some cannot be sent, the user keeps
    // working in it as if nothing had been asked.
    auto engine = entry->session->sync_;
    if (!engine) return leaveAfterPass(userId, entry);
    // The pass's error is ignored; leaveAfterPass counts what is still pending instead.
    engine->syncNow([self, userId, entry](const std::optional<VorselError>&) { self->leaveAfterPass(userId, entry); });
    return;
  }

  // Keeping or discarding sends nothing more: the session leaves the table at once, so that a
  // request during the sign-out builds a fresh one.
  table_.erase(it);
  if (entry->session) return endSession(userId, entry->session, mode, std::move(done));
  // Still being built: wait for it, ignoring a failed build.
  entry->waiters.push_back([self, userId, mode, done = std::move(done)](std::shared_ptr<AccountSession> session,
                                                                         std::optional<VorselError>) mutable {
    // A failed build passes a null session, and endSession then goes straight to
    // closeWithoutSession.
    self->endSession(userId, std::move(session), mode, std::move(done));
  });
}

void AccountSessions::leaveAfterPass(const std::string& userId, std::shared_ptr<Entry> entry) {
  auto waiters = std::move(entry->leavingWaiters);
  entry->leavingWaiters.clear();
  // Cleared, so a later Wipe can start a new pass; this matters when changes stay unsent and the
  // session stays open.
  entry->leaving.reset();
  auto tell = [waiters = std::move(waiters)](SignOutResult result) {
    for (const auto& w : waiters)
      if (w) w(result);
  };
  auto it = table_.find(userId);
  // Ended meanwhile (it expired, or the user discarded): that sign-out has it in hand.
  if (it == table_.end() || it->second != entry) return tell(SignOutResult{.signedOut = true});
  auto session = entry->session;
  if (session->disposed() || !session->replica_ || session->replica_->closed()) {
    // Closed without signing out (the window went): its queue is in the database, which decides.
    table_.erase(it);
    return closeWithoutSession(userId, SignOutMode::Wipe, std::move(tell));
  }
  if (std::size_t unsent = session->replica_->pendingCount(); unsent > 0)
    return tell(SignOutResult{.signedOut = false, .unsent = unsent});
  table_.erase(it);
  endSession(userId, session, SignOutMode::Wipe, std::move(tell));
}

void AccountSessions::endSession(const std::string& userId, std::shared_ptr<AccountSession> session,
                                 SignOutMode mode, SignedOut done) {
  auto self = shared_from_this();
  auto next = [self, userId, mode, done = std::move(done)]() mutable {
    // The replica is closed: its queue is on disk and nothing can join it. An open session that
    // reached here with a wiping sign-out had nothing left unsent; only a discarding one empties
    // what remains.
    self->closeWithoutSession(userId, mode == SignOutMode::Wipe ? SignOutMode::Discard : mode, std::move(done));
  };
  // Disposing closes the replica first, so the queue on disk is final before the storage is
  // selected again.
  if (session)
    session->dispose(std::move(next));
  else
    next();
}

void AccountSessions::closeWithoutSession(const std::string& userId, SignOutMode mode, SignedOut done) {
  // Keep never touches storage; only the remembered user and the token go.
  if (mode == SignOutMode::Keep) return finishSignOut(userId, SignOutResult{.signedOut = true}, std::move(done));
  auto self = shared_from_this();
  StorageSelectionOptions selection;
  selection.userId = userId;
  selection.dataDir = options_.dataDir;
  selection.notesAppMode = options_.notesAppMode;
  selection.lockTimeout = options_.lockTimeout;
  selection.log = options_.log;
  selectStorage(
      options_.loop->get_executor(), std::move(selection),
      [self, userId, mode, done = std::move(done)](StorageSelection chosen) mutable {
        auto storage = chosen.storage;
        auto clear = [self, userId, storage](SignedOut done) {
          // The storage is closed whether or not clearing worked; wiped records the result of
          // clear.
          storage->clear([self, userId, storage, done = std::move(done)](StorageStatus cleared) mutable {
            if (!cleared.ok()) self->log("[sync] Clearing the local database failed: " + *cleared.error);
            storage->close([self, userId, wiped = cleared.ok(), done = std::move(done)](StorageStatus) mutable {
              self->finishSignOut(userId, SignOutResult{.signedOut = true, .wiped = wiped}, std::move(done));
            });
          });
        };
        // Discard clears without looking at pending changes.
        if (mode == SignOutMode::Discard) return clear(std::move(done));
        // No session holds the account (it was never opened in this run, or failed to open): its
        // database may still keep changes an earlier session could not send.
        storage->load([storage, clear, done = std::move(done)](StorageStatus loaded, Snapshot snapshot) mutable {
          std::size_t unsent = loaded.ok() ? snapshot.pending.size() : 0;
          if (!loaded.ok() || unsent > 0) {
            // Unreadable counts as unsent: nothing is deleted that could not be looked at.
            storage->close([unsent, done = std::move(done)](StorageStatus) {
              // std::max makes an unreadable database report at least one unsent change: a failed
              // load gives unsent 0, which is reported as 1.
              if (done) done(SignOutResult{.signedOut = false, .unsent = std::max<std::size_t>(unsent, 1)});
            });
            return;
          }
          clear(std::move(done));
        });
      });
}

void AccountSessions::finishSignOut(const std::string& userId, SignOutResult result, SignedOut done) {
  // Runs before the service call, so the remembered user is gone even if the service never
  // answers.
  if (options_.local) options_.local->remove(session_keys::kSessionUser);
  auto self = shared_from_this();
  auto tokens = options_.api->tokens();
  // Read before tokens->remove below, so this token can still be queued for revocation.
  std::optional<std::string> token = tokens ? tokens->get() : std::nullopt;
  options_.sessionClient->signOut([self, userId, tokens, token, result, done = std::move(done)](bool ended) mutable {
    if (!ended && token) {
      // The service keeps honouring the token until it hears of the sign-out.
      result.revoked = false;
      if (self->options_.revocations) self->options_.revocations->add(*token);
    }
    // The token is removed whether or not the service ended the session.
    if (tokens) tokens->remove();
    if (self->options_.watcher) self->options_.watcher->refresh();
    if (self->options_.signedOut) self->options_.signedOut(userId);
    // done runs after the signedOut hook, so the result comes once all the local effects have
    // happened.
    if (done) done(result);
  });
}

}  // namespace vorsel
