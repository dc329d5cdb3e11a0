// Quick-add parser throughput over a corpus of realistic lines: Russian and English task titles with
// zero to three recognisable phrases (dates, times, repeats, tags, projects, priorities, durations,
// spelled-out numbers), generated from templates with a fixed seed.
//
// Each line is parsed once to warm up, then timed in several rounds; a line's time is its median
// over the rounds, so that a moment of preemption on a busy machine does not count as the parser's.
// Prints the mean, p99 and maximum of those per-line times, and the mean and maximum of every single
// parse as measured. Goal: a mean of at most 10 µs per line and no line above 100 µs.
#include "tasks/quick_add_parser.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using vorsel::quick_add::Context;

// A line's title and its phrases always come from the same language's lists: corpus chooses the
// language once per line.
const char* const kRussianTitles[] = {
    "позвонить Ивану", "купить хлеб и молоко", "отчёт по проекту", "записаться к врачу",
    "полить цветы", "оплатить интернет", "встреча с командой", "забрать посылку на почте",
    "написать письмо бухгалтеру", "сделать зарядку", "прочитать главу книги", "починить кран на кухне",
    "подготовить презентацию для клиента", "созвон с заказчиком", "убраться в квартире",
    "выбросить мусор", "купить подарок маме", "отправить счёт", "проверить почту", "погулять с собакой",
    "обновить резюме", "заказать пиццу", "сдать отчёт по расходам", "помыть машину",
    "повторить английские слова", "разобрать шкаф", "оплатить коммуналку", "сходить в спортзал",
    "забронировать отель", "позвонить в банк",
};

const char* const kEnglishTitles[] = {
    "call John", "buy bread and milk", "project report", "book a doctor", "water the plants",
    "pay the internet bill", "team meeting", "pick up the parcel", "email the accountant",
    "morning workout", "read a chapter", "fix the kitchen tap", "prepare the client deck",
    "sync with the customer", "clean the flat", "take out the trash", "buy a gift for mom",
    "send the invoice", "check the mail", "walk the dog", "update my resume", "order pizza",
    "file the expense report", "wash the car", "review the pull request", "plan the sprint",
    "renew the passport", "go to the gym", "book a hotel", "call the bank",
};

const char* const kRussianTokens[] = {
    "завтра", "сегодня", "послезавтра", "в 18:00", "в 9", "в 7 вечера", "к 10:30", "в пятницу",
    "в следующий понедельник", "до среды", "пт18", "на выходных", "на следующей неделе",
    "через 3 дня", "через неделю", "через 2 часа", "через пятнадцать минут", "5 мая", "12 июня 2027",
    "5, 12 и 19 мая", "5 числа", "к 20-му", "15.06", "10.30", "каждый день", "по будням",
    "каждый пн, ср, пт", "каждые 2 недели", "каждую неделю после выполнения", "каждое 5-е число",
    "ежемесячно", "на 30 минут", "на полтора часа", "~2ч", "~45", "!!", "!1", "!высокий", "#работа",
    "#дом", "@Домашние дела/Кухня", "@Работа", "утром", "вечером", "в полдень", "полшестого",
    "в семь тридцать", "пятого мая", "в конце месяца", "«до пятницы»",
};

const char* const kEnglishTokens[] = {
    "tomorrow", "today", "the day after tomorrow", "at 6pm", "at 9", "at 7:30 am", "by 17:45",
    "on friday", "next monday", "this weekend", "next week", "in 3 days", "in 2 hours",
    "in twenty minutes", "on May 5", "the 5th of June", "May 5, 12 and 19", "on the 15th", "3/4",
    "2026-07-01", "every day", "every weekday", "every mon, wed, fri", "every other week",
    "every 3 days after completion", "every 15th of the month", "monthly", "for 30 min",
    "for an hour", "~1h30", "!!!", "!p2", "#work", "#health", "@Work/Big plans", "tonight",
    "in the morning", "at noon", "at seven thirty pm", "at the end of the month",
};

