/*
 * Turns one typed quick-add text into a task draft: a title, a due date and time, and a
 * recurrence, priority, tags, project or section and duration, each reported with the span of text
 * it came from, plus subtasks. parse runs fixed stages in order. It splits off subtasks, marks
 * literal ranges (quoted text and ranges given by the context) and rewrites spelled-out numbers.
 * It then collects token candidates, resolves overlaps, keeps one value per slot, rebuilds the
 * title from what is left and derives the final date and time. Work is done in code point offsets
 * and converted back through the typed text's u16 table for output, reusing per-thread scratch
 * buffers between calls. The JSON helpers read the context and write the result, and parseCall
 * ties them to parse.
 */
#include "tasks/quick_add_parser.h"

#include "dates/dates.h"
#include "model/errors.h"
#include "model/ids.h"
#include "tasks/number_words.h"
#include "tasks/quick_add_text.h"
#include "tasks/quick_add_tokens.h"
#include "tasks/recurrence.h"

#include <algorithm>

namespace vorsel::quick_add {

using namespace std::string_view_literals;

using namespace quick_add_detail;

namespace {

// A stretch of the typed text, in code points.
struct Range {
  // Half-open range: start is the first code point inside and end the first one after it.
  int start;
  int end;
};

bool overlapsAny(const std::vector<Range>& ranges, int start, int end) {
  // Ranges that only touch do not overlap: [2,5) and [5,8) fail the test 5 < 5.
  for (const auto& r : ranges)
    if (start < r.end && r.start < end) return true;
  return false;
}

// --- Subtasks ---------------------------------------------------------------------------------

// The content of a list line without its mark ("- ", "* ", "• ", "1. ", "2) ", "[ ] ", "[x] "),
// trimmed.
std::u32string_view withoutListMark(std::u32string_view line) {
  // Only the first non-space code point is tested for a mark. For example "  2) buy milk " has '2'
  // at 2 and ')' at 3, so mark is 4; the space there makes it count, and "buy milk" is returned.
  // In "-x" the mark is not followed by whitespace, so the line is kept whole, apart from
  // trimming.
  std::size_t i = 0;
  while (i < line.size() && isSpace(line[i])) ++i;
  std::size_t mark = i;
  // An empty or all-space line yields 0 here, which matches no mark.
  char32_t c = i < line.size() ? line[i] : 0;
  if (c == U'-' || c == U'*' || c == U'•' || c == U'–' || c == U'—') {
    mark = i + 1;
  } else if (isDigit(c)) {
    std::size_t k = i;
    while (k < line.size() && isDigit(line[k])) ++k;
    if (k < line.size() && (line[k] == U'.' || line[k] == U')')) mark = k + 1;
  } else if (c == U'[') {
    std::size_t k = i + 1;
    // The inner character is optional, so "[]" is also taken as a mark.
    if (k < line.size() && (line[k] == U' ' || line[k] == U'x' || line[k] == U'X')) ++k;
    if (k < line.size() && line[k] == U']') mark = k + 1;
  }
  // A mark counts only when whitespace or the end of the line follows it.
  if (mark > i && (mark == line.size() || isSpace(line[mark]))) i = mark;
  std::size_t end = line.size();
  while (i < end && isSpace(line[i])) ++i;
  while (end > i && isSpace(line[end - 1])) --end;
  return line.substr(i, end - i);
}

std::u32string_view trimmed(std::u32string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && isSpace(s[a])) ++a;
  while (b > a && isSpace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Quoted stretches: "…", «…», “…”, each opening quote paired with the next closing one.
void findQuotes(std::u32string_view text, std::vector<Range>& out) {
  // Results are appended to `out`, which is not cleared. Each range includes both quotes. An
  // opening quote with no later closing one is skipped, and scanning goes on from the next code
  // point.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t open = text[i], close;
    if (open == U'"') close = U'"';
    else if (open == U'«') close = U'»';
    else if (open == U'“') close = U'”';
    else continue;
    std::size_t j = text.find(close, i + 1);
    if (j == std::u32string_view::npos) continue;
    out.push_back({static_cast<int>(i), static_cast<int>(j + 1)});
    // Scanning resumes after the closing quote, so quotes inside a matched stretch never open a
    // new one.
    i = j;
  }
}

// The "подзадачи:" / "subtasks:" marker of one line. Shortens `end` and adds the pieces after the
// marker to `subtasks` when there is at least one.
void extractMarkedSubtasks(const TypedText& typed, int& end, const std::vector<Range>& contextRanges,
                           std::vector<std::string>& subtasks) {
  // Only the part before `end` is searched, so after a newline split the marker must be on the
  // first line.
  std::u32string_view text = std::u32string_view(typed.cps).substr(0, end);
  // Every marker ends with ":".
  if (text.find(U':') == std::u32string_view::npos) return;
  std::vector<Range> literal = contextRanges;
  findQuotes(text, literal);
  static constexpr std::u32string_view kMarkers[] = {U"подзадачи"sv, U"подзадача"sv, U"subtasks"sv, U"subtask"sv};
  for (int j = 0; j < end; ++j) {
    // A marker must start a word, at the beginning of the text or right after whitespace.
    if (j > 0 && !isSpace(text[j - 1])) continue;
    char32_t first = toLower(text[j]);
    // Every marker begins with one of these two letters, which lets most positions be rejected
    // without comparing whole markers.
    if (first != U'п' && first != U's') continue;
    int markerEnd = -1;
    for (auto marker : kMarkers) {
      // Skips markers longer than what is left before `end`, so the comparison below never reads
      // past it.
      if (marker.size() > static_cast<std::size_t>(end - j)) continue;
      bool same = true;
      for (std::size_t k = 0; k < marker.size() && same; ++k) same = toLower(text[j + k]) == marker[k];
      if (!same) continue;
      int p = j + static_cast<int>(marker.size());
      while (p < end && isSpace(text[p])) ++p;
      if (p < end && text[p] == U':') {
        ++p;
        while (p < end && isSpace(text[p])) ++p;
        markerEnd = p;
        break;
      }
    }
    // A marker inside quotes or a context literal range is not used. Only the marker itself is
    // checked, not the pieces after it.
    if (markerEnd < 0 || overlapsAny(literal, j, markerEnd)) continue;
    std::u32string_view rest = text.substr(markerEnd);
    // A single ';' after the marker makes ';' the separator, so commas stay inside pieces:
    // "subtasks: a, b; c" gives "a, b" and "c".
    char32_t separator = rest.find(U';') != std::u32string_view::npos ? U';' : U',';
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
      std::size_t to = rest.find(separator, from);
      auto piece = trimmed(rest.substr(from, to == std::u32string_view::npos ? std::u32string_view::npos : to - from));
      if (!piece.empty()) pieces.push_back(toUtf8(piece));
      if (to == std::u32string_view::npos) break;
      from = to + 1;
    }
    // A marker with nothing after it, such as a trailing "subtasks:", is left in the line, and the
    // search moves on to later positions.
    if (pieces.empty()) continue;
    // The line is cut before the marker and the spaces ahead of it, so "buy milk subtasks: a" ends
    // right after "milk".
    int cut = j;
    while (cut > 0 && isSpace(text[cut - 1])) --cut;
    end = cut;
    // Marker pieces come before any subtasks from the following lines. Only the first usable
    // marker is taken, because the function returns here.
    subtasks.insert(subtasks.begin(), pieces.begin(), pieces.end());
    return;
  }
}

// Where the line to read ends (a prefix of the typed text), and the subtasks found around it.
int extractSubtasks(const TypedText& typed, const std::vector<Range>& contextRanges,
                    std::vector<std::string>& subtasks) {
  // With no usable split, `end` stays the full length, so any newlines remain in the text that is
  // read.
  std::u32string_view all = typed.cps;
  int end = typed.size();
  std::size_t newline = all.find(U'\n');
  if (newline != std::u32string_view::npos) {
    std::u32string_view first = all.substr(0, newline);
    // A '\r' before the newline is dropped from the first line, so `end` excludes it.
    if (!first.empty() && first.back() == U'\r') first.remove_suffix(1);
    std::vector<std::string> lines;
    std::size_t from = newline + 1;
    for (;;) {
      std::size_t to = all.find(U'\n', from);
      auto line = all.substr(from, to == std::u32string_view::npos ? std::u32string_view::npos : to - from);
      auto content = withoutListMark(line);
      if (!content.empty()) lines.push_back(toUtf8(content));
      if (to == std::u32string_view::npos) break;
      from = to + 1;
    }
    // Lines are split off only when the first line has non-blank text and at least one later line
    // has content. Otherwise the whole text is read as one task.
    if (!trimmed(first).empty() && !lines.empty()) {
      // `end` is a length in code points of the typed text, so every offset found later still
      // points into the field.
      end = static_cast<int>(first.size());
      subtasks = std::move(lines);
    }
  }
  extractMarkedSubtasks(typed, end, contextRanges, subtasks);
  return end;
}

// --- Title ------------------------------------------------------------------------------------

bool isListPunctuation(char32_t c) { return c == U',' || c == U';'; }

bool isEdgeJunk(char32_t c) {
  // Characters trimmed from both ends of the title, so "tomorrow - buy milk" with "tomorrow" cut
  // becomes "buy milk".
  return isSpace(c) || c == U',' || c == U';' || c == U':' || c == U'-' || c == U'–' || c == U'—';
}

// `cut` must be sorted by start and free of overlaps, which parse ensures. `buffer` is reused
// scratch, and the result is a separate UTF-8 copy.
std::string cleanTitle(std::u32string_view text, const std::vector<Range>& cut, std::u32string& buffer) {
  // The text with each span cut out as one space and whitespace runs as one space.
  std::u32string& t = buffer;
  t.clear();
  auto put = [&](char32_t c) {
    if (isSpace(c)) {
      if (t.empty() || t.back() != U' ') t.push_back(U' ');
    } else {
      t.push_back(c);
    }
  };
  int pos = 0;
  for (const auto& r : cut) {
    for (; pos < r.start; ++pos) put(text[pos]);
    put(U' ');
    // The cut text itself is skipped. The single space put above keeps the words on both sides
    // apart, and it merges with any neighbouring whitespace.
    pos = r.end;
  }
  for (; pos < static_cast<int>(text.size()); ++pos) put(text[pos]);

  // No space before , ; . ! ? that ends a word; runs of "," and ";" keep their first mark. Both
  // rewrite the buffer in place.
  std::size_t w = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (t[k] == U' ' && k + 1 < t.size()) {
      char32_t m = t[k + 1];
      bool mark = m == U',' || m == U';' || m == U'.' || m == U'!' || m == U'?';
      // A space goes only before a mark that is followed by a space or the end: "done ." becomes
      // "done.", but "v .2" keeps its space.
      if (mark && (k + 2 == t.size() || t[k + 2] == U' ')) continue;
    }
    t[w++] = t[k];
  }
  t.resize(w);
  w = 0;
  // Collapses a run of ',' and ';' separated only by spaces to its first mark. For "a, , ; b" the
  // ',' at 1 is written, the scan finds the marks at 3 and 5, and k jumps to 5, so the result is
  // "a, b".
  for (std::size_t k = 0; k < t.size(); ++k) {
    t[w++] = t[k];
    if (!isListPunctuation(t[k])) continue;
    std::size_t last = k;
    for (std::size_t j = k + 1;;) {
      std::size_t m = j;
      while (m < t.size() && t[m] == U' ') ++m;
      if (m >= t.size() || !isListPunctuation(t[m])) break;
      last = m;
      j = m + 1;
    }
    k = last;
  }
  t.resize(w);
  std::size_t from = 0, to = t.size();
  while (from < to && isEdgeJunk(t[from])) ++from;
  while (to > from && isEdgeJunk(t[to - 1])) --to;
  return toUtf8(std::u32string_view(t).substr(from, to - from));
}

