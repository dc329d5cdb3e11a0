// A GET whose body streams into a file: the update packages, which are too large to hold in memory
// as the ordinary HTTP client does.
#include "endpoint.h"
#include "portability/paths.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

#include <array>
#include <cstdio>
#include <memory>

namespace vorsel::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Skips the close for a null handle, so an empty unique_ptr needs no special case.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

template <class Stream>
class Download : public std::enable_shared_from_this<Download<Stream>> {
 public:
  // Takes its own copies of the endpoint, path and callbacks, so nothing the caller passes has to
  // outlive the call.
  Download(asio::io_context& loop, std::shared_ptr<asio::ssl::context> tls, Stream stream, Endpoint endpoint,
           std::string userAgent, std::filesystem::path file, DownloadCallbacks callbacks,
           std::function<void(std::string)> done, std::chrono::milliseconds idle)
      : loop_(loop),
        tls_(std::move(tls)),
        stream_(std::move(stream)),
        resolver_(loop),
        endpoint_(std::move(endpoint)),
        userAgent_(std::move(userAgent)),
        file_(std::move(file)),
        callbacks_(std::move(callbacks)),
        done_(std::move(done)),
        idle_(idle) {}

  void start() {
    // The file is opened, and truncated, before any network traffic. A path that cannot be written
    // fails at once, without a connection being made.
    out_.reset(portability::openFile(file_, "wb"));
    if (!out_) return finish("cannot write " + file_.string());
    lowest().expires_after(idle_);
    resolver_.async_resolve(endpoint_.host, endpoint_.port,
                            [self = this->shared_from_this()](const boost::system::error_code& ec,
                                                              tcp::resolver::results_type results) {
                              // Each handler holds a shared pointer to the download, which keeps
                              // the object alive after downloadToFile returns until the last
                              // handler has run.
                              if (ec) return self->finish(ec.message());
                              // The tcp_stream timer is reset before every operation, so idle_
                              // bounds each step on its own rather than the whole download.
                              self->lowest().expires_after(self->idle_);
                              self->lowest().async_connect(results, [self](const boost::system::error_code& ec,
                                                                           const tcp::endpoint&) {
                                if (ec) return self->finish(ec.message());
                                self->handshake();
                              });
                            });
  }

