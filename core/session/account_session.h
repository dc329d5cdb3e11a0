// The account session: everything a signed-in user's window runs on, built once per user id.
//
// Building a session (all started together): the Me record is fetched, the account's storage is
// selected (the durable database under the account lock, or memory storage with a reason), and the
// stored Me copy is read. With a copy the session starts at once (a later 401 from the fetch
// expires it); without one, or with one that names no workspace, it waits for the fetch. The workspace is the first personal one, else
// the first ("Account has no workspace" when none). Then the replica opens over the storage with a
// sync engine, the realtime channel connects, the online, offline and visibility events are
// followed, and the first pass starts (after marking the replica offline when the platform says
// there is no network).
//
// Sessions are shared: a second request for the same user id gets the same session, even while it
// is being built; a failed build is forgotten so that the next request tries again. A sign-out
// takes the session out of the table before disposing it, so a request during sign-out builds a
// fresh one.
//
// Signing out: `closeSession(user, mode)`. An expired session (a 401) keeps the local data: the
// next sign-in of the same user continues from it, unsent changes included. The user's own
// sign-out runs one more pass so queued changes reach the service, and empties the account's
// database only when nothing is left unsent; when changes could not be sent (no network, the
// service down) nothing happens at all: the session stays open and the answer says how many are
// waiting, so that the user can choose to stay or to discard them knowingly (`Discard`, also used
// after deleting the account). Every sign-out that goes ahead forgets the remembered user, asks the
// service to end the session and removes the token; a token whose session the service could not be
// told to end waits among the pending revocations, which end it when the service answers again.
//
// Threads: engine loop; every callback and event runs there.
#pragma once

#include "prefs/local_keys.h"
#include "replica/replica.h"
#include "session/api_client.h"
#include "session/me.h"
#include "session/platform_events.h"
#include "session/revocations.h"
#include "session/session_state.h"
#include "storage/storage.h"
#include "sync/realtime.h"
#include "sync/sync_engine.h"
#include "sync/transport.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorsel {

// Listeners of one kind of event; emitting calls each listener subscribed at that moment.
template <class... Args>
class EventSource {
 public:
  using Listener = std::function<void(Args...)>;
  // The returned function unsubscribes (harmless after the source is gone).
  std::function<void()> subscribe(Listener listener) {
    std::uint64_t id = state_->next++;
    state_->listeners.emplace(id, std::move(listener));
    std::weak_ptr<State> weak = state_;
    return [weak, id] {
      if (auto s = weak.lock()) s->listeners.erase(id);
    };
  }
  void emit(Args... args) const {
    std::vector<Listener> now;
    for (const auto& [id, listener] : state_->listeners) now.push_back(listener);
    for (auto& listener : now) listener(args...);
  }

 private:
  struct State {
    std::map<std::uint64_t, Listener> listeners;
    std::uint64_t next = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// How a sign-out treats this device's copy of the account.
enum class SignOutMode {
  // The session expired: the local data stays, unsent changes included.
  Keep,
  // The user's own sign-out: the local copy is emptied once everything queued reached the service;
  // with changes still unsent nothing changes and the result says how many.
  Wipe,
  // The user gave up what could not be sent, or the account is gone: nothing more is sent and the
  // local copy is emptied whatever it holds.
  Discard,
};

struct SignOutResult {
  // False: the user is still signed in and nothing changed, because `unsent` changes have not
  // reached the service.
  bool signedOut = false;
  std::size_t unsent = 0;
  // The account's local copy was emptied.
  bool wiped = false;
  // The service ended the session, or there was none to end. False: it could not be reached; the
  // token waits among the pending revocations.
  bool revoked = true;
};

class AccountSession {
 public:
  const std::string& userId() const { return userId_; }
  const MeRecord& me() const { return me_; }
  const std::string& workspaceId() const { return workspaceId_; }
  // Empty when the durable database is used, else "other-tab", "unsupported" or "error".
  const std::string& storageFallback() const { return storageFallback_; }

  const std::shared_ptr<Replica>& replica() const { return replica_; }
  const std::shared_ptr<SyncEngine>& sync() const { return sync_; }
  const std::shared_ptr<RealtimeChannel>& realtime() const { return realtime_; }