// --- Values -----------------------------------------------------------------------------------

// "YYYY-MM-DD" and "HH:mm" without the formatting machinery: these run for every span on every
// keystroke.
std::string dateText(std::int64_t day) {
  // Digits are written right to left into a fixed template. For example put(5, 3, 2) writes '0' at
  // 5 and '3' at 6.
  CivilDate c = fromDayNumber(day);
  std::string s = "0000-00-00";
  auto put = [&](int at, unsigned value, int width) {
    for (int k = width - 1; k >= 0; --k, value /= 10) s[at + k] = static_cast<char>('0' + value % 10);
  };
  put(0, static_cast<unsigned>(c.year), 4);
  put(5, c.month, 2);
  put(8, c.day, 2);
  return s;
}

// `minutes` counts from midnight. For 545 the digits are 545/600 = 0, 545/60 % 10 = 9, 545 % 60 /
// 10 = 0 and 545 % 10 = 5, giving "09:05". For values below 1440 the hour has two digits.
std::string timeText(int minutes) {
  std::string s = "00:00";
  s[0] = static_cast<char>('0' + minutes / 600);
  s[1] = static_cast<char>('0' + minutes / 60 % 10);
  s[3] = static_cast<char>('0' + minutes % 60 / 10);
  s[4] = static_cast<char>('0' + minutes % 10);
  return s;
}

