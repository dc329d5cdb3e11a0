/*
 * Proposes candidate tokens over the lower-cased text. readAll visits each position not preceded
 * by a word character and asks the families whose phrases can begin with that character to read a
 * span. Each family calls an emit helper that appends a Candidate to out_. The date, date-time and
 * repeat helpers drop the candidate when there is no valid today. Dates are day numbers resolved
 * against tc_'s today, weekday and week start, and project and section names are normalised on the
 * first "@". Candidates may overlap, and nothing here chooses between them.
 */
#include "tasks/quick_add_tokens.h"

#include "tasks/quick_add_vocabulary.h"

#include <algorithm>

namespace vorsel::quick_add_detail {

using namespace std::string_view_literals;

namespace {

// The text is lower-cased, so only lower-case ASCII letters count as Latin here.
bool isCyrillic(char32_t c) { return c >= 0x400 && c <= 0x52F; }
bool isLatin(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F); }

// Exactly `len` digits at i; their value.
bool fixedDigits(const Scan& sc, int i, int len, int& value) {
  // Unlike Scan::number, this neither caps the run nor checks what follows, so callers test the
  // boundary themselves.
  value = 0;
  for (int k = 0; k < len; ++k) {
    if (!sc.digitAt(i + k)) return false;
    value = value * 10 + static_cast<int>(sc.at(i + k) - U'0');
  }
  return true;
}

// Bit d of a weeklyRule mask stands for kWeekdayCodes[d], with Monday at index 0.
constexpr const char* kWeekdayCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

}  // namespace

// --- Shared values ----------------------------------------------------------------------------

std::string intervalRule(const char* freq, int interval, const std::string& tail) {
  // INTERVAL is written only above 1: ("DAILY", 3, "") gives "FREQ=DAILY;INTERVAL=3", and interval
  // 1 gives "FREQ=DAILY". The tail is appended as passed, leading semicolon included.
  std::string rule = "FREQ=";
  rule += freq;
  if (interval > 1) rule += ";INTERVAL=" + std::to_string(interval);
  rule += tail;
  return rule;
}

// Mask 0b10101 with interval 2 gives "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR". An empty mask leaves
// out BYDAY.
std::string weeklyRule(unsigned mask, int interval) {
  std::string days;
  for (int d = 0; d < 7; ++d) {
    if (!(mask & (1u << d))) continue;
    if (!days.empty()) days += ',';
    days += kWeekdayCodes[d];
  }
  return intervalRule("WEEKLY", interval, days.empty() ? std::string() : ";BYDAY=" + days);
}

// These map a 12-hour reading within a part of the day to a 24-hour hour, or -1 when it does not
// fit. Morning keeps 1–11 and reads 12 as 0. Daytime reads 12 as 12 and 1–6 as 13–18. Evening
// reads 4–11 as 16–23. Night keeps 1–4, reads 12 as 0 and reads 9–11 as 21–23.
int morningHour(int h) { return h == 12 ? 0 : (h >= 1 && h <= 11 ? h : -1); }
int daytimeHour(int h) { return h == 12 ? 12 : (h >= 1 && h <= 6 ? h + 12 : -1); }
int eveningHour(int h) { return h >= 4 && h <= 11 ? h + 12 : -1; }
int nightHour(int h) {
  if (h == 12) return 0;
  if (h >= 1 && h <= 4) return h;
  if (h >= 9 && h <= 11) return h + 12;
  return -1;
}

// Fills the name caches once per TokenContext, since namesReady is set first. "_" becomes a space,
// and matchName does the same to the text, so "my_list" and "my list" compare equal.
// projectsByLength orders project indexes longest name first and keeps context order on ties.
void TokenContext::prepareNames() const {
  if (namesReady) return;
  namesReady = true;
  TypedText typed;
  auto norm = [&](const std::string& name) {
    typed.assign(name);
    std::u32string n = normalizeForMatch(typed.cps);
    std::replace(n.begin(), n.end(), U'_', U' ');
    return n;
  };
  for (const auto& p : context->projects) projectNames.push_back(norm(p.name));
  for (const auto& s : context->sections) sectionNames.push_back(norm(s.name));
  projectsByLength.resize(projectNames.size());
  for (std::size_t k = 0; k < projectNames.size(); ++k) projectsByLength[k] = static_cast<int>(k);
  std::stable_sort(projectsByLength.begin(), projectsByLength.end(),
                   [&](int a, int b) { return projectNames[a].size() > projectNames[b].size(); });
}

// --- Candidates -------------------------------------------------------------------------------

Candidate& TokenReader::emit(int start, int end, Family family, ValueKind kind) {
  // The returned reference points into out_ and holds only until the next emit, so callers fill it
  // at once.
  Candidate& c = out_.emplace_back();
  c.start = start;
  c.end = end;
  c.family = family;
  c.kind = kind;
  return c;
}

