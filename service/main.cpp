// vorsel-server: the account service as a program.
#include "service/service.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace {

#ifdef _WIN32
// Ctrl+C, Ctrl+Break and the console closing stop the service as SIGINT and SIGTERM do elsewhere.
HANDLE stopRequested = nullptr;
BOOL WINAPI onConsoleEvent(DWORD) {
  ::SetEvent(stopRequested);
  return TRUE;
}
#endif

const char* const kHelp = R"(Usage: vorsel-server [options]

The Vorsel account service: accounts, sessions, sync, realtime notices, appearance, vault,
client error reports and the desktop release feed, over HTTP and WebSocket on one port.

Options:
  --listen ADDRESS        address to listen on (default 127.0.0.1)
  --port N                port (default 8080; 0 picks a free one, printed at start)
  --db sqlite:PATH        the database (created when missing); required. Or
  --db postgresql://...   a PostgreSQL database (a libpq URL; its schema is created or
                          upgraded): any number of processes may serve one such database
  --mail-dir DIR          write each mail as a file into DIR (development, tests)
  --smtp URL              send mail through smtp://[user:pass@]host[:port] (STARTTLS, which
                          the server must offer) or smtps://...; smtp://host:port?tls=none
                          sends in clear to a relay without TLS (never with a password). A
                          URL with a password belongs in the environment variable
                          VORSEL_SMTP_URL instead, since every user of the machine can read
                          a command line
  --mail-from ADDRESS     sender of the mails (default "Vorsel <no-reply@vorsel.local>")
  --codeless              sign-up and sign-in need no mailed code (single-user set-ups)
  --tls-cert FILE         PEM certificate chain; with --tls-key serves HTTPS and WSS
  --tls-key FILE          PEM private key
  --public-origin URL     the address users reach the service at, for links in mails and
                          the release feed (default: the listening address)
  --releases-dir DIR      desktop update feed: DIR/VERSION/PLATFORM/FILE with FILE.minisig
  --release-key KEY       minisign public key (base64 of the key file, or its key line); only
                          packages whose signature it verifies are listed
  --threads N             network threads (default: one per core)
  --workers N             threads for blocking work (default: four per core)
  --rate-limit-address N  requests per minute per client address (default 1200; 0: off)
  --rate-limit-account N  requests per minute per account (default 1200; 0: off)
  --deleted-retention-ms N  deleted records are purged after N ms (default 30 days)
  --purge-interval-ms N   how often the purge runs (default one hour)
  --log-requests          one line per request on standard error

Limits against abuse and slow clients (0 switches a count limit off):
  --max-connections N             open connections in all (default 20000; never more than the
                                  descriptors allow)
  --max-connections-per-address N open connections per client address, IPv6 per /64
                                  (default 128; signed-in realtime sockets do not count)
  --header-timeout-ms N           a request's header must arrive within N ms (default 10000)
  --keep-alive-ms N               an idle connection waits N ms for its next request (default 30000)
  --transfer-timeout-ms N         bodies and answers move in windows of N ms (default 20000)...
  --min-transfer-rate N           ...each carrying at least N bytes a second (default 512)
  --anonymous-body-limit N        largest body of a call without a session (default 65536)
  --body-bytes-in-flight N        request bodies held at once, in bytes (default 268435456)
  --body-bytes-per-address N      the same per client address (default 50331648)
  --hash-threads N                password hashing threads (default: half the cores)
  --hash-queue N                  hashing calls that may wait; more are answered 503 (default 32)
  --hash-limit-address N          hashing calls (sign-in, sign-up, vault, password) per minute
                                  and address (default 30)
  --realtime-frames-per-minute N  frames one realtime connection may send (default 120)
  --sign-in-attempts N            password tries per minute from one address for one account
                                  (default 10)
  --code-failures-per-day N       wrong mailed codes per account and day (default 20)
  --client-errors-per-address N   error reports kept per address and day (default 100)
  --client-errors-max N           error reports kept in all (default 10000)
  --smtp-timeout-ms N             one mail's whole SMTP conversation (default 30000)
  --relaxed-durability            answer before commits reach the disk: faster, but a power loss
                                  can undo acknowledged changes (measurements only)
  --help                          this text

On start the program prints "listening on ORIGIN" to standard output. SIGINT and SIGTERM stop it.
)";

[[noreturn]] void usage(const std::string& message) {
  std::cerr << "vorsel-server: " << message << "\n(see --help)\n";
  std::exit(2);
}

long long number(const std::string& option, const char* text) {
  char* end = nullptr;
  long long n = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || n < 0) usage(option + " needs a number of 0 or more");
  return n;
}

