/*
 * Implements the WebSocket client with Beast: a Session runs resolve, connect, optional TLS
 * handshake and upgrade, then a read loop and a queued write loop. A Handle owns the Session on
 * behalf of the caller and closes it when dropped. A Refused object stands in for an address that
 * does not parse and reports the close from the loop. The flags open_, writing_, stopped_ and
 * reported_ decide which handlers may still run and whether closing sends a close frame or just
 * drops the socket.
 */
#include "endpoint.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

#include <deque>

namespace vorsel::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// A peer that stops answering is dropped after this long; Beast pings it at half of it.
constexpr auto kIdleTimeout = std::chrono::seconds(60);

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(asio::io_context& loop, std::shared_ptr<asio::ssl::context> tls, Endpoint endpoint,
          WebSocketHandlers handlers, const NetOptions& options)
      : loop_(loop),
        tls_(std::move(tls)),
        endpoint_(std::move(endpoint)),
        handlers_(std::move(handlers)),
        resolver_(loop),
        connectTimeout_(options.connectTimeout),
        userAgent_(options.userAgent) {
    // Exactly one of the two streams exists, and lowest and withWs choose by which pointer is set.
    if (endpoint_.secure)
      tlsWs_ = std::make_unique<TlsWs>(loop, *tls_);
    else
      plainWs_ = std::make_unique<PlainWs>(loop);
  }

  void start() {
    // This deadline is not reset until upgraded, so connect, TLS handshake and upgrade must all
    // finish within connectTimeout_.
    lowest().expires_after(connectTimeout_);
    resolver_.async_resolve(endpoint_.host, endpoint_.port,
                            [self = shared_from_this()](const boost::system::error_code& ec,
                                                        tcp::resolver::results_type results) {
                              if (self->stopped_) return;
                              if (ec) return self->finish(ec.message());
                              self->lowest().async_connect(results, [self](const boost::system::error_code& ec,
                                                                         const tcp::endpoint&) {
                                self->connected(ec);
                              });
                            });
  }

  void send(std::string text) {
    // Text sent before the upgrade finishes or after a stop is dropped without notice.
    if (!open_ || stopped_) return;
    queue_.push_back(std::move(text));
    // Only one write runs at a time; writeNext drains the queue.
    if (!writing_) writeNext();
  }

  // The owner is done: no handler runs from here on.
  void close() {
    if (stopped_) return;
    stopped_ = true;
    handlers_ = {};
    resolver_.cancel();
    // A close frame is sent only when no write is pending. With a write in flight, the socket is
    // closed here, and the write's completion sees stopped_ and closes it again.
    if (open_ && !writing_) {
      open_ = false;
      auto self = shared_from_this();
      withWs(
          [&](auto& ws) {
            ws.async_close(websocket::close_code::normal, [self](const boost::system::error_code&) {
              boost::system::error_code ignored;
              self->lowest().socket().close(ignored);
            });
          });
    } else {
      boost::system::error_code ignored;
      lowest().socket().close(ignored);
    }
  }

 private:
  beast::tcp_stream& lowest() {
    // Falls back to tlsWs_ whenever plainWs_ is null, relying on the constructor having created
    // one of them.
    return plainWs_ ? beast::get_lowest_layer(*plainWs_) : beast::get_lowest_layer(*tlsWs_);
  }
  template <class F>
  void withWs(F&& f) {
    if (plainWs_)
      f(*plainWs_);
    else
      f(*tlsWs_);
  }

  void connected(const boost::system::error_code& ec) {
    if (stopped_) return;
    if (ec) return finish(ec.message());
    boost::system::error_code ignored;
    lowest().socket().set_option(tcp::no_delay(true), ignored);
    if (tlsWs_) {
      auto& stream = tlsWs_->next_layer();
      if (!SSL_set_tlsext_host_name(stream.native_handle(), endpoint_.host.c_str()))
        return finish("Cannot set the TLS server name");
      stream.set_verify_mode(asio::ssl::verify_peer);
      stream.set_verify_callback(asio::ssl::host_name_verification(endpoint_.host));
      stream.async_handshake(asio::ssl::stream_base::client, [self = shared_from_this()](const boost::system::error_code& ec) {
        if (self->stopped_) return;
        if (ec) return self->finish(ec.message());
        self->upgrade();
      });
      return;
    }
    upgrade();
  }

  void upgrade() {
    auto self = shared_from_this();
    withWs(
        [&](auto& ws) {
          // The decorator adds User-Agent to the upgrade request Beast builds.
          ws.set_option(websocket::stream_base::decorator([agent = userAgent_](websocket::request_type& req) {
            req.set(beast::http::field::user_agent, agent);
          }));
          ws.async_handshake(endpoint_.hostHeader(), endpoint_.target, [self](const boost::system::error_code& ec) {
            self->upgraded(ec);
          });
        });
  }

  void upgraded(const boost::system::error_code& ec) {
    if (stopped_) return;
    if (ec) return finish(ec.message());
    // From here the websocket's own timeouts below take over from the stream's timer.
    lowest().expires_never();
    withWs(
        [&](auto& ws) {
          websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
          timeouts.idle_timeout = kIdleTimeout;
          timeouts.keep_alive_pings = true;
          ws.set_option(timeouts);
          // Every frame written is sent as text.
          ws.text(true);
        });
    open_ = true;
    if (handlers_.opened) handlers_.opened();
    readNext();
  }

  void readNext() {
    if (stopped_) return;
    auto self = shared_from_this();
    withWs(
        [&](auto& ws) {
          ws.async_read(buffer_, [self](const boost::system::error_code& ec, std::size_t) {
            if (self->stopped_) return;
            // A normal close by the peer is reported with the reason "closed".
            if (ec) return self->finish(ec == websocket::error::closed ? "closed" : ec.message());
            std::string text = beast::buffers_to_string(self->buffer_.data());
            // The whole buffer is consumed so the next message starts empty.
            self->buffer_.consume(self->buffer_.size());
            if (self->handlers_.message) self->handlers_.message(std::move(text));
            self->readNext();
          });
        });
  }

  void writeNext() {
    if (queue_.empty() || stopped_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    auto self = shared_from_this();
    withWs(
        [&](auto& ws) {
          // The string stays at the queue front until its write completes, and deque push_back
          // keeps existing elements in place, so the buffer stays valid while send appends.
          ws.async_write(asio::buffer(queue_.front()), [self](const boost::system::error_code& ec, std::size_t) {
            self->queue_.pop_front();
            self->writing_ = false;
            if (self->stopped_) {
              boost::system::error_code ignored;
              self->lowest().socket().close(ignored);
              return;
            }
            if (ec) return self->finish(ec.message());
            self->writeNext();
          });
        });
  }

  void finish(std::string reason) {
    // Reports at most once; close clears the handlers before setting stopped_, so a session closed
    // by its owner reports nothing.
    if (reported_) return;
    reported_ = true;
    open_ = false;
    boost::system::error_code ignored;
    lowest().socket().close(ignored);
    // The closed handler is moved out before the handlers are cleared, so it can still run after
    // every other handler is gone.
    auto closed = std::move(handlers_.closed);
    handlers_ = {};
    stopped_ = true;
    if (closed) closed(std::move(reason));
  }

  asio::io_context& loop_;
  std::shared_ptr<asio::ssl::context> tls_;
  Endpoint endpoint_;
  WebSocketHandlers handlers_;
  tcp::resolver resolver_;
  std::chrono::milliseconds connectTimeout_;
  std::string userAgent_;
  std::unique_ptr<PlainWs> plainWs_;
  std::unique_ptr<TlsWs> tlsWs_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  bool open_ = false;
  bool writing_ = false;
  bool stopped_ = false;
  bool reported_ = false;
};

