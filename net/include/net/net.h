// HTTP(S) and WebSocket clients for the engine, on Boost.Beast and OpenSSL, and the session token
// in the system keyring.
//
// The clients implement the engine's transport interfaces (sync/transport.h) and run on the engine
// loop: every completion and socket handler runs on the io_context they were made with.
//
// Security: "https:" and "wss:" verify the peer's certificate chain against the system's trust
// store (plus `extraCaFile` when given) and its host name, and send SNI. Plain "http:" and "ws:"
// are refused unless the host is a loopback address (127.0.0.0/8, ::1, "localhost") or
// `allowInsecure` is set explicitly.
//
// Time-outs: an HTTP call is aborted when nothing has moved for the request's time-out (setting up
// the connection must finish within it; every chunk written or read starts it over, so a large body
// on a slow link still gets through); a WebSocket must open within `connectTimeout`.
#pragma once

#include "session/token_store.h"
#include "sync/transport.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorsel::net {

struct NetOptions {
  // Allows "http:" and "ws:" to hosts other than loopback ones.
  bool allowInsecure = false;
  // A PEM file of further trusted certificates (a private service's own authority).
  std::optional<std::string> extraCaFile;
  // Responses larger than this fail the call.
  std::size_t maxResponseBytes = 64u << 20;
  // Idle keep-alive connections kept per origin, and how long one stays usable.
  std::size_t maxIdlePerOrigin = 4;
  std::chrono::milliseconds idleLifetime{20'000};
  std::chrono::milliseconds connectTimeout{30'000};
  // Sent as "user-agent".
  std::string userAgent = "vorsel";
};

std::shared_ptr<HttpClient> makeHttpClient(boost::asio::io_context& loop, NetOptions options = {});
std::shared_ptr<WebSocketClient> makeWebSocketClient(boost::asio::io_context& loop, NetOptions options = {});

// What a download reports as it goes: `started` once with the announced size (if any), then `chunk`
// for every piece written to the file. Both run on the loop.
struct DownloadCallbacks {
  std::function<void(std::optional<std::uint64_t> contentLength)> started;
  std::function<void(std::size_t chunkLength)> chunk;
};

// Streams the body of a GET of `url` into `file` (created or truncated), in constant memory.
// `done` runs once on the loop: an empty text on success, else the reason ("HTTP 404", a network
// error, "partial message" when the connection ends before the announced size, "the download
// stalled" when no byte came for `idleTimeout`). The same address rules and TLS checks as the
// HTTP client apply.
void downloadToFile(boost::asio::io_context& loop, const NetOptions& options, const std::string& url,
                    const std::filesystem::path& file, DownloadCallbacks callbacks,
                    std::function<void(std::string error)> done,
                    std::chrono::milliseconds idleTimeout = std::chrono::seconds(30));

// True for "localhost", 127.0.0.0/8 and ::1 (with or without brackets).
bool isLoopbackHost(std::string_view host);

// The session token in the system keyring (the Secret Service over D-Bus), or null when no keyring
// answers. Reads are served from memory after the first; writes go to the keyring at once.
// `purpose` names the secret, so that one program can keep more than one (the live token under
// "session-token", sessions still to be ended on the service under "sessions-to-end").
std::unique_ptr<TokenStore> openKeyringTokenStore(std::string_view purpose = "session-token",
                                                  std::string_view label = "Vorsel session");

}  // namespace vorsel::net
