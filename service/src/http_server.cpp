// The network edge: a Beast listener, HTTP sessions (plain or TLS), the realtime WebSocket, and
// the Service object that owns the threads.
//
// Network threads only read and write; each request is answered on the worker pool (password
// hashing and database writes block), and the answer is written back on the connection's strand.
#include "service/service.h"

#include "api.h"
#include "context.h"
#include "crypto.h"
#include "handlers.h"
#include "sync.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <iostream>
#include <thread>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace vorsel::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
namespace json = boost::json;

namespace {

constexpr auto kRealtimeAuthTimeout = std::chrono::seconds(30);
constexpr std::size_t kRealtimeMaxMessage = 4096;
constexpr std::size_t kRealtimeMaxQueue = 256;
constexpr const char* kRealtimePath = "/api/v1/realtime";
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kMaxHeaderFields = 100;
// What a refused body may still send while its answer goes out, and for how long.
constexpr std::size_t kDrainLimit = 64u << 20;
constexpr auto kDrainTime = std::chrono::seconds(5);

// Password hashing runs on threads of its own, so calls that only read or write the database never
// wait behind it; calls beyond the threads and the queue are refused at once.
struct HashingPool {
  asio::thread_pool pool;
  std::atomic<int> taken{0};
  int capacity;
  HashingPool(int threads, int queue) : pool(static_cast<std::size_t>(threads)), capacity(threads + queue) {}
  bool tryEnter() {
    int n = taken.load();
    while (n < capacity)
      if (taken.compare_exchange_weak(n, n + 1)) return true;
    return false;
  }
  void leave() { --taken; }
};

struct Shared {
  ServiceContext& ctx;
  Api& api;
  asio::thread_pool& workers;
  HashingPool& hashing;
};

std::chrono::milliseconds ms(std::int64_t n) { return std::chrono::milliseconds(std::max<std::int64_t>(1, n)); }

void closeLayer(beast::tcp_stream& s) {
  beast::error_code ec;
  s.socket().shutdown(tcp::socket::shutdown_both, ec);
  s.socket().close(ec);
}
void closeLayer(beast::ssl_stream<beast::tcp_stream>& s) { closeLayer(beast::get_lowest_layer(s)); }

// A small error answer written straight to a socket that is about to be closed.
std::string plainRefusal(int status, std::string_view reason, std::string_view code, std::string_view message) {
  std::string body = R"({"error":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) +
                     R"(","requestId":")" + randomHex(8) + "\"}}";
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// One realtime connection: "auth " + token, then "ready"; after that "ping" is answered "pong"
// (one at a time: a ping while a pong still waits to go out adds nothing); pokes and appearance
// notices arrive through the hub. Before the token is accepted nothing else is answered, and a
// connection sending more frames than its budget is closed.
template <class Stream>
class RealtimeSession final : public RealtimeConnection,
                              public std::enable_shared_from_this<RealtimeSession<Stream>> {
 public:
  RealtimeSession(Shared shared, Stream&& stream, std::unique_ptr<ConnectionBudget::Slot> slot)
      : shared_(shared),
        ws_(std::move(stream)),
        authTimer_(ws_.get_executor()),
        slot_(std::move(slot)),
        frameTokens_(std::max(1, shared.ctx.options.realtimeFramesPerMinute)),
        frameRefillAt_(std::chrono::steady_clock::now()) {}

  ~RealtimeSession() override { shared_.ctx.hub.remove(this); }

  void start(http::request<http::string_body> req) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kRealtimeMaxMessage);
    ws_.async_accept(req, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->authTimer_.expires_after(kRealtimeAuthTimeout);
      self->authTimer_.async_wait([self](beast::error_code ec) {
        if (!ec && !self->authed_) self->close();
      });
      self->read();
    });
  }

  void send(std::string text) override {
    asio::post(ws_.get_executor(), [self = this->shared_from_this(), text = std::move(text)]() mutable {
      if (self->closing_) return;
      // A connection that stopped reading loses notices instead of growing without bound.
      if (self->queue_.size() >= kRealtimeMaxQueue) return;
      self->enqueue(std::move(text));
    });
  }

  void close() override {
    asio::post(ws_.get_executor(), [self = this->shared_from_this()] { self->closeNow(); });
  }

 private:
  void closeNow() {
    if (closing_) return;
    closing_ = true;
    authTimer_.cancel();
    ws_.async_close(websocket::close_code::policy_error, [self = this->shared_from_this()](beast::error_code) {});
  }

  // Ends a socket that spent its frame budget at once, without a closing handshake it could
  // stretch out with more frames.
  void drop() {
    closing_ = true;
    authTimer_.cancel();
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

  void read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->authTimer_.cancel();
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (!self->takeFrame()) return self->drop();
      self->onMessage(text);
      if (!self->closing_) self->read();
    });
  }

  // The frame budget: a bucket of a minute's frames, refilled continuously.
  bool takeFrame() {
    const int perMinute = std::max(1, shared_.ctx.options.realtimeFramesPerMinute);
    auto now = std::chrono::steady_clock::now();
    double elapsedMs = std::chrono::duration<double, std::milli>(now - frameRefillAt_).count();
    frameRefillAt_ = now;
    frameTokens_ = std::min<double>(perMinute, frameTokens_ + elapsedMs * perMinute / 60000.0);
    if (frameTokens_ < 1.0) return false;
    frameTokens_ -= 1.0;
    return true;
  }

  void onMessage(const std::string& text) {
    if (text == "ping") {
      if (!authed_ || pongWaiting_) return;
      pongWaiting_ = true;
      enqueue("pong");
      return;
    }
    constexpr std::string_view kAuth = "auth ";
    if (text.rfind(kAuth, 0) != 0 || authed_ || authPending_) return;
    authPending_ = true;
    std::string token = text.substr(kAuth.size());
    asio::post(shared_.workers, [self = this->shared_from_this(), token = std::move(token)] {
      std::optional<Caller> caller;
      try {
        caller = findSession(self->shared_.ctx, token);
      } catch (const std::exception& e) {
        std::cerr << "realtime auth failed: " << e.what() << "\n";
      }
      asio::post(self->ws_.get_executor(), [self, caller] {
        self->authPending_ = false;
        if (!caller) return self->closeNow();
        self->authed_ = true;
        self->authTimer_.cancel();
        // Signed in: the socket answers to its account now, not to its address.
        if (self->slot_) self->slot_->leaveAddress();
        self->shared_.ctx.hub.add(caller->userId, caller->tokenHash, self);
        self->enqueue(R"({"type":"ready"})");
      });
    });
  }

  void enqueue(std::string text) {
    if (closing_) return;
    queue_.push_back(std::move(text));
    if (queue_.size() == 1) writeNext();
  }

  void writeNext() {
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (self->queue_.front() == "pong") self->pongWaiting_ = false;
      self->queue_.pop_front();
      if (!self->queue_.empty() && !self->closing_) self->writeNext();
    });
  }

  Shared shared_;
  websocket::stream<Stream> ws_;
  asio::steady_timer authTimer_;
  std::unique_ptr<ConnectionBudget::Slot> slot_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  double frameTokens_;
  std::chrono::steady_clock::time_point frameRefillAt_;
  bool authed_ = false;
  bool authPending_ = false;
  bool pongWaiting_ = false;
  bool closing_ = false;
};

