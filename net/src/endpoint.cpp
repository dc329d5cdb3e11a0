/*
 * Turns an absolute address into an Endpoint and builds the client TLS context that the HTTP,
 * WebSocket and download code share. parseEndpoint checks the scheme against the HTTP or WebSocket
 * pair and fills in the default port and the request target. It also enforces the plain-text rule
 * through isLoopbackHost. hostHeader and key format the parsed fields for the Host header and for
 * the connection pool.
 */
#include "endpoint.h"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>

namespace vorsel::net {

namespace asio = boost::asio;

std::string Endpoint::hostHeader() const {
  // A host containing ':' can only be an IPv6 literal, so it gets its brackets back: host "::1"
  // with port "8080" gives "[::1]:8080".
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + port;
}

// The prefix keeps plain and TLS connections to the same host and port apart in the pool, e.g.
// "s:host:443" against "p:host:443".
std::string Endpoint::key() const { return std::string(secure ? "s:" : "p:") + hostHeader(); }

bool isLoopbackHost(std::string_view host) {
  // Brackets are stripped so "[::1]" and "::1" are treated the same.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Only the exact name "localhost", in any case, counts; a name such as "a.localhost" falls
  // through and fails the address parse below.
  if (lower == "localhost") return true;
  boost::system::error_code ec;
  auto address = asio::ip::make_address(lower, ec);
  return !ec && address.is_loopback();
}

std::optional<Endpoint> parseEndpoint(std::string_view url, bool websocket, const NetOptions& options,
                                      std::string& reason) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) {
    reason = "Invalid address";
    return std::nullopt;
  }
  const auto& u = *parsed;
  std::string scheme(u.scheme());
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  Endpoint e;
  // The websocket flag picks which scheme pair is accepted, so "https" is refused for a WebSocket
  // and "wss" for HTTP.
  if (scheme == (websocket ? "wss" : "https")) {
    e.secure = true;
  } else if (scheme != (websocket ? "ws" : "http")) {
    reason = "Unsupported address scheme " + scheme;
    return std::nullopt;
  }
  e.host = std::string(u.encoded_host_address());
  // Brackets, if present, are removed so host always has the form endpoint.h documents.
  if (e.host.size() >= 2 && e.host.front() == '[' && e.host.back() == ']') e.host = e.host.substr(1, e.host.size() - 2);
  if (e.host.empty()) {
    reason = "Address without a host";
    return std::nullopt;
  }
  e.port = u.has_port() ? std::string(u.port()) : (e.secure ? "443" : "80");
  e.target = std::string(u.encoded_path());
  if (e.target.empty()) e.target = "/";
  if (u.has_query()) e.target += "?" + std::string(u.encoded_query());
  // This check runs last, so an unusable scheme or an empty host is reported first.
  if (!e.secure && !options.allowInsecure && !isLoopbackHost(e.host)) {
    reason = "Plain-text connections are allowed only to this machine";
    return std::nullopt;
  }
  return e;
}

std::shared_ptr<asio::ssl::context> makeTlsContext(const NetOptions& options) {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  // Together with tls_client this leaves TLS 1.2 and newer as the only protocols the context will
  // use.
  ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                   asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
  boost::system::error_code ec;
  ctx->set_default_verify_paths(ec);
  if (options.extraCaFile) ctx->load_verify_file(*options.extraCaFile, ec);
  ctx->set_verify_mode(asio::ssl::verify_peer);
  return ctx;
}

}  // namespace vorsel::net