namespace {
// Dates stay within four-digit years.
bool inCalendar(std::int64_t date) {
  static const std::int64_t kLast = daysFromCivil(9999, 12, 31);
  return date <= kLast;
}
}  // namespace

// Dates, date-times and repeat rules are dropped without a valid today; times and durations are
// not.
void TokenReader::emitDate(int start, int end, Family family, std::int64_t date) {
  if (!tc_.hasToday || !inCalendar(date)) return;
  emit(start, end, family, ValueKind::Date).date = date;
}

void TokenReader::emitTime(int start, int end, Family family, int minutes, bool ambiguous) {
  Candidate& c = emit(start, end, family, ValueKind::Time);
  c.time = minutes;
  c.ambiguous = ambiguous;
}

void TokenReader::emitDateTime(int start, int end, Family family, std::int64_t date, int minutes) {
  if (!tc_.hasToday || !inCalendar(date)) return;
  Candidate& c = emit(start, end, family, ValueKind::DateTime);
  c.date = date;
  c.time = minutes;
}

void TokenReader::emitRule(int start, int end, Family family, std::string rule, bool afterCompletion) {
  if (!tc_.hasToday) return;
  Candidate& c = emit(start, end, family, ValueKind::Recurrence);
  c.rule = std::move(rule);
  c.afterCompletion = afterCompletion;
}

// Only 1 to 1440 minutes are kept, so "~25 ч" (1500 minutes) yields no candidate.
void TokenReader::emitDuration(int start, int end, Family family, int minutes) {
  if (minutes < 1 || minutes > 1440) return;
  emit(start, end, family, ValueKind::Duration).minutes = minutes;
}

// Minutes roll over into days: at 23:30 (1410) plus 45 the total is 1455, which gives tomorrow at
// 00:15.
void TokenReader::emitFromNow(int start, int end, Family family, int minutes) {
  int total = tc_.now + minutes;
  emitDateTime(start, end, family, tc_.today + total / 1440, total % 1440);
}

// One day that fails to resolve drops the whole candidate. The dates are sorted and de-duplicated,
// and the earliest becomes the value. Without a year each day resolves on its own, so on 20 May,
// days 5 and 25 of May give 25 May this year, with next year's 5 May as an extra date.
void TokenReader::emitMonthDays(int start, int end, Family family, const DayList& days, int month, int year) {
  if (!tc_.hasToday || days.empty()) return;
  boost::container::static_vector<std::int64_t, 31> dates;
  for (int d : days) {
    auto date = resolveDayMonth(d, month, year);
    if (!date || !inCalendar(*date)) return;
    dates.push_back(*date);
  }
  std::sort(dates.begin(), dates.end());
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
  Candidate& c = emit(start, end, family, ValueKind::Date);
  c.date = dates.front();
  c.extra.assign(dates.begin() + 1, dates.end());
}

// --- Dates against today ----------------------------------------------------------------------

std::optional<std::int64_t> TokenReader::resolveDayMonth(int day, int month, int year) const {
  // An explicit year only has to hold the day, even if the date is past. Without one, this year
  // and the next four are tried for a date on or after today: on 2025-03-01, 29 February gives
  // 2028-02-29.
  if (!tc_.hasToday || month < 1 || month > 12 || day < 1) return std::nullopt;
  auto m = static_cast<unsigned>(month);
  if (year > 0) {
    if (static_cast<unsigned>(day) > daysInMonth(year, m)) return std::nullopt;
    return daysFromCivil(year, m, static_cast<unsigned>(day));
  }
  for (int y = tc_.todayCivil.year; y <= tc_.todayCivil.year + 4; ++y) {
    if (static_cast<unsigned>(day) > daysInMonth(y, m)) continue;
    std::int64_t date = daysFromCivil(y, m, static_cast<unsigned>(day));
    if (date >= tc_.today) return date;
  }
  return std::nullopt;
}

// Steps month by month for at most 14 months, skipping months too short for the day. On 31
// January, day 30 gives 30 March and day 31 gives today.
std::optional<std::int64_t> TokenReader::nextDayOfMonth(int day) const {
  if (!tc_.hasToday || day < 1 || day > 31) return std::nullopt;
  int y = tc_.todayCivil.year;
  int m = static_cast<int>(tc_.todayCivil.month);
  for (int k = 0; k <= 13; ++k) {
    if (static_cast<unsigned>(day) <= daysInMonth(y, static_cast<unsigned>(m))) {
      std::int64_t date = daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(day));
      if (date >= tc_.today) return date;
    }
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
  return std::nullopt;
}

// Today's own weekday means a week ahead: on a Wednesday, Wednesday gives today + 7 and Friday
// gives today + 2.
std::int64_t TokenReader::weekdayAfterToday(int weekday) const {
  int delta = (weekday - tc_.todayWeekday + 7) % 7;
  return tc_.today + (delta == 0 ? 7 : delta);
}

