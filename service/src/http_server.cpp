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

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <iostream>
#include <thread>

namespace vorsel::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
namespace json = boost::json;

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(75);
constexpr auto kRealtimeAuthTimeout = std::chrono::seconds(30);
constexpr std::size_t kRealtimeMaxMessage = 4096;
constexpr std::size_t kRealtimeMaxQueue = 256;
constexpr const char* kRealtimePath = "/api/v1/realtime";

struct Shared {
  ServiceContext& ctx;
  Api& api;
  asio::thread_pool& workers;
};

void closeLayer(beast::tcp_stream& s) {
  beast::error_code ec;
  s.socket().shutdown(tcp::socket::shutdown_both, ec);
  s.socket().close(ec);
}
void closeLayer(beast::ssl_stream<beast::tcp_stream>& s) { closeLayer(beast::get_lowest_layer(s)); }

// One realtime connection: "auth " + token, then "ready"; "ping" is answered "pong"; pokes and
// appearance notices arrive through the hub.
template <class Stream>
class RealtimeSession final : public RealtimeConnection,
                              public std::enable_shared_from_this<RealtimeSession<Stream>> {
 public:
  RealtimeSession(Shared shared, Stream&& stream)
      : shared_(shared), ws_(std::move(stream)), authTimer_(ws_.get_executor()) {}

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
      self->queue_.push_back(std::move(text));
      if (self->queue_.size() == 1) self->writeNext();
    });
  }

  void close() override {
    asio::post(ws_.get_executor(), [self = this->shared_from_this()] {
      if (self->closing_) return;
      self->closing_ = true;
      self->authTimer_.cancel();
      self->ws_.async_close(websocket::close_code::policy_error, [self](beast::error_code) {});
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->authTimer_.cancel();
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      self->onMessage(text);
      if (!self->closing_) self->read();
    });
  }

  void onMessage(const std::string& text) {
    if (text == "ping") {
      queue_.push_back("pong");
      if (queue_.size() == 1) writeNext();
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
        if (!caller) {
          self->close();
          return;
        }
        self->authed_ = true;
        self->authTimer_.cancel();
        self->shared_.ctx.hub.add(caller->userId, caller->tokenHash, self);
        self->queue_.push_back(R"({"type":"ready"})");
        if (self->queue_.size() == 1) self->writeNext();
      });
    });
  }

  void writeNext() {
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->queue_.pop_front();
      if (!self->queue_.empty() && !self->closing_) self->writeNext();
    });
  }

  Shared shared_;
  websocket::stream<Stream> ws_;
  asio::steady_timer authTimer_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  bool authed_ = false;
  bool authPending_ = false;
  bool closing_ = false;
};