 private:
  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  void handshake() {
    // Chosen at compile time: only the TLS instantiation sets SNI and certificate host checks and
    // handshakes; the plain one writes the request straight away.
    if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
      if (!SSL_set_tlsext_host_name(stream_.native_handle(), endpoint_.host.c_str()))
        return finish("Cannot set the TLS server name");
      // verify_peer plus the host-name callback makes the handshake fail on a certificate that
      // does not match endpoint_.host.
      stream_.set_verify_mode(asio::ssl::verify_peer);
      stream_.set_verify_callback(asio::ssl::host_name_verification(endpoint_.host));
      lowest().expires_after(idle_);
      stream_.async_handshake(asio::ssl::stream_base::client,
                              [self = this->shared_from_this()](const boost::system::error_code& ec) {
                                if (ec) return self->finish(ec.message());
                                self->request();
                              });
    } else {
      request();
    }
  }

  void request() {
    request_.method(http::verb::get);
    request_.target(endpoint_.target);
    request_.version(11);
    request_.set(http::field::host, endpoint_.hostHeader());
    request_.set(http::field::user_agent, userAgent_);
    // The connection is used for this one request only, so it is not offered for reuse.
    request_.keep_alive(false);
    lowest().expires_after(idle_);
    http::async_write(stream_, request_, [self = this->shared_from_this()](const boost::system::error_code& ec, std::size_t) {
      if (ec) return self->finish(ec.message());
      // Removes the parser's default body size limit so a package of any size can stream through.
      self->parser_.body_limit(boost::none);
      self->lowest().expires_after(self->idle_);
      http::async_read_header(self->stream_, self->buffer_, self->parser_,
                              [self](const boost::system::error_code& ec, std::size_t) { self->onHeader(ec); });
    });
  }

  void onHeader(const boost::system::error_code& ec) {
    if (ec) return finish(ec.message());
    auto status = parser_.get().result_int();
    // Only 200 is accepted, so a redirect or a partial-content answer ends the download with
    // "HTTP" and the status code.
    if (status != 200) return finish("HTTP " + std::to_string(status));
    auto length = parser_.content_length();
    // A chunked or close-delimited answer has no length, and started then receives nullopt.
    if (callbacks_.started) callbacks_.started(length ? std::optional<std::uint64_t>(*length) : std::nullopt);
    readBody();
  }

  void readBody() {
    // The end of the body ends the download without an error, and finish then flushes the file.
    if (parser_.is_done()) return finish({});
    // buffer_body writes into the chunk and lowers size by what it stored, so after a read size is
    // the space still free.
    parser_.get().body().data = chunk_.data();
    parser_.get().body().size = chunk_.size();
    lowest().expires_after(idle_);
    http::async_read_some(stream_, buffer_, parser_, [self = this->shared_from_this()](boost::system::error_code ec, std::size_t) {
      // Example: with the 65536-byte chunk, if the parser stored 1000 bytes, size drops to 64536
      // and n = 65536 - 64536 = 1000.
      std::size_t n = self->chunk_.size() - self->parser_.get().body().size;
      // need_buffer only means the chunk is full, which is the normal case here, so it is not
      // treated as a failure.
      if (ec == http::error::need_buffer) ec = {};
      if (n > 0) {
        // Bytes received are written before the error is checked, so data that arrived with a
        // failing read still reaches the file.
        if (std::fwrite(self->chunk_.data(), 1, n, self->out_.get()) != n) return self->finish("cannot write the package");
        if (self->callbacks_.chunk) self->callbacks_.chunk(n);
      }
      // A timer expiry from the idle budget is reported as a stall; any other error keeps its own
      // message.
      if (ec) return self->finish(ec == beast::error::timeout ? "the download stalled" : ec.message());
      self->readBody();
    });
  }

  void finish(std::string error) {
    // Only the first call counts; later failures, such as handlers cancelled by the socket close
    // below, change nothing.
    if (finished_) return;
    finished_ = true;
    // The flush and the error check run only on success, so a write failure caught here becomes
    // the reported error.
    if (out_ && error.empty() && (std::fflush(out_.get()) != 0 || std::ferror(out_.get())))
      error = "cannot write the package";
    out_.reset();
    boost::system::error_code ignored;
    lowest().socket().close(ignored);
    // done runs from the loop, never inside the handler or the call that ended the download.
    asio::post(loop_, [done = std::move(done_), error = std::move(error)] { done(error); });
  }

  asio::io_context& loop_;
  std::shared_ptr<asio::ssl::context> tls_;  // outlives the stream that uses it
  Stream stream_;
  tcp::resolver resolver_;
  Endpoint endpoint_;
  std::string userAgent_;
  std::filesystem::path file_;
  DownloadCallbacks callbacks_;
  std::function<void(std::string)> done_;
  std::chrono::milliseconds idle_;
  std::unique_ptr<std::FILE, FileCloser> out_;
  http::request<http::empty_body> request_;
  beast::flat_buffer buffer_;
  http::response_parser<http::buffer_body> parser_;
  // 64 KiB per read; the file writes and each chunk callback follow this size.
  std::array<char, 64 * 1024> chunk_{};
  bool finished_ = false;
};

}  // namespace

void downloadToFile(asio::io_context& loop, const NetOptions& options, const std::string& url,
                    const std::filesystem::path& file, DownloadCallbacks callbacks,
                    std::function<void(std::string error)> done, std::chrono::milliseconds idleTimeout) {
  std::string reason;
  auto endpoint = parseEndpoint(url, false, options, reason);
  if (!endpoint) {
    // Even an address error is reported through the loop, so done never runs before downloadToFile
    // returns.
    asio::post(loop, [done = std::move(done), reason] { done(reason); });
    return;
  }
  if (endpoint->secure) {
    // Each secure download gets its own TLS context, built from the same options as the other
    // clients.
    auto tls = makeTlsContext(options);
    using Stream = beast::ssl_stream<beast::tcp_stream>;
    auto d = std::make_shared<Download<Stream>>(loop, tls, Stream(beast::tcp_stream(loop), *tls), std::move(*endpoint),
                                                options.userAgent, file, std::move(callbacks), std::move(done),
                                                idleTimeout);
    d->start();
  } else {
    // A plain stream needs no TLS context, so null is passed.
    auto d = std::make_shared<Download<beast::tcp_stream>>(loop, nullptr, beast::tcp_stream(loop), std::move(*endpoint),
                                                           options.userAgent, file, std::move(callbacks),
                                                           std::move(done), idleTimeout);
    d->start();
  }
}

}  // namespace vorsel::net