// One HTTP connection. The header has to arrive whole within the header time-out (a connection
// kept alive may first wait for its next request); then the call is checked from its header alone:
// the address's budget, the caller's source, the bearer token of a call that needs a session and
// the room for its body. Only then is the body read, in windows that each must bring a minimum of
// bytes; the answer is written the same way.
template <class Stream>
class HttpSession final : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Shared shared, Stream&& stream, std::string remote, std::unique_ptr<ConnectionBudget::Slot> slot)
      : shared_(shared),
        stream_(std::move(stream)),
        remote_(std::move(remote)),
        addressKey_(addressKey(remote_)),
        slot_(std::move(slot)) {
    const auto& o = shared_.ctx.options;
    windowBytes_ = static_cast<std::size_t>(std::max<std::int64_t>(1, o.minTransferRate * o.transferTimeoutMs / 1000));
  }

  void start() {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      readRequest(true);
    } else {
      beast::get_lowest_layer(stream_).expires_after(ms(shared_.ctx.options.headerTimeoutMs));
      stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
        if (!ec) self->readRequest(true);
      });
    }
  }

 private:
  auto& lowest() { return beast::get_lowest_layer(stream_); }

  void readRequest(bool fresh) {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The limit for the body is chosen per call once the header is known.
    parser_->body_limit(boost::none);
    drain_ = false;
    request_ = std::make_shared<HttpRequest>();
    if (fresh || buffer_.size() > 0) return readHeader();
    // Kept alive: wait for the first byte of the next request, then give its header the usual time.
    lowest().expires_after(ms(shared_.ctx.options.keepAliveMs));
    stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->fail();
      self->buffer_.commit(n);
      self->readHeader();
    });
  }

  void readHeader() {
    lowest().expires_after(ms(shared_.ctx.options.headerTimeoutMs));
    http::async_read_header(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->headerFailed(ec);
      self->onHeader();
    });
  }

  // A header that cannot be read as one is answered with its status when it is the sender's
  // fault, then the connection closes; a time-out or a closed connection just ends it.
  void headerFailed(beast::error_code ec) {
    if (ec.category() != http::make_error_code(http::error::bad_method).category() || ec == http::error::end_of_stream ||
        ec == http::error::partial_message)
      return fail();
    if (ec == http::error::header_limit)
      return refuse(VorselError(codes::kValidation, "Request header is too large"), 431, false);
    if (ec == http::error::bad_content_length && contentLengthIsNumber())
      return refuse(VorselError(codes::kPayloadTooLarge, "Request body is too large"), 413, false);
    refuse(VorselError(codes::kValidation, "Malformed request"), 400, false);
  }

  // Whether the unread header's Content-Length is all digits (too large to count, then).
  bool contentLengthIsNumber() const {
    std::string text = beast::buffers_to_string(buffer_.data());
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    // The parser stops at the field it refused, so that field may lead what is left.
    constexpr std::string_view kName = "content-length:";
    std::size_t at = text.rfind(kName, 0) == 0 ? 0 : text.find("\n" + std::string(kName));
    if (at == std::string::npos) return false;
    std::size_t i = at + kName.size() + (text[at] == '\n' ? 1 : 0);
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    return digits > 0 && (i == text.size() || text[i] == '\r' || text[i] == ' ' || text[i] == '\t');
  }

  void onHeader() {
    auto& req = parser_->get();
    std::size_t fields = 0;
    for (auto it = req.begin(); it != req.end(); ++it) ++fields;
    if (fields > kMaxHeaderFields) return refuse(VorselError(codes::kValidation, "Too many header fields"), 431, false);
    std::string target(req.target());
    auto q = target.find('?');
    request_->method = std::string(req.method_string());
    request_->path = target.substr(0, q);
    if (q != std::string::npos) request_->query = target.substr(q + 1);
    for (const auto& field : req) {
      std::string name(field.name_string());
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      request_->headers.emplace(std::move(name), std::string(field.value()));
    }
    request_->remoteAddress = remote_;
    request_->requestId = randomHex(8);
    hasBody_ = parser_->chunked() || parser_->content_length().value_or(0) > 0;
    auto& ctx = shared_.ctx;

    if (websocket::is_upgrade(req)) {
      if (request_->path != kRealtimePath) return refuse(VorselError(codes::kNotFound, "No such call"), 404, false);
      if (!ctx.limiter.allow("addr:" + addressKey_, ctx.options.rateLimitPerAddress, ctx.now()))
        return refuse(VorselError(codes::kRateLimited, "Too many requests"), 429, false);
      auto ws = std::make_shared<RealtimeSession<Stream>>(shared_, std::move(stream_), std::move(slot_));
      ws->start(parser_->release());
      return;
    }
    if (!ctx.limiter.allow("addr:" + addressKey_, ctx.options.rateLimitPerAddress, ctx.now()))
      return refuse(VorselError(codes::kRateLimited, "Too many requests"), 429, hasBody_);
    rules_ = shared_.api.rules(request_->method, request_->path);
    if (!rules_.known || rules_.cheap) {
      // Unknown calls and the health check are answered here and now, without a body.
      drain_ = hasBody_;
      return answer(shared_.api.handle(*request_), !hasBody_);
    }
    if (auto refusal = shared_.api.checkSource(*request_, hasBody_)) return refuse(*refusal, refusal->status(), hasBody_);
    if (rules_.hashes && !ctx.limiter.allow("hash:" + addressKey_, ctx.options.hashLimitPerAddress, ctx.now()))
      return refuse(VorselError(codes::kRateLimited, "Too many attempts"), 429, hasBody_);
    if (!rules_.needsSession) return readBody(std::min(rules_.bodyLimit, ctx.options.anonymousBodyLimit));
    auto token = bearerToken(*request_);
    if (!token) return refuse(VorselError(codes::kUnauthenticated, "Not signed in"), 401, hasBody_);
    // The token is checked before a byte of the body is read; a call without a session gets no
    // room for one.
    asio::post(shared_.workers, [self = this->shared_from_this(), token = std::move(*token)] {
      std::optional<Caller> caller;
      bool failed = false, unavailable = false;
      try {
        caller = findSession(self->shared_.ctx, token);
      } catch (const std::exception& e) {
        std::cerr << "session check failed: " << e.what() << "\n";
        failed = true;
        unavailable = dynamic_cast<const DbUnavailable*>(&e) != nullptr;
      }
      asio::post(self->stream_.get_executor(), [self, caller, failed, unavailable] {
        if (unavailable)
          return self->refuse(VorselError(codes::kUnavailable, "The service is briefly unavailable; try again"), 503,
                              self->hasBody_);
        if (failed) return self->refuse(VorselError(codes::kInternal, "Internal error"), 500, self->hasBody_);
        if (!caller) return self->refuse(VorselError(codes::kUnauthenticated, "Not signed in"), 401, self->hasBody_);
        self->request_->caller = caller;
        self->readBody(self->rules_.bodyLimit);
      });
    });
  }

  void readBody(std::size_t limit) {
    bool avatar = request_->path == "/api/v1/me/avatar";
    auto length = parser_->content_length();
    if (length && *length > limit) return refuseTooLarge(avatar);
    if (parser_->is_done()) return dispatch();
    // Room for the body among all bodies held now, the address's and everyone's.
    ConnectionBudget::Refusal why;
    reservation_ = shared_.ctx.budget->reserve(addressKey_, length ? static_cast<std::size_t>(*length) : limit, why);
    if (!reservation_) {
      if (why == ConnectionBudget::Refusal::Address)
        return refuse(VorselError(codes::kRateLimited, "Too many requests from this address at once"), 429, true);
      return refuse(VorselError(codes::kUnavailable, "The service is busy; try again shortly"), 503, true);
    }
    parser_->body_limit(limit);
    startWindow();
    readSomeBody();
  }

  void readSomeBody() {
    http::async_read_some(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec == http::error::body_limit) return self->refuseTooLarge(self->request_->path == "/api/v1/me/avatar");
      if (ec) return self->fail();
      self->progress(n);
      if (self->parser_->is_done()) return self->dispatch();
      self->readSomeBody();
    });
  }

  // A transfer window ends in time when it brought its minimum; the next one starts then.
  void startWindow() {
    windowMoved_ = 0;
    lowest().expires_after(ms(shared_.ctx.options.transferTimeoutMs));
  }
  void progress(std::size_t n) {
    windowMoved_ += n;
    if (windowMoved_ >= windowBytes_) startWindow();
  }

  void dispatch() {
    auto message = parser_->release();
    request_->body = std::move(message.body());
    keepAlive_ = message.keep_alive();
    version_ = message.version();
    lowest().expires_never();
    auto run = [self = this->shared_from_this(), request = request_] {
      HttpResponse response = self->shared_.api.handle(*request);
      asio::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
        self->reservation_.reset();
        self->write(std::move(response));
      });
    };
    if (!rules_.hashes) return asio::post(shared_.workers, std::move(run));
    if (!shared_.hashing.tryEnter()) {
      reservation_.reset();
      return refuse(VorselError(codes::kUnavailable, "The service is busy; try again shortly"), 503, false);
    }
    asio::post(shared_.hashing.pool, [run = std::move(run), &hashing = shared_.hashing] {
      run();
      hashing.leave();
    });
  }

  void answer(HttpResponse r, bool keepAlive) {
    version_ = parser_->get().version();
    keepAlive_ = keepAlive && parser_->get().keep_alive();
    write(std::move(r));
  }

  void refuse(const VorselError& e, int status, bool drainBody) {
    drain_ = drainBody;
    if (request_->requestId.empty()) request_->requestId = randomHex(8);
    HttpResponse r = errorResponse(e, status, request_->requestId);
    r.headers.emplace_back("x-request-id", request_->requestId);
    if (shared_.ctx.options.logRequests)
      std::cerr << request_->method << " " << request_->path << " " << status << " " << request_->requestId << "\n";
    answer(std::move(r), false);
  }

  void refuseTooLarge(bool avatar) {
    VorselError e = avatar ? VorselError(codes::kPayloadTooLarge, "The picture is too large", {{"", "image_too_big"}})
                           : VorselError(codes::kPayloadTooLarge, "Request body is too large");
    refuse(e, 413, true);
  }

  void write(HttpResponse r) {
    response_ = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status), version_);
    auto& res = *response_;
    res.set(http::field::server, "vorsel-server");
    if (!r.contentType.empty()) res.set(http::field::content_type, r.contentType);
    res.set(http::field::cache_control, "no-store");
    for (auto& [k, v] : r.headers) res.set(k, v);
    res.keep_alive(keepAlive_);
    res.body() = std::move(r.body);
    res.prepare_payload();
    serializer_.emplace(res);
    startWindow();
    writeSome();
  }

  void writeSome() {
    http::async_write_some(stream_, *serializer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->fail();
      self->progress(n);
      if (!self->serializer_->is_done()) return self->writeSome();
      bool keep = self->response_->keep_alive();
      self->serializer_.reset();
      self->response_.reset();
      if (self->drain_) return self->drain();
      if (!keep) return self->shutdown();
      self->readRequest(false);
    });
  }

  // After refusing a body that is still arriving, read and drop the rest for a while: closing at
  // once would reset the connection and the client could lose the answer.
  void drain() {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      if (drained_ == 0) {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.expires_after(kDrainTime);
      }
      if (drained_ > kDrainLimit) return closeLayer(stream_);
      sink_.resize(64 * 1024);
      stream_.async_read_some(asio::buffer(sink_), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
        if (ec) return closeLayer(self->stream_);
        self->drained_ += n + 1;
        self->drain();
      });
    } else {
      shutdown();
    }
  }

  // A time-out, a reset or a request that cannot be read: nothing is owed to the peer.
  void fail() { closeLayer(stream_); }

  void shutdown() {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      beast::error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      // The peer's close ends the connection; one that never closes is cut after a moment.
      stream_.expires_after(kDrainTime);
      sink_.resize(4096);
      stream_.async_read_some(asio::buffer(sink_), [self = this->shared_from_this()](beast::error_code, std::size_t) {
        closeLayer(self->stream_);
      });
    } else {
      lowest().expires_after(kDrainTime);
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { closeLayer(self->stream_); });
    }
  }

  Shared shared_;
  Stream stream_;
  std::string remote_;
  std::string addressKey_;
  std::unique_ptr<ConnectionBudget::Slot> slot_;
  std::unique_ptr<ConnectionBudget::Reservation> reservation_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<HttpRequest> request_ = std::make_shared<HttpRequest>();
  RouteRules rules_;
  std::shared_ptr<http::response<http::string_body>> response_;
  std::optional<http::serializer<false, http::string_body>> serializer_;
  std::size_t windowBytes_ = 1;
  std::size_t windowMoved_ = 0;
  bool hasBody_ = false;
  bool keepAlive_ = true;
  unsigned version_ = 11;
  bool drain_ = false;
  std::size_t drained_ = 0;
  std::vector<char> sink_;
};

}  // namespace

