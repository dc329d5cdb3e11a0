// English token families: day words, weekdays and days of the month, weeks and weekends, "in …",
// month-name dates, times, repeats and durations.
#include "tasks/quick_add_tokens.h"

#include "tasks/quick_add_vocabulary.h"

namespace vorsel::quick_add_detail {

using namespace std::string_view_literals;

namespace {

// The first listed word that matches decides the result: ws1 of its end, so the result is -1 both
// when no word matches and when ws1 fails after a match, and later words are not tried then.
int leading(const Scan& sc, int i, std::initializer_list<std::u32string_view> words) {
  for (auto w : words) {
    int q = sc.word(i, w);
    if (q >= 0) return sc.ws1(q);
  }
  return -1;
}

// A day number with an optional ordinal ending: "5", "5th", "21st".
int dayWithEnding(const Scan& sc, int p, int& day, bool requireEnding = false) {
  // At most two digits are read, so "123" cannot yield a day.
  int e = sc.number(p, 2, day);
  if (e < 0) return -1;
  // An ordinal ending must follow the digits directly ("5th", not "5 th"), and any of the four
  // endings is taken after any number.
  for (auto suffix : {U"st"sv, U"nd"sv, U"rd"sv, U"th"sv}) {
    int s = sc.word(e, suffix);
    if (s >= 0) return s;
  }
  // Without an ending, the bare number counts only at a word boundary; with requireEnding, "5"
  // gives -1 while "5th" gives the position after "th".
  return !requireEnding && sc.boundaryAfter(e) ? e : -1;
}

// The separators of a list: ", ", ", and ", " and ", " & ".
int listSeparator(const Scan& sc, int p) {
  // After a comma, an "and" is optional; if "and" matches but no whitespace follows it, the
  // position just after the comma and its spaces is returned instead.
  int a = sc.ws0(p);
  if (sc.at(a) == U',') {
    int b = sc.ws0(a + 1);
    int c = sc.word(b, U"and"sv);
    int d = c >= 0 ? sc.ws1(c) : -1;
    return d >= 0 ? d : b;
  }
  if (sc.at(a) == U'&') return sc.ws0(a + 1);
  // A bare "and" needs whitespace on both sides; -1 here means no separator, which ends the list
  // loops of the callers.
  int w = sc.ws1(p);
  int c = w >= 0 ? sc.word(w, U"and"sv) : -1;
  return c >= 0 ? sc.ws1(c) : -1;
}

// am / pm / a.m. / p.m.; the position after it. `pm` tells which.
int meridiem(const Scan& sc, int i, bool& pm) {
  // `pm` is written only on a match, so callers initialise it; dotted forms are matched with lit,
  // not word.
  int e;
  if ((e = sc.word(i, U"am"sv)) >= 0 || (e = sc.lit(i, U"a.m."sv)) >= 0) {
    pm = false;
    return e;
  }
  if ((e = sc.word(i, U"pm"sv)) >= 0 || (e = sc.lit(i, U"p.m."sv)) >= 0) {
    pm = true;
    return e;
  }
  return -1;
}

// A weekday name or abbreviation, optionally plural ("mondays", "tues"), an abbreviation optionally
// with ".".
int weekdayItem(const Scan& sc, int at, int& weekday) {
  // Both tables are tried and the longest reading wins, with weekday set from the entry that gave
  // it; on equal length the full-name table, tried first, keeps the result because the test is
  // strict.
  int best = -1;
  auto tryTable = [&](const auto& table, bool abbreviation) {
    for (const auto& entry : table) {
      int x = sc.lit(at, entry.word);
      if (x < 0) continue;
      // The name must end at a boundary, or be followed by a single "s" and then a boundary (the
      // plural); otherwise y is -1.
      int y = sc.boundaryAfter(x) ? x : (sc.at(x) == U's' && sc.boundaryAfter(x + 1) ? x + 1 : -1);
      // A trailing "." is taken only after an abbreviation read without the plural "s".
      if (y >= 0 && abbreviation && y == x && sc.at(y) == U'.') ++y;
      if (y > best) {
        best = y;
        weekday = entry.value;
      }
    }
  };
  tryTable(kEnWeekdays, false);
  tryTable(kEnWeekdayAbbr, true);
  return best;
}

}  // namespace

void TokenReader::enDayWord(int i) {
  int e;
  // Values are day numbers: the day after tomorrow is today + 2, tomorrow today + 1.
  if ((e = sc_.word(i, U"the day after tomorrow"sv)) >= 0 || (e = sc_.word(i, U"day after tomorrow"sv)) >= 0) {
    emitDate(i, e, kEnDayWord, tc_.today + 2);
  } else if ((e = sc_.word(i, U"tomorrow"sv)) >= 0 || (e = sc_.word(i, U"tmrw"sv)) >= 0 ||
             (e = sc_.word(i, U"tmr"sv)) >= 0) {
    emitDate(i, e, kEnDayWord, tc_.today + 1);
  } else if ((e = sc_.word(i, U"today"sv)) >= 0) {
    emitDate(i, e, kEnDayWord, tc_.today);
  }
}

void TokenReader::enWeekday(int i) {
  // Days of the month: "on the 5th", "by the 5th", "the 5th", "5th".
  {
    int p = i;
    // "on" or "by", then "the", are each optional, but the digit branch below needs either no
    // prefix or a "the", so "on 5th" is not read as a day of the month.
    int q = leading(sc_, i, {U"on"sv, U"by"sv});
    if (q >= 0) p = q;
    int t = leading(sc_, p, {U"the"sv});
    if (t >= 0) p = t;
    if (sc_.digitAt(p) && (p == i || t >= 0)) {
      int day = 0;
      // The ordinal ending is required here: a bare "5" never becomes a day of the month in this
      // family.
      int e = dayWithEnding(sc_, p, day, true);
      if (e >= 0 && day >= 1 && day <= 31) {
        // When nextDayOfMonth finds no date, nothing is emitted.
        if (auto date = nextDayOfMonth(day)) emitDate(i, e, kEnWeekday, *date);
      }
      // Once a digit starts the token, the weekday readings below are never tried.
      return;
    }
  }
  int weekday = 0;
  int p = i;
  bool on = false;
  int q = leading(sc_, i, {U"on"sv});
  if (q >= 0) {
    p = q;
    on = true;
  }
  enum { None, This, Next } qualifier = None;
  if ((q = leading(sc_, p, {U"this"sv})) >= 0) {
    p = q;
    qualifier = This;
  } else if ((q = leading(sc_, p, {U"next"sv})) >= 0) {
    p = q;
    qualifier = Next;
  }
  int e = sc_.oneOf(p, kEnWeekdays, weekday);
  if (e < 0) {
    // Abbreviations after exactly one of "on", "this", "next"; a few also bare.
    if (on != (qualifier != None)) {
      e = sc_.oneOf(p, kEnWeekdayAbbr, weekday);
      // A "." after the abbreviation is taken into the span.
      if (e >= 0 && sc_.at(e) == U'.') ++e;
    } else if (!on && qualifier == None) {
      e = sc_.oneOf(p, kEnWeekdayAbbrBare, weekday);
    }
    if (e < 0) return;
  }
  // "this monday" said on a Monday is today, a bare "monday" is a week later, and "next monday"
  // falls in the following week.
  std::int64_t date = qualifier == This   ? weekdayFromToday(weekday)
                      : qualifier == Next ? weekdayNextWeek(weekday)
                                          : weekdayAfterToday(weekday);
  emitDate(i, e, kEnWeekday, date);
}

void TokenReader::enWeekPhrase(int i) {
  int e;
  for (auto phrase : {U"this weekend"sv, U"on the weekend"sv, U"at the weekend"sv})
    if ((e = sc_.word(i, phrase)) >= 0) return emitDate(i, e, kEnWeekPhrase, weekendDate());
  // 5 is Saturday with 0 = Monday, so "next weekend" is the Saturday of the following week.
  if ((e = sc_.word(i, U"next weekend"sv)) >= 0) return emitDate(i, e, kEnWeekPhrase, weekdayNextWeek(5));
  if ((e = sc_.word(i, U"next week"sv)) >= 0) return emitDate(i, e, kEnWeekPhrase, nextWeekStart());
  for (auto phrase : {U"end of month"sv, U"end of the month"sv, U"at the end of the month"sv})
    if ((e = sc_.word(i, phrase)) >= 0) return emitDate(i, e, kEnWeekPhrase, endOfMonth());
}

void TokenReader::enRelative(int i) {
  // Every reading here starts with "in"; the span includes it.
  int r = leading(sc_, i, {U"in"sv});
  if (r < 0) return;
  int e = sc_.word(r, U"half an hour"sv);
  if (e >= 0) return emitFromNow(i, e, kEnRelative, 30);
  int amount = 0;
  // Up to three digits or a number word.
  int c = count(r, 3, amount);
  int u = c >= 0 ? sc_.ws1(c) : -1;
  if (u < 0) return;
  enum Unit { Days, Weeks, Months, Years, Hours, Minutes };
  static constexpr WordValue kUnits[] = {
      {U"day"sv, Days},       {U"days"sv, Days},      {U"week"sv, Weeks},     {U"weeks"sv, Weeks},
      {U"month"sv, Months},   {U"months"sv, Months},  {U"year"sv, Years},     {U"years"sv, Years},
      {U"hour"sv, Hours},     {U"hours"sv, Hours},    {U"hr"sv, Hours},       {U"hrs"sv, Hours},
      {U"minute"sv, Minutes}, {U"minutes"sv, Minutes}, {U"min"sv, Minutes},   {U"mins"sv, Minutes},
  };
  int unit = 0;
  e = sc_.oneOf(u, kUnits, unit);
  if (e < 0) return;
  // Days and weeks add to today's day number: "in 2 weeks" is today + 14; years go through
  // addMonths, so "in 2 years" is addMonths(24).
  switch (unit) {
    case Days: return emitDate(i, e, kEnRelative, tc_.today + amount);
    case Weeks: return emitDate(i, e, kEnRelative, tc_.today + 7 * amount);
    case Months: return emitDate(i, e, kEnRelative, addMonths(amount));
    case Years: return emitDate(i, e, kEnRelative, addMonths(12 * amount));
    // Hours and minutes become minutes from now: "in 3 hours" gives 180.
    case Hours: return emitFromNow(i, e, kEnRelative, 60 * amount);
    default: return emitFromNow(i, e, kEnRelative, amount);
  }
}

void TokenReader::enMonthDate(int i) {
  int p = i;
  int q = leading(sc_, i, {U"on"sv});
  if (q >= 0) p = q;
  // An optional ", 2026" after the date.
  auto withYear = [&](int e, int& year) {
    // A year follows either a comma (spaces optional on both sides) or at least one space; the
    // number must have exactly four digits and end at a boundary, else the end is unchanged and
    // year stays 0, meaning no year.
    int a = sc_.ws0(e);
    int b = sc_.at(a) == U',' ? sc_.ws0(a + 1) : sc_.ws1(e);
    if (b < 0) return e;
    int len = 0, value = 0;
    int y = sc_.number(b, 4, value, &len);
    if (y < 0 || len != 4 || !sc_.boundaryAfter(y)) return e;
    year = value;
    return y;
  };
  DayList days;
  int month = 0, day = 0;
  // "May 5", "jan. 5th and 6th, 2027".
  int m = sc_.oneOf(p, kEnMonths, month);
  if (m >= 0) {
    // Accepts an abbreviated month with a dot, as in "jan.".
    if (sc_.at(m) == U'.') ++m;
    int d = sc_.ws1(m);
    int end = d >= 0 ? dayWithEnding(sc_, d, day) : -1;
    if (end < 0) return;
    days.push_back(day);
    for (;;) {
      int s = listSeparator(sc_, end);
      int e = s >= 0 ? dayWithEnding(sc_, s, day) : -1;
      // The list stops at the first separator not followed by a day, or at 31 days, the DayList
      // capacity; that separator then stays outside the span.
      if (e < 0 || days.size() == days.capacity()) break;
      days.push_back(day);
      end = e;
    }
    int year = 0;
    end = withYear(end, year);
    // All days of the list go in one call with the same month and year.
    return emitMonthDays(i, end, kEnMonthDate, days, month, year);
  }
  // "5 May", "the 5th of May", "the 5th, 12th and 19th of May".
  auto item = [&](int at, int& value) {
    // Each day of the list may carry its own "the": "the 5th and the 12th of may".
    int t = leading(sc_, at, {U"the"sv});
    return dayWithEnding(sc_, t >= 0 ? t : at, value);
  };
  int end = item(p, day);
  if (end < 0) return;
  days.push_back(day);
  for (;;) {
    int s = listSeparator(sc_, end);
    int e = s >= 0 ? item(s, day) : -1;
    if (e < 0 || days.size() == days.capacity()) break;
    days.push_back(day);
    end = e;
  }
  // Whitespace is required before "of" or the month name; "of" itself is optional, so "5 may" and
  // "5th of may" both read.
  int w = sc_.ws1(end);
  if (w < 0) return;
  int of = leading(sc_, w, {U"of"sv});
  int e = sc_.oneOf(of >= 0 ? of : w, kEnMonths, month);
  if (e < 0) return;
  if (sc_.at(e) == U'.') ++e;
  int year = 0;
  e = withYear(e, year);
  emitMonthDays(i, e, kEnMonthDate, days, month, year);
}

void TokenReader::enTime(int i) {
  int e;
  // "tonight" carries both a date and a time, today at 19:00; the other words below set only a
  // time.
  if ((e = sc_.word(i, U"tonight"sv)) >= 0) return emitDateTime(i, e, kEnTime, tc_.today, 19 * 60);
  if ((e = sc_.word(i, U"at noon"sv)) >= 0 || (e = sc_.word(i, U"noon"sv)) >= 0) return emitTime(i, e, kEnTime, 12 * 60);
  {
    // "in the" is optional: "morning" and "in the morning" both give 9:00.
    int p = leading(sc_, i, {U"in the"sv});
    int at = p >= 0 ? p : i;
    if ((e = sc_.word(at, U"morning"sv)) >= 0) return emitTime(i, e, kEnTime, 9 * 60);
    if ((e = sc_.word(at, U"afternoon"sv)) >= 0) return emitTime(i, e, kEnTime, 13 * 60);
    if ((e = sc_.word(at, U"evening"sv)) >= 0) return emitTime(i, e, kEnTime, 19 * 60);
  }
  int p = i;
  bool at = false;
  // Without a leading "at" a number still reads, but only a meridiem form can emit then; `at`
  // records which case this is.
  if (!sc_.digitAt(i)) {
    p = leading(sc_, i, {U"at"sv});
    if (p < 0 || !sc_.digitAt(p)) return;
    at = true;
  }
  int hour = 0, minutes = 0;
  int a = sc_.number(p, 2, hour);
  if (a < 0) return;
  int b = a;
  bool hasMinutes = false;
  // Minutes need exactly two digits after ":" with no third digit; minutes above 59 reject the
  // whole token.
  if (sc_.at(a) == U':' && sc_.digitAt(a + 1) && sc_.digitAt(a + 2) && !sc_.digitAt(a + 3)) {
    minutes = static_cast<int>(sc_.at(a + 1) - U'0') * 10 + static_cast<int>(sc_.at(a + 2) - U'0');
    if (minutes > 59) return;
    b = a + 3;
    hasMinutes = true;
  }
  // "5pm", "at 7:30 a.m.".
  bool pm = false;
  // The meridiem may follow after spaces: "5 pm" as well as "5pm".
  int m = meridiem(sc_, sc_.ws0(b), pm);
  if (m >= 0) {
    if (hour < 1 || hour > 12) return;
    // 12-hour conversion: 12 am is 0, 12 pm stays 12, 5 pm is 17; "7:30 a.m." gives 7 * 60 + 30 =
    // 450.
    int h = pm ? (hour == 12 ? 12 : hour + 12) : (hour == 12 ? 0 : hour);
    return emitTime(i, m, kEnTime, h * 60 + minutes);
  }
  // "at 17", "at 9:30"; an hour 1..11 without minutes is a guess.
  if (!at || hour > 23 || !sc_.boundaryAfter(b) || sc_.at(sc_.ws0(b)) == U'%') return;
  // "at 7" gives 420 marked ambiguous; "at 17", "at 7:30" and "at 0" are not marked.
  emitTime(i, b, kEnTime, hour * 60 + minutes, !hasMinutes && hour >= 1 && hour <= 11);
}

void TokenReader::enRepeat(int i) {
  char32_t c = sc_.at(i);
  // A quick exit: each phrase below begins with one of these letters.
  if (c != U'e' && c != U'd' && c != U'w' && c != U'm' && c != U'y' && c != U'a') return;
  // All readings at this position compete; the one ending furthest wins, and on equal ends the
  // first considered stays since the test is strict.
  int best = -1;
  std::string bestRule;
  bool bestAfter = false;
  auto consider = [&](int end, std::string rule, bool ac) {
    if (end > best) {
      best = end;
      bestRule = std::move(rule);
      bestAfter = ac;
    }
  };
  auto phrase = [&](std::u32string_view words, Simple kind, bool suffix) {
    int e = sc_.word(i, words);
    if (e < 0) return;
    bool ac = false;
    // Only the daily, weekly and monthly phrases accept the suffix of repeatSuffix, which may
    // extend the span and set afterCompletion.
    if (suffix) e = repeatSuffix(e, ac);
    consider(e, simpleRule(kind), ac);
  };
  phrase(U"every day"sv, Simple::Daily, true);
  phrase(U"daily"sv, Simple::Daily, true);
  phrase(U"every weekday"sv, Simple::Weekdays, false);
  phrase(U"every workday"sv, Simple::Weekdays, false);
  phrase(U"weekdays"sv, Simple::Weekdays, false);
  phrase(U"every weekend"sv, Simple::Weekends, false);
  phrase(U"weekends"sv, Simple::Weekends, false);
  phrase(U"every week"sv, Simple::Weekly, true);
  phrase(U"weekly"sv, Simple::Weekly, true);
  phrase(U"every month"sv, Simple::Monthly, true);
  phrase(U"monthly"sv, Simple::Monthly, true);
  phrase(U"every year"sv, Simple::Yearly, false);
  phrase(U"yearly"sv, Simple::Yearly, false);
  phrase(U"annually"sv, Simple::Yearly, false);
  phrase(U"every last day of the month"sv, Simple::LastDay, false);

  int r = leading(sc_, i, {U"every"sv});
  if (r >= 0) {
    // "every 3 days", "every other week".
    int n = 0;
    int a = sc_.word(r, U"other"sv);
    // "other" means an interval of 2; otherwise up to two digits or a number word.
    if (a >= 0) n = 2;
    else a = count(r, 2, n);
    int u = a >= 0 ? sc_.ws1(a) : -1;
    // Intervals outside 1..99 skip the unit reading, but the day-of-month and weekday readings
    // below still run.
    if (u >= 0 && n >= 1 && n <= 99) {
      enum Unit { Day, Week, Month, Year };
      static constexpr WordValue kUnits[] = {
          {U"day"sv, Day},     {U"days"sv, Day},     {U"week"sv, Week}, {U"weeks"sv, Week},
          {U"month"sv, Month}, {U"months"sv, Month}, {U"year"sv, Year}, {U"years"sv, Year},
      };
      int unit = 0;
      int e = sc_.oneOf(u, kUnits, unit);
      if (e >= 0) {
        std::string rule = unit == Day    ? intervalRule("DAILY", n)
                           : unit == Week ? intervalRule("WEEKLY", n)
                           : unit == Month ? monthlyRule(n)
                                           : yearlyRule(n);
        bool ac = false;
        e = repeatSuffix(e, ac);
        consider(e, std::move(rule), ac);
      }
    }
    // "every 5th", "every 5th of the month".
    int day = 0;
    // "every 5th" needs the ordinal ending; " of the month" is optional and only lengthens the
    // span, the rule gets the tail ";BYMONTHDAY=5".
    int d = dayWithEnding(sc_, r, day, true);
    if (d >= 0 && day >= 1 && day <= 31) {
      int w = sc_.ws1(d);
      int o = w >= 0 ? sc_.word(w, U"of the month"sv) : -1;
      consider(o >= 0 ? o : d, intervalRule("MONTHLY", 1, ";BYMONTHDAY=" + std::to_string(day)), false);
    }
    // "every mon, wed, fri", "every tuesday and thursday", "every mondays".
    unsigned mask = 0;
    int end = -1;
    int at = r;
    for (;;) {
      int weekday = 0;
      int e = weekdayItem(sc_, at, weekday);
      if (e < 0) break;
      // Each weekday sets its bit, so repeats are harmless: "every mon, wed" gives mask 1 + 4 = 5.
      mask |= 1u << weekday;
      end = e;
      int s = listSeparator(sc_, end);
      // A separator not followed by another weekday leaves end at the last weekday read.
      if (s < 0) break;
      at = s;
    }
    if (end >= 0) consider(end, weeklyRule(mask), false);
  }
  // At most one repeat candidate is emitted per position, the longest.
  if (best >= 0) emitRule(i, best, kEnRepeat, std::move(bestRule), bestAfter);
}

void TokenReader::enDuration(int i) {
  // The span includes the leading "for"; the value is in minutes.
  int r = leading(sc_, i, {U"for"sv});
  if (r < 0) return;
  int e = sc_.word(r, U"half an hour"sv);
  if (e >= 0) return emitDuration(i, e, kEnDuration, 30);
  int n = 0;
  int c = count(r, 3, n);
  int u = c >= 0 ? sc_.ws1(c) : -1;
  if (u < 0) return;
  static constexpr WordValue kUnits[] = {
      {U"minute"sv, 1}, {U"minutes"sv, 1}, {U"min"sv, 1}, {U"mins"sv, 1},
      {U"hour"sv, 60},  {U"hours"sv, 60},  {U"hr"sv, 60}, {U"hrs"sv, 60},
  };
  int factor = 0;
  // The unit table maps to a factor in minutes: "for 2 hours" gives 2 * 60 = 120.
  e = sc_.oneOf(u, kUnits, factor);
  if (e >= 0) emitDuration(i, e, kEnDuration, n * factor);
}

}  // namespace vorsel::quick_add_detail
