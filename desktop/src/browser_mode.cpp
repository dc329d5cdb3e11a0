/*
 * Runs the program in browser mode: an HTTP server on loopback that serves the pages and carries
 * the bridge over a WebSocket. Each request is checked for Host, then for a cookie admitted by
 * trading the printed token. After that, `/bridge` upgrades to a Tab, `/download/` hands out files
 * once, the client-error report is forwarded, and anything else is served as a page. Tabs feed
 * calls to a Dispatcher built over TabHost. Replies, pushes and events are posted back to the
 * server loop, which alone touches tabs, sockets and downloads.
 */
#include "browser_mode.h"

#include "clock/clock.h"
#include "notes_app/notes_app.h"
#include "pages.h"
#include "platform/files.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>

namespace vorsel::host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Checks are ordered: "quick-add" wins over the others. Each text tab gets a new label; for
// example, two "text-file" tabs become "txt-0" and "txt-1". Anything unmatched is "main", which
// several tabs may share.
std::string tabLabel(std::string_view query, unsigned& textCounter) {
  if (query.find("quick-add") != std::string_view::npos) return "quick";
  if (query.find("mini-timer") != std::string_view::npos) return "mini";
  if (query.find("text-file") != std::string_view::npos) return "txt-" + std::to_string(textCounter++);
  if (query.find("notes-app") != std::string_view::npos) return "notes";
  return "main";
}

namespace {

// 64 MiB: the limit for one HTTP body, one WebSocket message and one page file.
constexpr std::size_t kMaxMessage = 64u << 20;

// Each random byte becomes two hex digits, high nibble first, so 24 bytes give 48 characters. If
// OpenSSL cannot supply the bytes, this throws rather than returning a weaker value.
std::string randomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("no random source");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

bool sameSecret(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp takes the same time wherever the bytes differ. Lengths are compared first
  // because it needs equal sizes.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// RFC 5987 form of a file name for Content-Disposition.
std::string encodeFileName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    // Unreserved characters pass through; every other byte, including each UTF-8 byte, becomes
    // %XX. For example, "a b.txt" becomes "a%20b.txt".
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

class Server;

// One browser tab's bridge connection. Lives on the server loop.
class Tab : public std::enable_shared_from_this<Tab> {
 public:
  Tab(Server& server, tcp::socket socket, std::string label) : server_(server), ws_(std::move(socket)), label_(std::move(label)) {}
  void start(http::request<http::string_body> request);
  void send(std::string text);
  const std::string& label() const { return label_; }

 private:
  void read();
  void writeNext();
  Server& server_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  // Messages waiting to be written. The front one is the write in flight, because the stream
  // allows only one write at a time.
  std::deque<std::string> outbox_;
  std::string label_;
};

// Browser mode's window host: tabs cannot be moved or hidden by the program, so window commands
// succeed without effect; opening an address and saving a file are left to the tab.
class TabHost final : public WindowHost {
 public:
  explicit TabHost(Server& server) : server_(server) {}
  bool isAppWindow(std::string_view label) override;
  void showMain() override {}
  void hideQuick() override {}
  void fitQuick(int, int) override {}
  void showMiniTimer() override {}
  void hideMiniTimer() override {}
  void openNotesList() override {}
  void setTrayLabels(std::string open, std::string quit) override {
    trayOpen_ = std::move(open);
    trayQuit_ = std::move(quit);
  }
  // The address is handed back in `tab.open` for the browser tab to open itself.
  void openUrl(const std::string& url, std::function<void(Outcome)> done) override {
    Outcome o = Outcome::success();
    o.tab["open"] = url;
    done(std::move(o));
  }
  void saveFile(const std::string& window, std::string name, std::string bytes,
                std::function<void(Outcome)> done) override;
  void emit(std::string_view label, std::string_view event, const json::value& payload) override;

 private:
  Server& server_;
  std::string trayOpen_, trayQuit_;
};

class Server {
 public:
  Server(const BrowserModeOptions& options, EngineContext engine, const Executor& engineExecutor,
         const Executor& poolExecutor)
      : options_(options), engine_(std::move(engine)), acceptor_(io_), signals_(io_, SIGINT, SIGTERM), host_(*this),
        token_(randomHex(24)) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), options.port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    origin_ = "http://127.0.0.1:" + std::to_string(port_);
    // The cookie name carries the port, so servers on different ports do not share a cookie.
    cookieName_ = "vorsel-" + std::to_string(port_);
    // Set before commandTable, so `app.info` reports "browser".
    engine_.mode = "browser";
    policy_ = contentPolicy(engine_.serviceOrigin, "ws://127.0.0.1:" + std::to_string(port_));
    // Window commands run on the server loop; a call read there runs at once.
    Executor ui = [this](std::function<void()> f) {
      // When the caller is already on the loop, the task runs inline; otherwise it is posted.
      if (io_.get_executor().running_in_this_thread()) return f();
      asio::post(io_, std::move(f));
    };
    // Text tabs hold untitled texts: the tab has no file dialogs and no files of its own.
    notes_ = std::make_unique<NotesApp>(host_, NotesAppOptions{notepadPlaces(engine_.appDataDirectory), ui, poolExecutor,
                                                               engine_.storage, &SystemClock::instance()});
    // Set before commandTable so the notepad's commands join the table. The table holds `engine_`
    // by reference, and `engine_` is declared before `dispatcher_`, so it outlives it.
    engine_.notesApp = notes_.get();
    dispatcher_ = std::make_unique<Dispatcher>(commandTable(host_, engine_), Executors{ui, poolExecutor, engineExecutor});
  }

