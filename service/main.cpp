// vorsel-server: the account service as a program.
#include "service/service.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/resource.h>

namespace {

const char* const kHelp = R"(Usage: vorsel-server [options]

The Vorsel account service: accounts, sessions, sync, realtime notices, appearance, vault,
client error reports and the desktop release feed, over HTTP and WebSocket on one port.

Options:
  --listen ADDRESS        address to listen on (default 127.0.0.1)
  --port N                port (default 8080; 0 picks a free one, printed at start)
  --db sqlite:PATH        the database (created when missing); required
  --mail-dir DIR          write each mail as a file into DIR (development, tests)
  --smtp URL              send mail through smtp://[user:pass@]host[:port] (STARTTLS when
                          offered) or smtps://...; a URL with a password belongs in the
                          environment variable VORSEL_SMTP_URL instead, since every user
                          of the machine can read a command line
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
  --help                  this text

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
    else usage("unknown option " + arg);
  }
  if (options.database.empty()) usage("--db sqlite:PATH is required");
  if (options.smtpUrl.empty()) {
    if (const char* url = std::getenv("VORSEL_SMTP_URL"); url && *url) options.smtpUrl = url;
  }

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

  try {
    vorsel::service::Service service(options);
    service.start();
    std::cout << "listening on " << service.localOrigin() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    service.stop();
  } catch (const std::exception& e) {
    std::cerr << "vorsel-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
