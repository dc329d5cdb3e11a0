// Parsing an absolute address into what a connection needs, and the trust settings of TLS.
#pragma once

#include "net/net.h"

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <optional>
#include <string>

namespace vorsel::net {

struct Endpoint {
  bool secure = false;  // https: or wss:
  std::string host;     // without brackets
  std::string port;
  std::string target;   // path and query, at least "/"
  // "host:port" as the Host header carries it.
  std::string hostHeader() const;
  // scheme://host:port: connections are pooled by it.
  std::string key() const;
};

// Nothing and the reason when the address is not usable: not absolute, an unknown scheme, or plain
// text to a host that is not loopback while insecure use is not allowed.
std::optional<Endpoint> parseEndpoint(std::string_view url, bool websocket, const NetOptions& options,
                                      std::string& reason);

// A client TLS context that verifies peers against the system's trust store and `extraCaFile`.
std::shared_ptr<boost::asio::ssl::context> makeTlsContext(const NetOptions& options);

}  // namespace vorsel::net
