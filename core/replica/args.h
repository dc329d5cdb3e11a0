// Argument schemas: the declared shape of a mutation's arguments, checked before its handler runs.
//
// A schema is a small immutable value built from the functions below and refined by chaining:
//
//   object({
//       {"id", id()},
//       {"title", text().min(1).max(500)},
//       {"projectId", id().nullable().orDefault(nullptr)},
//       {"tagIds", listOf(id()).max(20).orDefault(json::array())},
//       {"daySortKey", text().min(1).max(128).optional()},
//   })
//
// Validation returns a new value: the fields in declaration order, defaults filled in, colours
// lower-cased, integers as integers; unknown keys are issues (or, with `strip`, dropped). A field is
// required unless it is `optional` or has a default; inside `patch` every field is optional and a
// patch with none of them fails with "Empty patch".
//
// Issue codes (an issue's `code` becomes the `rule` of a validation error's detail):
//   required     a required field is absent
//   unknown      a key the object does not declare
//   type         the value has the wrong JSON type (null included, unless `nullable`)
//   integer      a number with a fraction where an integer is expected
//   min / max    text shorter / longer than allowed (UTF-16 code units, as every client counts),
//                a list with too few / too many items, an integer below / above its range
//   enum         not one of the allowed words
//   id           not an Id (UUID text)
//   date         not a valid YYYY-MM-DD date
//   time         not an HH:mm time
//   timestamp    not an ISO-8601 UTC instant ending in "Z"
//   time_zone    not a time-zone name the platform knows
//   colour       not a palette colour name or "#" and six hexadecimal digits
//   empty_patch  a patch with no fields
//   union        none of the alternatives of `oneOf` fits
//   (custom)     whatever code a `check` declares
//
// Schemas are immutable and safe to share across threads.
#pragma once

#include "model/errors.h"
#include "model/record.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel::args {

namespace issue {
inline constexpr std::string_view kRequired = "required";
inline constexpr std::string_view kUnknown = "unknown";
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kInteger = "integer";
inline constexpr std::string_view kMin = "min";
inline constexpr std::string_view kMax = "max";
inline constexpr std::string_view kEnum = "enum";
inline constexpr std::string_view kId = "id";
inline constexpr std::string_view kDate = "date";
inline constexpr std::string_view kTime = "time";
inline constexpr std::string_view kTimestamp = "timestamp";
inline constexpr std::string_view kTimeZone = "time_zone";
inline constexpr std::string_view kColour = "colour";
inline constexpr std::string_view kEmptyPatch = "empty_patch";
inline constexpr std::string_view kUnion = "union";
}  // namespace issue

// One failed rule: where (the path's parts joined with "."), which rule, and an English text.
struct Issue {
  std::string path;
  std::string code;
  std::string message;
  bool operator==(const Issue&) const = default;
};

struct Node;
struct Field;

class Schema {
 public:
  // Null is accepted (and kept) besides the schema's own values.
  Schema nullable() const;
  // The field may be absent; it then stays absent in the result.
  Schema optional() const;
  // The field may be absent; it then takes `value` (not validated).
  Schema orDefault(json::value value) const;
  // Text: length in UTF-16 code units. List: number of items. Integer: the value.
  Schema min(std::int64_t bound) const;
  Schema max(std::int64_t bound) const;
  // An extra rule on a value that passed the schema's own: `ok` false adds an issue with `code`.
  Schema check(std::string code, std::string message,
               std::function<bool(const json::value&)> ok) const;
  // Objects (and every alternative of `tagged`): drop undeclared keys instead of reporting them.
  Schema strip() const;

  // Checks `input`; the result holds the validated value, or nothing when there were issues.
  std::optional<json::value> validate(const json::value& input, std::vector<Issue>& issues) const;

  const Node& node() const { return *node_; }
  explicit Schema(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

 private:
  std::shared_ptr<const Node> node_;
};

struct Field {
  std::string name;
  Schema schema;
};

Schema text();
Schema integer();
Schema boolean();
Schema enumOf(std::initializer_list<std::string_view> words);
Schema id();
Schema date();
Schema time();
Schema timestamp();
Schema timeZone();
Schema colour();  // lower-cased in the result
Schema listOf(Schema item);
Schema object(std::initializer_list<Field> fields);
// An object whose every field is optional and of which at least one must be present.
Schema patch(std::initializer_list<Field> fields);
// The first alternative that accepts the value decides.
Schema oneOf(std::initializer_list<Schema> alternatives);
// Objects told apart by the word under `tagField`; each alternative is an object schema that need
// not declare the tag itself (it is checked and comes first in the result).
Schema tagged(std::string tagField, std::initializer_list<std::pair<std::string, Schema>> alternatives);

// Validates a mutation's arguments (which must be an object). On issues throws VALIDATION_ERROR
// "Invalid arguments for " + name with one detail per issue {path, rule = code}.
json::object validateArgs(const Schema& schema, const json::value& args, std::string_view name);

}  // namespace vorsel::args
