#include "mailer.h"

#include "crypto.h"

#include <boost/asio.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vorsel::service {

namespace {

// RFC 2047 encoded word, so Cyrillic subjects survive every mail server.
std::string encodeHeader(const std::string& text) {
  // Any byte at or above 0x80 switches the whole subject to one base64 UTF-8 encoded word; pure
  // ASCII is returned unchanged.
  for (unsigned char c : text)
    if (c >= 0x80) return "=?UTF-8?B?" + base64Encode(text) + "?=";
  return text;
}

std::string composeMessage(const Mail& mail, const std::string& from) {
  std::string body;
  // Lines starting with a dot are doubled for SMTP; CRLF endings throughout.
  std::string line;
  // Running to i == size emits the last line even without a trailing newline, so the result always
  // ends in CRLF. SmtpMailer relies on that when it appends the terminating "." line. For example
  // "a\n.b" becomes "a\r\n..b\r\n", and an empty body becomes "\r\n".
  for (std::size_t i = 0; i <= mail.body.size(); ++i) {
    if (i == mail.body.size() || mail.body[i] == '\n') {
      // Bare LF and CRLF input both end up as a single CRLF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '.') body += '.';
      body += line + "\r\n";
      line.clear();
    } else {
      line += mail.body[i];
    }
  }
  return "From: " + from + "\r\nTo: <" + mail.to + ">\r\nSubject: " + encodeHeader(mail.subject) +
         "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n" + body;
}

// Refuses header injection through an address.
void checkAddress(const std::string& address) {
  for (char c : address)
    if (c == '\r' || c == '\n' || c == '<' || c == '>') throw std::runtime_error("bad address");
}

// Each send writes one complete .eml file into dir_; the directory is created at construction.
class DirectoryMailer final : public Mailer {
 public:
  DirectoryMailer(std::string dir, std::string from) : dir_(std::move(dir)), from_(std::move(from)) {
    std::filesystem::create_directories(dir_);
  }

  void send(const Mail& mail) override {
    checkAddress(mail.to);
    std::string safe;
    for (char c : mail.to)
      safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '@' || c == '.' || c == '-' || c == '_') ? c : '_';
    if (safe.size() > 100) safe.resize(100);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch()).count();
    std::string name = std::to_string(ms) + "-" + std::to_string(counter_.fetch_add(1)) + "-" + safe + ".eml";
    // The leading dot and .tmp suffix keep the partial file apart from finished .eml names.
    auto tmp = std::filesystem::path(dir_) / ("." + name + ".tmp");
    {
      // The inner scope closes and flushes the stream before the rename below.
      std::ofstream out(tmp, std::ios::binary);
      out << composeMessage(mail, from_);
      if (!out) throw std::runtime_error("cannot write mail file");
    }
    // The rename makes the file appear whole to whoever watches the directory.
    std::filesystem::rename(tmp, std::filesystem::path(dir_) / name);
  }

 private:
  std::string dir_;
  std::string from_;
  std::atomic<unsigned> counter_{0};
};

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