struct Service::Impl {
  ServiceContext ctx;
  std::unique_ptr<Api> api;
  int networkThreads = 1;
  asio::io_context ioc;
  std::optional<asio::thread_pool> workers;
  std::optional<HashingPool> hashing;
  std::optional<ssl::context> tls;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> acceptTimer;
  std::chrono::milliseconds acceptBackoff{0};
  std::optional<asio::steady_timer> purgeTimer;
  std::vector<std::thread> threads;
  std::uint16_t port = 0;
  bool running = false;
  std::mutex stopMutex;
  std::condition_variable stopCv;
  bool stopRequested = false;

  void accept() {
    acceptor->async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
        // Out of descriptors: try again after a growing pause, without holding up a network thread.
        acceptBackoff = std::min(std::chrono::milliseconds(1000), std::max(std::chrono::milliseconds(20), acceptBackoff * 2));
        acceptTimer->expires_after(acceptBackoff);
        acceptTimer->async_wait([this](beast::error_code e) {
          if (!e) accept();
        });
        return;
      }
      acceptBackoff = std::chrono::milliseconds(0);
      if (!ec) admit(std::move(socket));
      accept();
    });
  }

  void admit(tcp::socket socket) {
    beast::error_code rec;
    auto remote = socket.remote_endpoint(rec);
    std::string address = rec ? "unknown" : remote.address().to_string();
    ConnectionBudget::Refusal why;
    auto slot = ctx.budget->open(addressKey(address), why);
    if (!slot) {
      // Told in a few bytes, then closed; nothing of the connection is kept.
      std::string text = why == ConnectionBudget::Refusal::Address
                             ? plainRefusal(429, "Too Many Requests", codes::kRateLimited, "Too many connections from this address")
                             : plainRefusal(503, "Service Unavailable", codes::kUnavailable, "The service is busy; try again shortly");
      socket.non_blocking(true, rec);
      socket.write_some(asio::buffer(text), rec);
      socket.shutdown(tcp::socket::shutdown_both, rec);
      socket.close(rec);
      return;
    }
    socket.set_option(tcp::no_delay(true), rec);
    Shared shared{ctx, *api, *workers, *hashing};
    if (tls) {
      std::make_shared<HttpSession<beast::ssl_stream<beast::tcp_stream>>>(
          shared, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls), address, std::move(slot))
          ->start();
    } else {
      std::make_shared<HttpSession<beast::tcp_stream>>(shared, beast::tcp_stream(std::move(socket)), address, std::move(slot))
          ->start();
    }
  }

  void schedulePurge() {
    purgeTimer->expires_after(std::chrono::milliseconds(std::max<std::int64_t>(10, ctx.options.purgeIntervalMs)));
    purgeTimer->async_wait([this](beast::error_code ec) {
      if (ec) return;
      asio::post(*workers, [this] {
        try {
          purgeDeletedRecords(ctx);
        } catch (const std::exception& e) {
          std::cerr << "purge failed: " << e.what() << "\n";
        }
      });
      schedulePurge();
    });
  }
};