// Unlike weekdayAfterToday, today's own weekday gives today.
std::int64_t TokenReader::weekdayFromToday(int weekday) const {
  return tc_.today + (weekday - tc_.todayWeekday + 7) % 7;
}

// Steps back to the current week's start (weekStart, numbered like todayWeekday) and then forward
// 7 days. With weeks starting Monday, on a Thursday that is today − 3 + 7 = today + 4.
std::int64_t TokenReader::nextWeekStart() const {
  return tc_.today - (tc_.todayWeekday - tc_.weekStart + 7) % 7 + 7;
}

// With a Monday start on a Thursday, Friday gives today + 4 + 4 = today + 8.
std::int64_t TokenReader::weekdayNextWeek(int weekday) const {
  return nextWeekStart() + (weekday - tc_.weekStart + 7) % 7;
}

// Weekdays 5 and 6 give today, and an earlier weekday gives today plus the days up to 5.
std::int64_t TokenReader::weekendDate() const {
  return tc_.todayWeekday >= 5 ? tc_.today : tc_.today + (5 - tc_.todayWeekday);
}

std::int64_t TokenReader::endOfMonth() const {
  const auto& t = tc_.todayCivil;
  return daysFromCivil(t.year, t.month, daysInMonth(t.year, t.month));
}

// Counts in months from year 0 and clamps the day to the target month, so 31 January plus one
// month gives the last day of February.
std::int64_t TokenReader::addMonths(int months) const {
  const auto& t = tc_.todayCivil;
  int index = t.year * 12 + static_cast<int>(t.month) - 1 + months;
  int y = index / 12;
  auto m = static_cast<unsigned>(index % 12 + 1);
  return daysFromCivil(y, m, std::min(t.day, daysInMonth(y, m)));
}

// Monthly and yearly rules anchor on today: on 15 March they are "FREQ=MONTHLY;BYMONTHDAY=15" and
// "FREQ=YEARLY;BYMONTHDAY=15;BYMONTH=3".
std::string TokenReader::simpleRule(Simple kind) const {
  switch (kind) {
    case Simple::Daily: return "FREQ=DAILY";
    case Simple::Weekly: return "FREQ=WEEKLY";
    case Simple::Monthly: return monthlyRule(1);
    case Simple::Yearly: return yearlyRule(1);
    case Simple::Weekdays: return "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR";
    case Simple::Weekends: return "FREQ=WEEKLY;BYDAY=SA,SU";
    case Simple::LastDay: return "FREQ=MONTHLY;BYMONTHDAY=-1";
  }
  return {};
}

std::string TokenReader::monthlyRule(int interval) const {
  return intervalRule("MONTHLY", interval, ";BYMONTHDAY=" + std::to_string(tc_.todayCivil.day));
}

std::string TokenReader::yearlyRule(int interval) const {
  return intervalRule("YEARLY", interval,
                      ";BYMONTHDAY=" + std::to_string(tc_.todayCivil.day) +
                          ";BYMONTH=" + std::to_string(tc_.todayCivil.month));
}

// --- Shared readers ---------------------------------------------------------------------------

int TokenReader::count(int i, int maxDigits, int& value) const {
  // Digits must end on a word boundary, so "3x" gives -1. Only when no number reads is a
  // kCountWords word tried.
  int e = sc_.number(i, maxDigits, value);
  if (e >= 0) return sc_.boundaryAfter(e) ? e : -1;
  return sc_.oneOf(i, kCountWords, value);
}

// Returns e itself when no suffix follows, so the result always serves as the span end.
int TokenReader::repeatSuffix(int e, bool& afterCompletion) const {
  int s = sc_.ws1(e);
  int r = s >= 0 ? sc_.word(s, U"после выполнения"sv) : -1;
  if (r < 0 && s >= 0) r = sc_.word(s, U"after completion"sv);
  afterCompletion = r >= 0;
  return r >= 0 ? r : e;
}