int count(const std::string& option, const char* text) {
  long long n = number(option, text);
  if (n > 1'000'000'000) usage(option + " is too large");
  return static_cast<int>(n);
}

long long positive(const std::string& option, const char* text) {
  long long n = number(option, text);
  if (n == 0) usage(option + " needs a number above 0");
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  vorsel::service::ServiceOptions options;
  options.port = 8080;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (arg == "--listen") options.listenAddress = value();
    else if (arg == "--port") {
      long long p = number(arg, value());
      if (p > 65535) usage("--port must be at most 65535");
      options.port = static_cast<std::uint16_t>(p);
    } else if (arg == "--db") options.database = value();
    else if (arg == "--mail-dir") options.mailDir = value();
    else if (arg == "--smtp") options.smtpUrl = value();
    else if (arg == "--mail-from") options.mailFrom = value();
    else if (arg == "--codeless") options.codeless = true;
    else if (arg == "--tls-cert") options.tlsCertificate = value();
    else if (arg == "--tls-key") options.tlsKey = value();
    else if (arg == "--public-origin") options.publicOrigin = value();
    else if (arg == "--releases-dir") options.releasesDir = value();
    else if (arg == "--release-key") options.releaseKey = value();
    else if (arg == "--threads") options.networkThreads = static_cast<int>(number(arg, value()));
    else if (arg == "--workers") options.workerThreads = static_cast<int>(number(arg, value()));
    else if (arg == "--rate-limit-address") options.rateLimitPerAddress = static_cast<int>(number(arg, value()));
    else if (arg == "--rate-limit-account") options.rateLimitPerAccount = static_cast<int>(number(arg, value()));
    else if (arg == "--deleted-retention-ms") options.deletedRetentionMs = number(arg, value());
    else if (arg == "--purge-interval-ms") options.purgeIntervalMs = number(arg, value());
    else if (arg == "--log-requests") options.logRequests = true;
    else if (arg == "--max-connections") options.maxConnections = count(arg, value());
    else if (arg == "--max-connections-per-address") options.maxConnectionsPerAddress = count(arg, value());
    else if (arg == "--header-timeout-ms") options.headerTimeoutMs = positive(arg, value());
    else if (arg == "--keep-alive-ms") options.keepAliveMs = positive(arg, value());
    else if (arg == "--transfer-timeout-ms") options.transferTimeoutMs = positive(arg, value());
    else if (arg == "--min-transfer-rate") options.minTransferRate = number(arg, value());
    else if (arg == "--anonymous-body-limit") options.anonymousBodyLimit = static_cast<std::size_t>(number(arg, value()));
    else if (arg == "--body-bytes-in-flight") options.bodyBytesInFlight = static_cast<std::size_t>(number(arg, value()));
    else if (arg == "--body-bytes-per-address") options.bodyBytesInFlightPerAddress = static_cast<std::size_t>(number(arg, value()));
    else if (arg == "--hash-threads") options.hashThreads = count(arg, value());
    else if (arg == "--hash-queue") options.hashQueue = count(arg, value());
    else if (arg == "--hash-limit-address") options.hashLimitPerAddress = count(arg, value());
    else if (arg == "--realtime-frames-per-minute") options.realtimeFramesPerMinute = static_cast<int>(positive(arg, value()));
    else if (arg == "--sign-in-attempts") options.signInAttemptsPerMinute = count(arg, value());
    else if (arg == "--code-failures-per-day") options.codeFailuresPerDay = count(arg, value());
    else if (arg == "--client-errors-per-address") options.clientErrorsPerAddress = count(arg, value());
    else if (arg == "--client-errors-max") options.clientErrorsMax = count(arg, value());
    else if (arg == "--smtp-timeout-ms") options.smtpTimeoutMs = positive(arg, value());
    else if (arg == "--relaxed-durability") options.relaxedDurability = true;
    else usage("unknown option " + arg);
  }
  if (options.database.empty()) usage("--db sqlite:PATH or --db postgresql://... is required");
  if (options.smtpUrl.empty()) {
    if (const char* url = std::getenv("VORSEL_SMTP_URL"); url && *url) options.smtpUrl = url;
  }

#ifdef _WIN32
  stopRequested = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
  // Many idle realtime connections need many descriptors.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  // The signals are taken by this thread alone: the service's threads inherit the blocked mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
#endif

  try {
    vorsel::service::Service service(options);
    service.start();
    std::cout << "listening on " << service.localOrigin() << std::endl;
#ifdef _WIN32
    ::WaitForSingleObject(stopRequested, INFINITE);
#else
    int received = 0;
    sigwait(&signals, &received);
#endif
    service.stop();
  } catch (const std::exception& e) {
    std::cerr << "vorsel-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
