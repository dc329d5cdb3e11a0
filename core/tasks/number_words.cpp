/*
 * Rewrites spelled-out Russian and English numbers in a lower-cased line into digits and records
 * where each output character came from in the typed text. A `Rewriter` first collects the start
 * of every word, then tries a fixed sequence of rules, each proposing `Edit`s over half-open
 * spans. `add` keeps the first edit that claims a span and drops any later overlapping one, so the
 * order in `run` decides which rule wins. `rewriteNumberWords` sorts the kept edits by start,
 * splices them into the text and fills `startMap`/`endMap` with one entry per output character
 * plus a closing sentinel. `numberWords` supplies a sorted vocabulary, used as a cheap test of
 * whether a line holds any number word at all.
 */
#include "tasks/number_words.h"

#include "tasks/quick_add_text.h"
#include "tasks/quick_add_vocabulary.h"

#include <algorithm>

namespace vorsel::quick_add_detail {

using namespace std::string_view_literals;
namespace {

// One replacement: characters [start, end) of the lowered text become `text`.
struct Edit {
  int start;
  int end;
  std::u32string text;
};

// Ordinal endings and the short suffix each becomes: -го, -му, -е.
enum class Ending { Go, Mu, E };

// Builds the digits by prepending the last digit on each pass, so 305 goes "5", "05", "305"; zero
// is handled up front because the loop would produce nothing for it.
std::u32string digitsOf(int v) {
  std::u32string s;
  if (v == 0) return std::u32string(1, U'0');
  while (v > 0) {
    s.insert(s.begin(), static_cast<char32_t>(U'0' + v % 10));
    v /= 10;
  }
  return s;
}

// A negative `minutes` means no minutes part; otherwise minutes always get two digits, so (7, 5)
// gives "7:05" and (12, 30) gives "12:30".
std::u32string clockText(int hour, int minutes) {
  std::u32string s = digitsOf(hour);
  if (minutes >= 0) {
    s.push_back(U':');
    s.push_back(static_cast<char32_t>(U'0' + minutes / 10));
    s.push_back(static_cast<char32_t>(U'0' + minutes % 10));
  }
  return s;
}

// Values ending in 11, 12 or 13 (mod 100) always take "th"; other values take their suffix from
// the last digit. For example, 21 gives "21st", 112 gives "112th" and 23 gives "23rd".
std::u32string englishOrdinal(int v) {
  std::u32string s = digitsOf(v);
  int tens = v % 100, last = v % 10;
  std::u32string_view suffix = U"th"sv;
  if (tens < 11 || tens > 13) {
    if (last == 1) suffix = U"st"sv;
    else if (last == 2) suffix = U"nd"sv;
    else if (last == 3) suffix = U"rd"sv;
  }
  return s.append(suffix);
}

// Every whole word that can begin a spelled-out number ("пятнадцать", "двадцатого", "полшестого",
// "twenty", "fifth"), sorted; a line without one of them needs no rewriting at all.
const std::vector<std::u32string>& numberWords() {
  // Built once, on the first call, by a function-local static; the sort at the end is what lets
  // `numberWordAt` use `binary_search`.
  static const std::vector<std::u32string> words = [] {
    std::vector<std::u32string> w;
    // Copies the `word` of every entry of one vocabulary table.
    auto add = [&](const auto& table) {
      for (const auto& e : table) w.emplace_back(e.word);
    };
    add(kRuUnits);
    add(kRuTeens);
    add(kRuTens);
    add(kRuGenitiveHours);
    add(kEnUnits);
    add(kEnTeens);
    add(kEnTens);
    add(kEnOrdinalUnits);
    add(kEnOrdinalOthers);
    w.emplace_back(U"ноль"sv);
    // The same four forms of "половина" that `halfHour` accepts.
    for (auto h : {U"половина"sv, U"половине"sv, U"половину"sv, U"половины"sv}) w.emplace_back(h);
    static constexpr std::u32string_view kPlain[] = {U"ого"sv, U"ому"sv, U"ое"sv};
    static constexpr std::u32string_view kThird[] = {U"ьего"sv, U"ьему"sv, U"ье"sv};
    // Each ordinal stem gets three endings, and the stem valued 3 takes the soft set. Stems up to
    // 12 also get a "пол" + stem + genitive-ending word, which is the form `halfHour` reads.
    for (const auto& stem : kRuOrdinalStems) {
      const auto& endings = stem.value == 3 ? kThird : kPlain;
      for (auto ending : endings) {
        w.push_back(std::u32string(stem.word).append(ending));
        // "полшестого": half past the hour before.
        if (stem.value <= 12 && ending == endings[0])
          w.push_back(std::u32string(U"пол"sv).append(stem.word).append(ending));
      }
    }
    // English tens glued straight to an ordinal unit word, with no space or hyphen, which is one
    // of the forms `enOrdinal` accepts.
    for (auto tens : {U"twenty"sv, U"thirty"sv})
      for (const auto& unit : kEnOrdinalUnits) w.push_back(std::u32string(tens).append(unit.word));
    std::sort(w.begin(), w.end());
    return w;
  }();
  return words;
}

// Borrows the caller's word-start buffer, runs every rule over it and collects the edits. `run`
// moves `edits_` out, so each instance yields its edits once.
class Rewriter {
 public:
  // A word start is a word character whose predecessor is not one. The vector is the caller's
  // reusable buffer, so it is cleared before it is refilled.
  Rewriter(std::u32string_view text, std::vector<int>& starts)
      : sc_(text), n_(static_cast<int>(text.size())), starts_(starts) {
    starts_.clear();
    for (int i = 0; i < n_; ++i)
      if (sc_.wordAt(i) && !sc_.wordAt(i - 1)) starts_.push_back(i);
  }