// The end of a date word of the bare-clock rule at i, or -1: the day words, weekday names and
// abbreviations of both languages, numeric dates and a day number with a month ("5 мая").
int TokenReader::dateWordEnd(int i) const {
  static constexpr std::u32string_view kWords[] = {
      U"сегодня"sv, U"завтра"sv, U"послезавтра"sv, U"today"sv, U"tomorrow"sv, U"tmrw"sv, U"tmr"sv,
  };
  int v = 0, e = -1;
  for (auto w : kWords)
    if ((e = sc_.word(i, w)) >= 0) return e;
  if ((e = sc_.oneOf(i, kRuWeekdays, v)) >= 0 || (e = sc_.oneOf(i, kEnWeekdays, v)) >= 0 ||
      (e = sc_.oneOf(i, kRuWeekdayAbbr, v)) >= 0 || (e = sc_.oneOf(i, kEnWeekdayAbbr, v)) >= 0) {
    return e;
  }
  if (!sc_.digitAt(i)) return -1;
  int y = 0;
  if (fixedDigits(sc_, i, 4, y) && sc_.at(i + 4) == U'-' && fixedDigits(sc_, i + 5, 2, v) &&
      sc_.at(i + 7) == U'-' && fixedDigits(sc_, i + 8, 2, v) && sc_.boundaryAfter(i + 10)) {
    return i + 10;
  }
  // One or two digits only, since a third digit makes number fail.
  int a = sc_.number(i, 2, v);
  if (a < 0) return -1;
  char32_t sep = sc_.at(a);
  if (sep == U'.' || sep == U'/') {
    int b = sc_.number(a + 1, 2, v);
    if (b >= 0) {
      // A third part counts only as a two- or four-digit year. In "5.6.123" the date word still
      // ends after "5.6".
      if (sc_.at(b) == sep && sc_.digitAt(b + 1)) {
        int len = 0;
        int c = sc_.number(b + 1, 4, v, &len);
        if (c >= 0 && (len == 2 || len == 4) && sc_.boundaryAfter(c)) return c;
      }
      if (sc_.boundaryAfter(b)) return b;
    }
    return -1;
  }
  int w = sc_.ws1(a);
  // The month only needs a kRuMonths entry as its prefix, and the loop then takes the rest of the
  // word, so endings do not matter.
  if (!sc_.boundaryAfter(a) || w < 0 || sc_.oneOfPrefix(w, kRuMonths, v) < 0) return -1;
  while (sc_.wordAt(w)) ++w;
  return w;
}

// The text before `end` ends with a date word.
bool TokenReader::dateWordEndsAt(int end) const {
  // Backs up over word characters and ".", "/" and "-" to the last token's start, then moves
  // forward to its first word character.
  int ts = end;
  while (ts > 0 && (sc_.wordAt(ts - 1) || sc_.at(ts - 1) == U'.' || sc_.at(ts - 1) == U'/' ||
                    sc_.at(ts - 1) == U'-')) {
    --ts;
  }
  while (ts < end && !sc_.wordAt(ts)) ++ts;
  if (ts >= end) return false;
  int v = 0;
  // A month word counts only after one or two digits set apart by whitespace: "5 мая" qualifies,
  // while "мая" alone and "105 мая" do not.
  if (sc_.oneOfPrefix(ts, kRuMonths, v) >= 0) {
    // "5 мая": the month is the last word, the day number before it.
    int p = ts;
    while (p > 0 && sc_.spaceAt(p - 1)) --p;
    if (p == ts) return false;
    int ds = p;
    while (ds > 0 && sc_.digitAt(ds - 1)) --ds;
    return ds < p && p - ds <= 2 && sc_.boundaryBefore(ds);
  }
  return dateWordEnd(ts) == end;
}

// A currency sign, "%" or a unit after the number makes it a quantity, not a clock. Stems match
// any word they begin, and the short abbreviations only whole words, so "м" rejects "10 30 м" but
// not "10 30 мая".
bool TokenReader::unitAfter(int e) const {
  int p = sc_.ws0(e);
  char32_t c = sc_.at(p);
  if (c == U'₽' || c == U'$' || c == U'€' || c == U'%') return true;
  if (sc_.wordStartsWith(p, {U"руб"sv, U"раз"sv, U"шаг"sv, U"мин"sv, U"сек"sv, U"стр"sv, U"слов"sv, U"человек"sv, U"чел"sv,
                             U"отжим"sv, U"приседа"sv, U"step"sv, U"pcs"sv, U"times"sv, U"km"sv, U"kg"sv, U"usd"sv, U"eur"sv,
                             U"rub"sv})) {
    return true;
  }
  for (auto w : {U"р"sv, U"м"sv, U"г"sv, U"км"sv, U"кг"sv, U"шт"sv})
    if (sc_.word(p, w) >= 0) return true;
  return false;
}

// --- Families that do not depend on the language ----------------------------------------------

void TokenReader::tag(int i) {
  // The name runs over word characters and hyphens, at most 50 after the marker; a longer one is
  // cut there.
  if (!sc_.wordAt(i + 1)) return;
  int e = i + 2;
  while (e - (i + 1) < 50 && (sc_.wordAt(e) || sc_.at(e) == U'-')) ++e;
  emit(i, e, kTag, ValueKind::Tag);
}