template <class Stream>
class HttpSession final : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Shared shared, Stream&& stream, std::string remote)
      : shared_(shared), stream_(std::move(stream)), remote_(std::move(remote)) {}

  void start() {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      read();
    } else {
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
      stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
        if (!ec) self->read();
      });
    }
  }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    // The limit for the body is chosen per call once the header is known (readBody).
    parser_->body_limit(boost::none);
    beast::get_lowest_layer(stream_).expires_after(kIdleTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->fail(ec);
                              self->readBody();
                            });
  }

  void readBody() {
    auto& req = parser_->get();
    std::string_view target(req.target().data(), req.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    if (websocket::is_upgrade(req)) {
      if (path != kRealtimePath) return respondError(codes::kNotFound, "No such call", 404, false);
      if (!shared_.ctx.limiter.allow("addr:" + remote_, shared_.ctx.options.rateLimitPerAddress, shared_.ctx.now()))
        return respondError(codes::kRateLimited, "Too many requests", 429, false);
      auto ws = std::make_shared<RealtimeSession<Stream>>(shared_, std::move(stream_));
      ws->start(parser_->release());
      return;
    }
    std::string method(req.method_string());
    std::size_t limit = shared_.api.bodyLimit(method, path);
    if (auto length = parser_->content_length(); length && *length > limit) {
      bool avatar = path == "/api/v1/me/avatar";
      return respondTooLarge(avatar);
    }
    parser_->body_limit(limit);
    http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit) {
        auto t = self->parser_->get().target();
        return self->respondTooLarge(std::string_view(t.data(), t.size()).rfind("/api/v1/me/avatar", 0) == 0);
      }
      if (ec) return self->fail(ec);
      self->dispatch();
    });
  }

  void dispatch() {
    auto req = parser_->release();
    auto request = std::make_shared<HttpRequest>();
    request->method = std::string(req.method_string());
    std::string target(req.target());
    auto q = target.find('?');
    request->path = target.substr(0, q);
    if (q != std::string::npos) request->query = target.substr(q + 1);
    for (const auto& field : req) {
      std::string name(field.name_string());
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      request->headers.emplace(std::move(name), std::string(field.value()));
    }
    request->body = std::move(req.body());
    request->remoteAddress = remote_;
    keepAlive_ = req.keep_alive();
    version_ = req.version();
    asio::post(shared_.workers, [self = this->shared_from_this(), request] {
      HttpResponse response = self->shared_.api.handle(*request);
      asio::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
        self->write(std::move(response));
      });
    });
  }

  void write(HttpResponse r) {
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status), version_);
    res->set(http::field::server, "vorsel-server");
    if (!r.contentType.empty()) res->set(http::field::content_type, r.contentType);
    res->set(http::field::cache_control, "no-store");
    for (auto& [k, v] : r.headers) res->set(k, v);
    res->keep_alive(keepAlive_);
    res->body() = std::move(r.body);
    res->prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
    http::async_write(stream_, *res, [self = this->shared_from_this(), res](beast::error_code ec, std::size_t) {
      if (ec) return self->fail(ec);
      if (self->drain_) return self->drain();
      if (!res->keep_alive()) return self->shutdown();
      self->read();
    });
  }

  // After refusing a body that is still arriving, read and drop the rest for a while: closing at
  // once would reset the connection and the client could lose the answer.
  void drain() {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      if (drained_ == 0) {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.expires_after(std::chrono::seconds(5));
      }
      if (drained_ > (64u << 20)) return closeLayer(stream_);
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

  void respondTooLarge(bool avatar) {
    drain_ = true;
    VorselError e = avatar ? VorselError(codes::kPayloadTooLarge, "The picture is too large", {{"", "image_too_big"}})
                           : VorselError(codes::kPayloadTooLarge, "Request body is too large");
    respondWith(errorResponse(e, 413, randomHex(8)), false);
  }

  void respondError(std::string_view code, std::string message, int status, bool keepAlive) {
    respondWith(errorResponse(VorselError(code, std::move(message)), status, randomHex(8)), keepAlive);
  }

  void respondWith(HttpResponse r, bool keepAlive) {
    version_ = parser_->get().version();
    keepAlive_ = keepAlive;
    write(std::move(r));
  }

  void fail(beast::error_code) { shutdown(); }

  void shutdown() {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      beast::error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    } else {
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { closeLayer(self->stream_); });
    }
  }

  Shared shared_;
  Stream stream_;
  std::string remote_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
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
  std::optional<ssl::context> tls;
  std::optional<tcp::acceptor> acceptor;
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
      if (!ec) {
        beast::error_code rec;
        auto remote = socket.remote_endpoint(rec);
        std::string address = rec ? "unknown" : remote.address().to_string();
        socket.set_option(tcp::no_delay(true), rec);
        Shared shared{ctx, *api, *workers};
        if (tls) {
          std::make_shared<HttpSession<beast::ssl_stream<beast::tcp_stream>>>(
              shared, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls), address)
              ->start();
        } else {
          std::make_shared<HttpSession<beast::tcp_stream>>(shared, beast::tcp_stream(std::move(socket)), address)
              ->start();
        }
      } else if (ec == asio::error::no_descriptors) {
        // Out of file descriptors: pause a little instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      accept();
    });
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
  ctx.db = openDatabase(ctx.options.database);
  if (!ctx.options.smtpUrl.empty()) {
    ctx.mailer = makeSmtpMailer(ctx.options.smtpUrl, ctx.options.mailFrom);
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
  im.ctx.publicOrigin = im.ctx.options.publicOrigin.empty() ? localOrigin() : im.ctx.options.publicOrigin;
  while (!im.ctx.publicOrigin.empty() && im.ctx.publicOrigin.back() == '/') im.ctx.publicOrigin.pop_back();
  im.accept();
  im.purgeTimer.emplace(im.ioc);
  im.schedulePurge();
  im.running = true;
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
  // Requests still on the workers finish against the stopped loop; their replies are dropped.
  im.workers->join();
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
  // One person on one machine: the address limit would only get in the way of the app itself.
  options.rateLimitPerAddress = 0;
  auto service = std::make_unique<Service>(std::move(options));
  service->start();
  return service;
}

}  // namespace vorsel::service