  // Rules run in a fixed order, and a span claimed by an earlier rule cannot be taken by a later
  // one because `add` rejects overlaps.
  std::vector<Edit> run() {
    // Every rule rewrites a number word; most lines have none.
    if (std::none_of(starts_.begin(), starts_.end(), [&](int i) { return numberWordAt(i); })) return {};
    for (int i : starts_) halfHour(i);
    ordinalDays();
    for (int i : starts_) cardinalBeforeMonth(i);
    for (int i : starts_) spokenTimeAfterPreposition(i);
    for (int i : starts_) hourBeforePartOfDay(i);
    for (int i : starts_) countBeforeRussianUnit(i);
    englishOrdinalRuns();
    for (int i : starts_) englishAt(i);
    for (int i : starts_) englishBeforeMeridiem(i);
    for (int i : starts_) englishCountBeforeUnit(i);
    return std::move(edits_);
  }

 private:
  // Half-open spans: [3,5) and [5,8) do not overlap and are both kept, while [3,6) followed by
  // [5,8) keeps only the first.
  void add(int start, int end, std::u32string text) {
    for (const auto& e : edits_)
      if (start < e.end && e.start < end) return;
    edits_.push_back({start, end, std::move(text)});
  }

  // The whole word from `i` up to the next non-word character must equal one vocabulary entry. The
  // first-character filter and the 2–16 length bound reject most words before the search runs.
  bool numberWordAt(int i) const {
    if ((U"одтчпшсвнotfsen"sv).find(sc_.at(i)) == std::u32string_view::npos) return false;
    int e = i;
    while (sc_.wordAt(e)) ++e;
    if (e - i < 2 || e - i > 16) return false;
    const auto& words = numberWords();
    // The comparator takes string views so that the stored `u32string` elements and the view key
    // compare with each other.
    return std::binary_search(words.begin(), words.end(), sc_.view().substr(i, e - i),
                              [](std::u32string_view a, std::u32string_view b) { return a < b; });
  }

  // --- Russian vocabulary ---------------------------------------------------------------------

  int ruCardinal(int i, int& v) const {
    // Returns the end of the cardinal, or -1, and puts its value in `v`. A tens word may take a
    // unit word after whitespace ("двадцать пять" gives 25). Without a unit it ends at the tens
    // word. Teens, units and "ноль" stand alone.
    int t = 0;
    int e = sc_.oneOf(i, kRuTens, t);
    if (e >= 0) {
      v = t;
      int w = sc_.ws1(e), u = 0;
      int e2 = w >= 0 ? sc_.oneOf(w, kRuUnits, u) : -1;
      if (e2 >= 0) {
        v += u;
        return e2;
      }
      return e;
    }
    if ((e = sc_.oneOf(i, kRuTeens, t)) >= 0 || (e = sc_.oneOf(i, kRuUnits, t)) >= 0) {
      v = t;
      return e;
    }
    if ((e = sc_.word(i, U"ноль"sv)) >= 0) {
      v = 0;
      return e;
    }
    return -1;
  }

  // Minutes after a spoken hour: "ноль пять", "тридцать", "сорок пять", "пятнадцать".
  int ruMinutes(int i, int& v) const {
    // "ноль" must be followed by a unit word ("ноль пять" gives 5), or the whole read fails. A
    // bare unit word is not read as minutes, so only "ноль"+unit, tens, tens+unit and teens count.
    int e = sc_.word(i, U"ноль"sv);
    if (e >= 0) {
      int w = sc_.ws1(e);
      return w >= 0 ? sc_.oneOf(w, kRuUnits, v) : -1;
    }
    int t = 0;
    if ((e = sc_.oneOf(i, kRuTens, t)) >= 0) {
      v = t;
      int w = sc_.ws1(e), u = 0;
      int e2 = w >= 0 ? sc_.oneOf(w, kRuUnits, u) : -1;
      if (e2 >= 0) {
        v += u;
        return e2;
      }
      return e;
    }
    return sc_.oneOf(i, kRuTeens, v);
  }