void TokenReader::project(int i) {
  // Only at the start of the text or after whitespace, so "(@work" is not read.
  if (i > 0 && !sc_.spaceAt(i - 1)) return;
  const auto& context = *tc_.context;
  if (context.projects.empty()) return;
  tc_.prepareNames();
  // Compares a normalised name with the text at p, "_" reading as a space; the end or -1.
  auto matchName = [&](int p, const std::u32string& name) {
    if (name.empty()) return -1;
    for (std::size_t k = 0; k < name.size(); ++k) {
      char32_t c = sc_.at(p + static_cast<int>(k));
      if (p + static_cast<int>(k) >= sc_.size()) return -1;
      if (c == U'_') c = U' ';
      if (c != name[k]) return -1;
    }
    // The name must end the word, so project "дом" does not match "@домашние".
    int e = p + static_cast<int>(name.size());
    return sc_.wordAt(e) ? -1 : e;
  };
  // Longest names are tried first and the first match is emitted, so "@home office" prefers "home
  // office" to "home".
  for (int index : tc_.projectsByLength) {
    int e = matchName(i + 1, tc_.projectNames[index]);
    if (e < 0) continue;
    int section = -1;
    // After "/", the longest matching section of that project extends the span. With no match, the
    // span stops at the name and the "/" stays in the text.
    if (sc_.at(e) == U'/') {
      const std::string& projectId = context.projects[index].id;
      int bestEnd = -1;
      std::size_t bestLength = 0;
      for (std::size_t s = 0; s < context.sections.size(); ++s) {
        if (context.sections[s].projectId != projectId) continue;
        const auto& name = tc_.sectionNames[s];
        // Once a section has matched, only a longer name can replace it.
        if (name.size() <= bestLength && bestEnd >= 0) continue;
        int se = matchName(e + 1, name);
        if (se >= 0) {
          bestEnd = se;
          bestLength = name.size();
          section = static_cast<int>(s);
        }
      }
      if (bestEnd >= 0) e = bestEnd;
    }
    Candidate& c = emit(i, e, kProject, ValueKind::Project);
    c.project = index;
    c.section = section;
    return;
  }
}

void TokenReader::priority(int i) {
  if (i > 0 && !sc_.spaceAt(i - 1)) return;
  // "!!!" (1) and "!!" (2) must be followed by whitespace or the end. Otherwise "!" takes a level
  // word: "!p1" and "!срочно" give 1, "!high" gives 2, and "!3" gives 3.
  auto edge = [&](int e) { return e >= sc_.size() || sc_.spaceAt(e); };
  int e = sc_.lit(i, U"!!!"sv);
  if (e >= 0 && edge(e)) {
    emit(i, e, kPriority, ValueKind::Priority).priority = 1;
    return;
  }
  e = sc_.lit(i, U"!!"sv);
  if (e >= 0 && edge(e)) {
    emit(i, e, kPriority, ValueKind::Priority).priority = 2;
    return;
  }
  static constexpr WordValue kLevels[] = {
      {U"1"sv, 1},       {U"p1"sv, 1},      {U"р1"sv, 1},      {U"срочно"sv, 1}, {U"критично"sv, 1},
      {U"крит"sv, 1},    {U"critical"sv, 1}, {U"crit"sv, 1},    {U"urgent"sv, 1}, {U"2"sv, 2},
      {U"p2"sv, 2},      {U"р2"sv, 2},      {U"высокий"sv, 2}, {U"высокая"sv, 2}, {U"важно"sv, 2},
      {U"high"sv, 2},    {U"3"sv, 3},       {U"p3"sv, 3},      {U"р3"sv, 3},     {U"средний"sv, 3},
      {U"средняя"sv, 3}, {U"medium"sv, 3},
  };
  int level = 0;
  e = sc_.oneOf(i + 1, kLevels, level);
  if (e >= 0) emit(i, e, kPriority, ValueKind::Priority).priority = level;
}

void TokenReader::tildeDuration(int i) {
  if (i > 0 && !sc_.spaceAt(i - 1)) return;
  // One space may follow "~". Every reading that ends on a word boundary competes, and the one
  // ending latest wins. "~2 часа" passes over "ч" and "час", which end mid-word, and gives 120;
  // "~1ч30" gives 90; a bare "~45" gives 45 minutes.
  int p = i + 1;
  if (sc_.spaceAt(p)) ++p;
  int amount = 0;
  int d = sc_.number(p, 3, amount);
  if (d < 0) return;
  static constexpr std::u32string_view kHourUnits[] = {U"ч"sv, U"час"sv, U"часа"sv, U"часов"sv, U"h"sv,
                                                       U"hr"sv, U"hrs"sv, U"hour"sv, U"hours"sv};
  static constexpr std::u32string_view kMinuteUnits[] = {U"м"sv, U"мин"sv, U"минут"sv, U"минуты"sv, U"минуту"sv,
                                                         U"m"sv, U"min"sv, U"mins"sv, U"minute"sv, U"minutes"sv};
  int bestEnd = -1, bestValue = 0;
  auto consider = [&](int e, int value) {
    if (e > bestEnd && sc_.boundaryAfter(e)) {
      bestEnd = e;
      bestValue = value;
    }
  };
  consider(d, amount);
  int q = sc_.ws0(d);
  for (auto unit : kHourUnits) {
    int h = sc_.lit(q, unit);
    if (h < 0) continue;
    consider(h, amount * 60);
    int mm = 0;
    int m = sc_.number(sc_.ws0(h), 2, mm);
    if (m < 0) continue;
    consider(m, amount * 60 + mm);
    int r = sc_.ws0(m);
    for (auto mu : kMinuteUnits) {
      int e = sc_.lit(r, mu);
      if (e >= 0) consider(e, amount * 60 + mm);
    }
  }
  for (auto unit : kMinuteUnits) {
    int e = sc_.lit(q, unit);
    if (e >= 0) consider(e, amount);
  }
  if (bestEnd >= 0) emitDuration(i, bestEnd, kTildeDuration, bestValue);
}

