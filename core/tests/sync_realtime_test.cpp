// The realtime channel: authentication, frames, pings, the reconnect schedule and the poll.
#include "sync/realtime.h"

#include <gtest/gtest.h>

#include <deque>

namespace vorsel {
namespace {

// Sockets the test opens, feeds and drops by hand.
class HandSockets final : public WebSocketClient {
 public:
  // Keeps the handlers the channel passed to connect, so the test can raise open, message and
  // close events, and records everything the channel sends.
  struct Socket final : WebSocket {
    WebSocketHandlers handlers;
    std::vector<std::string> sent;
    bool closedByOwner = false;
    void send(std::string text) override { sent.push_back(std::move(text)); }
    void close() override { closedByOwner = true; }
  };

  // Each connect records its url and makes a new socket, so urls.size() counts connection
  // attempts.
  std::shared_ptr<WebSocket> connect(std::string url, WebSocketHandlers handlers) override {
    urls.push_back(url);
    auto s = std::make_shared<Socket>();
    s->handlers = std::move(handlers);
    sockets.push_back(s);
    return s;
  }

  // open, frame and drop act on the most recent socket only.
  Socket& last() { return *sockets.back(); }
  void open() { last().handlers.opened(); }
  void frame(const std::string& text) { last().handlers.message(text); }
  void drop() { last().handlers.closed("gone"); }

  std::vector<std::string> urls;
  std::vector<std::shared_ptr<Socket>> sockets;
};

class RealtimeTest : public ::testing::Test {
 protected:
  // Wires the channel to the hand sockets, the manual clock and scheduler, and test-controlled
  // random, token and visibility. Every action appends a line to events_ so tests can compare the
  // exact sequence. start() opens the first connection.
  void SetUp() override {
    RealtimeOptions o;
    o.url = "wss://vorsel.test/api/v1/realtime";
    o.client = sockets_;
    o.scheduler = &scheduler_;
    o.clock = &clock_;
    o.random = [this] { return random_; };
    o.token = [this] { return token_; };
    o.hidden = [this] { return hidden_; };
    o.actions.ready = [this] { events_.push_back("ready"); };
    o.actions.poke = [this](const std::string& w, std::int64_t v) {
      events_.push_back("poke " + w + " " + std::to_string(v));
    };
    o.actions.appearance = [this] { events_.push_back("appearance"); };
    o.actions.poll = [this] { events_.push_back("poll"); };
    channel_ = RealtimeChannel::create(std::move(o));
    channel_->start();
  }