  // An ordinal word, optionally after "двадцать"/"тридцать": "пятого", "двадцать первое",
  // "третьему".
  int ruOrdinal(int i, int& v, Ending& ending, bool allowTens = true) const {
    // A tens word of at most 30 followed by an ordinal unit of at most 9: "двадцать первое" gives
    // 21 with the -е ending. The inner call passes false, so tens cannot nest.
    if (allowTens) {
      int t = 0;
      int e = sc_.oneOf(i, kRuTens, t);
      if (e >= 0 && t <= 30) {
        int w = sc_.ws1(e), u = 0;
        Ending en;
        int e2 = w >= 0 ? ruOrdinal(w, u, en, false) : -1;
        if (e2 >= 0 && u <= 9) {
          v = t + u;
          ending = en;
          return e2;
        }
      }
    }
    // The stem must be a literal prefix and one of its three endings must finish the word. The
    // first stem in table order whose prefix and ending both match wins.
    for (const auto& stem : kRuOrdinalStems) {
      int q = sc_.lit(i, stem.word);
      if (q < 0) continue;
      bool third = stem.value == 3;
      struct End {
        std::u32string_view text;
        Ending ending;
      };
      static constexpr End kPlain[] = {{U"ого"sv, Ending::Go}, {U"ому"sv, Ending::Mu}, {U"ое"sv, Ending::E}};
      static constexpr End kThird[] = {{U"ьего"sv, Ending::Go}, {U"ьему"sv, Ending::Mu}, {U"ье"sv, Ending::E}};
      for (const auto& en : third ? kThird : kPlain) {
        int e = sc_.word(q, en.text);
        if (e >= 0) {
          v = stem.value;
          ending = en.ending;
          return e;
        }
      }
    }
    return -1;
  }

  // Hours in the genitive, the form that follows "к" or "около".
  int ruGenitiveHour(int i, int& v) const { return sc_.oneOf(i, kRuGenitiveHours, v); }

  bool ruMonthAt(int i) const {
    int v;
    return sc_.oneOf(i, kRuMonths, v) >= 0;
  }

  // Full names and their genitive/dative forms match as whole words; an abbreviation counts only
  // if a word boundary follows it.
  bool ruWeekdayAt(int i) const {
    int v;
    if (sc_.oneOf(i, kRuWeekdays, v) >= 0 || sc_.oneOf(i, kRuWeekdayGenDat, v) >= 0) return true;
    int e = sc_.oneOfPrefix(i, kRuWeekdayAbbr, v);
    return e >= 0 && (sc_.boundaryAfter(e));
  }

  // The day-number token ending a text: "5", "5-го", "12-е".
  bool dayNumberToken(int from, int to) const {
    // One or two digits, then either the end of the token or an optional hyphen and one ending.
    // For example, "12-е" and "5го" pass, "123" fails because the third digit is left in the rest,
    // and "5x" fails.
    int i = from, d = 0;
    while (i < to && sc_.digitAt(i) && i - from < 2) ++i;
    d = i - from;
    if (d == 0) return false;
    if (i == to) return true;
    if (sc_.at(i) == U'-') ++i;
    std::u32string_view rest = sc_.view().substr(i, to - i);
    return rest == U"го"sv || rest == U"е"sv || rest == U"му"sv || rest == U"ое"sv;
  }

  // The last token before i (after spaces) is a date word: a month name, a day word, a weekday,
  // "числа", a day number or an ordinal.
  bool ruDateWordBefore(int i) const {
    // Walks back over spaces, then over word characters and hyphens, to take the previous token
    // [ts, te). Each test must cover that whole token, so a month name that is only a prefix of
    // the token does not count.
    int p = i;
    while (p > 0 && sc_.spaceAt(p - 1)) --p;
    int te = p;
    while (p > 0 && (sc_.wordAt(p - 1) || sc_.at(p - 1) == U'-')) --p;
    int ts = p;
    if (ts == te) return false;
    int v;
    Ending en;
    auto whole = [&](int e) { return e == te; };
    if (whole(sc_.oneOf(ts, kRuMonths, v)) || ruWeekdayAt(ts)) return true;
    for (auto w : {U"сегодня"sv, U"завтра"sv, U"послезавтра"sv, U"числа"sv})
      if (whole(sc_.word(ts, w))) return true;
    if (whole(ruOrdinal(ts, v, en, false))) return true;
    return dayNumberToken(ts, te);
  }

  bool ruOrdinalAt(int i) const {
    int v;
    Ending en;
    return ruOrdinal(i, v, en) >= 0;
  }

  // What may follow a spoken hour for it to read as a time.
  bool ruTimeFollows(int e) const {
    // The text end, punctuation or a digit counts as a time context. So do part-of-day and day
    // words, the listed prepositions, words starting with "час", "кажд" or "ежедн", a weekday or
    // an ordinal.
    int p = sc_.ws0(e);
    if (p >= n_) return true;
    char32_t c = sc_.at(p);
    if (!isWordChar(c) || isDigit(c)) return true;
    for (auto w : {U"утра"sv, U"дня"sv, U"вечера"sv, U"ночи"sv, U"утром"sv, U"днём"sv, U"днем"sv, U"вечером"sv, U"ч"sv,
                   U"сегодня"sv, U"завтра"sv, U"послезавтра"sv, U"на"sv, U"в"sv, U"во"sv, U"по"sv})
      if (sc_.word(p, w) >= 0) return true;
    if (sc_.wordStartsWith(p, {U"час"sv, U"кажд"sv, U"ежедн"sv})) return true;
    return ruWeekdayAt(p) || ruOrdinalAt(p);
  }