void TokenReader::isoDate(int i) {
  int y = 0, m = 0, d = 0;
  if (!fixedDigits(sc_, i, 4, y) || sc_.at(i + 4) != U'-' || !fixedDigits(sc_, i + 5, 2, m) ||
      sc_.at(i + 7) != U'-' || !fixedDigits(sc_, i + 8, 2, d) || !sc_.boundaryAfter(i + 10)) {
    return;
  }
  // "2025-02-30" fails here and yields nothing.
  if (m < 1 || m > 12 || d < 1 || static_cast<unsigned>(d) > daysInMonth(y, static_cast<unsigned>(m))) return;
  emitDate(i, i + 10, kIsoDate, daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)));
}

void TokenReader::dottedDate(int i) {
  char32_t before = sc_.at(i - 1);
  // A digit run after "." or "," continues another number, so no date starts there.
  if (i > 0 && (before == U'.' || before == U',')) return;
  int p = i;
  // A leading "до", "к" or "на" and its whitespace belong to the span.
  if (!sc_.digitAt(i)) {
    p = -1;
    for (auto prep : {U"до"sv, U"к"sv, U"на"sv}) {
      int q = sc_.word(i, prep);
      if (q >= 0) {
        p = sc_.ws1(q);
        break;
      }
    }
    if (p < 0) return;
  }
  int day = 0, month = 0;
  int a = sc_.number(p, 2, day);
  if (a < 0 || sc_.at(a) != U'.' || !fixedDigits(sc_, a + 1, 2, month)) return;
  int b = a + 3;
  // A date may not run into a word, nor into "." or "," before a digit. So "5.06.123" gives
  // nothing: neither year length fits, and ".1" follows "5.06".
  auto endsWell = [&](int e) {
    char32_t c = sc_.at(e);
    return !sc_.wordAt(e) && !((c == U'.' || c == U',') && sc_.digitAt(e + 1));
  };
  int year = 0, end = -1;
  if (sc_.at(b) == U'.') {
    int y = 0;
    if (fixedDigits(sc_, b + 1, 4, y) && endsWell(b + 5)) {
      year = y;
      end = b + 5;
    } else if (fixedDigits(sc_, b + 1, 2, y) && endsWell(b + 3)) {
      year = 2000 + y;
      end = b + 3;
    }
  }
  if (end < 0) {
    if (!endsWell(b)) return;
    end = b;
  }
  if (auto date = resolveDayMonth(day, month, year)) emitDate(i, end, kDottedDate, *date);
}

void TokenReader::slashDate(int i) {
  // Like dottedDate without prepositions, but the month may be one digit. tc_.monthFirst decides
  // the order: "3/4" is 3 April when it is false and 4 March when true.
  if (sc_.at(i - 1) == U'/' && i > 0) return;
  int x = 0, y = 0;
  int a = sc_.number(i, 2, x);
  if (a < 0 || sc_.at(a) != U'/') return;
  int b = sc_.number(a + 1, 2, y);
  if (b < 0) return;
  auto endsWell = [&](int e) { return !sc_.wordAt(e) && !(sc_.at(e) == U'/' && sc_.digitAt(e + 1)); };
  int year = 0, end = -1;
  if (sc_.at(b) == U'/') {
    int v = 0;
    if (fixedDigits(sc_, b + 1, 4, v) && endsWell(b + 5)) {
      year = v;
      end = b + 5;
    } else if (fixedDigits(sc_, b + 1, 2, v) && endsWell(b + 3)) {
      year = 2000 + v;
      end = b + 3;
    }
  }
  if (end < 0) {
    if (!endsWell(b)) return;
    end = b;
  }
  int day = tc_.monthFirst ? y : x;
  int month = tc_.monthFirst ? x : y;
  if (auto date = resolveDayMonth(day, month, year)) emitDate(i, end, kSlashDate, *date);
}

