// Random lines built from the parser's own vocabulary, digits, punctuation, quotes, line breaks,
// emoji and broken UTF-8, each checked against the parser's contract. Bounded: a fixed number of
// lines with a fixed seed, so a failure repeats.
#include "tests/quick_add_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vorsel::quick_add {
namespace {

// Pool the lines are drawn from: words and markers the parser reads, numbers shaped like times and
// dates, punctuation, quotes, line breaks, list prefixes, multibyte letters, emoji and byte runs
// that are not valid UTF-8.
const char* const kFragments[] = {
    "завтра", "сегодня", "послезавтра", "в", "во", "к", "около", "на", "до", "через", "каждый",
    "каждые", "каждую", "каждое", "по", "пятницу", "пн", "ср", "пт", "следующую", "эту", "выходных",
    "мая", "января", "числа", "число", "-го", "-е", "утра", "вечера", "ночи", "дня", "часа", "минут",
    "полчаса", "полтора", "половина", "пол", "шестого", "пятого", "двадцать", "семь", "тридцать", "пять",
    "пятнадцать", "ноль", "после выполнения", "подзадачи:", "subtasks:", "today", "tomorrow", "at",
    "on", "the", "next", "this", "every", "in", "for", "mon", "fri", "may", "june", "5th", "of",
    "seven", "thirty", "twenty-first", "o'clock", "pm", "a.m.", "noon", "tonight", "half an hour",
    "days", "weeks", "other", "after completion", "#", "№", "@", "@Дом", "@Домашние дела/Кухня", "!",
    "!!", "!!!", "!p1", "!р2", "~", "~2ч", "~1h30", "5", "18", "9", "10.05", "10.30", "18:30", "1030",
    "2026", "2026-05-13", "3/4", "12", "31", "0", "99", "1500", "-", ",", ";", ":", ".", "/", "\"", "«",
    "»", "“", "”", "(", ")", "\n", "\r\n", "- ", "[x] ", "1. ", "\t", "  ", "🎉", "é", "Ё", "\xFF",
    "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF", "İ", "_", "раз", "руб", "%", "год",
};

TEST(QuickAddParserRandom, EveryLineKeepsTheContract) {
  // A fixed seed repeats the same lines on each run with the same standard library; the
  // distributions' output may differ between implementations.
  std::mt19937 rng(20260513);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kFragments)) - 1);
  // Zero parts gives the empty line too.
  std::uniform_int_distribution<int> length(0, 14);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> coin(0, 3);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    int parts = length(rng);
    for (int k = 0; k < parts; ++k) {
      // One part in four is a lone byte of any value, which can break a multibyte character or a
      // word.
      if (coin(rng) == 0) {
        text.push_back(static_cast<char>(byte(rng)));
      } else {
        text += kFragments[pick(rng)];
        // Without the space, a fragment glues onto the next part, forming tokens like a weekday
        // fused to a number.
        if (coin(rng) != 0) text.push_back(' ');
      }
    }
    // checkParse derives today, the locale, the current time, the week start and the literal
    // ranges from these two values; n / 7 keeps the second out of step with the first.
    std::string problem = checkParse(text, static_cast<unsigned>(n), static_cast<unsigned>(n / 7));
    // PrintToString escapes the line's bytes, so a failing line can be copied into a case.
    ASSERT_TRUE(problem.empty()) << problem << " for " << testing::PrintToString(text);
  }
}

TEST(QuickAddParserRandom, LongAndDegenerateLinesKeepTheContract) {
  const std::string lines[] = {
      std::string(5000, '#'), std::string(5000, '!'), std::string(3000, '@'), std::string(4000, '9'),
      std::string(4000, ' '), std::string(2000, '\n'), std::string(1000, '"'),
      [] {
        std::string s;
        for (int i = 0; i < 500; ++i) s += "5, ";
        return s + "мая";
      }(),
      [] {
        std::string s;
        for (int i = 0; i < 400; ++i) s += "каждый пн, ";
        return s;
      }(),
      [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += "пятого и ";
        return s + "шестого мая";
      }(),
  };
  for (const auto& line : lines) {
    // With these values, checkParse picks the English locale, 00:00 as the current time and 2 as
    // the week start.
    std::string problem = checkParse(line, 1, 2);
    // The message gives the size rather than the line, which runs to thousands of bytes.
    EXPECT_TRUE(problem.empty()) << problem << " for a line of " << line.size() << " bytes";
  }
}

}  // namespace
}  // namespace vorsel::quick_add