  // --- Russian rules --------------------------------------------------------------------------

  // "половина шестого", "полшестого" → 5:30; the first hour is 12.
  void halfHour(int i) {
    // Takes only a genitive ordinal of 1–12, and the clock hour is one less, with 1 wrapping to
    // 12. So "половина первого" gives 12:30 and "половина шестого" gives 5:30. The first matching
    // "половин…" word ends the loop whether or not an ordinal follows it.
    int v = 0;
    Ending en;
    int e = -1;
    for (auto w : {U"половина"sv, U"половине"sv, U"половину"sv, U"половины"sv}) {
      int q = sc_.word(i, w);
      if (q < 0) continue;
      int r = sc_.ws1(q);
      if (r >= 0) e = ruOrdinal(r, v, en, false);
      break;
    }
    if (e < 0) {
      int q = sc_.lit(i, U"пол"sv);
      if (q >= 0) e = ruOrdinal(q, v, en, false);
    }
    if (e < 0 || en != Ending::Go || v < 1 || v > 12) return;
    add(i, e, clockText(v == 1 ? 12 : v - 1, 30));
  }

  // `ordinal` is false for digit items such as "5-го", which only link a run. `ending` is
  // meaningful only for word ordinals.
  struct RunItem {
    int start, end;
    bool ordinal;
    int value;
    Ending ending;
  };

  // Tries a word ordinal first. Otherwise it takes up to two digits, optionally followed by an
  // ending with or without a hyphen, and the item's span covers that ending. Bare digits must end
  // at a word boundary.
  int runItem(int p, RunItem& item) const {
    int v = 0;
    Ending en = Ending::Go;
    int e = ruOrdinal(p, v, en);
    if (e >= 0) {
      item = {p, e, true, v, en};
      return e;
    }
    e = sc_.number(p, 2, v);
    if (e < 0) return -1;
    for (auto suffix : {U"-го"sv, U"-ое"sv, U"-е"sv, U"-му"sv, U"го"sv, U"ое"sv, U"е"sv, U"му"sv}) {
      int s = sc_.word(e, suffix);
      if (s >= 0) {
        item = {p, s, false, v, en};
        return s;
      }
    }
    if (!sc_.boundaryAfter(e)) return -1;
    item = {p, e, false, v, en};
    return e;
  }

  // Returns where the next run item starts, or -1. Accepted joins are a comma (optionally followed
  // by "и"), a hyphen ("пятого-седьмого") or a spaced "и".
  int ruRunSeparator(int p) const {
    int a = sc_.ws0(p);
    if (sc_.at(a) == U',') {
      int b = sc_.ws0(a + 1);
      int c = sc_.word(b, U"и"sv);
      if (c >= 0 && sc_.ws1(c) >= 0) return sc_.ws1(c);
      return b;
    }
    if (sc_.at(a) == U'-') return sc_.ws0(a + 1);
    int w = sc_.ws1(p);
    if (w >= 0) {
      int c = sc_.word(w, U"и"sv);
      if (c >= 0 && sc_.ws1(c) >= 0) return sc_.ws1(c);
    }
    return -1;
  }

