// Account helpers shared by the handlers (accounts.cpp, vault.cpp).
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel::service {

struct ServiceContext;
class Transaction;

constexpr std::size_t kAvatarMaxBytes = 512 * 1024;

struct UserRow {
  std::string id, email;
  std::optional<std::string> username;
  std::string name, locale, timezone;
  std::optional<std::int64_t> avatarVersion;
  std::string passwordHash;
};

std::optional<UserRow> loadUser(Transaction& tx, const std::string& userId);
boost::json::object userJson(const UserRow& user);

// The number of code points in UTF-8 text (bytes that do not continue a sequence).
std::size_t codePoints(std::string_view s);

// Trimmed, lower-cased address; VALIDATION_ERROR "invalid_email" when it is not one.
std::string normalizeEmail(std::string_view raw);
// At least 8 characters and not a common password: "weak_password".
void checkNewPassword(std::string_view password, std::string_view path);
// Trimmed, leading "@" removed, lower-cased; nothing when not 1 to 30 characters without
// whitespace or "@".
std::optional<std::string> normalizeUsername(std::string_view raw);
bool isKnownTimeZone(std::string_view name);

// Mails a 6-digit code for (purpose, subject) to `to`, valid 10 minutes; "too_soon" when the last
// one is younger than a minute, "mail_failed" when the mail cannot be sent.
void issueCode(ServiceContext& ctx, std::string_view purpose, const std::string& subject, const std::string& to,
               const std::string& locale, const std::string& payload);
// Checks and uses up the code; returns its payload. "invalid_code" (a wrong try counts; five use
// the code up) or "expired_code".
std::string consumeCode(ServiceContext& ctx, std::string_view purpose, const std::string& subject,
                        const std::string& code);

}  // namespace vorsel::service