// Tag name and id are passed in because parse has already matched them against the context's tags.
// Only the fields of the candidate's kind are set.
TokenValue valueOf(const Candidate& c, const Context& context, std::string tagName,
                   std::optional<std::string> tagId) {
  TokenValue v;
  v.kind = c.kind;
  switch (c.kind) {
    case ValueKind::Date:
      v.date = dateText(c.date);
      for (auto d : c.extra) v.extra.push_back(dateText(d));
      break;
    case ValueKind::Time:
      v.time = timeText(c.time);
      v.ambiguous = c.ambiguous;
      break;
    case ValueKind::DateTime:
      v.date = dateText(c.date);
      v.time = timeText(c.time);
      break;
    case ValueKind::Recurrence:
      v.rule = c.rule;
      v.mode = c.afterCompletion ? "after_completion" : "schedule";
      break;
    case ValueKind::Priority:
      v.priority = c.priority;
      break;
    case ValueKind::Tag:
      v.name = std::move(tagName);
      v.tagId = std::move(tagId);
      break;
    case ValueKind::Project:
      v.name = context.projects[c.project].name;
      v.projectId = context.projects[c.project].id;
      // A negative section index means the project was named without a section, so sectionId stays
      // empty.
      if (c.section >= 0) v.sectionId = context.sections[c.section].id;
      break;
    case ValueKind::Duration:
      v.minutes = c.minutes;
      break;
  }
  return v;
}