  // Runs of ordinal days: "пятого мая", "на двадцать первое", "пятого, шестого и седьмого числа".
  void ordinalDays() {
    // Collects runs of ordinal or digit days and skips starts already inside a run. A run needs at
    // least one word ordinal. It is rewritten when a month, "числ…", "каждого месяца", a part of
    // day, or в/к/около plus a number follows it, or when на/к/до stands right before it.
    std::vector<RunItem> run;
    int resume = 0;
    for (int i : starts_) {
      if (i < resume) continue;
      RunItem first{};
      if (runItem(i, first) < 0) continue;
      run.assign(1, first);
      int end = first.end;
      for (;;) {
        int s = ruRunSeparator(end);
        RunItem next{};
        if (s < 0 || runItem(s, next) < 0) break;
        run.push_back(next);
        end = next.end;
      }
      resume = end;
      if (std::none_of(run.begin(), run.end(), [](const RunItem& r) { return r.ordinal; })) continue;

      bool rewrite = false, alone = false;
      int after = sc_.ws0(end);
      int v = 0;
      if (sc_.ws1(end) >= 0 || after == end) {
        if (ruMonthAt(after) || sc_.lit(after, U"числ"sv) >= 0 || sc_.word(after, U"каждого месяца"sv) >= 0 ||
            sc_.word(after, U"утром"sv) >= 0 || sc_.word(after, U"днём"sv) >= 0 ||
            sc_.word(after, U"днем"sv) >= 0 || sc_.word(after, U"вечером"sv) >= 0) {
          rewrite = true;
        }
        for (auto prep : {U"в"sv, U"к"sv, U"около"sv}) {
          int q = sc_.word(after, prep);
          int r = q >= 0 ? sc_.ws1(q) : -1;
          if (r >= 0 && (sc_.digitAt(r) || ruCardinal(r, v) >= 0)) rewrite = true;
        }
      }
      if (!rewrite) {
        int p = i;
        while (p > 0 && sc_.spaceAt(p - 1)) --p;
        if (p < i) {
          for (auto prep : {U"на"sv, U"к"sv, U"до"sv}) {
            // The preposition must end exactly at the spaces before the run and start at a word
            // boundary, as in "на пятое".
            int len = static_cast<int>(std::u32string_view(prep).size());
            if (p - len >= 0 && sc_.lit(p - len, prep) == p && sc_.boundaryBefore(p - len)) rewrite = true;
          }
        }
      }
      if (!rewrite) {
        // The fallback applies when the line has no word characters before the run or none after
        // it.
        bool startAlone = true, endAlone = true;
        for (int k = 0; k < i && startAlone; ++k) startAlone = !sc_.wordAt(k);
        for (int k = end; k < n_ && endAlone; ++k) endAlone = !sc_.wordAt(k);
        alone = startAlone || endAlone;
      }
      if (!rewrite && !alone) continue;
      for (const auto& item : run) {
        if (!item.ordinal) continue;
        // In the line-alone fallback, items with the -е ending stay as words; only the -го and -му
        // forms are rewritten.
        if (!rewrite && item.ending == Ending::E) continue;
        std::u32string text = digitsOf(item.value);
        text += item.ending == Ending::Go ? U"-го"sv : item.ending == Ending::Mu ? U"-му"sv : U"-е"sv;
        add(item.start, item.end, std::move(text));
      }
    }
  }

  // "пять мая" → "5 мая".
  void cardinalBeforeMonth(int i) {
    // Only values 1–31 followed by a month are rewritten ("двадцать пять мая" gives "25 мая"), and
    // the month word itself is kept.
    int v = 0;
    int e = ruCardinal(i, v);
    if (e < 0 || v < 1 || v > 31) return;
    int w = sc_.ws1(e);
    if (w >= 0 && ruMonthAt(w)) add(i, e, digitsOf(v));
  }

  // "в семь тридцать" → "в 7:30", "к пяти" → "к 5".
  void spokenTimeAfterPreposition(int i) {
    // "в"/"во" takes a nominative hour, and "к"/"около" takes a genitive one, with the hour at
    // most 23. The edit starts at the hour, so the preposition stays in the text.
    int hourAt = -1, hour = 0, hourEnd = -1;
    for (auto prep : {U"в"sv, U"во"sv}) {
      int q = sc_.word(i, prep);
      int r = q >= 0 ? sc_.ws1(q) : -1;
      if (r >= 0 && (hourEnd = ruCardinal(r, hour)) >= 0) {
        hourAt = r;
        break;
      }
    }
    if (hourAt < 0) {
      for (auto prep : {U"к"sv, U"около"sv}) {
        int q = sc_.word(i, prep);
        int r = q >= 0 ? sc_.ws1(q) : -1;
        if (r >= 0 && (hourEnd = ruGenitiveHour(r, hour)) >= 0) {
          hourAt = r;
          break;
        }
      }
    }
    if (hourAt < 0 || hour > 23) return;
    int minutes = -1, end = hourEnd;
    int w = sc_.ws1(hourEnd);
    if (w >= 0) {
      int m = 0;
      int e = ruMinutes(w, m);
      if (e >= 0 && m <= 59) {
        minutes = m;
        end = e;
      }
    }
    // A bare hour with no minutes is rewritten only after a date word or before a time-like word,
    // so "в пять коробок" stays as written when no date word precedes it.
    if (minutes < 0 && !ruDateWordBefore(i) && !ruTimeFollows(end)) return;
    add(hourAt, end, clockText(hour, minutes));
  }

  // "семь вечера" → "7 вечера".
  void hourBeforePartOfDay(int i) {
    // An hour of 1–12, optionally followed by minutes, then утра/вечера/ночи: "семь тридцать
    // вечера" gives "7:30 вечера". The part-of-day word stays outside the edit.
    int hour = 0;
    int hourEnd = ruCardinal(i, hour);
    if (hourEnd < 0 || hour < 1 || hour > 12) return;
    auto partOfDay = [&](int e) {
      int w = sc_.ws1(e);
      return w >= 0 && (sc_.word(w, U"утра"sv) >= 0 || sc_.word(w, U"вечера"sv) >= 0 || sc_.word(w, U"ночи"sv) >= 0);
    };
    int w = sc_.ws1(hourEnd), m = 0;
    int minutesEnd = w >= 0 ? ruMinutes(w, m) : -1;
    if (minutesEnd >= 0 && m <= 59 && partOfDay(minutesEnd)) {
      add(i, minutesEnd, clockText(hour, m));
    } else if (partOfDay(hourEnd)) {
      add(i, hourEnd, clockText(hour, -1));
    }
  }