Service::Service(ServiceOptions options) : impl_(std::make_unique<Impl>()) {
  initCrypto();
  auto& ctx = impl_->ctx;
  ctx.options = std::move(options);
  if (ctx.options.database.empty()) throw std::invalid_argument("no database given (--db sqlite:PATH)");
  ctx.db = openDatabase(ctx.options.database, DatabaseOptions{ctx.options.relaxedDurability});
  if (!ctx.options.smtpUrl.empty()) {
    ctx.mailer = makeSmtpMailer(ctx.options.smtpUrl, ctx.options.mailFrom, ms(ctx.options.smtpTimeoutMs));
  } else if (!ctx.options.mailDir.empty()) {
    ctx.mailer = makeDirectoryMailer(ctx.options.mailDir, ctx.options.mailFrom);
  } else if (!ctx.options.codeless) {
    throw std::invalid_argument("codes need a mail route: give --mail-dir, --smtp or --codeless");
  } else {
    struct NoMail final : Mailer {
      void send(const Mail&) override { throw std::runtime_error("no mail route configured"); }
    };
    ctx.mailer = std::make_unique<NoMail>();
  }
  if (!ctx.options.tlsCertificate.empty() || !ctx.options.tlsKey.empty()) {
    if (ctx.options.tlsCertificate.empty() || ctx.options.tlsKey.empty())
      throw std::invalid_argument("TLS needs both a certificate and a key");
    impl_->tls.emplace(ssl::context::tls_server);
    impl_->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                            ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    impl_->tls->use_certificate_chain_file(ctx.options.tlsCertificate);
    impl_->tls->use_private_key_file(ctx.options.tlsKey, ssl::context::pem);
  }
  if (!ctx.options.releaseKey.empty() && !parseMinisignKey(ctx.options.releaseKey))
    throw std::invalid_argument("the release key is not a minisign public key");
  ctx.registry = ctx.options.registry ? ctx.options.registry : sharedRegistry();
  impl_->api = std::make_unique<Api>(ctx);
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  impl_->networkThreads = ctx.options.networkThreads > 0 ? ctx.options.networkThreads : static_cast<int>(cores);
  int workers = ctx.options.workerThreads > 0 ? ctx.options.workerThreads : static_cast<int>(cores * 4);
  impl_->workers.emplace(workers);
  // Each hash holds 64 MiB while it runs: the threads bound the memory, the queue the waiting.
  int hashThreads = ctx.options.hashThreads > 0 ? ctx.options.hashThreads : std::max(1, static_cast<int>(cores / 2));
  impl_->hashing.emplace(hashThreads, std::max(0, ctx.options.hashQueue));
  auto count = [](auto n) { return n > 0 ? static_cast<std::size_t>(n) : std::size_t{0}; };
  std::size_t maxConnections = count(ctx.options.maxConnections);
  // Never more connections than descriptors: the rest are refused at once instead of starving
  // the database and the mail of theirs.
#ifndef _WIN32  // Windows sockets are handles, not descriptors under a per-process limit
  if (rlimit limit{}; getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 128) {
    std::size_t usable = static_cast<std::size_t>(limit.rlim_cur) - 64;
    if (maxConnections == 0 || maxConnections > usable) maxConnections = usable;
  }
#endif
  ctx.budget = std::make_unique<ConnectionBudget>(maxConnections, count(ctx.options.maxConnectionsPerAddress),
                                                  ctx.options.bodyBytesInFlight, ctx.options.bodyBytesInFlightPerAddress);
}

