// The one error record of the system: {code, message, details}.
//
// Every rejected change, on the device or on the service, is a VorselError. Its JSON form omits
// `details` when there are none; over HTTP the service wraps it as {"error": {...}}.
#pragma once

#include "model/entity_types.h"

#include <boost/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

// The fixed code list. Codes are plain strings on the wire; these are the names to use.
namespace codes {
inline constexpr std::string_view kValidation = "VALIDATION_ERROR";
inline constexpr std::string_view kUnauthenticated = "UNAUTHENTICATED";
inline constexpr std::string_view kForbidden = "FORBIDDEN";
inline constexpr std::string_view kNotFound = "NOT_FOUND";
inline constexpr std::string_view kConflict = "CONFLICT";
inline constexpr std::string_view kPayloadTooLarge = "PAYLOAD_TOO_LARGE";
inline constexpr std::string_view kRateLimited = "RATE_LIMITED";
inline constexpr std::string_view kClientOutdated = "CLIENT_OUTDATED";
inline constexpr std::string_view kResyncRequired = "RESYNC_REQUIRED";
inline constexpr std::string_view kInternal = "INTERNAL";
inline constexpr std::string_view kUnavailable = "UNAVAILABLE";
}  // namespace codes

// One offending field: a dotted path ("patch.title") and the rule that failed ("required").
struct ErrorDetail {
  std::string path;
  std::string rule;
  bool operator==(const ErrorDetail&) const = default;
};

class VorselError : public std::runtime_error {
 public:
  VorselError(std::string_view code, std::string message, std::vector<ErrorDetail> details = {})
      : std::runtime_error(message), code_(code), message_(std::move(message)),
        details_(std::move(details)) {}

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::vector<ErrorDetail>& details() const { return details_; }

  // {code, message, details?}: the payload form.
  boost::json::object toJson() const {
    boost::json::object o;
    o["code"] = code_;
    o["message"] = message_;
    if (!details_.empty()) {
      boost::json::array list;
      for (const auto& d : details_) list.push_back(boost::json::object{{"path", d.path}, {"rule", d.rule}});
      o["details"] = std::move(list);
    }
    return o;
  }

  // Reads the payload form back; missing parts become INTERNAL / "" / none.
  static VorselError fromJson(const boost::json::object& o) {
    auto str = [&](std::string_view k) -> std::string {
      const auto* v = o.if_contains(k);
      return v && v->is_string() ? std::string(v->get_string()) : std::string();
    };
    std::string code = str("code");
    if (code.empty()) code = std::string(codes::kInternal);
    std::vector<ErrorDetail> details;
    if (const auto* d = o.if_contains("details"); d && d->is_array()) {
      for (const auto& item : d->get_array()) {
        if (!item.is_object()) continue;
        const auto& io = item.get_object();
        ErrorDetail detail;
        if (const auto* p = io.if_contains("path"); p && p->is_string()) detail.path = p->get_string();
        if (const auto* r = io.if_contains("rule"); r && r->is_string()) detail.rule = r->get_string();
        details.push_back(std::move(detail));
      }
    }
    return VorselError(code, str("message"), std::move(details));
  }

 private:
  std::string code_;
  std::string message_;
  std::vector<ErrorDetail> details_;
};

// NOT_FOUND for an entity that does not exist: "task <id> not found".
inline VorselError notFound(std::string_view type, std::string_view id) {
  std::string message(type);
  message += ' ';
  message += id;
  message += " not found";
  return VorselError(codes::kNotFound, std::move(message));
}
inline VorselError notFound(EntityType type, std::string_view id) { return notFound(entityTypeName(type), id); }

// CONFLICT for a creation whose id is taken: "task <id> already exists", detail {id, unique}.
inline VorselError conflict(std::string_view type, std::string_view id) {
  std::string message(type);
  message += ' ';
  message += id;
  message += " already exists";
  return VorselError(codes::kConflict, std::move(message), {ErrorDetail{"id", "unique"}});
}
inline VorselError conflict(EntityType type, std::string_view id) { return conflict(entityTypeName(type), id); }

}  // namespace vorsel