  // "через пятнадцать минут" → "через 15 минут", "каждые две недели" → "каждые 2 недели".
  void countBeforeRussianUnit(int i) {
    // The first lead word that has any word after it decides. The function returns after that lead
    // whether or not a unit matched, and units are matched by prefix.
    for (auto lead : {U"через"sv, U"на"sv, U"каждые"sv, U"каждый"sv, U"каждую"sv, U"каждое"sv}) {
      int q = sc_.word(i, lead);
      int r = q >= 0 ? sc_.ws1(q) : -1;
      if (r < 0) continue;
      int v = 0;
      int e = ruCardinal(r, v);
      int u = e >= 0 ? sc_.ws1(e) : -1;
      if (u < 0) return;
      if (sc_.wordStartsWith(u, {U"мин"sv, U"час"sv, U"дн"sv, U"недел"sv, U"месяц"sv, U"год"sv}) ||
          sc_.word(u, U"день"sv) >= 0 || sc_.word(u, U"лет"sv) >= 0) {
        add(r, e, digitsOf(v));
      }
      return;
    }
  }

  // --- English vocabulary ---------------------------------------------------------------------

  int enCardinal(int i, int& v) const {
    // A tens word may take a unit after a hyphen or whitespace, hyphen first, so both
    // "twenty-five" and "twenty five" give 25.
    int t = 0;
    int e = sc_.oneOf(i, kEnTens, t);
    if (e >= 0) {
      v = t;
      int u = 0, e2 = -1;
      if (sc_.at(e) == U'-') e2 = sc_.oneOf(e + 1, kEnUnits, u);
      if (e2 < 0 && sc_.ws1(e) >= 0) e2 = sc_.oneOf(sc_.ws1(e), kEnUnits, u);
      if (e2 >= 0) {
        v += u;
        return e2;
      }
      return e;
    }
    if ((e = sc_.oneOf(i, kEnTeens, t)) >= 0 || (e = sc_.oneOf(i, kEnUnits, t)) >= 0) {
      v = t;
      return e;
    }
    return -1;
  }

  int enMinutes(int i, int& v) const {
    // "oh" must be followed by a unit ("oh five" gives 5). Otherwise only tens, tens+unit and
    // teens are read as minutes, never a bare unit.
    int e = sc_.word(i, U"oh"sv);
    if (e >= 0) {
      int w = sc_.ws1(e);
      return w >= 0 ? sc_.oneOf(w, kEnUnits, v) : -1;
    }
    int t = 0;
    if ((e = sc_.oneOf(i, kEnTens, t)) >= 0) {
      v = t;
      int u = 0, e2 = -1;
      if (sc_.at(e) == U'-') e2 = sc_.oneOf(e + 1, kEnUnits, u);
      if (e2 < 0 && sc_.ws1(e) >= 0) e2 = sc_.oneOf(sc_.ws1(e), kEnUnits, u);
      if (e2 >= 0) {
        v += u;
        return e2;
      }
      return e;
    }
    return sc_.oneOf(i, kEnTeens, v);
  }

  int enOrdinal(int i, int& v) const {
    // Tries the table of other ordinals first. Next comes "twenty"/"thirty" with an ordinal unit
    // glued on, after a hyphen, or after a space, tried in that order, so "thirty-first" gives 31.
    // A plain ordinal unit is tried last.
    int e = sc_.oneOf(i, kEnOrdinalOthers, v);
    if (e >= 0) return e;
    for (auto tens : {std::pair{U"twenty"sv, 20}, std::pair{U"thirty"sv, 30}}) {
      int q = sc_.lit(i, tens.first);
      if (q < 0) continue;
      // The hyphen candidate is -1 when no hyphen follows, and the guard below skips it.
      for (int r : {q, sc_.at(q) == U'-' ? q + 1 : -1, sc_.ws1(q)}) {
        int u = 0;
        int e2 = r >= 0 ? sc_.oneOf(r, kEnOrdinalUnits, u) : -1;
        if (e2 >= 0) {
          v = tens.second + u;
          return e2;
        }
      }
    }
    return sc_.oneOf(i, kEnOrdinalUnits, v);
  }

  // With `allowMay` false, the word "may" does not count as a month.
  bool enMonthAt(int i, bool allowMay = true) const {
    int v = 0;
    int e = sc_.oneOf(i, kEnMonths, v);
    return e >= 0 && (allowMay || sc_.word(i, U"may"sv) < 0);
  }

  bool enWeekdayAt(int i) const {
    int v;
    return sc_.oneOf(i, kEnWeekdays, v) >= 0 || sc_.oneOf(i, kEnWeekdayAbbr, v) >= 0;
  }