// The tag name as tags are told apart (the model's normalisation), without the Unicode machinery
// for the usual names, which are already composed and lower-case code point by code point.
std::string tagKey(std::string_view name, TypedText& scratch) {
  // `scratch` is reused by the caller across calls. Names with surrounding whitespace or outside
  // the simple script go to normaliseTagName. The others lose their leading '#' and '№' marks and
  // are lower-cased code point by code point, so "#Work" gives "work".
  scratch.assign(name);
  std::u32string_view cps = scratch.cps;
  bool edges = !cps.empty() && (isSpace(cps.front()) || isSpace(cps.back()));
  if (edges || !simpleScript(cps)) return normaliseTagName(name);
  while (!cps.empty() && (cps.front() == U'#' || cps.front() == U'№')) cps.remove_prefix(1);
  std::string out;
  out.reserve(cps.size() * 2);
  for (char32_t c : cps) appendUtf8(out, toLower(c));
  return out;
}

// Bit mask of the slots a kind fills. DateTime (3) takes the date bit (1) and the time bit (2), so
// it excludes, and is excluded by, a separate Date or Time. Tags take no bit, so any number of
// them pass.
unsigned slotsOf(ValueKind kind) {
  switch (kind) {
    case ValueKind::Date: return 1u;
    case ValueKind::Time: return 2u;
    case ValueKind::DateTime: return 3u;
    case ValueKind::Recurrence: return 4u;
    case ValueKind::Priority: return 8u;
    case ValueKind::Project: return 16u;
    case ValueKind::Duration: return 32u;
    case ValueKind::Tag: return 0u;
  }
  return 0u;
}

// Per-thread scratch space, so that parsing on every keystroke does not allocate afresh.
struct Placed {
  // A candidate with its span mapped back to typed code point offsets.
  int start;
  int end;
  // Points into Scratch::candidates, so that vector must not change while Placed values are in
  // use. It is cleared only at the next parse.
  const Candidate* candidate;
};

// Every buffer is cleared or overwritten before use in each call, so nothing carries over between
// calls except capacity.
struct Scratch {
  TypedText typed;
  std::u32string title;
  std::u32string lowered;
  RewrittenText rewritten;
  std::vector<Candidate> candidates;
  std::vector<Range> contextRanges, literal, cut;
  std::vector<Placed> placed, kept, accepted;
};

}  // namespace

