// The pure rules behind the native commands: which addresses may be opened, how the saved file's
// name is read, the quick-add window's height, the position files and where the mini timer goes.
// No windows and no I/O here, so every rule is tested by value.
#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel::host {

// Error texts the commands answer with.
inline constexpr std::string_view kOnlyHttpsLinks = "only https links";
inline constexpr std::string_view kExpectedRawBytes = "expected raw bytes";
inline constexpr std::string_view kUnknownWindow = "unknown window";
inline constexpr std::string_view kUnknownCommand = "unknown command";

// An address `open_url` may hand to the system: it starts with "https://" or "mailto:" and holds no
// white space (ASCII or any Unicode white space) and no double quote. Text that is not valid UTF-8
// is refused too, since its characters cannot be checked.
bool isOpenableUrl(std::string_view url);

// The name proposed by `save_file` from the "x-file-name" header: usable only when made of printable
// ASCII and tabs; "%XX" becomes that byte; the result is read as UTF-8 with invalid sequences
// replaced by U+FFFD. Anything else, or no header, gives "file".
std::string decodeFileName(std::optional<std::string_view> header);

// The quick-add window's height for a `fit_quick` argument: a number clamped to 80..620; null,
// a missing value or a non-number means 620.
inline constexpr int kQuickWidth = 700;
inline constexpr int kQuickMinHeight = 80;
inline constexpr int kQuickMaxHeight = 620;
int quickHeight(const boost::json::value* height);

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
};

// A position file's text: two decimal integers separated by one space. Anything else is nothing.
std::optional<Point> parsePosition(std::string_view text);
std::string formatPosition(Point p);

// Where the mini timer goes. A saved position counts only when the point 40 right of and 20 below
// it lies on a connected monitor; otherwise the window sits in the bottom-right corner of the
// primary monitor's work area with a 16-pixel margin, sizes scaled by `scale`.
Point miniTimerPosition(std::optional<Point> saved, const std::vector<Rect>& monitors, Rect primaryWorkArea,
                        double scale);

// Rounds to the nearest integer, halves away from zero.
int roundHalfAway(double v);

// Where the quick-add window opens (physical pixels). A saved position counts when the point 40
// right of and 20 below it lies on a monitor; the window then takes 700 x 620 times the scale of the
// monitor holding the position (1 when none does). Otherwise it is 700 x 620 times the scale of the
// `chosen` monitor, centred across its work area, its top where a 210-pixel-high bar would be
// centred (the page shrinks the window to its card). Nothing when there is no monitor to choose:
// the window system centres it.
struct Monitor {
  Rect geometry;
  Rect workArea;
  double scale = 1;
};
inline constexpr int kQuickHeight = 620;
inline constexpr int kQuickBarHeight = 210;
std::optional<Rect> quickWindowPlacement(std::optional<Point> saved, const std::vector<Monitor>& monitors,
                                         const Monitor* chosen);

}  // namespace vorsel::host