  // "am"/"pm" must be whole words. "a.m."/"p.m." are matched as literal prefixes. Returns the end
  // of the marker or -1.
  int meridiem(int i) const {
    for (auto w : {U"am"sv, U"pm"sv}) {
      int e = sc_.word(i, w);
      if (e >= 0) return e;
    }
    for (auto w : {U"a.m."sv, U"p.m."sv}) {
      int e = sc_.lit(i, w);
      if (e >= 0) return e;
    }
    return -1;
  }

  // --- English rules --------------------------------------------------------------------------

  int enRunSeparator(int p) const {
    // The English counterpart of `ruRunSeparator`: a comma (optionally followed by "and"), "&", or
    // a spaced "and".
    int a = sc_.ws0(p);
    if (sc_.at(a) == U',') {
      int b = sc_.ws0(a + 1);
      int c = sc_.word(b, U"and"sv);
      if (c >= 0 && sc_.ws1(c) >= 0) return sc_.ws1(c);
      return b;
    }
    if (sc_.at(a) == U'&') return sc_.ws0(a + 1);
    int w = sc_.ws1(p);
    if (w >= 0) {
      int c = sc_.word(w, U"and"sv);
      if (c >= 0 && sc_.ws1(c) >= 0) return sc_.ws1(c);
    }
    return -1;
  }

  // Items always carry `Ending::Go`. After digits, any of the four suffixes is accepted whatever
  // the number is.
  int enRunItem(int p, RunItem& item) const {
    int v = 0;
    int e = enOrdinal(p, v);
    if (e >= 0) {
      item = {p, e, true, v, Ending::Go};
      return e;
    }
    e = sc_.number(p, 2, v);
    if (e < 0) return -1;
    for (auto suffix : {U"st"sv, U"nd"sv, U"rd"sv, U"th"sv}) {
      int s = sc_.word(e, suffix);
      if (s >= 0) {
        item = {p, s, false, v, Ending::Go};
        return s;
      }
    }
    if (!sc_.boundaryAfter(e)) return -1;
    item = {p, e, false, v, Ending::Go};
    return e;
  }

  // "the fifth of May" → "the 5th of May", "on the twenty-first" → "on the 21st".
  void englishOrdinalRuns() {
    // A run is rewritten when a month follows it (optionally after "of"), when a month other than
    // "may" ends right before it, or when "the" precedes it with "on"/"by" before that. Unlike the
    // Russian rule, there is no line-alone fallback.
    std::vector<RunItem> run;
    int resume = 0;
    for (int i : starts_) {
      if (i < resume) continue;
      RunItem first{};
      if (enRunItem(i, first) < 0) continue;
      run.assign(1, first);
      int end = first.end;
      for (;;) {
        int s = enRunSeparator(end);
        RunItem next{};
        if (s < 0 || enRunItem(s, next) < 0) break;
        run.push_back(next);
        end = next.end;
      }
      resume = end;
      if (std::none_of(run.begin(), run.end(), [](const RunItem& r) { return r.ordinal; })) continue;

      bool rewrite = false;
      int w = sc_.ws1(end);
      if (w >= 0) {
        int of = sc_.word(w, U"of"sv);
        int m = of >= 0 ? sc_.ws1(of) : w;
        if (m >= 0 && enMonthAt(m)) rewrite = true;
      }
      if (!rewrite) {
        int p = i;
        while (p > 0 && sc_.spaceAt(p - 1)) --p;
        if (p < i) {
          int ts = p;
          while (ts > 0 && sc_.wordAt(ts - 1)) --ts;
          // `w` is reused as the value output of the month lookup, and the month must end exactly
          // where the spaces before the run begin.
          if (ts < p && sc_.oneOf(ts, kEnMonths, w) == p && enMonthAt(ts, false)) rewrite = true;
          if (ts < p && sc_.word(ts, U"the"sv) == p) {
            int q = ts;
            while (q > 0 && sc_.spaceAt(q - 1)) --q;
            if (q < ts) {
              for (auto prep : {U"on"sv, U"by"sv}) {
                int len = static_cast<int>(std::u32string_view(prep).size());
                if (q - len >= 0 && sc_.lit(q - len, prep) == q && sc_.boundaryBefore(q - len)) rewrite = true;
              }
            }
          }
        }
      }
      if (!rewrite) continue;
      for (const auto& item : run)
        if (item.ordinal) add(item.start, item.end, englishOrdinal(item.value));
    }
  }

  // The text end, punctuation or a digit counts as a time context. So do a meridiem marker, a
  // weekday, "in the" and the listed day words.
  bool enTimeFollows(int e) const {
    int p = sc_.ws0(e);
    if (p >= n_) return true;
    char32_t c = sc_.at(p);
    if (!isWordChar(c) || isDigit(c)) return true;
    if (meridiem(p) >= 0 || enWeekdayAt(p) || sc_.word(p, U"in the"sv) >= 0) return true;
    for (auto w : {U"tomorrow"sv, U"today"sv, U"tonight"sv, U"on"sv, U"this"sv, U"next"sv, U"every"sv})
      if (sc_.word(p, w) >= 0) return true;
    return false;
  }

