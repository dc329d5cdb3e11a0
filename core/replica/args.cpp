/*
 * Builds argument schemas as shared, immutable Node trees and validates JSON values against them.
 * Each builder creates a Node of one Kind. Each chaining method copies the node, changes one
 * attribute and wraps the copy in a new Schema, so the schema it was called on stays as it was.
 * Validation runs a Validator that walks the Node tree beside the input and builds a new output
 * value. It records every failed rule as an Issue under the dotted path of keys and list indexes
 * it has pushed, and validateArgs turns the collected issues into one validation error.
 */
#include "replica/args.h"

#include "model/values.h"
#include "replica/formats.h"


namespace vorsel::args {

enum class Kind { Text, Integer, Boolean, Enum, Format, List, Object, Union, Tagged };

// An extra rule added by Schema::check. It runs on the already validated output, and a false
// result adds an issue with its own code and message.
struct Check {
  std::string code;
  std::string message;
  std::function<bool(const json::value&)> ok;
};

// The whole description of one schema; which members count depends on `kind`, as the trailing
// notes mark. Nodes are held as shared_ptr<const Node> and are not changed after make, so every
// refinement works on a copy.
struct Node {
  Kind kind = Kind::Text;
  Format format = Format::Id;
  bool nullable = false;
  bool optional = false;
  std::optional<json::value> fallback;
  std::optional<std::int64_t> min, max;
  std::vector<std::string> words;                          // Enum
  std::shared_ptr<const Node> item;                        // List
  std::vector<Field> fields;                               // Object
  bool patch = false;                                      // Object
  bool strip = false;                                      // Object, Tagged
  std::vector<Schema> alternatives;                        // Union
  std::string tag;                                         // Tagged
  std::vector<std::pair<std::string, Schema>> tagged;      // Tagged
  std::vector<Check> checks;
};

namespace {

Schema make(Node node) { return Schema(std::make_shared<const Node>(std::move(node))); }

// Copies the node so the source schema, which other schemas may share, is never altered.
Schema modified(const Schema& s, const std::function<void(Node&)>& change) {
  Node copy = s.node();
  change(copy);
  return make(std::move(copy));
}

// Reads any JSON number as a 64-bit integer: 3.0 becomes 3, while 2.5 sets `fractional` and gives
// nothing. An unsigned value above INT64_MAX, or a double beyond ±(2^53−1), gives nothing with
// `fractional` false, so the caller reports it as a type issue rather than an integer one.
std::optional<std::int64_t> asInteger(const json::value& v, bool& fractional) {
  fractional = false;
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v.get_uint64());
  }
  if (v.is_double()) {
    double d = v.get_double();
    // The negated comparison also rejects NaN, and bounding the value first keeps the casts below
    // within range.
    if (!(d >= -9.007199254740991e15 && d <= 9.007199254740991e15)) return std::nullopt;
    if (d != static_cast<double>(static_cast<std::int64_t>(d))) {
      fractional = true;
      return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// Names the expected type only for the null message; Enum and Format fall through to "text"
// because they take strings.
const char* typeName(const Node& n) {
  switch (n.kind) {
    case Kind::Integer: return "integer";
    case Kind::Boolean: return "boolean";
    case Kind::List: return "list";
    case Kind::Object:
    case Kind::Tagged: return "object";
    case Kind::Union: return "value";
    default: return "text";
  }
}

class Validator {
 public:
  explicit Validator(std::vector<Issue>& issues) : issues_(issues) {}

  // Validates `in` against `n` into `out`; false when an issue was added.
  bool run(const Node& n, const json::value& in, json::value& out) {
    // Null is settled before the kind's own rules. A nullable node of any kind keeps it, and a
    // non-nullable one fails, except a Union, which lets its alternatives decide: oneOf({text(),
    // integer().nullable()}) accepts null.
    if (in.is_null() && (n.kind != Kind::Union || n.nullable)) {
      if (n.nullable) {
        out = nullptr;
        return true;
      }
      return fail(issue::kType, std::string("Expected ") + typeName(n) + ", received null");
    }
    bool ok = base(n, in, out);
    if (!ok) return false;
    // Custom checks run only after the base rules passed, on the converted output (a lower-cased
    // colour, an integer). Every failing check is reported, not just the first.
    for (const auto& c : n.checks)
      if (!c.ok(out)) {
        fail(c.code, c.message);
        ok = false;
      }
    return ok;
  }

 private:
  // Applies the rules of the node's kind and writes the converted value to `out` only on success.
  bool base(const Node& n, const json::value& in, json::value& out) {
    switch (n.kind) {
      case Kind::Text: {
        if (!in.is_string()) return fail(issue::kType, "Expected text");
        // Length is measured in UTF-16 code units through utf16Length. A min of exactly 1 gets the
        // message "Cannot be empty" instead of a count.
        auto length = static_cast<std::int64_t>(utf16Length(in.get_string()));
        if (n.min && length < *n.min)
          return fail(issue::kMin, n.min == 1 ? "Cannot be empty"
                                              : "At least " + std::to_string(*n.min) + " characters");
        if (n.max && length > *n.max)
          return fail(issue::kMax, "At most " + std::to_string(*n.max) + " characters");
        out = in;
        return true;
      }
      case Kind::Integer: {
        bool fractional = false;
        // A non-number never reaches asInteger, so the string "5" is a type issue and is not
        // converted.
        auto v = in.is_number() ? asInteger(in, fractional) : std::nullopt;
        if (!v) return fractional ? fail(issue::kInteger, "Expected an integer")
                                  : fail(issue::kType, "Expected an integer");
        if (n.min && *v < *n.min) return fail(issue::kMin, "At least " + std::to_string(*n.min));
        if (n.max && *v > *n.max) return fail(issue::kMax, "At most " + std::to_string(*n.max));
        // Stored as an integer, so an input of 4.0 comes out as 4.
        out = *v;
        return true;
      }
      case Kind::Boolean:
        if (!in.is_bool()) return fail(issue::kType, "Expected a boolean");
        out = in;
        return true;
      case Kind::Enum: {
        if (!in.is_string()) return fail(issue::kType, "Expected text");
        std::string_view word = in.get_string();
        for (const auto& w : n.words)
          if (w == word) {
            out = in;
            return true;
          }
        std::string message = "Expected one of";
        // For the words {"low", "high"} this builds "Expected one of low, high".
        for (std::size_t i = 0; i < n.words.size(); ++i) message += (i ? ", " : " ") + n.words[i];
        return fail(issue::kEnum, message);
      }
      case Kind::Format: {
        if (!in.is_string()) return fail(issue::kType, "Expected text");
        std::string_view s = in.get_string();
        if (!formatAccepts(n.format, s)) return fail(formatCode(n.format), formatMessage(n.format));
        // An accepted colour is replaced by its stored form; every other format keeps the input
        // text unchanged.
        out = n.format == Format::Colour ? json::value(storedColour(s)) : in;
        return true;
      }
      case Kind::List: {
        if (!in.is_array()) return fail(issue::kType, "Expected a list");
        const auto& items = in.get_array();
        auto size = static_cast<std::int64_t>(items.size());
        if (n.min && size < *n.min) return fail(issue::kMin, "At least " + std::to_string(*n.min) + " items");
        if (n.max && size > *n.max) return fail(issue::kMax, "At most " + std::to_string(*n.max) + " items");
        json::array result;
        result.reserve(items.size());
        bool ok = true;
        // Every item is validated even after one fails, so each bad item gets its own issue under
        // its index, such as "tagIds.2". The list is written only when all items pass.
        for (std::size_t i = 0; i < items.size(); ++i) {
          path_.push_back(std::to_string(i));
          json::value v;
          if (run(*n.item, items[i], v))
            result.push_back(std::move(v));
          else
            ok = false;
          path_.pop_back();
        }
        if (ok) out = std::move(result);
        return ok;
      }
      case Kind::Object: return object(n, in, out, n.strip, nullptr);
      case Kind::Union: {
        for (const auto& alternative : n.alternatives) {
          // Each alternative is tried by a throwaway probe that shares the current path but
          // collects into scratch issues, so a rejected alternative leaves nothing behind.
          // Alternatives are tried in declaration order and the first to accept wins; when none
          // does, only the single union issue is reported.
          std::vector<Issue> scratch;
          Validator probe(scratch);
          probe.path_ = path_;
          json::value v;
          if (probe.run(alternative.node(), in, v)) {
            out = std::move(v);
            return true;
          }
        }
        return fail(issue::kUnion, "Matches none of the allowed forms");
      }
      case Kind::Tagged: {
        if (!in.is_object()) return fail(issue::kType, "Expected an object");
        // The tag must be a string equal to a declared word; when several alternatives share a
        // word, the last match is kept. A missing tag reports "required" under the tag's key,
        // while a present but unknown or non-string tag reports "enum" with the word list.
        const auto* tag = in.get_object().if_contains(n.tag);
        const Node* chosen = nullptr;
        if (tag && tag->is_string())
          for (const auto& [word, schema] : n.tagged)
            if (word == tag->get_string()) chosen = &schema.node();
        if (!chosen) {
          path_.push_back(n.tag);
          std::string message = "Expected one of";
          for (std::size_t i = 0; i < n.tagged.size(); ++i)
            message += (i ? ", " : " ") + n.tagged[i].first;
          fail(tag ? issue::kEnum : issue::kRequired, tag ? message : "Required");
          path_.pop_back();
          return false;
        }
        // The chosen alternative's object rules then run with the tag passed through as an
        // accepted field. Undeclared keys are stripped when either the tagged schema or the chosen
        // alternative asks for it.
        return object(*chosen, in, out, n.strip || chosen->strip, &n.tag);
      }
    }
    return false;
  }

  // `tagField`, when given, is accepted, copied first, and not reported as unknown.
  bool object(const Node& n, const json::value& in, json::value& out, bool strip,
              const std::string* tagField) {
    if (!in.is_object()) return fail(issue::kType, "Expected an object");
    const auto& input = in.get_object();
    json::object result;
    result.reserve(n.fields.size() + 1);
    bool ok = true;
    // The tag goes into the result ahead of the declared fields. This path runs only after base
    // found the tag in the input, so at() finds it.
    if (tagField) result[*tagField] = input.at(*tagField);
    for (const auto& field : n.fields) {
      const auto& f = field.schema.node();
      const json::value* v = input.if_contains(field.name);
      if (!v) {
        // An absent field takes its default unvalidated, even inside a patch. With no default, it
        // stays absent when optional or in a patch, and otherwise is a required issue.
        if (f.fallback) {
          result[field.name] = *f.fallback;
        } else if (!f.optional && !n.patch) {
          path_.push_back(field.name);
          // Writing `fail(...) && ok` records the issue and keeps ok false, and the loop goes on,
          // so every missing field is reported in one pass.
          ok = fail(issue::kRequired, "Required") && ok;
          path_.pop_back();
        }
        continue;
      }
      path_.push_back(field.name);
      json::value validated;
      if (run(f, *v, validated))
        result[field.name] = std::move(validated);
      else
        ok = false;
      path_.pop_back();
    }
    // With strip on, undeclared keys vanish simply because the result is built from declared
    // fields only; without it, each undeclared key becomes an unknown issue.
    if (!strip) {
      for (const auto& [key, value] : input) {
        if (tagField && key == *tagField) continue;
        bool declared = false;
        for (const auto& field : n.fields)
          if (field.name == key) {
            declared = true;
            break;
          }
        if (!declared) {
          path_.push_back(std::string(key));
          ok = fail(issue::kUnknown, "Unknown key") && ok;
          path_.pop_back();
        }
      }
    }
    // A patch whose fields are all absent and have no defaults produces an empty result and fails.
    // This check is reached only when no other issue was found.
    if (ok && n.patch && result.empty()) return fail(issue::kEmptyPatch, "Empty patch");
    if (ok) out = std::move(result);
    return ok;
  }

  // Records an issue at the current path, with its parts joined by ".": ["tagIds", "2"] gives
  // "tagIds.2", and the root gives an empty path. It always returns false, so callers can return
  // it directly.
  bool fail(std::string_view code, std::string message) {
    std::string path;
    for (std::size_t i = 0; i < path_.size(); ++i) {
      if (i) path += '.';
      path += path_[i];
    }
    issues_.push_back({std::move(path), std::string(code), std::move(message)});
    return false;
  }

  std::vector<Issue>& issues_;
  // The keys and indexes from the root down to the value being checked; every push has a matching
  // pop.
  std::vector<std::string> path_;
};

Node kindNode(Kind kind) {
  Node n;
  n.kind = kind;
  return n;
}

Schema formatSchema(Format f) {
  Node n = kindNode(Kind::Format);
  n.format = f;
  return make(std::move(n));
}

}  // namespace

// Each refinement returns a new schema. The lambdas capture by reference, but they run inside
// modified before the call returns.
Schema Schema::nullable() const { return modified(*this, [](Node& n) { n.nullable = true; }); }
Schema Schema::optional() const { return modified(*this, [](Node& n) { n.optional = true; }); }
Schema Schema::orDefault(json::value value) const {
  return modified(*this, [&](Node& n) { n.fallback = std::move(value); });
}
Schema Schema::min(std::int64_t bound) const { return modified(*this, [&](Node& n) { n.min = bound; }); }
Schema Schema::max(std::int64_t bound) const { return modified(*this, [&](Node& n) { n.max = bound; }); }
Schema Schema::check(std::string code, std::string message,
                     std::function<bool(const json::value&)> ok) const {
  return modified(*this, [&](Node& n) {
    n.checks.push_back({std::move(code), std::move(message), std::move(ok)});
  });
}
Schema Schema::strip() const { return modified(*this, [](Node& n) { n.strip = true; }); }

// A fresh Validator is used per call. Issues are appended to the caller's vector, so anything
// already in it is kept.
std::optional<json::value> Schema::validate(const json::value& input, std::vector<Issue>& issues) const {
  Validator v(issues);
  json::value out;
  if (!v.run(*node_, input, out)) return std::nullopt;
  return out;
}

Schema text() { return make(kindNode(Kind::Text)); }
Schema integer() { return make(kindNode(Kind::Integer)); }
Schema boolean() { return make(kindNode(Kind::Boolean)); }

Schema enumOf(std::initializer_list<std::string_view> words) {
  Node n = kindNode(Kind::Enum);
  for (auto w : words) n.words.emplace_back(w);
  return make(std::move(n));
}

Schema id() { return formatSchema(Format::Id); }
Schema date() { return formatSchema(Format::Date); }
Schema time() { return formatSchema(Format::Time); }
Schema timestamp() { return formatSchema(Format::Timestamp); }
Schema timeZone() { return formatSchema(Format::TimeZone); }
Schema colour() { return formatSchema(Format::Colour); }

Schema listOf(Schema item) {
  Node n = kindNode(Kind::List);
  // Copies the item's node into a shared node owned by the list.
  n.item = std::make_shared<const Node>(item.node());
  return make(std::move(n));
}

Schema object(std::initializer_list<Field> fields) {
  Node n = kindNode(Kind::Object);
  n.fields.assign(fields.begin(), fields.end());
  return make(std::move(n));
}

Schema patch(std::initializer_list<Field> fields) {
  Node n = kindNode(Kind::Object);
  n.fields.assign(fields.begin(), fields.end());
  n.patch = true;
  return make(std::move(n));
}

Schema oneOf(std::initializer_list<Schema> alternatives) {
  Node n = kindNode(Kind::Union);
  n.alternatives.assign(alternatives.begin(), alternatives.end());
  return make(std::move(n));
}

Schema tagged(std::string tagField, std::initializer_list<std::pair<std::string, Schema>> alternatives) {
  Node n = kindNode(Kind::Tagged);
  n.tag = std::move(tagField);
  n.tagged.assign(alternatives.begin(), alternatives.end());
  return make(std::move(n));
}

// Only an Object or Tagged root is accepted; any other root kind is reported as a type issue
// without looking at `args`. Each issue becomes a detail of path and code, and its English message
// is dropped.
json::object validateArgs(const Schema& schema, const json::value& args, std::string_view name) {
  std::vector<Issue> issues;
  std::optional<json::value> out;
  if (schema.node().kind != Kind::Object && schema.node().kind != Kind::Tagged)
    issues.push_back({"", std::string(issue::kType), "Arguments must be an object schema"});
  else
    out = schema.validate(args, issues);
  if (!out) {
    std::vector<ErrorDetail> details;
    details.reserve(issues.size());
    for (auto& i : issues) details.push_back({std::move(i.path), std::move(i.code)});
    throw VorselError(codes::kValidation, "Invalid arguments for " + std::string(name), std::move(details));
  }
  return std::move(out->get_object());
}

}  // namespace vorsel::args
