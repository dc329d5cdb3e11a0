// The WebSocket client against a real server: frames both ways, closes from either side, TLS;
// and the keyring where one answers.
#include "net/net.h"
#include "test_loop.h"
#include "test_server.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

using testing::runUntil;
using testing::TempDir;
using testing::TestServer;

struct Recorder {
  bool opened = false;
  std::vector<std::string> messages;
  std::optional<std::string> closed;
  WebSocketHandlers handlers() {
    return {[this] { opened = true; }, [this](std::string t) { messages.push_back(std::move(t)); },
            [this](std::string reason) { closed = std::move(reason); }};
  }
};

bool echoPong(const std::string& text, std::vector<std::string>& replies) {
  if (text == "ping") replies.push_back("pong");
  if (text == "bye") return false;
  if (text.starts_with("auth ")) replies.push_back(R"({"type":"ready"})");
  return true;
}

TEST(WebSocketClientTest, FramesGoBothWaysInOrderAndTheServerCanClose) {
  boost::asio::io_context io;
  TestServer server([](const TestServer::Request&) { return TestServer::Reply{404, ""}; }, std::nullopt, echoPong);
  auto client = net::makeWebSocketClient(io);
  Recorder r;
  auto socket = client->connect("ws://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/realtime", r.handlers());
  runUntil(io, [&] { return r.opened; });
  socket->send("auth token");
  socket->send("ping");
  socket->send("ping");
  runUntil(io, [&] { return r.messages.size() == 3; });
  EXPECT_EQ(r.messages, (std::vector<std::string>{R"({"type":"ready"})", "pong", "pong"}));
  socket->send("bye");
  runUntil(io, [&] { return r.closed.has_value(); });
}

TEST(WebSocketClientTest, AfterTheOwnerClosesNothingIsReported) {
  boost::asio::io_context io;
  TestServer server([](const TestServer::Request&) { return TestServer::Reply{404, ""}; }, std::nullopt, echoPong);
  auto client = net::makeWebSocketClient(io);
  Recorder r;
  auto socket = client->connect("ws://127.0.0.1:" + std::to_string(server.port()) + "/", r.handlers());
  runUntil(io, [&] { return r.opened; });
  socket->send("ping");
  socket->close();
  io.restart();
  io.run_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(r.closed);
  EXPECT_TRUE(r.messages.empty());
}

TEST(WebSocketClientTest, FailuresToConnectAreReportedAsACloseOnly) {
  boost::asio::io_context io;
  auto client = net::makeWebSocketClient(io);
  unsigned short port;
  {
    TestServer gone([](const TestServer::Request&) { return TestServer::Reply{}; });
    port = gone.port();
  }
  for (std::string url : {"ws://127.0.0.1:" + std::to_string(port) + "/", std::string("ws://vorsel.invalid/"),
                          std::string("http://127.0.0.1/")}) {
    SCOPED_TRACE(url);
    Recorder r;
    auto socket = client->connect(url, r.handlers());
    runUntil(io, [&] { return r.closed.has_value(); });
    EXPECT_FALSE(r.opened);
  }
  // A server that answers the upgrade with a plain 404.
  TestServer plain([](const TestServer::Request&) { return TestServer::Reply{404, ""}; });
  Recorder r;
  auto socket = client->connect("ws://127.0.0.1:" + std::to_string(plain.port()) + "/", r.handlers());
  runUntil(io, [&] { return r.closed.has_value(); });
  EXPECT_FALSE(r.opened);
}

TEST(WebSocketClientTest, SecureSocketsVerifyTheServer) {
  TempDir dir;
  auto cert = testing::makeCertificate(dir.path(), "localhost");
  if (!cert) GTEST_SKIP() << "the openssl tool is not available";
  boost::asio::io_context io;
  TestServer server([](const TestServer::Request&) { return TestServer::Reply{404, ""}; }, cert, echoPong);
  std::string url = "wss://localhost:" + std::to_string(server.port()) + "/api/v1/realtime";

  Recorder refused;
  auto untrusted = net::makeWebSocketClient(io)->connect(url, refused.handlers());
  runUntil(io, [&] { return refused.closed.has_value(); });
  EXPECT_FALSE(refused.opened);

  net::NetOptions options;
  options.extraCaFile = cert->certificate;
  Recorder r;
  auto socket = net::makeWebSocketClient(io, options)->connect(url, r.handlers());
  runUntil(io, [&] { return r.opened; });
  socket->send("ping");
  runUntil(io, [&] { return !r.messages.empty(); });
  EXPECT_EQ(r.messages.front(), "pong");
}

TEST(KeyringTokenStore, KeepsTheTokenWhereAKeyringAnswers) {
  auto keyring = net::openKeyringTokenStore();
  if (!keyring) GTEST_SKIP() << "no keyring answers on this machine";
  auto previous = keyring->get();
  ASSERT_TRUE(keyring->set("vorsel-test-token"));
  EXPECT_EQ(net::openKeyringTokenStore()->get(), "vorsel-test-token");
  keyring->remove();
  EXPECT_FALSE(net::openKeyringTokenStore()->get());
  if (previous) keyring->set(*previous);
}

}  // namespace
}  // namespace vorsel
