// Test harness: a real vorsel-server process on a loopback port, a small synchronous HTTP client
// and a realtime client.
#pragma once

#include <boost/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorsel::testing {

namespace json = boost::json;

struct Reply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names

  json::value json() const;
  // The error record's code and the first detail's rule ("" when absent).
  std::string code() const;
  std::string rule() const;
  std::string header(const std::string& name) const;
};

// One HTTP call to 127.0.0.1:`port`; status 0 when nothing answered.
Reply httpCall(std::uint16_t port, const std::string& method, const std::string& path, const std::string& body = "",
               const std::string& token = "", const std::map<std::string, std::string>& headers = {});
// The same from another loopback address (127.0.0.2 and so on), as a second client machine.
Reply httpCallFrom(const std::string& source, std::uint16_t port, const std::string& method, const std::string& path,
                   const std::string& body = "", const std::string& token = "",
                   const std::map<std::string, std::string>& headers = {});

// A bare TCP connection to 127.0.0.1:`port` for requests written by hand, byte by byte if need be.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port, const std::string& source = "127.0.0.1");
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  // False once the peer has closed or reset the connection.
  bool send(const std::string& bytes);
  // What arrives until the peer closes or `timeout` passes; `closed` says which.
  std::string read(std::chrono::milliseconds timeout);
  // The status of an answer that arrives within `timeout` (0: none).
  int status(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  bool closed() const { return closed_; }

 private:
  // One read of what has arrived, waiting at most until `deadline`; false on close or time-out.
  bool readSome(std::chrono::steady_clock::time_point deadline, std::string& out);
  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

// Starts `vorsel-server` with a fresh database and mail directory in a temporary directory; kills it
// by its process id when destroyed.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> extraArgs = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& dir() const { return dir_; }
  std::string mailDir() const { return dir_ + "/mail"; }
  int pid() const { return pid_; }
  void stop();

  // Plain HTTP calls; `token` adds "authorization: Bearer …".
  Reply call(const std::string& method, const std::string& path, const std::string& body = "",
             const std::string& token = "", const std::map<std::string, std::string>& headers = {}) const;
  Reply post(const std::string& path, const json::value& body, const std::string& token = "") const {
    return call("POST", path, json::serialize(body), token);
  }
  Reply get(const std::string& path, const std::string& token = "") const { return call("GET", path, "", token); }

  // The newest 6-digit code mailed to `email`; waits up to two seconds for it to appear.
  std::string latestCode(const std::string& email) const;
  // Every mail file sent to `email`, oldest first.
  std::vector<std::string> mailsTo(const std::string& email) const;

 private:
  std::string dir_;
  int pid_ = -1;
  std::uint16_t port_ = 0;
};

// A realtime connection. Each read waits at most the given time.
class RealtimeClient {
 public:
  explicit RealtimeClient(std::uint16_t port);
  ~RealtimeClient();
  void send(const std::string& text);
  // The next text frame, or nothing on time-out or close.
  std::optional<std::string> read(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
  // Reads until a frame of JSON {type: `type`} arrives; returns it or nothing.
  std::optional<json::object> waitFor(const std::string& type,
                                      std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
  bool closed() const { return closed_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool closed_ = false;
};

// A signed-up account of a test.
struct Account {
  std::string email, password, token, userId, workspaceId;
};

// Signs up through the two code steps (codes read from the mail directory, or codeless) and reads
// the Me record.
Account signUp(const ServerProcess& server, const std::string& email, const std::string& password = "Correct-Horse-9",
               const std::string& username = "");

// Signs in an existing account and returns a new token.
std::string signIn(const ServerProcess& server, const std::string& email, const std::string& password);

// A time-ordered UUID for ids in tests.
std::string newId();

}  // namespace vorsel::testing