  int run() {
    std::printf("Vorsel is running in browser mode. Open this address in a browser:\n%s/?token=%s\n", origin_.c_str(),
                token_.c_str());
    std::fflush(stdout);
    // SIGINT or SIGTERM stops the loop, and then run returns 0.
    signals_.async_wait([this](const boost::system::error_code&, int) { io_.stop(); });
    accept();
    io_.run();
    return 0;
  }

  asio::io_context& io() { return io_; }
  const Dispatcher& dispatcher() const { return *dispatcher_; }
  std::set<std::shared_ptr<Tab>>& tabs() { return tabs_; }
  void dropTab(const std::shared_ptr<Tab>& tab);

  // Keeps a file for one download by its tab. Only the latest few wait; older ones are dropped.
  std::string addDownload(std::string name, std::string bytes) {
    std::string id = randomHex(16);
    downloads_[id] = {std::move(name), std::move(bytes)};
    downloadOrder_.push_back(id);
    // Keeps at most kKeptDownloads files; the 17th addition drops the oldest one not yet fetched.
    while (downloadOrder_.size() > kKeptDownloads) {
      downloads_.erase(downloadOrder_.front());
      downloadOrder_.pop_front();
    }
    return id;
  }

 private:
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (!ec) {
        // Calls and replies are small messages: send them at once.
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        serve(std::make_shared<beast::tcp_stream>(std::move(socket)));
      }
      // Accepting is re-armed after every completion, failed or not.
      accept();
    });
  }

  void serve(std::shared_ptr<beast::tcp_stream> stream) {
    auto buffer = std::make_shared<beast::flat_buffer>();
    auto parser = std::make_shared<http::request_parser<http::string_body>>();
    parser->body_limit(kMaxMessage);
    // A client has 60 seconds to send its request. The limit is lifted once the request has been
    // read, since a WebSocket then sets its own timeouts.
    stream->expires_after(std::chrono::seconds(60));
    http::async_read(*stream, *buffer, *parser, [this, stream, buffer, parser](beast::error_code ec, std::size_t) {
      if (ec) return;
      stream->expires_never();
      handle(stream, buffer, parser->release());
    });
  }

  std::optional<std::string> cookie(const http::request<http::string_body>& req) const {
    auto header = req[http::field::cookie];
    std::string_view rest(header.data(), header.size());
    while (!rest.empty()) {
      auto semi = rest.find(';');
      std::string_view part = rest.substr(0, semi);
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      auto eq = part.find('=');
      if (eq != std::string_view::npos && part.substr(0, eq) == cookieName_) return std::string(part.substr(eq + 1));
    }
    return std::nullopt;
  }

  bool hostAllowed(const http::request<http::string_body>& req) const {
    auto host = req[http::field::host];
    std::string_view h(host.data(), host.size());
    std::string port = ":" + std::to_string(port_);
    // Only these two Host values pass, for example "localhost:8123" on port 8123. Every other Host
    // is refused in `handle`.
    return h == "127.0.0.1" + port || h == "localhost" + port;
  }

  void respond(std::shared_ptr<beast::tcp_stream> stream, std::shared_ptr<beast::flat_buffer> buffer,
               http::response<http::string_body> res, bool keepAlive) {
    res.keep_alive(keepAlive);
    res.prepare_payload();
    auto shared = std::make_shared<http::response<http::string_body>>(std::move(res));
    http::async_write(*stream, *shared, [this, stream, buffer, shared, keepAlive](beast::error_code ec, std::size_t) {
      // On failure, or when the connection is not kept alive, the sending side is shut down and no
      // further request is read.
      if (ec || !keepAlive) {
        beast::error_code ignored;
        stream->socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      // Next request on the same connection.
      auto parser = std::make_shared<http::request_parser<http::string_body>>();
      parser->body_limit(kMaxMessage);
      stream->expires_after(std::chrono::seconds(60));
      // The same buffer is reused, so bytes of a request that arrived early are not lost.
      http::async_read(*stream, *buffer, *parser, [this, stream, buffer, parser](beast::error_code ec2, std::size_t) {
        if (ec2) return;
        stream->expires_never();
        handle(stream, buffer, parser->release());
      });
    });
  }

  http::response<http::string_body> plain(http::status status, unsigned version, std::string body) {
    http::response<http::string_body> res{status, version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.body() = std::move(body);
    return res;
  }

  void handle(std::shared_ptr<beast::tcp_stream> stream, std::shared_ptr<beast::flat_buffer> buffer,
              http::request<http::string_body> req) {
    const bool keepAlive = req.keep_alive();
    const unsigned version = req.version();
    // The Host check comes before the token and cookie checks; a refusal closes the connection.
    if (!hostAllowed(req)) return respond(stream, buffer, plain(http::status::forbidden, version, "forbidden"), false);
    std::string target(req.target());
    auto parsed = boost::urls::parse_origin_form(target);
    if (!parsed) return respond(stream, buffer, plain(http::status::bad_request, version, "bad request"), false);
    std::string path(parsed->encoded_path());
    std::string query(parsed->encoded_query());

    auto presented = cookie(req);
    const bool admitted = presented && sameSecret(*presented, token_);

    // The printed address: trade the token for the cookie and drop it from the address. A tab that
    // is already admitted may carry a "token" of its own (the password-reset page's link).
    if (auto it = parsed->params().find("token"); it != parsed->params().end() && (!admitted || sameSecret((*it).value, token_))) {
      // Reached only when not admitted and the token is wrong.
      if (!sameSecret((*it).value, token_)) {
        return respond(stream, buffer, plain(http::status::forbidden, version, "forbidden"), false);
      }
      boost::urls::url clean(*parsed);
      clean.params().erase("token");
      http::response<http::string_body> res{http::status::see_other, version};
      // Redirects to the same address without the token: "/?token=T&q=x" becomes "/?q=x", and
      // "/?token=T" becomes "/".
      res.set(http::field::location, clean.has_query() && !clean.encoded_query().empty()
                                         ? std::string(clean.encoded_target())
                                         : std::string(clean.encoded_path()));
      // HttpOnly keeps the token out of page scripts. SameSite=Strict stops other sites' requests
      // from carrying it.
      res.set(http::field::set_cookie, cookieName_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
      res.set(http::field::cache_control, "no-store");
      return respond(stream, buffer, std::move(res), keepAlive);
    }

    if (!admitted) return respond(stream, buffer, plain(http::status::forbidden, version, "forbidden"), false);

    if (websocket::is_upgrade(req)) {
      auto originHeader = req[http::field::origin];
      std::string_view origin(originHeader.data(), originHeader.size());
      std::string localhost = "http://localhost:" + std::to_string(port_);
      // Upgrades are accepted only on /bridge and only from a page of this server, under either
      // host name.
      if (path != "/bridge" || (origin != origin_ && origin != localhost)) {
        return respond(stream, buffer, plain(http::status::forbidden, version, "forbidden"), false);
      }
      std::string pageQuery;
      if (auto q = parsed->params().find("q"); q != parsed->params().end()) pageQuery = (*q).value;
      // The socket leaves the HTTP stream for the Tab, and the page's "q" parameter decides the
      // tab's label.
      auto tab = std::make_shared<Tab>(*this, stream->release_socket(), tabLabel(pageQuery, textCounter_));
      tabs_.insert(tab);
      notes_->tabOpened(tab->label());
      tab->start(std::move(req));
      return;
    }

    // The boot page's error reports: handed to the engine, which forwards them to the service.
    if (path == "/api/v1/client-error" && req.method() == http::verb::post) {
      // The report is always attributed to "main", and the request is always answered 204,
      // whatever becomes of it.
      forwardClientError(req.body(), "main");
      http::response<http::string_body> res{http::status::no_content, version};
      res.set(http::field::cache_control, "no-store");
      return respond(stream, buffer, std::move(res), keepAlive);
    }

    // Past this point only GET and HEAD are served; other methods get 405 and the connection is
    // closed.
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      return respond(stream, buffer, plain(http::status::method_not_allowed, version, "method not allowed"), false);
    }

    if (path.starts_with("/download/")) {
      // "/download/" is 10 characters, so the rest of the path is the id.
      auto it = downloads_.find(path.substr(10));
      if (it == downloads_.end()) return respond(stream, buffer, plain(http::status::not_found, version, "not found"), keepAlive);
      auto [name, bytes] = std::move(it->second);
      // Each download is removed when fetched, so an address works once.
      downloads_.erase(it);
      http::response<http::string_body> res{http::status::ok, version};
      res.set(http::field::content_type, "application/octet-stream");
      res.set(http::field::content_disposition, "attachment; filename*=UTF-8''" + encodeFileName(name));
      res.set(http::field::cache_control, "no-store");
      res.body() = std::move(bytes);
      return respond(stream, buffer, std::move(res), keepAlive);
    }

    auto file = resolvePage(options_.pagesDirectory, path);
    // A path that resolvePage rejects, or a file over the 64 MiB limit, gets 404 like a missing
    // one.
    auto content = file ? platform::readSmallFile(*file, kMaxMessage) : std::nullopt;
    if (!content) return respond(stream, buffer, plain(http::status::not_found, version, "not found"), keepAlive);
    http::response<http::string_body> res{http::status::ok, version};
    res.set(http::field::content_type, contentTypeFor(*file));
    res.set("Content-Security-Policy", policy_);
    res.set("X-Content-Type-Options", "nosniff");
    res.set(http::field::cache_control, "no-cache");
    // HEAD receives the same headers without the body.
    if (req.method() == http::verb::get) res.body() = std::move(*content);
    respond(stream, buffer, std::move(res), keepAlive);
  }

  void forwardClientError(const std::string& body, std::string label) {
    // Reports over 64 KiB, or ones that are not JSON objects, are dropped without notice.
    if (body.size() > kMaxClientError) return;
    boost::system::error_code ec;
    json::value report = json::parse(body, ec);
    if (ec || !report.is_object()) return;
    BridgeCall call;
    call.cmd = "client.error";
    call.args = std::move(report.get_object());
    call.window = std::move(label);
    // Goes through the same dispatcher as a bridge call; the outcome is discarded.
    dispatcher_->dispatch(std::move(call), [](Outcome) {});
  }

  static constexpr std::size_t kMaxClientError = 64u << 10;
  const BrowserModeOptions& options_;
  EngineContext engine_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  asio::signal_set signals_;
  TabHost host_;
  std::unique_ptr<NotesApp> notes_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::string token_;
  std::string origin_;
  std::string cookieName_;
  std::string policy_;
  unsigned short port_ = 0;
  unsigned textCounter_ = 0;
  std::set<std::shared_ptr<Tab>> tabs_;
  static constexpr std::size_t kKeptDownloads = 16;
  std::map<std::string, std::pair<std::string, std::string>> downloads_;
  std::deque<std::string> downloadOrder_;
};

void Tab::start(http::request<http::string_body> request) {
  // Applies Beast's suggested server timeouts for the WebSocket, replacing the HTTP stream's
  // timers.
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(kMaxMessage);
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
    if (ec) {
      // A failed handshake removes the tab, which also tells the notepad it has closed.
      self->server_.dropTab(self);
      return;
    }
    self->read();
  });
}