Result parse(std::string_view text, const Context& context) {
  // thread_local gives each thread its own buffers, so parses on different threads do not share
  // them.
  thread_local Scratch scratch;
  Result result;
  TypedText& typed = scratch.typed;
  typed.assign(text);

  std::vector<Range>& contextRanges = scratch.contextRanges;
  contextRanges.clear();
  // Context literal ranges come as u16 offsets and are turned into code point indices. Empty or
  // reversed ranges are dropped, both before and after conversion.
  for (const auto& [s, e] : context.literalRanges) {
    if (e <= s) continue;
    int a = typed.indexAtU16(s);
    int b = typed.indexAtU16(e);
    if (b > a) contextRanges.push_back({a, b});
  }

  // 1. Subtasks: what is read is a prefix of the typed text, so offsets stay those of the field.
  const int end = extractSubtasks(typed, contextRanges, result.subtasks);
  std::u32string_view line = std::u32string_view(typed.cps).substr(0, end);

  // 2. Literal ranges.
  std::vector<Range>& literal = scratch.literal;
  literal.clear();
  for (const auto& r : contextRanges)
    if (r.start < end) literal.push_back({r.start, std::min(r.end, end)});
  findQuotes(line, literal);

  // 3. Spelled-out numbers.
  scratch.lowered.resize(line.size());
  for (std::size_t k = 0; k < line.size(); ++k) scratch.lowered[k] = toLower(line[k]);
  rewriteNumberWords(scratch.lowered, scratch.rewritten);
  const RewrittenText& rewritten = scratch.rewritten;

  // 4. Candidates of every family.
  TokenContext tc;
  tc.context = &context;
  // If context.today does not parse, hasToday stays false and the date defaults in step 9 are
  // skipped.
  if (auto today = parseDate(context.today)) {
    tc.hasToday = true;
    tc.todayCivil = *today;
    tc.today = toDayNumber(*today);
    tc.todayWeekday = weekdayIndex(*today);
  }
  // A missing or invalid nowTime counts as midnight.
  tc.now = parseTime(context.nowTime).value_or(0);
  // Month-first reading applies only when the locale is exactly "en".
  tc.monthFirst = context.locale == "en";
  // Maps weekStartsOn into 0..6: 1 gives 0, 2 gives 1, and 0 or 7 give 6.
  tc.weekStart = ((context.weekStartsOn % 7) + 6) % 7;
  if (tc.weekStart < 0) tc.weekStart += 7;
  std::vector<Candidate>& candidates = scratch.candidates;
  candidates.clear();
  TokenReader(rewritten.text, tc, candidates).readAll();

  std::vector<Placed>& placed = scratch.placed;
  placed.clear();
  for (const auto& c : candidates) {
    int s = rewritten.typedStart(c.start), e = rewritten.typedEnd(c.end);
    // Candidates of zero length, or touching a quoted or literal range, are not used, so a quoted
    // "tomorrow" stays plain title text.
    if (e <= s || overlapsAny(literal, s, e)) continue;
    placed.push_back({s, e, &c});
  }

  // 5. Overlaps: longest first, then earliest, then family order.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    int la = a.end - a.start, lb = b.end - b.start;
    if (la != lb) return la > lb;
    if (a.start != b.start) return a.start < b.start;
    return a.candidate->family < b.candidate->family;
  });
  std::vector<Placed>& kept = scratch.kept;
  kept.clear();
  for (const auto& p : placed) {
    bool clash = false;
    for (const auto& k : kept)
      if (p.start < k.end && k.start < p.end) clash = true;
    if (!clash) kept.push_back(p);
  }
  // Re-sorted by position, so the slot step below keeps the earliest value of each slot.
  std::sort(kept.begin(), kept.end(), [](const Placed& a, const Placed& b) { return a.start < b.start; });

  // 6. One value per slot; tags take none.
  std::vector<Placed>& accepted = scratch.accepted;
  accepted.clear();
  unsigned taken = 0;
  for (const auto& k : kept) {
    unsigned slots = slotsOf(k.candidate->kind);
    // A later value for a taken slot is dropped. Because only accepted spans are cut, its text
    // stays in the title.
    if (slots & taken) continue;
    taken |= slots;
    accepted.push_back(k);
  }

  // 7. Title.
  std::vector<Range>& cut = scratch.cut;
  cut.clear();
  for (const auto& a : accepted) cut.push_back({a.start, a.end});
  result.title = cleanTitle(line, cut, scratch.title);
  if (!accepted.empty() && !result.title.empty()) {
    int first = 0;
    while (first < end && isSpace(line[first])) ++first;
    // When the text began with an accepted span that started with a capital, that capital is
    // carried to the new first letter: "Tomorrow buy milk" becomes "Buy milk".
    if (accepted.front().start == first && isUpper(line[first])) {
      TypedText title;
      title.assign(result.title);
      std::string upper;
      appendUtf8(upper, toUpper(title.cps[0]));
      // bytes[1] is where the first code point's UTF-8 ends, so only that code point is replaced.
      result.title = upper + result.title.substr(title.bytes[1]);
    }
  }

  // 8. Values.
  std::optional<std::int64_t> dueDate;
  std::optional<int> dueTime;
  bool explicitDate = false;
  std::vector<std::int64_t> extra;
  std::vector<std::string> tagKeys;
  std::vector<std::string> contextTagKeys;
  for (const auto& a : accepted) {
    const Candidate& c = *a.candidate;
    std::string tagName;
    std::optional<std::string> tagId;
    if (c.kind == ValueKind::Tag) {
      // The typed name without "#" and trailing dashes.
      int from = a.start + 1, to = a.end;
      while (to > from && typed.cps[to - 1] == U'-') --to;
      tagName = typed.text(from, to);
      TypedText keyScratch;
      std::string key = tagKey(tagName, keyScratch);
      // Context tag keys are built once per call, and only when a tag occurs.
      if (contextTagKeys.empty() && !context.tags.empty()) {
        for (const auto& t : context.tags) contextTagKeys.push_back(tagKey(t.name, keyScratch));
      }
      for (std::size_t k = 0; k < context.tags.size(); ++k) {
        if (contextTagKeys[k] == key) {
          // A match takes the context's spelling and id. An unknown tag keeps the typed name and
          // has no id.
          tagName = context.tags[k].name;
          tagId = context.tags[k].id;
          break;
        }
      }
      // Tags with the same key are listed once in result.tags, but each occurrence still gets its
      // own span below.
      if (std::find(tagKeys.begin(), tagKeys.end(), key) == tagKeys.end()) {
        tagKeys.push_back(key);
        result.tags.push_back({tagName, tagId});
      }
    }
    Span span;
    // Span offsets go out as u16 indices, and the text is the original typed text, not the lowered
    // or rewritten one.
    span.start = typed.u16[a.start];
    span.end = typed.u16[a.end];
    span.text = typed.text(a.start, a.end);
    span.value = valueOf(c, context, std::move(tagName), std::move(tagId));
    switch (c.kind) {
      case ValueKind::Date:
        dueDate = c.date;
        extra = c.extra;
        explicitDate = true;
        break;
      case ValueKind::Time:
        dueTime = c.time;
        result.timeAmbiguous = c.ambiguous;
        break;
      case ValueKind::DateTime:
        dueDate = c.date;
        dueTime = c.time;
        explicitDate = true;
        break;
      case ValueKind::Recurrence:
        // The mode string comes from span.value, which valueOf has already filled.
        result.recurrence = Recurrence{c.rule, span.value.mode};
        break;
      case ValueKind::Priority:
        result.priority = c.priority;
        break;
      case ValueKind::Project:
        result.projectId = span.value.projectId;
        result.sectionId = span.value.sectionId;
        break;
      case ValueKind::Duration:
        result.durationMin = c.minutes;
        break;
      case ValueKind::Tag:
        break;
    }
    result.spans.push_back(std::move(span));
  }

  // 9. Final date rules.
  std::optional<RecurrenceRule> rule;
  if (result.recurrence) {
    // A recurrence discards the extra dates of a date value.
    extra.clear();
    // A rule that parses is stored in its formatted form. Otherwise the typed rule string stays as
    // it is, `rule` is empty, and no date is derived from it.
    rule = tryParseRecurrenceRule(result.recurrence->rule);
    if (rule) result.recurrence->rule = formatRecurrenceRule(*rule);
  }
  if (rule && !explicitDate && tc.hasToday) {
    // A repeat without a date starts at its first occurrence, or the one after today when today's
    // time has already passed.
    dueDate = firstOccurrenceOnOrAfterDay(*rule, tc.today);
    // Example: a daily rule at 09:00 typed at 10:00 starts today, but 540 <= 600, so it moves to
    // the next occurrence after today.
    if (dueDate && *dueDate == tc.today && dueTime && *dueTime <= tc.now)
      dueDate = nextOccurrenceDay(*rule, tc.today, tc.today);
  } else if (dueTime) {
    if (result.timeAmbiguous) {
      // An hour 1..11 without minutes: the afternoon when the morning has passed today, and
      // 13:00–19:00 rather than 1–7 at night on another day.
      int hour = *dueTime / 60;
      if (!dueDate || *dueDate == tc.today) {
        // Example: at 14:00 (840), "at 3" is 180, which has passed, and 180 + 720 = 900 > 840, so
        // it becomes 15:00. "at 1" would give 780 <= 840, so it stays 01:00 and the date below
        // becomes tomorrow.
        if (*dueTime <= tc.now && hour + 12 <= 23 && *dueTime + 12 * 60 > tc.now) *dueTime += 12 * 60;
      } else if (hour >= 1 && hour <= 7) {
        *dueTime += 12 * 60;
      }
    }
    // A time with no date falls today when it is still ahead, otherwise tomorrow. A time equal to
    // now counts as passed.
    if (!dueDate && tc.hasToday) dueDate = *dueTime > tc.now ? tc.today : tc.today + 1;
  }
  if (dueDate) result.dueDate = dateText(*dueDate);
  if (dueTime) result.dueTime = timeText(*dueTime);
  for (auto d : extra) result.extraDates.push_back(dateText(d));
  return result;
}