Service::~Service() { stop(); }

void Service::start() {
  auto& im = *impl_;
  if (im.running) return;
  auto address = asio::ip::make_address(im.ctx.options.listenAddress);
  im.acceptor.emplace(im.ioc);
  tcp::endpoint endpoint(address, im.ctx.options.port);
  im.acceptor->open(endpoint.protocol());
  im.acceptor->set_option(asio::socket_base::reuse_address(true));
  im.acceptor->bind(endpoint);
  im.acceptor->listen(asio::socket_base::max_listen_connections);
  im.port = im.acceptor->local_endpoint().port();
  im.ctx.localOrigin = localOrigin();
  im.ctx.publicOrigin = im.ctx.options.publicOrigin.empty() ? im.ctx.localOrigin : im.ctx.options.publicOrigin;
  while (!im.ctx.publicOrigin.empty() && im.ctx.publicOrigin.back() == '/') im.ctx.publicOrigin.pop_back();
  im.acceptTimer.emplace(im.ioc);
  im.accept();
  im.purgeTimer.emplace(im.ioc);
  im.schedulePurge();
  im.running = true;
  im.ctx.instanceId = randomHex(8);
  im.ctx.db->listen([&ctx = im.ctx](const std::string& notice) { receiveGrowthNotice(ctx, notice); });
  for (int i = 0; i < im.networkThreads; ++i) im.threads.emplace_back([&im] { im.ioc.run(); });
}