void TokenReader::clockWithSeparator(int i) {
  char32_t before = sc_.at(i - 1);
  if (i > 0 && (before == U':' || before == U'.' || before == U'-')) return;
  int p = i;
  if (!sc_.digitAt(i)) {
    p = -1;
    for (auto prep : {U"на"sv, U"к"sv, U"около"sv, U"for"sv, U"by"sv}) {
      int q = sc_.word(i, prep);
      if (q >= 0) {
        p = sc_.ws1(q);
        break;
      }
    }
    if (p < 0) return;
  }
  int hour = 0, minutes = 0;
  int a = sc_.number(p, 2, hour);
  if (a < 0 || hour > 23) return;
  char32_t sep = sc_.at(a);
  // The hour is up to 23 and the minutes exactly two digits up to 59, after ":", "." or "-".
  if ((sep != U':' && sep != U'.' && sep != U'-') || !fixedDigits(sc_, a + 1, 2, minutes) || minutes > 59) return;
  int e = a + 3;
  char32_t after = sc_.at(e);
  // A further separator with a digit means a date such as "10.05.2025".
  if (sc_.wordAt(e) || ((after == U':' || after == U'.' || after == U'-') && sc_.digitAt(e + 1))) return;
  // With "." or "-", minutes 01–12 read as a month, so "10.05" is left to the dates, while
  // "10.30", "10.00" and "10:05" are times.
  if (sep != U':' && minutes >= 1 && minutes <= 12) return;
  emitTime(i, e, kClockWithSeparator, hour * 60 + minutes);
}

void TokenReader::bareClock(int i) {
  char32_t before = sc_.at(i - 1);
  if (i > 0 && (before == U':' || before == U'.')) return;
  int p = i;
  bool preposition = false;
  if (!sc_.digitAt(i)) {
    p = -1;
    for (auto prep : {U"в"sv, U"к"sv, U"около"sv, U"at"sv}) {
      int q = sc_.word(i, prep);
      if (q >= 0) {
        p = sc_.ws1(q);
        break;
      }
    }
    // After в, к, около or at, a digit must follow, and the span starts at the preposition.
    if (p < 0 || !sc_.digitAt(p)) return;
    preposition = true;
  }
  int run = 0;
  while (sc_.digitAt(p + run)) ++run;
  auto digit = [&](int k) { return static_cast<int>(sc_.at(p + k) - U'0'); };
  int hour = 0, minutes = 0, end = 0;
  // Three or four digits in a row ("930" is 9:30, "1830" is 18:30), or one or two digits, one
  // ASCII space and two digits ("10 30"). Five or more digits give nothing.
  bool compact = run >= 3;
  if (compact) {
    if (run > 4) return;
    hour = run == 3 ? digit(0) : digit(0) * 10 + digit(1);
    minutes = digit(run - 2) * 10 + digit(run - 1);
    end = p + run;
  } else {
    if (sc_.at(p + run) != U' ' || !sc_.digitAt(p + run + 1) || !sc_.digitAt(p + run + 2) ||
        sc_.digitAt(p + run + 3)) {
      return;
    }
    hour = run == 1 ? digit(0) : digit(0) * 10 + digit(1);
    minutes = digit(run + 1) * 10 + digit(run + 2);
    end = p + run + 3;
  }
  if (hour > 23 || minutes > 59) return;
  char32_t after = sc_.at(end);
  if (sc_.wordAt(end) || ((after == U':' || after == U'.') && sc_.digitAt(end + 1))) return;
  if (unitAfter(end)) return;
  // A four-digit run is rejected if it is within a year of today's year, is followed by a year
  // word, or follows a range word.
  if (compact && run == 4) {
    int year = hour * 100 + minutes;
    if (year >= tc_.todayCivil.year - 1 && year <= tc_.todayCivil.year + 1 && tc_.hasToday) return;
    int y = sc_.ws0(end);
    if (sc_.lit(y, U"год"sv) >= 0 || sc_.lit(y, U"г."sv) >= 0 || sc_.word(y, U"гг"sv) >= 0 || sc_.lit(y, U"year"sv) >= 0)
      return;
    // A range word right before the number: "за 1500", "from 1200".
    int q = p;
    while (q > 0 && sc_.spaceAt(q - 1)) --q;
    if (q < p) {
      int ws = q;
      while (ws > 0 && sc_.wordAt(ws - 1)) --ws;
      static constexpr std::u32string_view kRangeWords[] = {
          U"за"sv, U"до"sv, U"с"sv, U"со"sv, U"по"sv, U"из"sv, U"от"sv, U"после"sv, U"for"sv, U"in"sv, U"since"sv, U"by"sv,
          U"until"sv, U"till"sv, U"from"sv, U"of"sv};
      for (auto w : kRangeWords)
        if (sc_.lit(ws, w) == q) return;
    }
  }
  // A preposition, the end of the text or four digits accept at once. Otherwise three digits never
  // qualify, because the checks below cover only the spaced form: "930 позвонить" gives nothing,
  // "в 930 позвонить" gives 9:30.
  bool accepted = preposition || sc_.ws0(end) >= sc_.size() || (compact && run == 4);
  if (!accepted && !compact) {
    // A date word after the number ("10 30 завтра", "10 30 в пятницу") or before it.
    int w = sc_.ws1(end);
    if (w >= 0) {
      int d = w;
      for (auto prep : {U"в"sv, U"во"sv, U"на"sv, U"on"sv}) {
        int q = sc_.word(w, prep);
        if (q >= 0 && sc_.ws1(q) >= 0) {
          d = sc_.ws1(q);
          break;
        }
      }
      accepted = dateWordEnd(w) >= 0 || dateWordEnd(d) >= 0;
      if (!accepted) {
        // The user is still typing a date word: "10 30 завт".
        int we = w;
        while (sc_.wordAt(we)) ++we;
        if (we > w && sc_.ws0(we) >= sc_.size()) {
          std::u32string_view typed = sc_.view().substr(w, we - w);
          static constexpr std::u32string_view kFullWords[] = {
              U"сегодня"sv, U"завтра"sv, U"послезавтра"sv, U"понедельник"sv, U"вторник"sv, U"среда"sv, U"среду"sv,
              U"четверг"sv, U"пятница"sv, U"пятницу"sv, U"суббота"sv, U"субботу"sv, U"воскресенье"sv, U"today"sv,
              U"tomorrow"sv, U"monday"sv, U"tuesday"sv, U"wednesday"sv, U"thursday"sv, U"friday"sv, U"saturday"sv,
              U"sunday"sv};
          // typed must be a strict prefix of a word in the list.
          for (auto full : kFullWords)
            if (full.size() > typed.size() && full.substr(0, typed.size()) == typed) accepted = true;
        }
      }
    }
    if (!accepted) {
      int q = i;
      while (q > 0 && sc_.spaceAt(q - 1)) --q;
      accepted = q < i && dateWordEndsAt(q);
    }
  }
  if (accepted) emitTime(i, end, kBareClock, hour * 60 + minutes);
}

