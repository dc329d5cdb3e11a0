// A small HTTP and WebSocket server on a loopback port, plain or TLS, whose answers the test
// scripts. One thread accepts; every connection gets a thread of its own.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#ifdef _WIN32
// Windows names the both-directions shutdown SD_BOTH; the alias lets the shutdown calls below
// compile on both platforms.
#define SHUT_RDWR SD_BOTH
#else
#include <sys/socket.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vorsel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct TlsFiles {
  std::string certificate;
  std::string key;
};

// A self-signed certificate for `name` (a DNS name) and 127.0.0.1, made with libcrypto.
inline std::optional<TlsFiles> makeCertificate(const std::filesystem::path& dir, const std::string& name) {
  // The files are named after name, so two certificates made in one directory do not overwrite
  // each other.
  TlsFiles files{(dir / (name + ".crt")).string(), (dir / (name + ".key")).string()};
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  // Every later step runs only while ok holds. key and cert are still freed at the end, whichever
  // step failed.
  bool ok = key && cert;
  if (ok) {
    // The version field counts from zero, so 2 means an X.509 v3 certificate, which the
    // subject-alternative-name extension needs.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::time(nullptr)));
    // The certificate is valid from 60 s ago until two days from now. Backdating lets a verifier
    // whose clock is a little behind accept it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                               -1, 0);
    // The issuer is the subject itself, which makes the certificate self-signed.
    X509_set_issuer_name(cert, subject);
    std::string altNames = "DNS:" + name + (name == "localhost" ? ",IP:127.0.0.1" : "");
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, altNames.c_str());
    ok = ext && X509_add_ext(cert, ext, -1) == 1 && X509_sign(cert, key, EVP_sha256()) > 0;
    if (ext) X509_EXTENSION_free(ext);
  }
  // A file counts as written only if the PEM writer returned 1 and fclose succeeded.
  auto write = [](const std::string& path, auto&& writer) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool written = writer(f) == 1;
    return std::fclose(f) == 0 && written;
  };
  ok = ok && write(files.key, [&](std::FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
  ok = ok && write(files.certificate, [&](std::FILE* f) { return PEM_write_X509(f, cert); });
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) return std::nullopt;
  return files;
}

class TestServer {
 public:
  // A test's handler returns one Reply per request. Its fields control the status, extra headers,
  // a delay before answering, closing the connection, and trickled output.
  struct Reply {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    Reply(int status = 200, std::string body = {}, Headers headers = {},
          std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : status(status), body(std::move(body)), headers(std::move(headers)), delay(delay) {}
    int status;
    std::string body;
    Headers headers;
    std::chrono::milliseconds delay;
    bool close = false;  // close the connection after answering
    // When set, the answer goes out 4 KiB at a time with this pause before each piece.
    std::chrono::milliseconds trickle{0};
  };
  using Request = http::request<http::string_body>;
  using Handler = std::function<Reply(const Request&)>;
  // A WebSocket text frame from a client, and a way to answer it. Return false to close.
  using SocketHandler = std::function<bool(const std::string& text, std::vector<std::string>& replies)>;

  // TLS material is loaded before listening. The accept thread starts last, once port_ and every
  // member it uses are set.
  explicit TestServer(Handler handler, std::optional<TlsFiles> tls = std::nullopt, SocketHandler socket = {})
      : handler_(std::move(handler)), socketHandler_(std::move(socket)), acceptor_(io_) {
    if (tls) {
      tls_.emplace(asio::ssl::context::tls_server);
      tls_->use_certificate_chain_file(tls->certificate);
      tls_->use_private_key_file(tls->key, asio::ssl::context::pem);
    }
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    acceptThread_ = std::thread([this] { acceptLoop(); });
  }

  ~TestServer() { stop(); }

  // exchange makes stop run only once, whether it is reached through the destructor or called
  // directly.
  void stop() {
    if (stopping_.exchange(true)) return;
#ifdef _WIN32
    // A listening socket cannot be shut down on Windows; one connection wakes the blocked accept.
    {
      boost::system::error_code ignored;
      tcp::socket wake(io_);
      wake.connect({asio::ip::make_address("127.0.0.1"), port_}, ignored);
    }
#else
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
#endif
    {
      // Shutting every open connection makes threads blocked in a read fail. serve catches that
      // and returns, so the joins below finish.
      std::lock_guard lock(mutex_);
      for (auto fd : openSockets_) ::shutdown(fd, SHUT_RDWR);
    }
    // The accept thread is joined before threads_ is taken. After that no new thread can be added
    // behind the swap.
    acceptThread_.join();
    std::list<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

  // Ends every open connection at once (the service going away).
  void dropConnections() {
    // Sockets are shut but stay listed. Each serve thread removes its own entry through forget
    // when it exits.
    std::lock_guard lock(mutex_);
    for (auto fd : openSockets_) ::shutdown(fd, SHUT_RDWR);
  }

  unsigned short port() const { return port_; }
  std::string origin() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }

  // connections counts accepted sockets; requests counts parsed requests across all connections.
  std::atomic<int> connections{0};
  std::atomic<int> requests{0};

 private:
  void acceptLoop() {
    while (!stopping_) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      // After stop, accept fails or returns the wake-up connection. Either way the loop ends
      // without serving it.
      if (ec || stopping_) break;
      ++connections;
      std::lock_guard lock(mutex_);
      // The handle is recorded before the thread starts, so stop and dropConnections can reach the
      // connection at once.
      openSockets_.push_back(socket.native_handle());
      threads_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
  }

  void forget(tcp::socket::native_handle_type fd) {
    std::lock_guard lock(mutex_);
    openSockets_.erase(std::remove(openSockets_.begin(), openSockets_.end(), fd), openSockets_.end());
  }

  void serve(tcp::socket socket) {
    // The handle is taken before the socket is moved into the stream, because it is needed later
    // for forget.
    auto fd = socket.native_handle();
    try {
      if (tls_) {
        beast::ssl_stream<tcp::socket> stream(std::move(socket), *tls_);
        stream.handshake(asio::ssl::stream_base::server);
        exchange(stream);
      } else {
        exchange(socket);
      }
    } catch (const std::exception&) {
      // The client went away or the test ended.
    }
    // forget runs however exchange ended, normally or through an exception.
    forget(fd);
  }

  template <class Stream>
  void exchange(Stream& stream) {
    beast::flat_buffer buffer;
    for (;;) {
      Request request;
      // read throws when the client closes or the socket is shut. serve catches this, and that
      // ends the connection.
      http::read(stream, buffer, request);
      ++requests;
      // An upgrade goes to the WebSocket loop only when a socket handler was given. Otherwise it
      // is answered like any other request.
      if (websocket::is_upgrade(request) && socketHandler_) return socketLoop(stream, std::move(request));
      Reply reply = handler_(request);
      // The delay is waited out in 5 ms steps so that stop can cut it short.
      auto until = std::chrono::steady_clock::now() + reply.delay;
      while (std::chrono::steady_clock::now() < until) {
        if (stopping_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
      response.set(http::field::content_type, "application/json");
      // A header from the reply with the same name replaces the JSON content type set above.
      for (const auto& [k, v] : reply.headers) response.set(k, v);
      response.body() = reply.body;
      // The connection is kept only if the reply did not ask to close it and the request allowed
      // keep-alive.
      response.keep_alive(!reply.close && request.keep_alive());
      response.prepare_payload();
      // The whole response, headers included, is serialised first and then written in 4096-byte
      // pieces, with the pause before each piece. A 64 KiB body with its headers takes 17 pieces.
      if (reply.trickle.count() > 0) {
        std::ostringstream text;
        text << response;
        std::string bytes = text.str();
        for (std::size_t at = 0; at < bytes.size() && !stopping_; at += 4096) {
          std::this_thread::sleep_for(reply.trickle);
          asio::write(stream, asio::buffer(bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at)));
        }
      } else {
        http::write(stream, response);
      }
      if (!response.keep_alive()) return;
    }
  }

  template <class Stream>
  void socketLoop(Stream& stream, Request request) {
    // The WebSocket wraps the existing stream by reference, so the TLS layer, when present, stays
    // underneath it.
    websocket::stream<Stream&> ws(stream);
    ws.accept(request);
    beast::flat_buffer buffer;
    for (;;) {
      ws.read(buffer);
      std::string text = beast::buffers_to_string(buffer.data());
      // The buffer is emptied so the next read holds only the next frame.
      buffer.consume(buffer.size());
      std::vector<std::string> replies;
      bool keep = socketHandler_ ? socketHandler_(text, replies) : true;
      // Replies go out before a close, so a handler can answer and end the connection in the same
      // step.
      for (const auto& r : replies) ws.write(asio::buffer(r));
      if (!keep) {
        ws.close(websocket::close_code::going_away);
        return;
      }
    }
  }

  Handler handler_;
  SocketHandler socketHandler_;
  asio::io_context io_;
  std::optional<asio::ssl::context> tls_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::list<std::thread> threads_;
  std::vector<tcp::socket::native_handle_type> openSockets_;
};

}  // namespace vorsel::testing
