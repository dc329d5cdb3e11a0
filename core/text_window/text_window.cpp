/*
 * Backs the plain-text window: a stored view setting (wrap and zoom), turning pasted text or a
 * file into a note draft, and a localised date-time stamp. readTextView and formatTextView convert
 * the setting to and from JSON under kTextViewKey, and zoom is clamped whenever it is read or set.
 * noteFromText measures its limits in UTF-16 code units through ICU strings. textWindowCalls
 * exposes all of this as named engine calls whose lambdas hold references to the storage and clock
 * passed in, so those must outlive the calls.
 */
#include "text_window/text_window.h"

#include "clock/clock.h"
#include "clock/day_clock.h"
#include "model/limits.h"
#include "prefs/local_keys.h"

#include <boost/json.hpp>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <cmath>
#include <memory>

namespace vorsel {

namespace json = boost::json;

int clampTextZoom(double zoom) {
  // NaN or infinity can't be rounded to a step, so they give the default rather than a bound.
  if (!std::isfinite(zoom)) return kTextZoomDefault;
  double stepped = std::round(zoom / kTextZoomStep) * kTextZoomStep;
  if (stepped < kTextZoomMin) return kTextZoomMin;
  if (stepped > kTextZoomMax) return kTextZoomMax;
  return static_cast<int>(stepped);
}

// A missing value, bad JSON, a non-object or a field of the wrong type each fall back to
// TextView's default for that field. A damaged entry still yields a usable view.
TextView readTextView(std::optional<std::string_view> stored) {
  TextView view;
  if (!stored) return view;
  boost::system::error_code ec;
  json::value parsed = json::parse(*stored, ec);
  if (ec || !parsed.is_object()) return view;
  const json::object& o = parsed.get_object();
  if (const json::value* wrap = o.if_contains("wrap"); wrap && wrap->is_bool()) view.wrap = wrap->get_bool();
  if (const json::value* zoom = o.if_contains("zoom"); zoom && zoom->is_number()) {
    view.zoom = clampTextZoom(zoom->to_number<double>());
  }
  return view;
}

std::string formatTextView(const TextView& view) {
  return json::serialize(json::object{{"wrap", view.wrap}, {"zoom", view.zoom}});
}

namespace {

// What String.prototype.trim removes: white space and line terminators.
bool isTrimmedSpace(UChar c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020: case 0x00A0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The helpers below answer strings of their own, never aliases of their argument: that may be a
// temporary gone by the time the answer is read.
icu::UnicodeString trimStart(const icu::UnicodeString& s) {
  int32_t start = 0;
  while (start < s.length() && isTrimmedSpace(s.charAt(start))) ++start;
  return icu::UnicodeString(s, start);
}

icu::UnicodeString trimBoth(const icu::UnicodeString& s) {
  icu::UnicodeString front = trimStart(s);
  int32_t end = front.length();
  while (end > 0 && isTrimmedSpace(front.charAt(end - 1))) --end;
  return icu::UnicodeString(front, 0, end);
}

// At most the title limit of code units, never ending between the two halves of a pair.
icu::UnicodeString shortenTitle(const icu::UnicodeString& s) {
  const int32_t limit = static_cast<int32_t>(limits::noteTitle);
  if (s.length() <= limit) return s;
  int32_t end = limit;
  // Cutting at the limit could leave a lead surrogate as the last unit. Stepping back drops the
  // whole pair, so the title is then one unit shorter than the limit.
  if (U16_IS_LEAD(s.charAt(end - 1)) && U16_IS_TRAIL(s.charAt(end))) --end;
  return icu::UnicodeString(s, 0, end);
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

// Returns nothing when the text exceeds the body limit. With a file name, the title is the name's
// stem and the body is the text unchanged. Otherwise the title is the first line, trimmed, and the
// body is the rest with leading space removed.
std::optional<TextNote> noteFromText(std::string_view text, std::optional<std::string_view> fileName) {
  const icu::UnicodeString whole = unicode(text);
  if (whole.length() > limits::noteBody) return std::nullopt;
  if (fileName && !fileName->empty()) {
    std::string_view stem = *fileName;
    // A leading dot starts a name (".profile"), not an extension.
    if (auto dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
    return TextNote{utf8(shortenTitle(unicode(stem))), std::string(text)};
  }
  const icu::UnicodeString trimmed = trimBoth(whole);
  const int32_t lineEnd = trimmed.indexOf(u'\n');
  const icu::UnicodeString firstLine = trimBoth(lineEnd < 0 ? trimmed : trimmed.tempSubString(0, lineEnd));
  const icu::UnicodeString title = shortenTitle(firstLine);
  // A shortened title no longer holds the whole first line, so the body keeps the full trimmed
  // text and nothing is lost.
  if (title.length() < firstLine.length()) return TextNote{utf8(title), utf8(trimmed)};
  const icu::UnicodeString body = lineEnd < 0 ? icu::UnicodeString() : trimStart(trimmed.tempSubString(lineEnd + 1));
  return TextNote{utf8(title), utf8(body)};
}

std::string dateTimeStamp(Locale locale, std::int64_t epochMs, std::string_view timeZone) {
  const icu::Locale where = locale == Locale::Ru ? icu::Locale("ru", "RU") : icu::Locale("en", "US");
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, where));
  if (!format) return {};
  // An empty zone means the device's own time zone.
  const std::string zone = timeZone.empty() ? deviceTimeZone() : std::string(timeZone);
  format->adoptTimeZone(icu::TimeZone::createTimeZone(unicode(zone)));
  icu::UnicodeString out;
  format->format(static_cast<UDate>(epochMs), out);
  return utf8(out);
}

EngineCalls textWindowCalls(LocalKeyStore& storage, const Clock& clock) {
  auto stored = [&storage] { return readTextView(storage.get(kTextViewKey)); };
  auto answer = [](const TextView& v) { return json::value(json::object{{"wrap", v.wrap}, {"zoom", v.zoom}}); };
  return {
      {"textWindow.view", [stored, answer](const json::object&) { return answer(stored()); }},
      {"textWindow.setView",
       [&storage, stored, answer](const json::object& args) {
         CallArgs a("textWindow.setView", args);
         TextView view = stored();
         view.wrap = a.flag("wrap", view.wrap);
         // Each field keeps its stored value unless the call supplies it, and a supplied zoom is
         // clamped like a stored one.
         if (a.has("zoom")) view.zoom = clampTextZoom(a.number("zoom"));
         // A full store keeps the view for this session only.
         storage.set(kTextViewKey, formatTextView(view));
         return answer(view);
       }},
      {"textWindow.noteFromText",
       [](const json::object& args) -> json::value {
         CallArgs a("textWindow.noteFromText", args);
         std::optional<std::string> name = a.optionalText("name");
         auto draft = noteFromText(a.text("text"), name ? std::optional<std::string_view>(*name) : std::nullopt);
         // Text over the body limit answers null instead of a draft.
         if (!draft) return nullptr;
         return json::object{{"title", draft->title}, {"body", draft->body}};
       }},
      {"textWindow.dateTime",
       [&clock](const json::object& args) -> json::value {
         CallArgs a("textWindow.dateTime", args);
         auto locale = parseLocale(a.text("locale"));
         if (!locale) a.fail("locale", "enum");
         // No time zone is passed, so the stamp uses the device's zone.
         return json::object{{"text", dateTimeStamp(*locale, clock.nowMs())}};
       }},
  };
}

}  // namespace vorsel
