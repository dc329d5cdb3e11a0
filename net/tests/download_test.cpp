// Streaming a package into a file from a real server on a loopback port: the whole body with its
// progress, an error status, a connection that ends before the announced size, and one that stalls.
#include "net/net.h"
#include "test_loop.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vorsel {
namespace {

using testing::runUntil;
using testing::TempDir;
using testing::TestServer;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A server that answers one connection with `head` and `body` as raw bytes, then holds the
// connection open for `hold` before closing it.
class RawServer {
 public:
  // The constructor binds port 0 so the system picks a free port, and reads that port back before
  // the thread starts, so url() is usable as soon as the object exists. The thread serves one
  // connection only. It reads once, up to 4096 bytes, without parsing the request. It then sends
  // head and body in a single write and waits until hold passes or the destructor sets stopping_.
  RawServer(std::string head, std::string body, std::chrono::milliseconds hold) : acceptor_(io_) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this, head = std::move(head), body = std::move(body), hold] {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      char request[4096];
      socket.read_some(asio::buffer(request), ec);
      asio::write(socket, asio::buffer(head + body), ec);
      std::unique_lock lock(mutex_);
      // With a hold of 0 the wait returns at once and the socket closes right after the write. The
      // client then gets fewer bytes than Content-Length announced. With a long hold the
      // connection stays open and silent, so the client's idle timer fires first.
      stopped_.wait_for(lock, hold, [this] { return stopping_; });
      socket.close(ec);
    });
  }
  // The flag is set under the mutex before notifying, so the wait's predicate sees it. Closing the
  // acceptor makes an accept that no client ever reached fail and return. Only then is it safe to
  // join.
  ~RawServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    boost::system::error_code ec;
    acceptor_.close(ec);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/pkg.tar.gz"; }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::thread thread_;
};

// error is filled only by the completion callback, and an empty string there means success. The
// outer optional of announced says whether started ran at all; the inner one holds the length it
// was given, which can be empty. chunks sums the byte counts reported by chunk.
struct Result {
  std::optional<std::string> error;
  std::optional<std::optional<std::uint64_t>> announced;
  std::uint64_t chunks = 0;
};

class DownloadTest : public ::testing::Test {
 protected:
  // The callbacks capture r by reference. runUntil drives io_ until the completion has filled
  // r.error, so the download has ended before r is returned.
  Result download(const std::string& url, std::chrono::milliseconds idle = std::chrono::seconds(30)) {
    Result r;
    net::DownloadCallbacks callbacks;
    callbacks.started = [&](std::optional<std::uint64_t> length) { r.announced = length; };
    callbacks.chunk = [&](std::size_t n) { r.chunks += n; };
    net::downloadToFile(io_, {}, url, file_, callbacks, [&](std::string e) { r.error = std::move(e); }, idle);
    runUntil(io_, [&] { return r.error.has_value(); });
    return r;
  }
  std::string fileText() {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  asio::io_context io_;
  TempDir dir_;
  // This is initialised from dir_, which works only because dir_ is declared before it.
  std::filesystem::path file_ = dir_.path() / "pkg.part";
};

TEST_F(DownloadTest, TheBodyStreamsIntoTheFileWithItsSizeAndChunks) {
  std::string body(700'000, '\0');
  // i % 253 puts bytes 0 to 252 in a cycle that repeats every 253 positions, zero bytes included.
  // A chunk lost, repeated or written out of order therefore changes the file, and the zeros check
  // that the file is written as binary.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 253);
  TestServer server([&](const TestServer::Request& r) {
    return r.target() == "/pkg.tar.gz" ? TestServer::Reply{200, body} : TestServer::Reply{404, "no"};
  });
  auto r = download(server.origin() + "/pkg.tar.gz");
  EXPECT_EQ(*r.error, "");
  // Both optional layers must hold a value before the double dereference below.
  ASSERT_TRUE(r.announced && *r.announced);
  EXPECT_EQ(**r.announced, body.size());
  EXPECT_EQ(r.chunks, body.size());
  EXPECT_TRUE(fileText() == body);

  auto missing = download(server.origin() + "/other.tar.gz");
  EXPECT_EQ(*missing.error, "HTTP 404");
  // For the 404 the started callback never ran, so announced stays empty.
  EXPECT_FALSE(missing.announced) << "an error page is not a package";
}

TEST_F(DownloadTest, AnAnswerShorterThanAnnouncedOrThatStallsFails) {
  {
    // The server announces 100,000 bytes, sends 40,000 and closes. started still reported the
    // announced 100,000, and chunk reported only the 40,000 that arrived.
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", std::string(40'000, 'x'),
                     std::chrono::milliseconds(0));
    auto r = download(server.url());
    EXPECT_EQ(*r.error, "partial message");
    EXPECT_EQ(**r.announced, 100'000u);
    EXPECT_EQ(r.chunks, 40'000u);
  }
  {
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", std::string(10, 'x'),
                     std::chrono::seconds(20));
    // Only 10 bytes arrive, then 20 s of silence, so the 300 ms idle limit ends the download.
    // Leaving the block runs the destructor, which wakes the server thread so the test does not
    // wait out the 20 s.
    auto r = download(server.url(), std::chrono::milliseconds(300));
    EXPECT_EQ(*r.error, "the download stalled");
  }
  // A plain-text URL to a host that is not this machine fails without any server being involved.
  EXPECT_EQ(*download("http://example.org/pkg.tar.gz").error, "Plain-text connections are allowed only to this machine");
}

}  // namespace
}  // namespace vorsel
