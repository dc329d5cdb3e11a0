// The quick-add parser's contract as a check that any input must pass, shared by the random-input
// test and the libFuzzer target: spans inside the text, in order, not overlapping, each carrying
// the typed text of its UTF-16 range; dates, times, priority and duration well-formed; the time and
// duration inputs within their ranges.
#pragma once

#include "dates/dates.h"
#include "tasks/quick_add_parser.h"
#include "tasks/quick_add_text.h"
#include "tasks/time_inputs.h"

#include <algorithm>
#include <string>

namespace vorsel::quick_add {

// An empty string when the contract holds, else what broke. `a` and `b` vary the context.
inline std::string checkParse(const std::string& text, unsigned a, unsigned b) {
  Context context;
  context.today = a % 3 == 0 ? "2024-02-29" : (a % 3 == 1 ? "2026-12-31" : "2026-05-13");
  context.nowTime = b % 2 ? "23:59" : "00:00";
  context.locale = a % 2 ? "en" : "ru";
  context.weekStartsOn = static_cast<int>(b % 8);
  context.tags = {{"t1", "Работа"}, {"t2", "a-b"}, {"t3", ""}};
  context.projects = {{"p1", "Домашние дела", "red"}, {"p2", "Дом", "blue"}, {"p3", "", "x"}, {"p4", "a_b c", "x"}};
  context.sections = {{"s1", "p1", "Кухня"}, {"s2", "p2", ""}, {"s3", "p9", "x"}};
  context.literalRanges = {{a % 40, b % 60}, {b, b + 3}, {-5, 2}};

  Result r = parse(text, context);
  quick_add_detail::TypedText typed;
  typed.assign(text);
  long long previousEnd = 0;
  for (const auto& s : r.spans) {
    if (s.start < previousEnd || s.end <= s.start || s.end > typed.u16.back()) return "span out of place";
    auto at = [&](long long offset) {
      auto it = std::lower_bound(typed.u16.begin(), typed.u16.end(), static_cast<std::uint32_t>(offset));
      return it != typed.u16.end() && *it == offset ? static_cast<int>(it - typed.u16.begin()) : -1;
    };
    int from = at(s.start), to = at(s.end);
    if (from < 0 || to < 0) return "span splits a character";
    if (typed.text(from, to) != s.text) return "span text differs from its range";
    previousEnd = s.end;
  }
  if (r.dueDate && !isValidDate(*r.dueDate)) return "invalid due date";
  if (r.dueTime && !isValidTime(*r.dueTime)) return "invalid due time";
  for (const auto& d : r.extraDates)
    if (!isValidDate(d)) return "invalid extra date";
  if (r.priority && (*r.priority < 1 || *r.priority > 3)) return "priority out of range";
  if (r.durationMin && (*r.durationMin < 1 || *r.durationMin > 1440)) return "duration out of range";
  if (r.recurrence && r.recurrence->rule.rfind("FREQ=", 0) != 0) return "rule not canonical";
  quick_add_detail::TypedText title;
  title.assign(r.title);
  if (title.size() > typed.size()) return "title longer than the text";

  auto time = readTimeInput(text);
  if (time && !isValidTime(*time)) return "time input out of range";
  auto duration = readDurationInput(text);
  if (duration && (*duration < 1 || *duration > 1440)) return "duration input out of range";
  return {};
}

}  // namespace vorsel::quick_add
