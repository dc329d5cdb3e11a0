// The account service: HTTP and WebSocket on one port, storage in SQLite.
//
// `vorsel-server` wraps this class; the desktop program embeds it through `startEmbedded` when no
// service origin is configured. A Service owns its threads: network threads (one per core) and a
// small pool for blocking work (password hashing, database writes). All methods are called from the
// thread that owns the Service object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vorsel {
class MutationRegistry;
}

namespace vorsel::service {

struct ServiceOptions {
  std::string listenAddress = "127.0.0.1";
  std::uint16_t port = 0;                // 0: an ephemeral port, read back with port()
  std::string database;                  // "sqlite:PATH" or "postgresql://…" (libpq URL)
  std::string mailDir;                   // each mail becomes a file here
  std::string smtpUrl;                   // smtp://user:pass@host:port or smtps://…
  std::string mailFrom = "Vorsel <no-reply@vorsel.local>";
  bool codeless = false;                 // sign-up and sign-in need no mailed code
  std::string tlsCertificate;            // PEM files; both empty: plain HTTP
  std::string tlsKey;
  std::string publicOrigin;              // for links in mails; empty: http(s)://address:port
  std::string releasesDir;               // the desktop update feed; empty: no releases
  std::string releaseKey;                // minisign public key that every listed package must match
  int networkThreads = 0;                // 0: one per core
  int workerThreads = 0;                 // 0: four per core
  int rateLimitPerAddress = 1200;        // requests per minute and address; 0: unlimited
  int rateLimitPerAccount = 1200;        // requests per minute and account; 0: unlimited
  std::int64_t deletedRetentionMs = 30LL * 24 * 3600 * 1000;  // deleted records are purged after this
  std::int64_t purgeIntervalMs = 3600LL * 1000;
  bool logRequests = false;

  // Limits against abuse and slow clients; 0 switches a count limit off.
  int maxConnections = 20000;            // open connections in all
  int maxConnectionsPerAddress = 128;    // per client address (IPv6: per /64), realtime sockets
                                         // leave the count once signed in
  std::int64_t headerTimeoutMs = 10000;  // a request's header arrives whole within this
  std::int64_t keepAliveMs = 30000;      // an idle connection waits this long for its next request
  // Bodies and replies move in windows of `transferTimeoutMs`, each carrying at least
  // `minTransferRate` bytes a second (or the rest of the message).
  std::int64_t transferTimeoutMs = 20000;
  std::int64_t minTransferRate = 512;
  std::size_t anonymousBodyLimit = 64 * 1024;          // bodies of calls made without a session
  std::size_t bodyBytesInFlight = 256u << 20;          // request bodies held at once, in all
  std::size_t bodyBytesInFlightPerAddress = 48u << 20;  // and per client address
  int hashThreads = 0;                   // password hashing threads; 0: half the cores, at least 1
  int hashQueue = 32;                    // hashing calls waiting beyond those; more are answered 503
  int hashLimitPerAddress = 30;          // hashing calls per minute and address
  int realtimeFramesPerMinute = 120;     // frames a realtime connection may send
  int signInAttemptsPerMinute = 10;     // password tries per minute and (client address, account)
  int codeFailuresPerDay = 20;           // wrong mailed codes per account (sign-up: per e-mail) a day
  int clientErrorsPerAddress = 100;      // error reports kept per address and day
  int clientErrorsMax = 10000;           // error reports kept in all
  std::int64_t smtpTimeoutMs = 30000;    // one mail's whole SMTP conversation
  // Commits answered before they reach the disk: faster, but a power loss may undo acknowledged
  // changes. Only for measurements and throw-away set-ups.
  bool relaxedDurability = false;
  // The mutations a push may run; null: the engine's task and note mutations.
  const MutationRegistry* registry = nullptr;
};

class Service {
 public:
  // Opens the database (creating its schema) and checks the options; throws std::exception with a
  // readable message when they are unusable.
  explicit Service(ServiceOptions options);
  ~Service();  // stops when still running
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds the listening socket and starts the threads. Throws when the address cannot be bound.
  void start();
  // The bound port (after start).
  std::uint16_t port() const;
  // "http://127.0.0.1:PORT" (or https) of the listening socket.
  std::string localOrigin() const;
  // Closes the listener and every connection and joins the threads. Safe to call twice.
  void stop();
  // Blocks until stop() is called from another thread or a signal handler calls requestStop().
  void wait();
  // Asks a waiting service to stop; safe from any thread.
  void requestStop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The single-user service of the desktop program: codeless, on 127.0.0.1 with an ephemeral port,
// the database at `databasePath`, mail written under `mailDir` (may be empty: mail is then dropped
// into a directory beside the database).
std::unique_ptr<Service> startEmbedded(const std::string& databasePath, const std::string& mailDir = {});

}  // namespace vorsel::service