void Tab::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      self->server_.dropTab(self);
      return;
    }
    std::string text = beast::buffers_to_string(self->buffer_.data());
    // The whole buffer is consumed, so the next read starts empty.
    self->buffer_.consume(self->buffer_.size());
    json::value id;
    std::string error;
    auto call = parseCall(text, id, error);
    if (!call) {
      // A malformed message is answered with a text error, carrying the id when parseCall could
      // read one.
      self->send(formatReply(id, Outcome::failure(error)));
    } else {
      call->window = self->label_;
      std::weak_ptr<Tab> weak = self;
      asio::io_context& io = self->server_.io();
      // The push reports false once the tab is gone; otherwise it queues the message on the server
      // loop. A tab closing after the check just drops the message.
      call->push = [weak, &io](std::string message) {
        if (weak.expired()) return false;
        asio::post(io, [weak, message = std::move(message)]() mutable {
          if (auto tab = weak.lock()) tab->send(std::move(message));
        });
        return true;
      };
      self->server_.dispatcher().dispatch(std::move(*call), [weak, &io, id](Outcome outcome) {
        // Handlers on the Ui executor reply on this loop and send directly; others post the reply
        // back. The reply includes `tab`, since a tab is what asked.
        if (io.get_executor().running_in_this_thread()) {
          if (auto tab = weak.lock()) tab->send(formatReply(id, outcome, true));
          return;
        }
        asio::post(io, [weak, id, outcome = std::move(outcome)] {
          if (auto tab = weak.lock()) tab->send(formatReply(id, outcome, true));
        });
      });
    }
    // Reading resumes without waiting for the reply, so several calls may run at once; pages match
    // replies by id.
    self->read();
  });
}

