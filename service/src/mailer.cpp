#include "mailer.h"

#include "crypto.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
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
  for (unsigned char c : text)
    if (c >= 0x80) return "=?UTF-8?B?" + base64Encode(text) + "?=";
  return text;
}

std::string composeMessage(const Mail& mail, const std::string& from) {
  std::string body;
  // Lines starting with a dot are doubled for SMTP; CRLF endings throughout.
  std::string line;
  for (std::size_t i = 0; i <= mail.body.size(); ++i) {
    if (i == mail.body.size() || mail.body[i] == '\n') {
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
    auto tmp = std::filesystem::path(dir_) / ("." + name + ".tmp");
    {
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

class SmtpMailer final : public Mailer {
 public:
  SmtpMailer(const std::string& url, std::string from) : from_(std::move(from)) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) throw std::runtime_error("bad SMTP address");
    scheme_ = parsed->scheme();
    if (scheme_ != "smtp" && scheme_ != "smtps") throw std::runtime_error("SMTP address must be smtp:// or smtps://");
    host_ = parsed->host();
    port_ = parsed->has_port() ? parsed->port() : (scheme_ == "smtps" ? "465" : "587");
    user_ = parsed->user();
    password_ = parsed->password();
    auto lt = from_.find('<');
    envelopeFrom_ = lt == std::string::npos ? from_ : from_.substr(lt + 1, from_.find('>') - lt - 1);
  }

  void send(const Mail& mail) override {
    checkAddress(mail.to);
    asio::io_context io;
    ssl::context tls(ssl::context::tls_client);
    tls.set_default_verify_paths();
    tls.set_verify_mode(ssl::verify_peer);
    ssl::stream<asio::ip::tcp::socket> stream(io, tls);
    asio::ip::tcp::resolver resolver(io);
    asio::connect(stream.next_layer(), resolver.resolve(host_, port_));
    timeval tv{30, 0};
    setsockopt(stream.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(stream.next_layer().native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SSL_set_tlsext_host_name(stream.native_handle(), host_.c_str());
    stream.set_verify_callback(ssl::host_name_verification(host_));
    bool secure = false;
    if (scheme_ == "smtps") {
      stream.handshake(ssl::stream_base::client);
      secure = true;
    }
    asio::streambuf buf;
    auto readReply = [&]() -> std::string {
      std::string all;
      for (;;) {
        if (secure) asio::read_until(stream, buf, "\r\n");
        else asio::read_until(stream.next_layer(), buf, "\r\n");
        std::istream in(&buf);
        std::string line;
        std::getline(in, line);
        all += line + "\n";
        if (line.size() < 4 || line[3] != '-') break;
      }
      return all;
    };
    auto command = [&](const std::string& text, char expect) -> std::string {
      if (!text.empty()) {
        if (secure) asio::write(stream, asio::buffer(text + "\r\n"));
        else asio::write(stream.next_layer(), asio::buffer(text + "\r\n"));
      }
      std::string reply = readReply();
      if (reply.empty() || reply[0] != expect) throw std::runtime_error("SMTP refused: " + reply.substr(0, 80));
      return reply;
    };
    command("", '2');
    std::string ehlo = command("EHLO vorsel", '2');
    if (!secure && ehlo.find("STARTTLS") != std::string::npos) {
      command("STARTTLS", '2');
      stream.handshake(ssl::stream_base::client);
      secure = true;
      command("EHLO vorsel", '2');
    }
    if (!user_.empty()) {
      if (!secure) throw std::runtime_error("SMTP server offers no TLS; credentials not sent");
      std::string plain = std::string(1, '\0') + user_ + std::string(1, '\0') + password_;
      command("AUTH PLAIN " + base64Encode(plain), '2');
    }
    command("MAIL FROM:<" + envelopeFrom_ + ">", '2');
    command("RCPT TO:<" + mail.to + ">", '2');
    command("DATA", '3');
    command(composeMessage(mail, from_) + ".", '2');
    try {
      command("QUIT", '2');
    } catch (...) {
      // Delivered already.
    }
  }

 private:
  std::string from_, envelopeFrom_, scheme_, host_, port_, user_, password_;
};

}  // namespace

std::unique_ptr<Mailer> makeDirectoryMailer(std::string dir, std::string from) {
  return std::make_unique<DirectoryMailer>(std::move(dir), std::move(from));
}

std::unique_ptr<Mailer> makeSmtpMailer(const std::string& url, std::string from) {
  return std::make_unique<SmtpMailer>(url, std::move(from));
}

}  // namespace vorsel::service