  ManualClock clock_{1'000'000};
  ManualScheduler scheduler_{clock_};
  std::shared_ptr<HandSockets> sockets_ = std::make_shared<HandSockets>();
  // A value near 1 puts each reconnect delay at the top of its range, which is its base.
  double random_ = 0.999999;
  std::optional<std::string> token_ = "secret-token";
  bool hidden_ = false;
  std::vector<std::string> events_;
  std::shared_ptr<RealtimeChannel> channel_;
};

TEST_F(RealtimeTest, AuthenticatesPingsAndReadsTheThreeMessages) {
  ASSERT_EQ(sockets_->urls, (std::vector<std::string>{"wss://vorsel.test/api/v1/realtime"}));
  sockets_->open();
  // On open the token goes out first as an auth message.
  EXPECT_EQ(sockets_->last().sent, (std::vector<std::string>{"auth secret-token"}));
  sockets_->frame(R"({"type":"ready"})");
  sockets_->frame(R"({"type":"poke","workspaceId":"w1","version":42})");
  sockets_->frame(R"({"type":"appearance"})");
  sockets_->frame("pong");
  sockets_->frame("not json");
  sockets_->frame(R"({"type":"unknown"})");
  sockets_->frame(R"({"type":"poke","workspaceId":"w1"})");
  // Pong, bad JSON, an unknown type and a poke without a version produce no event.
  EXPECT_EQ(events_, (std::vector<std::string>{"ready", "poke w1 42", "appearance"}));
  EXPECT_TRUE(channel_->ready());

  scheduler_.advance(25'000);
  scheduler_.advance(25'000);
  // A ping goes out every 25 s after the auth message.
  EXPECT_EQ(sockets_->last().sent, (std::vector<std::string>{"auth secret-token", "ping", "ping"}));
}

TEST_F(RealtimeTest, NoTokenNoAuthFrame) {
  token_.reset();
  sockets_->drop();
  // With random near 1 the first reconnect comes after about 1 000 ms.
  scheduler_.advance(1'000);
  sockets_->open();
  // With no token, nothing is sent on the reconnected socket when it opens.
  EXPECT_TRUE(sockets_->last().sent.empty());
}

TEST_F(RealtimeTest, ReconnectsOnAScheduleThatSlowsToMinutesOnTheSeventhAttempt) {
  // Each delay lies in [half, whole) of its base; at the top of the random range it is the base.
  const std::int64_t bases[] = {1'000, 2'000, 4'000, 8'000, 16'000, 30'000, 600'000, 600'000};
  for (std::size_t attempt = 0; attempt < std::size(bases); ++attempt) {
    SCOPED_TRACE(attempt);
    std::size_t before = sockets_->urls.size();
    sockets_->drop();
    EXPECT_FALSE(channel_->ready());
    EXPECT_NEAR(static_cast<double>(reconnectDelayMs(static_cast<int>(attempt), random_)),
                static_cast<double>(bases[attempt]), 1.0);
    EXPECT_GE(reconnectDelayMs(static_cast<int>(attempt), 0), bases[attempt] / 2);
    // Stopping one ms short shows the timer does not fire early. The last ms opens the new socket.
    scheduler_.advance(reconnectDelayMs(static_cast<int>(attempt), random_) - 1);
    EXPECT_EQ(sockets_->urls.size(), before) << "not before its time";
    scheduler_.advance(1);
    EXPECT_EQ(sockets_->urls.size(), before + 1);
  }
  // The seventh reconnect in a row waits five to ten minutes.
  EXPECT_EQ(reconnectDelayMs(6, 0), 300'000);
  EXPECT_GE(reconnectDelayMs(6, 0.999999), 599'999);

  // "ready" resets the count.
  sockets_->open();
  sockets_->frame(R"({"type":"ready"})");
  EXPECT_EQ(channel_->attempt(), 0);
  sockets_->drop();
  // The drop after ready counts as attempt 1 again, so the reconnect below waits the first base,
  // about 1 000 ms.
  EXPECT_EQ(channel_->attempt(), 1);
  scheduler_.advance(999);
  std::size_t before = sockets_->urls.size();
  scheduler_.advance(1);
  EXPECT_EQ(sockets_->urls.size(), before + 1);
}

TEST_F(RealtimeTest, ThePollRunsOnlyWhileTheChannelIsNotReady) {
  // Before ready, a poll runs 30 s after start.
  scheduler_.advance(30'000);
  EXPECT_EQ(events_, (std::vector<std::string>{"poll"}));
  sockets_->open();
  sockets_->frame(R"({"type":"ready"})");
  events_.clear();
  // While the channel is ready, 90 s pass with no poll.
  scheduler_.advance(90'000);
  EXPECT_TRUE(events_.empty());
  // After the socket drops a poll runs within 30 s.
  random_ = 0.999999;
  sockets_->drop();
  scheduler_.advance(30'000);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "poll"), 1);
}

TEST_F(RealtimeTest, WhileHiddenThePollRunsAtMostEveryFiveMinutes) {
  hidden_ = true;
  scheduler_.advance(30'000);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "poll"), 1);
  // The second poll does not come until 300 000 ms after start.
  scheduler_.advance(270'000 - 1);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "poll"), 1);
  scheduler_.advance(30'001);
  // By 330 000 ms the second poll has run.
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "poll"), 2);
  hidden_ = false;
  scheduler_.advance(30'000);
  // Once visible again, the next poll follows within 30 s.
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "poll"), 3);
}

TEST_F(RealtimeTest, DisposeClosesAndNeverReconnects) {
  sockets_->open();
  channel_->dispose();
  // dispose closes the socket itself.
  EXPECT_TRUE(sockets_->last().closedByOwner);
  std::size_t count = sockets_->urls.size();
  sockets_->drop();  // a late close from the dead socket
  scheduler_.advance(3'600'000);
  EXPECT_EQ(sockets_->urls.size(), count);
  EXPECT_FALSE(scheduler_.nextDelay());
  // A close event arriving after dispose starts no reconnect and no poll for an hour, and leaves
  // no timer behind.
  EXPECT_TRUE(events_.empty());
}

TEST(RealtimeUrl, FollowsTheOriginsScheme) {
  // https maps to wss and http to ws, and a trailing slash on the origin is not doubled.
  EXPECT_EQ(realtimeUrl("https://vorsel.app"), "wss://vorsel.app/api/v1/realtime");
  EXPECT_EQ(realtimeUrl("http://127.0.0.1:8080/"), "ws://127.0.0.1:8080/api/v1/realtime");
}

}  // namespace
}  // namespace vorsel