// --- Dispatch ---------------------------------------------------------------------------------

void TokenReader::readAll() {
  const int n = sc_.size();
  // Every position not preceded by a word character may start a token, and several families may
  // emit overlapping spans there.
  for (int i = 0; i < n; ++i) {
    if (sc_.wordAt(i - 1)) continue;
    char32_t c = sc_.at(i);
    if (isDigit(c)) {
      isoDate(i);
      dottedDate(i);
      slashDate(i);
      clockWithSeparator(i);
      bareClock(i);
      ruMonthDate(i);
      dayOfMonth(i);
      ruTime(i);
      ruRepeat(i);
      enWeekday(i);
      enMonthDate(i);
      enTime(i);
    } else if (isCyrillic(c)) {
      // Each family is asked only at letters its phrases can begin with.
      auto startsOne = [c](std::u32string_view letters) { return letters.find(c) != std::u32string_view::npos; };
      if (startsOne(U"дкн"sv)) dottedDate(i);
      if (startsOne(U"нко"sv)) clockWithSeparator(i);
      if (startsOne(U"вко"sv)) bareClock(i);
      if (startsOne(U"сзп"sv)) ruDayWord(i);
      if (startsOne(U"пвсчндкэб"sv)) ruWeekday(i);
      if (startsOne(U"нв"sv)) ruWeekPhrase(i);
      if (c == U'ч') ruRelative(i);
      if (startsOne(U"нк"sv)) ruMonthDate(i);
      if (startsOne(U"нкд"sv)) dayOfMonth(i);
      if (startsOne(U"удвко"sv)) ruTime(i);
      if (startsOne(U"кепв"sv)) ruRepeat(i);
      if (c == U'н') ruDuration(i);
    } else if (isLatin(c)) {
      // Only lower-case letters are listed, matching the lower-cased text.
      auto startsOne = [c](std::u32string_view letters) { return letters.find(c) != std::u32string_view::npos; };
      if (c == U'f' || c == U'b') clockWithSeparator(i);
      if (c == U'a') bareClock(i);
      if (c == U't' || c == U'd') enDayWord(i);
      if (startsOne(U"obtnmwfs"sv)) enWeekday(i);
      if (startsOne(U"tonae"sv)) enWeekPhrase(i);
      if (c == U'i') enRelative(i);
      if (startsOne(U"otjfmasnd"sv)) enMonthDate(i);
      if (startsOne(U"tanime"sv)) enTime(i);
      if (startsOne(U"edwmya"sv)) enRepeat(i);
      if (c == U'f') enDuration(i);
    } else if (c == U'#' || c == U'№') {
      // "#" and "№" both begin a tag.
      tag(i);
    } else if (c == U'@') {
      project(i);
    } else if (c == U'!') {
      priority(i);
    } else if (c == U'~') {
      tildeDuration(i);
    }
  }
}

}  // namespace vorsel::quick_add_detail