  // The service rejected an envelope: the envelope and the error record (toast "sync.rejected").
  EventSource<const json::object&, const VorselError&> rejected;
  // The session is no longer valid (toast "sync.sessionExpired"; the session manager signs out).
  EventSource<> authExpired;
  // The Me record was replaced by a fresher one (a session started from the stored copy hears the
  // service's answer).
  EventSource<> meUpdated;

  // Stops the realtime channel, stops following platform events, closes the replica.
  void dispose(std::function<void()> done);
  bool disposed() const { return disposed_; }

 private:
  friend class AccountSessions;
  std::string userId_;
  MeRecord me_;
  std::string workspaceId_;
  std::string storageFallback_;
  std::shared_ptr<Replica> replica_;
  std::shared_ptr<SyncEngine> sync_;
  std::shared_ptr<RealtimeChannel> realtime_;
  std::function<void()> unsubscribePlatform_;
  bool disposed_ = false;
  bool expired_ = false;
};

struct AccountSessionsOptions {
  boost::asio::io_context* loop = nullptr;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<SessionClient> sessionClient;
  // Asked again after every sign-out; optional. Must outlive every sign-out.
  SessionWatcher* watcher = nullptr;
  std::shared_ptr<LocalKeyStore> local;
  std::shared_ptr<WebSocketClient> sockets;
  Scheduler* scheduler = nullptr;
  const Clock* clock = &SystemClock::instance();
  RandomUnit random;
  std::shared_ptr<const MutationRegistry> registry;
  // Must outlive every session.
  PlatformEvents* platform = nullptr;
  // Where account databases live; empty when the platform has no place for durable files.
  std::filesystem::path dataDir;
  bool notesAppMode = false;
  std::chrono::milliseconds lockTimeout{1500};
  std::string appVersion;
  std::size_t pushBodyLimit = contract::kPushBodyLimit;
  // Re-reads the appearance settings (window shown, realtime ready or notice, poll).
  std::function<void()> refreshAppearance;
  // "[sync] …" and storage lines; standard error when unset.
  std::function<void(std::string_view)> log;
  // A sign-out finished: the window goes to "/signin".
  std::function<void(const std::string& userId)> signedOut;
  // Tokens whose session the service could not be told to end wait here; optional.
  std::shared_ptr<PendingRevocations> revocations;
};

class AccountSessions : public std::enable_shared_from_this<AccountSessions> {
 public:
  using Opened = std::function<void(std::shared_ptr<AccountSession>, std::optional<VorselError>)>;

  static std::shared_ptr<AccountSessions> create(AccountSessionsOptions options);

  // The shared session of `userId`, built on first request. A SessionExpiredError while building
  // signs the user out without wiping before `done` hears of it.
  void openSession(const std::string& userId, Opened done);
  using SignedOut = std::function<void(SignOutResult)>;
  // Ends the session of `userId` (see above); `done` runs when the sign-out is complete, or at once
  // when it did not go ahead because changes are unsent.
  void closeSession(const std::string& userId, SignOutMode mode, SignedOut done = {});
  // The built session of `userId`, or null.
  std::shared_ptr<AccountSession> find(const std::string& userId) const;

 private:
  struct Entry {
    std::shared_ptr<AccountSession> session;  // set once built
    std::vector<Opened> waiters;
    // A sign-out that empties the local copy is sending what is queued; later requests join it.
    std::optional<SignOutMode> leaving;
    std::vector<SignedOut> leavingWaiters;
  };
  struct Build;

  explicit AccountSessions(AccountSessionsOptions options);
  void build(const std::string& userId, std::shared_ptr<Entry> entry);
  void buildStep(std::shared_ptr<Build> b);
  void openReplica(std::shared_ptr<Build> b, const MeRecord& me, const MeWorkspace& workspace);
  void startSession(std::shared_ptr<Build> b, std::shared_ptr<AccountSession> session);
  void failBuild(std::shared_ptr<Build> b, VorselError error);
  void sessionExpired(const std::shared_ptr<AccountSession>& session);
  void leaveAfterPass(const std::string& userId, std::shared_ptr<Entry> entry);
  void closeWithoutSession(const std::string& userId, SignOutMode mode, SignedOut done);
  void endSession(const std::string& userId, std::shared_ptr<AccountSession> session, SignOutMode mode,
                  SignedOut done);
  void finishSignOut(const std::string& userId, SignOutResult result, SignedOut done);
  void log(std::string_view line) const;

  AccountSessionsOptions options_;
  std::map<std::string, std::shared_ptr<Entry>> table_;
};

}  // namespace vorsel