// --- JSON -------------------------------------------------------------------------------------

namespace {

std::string stringField(const boost::json::object& o, std::string_view key) {
  // A missing or non-string field reads as an empty string.
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

boost::json::value optionalString(const std::optional<std::string>& s) {
  return s ? boost::json::value(*s) : boost::json::value(nullptr);
}

}  // namespace

Context contextFromJson(const boost::json::object& o) {
  Context c;
  c.today = stringField(o, "today");
  c.nowTime = stringField(o, "nowTime");
  // An empty locale keeps the default from Context.
  if (auto locale = stringField(o, "locale"); !locale.empty()) c.locale = locale;
  if (const auto* w = o.if_contains("weekStartsOn"); w && w->is_number()) {
    boost::system::error_code ec;
    auto v = w->to_number<double>(ec);
    // Accepts 0..7 and truncates toward zero, so 1.9 becomes 1. Other values keep the default.
    if (!ec && v >= 0 && v <= 7) c.weekStartsOn = static_cast<int>(v);
  }
  // Yields null when the key is missing or not an array, so that list is skipped.
  auto list = [&](std::string_view key) -> const boost::json::array* {
    const auto* v = o.if_contains(key);
    return v && v->is_array() ? &v->get_array() : nullptr;
  };
  if (const auto* tags = list("tags")) {
    for (const auto& t : *tags)
      if (t.is_object()) c.tags.push_back({stringField(t.get_object(), "id"), stringField(t.get_object(), "name")});
  }
  if (const auto* projects = list("projects")) {
    for (const auto& p : *projects) {
      if (!p.is_object()) continue;
      const auto& po = p.get_object();
      c.projects.push_back({stringField(po, "id"), stringField(po, "name"), stringField(po, "color")});
    }
  }
  if (const auto* sections = list("sections")) {
    for (const auto& s : *sections) {
      if (!s.is_object()) continue;
      const auto& so = s.get_object();
      c.sections.push_back({stringField(so, "id"), stringField(so, "projectId"), stringField(so, "name")});
    }
  }
  if (const auto* ranges = list("literalRanges")) {
    for (const auto& r : *ranges) {
      if (!r.is_array() || r.get_array().size() != 2) continue;
      boost::system::error_code e1, e2;
      double a = r.get_array()[0].to_number<double>(e1), b = r.get_array()[1].to_number<double>(e2);
      // Each range must be two numbers in 0..1e12. !(a >= 0) also rejects NaN. Reversed pairs pass
      // here and are dropped in parse.
      if (e1 || e2 || !(a >= 0) || !(b >= 0) || a > 1e12 || b > 1e12) continue;
      c.literalRanges.emplace_back(static_cast<long long>(a), static_cast<long long>(b));
    }
  }
  return c;
}

// Only the fields of the value's kind are written. "extra" appears only when non-empty, and
// "ambiguous" only when true.
boost::json::object toJson(const TokenValue& v) {
  boost::json::object o;
  switch (v.kind) {
    case ValueKind::Date:
      o["kind"] = "date";
      o["date"] = v.date;
      if (!v.extra.empty()) {
        boost::json::array extra;
        for (const auto& d : v.extra) extra.push_back(boost::json::value(d));
        o["extra"] = std::move(extra);
      }
      break;
    case ValueKind::Time:
      o["kind"] = "time";
      o["time"] = v.time;
      if (v.ambiguous) o["ambiguous"] = true;
      break;
    case ValueKind::DateTime:
      o["kind"] = "datetime";
      o["date"] = v.date;
      o["time"] = v.time;
      break;
    case ValueKind::Recurrence:
      o["kind"] = "recurrence";
      o["rule"] = v.rule;
      o["mode"] = v.mode;
      break;
    case ValueKind::Priority:
      o["kind"] = "priority";
      o["priority"] = v.priority;
      break;
    case ValueKind::Tag:
      o["kind"] = "tag";
      o["name"] = v.name;
      o["tagId"] = optionalString(v.tagId);
      break;
    case ValueKind::Project:
      o["kind"] = "project";
      o["projectId"] = v.projectId;
      o["sectionId"] = optionalString(v.sectionId);
      o["name"] = v.name;
      break;
    case ValueKind::Duration:
      o["kind"] = "duration";
      o["minutes"] = v.minutes;
      break;
  }
  return o;
}

boost::json::object toJson(const Result& r) {
  // Every key is always present, with null for an absent value and an empty array for an empty
  // list.
  boost::json::object o;
  o["title"] = r.title;
  o["dueDate"] = optionalString(r.dueDate);
  o["dueTime"] = optionalString(r.dueTime);
  o["timeAmbiguous"] = r.timeAmbiguous;
  o["priority"] = r.priority ? boost::json::value(*r.priority) : boost::json::value(nullptr);
  boost::json::array tags;
  for (const auto& t : r.tags) tags.push_back(boost::json::object{{"name", t.name}, {"tagId", optionalString(t.tagId)}});
  o["tags"] = std::move(tags);
  o["projectId"] = optionalString(r.projectId);
  o["sectionId"] = optionalString(r.sectionId);
  o["durationMin"] = r.durationMin ? boost::json::value(*r.durationMin) : boost::json::value(nullptr);
  if (r.recurrence) {
    o["recurrence"] = boost::json::object{{"rule", r.recurrence->rule}, {"mode", r.recurrence->mode}};
  } else {
    o["recurrence"] = nullptr;
  }
  boost::json::array extra;
  for (const auto& d : r.extraDates) extra.push_back(boost::json::value(d));
  o["extraDates"] = std::move(extra);
  boost::json::array spans;
  for (const auto& s : r.spans) {
    spans.push_back(boost::json::object{
        {"start", s.start}, {"end", s.end}, {"text", s.text}, {"value", toJson(s.value)}});
  }
  o["spans"] = std::move(spans);
  boost::json::array subtasks;
  for (const auto& s : r.subtasks) subtasks.push_back(boost::json::value(s));
  o["subtasks"] = std::move(subtasks);
  return o;
}

boost::json::value parseCall(const boost::json::value& args) {
  const auto* o = args.if_object();
  const auto* text = o ? o->if_contains("text") : nullptr;
  // The arguments must be an object holding a string "text". Otherwise a validation error names
  // the field.
  if (!text || !text->is_string()) {
    throw VorselError(codes::kValidation, "text must be a string", {{"text", "type"}});
  }
  Context context;
  // The context is optional: missing or null uses the defaults, and any other non-object is
  // rejected.
  if (const auto* c = o->if_contains("context"); c && !c->is_null()) {
    if (!c->is_object()) throw VorselError(codes::kValidation, "context must be an object", {{"context", "type"}});
    context = contextFromJson(c->get_object());
  }
  return toJson(parse(text->get_string(), context));
}

}  // namespace vorsel::quick_add
