/*
 * Implements HttpClient with Beast, using one Call object per request and a pool of kept-alive
 * connections. BeastHttpClient parses the address and starts a Call. The Call takes an idle
 * connection for the endpoint's key, or else resolves, connects and, for TLS, handshakes. It then
 * writes and reads in small steps while a timer watches for progress. On a successful keep-alive
 * answer the connection goes back into the client's idle_ map. Every outcome reaches the caller
 * through a posted completion.
 */
#include "endpoint.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

#include <deque>
#include <map>
#include <variant>

namespace vorsel::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// One connection to an origin, plain or TLS.
struct Connection {
  // The alternative is chosen at construction and never changes, so std::visit below always finds
  // the right stream type.
  std::variant<PlainStream, TlsStream> stream;
  beast::flat_buffer buffer;
  // Set only by keepIdle; takeIdle compares it with options().idleLifetime.
  std::chrono::steady_clock::time_point idleSince;

  explicit Connection(asio::io_context& loop) : stream(std::in_place_type<PlainStream>, loop) {}
  Connection(asio::io_context& loop, asio::ssl::context& tls) : stream(std::in_place_type<TlsStream>, loop, tls) {}

  PlainStream& lowest() {
    return std::visit([](auto& s) -> PlainStream& { return beast::get_lowest_layer(s); }, stream);
  }
};

