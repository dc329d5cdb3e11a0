// Requests and replies as the handlers see them: plain values, no networking types.
#pragma once

#include <boost/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorsel::service {

// The signed-in caller of a request.
struct Caller {
  std::string userId;
  std::string tokenHash;
};

struct HttpRequest {
  std::string method;                         // "GET", "POST", …
  std::string path;                           // without the query
  std::string query;                          // raw text after "?"
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string remoteAddress;
  std::string requestId;
  // The session of the bearer token, when the network edge checked it before reading the body.
  std::optional<Caller> caller;

  const std::string* header(std::string_view name) const {
    auto it = headers.find(std::string(name));
    return it == headers.end() ? nullptr : &it->second;
  }
  // The decoded value of the first query parameter `name`.
  std::optional<std::string> queryParam(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  static HttpResponse json(const boost::json::value& value, int status = 200) {
    HttpResponse r;
    r.status = status;
    r.body = boost::json::serialize(value);
    return r;
  }
};

}  // namespace vorsel::service