  // "at seven thirty" → "at 7:30"; "at five o'clock" → "at 5".
  void englishAt(int i) {
    // "at" plus an hour of at most 23 and optional minutes. A following "o'clock" is absorbed into
    // the edit ("at five o'clock" gives "at 5"). Without it, the hour is rewritten only if
    // `enTimeFollows` agrees.
    int q = sc_.word(i, U"at"sv);
    int r = q >= 0 ? sc_.ws1(q) : -1;
    if (r < 0) return;
    int hour = 0;
    int hourEnd = enCardinal(r, hour);
    if (hourEnd < 0 || hour > 23) return;
    int minutes = -1, end = hourEnd;
    int w = sc_.ws1(hourEnd), m = 0;
    int me = w >= 0 ? enMinutes(w, m) : -1;
    if (me >= 0 && m <= 59) {
      minutes = m;
      end = me;
    }
    int oc = sc_.ws0(end);
    int clockEnd = -1;
    // Both the straight and the curly apostrophe spellings are checked.
    for (auto w2 : {U"o'clock"sv, U"o’clock"sv}) {
      int e = sc_.word(oc, w2);
      if (e >= 0) clockEnd = e;
    }
    if (clockEnd >= 0) {
      add(r, clockEnd, clockText(hour, minutes));
    } else if (enTimeFollows(end)) {
      add(r, end, clockText(hour, minutes));
    }
  }

  // "seven pm" → "7 pm".
  void englishBeforeMeridiem(int i) {
    // An hour of 1–12 with optional minutes, followed by a meridiem marker. The marker is left
    // outside the edit, so "seven thirty pm" gives "7:30 pm".
    int hour = 0;
    int hourEnd = enCardinal(i, hour);
    if (hourEnd < 0 || hour < 1 || hour > 12) return;
    int w = sc_.ws1(hourEnd), m = 0;
    int me = w >= 0 ? enMinutes(w, m) : -1;
    if (me >= 0 && m <= 59 && meridiem(sc_.ws0(me)) >= 0) {
      add(i, me, clockText(hour, m));
    } else if (meridiem(sc_.ws0(hourEnd)) >= 0) {
      add(i, hourEnd, clockText(hour, -1));
    }
  }

  // "in twenty minutes" → "in 20 minutes".
  void englishCountBeforeUnit(int i) {
    // The first lead word with a word after it decides, and the function returns even when no unit
    // prefix matched.
    for (auto lead : {U"in"sv, U"for"sv, U"every"sv}) {
      int q = sc_.word(i, lead);
      int r = q >= 0 ? sc_.ws1(q) : -1;
      if (r < 0) continue;
      int v = 0;
      int e = enCardinal(r, v);
      int u = e >= 0 ? sc_.ws1(e) : -1;
      if (u >= 0 && sc_.wordStartsWith(u, {U"min"sv, U"hour"sv, U"hr"sv, U"day"sv, U"week"sv, U"month"sv, U"year"sv}))
        add(r, e, digitsOf(v));
      return;
    }
  }

  // Scanner over the lowered text that every rule reads through.
  Scan sc_;
  int n_;
  // The caller's buffer, filled by the constructor and read by `run` and
  // `ordinalDays`/`englishOrdinalRuns`.
  std::vector<int>& starts_;
  std::vector<Edit> edits_;
};

}  // namespace

// With no edits, the text is copied and both maps stay empty, so `typedStart`/`typedEnd` return
// their argument. The maps are cleared first so that a reused `out` never carries old entries.
void rewriteNumberWords(std::u32string_view lowered, RewrittenText& out) {
  out.startMap.clear();
  out.endMap.clear();
  std::vector<Edit> edits = Rewriter(lowered, out.wordStarts).run();
  if (edits.empty()) {
    out.text.assign(lowered.begin(), lowered.end());
    return;
  }
  // `add` guarantees the edits never overlap, so splicing them in start order keeps every
  // untouched stretch between them intact.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
  out.text.clear();
  int pos = 0;
  auto keep = [&](int upTo) {
    for (; pos < upTo; ++pos) {
      out.text.push_back(lowered[pos]);
      out.startMap.push_back(pos);
      out.endMap.push_back(pos);
    }
  };
  for (const auto& e : edits) {
    keep(e.start);
    for (std::size_t j = 0; j < e.text.size(); ++j) {
      out.text.push_back(e.text[j]);
      out.startMap.push_back(e.start);
      // The boundary before a replacement's first character maps to the edit's start, and every
      // later boundary maps to its end. With "к пяти" becoming "к 5", span [2,3) maps back to
      // [2,6).
      out.endMap.push_back(j == 0 ? e.start : e.end);
    }
    pos = e.end;
  }
  keep(static_cast<int>(lowered.size()));
  // Sentinel so that a span ending at the end of `text` maps to the end of the typed text.
  out.startMap.push_back(static_cast<int>(lowered.size()));
  out.endMap.push_back(static_cast<int>(lowered.size()));
}

}  // namespace vorsel::quick_add_detail
