// The text window's own rules, computed here so that its page only renders them: the view settings
// it keeps in local storage, the note a text becomes when the user sends it to the notes, and the
// date stamp F5 inserts.
//
// The editing itself (the text area, find and replace, the caret) stays in the page: the text can
// be many megabytes and never leaves the window while it is edited.
//
// Engine calls (the window's page uses them; nothing here needs an account):
//
//   textWindow.view          {} → {wrap, zoom}
//   textWindow.setView       {wrap?, zoom?} → {wrap, zoom}   merged into the stored view, zoom clamped
//   textWindow.noteFromText  {text, name?} → {title, body}, or null when the text is too long
//   textWindow.dateTime      {locale} → {text}              now, in the locale's short date and time
#pragma once

#include "i18n/i18n.h"
#include "live/engine_calls.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

class Clock;
class LocalKeyStore;

// Local storage key of the view settings (JSON {wrap, zoom}).
inline constexpr std::string_view kTextViewKey = "vorsel:textView";

inline constexpr int kTextZoomMin = 50;
inline constexpr int kTextZoomMax = 300;
inline constexpr int kTextZoomStep = 10;
inline constexpr int kTextZoomDefault = 100;

struct TextView {
  bool wrap = true;
  int zoom = kTextZoomDefault;  // percent of the base font size
  bool operator==(const TextView&) const = default;
};

// A zoom brought into 50..300 and onto the 10-percent steps; a value that is not a finite number
// gives 100.
int clampTextZoom(double zoom);

// The stored view: nothing stored or text that is not a JSON object gives the defaults; a field of
// the wrong type gives its own default; the zoom is clamped.
TextView readTextView(std::optional<std::string_view> stored);
std::string formatTextView(const TextView& view);

// The note a text becomes. Titles and bodies are counted in UTF-16 code units, like every note
// limit. A text longer than the note body limit gives nothing. With a file name the title is the
// name without its last extension and the body the whole text. Without one the text is trimmed;
// its first line, trimmed, is the title and the rest, with leading white space removed, the body;
// when the title has to be shortened, the body keeps the whole trimmed text instead. Titles are
// shortened to the title limit without splitting a character. White space is what a page's trim
// removes (the Unicode space separators, tab, line breaks, BOM and the like).
struct TextNote {
  std::string title;
  std::string body;
  bool operator==(const TextNote&) const = default;
};
std::optional<TextNote> noteFromText(std::string_view text, std::optional<std::string_view> fileName);

// The local date and time at `epochMs` in the locale's short date and short time styles ("ru-RU"
// or "en-US"), in the device's time zone unless `timeZone` names another.
std::string dateTimeStamp(Locale locale, std::int64_t epochMs, std::string_view timeZone = {});

// The engine calls above. `storage` and `clock` outlive the calls.
EngineCalls textWindowCalls(LocalKeyStore& storage, const Clock& clock);

}  // namespace vorsel
