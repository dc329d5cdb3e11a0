// Outgoing mail: codes and reset links. Safe on any thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace vorsel::service {

struct Mail {
  std::string to;
  std::string subject;
  std::string body;  // plain text, UTF-8
};

class Mailer {
 public:
  virtual ~Mailer() = default;
  // Delivers or throws std::exception; the caller answers "mail_failed".
  virtual void send(const Mail& mail) = 0;
};

// Writes each mail as one file "<time>-<n>-<address>.eml" into `dir` (development and tests).
std::unique_ptr<Mailer> makeDirectoryMailer(std::string dir, std::string from);

// Sends through an SMTP server: "smtp://[user:pass@]host[:port]" (STARTTLS, required) or
// "smtps://…" (TLS from the start). "smtp://host[:port]?tls=none" sends in clear to a server that
// offers no TLS (a relay on the same machine), never with credentials. Each mail's conversation
// must end within `timeout`.
std::unique_ptr<Mailer> makeSmtpMailer(const std::string& url, std::string from, std::chrono::milliseconds timeout);

}  // namespace vorsel::service