std::uint16_t Service::port() const { return impl_->port; }

std::string Service::localOrigin() const {
  std::string host = impl_->ctx.options.listenAddress;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return std::string(impl_->tls ? "https" : "http") + "://" + host + ":" + std::to_string(impl_->port);
}

void Service::stop() {
  auto& im = *impl_;
  if (!im.running) return;
  im.running = false;
  im.ioc.stop();
  for (auto& t : im.threads) t.join();
  im.threads.clear();
  // Closed once no thread runs the loop: a handler posted to do it could be dropped by the stop,
  // leaving the port accepting connections nobody answers.
  beast::error_code ec;
  im.acceptor->close(ec);
  im.purgeTimer->cancel();
  im.acceptTimer->cancel();
  // Requests still on the workers finish against the stopped loop; their replies are dropped.
  im.workers->join();
  im.hashing->pool.join();
  im.ctx.db->listen(nullptr);
  requestStop();
}

void Service::wait() {
  std::unique_lock lock(impl_->stopMutex);
  impl_->stopCv.wait(lock, [this] { return impl_->stopRequested; });
}

void Service::requestStop() {
  {
    std::lock_guard lock(impl_->stopMutex);
    impl_->stopRequested = true;
  }
  impl_->stopCv.notify_all();
}

std::unique_ptr<Service> startEmbedded(const std::string& databasePath, const std::string& mailDir) {
  ServiceOptions options;
  options.listenAddress = "127.0.0.1";
  options.port = 0;
  options.database = "sqlite:" + databasePath;
  options.codeless = true;
  options.mailDir = mailDir.empty() ? (std::filesystem::path(databasePath).parent_path() / "mail").string() : mailDir;
  // One person on one machine: the address's request budget would only get in the way of the app
  // itself. The other limits stay: other programs of the machine reach the port too.
  options.rateLimitPerAddress = 0;
  auto service = std::make_unique<Service>(std::move(options));
  service->start();
  return service;
}

}  // namespace vorsel::service