class SmtpMailer final : public Mailer {
 public:
  // All address checks happen here, so a bad URL fails at startup rather than on the first mail.
  SmtpMailer(const std::string& url, std::string from, std::chrono::milliseconds timeout)
      : from_(std::move(from)), timeout_(timeout) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) throw std::runtime_error("bad SMTP address");
    scheme_ = parsed->scheme();
    if (scheme_ != "smtp" && scheme_ != "smtps") throw std::runtime_error("SMTP address must be smtp:// or smtps://");
    host_ = parsed->host();
    // Without an explicit port, smtps uses 465 and smtp uses 587.
    port_ = parsed->has_port() ? parsed->port() : (scheme_ == "smtps" ? "465" : "587");
    user_ = parsed->user();
    password_ = parsed->password();
    for (auto param : parsed->params()) {
      if (param.key == "tls" && param.value == "none" && scheme_ == "smtp") plainAllowed_ = true;
      else throw std::runtime_error("unknown SMTP address parameter " + std::string(param.key));
    }
    if (plainAllowed_ && !user_.empty()) throw std::runtime_error("SMTP credentials are never sent without TLS");
    auto lt = from_.find('<');
    envelopeFrom_ = lt == std::string::npos ? from_ : from_.substr(lt + 1, from_.find('>') - lt - 1);
  }

  // The whole conversation (resolving, connecting, TLS and every command) runs under one deadline.
  void send(const Mail& mail) override {
    checkAddress(mail.to);
    // A new io_context and TLS context per call keeps sends on different threads independent.
    asio::io_context io;
    ssl::context tls(ssl::context::tls_client);
    tls.set_default_verify_paths();
    tls.set_verify_mode(ssl::verify_peer);
    ssl::stream<tcp::socket> stream(io, tls);
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(io, converse(stream, mail), [&](std::exception_ptr e) {
      failure = e;
      done = true;
    });
    // run_for returns when the conversation completes or the timeout passes; done tells the two
    // apart. Closing the socket on timeout aborts whatever step was still pending.
    io.run_for(timeout_);
    if (!done) {
      boost::system::error_code ec;
      stream.next_layer().close(ec);
      throw std::runtime_error("SMTP server did not finish in time");
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:
  asio::awaitable<void> converse(ssl::stream<tcp::socket>& stream, const Mail& mail) {
    tcp::resolver resolver(co_await asio::this_coro::executor);
    auto endpoints = co_await resolver.async_resolve(host_, port_, asio::use_awaitable);
    co_await asio::async_connect(stream.next_layer(), endpoints, asio::use_awaitable);
    // SNI and host name verification are set before either handshake path, so both implicit TLS
    // and STARTTLS check the certificate against host_.
    SSL_set_tlsext_host_name(stream.native_handle(), host_.c_str());
    stream.set_verify_callback(ssl::host_name_verification(host_));
    // secure chooses whether reads and writes go through the TLS layer or the raw socket; it flips
    // once a handshake succeeds.
    bool secure = false;
    if (scheme_ == "smtps") {
      co_await stream.async_handshake(ssl::stream_base::client, asio::use_awaitable);
      secure = true;
    }
    // buf persists across replies, so bytes read past one "\r\n" are kept for the next line.
    asio::streambuf buf;
    auto readReply = [&]() -> asio::awaitable<std::string> {
      std::string all;
      for (;;) {
        if (secure) co_await asio::async_read_until(stream, buf, "\r\n", asio::use_awaitable);
        else co_await asio::async_read_until(stream.next_layer(), buf, "\r\n", asio::use_awaitable);
        std::istream in(&buf);
        std::string line;
        std::getline(in, line);
        all += line + "\n";
        // A line like "250-SIZE" continues a multi-line reply; "250 OK" or a line shorter than
        // four characters ends it.
        if (line.size() < 4 || line[3] != '-') break;
      }
      co_return all;
    };
    // Empty text only reads a reply, which is used for the greeting. expect is the required first
    // digit: '2' for success, '3' for DATA's go-ahead.
    auto command = [&](const std::string& text, char expect) -> asio::awaitable<std::string> {
      if (!text.empty()) {
        std::string line = text + "\r\n";
        if (secure) co_await asio::async_write(stream, asio::buffer(line), asio::use_awaitable);
        else co_await asio::async_write(stream.next_layer(), asio::buffer(line), asio::use_awaitable);
      }
      std::string reply = co_await readReply();
      if (reply.empty() || reply[0] != expect) throw std::runtime_error("SMTP refused: " + reply.substr(0, 80));
      co_return reply;
    };
    co_await command("", '2');
    std::string ehlo = co_await command("EHLO vorsel", '2');
    if (!secure) {
      // Codes and reset links must not cross the network in clear: a server (or someone in the
      // way) that does not offer STARTTLS gets no mail, unless the address says "tls=none".
      if (ehlo.find("STARTTLS") != std::string::npos) {
        co_await command("STARTTLS", '2');
        co_await stream.async_handshake(ssl::stream_base::client, asio::use_awaitable);
        secure = true;
        // After STARTTLS the server forgets the earlier EHLO, so it is sent again over TLS.
        co_await command("EHLO vorsel", '2');
      } else if (!plainAllowed_) {
        throw std::runtime_error("SMTP server offers no STARTTLS; mail not sent");
      }
    }
    if (!user_.empty()) {
      if (!secure) throw std::runtime_error("SMTP server offers no TLS; credentials not sent");
      // AUTH PLAIN takes NUL, user, NUL, password, base64-encoded.
      std::string plain = std::string(1, '\0') + user_ + std::string(1, '\0') + password_;
      co_await command("AUTH PLAIN " + base64Encode(plain), '2');
    }
    co_await command("MAIL FROM:<" + envelopeFrom_ + ">", '2');
    co_await command("RCPT TO:<" + mail.to + ">", '2');
    co_await command("DATA", '3');
    // The message already ends in CRLF, so appending "." forms the end-of-data line.
    co_await command(composeMessage(mail, from_) + ".", '2');
    try {
      // The server has accepted the message by now, so a failing QUIT must not make send throw.
      co_await command("QUIT", '2');
    } catch (...) {
      // Delivered already.
    }
  }

  std::string from_, envelopeFrom_, scheme_, host_, port_, user_, password_;
  std::chrono::milliseconds timeout_;
  bool plainAllowed_ = false;
};

}  // namespace

std::unique_ptr<Mailer> makeDirectoryMailer(std::string dir, std::string from) {
  return std::make_unique<DirectoryMailer>(std::move(dir), std::move(from));
}

std::unique_ptr<Mailer> makeSmtpMailer(const std::string& url, std::string from, std::chrono::milliseconds timeout) {
  return std::make_unique<SmtpMailer>(url, std::move(from), timeout);
}

}  // namespace vorsel::service
