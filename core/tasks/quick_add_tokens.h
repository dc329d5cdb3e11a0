// The token families of the quick-add parser. Each family reads the (lower-cased, number-rewritten)
// text at a position and proposes a candidate span with its value; the pipeline in
// quick_add_parser.cpp then chooses among the candidates.
//
// Internal to core/tasks. A TokenReader lives for one parse; safe on any thread.
#pragma once

#include "clock/clock.h"
#include "dates/dates.h"
#include "tasks/quick_add_parser.h"
#include "tasks/quick_add_text.h"

#include <boost/container/static_vector.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorsel::quick_add_detail {

using quick_add::ValueKind;

// Families in the order their candidates are proposed; equal-length candidates at the same start
// are decided by this order.
enum Family : std::uint8_t {
  kTag, kProject, kPriority, kTildeDuration, kIsoDate, kDottedDate, kSlashDate, kClockWithSeparator,
  kBareClock, kRuDayWord, kRuWeekday, kRuWeekPhrase, kRuRelative, kRuMonthDate, kDayOfMonth, kRuTime,
  kRuRepeat, kRuDuration, kEnDayWord, kEnWeekday, kEnWeekPhrase, kEnRelative, kEnMonthDate, kEnTime,
  kEnRepeat, kEnDuration,
};

// The days of "5, 12 и 19 мая": a list longer than a month is not a date.
using DayList = boost::container::static_vector<int, 31>;

struct Candidate {
  int start = 0;  // positions in the rewritten text
  int end = 0;
  Family family = kTag;
  ValueKind kind = ValueKind::Date;
  std::int64_t date = 0;  // day number
  std::vector<std::int64_t> extra;
  int time = 0;  // minutes after midnight
  bool ambiguous = false;
  std::string rule;
  bool afterCompletion = false;
  int priority = 0;
  int minutes = 0;
  int project = -1;  // index into the context's projects
  int section = -1;  // index into the context's sections
};

// The parts of the context that the families read, prepared once per parse.
struct TokenContext {
  bool hasToday = false;
  std::int64_t today = 0;
  CivilDate todayCivil;
  int todayWeekday = 0;  // 0 = Monday
  int weekStart = 0;     // 0 = Monday … 6 = Sunday
  int now = 0;           // minutes after midnight
  bool monthFirst = false;
  const quick_add::Context* context = nullptr;
  // Normalised project and section names, filled on the first "@".
  mutable bool namesReady = false;
  mutable std::vector<std::u32string> projectNames;
  mutable std::vector<int> projectsByLength;
  mutable std::vector<std::u32string> sectionNames;
  void prepareNames() const;
};

class TokenReader {
 public:
  TokenReader(std::u32string_view text, const TokenContext& tc, std::vector<Candidate>& out)
      : sc_(text), tc_(tc), out_(out) {}

  // Proposes the candidates of every family at every position where a token may start.
  void readAll();

 private:
  // Families that do not depend on the language.
  void tag(int i);
  void project(int i);
  void priority(int i);
  void tildeDuration(int i);
  void isoDate(int i);
  void dottedDate(int i);
  void slashDate(int i);
  void clockWithSeparator(int i);
  void bareClock(int i);
  // Russian.
  void ruDayWord(int i);
  void ruWeekday(int i);
  void ruWeekPhrase(int i);
  void ruRelative(int i);
  void ruMonthDate(int i);
  void dayOfMonth(int i);
  void ruTime(int i);
  void ruRepeat(int i);
  void ruDuration(int i);
  // English.
  void enDayWord(int i);
  void enWeekday(int i);
  void enWeekPhrase(int i);
  void enRelative(int i);
  void enMonthDate(int i);
  void enTime(int i);
  void enRepeat(int i);
  void enDuration(int i);

  // Shared readers.
  int count(int i, int maxDigits, int& value) const;  // digits or a number word
  int dateWordEnd(int i) const;                        // a date word of the bare-clock rule
  bool dateWordEndsAt(int end) const;
  bool unitAfter(int e) const;                         // "руб", "шт", "%" … after a number
  int repeatSuffix(int e, bool& afterCompletion) const;

  // Candidates.
  Candidate& emit(int start, int end, Family family, ValueKind kind);
  void emitDate(int start, int end, Family family, std::int64_t date);
  void emitTime(int start, int end, Family family, int minutes, bool ambiguous = false);
  void emitDateTime(int start, int end, Family family, std::int64_t date, int minutes);
  void emitRule(int start, int end, Family family, std::string rule, bool afterCompletion);
  void emitDuration(int start, int end, Family family, int minutes);

  // Date arithmetic against today.
  std::optional<std::int64_t> resolveDayMonth(int day, int month, int year) const;  // year 0: none
  std::optional<std::int64_t> nextDayOfMonth(int day) const;
  std::int64_t weekdayAfterToday(int weekday) const;   // strictly after today
  std::int64_t weekdayFromToday(int weekday) const;    // today counts
  std::int64_t weekdayNextWeek(int weekday) const;     // in the following week
  std::int64_t weekendDate() const;
  std::int64_t nextWeekStart() const;
  std::int64_t endOfMonth() const;
  std::int64_t addMonths(int months) const;
  void emitFromNow(int start, int end, Family family, int minutes);
  void emitMonthDays(int start, int end, Family family, const DayList& days, int month, int year);

  // Rules of the repeat families ("FREQ=…" in canonical order), built only once a phrase matched.
  enum class Simple { Daily, Weekly, Monthly, Yearly, Weekdays, Weekends, LastDay };
  std::string simpleRule(Simple kind) const;
  std::string monthlyRule(int interval) const;
  std::string yearlyRule(int interval) const;

  Scan sc_;
  const TokenContext& tc_;
  std::vector<Candidate>& out_;
};

// "FREQ=WEEKLY;BYDAY=MO,WE" for a set of weekdays (bit 0 = Monday), in week order.
std::string weeklyRule(unsigned weekdayMask, int interval = 1);
std::string intervalRule(const char* freq, int interval, const std::string& tail = {});

// Part-of-day readings of an hour: утра, дня, вечера, ночи. -1 when the hour does not fit.
int morningHour(int h);
int daytimeHour(int h);
int eveningHour(int h);
int nightHour(int h);

}  // namespace vorsel::quick_add_detail
