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

// The suite runs on SQLite, and a second time on PostgreSQL when VORSEL_TEST_POSTGRES names the
// socket directory of a test cluster (scripts/test-postgres, started by ctest around the suite).
bool onPostgres();
// A fresh, empty database for one test: a new PostgreSQL database on the test cluster, or a SQLite
// file in `dir`. Its --db address.
std::string freshDatabase(const std::string& dir);
// Drops a database freshDatabase made on the cluster (nothing for SQLite).
void dropDatabase(const std::string& url);
// Runs one statement on a PostgreSQL database of the test cluster (by its --db address); returns
// the first value of its first row ("" when none).
std::string runSql(const std::string& url, const std::string& sql);
// The address of the cluster's maintenance database, and the database name, of a --db address.
std::string adminUrl(const std::string& url);
std::string databaseName(const std::string& url);

// Starts `vorsel-server` with a fresh database (or `database`, shared with another process) and a
// mail directory in a temporary directory; kills it by its process id when destroyed.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> extraArgs = {}, std::string database = "");
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& dir() const { return dir_; }
  std::string mailDir() const { return dir_ + "/mail"; }
  int pid() const { return pid_; }
  const std::string& database() const { return database_; }
  void stop();
  // Ends the process at once, as a crash would.
  void kill();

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
  std::string database_;
  bool ownsDatabase_ = false;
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
