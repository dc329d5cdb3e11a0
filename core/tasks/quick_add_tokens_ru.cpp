// Russian token families: day words, weekdays, weeks and weekends, "через …", month-name dates, days
// of the month, times, repeats and durations.
#include "tasks/quick_add_tokens.h"

#include "tasks/quick_add_vocabulary.h"

namespace vorsel::quick_add_detail {

using namespace std::string_view_literals;

namespace {

// Kind of word that may stand before a weekday name in ruWeekday; Nearest is recognised there but
// dated like None.
enum class Qualifier { None, This, Next, Nearest };

// A preposition from `words` followed by whitespace; the position after it, or -1.
int preposition(const Scan& sc, int i, std::initializer_list<std::u32string_view> words) {
  // Words are tried in list order and the first one sc.word matches decides: if whitespace does
  // not follow it, the result is -1 even when a later word in the list might have matched.
  for (auto w : words) {
    int q = sc.word(i, w);
    if (q >= 0) return sc.ws1(q);
  }
  return -1;
}

// The separators of a list of days: ", ", ", и ", " и ", "-". Sets `dash` for "-".
int daySeparator(const Scan& sc, int p, bool& dash) {
  dash = false;
  int a = sc.ws0(p);
  // A comma may have spaces on either side, and an "и" after it is taken only when whitespace
  // follows it; otherwise the next day starts right after the comma, so ", 7" and ", и 7" both
  // land on the 7.
  if (sc.at(a) == U',') {
    int b = sc.ws0(a + 1);
    int c = sc.word(b, U"и"sv);
    int d = c >= 0 ? sc.ws1(c) : -1;
    return d >= 0 ? d : b;
  }
  // A dash may be spaced as well, as in "5 - 7"; callers use the dash flag to tell a range from a
  // list.
  if (sc.at(a) == U'-') {
    dash = true;
    return sc.ws0(a + 1);
  }
  // Without a comma or dash the separator must be whitespace, "и" and whitespace again; whitespace
  // alone gives -1, so "5 7" is not read as two days.
  int w = sc.ws1(p);
  int c = w >= 0 ? sc.word(w, U"и"sv) : -1;
  return c >= 0 ? sc.ws1(c) : -1;
}

// A day number with an optional ending: "5", "5-го", "12е".
int dayNumber(const Scan& sc, int p, int& day) {
  // At most two digits are read, and no day range is applied here.
  int e = sc.number(p, 2, day);
  if (e < 0) return -1;
  // The first ending that sc.word matches at the end of the digits is taken, and the hyphenated
  // forms are tried first, so "5-го" ends after "го".
  for (auto suffix : {U"-го"sv, U"-ое"sv, U"-е"sv, U"-му"sv, U"го"sv, U"ое"sv, U"е"sv, U"му"sv}) {
    int s = sc.word(e, suffix);
    if (s >= 0) return s;
  }
  // Without an ending the number must end at a word boundary; digits running into other letters
  // give -1.
  return sc.boundaryAfter(e) ? e : -1;
}

// A word that after an hour says the number counts something else: "в 3 раза", "в 5 км".
bool countWordAfter(const Scan& sc, int e) {
  // Zero or more spaces may separate the hour from the word, so both "5%" and "5 км" count.
  int p = sc.ws0(e);
  char32_t c = sc.at(p);
  if (c == U'%') return true;
  // These are prefixes, so "раз" also covers "раза" and "дн" covers "дня" and "дней".
  if (sc.wordStartsWith(p, {U"раз"sv, U"этап"sv, U"класс"sv, U"шаг"sv, U"част"sv, U"приём"sv, U"прием"sv, U"подход"sv,
                            U"процент"sv, U"числ"sv, U"год"sv, U"минут"sv, U"дн"sv, U"недел"sv, U"месяц"sv, U"человек"sv,
                            U"руб"sv})) {
    return true;
  }
  if (sc.lit(p, U"р."sv) >= 0) return true;
  // Unlike the list above, these short units are checked with sc.word rather than as prefixes.
  for (auto w : {U"кг"sv, U"км"sv, U"см"sv, U"мм"sv, U"м"sv, U"г"sv, U"л"sv, U"шт"sv, U"лет"sv, U"чел"sv})
    if (sc.word(p, w) >= 0) return true;
  return false;
}

// Minutes ":MM" or ".MM" after an hour; the position after them, or -1.
int clockMinutes(const Scan& sc, int a, int& minutes) {
  char32_t sep = sc.at(a);
  // Exactly two digits must follow the separator and no third, so "7:30" reads 30 while "7:3" and
  // "7:300" give -1.
  if ((sep != U':' && sep != U'.') || !sc.digitAt(a + 1) || !sc.digitAt(a + 2) || sc.digitAt(a + 3)) return -1;
  minutes = static_cast<int>(sc.at(a + 1) - U'0') * 10 + static_cast<int>(sc.at(a + 2) - U'0');
  // Minutes above 59, as in "7:75", give -1; otherwise the position is just past the second digit.
  return minutes <= 59 ? a + 3 : -1;
}

// A part of day after an hour: утра, дня, вечера, ночи. The position after it; `hour` is mapped.
int partOfDay(const Scan& sc, int p, int& hour, bool withDaytime) {
  // e keeps the result of the last sc.word call made, so it is -1 when nothing matched; "дня" is
  // only tried when withDaytime is set.
  int e;
  if ((e = sc.word(p, U"утра"sv)) >= 0) {
    hour = morningHour(hour);
  } else if (withDaytime && (e = sc.word(p, U"дня"sv)) >= 0) {
    // ruTime sets withDaytime only after a preposition, so "в 3 дня" maps the hour while a bare "3
    // дня" yields no part of day.
    hour = daytimeHour(hour);
  } else if ((e = sc.word(p, U"вечера"sv)) >= 0) {
    hour = eveningHour(hour);
  } else if ((e = sc.word(p, U"ночи"sv)) >= 0) {
    hour = nightHour(hour);
  }
  return e;
}

}  // namespace

// Each word is a day offset from tc_.today: with today as day 100, "послезавтра" gives 102,
// "завтра" 101 and "сегодня" 100.
void TokenReader::ruDayWord(int i) {
  int e;
  if ((e = sc_.word(i, U"послезавтра"sv)) >= 0) {
    emitDate(i, e, kRuDayWord, tc_.today + 2);
  } else if ((e = sc_.word(i, U"завтра"sv)) >= 0) {
    emitDate(i, e, kRuDayWord, tc_.today + 1);
  } else if ((e = sc_.word(i, U"сегодня"sv)) >= 0) {
    emitDate(i, e, kRuDayWord, tc_.today);
  }
}

void TokenReader::ruWeekday(int i) {
  int weekday = 0;
  // "пт18", "пн9:30": a weekday at a time.
  int a = sc_.oneOfPrefix(i, kRuWeekdayAbbr, weekday);
  if (a >= 0 && sc_.digitAt(a)) {
    int hour = 0, minutes = 0;
    // The hour is up to two digits and at most 23; "пн9:30" gives 9 * 60 + 30 = 570 minutes.
    int b = sc_.number(a, 2, hour);
    if (b >= 0 && hour <= 23) {
      int c = clockMinutes(sc_, b, minutes);
      // Only a colon joins minutes here, although clockMinutes also accepts a dot; without such
      // minutes the bare hour is emitted if it ends at a boundary.
      if (c >= 0 && sc_.at(b) == U':' && sc_.boundaryAfter(c)) {
        emitDateTime(i, c, kRuWeekday, weekdayAfterToday(weekday), hour * 60 + minutes);
      } else if (sc_.boundaryAfter(b)) {
        emitDateTime(i, b, kRuWeekday, weekdayAfterToday(weekday), hour * 60);
      }
    }
    // Once an abbreviation is glued to a digit the reader stops, whether or not it emitted, so
    // such text is never tried as a plain weekday below.
    return;
  }
  // "до пятницы", "к понедельнику".
  int g = preposition(sc_, i, {U"до"sv, U"к"sv});
  if (g >= 0) {
    // A match emits the date, and the reader then still tries the forms below from the same start
    // position.
    int e = sc_.oneOf(g, kRuWeekdayGenDat, weekday);
    if (e >= 0) emitDate(i, e, kRuWeekday, weekdayAfterToday(weekday));
  }
  int p = i;
  bool hasPreposition = false;
  // An optional "в", "во" or "на"; it is remembered because it decides whether a bare "среду"
  // counts.
  int q = preposition(sc_, i, {U"в"sv, U"во"sv, U"на"sv});
  if (q >= 0) {
    p = q;
    hasPreposition = true;
  }
  Qualifier qualifier = Qualifier::None;
  struct QualifierWord {
    std::u32string_view word;
    Qualifier qualifier;
  };
  static constexpr QualifierWord kQualifiers[] = {
      {U"этот"sv, Qualifier::This},          {U"эту"sv, Qualifier::This},
      {U"это"sv, Qualifier::This},           {U"следующий"sv, Qualifier::Next},
      {U"следующую"sv, Qualifier::Next},     {U"следующее"sv, Qualifier::Next},
      {U"ближайший"sv, Qualifier::Nearest},  {U"ближайшую"sv, Qualifier::Nearest},
      {U"ближайшее"sv, Qualifier::Nearest},
  };
  for (const auto& k : kQualifiers) {
    int r = sc_.word(p, k.word);
    // A qualifier counts only when whitespace follows it, and the first table entry that matches
    // wins.
    if (r >= 0 && sc_.ws1(r) >= 0) {
      p = sc_.ws1(r);
      qualifier = k.qualifier;
      break;
    }
  }
  // Full names are tried before the two-letter abbreviations; "среду" passes only after a
  // preposition or qualifier, as in "в среду" or "эту среду".
  int e = sc_.oneOf(p, kRuWeekdays, weekday);
  if (e >= 0) {
    // Bare "среду" is also "environment".
    if (!hasPreposition && qualifier == Qualifier::None && sc_.word(p, U"среду"sv) >= 0) return;
  } else {
    e = sc_.oneOf(p, kRuWeekdayAbbr, weekday);
    if (e < 0) return;
    // An abbreviation may carry a trailing dot, "пт.", which becomes part of the token.
    if (sc_.at(e) == U'.') ++e;
  }
  // This picks weekdayFromToday and Next picks weekdayNextWeek; None and Nearest both use
  // weekdayAfterToday.
  std::int64_t date = qualifier == Qualifier::This   ? weekdayFromToday(weekday)
                      : qualifier == Qualifier::Next ? weekdayNextWeek(weekday)
                                                     : weekdayAfterToday(weekday);
  emitDate(i, e, kRuWeekday, date);
}

void TokenReader::ruWeekPhrase(int i) {
  char32_t c = sc_.at(i);
  // Every phrase below begins with "н" or "в", so any other first letter returns at once.
  if (c != U'н' && c != U'в') return;
  int e;
  for (auto phrase : {U"на выходных"sv, U"на этих выходных"sv, U"в выходные"sv, U"в эти выходные"sv})
    if ((e = sc_.word(i, phrase)) >= 0) return emitDate(i, e, kRuWeekPhrase, weekendDate());
  // 5 is Saturday in the vocabulary's numbering (0 = Monday), so next weekend is dated from next
  // week's Saturday.
  if ((e = sc_.word(i, U"на следующих выходных"sv)) >= 0) return emitDate(i, e, kRuWeekPhrase, weekdayNextWeek(5));
  if ((e = sc_.word(i, U"на следующей неделе"sv)) >= 0) return emitDate(i, e, kRuWeekPhrase, nextWeekStart());
  if ((e = sc_.word(i, U"в конце месяца"sv)) >= 0) return emitDate(i, e, kRuWeekPhrase, endOfMonth());
}

void TokenReader::ruRelative(int i) {
  // "через" must be followed by whitespace; the phrases with a fixed amount are matched before any
  // count is read.
  int r = preposition(sc_, i, {U"через"sv});
  if (r < 0) return;
  int e;
  if ((e = sc_.word(r, U"полчаса"sv)) >= 0) return emitFromNow(i, e, kRuRelative, 30);
  if ((e = sc_.word(r, U"полтора часа"sv)) >= 0) return emitFromNow(i, e, kRuRelative, 90);
  int amount = 1, counted = 0;
  bool hasCount = false;
  int u = r;
  // Without a count the amount stays 1, so "через неделю" is one week and "через час" is 60
  // minutes.
  int c = count(r, 3, counted);
  if (c >= 0) {
    u = sc_.ws1(c);
    if (u < 0) return;
    amount = counted;
    hasCount = true;
  }
  enum Unit { Days, Weeks, Months, Years, Hours, Minutes };
  static constexpr WordValue kUnits[] = {
      {U"день"sv, Days},     {U"дня"sv, Days},     {U"дней"sv, Days},      {U"неделю"sv, Weeks},
      {U"недели"sv, Weeks},  {U"недель"sv, Weeks}, {U"месяц"sv, Months},   {U"месяца"sv, Months},
      {U"месяцев"sv, Months}, {U"год"sv, Years},   {U"года"sv, Years},     {U"лет"sv, Years},
      {U"час"sv, Hours},     {U"часа"sv, Hours},   {U"часов"sv, Hours},    {U"минут"sv, Minutes},
      {U"минуту"sv, Minutes}, {U"минуты"sv, Minutes}, {U"мин"sv, Minutes},
  };
  int unit = 0;
  e = sc_.oneOf(u, kUnits, unit);
  if (e < 0) return;
  // Without a count, "день", "дня", "дней" and "минуты" are refused, so "через день" yields
  // nothing while "через минуту" is one minute.
  if (!hasCount && (sc_.word(u, U"день"sv) >= 0 || sc_.word(u, U"дня"sv) >= 0 || sc_.word(u, U"дней"sv) >= 0 ||
                   sc_.word(u, U"минуты"sv) >= 0)) {
    return;
  }
  switch (unit) {
    // Days and weeks are added to tc_.today, so "через 2 недели" gives today + 14; months and
    // years go through addMonths, a year as 12 months.
    case Days: return emitDate(i, e, kRuRelative, tc_.today + amount);
    case Weeks: return emitDate(i, e, kRuRelative, tc_.today + 7 * amount);
    case Months: return emitDate(i, e, kRuRelative, addMonths(amount));
    case Years: return emitDate(i, e, kRuRelative, addMonths(12 * amount));
    // Hours and minutes go to emitFromNow in minutes: "через 3 часа" gives 180.
    case Hours: return emitFromNow(i, e, kRuRelative, 60 * amount);
    default: return emitFromNow(i, e, kRuRelative, amount);
  }
}

void TokenReader::ruMonthDate(int i) {
  int p = i;
  // The first day number starts the token or follows "на" or "к" and whitespace; either way a
  // digit must come there.
  if (!sc_.digitAt(i)) {
    p = preposition(sc_, i, {U"на"sv, U"к"sv});
    if (p < 0 || !sc_.digitAt(p)) return;
  }
  DayList days;
  int day = 0;
  int end = dayNumber(sc_, p, day);
  if (end < 0) return;
  days.push_back(day);
  bool anyDash = false;
  for (;;) {
    bool dash = false;
    int s = daySeparator(sc_, end, dash);
    int e = s >= 0 ? dayNumber(sc_, s, day) : -1;
    if (e < 0) break;
    anyDash = anyDash || dash;
    // A list longer than DayList's capacity drops the whole token rather than keeping part of it.
    if (days.size() == days.capacity()) return;
    days.push_back(day);
    end = e;
  }
  // "5-7 мая" is a range, not two days.
  if (days.size() == 2 && anyDash) return;
  // Only two days joined by a dash are refused; "5-7, 9 мая" still passes as three days. The month
  // name must follow after whitespace.
  int m = sc_.ws1(end);
  int month = 0;
  int e = m >= 0 ? sc_.oneOf(m, kRuMonths, month) : -1;
  if (e < 0) return;
  // A trailing dot after the month, as in "янв.", is taken into the token.
  if (sc_.at(e) == U'.') ++e;
  int year = 0;
  int y = sc_.ws1(e);
  int len = 0, value = 0;
  // A year is exactly four digits ending at a boundary; otherwise year stays 0 and the token ends
  // after the month.
  int ye = y >= 0 ? sc_.number(y, 4, value, &len) : -1;
  if (ye >= 0 && len == 4 && sc_.boundaryAfter(ye)) {
    year = value;
    e = ye;
    int w = sc_.ws1(ye);
    if (w >= 0) {
      int g;
      // "г." is tried before "г" so that its dot is consumed; each of these words must follow the
      // year after whitespace.
      if ((g = sc_.word(w, U"года"sv)) >= 0 || (g = sc_.lit(w, U"г."sv)) >= 0 || (g = sc_.word(w, U"г"sv)) >= 0) e = g;
    }
  }
  emitMonthDays(i, e, kRuMonthDate, days, month, year);
}

void TokenReader::dayOfMonth(int i) {
  // As in ruMonthDate, the number starts the token or follows "на", "к" or "до".
  int p = i;
  if (!sc_.digitAt(i)) {
    p = preposition(sc_, i, {U"на"sv, U"к"sv, U"до"sv});
    if (p < 0 || !sc_.digitAt(p)) return;
  }
  int day = 0;
  int a = sc_.number(p, 2, day);
  // Only 1 to 31 pass; the day is not checked against any particular month here.
  if (a < 0 || day < 1 || day > 31) return;
  int best = -1;
  // Several readings may match, and best keeps the end furthest right, so "5-го числа" ends after
  // "числа" rather than after "го".
  auto consider = [&](int e) { best = std::max(best, e); };
  // "5 числа".
  int w = sc_.ws1(a);
  if (w >= 0 && sc_.word(w, U"числа"sv) >= 0) consider(sc_.word(w, U"числа"sv));
  // A hyphen right after the digits is skipped, so "5-го" and "5го" read the same.
  int h = sc_.at(a) == U'-' ? a + 1 : a;
  for (auto ending : {U"го"sv, U"му"sv, U"е"sv, U"ое"sv}) {
    int s = sc_.word(h, ending);
    if (s < 0) continue;
    std::u32string_view en = ending;
    // "го" and "му" are enough on their own ("к 5-му"), while "е" and "ое" count only with "число"
    // after them ("5-е число").
    if (en == U"го"sv || en == U"му"sv) consider(s);
    int r = sc_.ws1(s);
    if (r < 0) continue;
    if (en == U"го"sv && sc_.word(r, U"числа"sv) >= 0) consider(sc_.word(r, U"числа"sv));
    if ((en == U"е"sv || en == U"ое"sv) && sc_.word(r, U"число"sv) >= 0) consider(sc_.word(r, U"число"sv));
  }
  // A bare number with no ending and no "числа" is not taken as a day of the month.
  if (best < 0) return;
  // nextDayOfMonth may give nothing, and then no token is emitted.
  if (auto date = nextDayOfMonth(day)) emitDate(i, best, kDayOfMonth, *date);
}

void TokenReader::ruTime(int i) {
  int e;
  // Parts of day as times of their own.
  if ((e = sc_.word(i, U"утром"sv)) >= 0) return emitTime(i, e, kRuTime, 9 * 60);
  if ((e = sc_.word(i, U"днём"sv)) >= 0 || (e = sc_.word(i, U"днем"sv)) >= 0) return emitTime(i, e, kRuTime, 13 * 60);
  if ((e = sc_.word(i, U"вечером"sv)) >= 0) return emitTime(i, e, kRuTime, 19 * 60);
  if ((e = sc_.word(i, U"в полдень"sv)) >= 0) return emitTime(i, e, kRuTime, 12 * 60);
  if ((e = sc_.word(i, U"в обед"sv)) >= 0) return emitTime(i, e, kRuTime, 13 * 60);

  int p = i;
  bool hasPreposition = false;
  // Without a leading digit, "в", "к" or "около" must come first with the number after it.
  if (!sc_.digitAt(i)) {
    p = preposition(sc_, i, {U"в"sv, U"к"sv, U"около"sv});
    if (p < 0 || !sc_.digitAt(p)) return;
    hasPreposition = true;
  }
  int hour = 0;
  int a = sc_.number(p, 2, hour);
  if (a < 0 || hour > 23) return;

  int bestEnd = -1, bestTime = 0;
  bool bestAmbiguous = false;
  // consider keeps the reading that ends furthest right; a tie keeps the earlier one, and a
  // negative hour is dropped.
  auto consider = [&](int end, int h, int minutes, bool ambiguous) {
    if (h < 0 || end <= bestEnd) return;
    bestEnd = end;
    bestTime = h * 60 + minutes;
    bestAmbiguous = ambiguous;
  };

  // "18ч", "в 18ч30".
  int c = sc_.lit(a, U"ч"sv);
  // "18ч30" needs exactly two minute digits after "ч", giving 18 * 60 + 30 = 1110; otherwise "18ч"
  // alone must end at a boundary.
  if (c >= 0) {
    int mm = 0;
    int d = sc_.number(c, 2, mm);
    if (d == c + 2 && mm <= 59 && sc_.boundaryAfter(d)) {
      consider(d, hour, mm, false);
    } else if (sc_.boundaryAfter(c)) {
      // A bare "7ч" after a preposition is marked ambiguous for hours 1 to 11.
      consider(c, hour, 0, hasPreposition && hour >= 1 && hour <= 11);
    }
  }

  int minutes = 0;
  int afterMinutes = clockMinutes(sc_, a, minutes);
  bool hasMinutes = afterMinutes >= 0;
  int b = hasMinutes ? afterMinutes : a;
  if (hasPreposition) {
    // "в 7", "в 7:30", "в 10 часов", each with an optional part of day.
    int end = -1;
    // The hour word may be glued or spaced, as in "в 10ч" and "в 10 часов"; a dot after "ч" is
    // taken as well.
    int u = sc_.ws0(b);
    for (auto w : {U"часов"sv, U"часа"sv, U"час"sv, U"ч"sv}) {
      int r = sc_.word(u, w);
      if (r < 0) continue;
      if (std::u32string_view(w) == U"ч"sv && sc_.at(r) == U'.') ++r;
      end = r;
      break;
    }
    // With no hour word, the number and any minutes must end at a boundary.
    if (end < 0 && sc_.boundaryAfter(b)) end = b;
    if (end >= 0) {
      int h = hour;
      int s = sc_.ws1(end);
      // After a preposition "дня" is allowed, so "в 3 часа дня" maps the hour through daytimeHour.
      int pod = s >= 0 ? partOfDay(sc_, s, h, true) : -1;
      if (pod >= 0) {
        // countWordAfter looks past the whole phrase, so "в 3 раза" and "в 5 км" give no time.
        if (h >= 0 && !countWordAfter(sc_, pod)) consider(pod, h, minutes, false);
      } else if (!countWordAfter(sc_, end)) {
        // Hours 1 to 11 without minutes are ambiguous: "в 7" is flagged, while "в 7:30" and "в 19"
        // are not.
        consider(end, hour, minutes, !hasMinutes && hour >= 1 && hour <= 11);
      }
    }
  } else if (sc_.boundaryAfter(b)) {
    // "7 вечера", "6:30 утра".
    int s = sc_.ws1(b);
    int h = hour;
    int pod = s >= 0 ? partOfDay(sc_, s, h, false) : -1;
    if (pod >= 0) consider(pod, h, minutes, false);
  }
  if (bestEnd >= 0) emitTime(i, bestEnd, kRuTime, bestTime, bestAmbiguous);
}

void TokenReader::ruRepeat(int i) {
  int e;
  // Matches a fixed phrase at i and emits its rule; with suffix set, repeatSuffix may move the end
  // and sets the flag passed on to emitRule.
  auto plain = [&](std::u32string_view phrase, Simple kind, bool suffix) {
    int r = sc_.word(i, phrase);
    if (r < 0) return false;
    bool ac = false;
    if (suffix) r = repeatSuffix(r, ac);
    emitRule(i, r, kRuRepeat, simpleRule(kind), ac);
    return true;
  };

  if (sc_.digitAt(i)) {
    // "5 числа каждого месяца", "5-го числа каждого месяца".
    int day = 0;
    // A leading number is read only as "N числа каждого месяца" with a day of 1 to 31; "5 числа
    // каждого месяца" becomes MONTHLY with ";BYMONTHDAY=5".
    int a = sc_.number(i, 2, day);
    if (a < 0 || day < 1 || day > 31) return;
    int s = a;
    // "-го" is checked before "го" so that the hyphen is skipped too.
    if (sc_.lit(a, U"-го"sv) >= 0) s = a + 3;
    else if (sc_.lit(a, U"го"sv) >= 0) s = a + 2;
    int w = sc_.ws1(s);
    if (w >= 0 && (e = sc_.word(w, U"числа каждого месяца"sv)) >= 0)
      emitRule(i, e, kRuRepeat, intervalRule("MONTHLY", 1, ";BYMONTHDAY=" + std::to_string(day)), false);
    // Nothing else is tried for text that starts with a digit.
    return;
  }
  char32_t c = sc_.at(i);
  // Every phrase below begins with "к", "е", "п" or "в".
  if (c != U'к' && c != U'е' && c != U'п' && c != U'в') return;

  // The first phrase that matches is emitted; only the daily, weekly and monthly adverbs take a
  // suffix.
  if (plain(U"ежедневно"sv, Simple::Daily, true) || plain(U"еженедельно"sv, Simple::Weekly, true) ||
      plain(U"ежемесячно"sv, Simple::Monthly, true) || plain(U"ежегодно"sv, Simple::Yearly, false) ||
      plain(U"по будням"sv, Simple::Weekdays, false) || plain(U"по выходным"sv, Simple::Weekends, false) ||
      plain(U"каждые выходные"sv, Simple::Weekends, false)) {
    return;
  }
  // "по понедельникам и средам".
  int p = preposition(sc_, i, {U"по"sv});
  if (p >= 0) {
    int weekday = 0;
    int end = sc_.oneOf(p, kRuWeekdayPlural, weekday);
    if (end < 0) return;
    // One bit per weekday: "по понедельникам и средам" sets bits 0 and 2, mask 5.
    unsigned mask = 1u << weekday;
    for (;;) {
      bool dash = false;
      int s = daySeparator(sc_, end, dash);
      // A dash ends the list instead of joining two days.
      int r = s >= 0 && !dash ? sc_.oneOf(s, kRuWeekdayPlural, weekday) : -1;
      if (r < 0) break;
      mask |= 1u << weekday;
      end = r;
    }
    emitRule(i, end, kRuRepeat, weeklyRule(mask), false);
    return;
  }
  // "каждый последний день месяца", optionally after "в".
  int lastStart = i;
  int v = preposition(sc_, i, {U"в"sv});
  if (v >= 0) lastStart = v;
  for (auto phrase : {U"каждый последний день месяца"sv, U"каждое последнее число месяца"sv}) {
    if ((e = sc_.word(lastStart, phrase)) >= 0) {
      emitRule(i, e, kRuRepeat, simpleRule(Simple::LastDay), false);
      return;
    }
  }
  // Every form below starts with "кажд".
  if (sc_.lit(i, U"кажд"sv) < 0) return;

  int best = -1;
  std::string bestRule;
  bool bestAfter = false;
  // consider keeps the longest match; on a tie the earlier rule stays.
  auto consider = [&](int end, std::string rule, bool ac) {
    if (end > best) {
      best = end;
      bestRule = std::move(rule);
      bestAfter = ac;
    }
  };
  auto withSuffix = [&](int end, std::string rule) {
    bool ac = false;
    int r = repeatSuffix(end, ac);
    consider(r, std::move(rule), ac);
  };
  // All fixed phrases are tried, not just the first, so "каждый будний день" outlasts "каждый
  // будний".
  if ((e = sc_.word(i, U"каждый день"sv)) >= 0) withSuffix(e, simpleRule(Simple::Daily));
  if ((e = sc_.word(i, U"каждый будний день"sv)) >= 0) consider(e, simpleRule(Simple::Weekdays), false);
  if ((e = sc_.word(i, U"каждый будний"sv)) >= 0) consider(e, simpleRule(Simple::Weekdays), false);
  if ((e = sc_.word(i, U"каждую неделю"sv)) >= 0) withSuffix(e, simpleRule(Simple::Weekly));
  if ((e = sc_.word(i, U"каждый месяц"sv)) >= 0) withSuffix(e, simpleRule(Simple::Monthly));
  if ((e = sc_.word(i, U"каждый год"sv)) >= 0) consider(e, simpleRule(Simple::Yearly), false);

  int lead = preposition(sc_, i, {U"каждые"sv, U"каждый"sv, U"каждую"sv, U"каждое"sv});
  if (lead >= 0) {
    // "каждые 3 дня", "каждые две недели".
    int n = 0;
    int a = count(lead, 2, n);
    int u = a >= 0 ? sc_.ws1(a) : -1;
    // n must be 1 to 99: "каждые 3 дня" gives intervalRule("DAILY", 3); weeks give WEEKLY, months
    // monthlyRule and years yearlyRule, each with a possible suffix.
    if (u >= 0 && n >= 1 && n <= 99) {
      enum Unit { Day, Week, Month, Year };
      static constexpr WordValue kUnits[] = {
          {U"дней"sv, Day},    {U"дня"sv, Day},      {U"день"sv, Day},      {U"недели"sv, Week},
          {U"неделю"sv, Week}, {U"недель"sv, Week},  {U"месяц"sv, Month},   {U"месяца"sv, Month},
          {U"месяцев"sv, Month}, {U"год"sv, Year},   {U"года"sv, Year},     {U"лет"sv, Year},
      };
      int unit = 0;
      int r = sc_.oneOf(u, kUnits, unit);
      if (r >= 0) {
        std::string rule = unit == Day    ? intervalRule("DAILY", n)
                           : unit == Week ? intervalRule("WEEKLY", n)
                           : unit == Month ? monthlyRule(n)
                                           : yearlyRule(n);
        withSuffix(r, std::move(rule));
      }
    }
    // "каждое 5-е число", "каждый 5 числа".
    if (sc_.lit(i, U"каждые"sv) < 0 && sc_.lit(i, U"каждую"sv) < 0) {
      int day = 0;
      int d = sc_.number(lead, 2, day);
      if (d >= 0 && day >= 1 && day <= 31) {
        int s = d;
        // The first ending that matches and ends at a boundary is taken; hyphenated forms come
        // first, so "5-е" skips its hyphen.
        for (auto ending : {U"-ое"sv, U"-е"sv, U"-го"sv, U"ое"sv, U"е"sv, U"го"sv}) {
          int r = sc_.lit(d, ending);
          if (r >= 0 && sc_.boundaryAfter(r)) {
            s = r;
            break;
          }
        }
        int w = sc_.ws1(s);
        int r = -1;
        if (w >= 0 && ((r = sc_.word(w, U"число"sv)) >= 0 || (r = sc_.word(w, U"числа"sv)) >= 0))
          consider(r, intervalRule("MONTHLY", 1, ";BYMONTHDAY=" + std::to_string(day)), false);
      }
    }
    // "каждый пн, ср, пт", "каждую среду и пятницу".
    if (sc_.lit(i, U"каждые"sv) < 0) {
      unsigned mask = 0;
      int end = -1;
      int at = lead;
      for (;;) {
        int weekday = 0;
        // Full names are tried before abbreviations, and an abbreviation may carry a dot.
        int r = sc_.oneOf(at, kRuWeekdays, weekday);
        if (r < 0) {
          r = sc_.oneOf(at, kRuWeekdayAbbr, weekday);
          if (r >= 0 && sc_.at(r) == U'.') ++r;
        }
        // The list ends at the first word that is not a weekday, and end stays after the last
        // weekday read.
        if (r < 0) break;
        mask |= 1u << weekday;
        end = r;
        // Separators: ",", "и" or spaces.
        int a2 = sc_.ws0(end);
        int next = -1;
        // After a comma or whitespace, an optional "и" followed by whitespace is skipped; "каждую
        // среду и пятницу" sets bits 2 and 4, mask 20.
        if (sc_.at(a2) == U',') {
          next = sc_.ws0(a2 + 1);
          int andWord = sc_.word(next, U"и"sv);
          if (andWord >= 0 && sc_.ws1(andWord) >= 0) next = sc_.ws1(andWord);
        } else if (sc_.ws1(end) >= 0) {
          next = sc_.ws1(end);
          int andWord = sc_.word(next, U"и"sv);
          if (andWord >= 0 && sc_.ws1(andWord) >= 0) next = sc_.ws1(andWord);
        }
        if (next < 0) break;
        at = next;
      }
      if (end >= 0) consider(end, weeklyRule(mask), false);
    }
  }
  if (best >= 0) emitRule(i, best, kRuRepeat, std::move(bestRule), bestAfter);
}

void TokenReader::ruDuration(int i) {
  // "на" and whitespace open a duration; "полчаса", "полтора часа" and "час" are matched before
  // any count.
  int r = preposition(sc_, i, {U"на"sv});
  if (r < 0) return;
  int e;
  if ((e = sc_.word(r, U"полчаса"sv)) >= 0) return emitDuration(i, e, kRuDuration, 30);
  if ((e = sc_.word(r, U"полтора часа"sv)) >= 0) return emitDuration(i, e, kRuDuration, 90);
  if ((e = sc_.word(r, U"час"sv)) >= 0) return emitDuration(i, e, kRuDuration, 60);
  int n = 0;
  int c = count(r, 3, n);
  int u = c >= 0 ? sc_.ws1(c) : -1;
  if (u < 0) return;
  // Each value is minutes per unit: "на 2 часа" gives 2 * 60 = 120.
  static constexpr WordValue kUnits[] = {
      {U"минуту"sv, 1}, {U"минуты"sv, 1}, {U"минут"sv, 1}, {U"мин"sv, 1},
      {U"час"sv, 60},   {U"часа"sv, 60},  {U"часов"sv, 60},
  };
  int factor = 0;
  e = sc_.oneOf(u, kUnits, factor);
  if (e >= 0) emitDuration(i, e, kRuDuration, n * factor);
}

}  // namespace vorsel::quick_add_detail
