/*
 * Table-driven checks of the pure rules the native commands rely on: which links may be opened,
 * how a save's file-name header is decoded, the quick window's height clamp, and the position
 * file's text form. They also check where the mini timer and the quick window are placed across
 * monitors. Each case pairs an input with its exact expected result, so the tables record the
 * rules' edges.
 */
#include "command_rules.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace vorsel::host {
namespace {

TEST(OpenUrl, AcceptsOnlyHttpsAndMailtoWithoutSpaceOrQuoteOrAttachments) {
  struct Case {
    std::string url;
    bool ok;
  };
  // Only lowercase https and mailto pass. Any whitespace (including no-break, em and ideographic
  // spaces), a double quote, or bytes that are not complete UTF-8 refuse the link. Mail links may
  // carry subject, body, cc and bcc in any letter case. Any other key refuses the link, even one
  // spelled with a percent escape. The query of an https link is not checked.
  const std::vector<Case> cases = {
      {"https://vorsel.app/help", true},
      {"mailto:team@vorsel.app", true},
      {"https://example.com/?q=%20x", true},
      {"https://пример.рф/путь", true},
      {"http://vorsel.app", false},
      {"HTTPS://vorsel.app", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://vorsel.app/a b", false},
      {"https://vorsel.app/a\tb", false},
      {"https://vorsel.app/a\nb", false},
      {"https://vorsel.app/a\x0b" "b", false},
      {"https://vorsel.app/\"", false},
      {"mailto:a@b.c\" --x", false},
      // A mail link fills in a letter, never a file to attach.
      {"mailto:team@vorsel.app?subject=Hi&body=%D0%9F&cc=a@b.c&bcc=d@e.f", true},
      {"mailto:team@vorsel.app?Subject=Hi&", true},
      {"mailto:team@vorsel.app?attach=/etc/passwd", false},
      {"mailto:team@vorsel.app?subject=x&Attachment=~/.ssh/id_rsa", false},
      {"mailto:team@vorsel.app?%61ttach=/etc/passwd", false},
      {"mailto:team@vorsel.app?x-header=1", false},
      {"https://vorsel.app/?attach=1", true},
      {"https://vorsel.app/a\xc2\xa0" "b", false},      // no-break space
      {"https://vorsel.app/a\xe2\x80\x83" "b", false},  // em space
      {"https://vorsel.app/a\xe3\x80\x80" "b", false},  // ideographic space
      {"https://vorsel.app/\xff", false},               // not UTF-8
      {"https://vorsel.app/\xe2\x80", false},           // cut sequence
  };
  // Streams the link on failure, so the failing case is named.
  for (const auto& c : cases) EXPECT_EQ(isOpenableUrl(c.url), c.ok) << c.url;
}

TEST(SaveFileName, DecodesPercentEscapesAndRefusesRawNonAscii) {
  struct Case {
    std::optional<std::string> header;
    std::string name;
  };
  // A "%" without two hex digits is kept as written. Raw non-ASCII or control characters make the
  // header unusable, giving "file". A decoded invalid byte becomes U+FFFD. Path parts like "../"
  // are decoded, not removed.
  const std::vector<Case> cases = {
      {std::nullopt, "file"},
      {"tasks.csv", "tasks.csv"},
      {"%D0%B7%D0%B0%D0%B4%D0%B0%D1%87%D0%B8.csv", "задачи.csv"},
      {"100%.txt", "100%.txt"},          // "%" without two hex digits stays
      {"a%2", "a%2"},                    // cut escape at the end
      {"a%zz.txt", "a%zz.txt"},
      {"report\t2026.md", "report\t2026.md"},
      {"задачи.csv", "file"},            // raw non-ASCII: the header is not usable
      {"a\x01" "b", "file"},             // control character
      {"%FF.txt", "\xEF\xBF\xBD.txt"},   // invalid UTF-8 becomes U+FFFD
      {"%2E%2E%2Fetc", "../etc"},        // decoded as given; the dialog decides the place
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> h;
    if (c.header) h = *c.header;
    EXPECT_EQ(decodeFileName(h), c.name) << (c.header ? *c.header : "<none>");
  }
}

TEST(FitQuick, ClampsTheHeight) {
  auto height = [](boost::json::value v) { return quickHeight(&v); };
  // Heights are clamped to 80..620 and rounded, so 300.6 gives 301. A missing, null or non-number
  // value gives 620, the maximum.
  EXPECT_EQ(height(30), 80);
  EXPECT_EQ(height(1000), 620);
  EXPECT_EQ(height(nullptr), 620);
  EXPECT_EQ(quickHeight(nullptr), 620);
  EXPECT_EQ(height(300), 300);
  EXPECT_EQ(height(300.6), 301);
  EXPECT_EQ(height(-5), 80);
  EXPECT_EQ(height("200"), 620);
}

TEST(PositionFile, ReadsTwoIntegersSeparatedBySpace) {
  EXPECT_EQ(parsePosition("10 20"), (Point{10, 20}));
  EXPECT_EQ(parsePosition("-1920 -5"), (Point{-1920, -5}));
  EXPECT_EQ(parsePosition(formatPosition({7, -3})), (Point{7, -3}));
  // Only two integers separated by exactly one space are accepted. Extra or leading spaces, a
  // trailing newline, commas, a third number and decimals all fail.
  for (const char* bad : {"", "10", "10,20", "10  20", "a b", "10 20 30", " 10 20", "10 20\n", "1.5 2"}) {
    EXPECT_FALSE(parsePosition(bad)) << bad;
  }
}

TEST(MiniTimerPosition, UsesSavedPointOnlyOnAConnectedMonitor) {
  const std::vector<Rect> monitors = {{0, 0, 1920, 1080}};
  const Rect work{0, 0, 1920, 1040};
  EXPECT_EQ(miniTimerPosition(Point{100, 100}, monitors, work, 1.0), (Point{100, 100}));
  // Saved on a monitor that is gone: bottom-right corner of the primary work area.
  EXPECT_EQ(miniTimerPosition(Point{2500, 100}, monitors, work, 1.0), (Point{1920 - 300 - 16, 1040 - 84 - 16}));
  // With no saved point the corner is 1920-300-16=1604 and 1040-84-16=940, inside the work area
  // rather than the monitor.
  EXPECT_EQ(miniTimerPosition(std::nullopt, monitors, work, 1.0), (Point{1604, 940}));
  // The probe point 40 right and 20 below must be on the monitor, not the corner itself.
  EXPECT_EQ(miniTimerPosition(Point{1900, 100}, monitors, work, 1.0), (Point{1604, 940}));
  // Scaled sizes round halves away from zero: 300*1.25=375, 16*1.25=20, 84*1.25=105.
  EXPECT_EQ(miniTimerPosition(std::nullopt, monitors, {0, 0, 2400, 1300}, 1.25), (Point{2400 - 375 - 20, 1300 - 105 - 20}));
  EXPECT_EQ(roundHalfAway(2.5), 3);
  EXPECT_EQ(roundHalfAway(-2.5), -3);
}

TEST(QuickWindowPlacement, SavedPositionOnAMonitorElseCentredOnTheChosenOne) {
  const Monitor left{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
  const Monitor right{{1920, 0, 2880, 1620}, {1920, 40, 2880, 1580}, 1.5};
  const std::vector<Monitor> both{left, right};
  struct Case {
    const char* what;
    std::optional<Point> saved;
    const Monitor* chosen;
    std::optional<Rect> expected;
  };
  // The size is 700x620 times the scale of the monitor under the saved point: 1.5 gives 1050x930.
  // A saved point on a monitor wins over the chosen monitor. The probe point 4830,120 lies past
  // the right monitor's end at 4800, so the window is centred on the chosen monitor's work area:
  // x=(1920-700)/2=610. With nothing saved and no monitor chosen, there is no placement.
  const Case cases[] = {
      {"saved on the first monitor", Point{100, 200}, &right, Rect{100, 200, 700, 620}},
      {"saved on the scaled monitor takes its size", Point{2000, 100}, &left, Rect{2000, 100, 1050, 930}},
      // The probe point 40 right and 20 below falls off every monitor.
      {"saved past the last monitor's edge", Point{4790, 100}, &left, Rect{(1920 - 700) / 2, (1040 - 210) / 2, 700, 620}},
      {"saved on a monitor that is gone", Point{-3000, 0}, &left, Rect{610, 415, 700, 620}},
      {"nothing saved, scale 1.5", std::nullopt, &right, Rect{1920 + (2880 - 1050) / 2, 40 + (1580 - 315) / 2, 1050, 930}},
      {"no monitor to choose", std::nullopt, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    auto placed = quickWindowPlacement(c.saved, both, c.chosen);
    ASSERT_EQ(placed.has_value(), c.expected.has_value()) << c.what;
    if (!placed) continue;
    EXPECT_EQ((std::vector<int>{placed->x, placed->y, placed->width, placed->height}),
              (std::vector<int>{c.expected->x, c.expected->y, c.expected->width, c.expected->height}))
        << c.what;
  }
}

}  // namespace
}  // namespace vorsel::host