std::string lowerCase(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps bytes above 127 valid input for std::tolower.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

class BeastHttpClient;

// One call: resolve, connect, handshake, write, read. The call is aborted once nothing has moved
// for the request's time-out: setting up the connection must finish within it, and afterwards
// every chunk written or read starts it over, so a long answer on a slow link still arrives.
class Call : public std::enable_shared_from_this<Call> {
 public:
  Call(std::shared_ptr<BeastHttpClient> client, Endpoint endpoint, HttpRequest request, HttpClient::Done done);
  void start();

 private:
  void connectFresh();
  void onResolved(const boost::system::error_code& ec, tcp::resolver::results_type results);
  void onConnected(const boost::system::error_code& ec);
  void send();
  void onWritten(const boost::system::error_code& ec);
  void writeSome();
  void readSome();
  void onRead(const boost::system::error_code& ec);
  void watch();
  void moved() { lastProgress_ = std::chrono::steady_clock::now(); }
  void fail(std::string message);
  void finish(HttpOutcome outcome);

  // The shared pointer keeps the client and its idle pool alive for as long as any Call is
  // pending.
  std::shared_ptr<BeastHttpClient> client_;
  Endpoint endpoint_;
  HttpRequest request_;
  HttpClient::Done done_;
  tcp::resolver resolver_;
  asio::steady_timer deadline_;
  // Owned by the Call while in use; onRead hands it back to the pool, and connectFresh replaces
  // it, destroying the old one.
  std::unique_ptr<Connection> connection_;
  http::request<http::string_body> wire_;
  // Both are optional so a retry can emplace new ones and start from the first byte again.
  std::optional<http::request_serializer<http::string_body>> serializer_;
  std::optional<http::response_parser<http::string_body>> parser_;
  std::chrono::steady_clock::time_point lastProgress_;
  // True only for a pooled connection; connectFresh clears it, so a request is retried at most
  // once.
  bool reused_ = false;
  bool finished_ = false;
  // Set by the watchdog so a connection that timed out is never returned to the pool.
  bool timedOut_ = false;
};

class BeastHttpClient final : public HttpClient, public std::enable_shared_from_this<BeastHttpClient> {
 public:
  BeastHttpClient(asio::io_context& loop, NetOptions options)
      : loop_(loop), options_(std::move(options)), tls_(makeTlsContext(options_)) {}

  void send(HttpRequest request, Done done) override {
    std::string reason;
    auto endpoint = parseEndpoint(request.url, false, options_, reason);
    if (!endpoint) {
      asio::post(loop_, [done = std::move(done), reason] { done(HttpOutcome::failure(reason)); });
      return;
    }
    std::make_shared<Call>(shared_from_this(), std::move(*endpoint), std::move(request), std::move(done))->start();
  }

  asio::io_context& loop() { return loop_; }
  const NetOptions& options() const { return options_; }
  asio::ssl::context& tls() { return *tls_; }

  // Takes from the back, the most recently returned connection. Each entry it looks at is popped,
  // so expired ones are destroyed here and never seen again.
  std::unique_ptr<Connection> takeIdle(const std::string& key) {
    auto it = idle_.find(key);
    if (it == idle_.end()) return nullptr;
    auto now = std::chrono::steady_clock::now();
    while (!it->second.empty()) {
      std::unique_ptr<Connection> c = std::move(it->second.back());
      it->second.pop_back();
      if (now - c->idleSince < options_.idleLifetime) return c;
    }
    return nullptr;
  }

  // The oldest entries are dropped from the front once the limit is passed: with a limit of 2, [a,
  // b] plus c becomes [b, c]. With a limit of 0 a returned connection is destroyed at once.
  void keepIdle(const std::string& key, std::unique_ptr<Connection> c) {
    auto& list = idle_[key];
    c->idleSince = std::chrono::steady_clock::now();
    list.push_back(std::move(c));
    while (list.size() > options_.maxIdlePerOrigin) list.pop_front();
  }

 private:
  asio::io_context& loop_;
  NetOptions options_;
  std::shared_ptr<asio::ssl::context> tls_;
  std::map<std::string, std::deque<std::unique_ptr<Connection>>> idle_;
};

Call::Call(std::shared_ptr<BeastHttpClient> client, Endpoint endpoint, HttpRequest request, HttpClient::Done done)
    : client_(std::move(client)),
      endpoint_(std::move(endpoint)),
      request_(std::move(request)),
      done_(std::move(done)),
      resolver_(client_->loop()),
      deadline_(client_->loop()) {}

void Call::start() {
  // The watchdog counts from now, so resolving, connecting and the handshake all share the first
  // time-out period.
  moved();
  watch();

  wire_.method_string(request_.method);
  wire_.target(endpoint_.target);
  wire_.version(11);
  wire_.set(http::field::host, endpoint_.hostHeader());
  wire_.set(http::field::user_agent, client_->options().userAgent);
  // set replaces an existing field, so caller headers override the Host and User-Agent set just
  // above.
  for (const auto& [name, value] : request_.headers) wire_.set(name, value);
  // prepare_payload adds Content-Length, so a POST with an empty body still sends "Content-Length:
  // 0".
  if (!request_.body.empty() || request_.method == "POST" || request_.method == "PUT" || request_.method == "PATCH") {
    wire_.body() = request_.body;
    wire_.prepare_payload();
  }
  wire_.keep_alive(true);

  connection_ = client_->takeIdle(endpoint_.key());
  if (connection_) {
    reused_ = true;
    send();
  } else {
    connectFresh();
  }
}

// Wakes when the time-out after the last progress has passed; aborts unless something moved since.
void Call::watch() {
  // Example with a 10 s time-out: progress at t=4 wakes the timer at t=10, finds now < 14, and
  // re-arms for t=14.
  deadline_.expires_at(lastProgress_ + request_.timeout);
  deadline_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    // finish cancels the timer, which arrives here as an error and stops the loop.
    if (ec || self->finished_) return;
    if (std::chrono::steady_clock::now() < self->lastProgress_ + self->request_.timeout) return self->watch();
    self->timedOut_ = true;
    // Cancelling and closing make the pending operations complete with errors. Their handlers see
    // finished_ and return, so only the time-out outcome is reported.
    self->resolver_.cancel();
    if (self->connection_) {
      boost::system::error_code ignored;
      self->connection_->lowest().socket().close(ignored);
    }
    HttpOutcome outcome = HttpOutcome::failure("Request timed out");
    outcome.timedOut = true;
    self->finish(std::move(outcome));
  });
}

void Call::connectFresh() {
  reused_ = false;
  // Any connection_ held from a failed reuse is destroyed by this assignment.
  if (endpoint_.secure)
    connection_ = std::make_unique<Connection>(client_->loop(), client_->tls());
  else
    connection_ = std::make_unique<Connection>(client_->loop());
  resolver_.async_resolve(endpoint_.host, endpoint_.port,
                          [self = shared_from_this()](const boost::system::error_code& ec,
                                                      tcp::resolver::results_type results) {
                            self->onResolved(ec, std::move(results));
                          });
}

void Call::onResolved(const boost::system::error_code& ec, tcp::resolver::results_type results) {
  if (finished_) return;
  if (ec) return fail(ec.message());
  connection_->lowest().async_connect(results, [self = shared_from_this()](const boost::system::error_code& ec,
                                                                         const tcp::endpoint&) {
    self->onConnected(ec);
  });
}