// What the owner holds: dropping it closes the socket.
class Handle final : public WebSocket {
 public:
  explicit Handle(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  // Pending operations hold their own shared pointer to the Session, so it lives until they
  // complete even after the Handle is gone.
  ~Handle() override { session_->close(); }
  void send(std::string text) override { session_->send(std::move(text)); }
  void close() override { session_->close(); }

 private:
  std::shared_ptr<Session> session_;
};

// A socket that could not even start: reports its close from the loop.
class Refused final : public WebSocket {
 public:
  void send(std::string) override {}
  // The flag is shared with the posted task, so closing before the loop runs suppresses the closed
  // handler.
  void close() override { *cancelled_ = true; }
  std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

class BeastWebSocketClient final : public WebSocketClient {
 public:
  BeastWebSocketClient(asio::io_context& loop, NetOptions options)
      : loop_(loop), options_(std::move(options)), tls_(makeTlsContext(options_)) {}

  std::shared_ptr<WebSocket> connect(std::string url, WebSocketHandlers handlers) override {
    std::string reason;
    auto endpoint = parseEndpoint(url, true, options_, reason);
    if (!endpoint) {
      auto refused = std::make_shared<Refused>();
      // Posting means the closed handler runs only after connect has returned its object to the
      // caller.
      asio::post(loop_, [cancelled = refused->cancelled_, closed = std::move(handlers.closed), reason] {
        if (!*cancelled && closed) closed(reason);
      });
      return refused;
    }
    // Every session shares this client's one TLS context; a plain session carries it but never
    // uses it.
    auto session = std::make_shared<Session>(loop_, tls_, std::move(*endpoint), std::move(handlers), options_);
    session->start();
    return std::make_shared<Handle>(session);
  }

 private:
  asio::io_context& loop_;
  NetOptions options_;
  std::shared_ptr<asio::ssl::context> tls_;
};

}  // namespace

std::shared_ptr<WebSocketClient> makeWebSocketClient(asio::io_context& loop, NetOptions options) {
  return std::make_shared<BeastWebSocketClient>(loop, std::move(options));
}

}  // namespace vorsel::net
