// Outgoing mail: codes and reset links. Safe on any thread.
#pragma once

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

// Sends through an SMTP server: "smtp://[user:pass@]host[:port]" (STARTTLS when offered) or
// "smtps://…" (TLS from the start).
std::unique_ptr<Mailer> makeSmtpMailer(const std::string& url, std::string from);

}  // namespace vorsel::service