void Call::onConnected(const boost::system::error_code& ec) {
  if (finished_) return;
  if (ec) return fail(ec.message());
  boost::system::error_code ignored;
  // Disables Nagle so a small request is sent without waiting to be batched.
  connection_->lowest().socket().set_option(tcp::no_delay(true), ignored);
  auto* tls = std::get_if<TlsStream>(&connection_->stream);
  if (!tls) return send();
  // SNI must be set before the handshake so the server can pick its certificate. The verify
  // callback then matches that certificate against the same host name.
  if (!SSL_set_tlsext_host_name(tls->native_handle(), endpoint_.host.c_str()))
    return fail("Cannot set the TLS server name");
  tls->set_verify_mode(asio::ssl::verify_peer);
  tls->set_verify_callback(asio::ssl::host_name_verification(endpoint_.host));
  tls->async_handshake(asio::ssl::stream_base::client, [self = shared_from_this()](const boost::system::error_code& ec) {
    if (self->finished_) return;
    if (ec) return self->fail(ec.message());
    self->send();
  });
}

void Call::send() {
  moved();
  // The serializer is rebuilt on each send, so a retry on a fresh connection writes the whole
  // request again.
  serializer_.emplace(wire_);
  writeSome();
}

void Call::writeSome() {
  auto self = shared_from_this();
  std::visit(
      [&](auto& stream) {
        http::async_write_some(stream, *serializer_, [self](const boost::system::error_code& ec, std::size_t n) {
          if (self->finished_) return;
          // Only an operation that moved bytes counts as progress for the watchdog.
          if (!ec && n > 0) self->moved();
          // Writes repeat until the serializer reports the whole request sent; an error or
          // completion goes to onWritten.
          if (!ec && !self->serializer_->is_done()) return self->writeSome();
          self->onWritten(ec);
        });
      },
      connection_->stream);
}

void Call::onWritten(const boost::system::error_code& ec) {
  if (finished_) return;
  if (ec) {
    // A kept-alive connection the server closed meanwhile: try once on a fresh one.
    if (reused_) return connectFresh();
    return fail(ec.message());
  }
  parser_.emplace();
  // The answer is read into a string, so its size is capped by the option.
  parser_->body_limit(client_->options().maxResponseBytes);
  readSome();
}

void Call::readSome() {
  auto self = shared_from_this();
  std::visit(
      [&](auto& stream) {
        http::async_read_some(stream, connection_->buffer, *parser_,
                              [self](const boost::system::error_code& ec, std::size_t n) {
                                if (self->finished_) return;
                                if (!ec && n > 0) self->moved();
                                if (!ec && !self->parser_->is_done()) return self->readSome();
                                self->onRead(ec);
                              });
      },
      connection_->stream);
}

void Call::onRead(const boost::system::error_code& ec) {
  if (finished_) return;
  if (ec) {
    // A retry is safe only when the server closed before sending any byte of the answer, as a
    // kept-alive connection closed by the server while idle does.
    bool nothingRead = !parser_ || !parser_->got_some();
    if (reused_ && nothingRead &&
        (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe)) {
      return connectFresh();
    }
    return fail(ec.message());
  }
  auto message = parser_->release();
  HttpResponse response;
  response.status = static_cast<int>(message.result_int());
  for (const auto& field : message) response.headers.emplace_back(lowerCase(field.name_string()), std::string(field.value()));
  response.body = std::move(message.body());
  // The connection is pooled only when the server allowed keep-alive; otherwise it is destroyed
  // with the Call.
  bool keep = message.keep_alive() && !timedOut_;
  if (keep) {
    // Clearing the read buffer keeps leftover bytes from being taken as the start of the next
    // answer.
    connection_->buffer.clear();
    client_->keepIdle(endpoint_.key(), std::move(connection_));
  }
  finish(HttpOutcome::of(std::move(response)));
}

void Call::fail(std::string message) {
  if (connection_) {
    boost::system::error_code ignored;
    // The closed connection is destroyed with the Call and is never pooled.
    connection_->lowest().socket().close(ignored);
  }
  finish(HttpOutcome::failure(std::move(message)));
}

void Call::finish(HttpOutcome outcome) {
  if (finished_) return;
  finished_ = true;
  // Stops the watchdog; its handler then sees operation_aborted and returns.
  deadline_.cancel();
  // Completions never run inside the operation that produced them.
  asio::post(client_->loop(), [done = std::move(done_), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
}

}  // namespace

std::shared_ptr<HttpClient> makeHttpClient(asio::io_context& loop, NetOptions options) {
  // Must be held by a shared pointer, since send calls shared_from_this.
  return std::make_shared<BeastHttpClient>(loop, std::move(options));
}

}  // namespace vorsel::net
