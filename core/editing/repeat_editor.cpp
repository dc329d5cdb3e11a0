// The end editor's defaults and its count field.
#include "editing/editing.h"

#include "dates/dates.h"

namespace vorsel {

namespace {

constexpr int kMostTimes = 999;
constexpr int kDefaultTimes = 10;
constexpr int kUntilDays = 30;

}  // namespace

// The current end is kept when its kind is asked for again. Otherwise the base is the due date if
// it is valid and after today, else today. Until is the base plus 30 days, Count is 10 times, and
// Pause is always today.
RecurrenceEnd endForKind(RecurrenceEndKind kind, const RecurrenceEnd& current, const std::optional<std::string>& dueDate,
                         std::string_view today) {
  if (current.kind == kind) return current;
  const std::string base = dueDate && isValidDate(*dueDate) && *dueDate > today ? *dueDate : std::string(today);
  RecurrenceEnd end;
  end.kind = kind;
  switch (kind) {
    case RecurrenceEndKind::Never: break;
    case RecurrenceEndKind::Until: end.date = addDays(base, kUntilDays); break;
    case RecurrenceEndKind::Count: end.times = kDefaultTimes; break;
    case RecurrenceEndKind::Pause: end.date = std::string(today); break;
  }
  return end;
}

// Trims spaces and tabs. Empty text, any non-digit, or zero keeps the current count, and larger
// numbers are clamped: "  12 " gives 12, "5000" gives 999, and "0" gives current.
int endCountFromText(std::string_view text, int current) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return current;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return current;
    // Digits stop adding once the value passes 999, which bounds it so a long run of digits cannot
    // overflow before the clamp.
    if (value <= kMostTimes) value = value * 10 + (c - '0');
  }
  if (value == 0) return current;
  return value > kMostTimes ? kMostTimes : static_cast<int>(value);
}

}  // namespace vorsel
