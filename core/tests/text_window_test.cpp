/*
 * Tests the text window helpers: noteFromText splitting a text into a note title and body within a
 * size limit, readTextView reading a stored view with defaults and clamping, the textWindow calls
 * built by textWindowCalls, and dateTimeStamp formatting in a locale and time zone. The call
 * fixture owns a TempDir, a LocalKeyStore inside it and a ManualClock, and finds each call by name
 * in the list that textWindowCalls returns.
 */
#include <gtest/gtest.h>

#include "clock/clock.h"
#include "model/errors.h"
#include "prefs/local_keys.h"
#include "temp_dir.h"
#include "text_window/text_window.h"

#include <string>

namespace vorsel {
namespace {

using testing::TempDir;

// With a name, the title is the name minus its last extension and the body is the whole text.
// Without one, the trimmed first line is the title and the trimmed rest is the body, unless that
// line passes 200 UTF-16 units.
TEST(NoteFromText, TitleAndBodyFromTheTextOrTheFileName) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> name;
    std::string title;
    std::string body;
  };
  const std::string longLine(250, 'a');
  // 199 letters, then a character of two UTF-16 code units across the 200-unit limit.
  const std::string split = std::string(199, 'b') + "😀" + "tail";
  const Case cases[] = {
      {"file name without its extension", "a\nb", "list.txt", "list", "a\nb"},
      {"only the last extension goes", "x", "archive.tar.gz", "archive.tar", "x"},
      {"a leading dot is part of the name", "x", ".profile", ".profile", "x"},
      {"first line and the rest", "  Hello  \n\n  world\n", std::nullopt, "Hello", "world"},
      {"one line only", "Just a line", std::nullopt, "Just a line", ""},
      {"Unicode spaces are trimmed", "\xE3\x80\x80Заголовок\xC2\xA0\nТекст", std::nullopt, "Заголовок", "Текст"},
      {"a long first line keeps the whole text", longLine + "\nbody", std::nullopt, std::string(200, 'a'),
       longLine + "\nbody"},
      {"a pair is never split", split, std::nullopt, std::string(199, 'b'), split},
      {"an empty text", "", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    auto draft = noteFromText(c.text, c.name ? std::optional<std::string_view>(*c.name) : std::nullopt);
    ASSERT_TRUE(draft) << c.what;
    EXPECT_EQ(draft->title, c.title) << c.what;
    EXPECT_EQ(draft->body, c.body) << c.what;
  }
}

TEST(NoteFromText, TextsOverTheBodyLimitMakeNoNote) {
  // 200,000 is still accepted; one more is refused even when a file name would supply the title.
  EXPECT_TRUE(noteFromText(std::string(200'000, 'x'), std::nullopt));
  EXPECT_FALSE(noteFromText(std::string(200'001, 'x'), std::nullopt));
  EXPECT_FALSE(noteFromText(std::string(200'001, 'x'), "named.txt"));
  // Counted in UTF-16 code units: 100,001 characters of two units each are too many.
  std::string pairs;
  for (int i = 0; i < 100'001; ++i) pairs += "😀";
  EXPECT_FALSE(noteFromText(pairs, std::nullopt));
}

// Anything absent, unparsable, not an object or wrongly typed falls back to wrap on and zoom 100;
// zoom is clamped to 50–300, and 155 is read as 160.
TEST(TextView, StoredValuesAreReadWithDefaultsAndClamped) {
  struct Case {
    std::optional<std::string> stored;
    TextView view;
  };
  const Case cases[] = {
      {std::nullopt, {true, 100}},
      {"not json", {true, 100}},
      {"[1,2]", {true, 100}},
      {R"({"wrap":false,"zoom":130})", {false, 130}},
      {R"({"zoom":1000})", {true, 300}},
      {R"({"zoom":10})", {true, 50}},
      {R"({"zoom":155})", {true, 160}},
      {R"({"wrap":"no","zoom":"big"})", {true, 100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readTextView(c.stored), c.view) << c.stored.value_or("(nothing)");
  }
}

class TextWindowCalls : public ::testing::Test {
 protected:
  json::value call(std::string_view name, json::object args) {
    for (auto& c : calls_) {
      if (c.name == name) return c.run(args);
    }
    ADD_FAILURE() << "no call " << name;
    return nullptr;
  }

  TempDir dir_;
  // Declared after dir_ and used by calls_, so the member order is the construction order these
  // members need.
  LocalKeyStore storage_{dir_.path()};
  ManualClock clock_{1741442700000};  // 2025-03-08T14:05:00Z
  EngineCalls calls_ = textWindowCalls(storage_, clock_);
};

// setView changes only the given field and answers the whole stored view, clamping 310 to 300; a
// wrongly typed value throws instead of falling back to the default.
TEST_F(TextWindowCalls, TheViewIsStoredForEveryWindow) {
  EXPECT_EQ(call("textWindow.view", {}), (json::object{{"wrap", true}, {"zoom", 100}}));
  EXPECT_EQ(call("textWindow.setView", {{"zoom", 310}}), (json::object{{"wrap", true}, {"zoom", 300}}));
  EXPECT_EQ(call("textWindow.setView", {{"wrap", false}}), (json::object{{"wrap", false}, {"zoom", 300}}));
  EXPECT_EQ(readTextView(storage_.get(kTextViewKey)), (TextView{false, 300}));
  EXPECT_THROW(call("textWindow.setView", {{"zoom", "big"}}), VorselError);
}

TEST_F(TextWindowCalls, NoteFromTextAnswersNullForATooLongText) {
  EXPECT_EQ(call("textWindow.noteFromText", {{"text", "Title\nBody"}, {"name", nullptr}}),
            (json::object{{"title", "Title"}, {"body", "Body"}}));
  EXPECT_TRUE(call("textWindow.noteFromText", {{"text", std::string(200'001, 'x')}}).is_null());
}

// Moscow is UTC+3 here, so 14:05 becomes 17:05; the English stamp is checked by its parts only.
TEST(DateTimeStamp, ShortDateAndTimeOfTheLocale) {
  const std::int64_t at = 1741442700000;  // 2025-03-08T14:05:00Z
  EXPECT_EQ(dateTimeStamp(Locale::Ru, at, "UTC"), "08.03.2025, 14:05");
  const std::string en = dateTimeStamp(Locale::En, at, "UTC");
  EXPECT_EQ(en.substr(0, 9), "3/8/25, 2");
  EXPECT_NE(en.find("2:05"), std::string::npos) << en;
  EXPECT_NE(en.find("PM"), std::string::npos) << en;
  EXPECT_EQ(dateTimeStamp(Locale::Ru, at, "Europe/Moscow"), "08.03.2025, 17:05");
}

}  // namespace
}  // namespace vorsel