void Tab::send(std::string text) {
  outbox_.push_back(std::move(text));
  // A write is started only when the queue goes from empty to one; otherwise the running write
  // picks the message up.
  if (outbox_.size() == 1) writeNext();
}

void Tab::writeNext() {
  ws_.text(true);
  ws_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      // After a write error, pending messages are discarded; the failed read then drops the tab.
      self->outbox_.clear();
      return;
    }
    self->outbox_.pop_front();
    if (!self->outbox_.empty()) self->writeNext();
  });
}

void Server::dropTab(const std::shared_ptr<Tab>& tab) {
  // erase tells whether the tab was still listed, so a tab dropped twice notifies the notepad
  // once.
  if (tabs_.erase(tab)) notes_->tabClosed(tab->label());
}

bool TabHost::isAppWindow(std::string_view label) {
  for (const auto& tab : server_.tabs()) {
    if (tab->label() == label) return true;
  }
  return false;
}

void TabHost::saveFile(const std::string&, std::string name, std::string bytes, std::function<void(Outcome)> done) {
  // save_file runs on the pool, so the download is registered on the server loop, which alone
  // touches downloads_.
  asio::post(server_.io(), [this, name = std::move(name), bytes = std::move(bytes), done = std::move(done)]() mutable {
    std::string id = server_.addDownload(name, std::move(bytes));
    Outcome o = Outcome::success(true);
    // The tab fetches the file itself from this address, naming it with the name given.
    o.tab["download"] = "/download/" + id;
    o.tab["name"] = name;
    done(std::move(o));
  });
}

void TabHost::emit(std::string_view label, std::string_view event, const json::value& payload) {
  // The event text is built on the calling thread, then sent on the loop to every tab with that
  // label.
  asio::post(server_.io(), [this, label = std::string(label), text = formatEvent(event, payload)] {
    for (const auto& tab : server_.tabs()) {
      if (tab->label() == label) tab->send(text);
    }
  });
}

}  // namespace

int runBrowserMode(const BrowserModeOptions& options, EngineContext engine, const Executor& engineExecutor,
                   const Executor& poolExecutor, const std::function<void()>& drain) {
  // Stays 1 when the server cannot be built or run, for example when the port cannot be bound.
  int code = 1;
  try {
    Server server(options, std::move(engine), engineExecutor, poolExecutor);
    code = server.run();
    drain();
  } catch (const std::exception& e) {
    // Pending engine and pool work is drained on both paths, before the function returns.
    drain();
    std::fprintf(stderr, "browser mode: %s\n", e.what());
  }
  return code;
}

}  // namespace vorsel::host