// The fixed seed makes the corpus identical on every run. pick draws a uniform index over the
// whole list.
std::vector<std::string> corpus(std::size_t size) {
  std::mt19937 rng(13052026);
  auto pick = [&](const auto& list) {
    return std::string(list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(rng)]);
  };
  std::vector<std::string> lines;
  while (lines.size() < size) {
    bool russian = rng() % 2 == 0;
    std::vector<std::string> words{russian ? pick(kRussianTitles) : pick(kEnglishTitles)};
    // A third of the lines carry nothing to recognise; the rest one to three phrases.
    int tokens = rng() % 3 == 0 ? 0 : 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < tokens; ++k) {
      std::string token = russian ? pick(kRussianTokens) : pick(kEnglishTokens);
      // The position ranges over 0 to words.size() inclusive, so a phrase can land before, between
      // or after the earlier words. With only a title present, the positions are 0 (in front) or 1
      // (after).
      auto at = words.begin() + static_cast<long>(rng() % (words.size() + 1));
      words.insert(at, token);
    }
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
    // About one line in ten gets its first byte upper-cased. The program never sets a locale, so
    // std::toupper works in the "C" locale and changes only ASCII letters; a Russian line's first
    // byte, which begins a two-byte UTF-8 letter, is left as it is.
    if (rng() % 10 == 0) line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    lines.push_back(line);
  }
  return lines;
}

// Fixed today and time of day, so relative phrases resolve the same on every run. Tags get ids
// t1–t20 and projects p1–p10. s1 sits in p1 ("Домашние дела") and s3 in p3 ("Work"), which matches
// the tokens "@Домашние дела/Кухня" and "@Work/Big plans".
Context context() {
  Context c;
  c.today = "2026-05-13";
  c.nowTime = "10:00";
  c.locale = "ru";
  const char* tags[] = {"Работа", "Дом", "здоровье", "work", "health", "finance", "семья", "учёба",
                        "покупки", "errands", "reading", "спорт", "кино", "travel", "idea", "срочное",
                        "music", "garden", "авто", "kids"};
  int n = 0;
  for (const char* t : tags) c.tags.push_back({"t" + std::to_string(++n), t});
  const char* projects[] = {"Домашние дела", "Работа", "Work", "Ремонт", "Отпуск", "Side project",
                            "Учёба", "Health", "Финансы", "Garden"};
  n = 0;
  for (const char* p : projects) c.projects.push_back({"p" + std::to_string(++n), p, "ocean"});
  c.sections = {{"s1", "p1", "Кухня"}, {"s2", "p1", "Ванная"}, {"s3", "p3", "Big plans"},
                {"s4", "p3", "Backlog"}, {"s5", "p2", "Отчёты"}};
  return c;
}

}  // namespace

int main() {
  using Clock = std::chrono::steady_clock;
  const std::vector<std::string> lines = corpus(2400);
  const Context ctx = context();
  constexpr int kRounds = 15;

  std::size_t spans = 0;
  // The warm-up pass also adds to spans, so the total covers kRounds + 1 passes; the print divides
  // by that to give the count for one pass.
  for (const auto& line : lines) spans += vorsel::quick_add::parse(line, ctx).spans.size();

  std::vector<std::vector<double>> samples(lines.size());
  double total = 0, rawMax = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Every round walks the whole corpus, so one line's samples are spread over the run instead of
    // being taken back to back.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto t0 = Clock::now();
      auto result = vorsel::quick_add::parse(lines[i], ctx);
      auto t1 = Clock::now();
      double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
      spans += result.spans.size();
      samples[i].push_back(us);
      total += us;
      rawMax = std::max(rawMax, us);
    }
  }
  std::vector<double> perLine;
  std::size_t slowest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto& s = samples[i];
    // With 15 rounds the median is the element at index 7. Since the count is odd, it is the exact
    // middle, and nth_element only needs to partition the samples, not sort them.
    std::nth_element(s.begin(), s.begin() + kRounds / 2, s.end());
    perLine.push_back(s[kRounds / 2]);
    if (perLine.back() > perLine[slowest]) slowest = i;
  }
  std::vector<double> sorted = perLine;
  std::sort(sorted.begin(), sorted.end());
  double mean = 0;
  for (double v : perLine) mean += v;
  mean /= static_cast<double>(perLine.size());

  std::printf("quick-add parser: %zu lines, %d rounds, %zu spans recognised\n", lines.size(), kRounds,
              spans / (kRounds + 1));
  std::printf("per line (median of rounds): mean %.2f us, p99 %.2f us, max %.2f us\n", mean,
              sorted[sorted.size() * 99 / 100], sorted.back());
  std::printf("every parse as measured:     mean %.2f us, max %.2f us\n",
              total / static_cast<double>(lines.size() * kRounds), rawMax);
  std::printf("slowest line: %s\n", lines[slowest].c_str());
  // The goal is judged on the per-line medians alone; the raw mean and maximum are printed but not
  // checked.
  std::printf("goal: mean <= 10 us, no line above 100 us: %s\n",
              mean <= 10 && sorted.back() <= 100 ? "met" : "NOT met");
  return 0;
}
