// A JSON text writer for view results: appends straight into one string, so a result of a thousand
// rows costs one growing buffer rather than a tree of objects. Texts are escaped as JSON requires
// and otherwise copied byte for byte (they come from records, which hold valid UTF-8).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class JsonWriter {
 public:
  JsonWriter() = default;

  // A writer for a whole result. It starts from the buffer the last finished result on this thread
  // gave back (see `recycle`), so recomputing a large result that turns out unchanged neither
  // grows a buffer step by step nor touches fresh memory.
  static JsonWriter forResult() {
    JsonWriter w;
    w.out_ = std::move(spare());
    w.out_.clear();
    return w;
  }
  // Hands a result's text back once nobody needs it; the largest buffer is kept for the next
  // `forResult` on this thread.
  static void recycle(std::string&& text) {
    std::string& kept = spare();
    if (text.capacity() > kept.capacity()) kept = std::move(text);
  }

  JsonWriter& beginObject() { return open('{'); }
  JsonWriter& endObject() { return close('}'); }
  JsonWriter& beginArray() { return open('['); }
  JsonWriter& endArray() { return close(']'); }

  // The member name of the next value inside an object.
  JsonWriter& key(std::string_view name) {
    separate();
    appendString(name);
    out_ += ':';
    afterKey_ = true;
    return *this;
  }

  JsonWriter& value(std::string_view text) {
    separate();
    appendString(text);
    return *this;
  }
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(std::int64_t number) {
    separate();
    out_ += std::to_string(number);
    return *this;
  }
  JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
  JsonWriter& value(std::size_t number) { return value(static_cast<std::int64_t>(number)); }
  JsonWriter& value(double number);
  JsonWriter& value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    return *this;
  }
  JsonWriter& null() {
    separate();
    out_ += "null";
    return *this;
  }
  // A text known to need no escaping (ids, dates, keys): copied as it is.
  JsonWriter& trusted(std::string_view text) {
    separate();
    out_ += '"';
    out_ += text;
    out_ += '"';
    return *this;
  }
  // A text, or null when there is none.
  JsonWriter& textOrNull(std::string_view text) { return text.empty() ? null() : value(text); }
  // Already serialised JSON, inserted as one value.
  JsonWriter& raw(std::string_view json) {
    separate();
    out_ += json;
    return *this;
  }

  template <class T>
  JsonWriter& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }
  JsonWriter& nullField(std::string_view name) {
    key(name);
    return null();
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  JsonWriter& open(char c) {
    separate();
    out_ += c;
    first_.push_back(true);
    return *this;
  }
  JsonWriter& close(char c) {
    out_ += c;
    first_.pop_back();
    return *this;
  }
  void separate() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (first_.empty()) return;
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
  void appendString(std::string_view text);
  static std::string& spare() {
    thread_local std::string buffer;
    return buffer;
  }

  std::string out_;
  std::vector<bool> first_;
  bool afterKey_ = false;
};

inline void JsonWriter::appendString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 15];
    }
  }
  out_.append(text.data() + run, text.size() - run);
  out_ += '"';
}

inline JsonWriter& JsonWriter::value(double number) {
  separate();
  if (number == static_cast<double>(static_cast<std::int64_t>(number))) {
    out_ += std::to_string(static_cast<std::int64_t>(number));
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", number);
    out_ += buf;
  }
  return *this;
}

}  // namespace vorsel
