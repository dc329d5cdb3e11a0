// The quick-add parser: one typed line (завтра в 18:00 позвонить Ивану, gym every mon, wed, fri at
// 8:00) read into a task's title, date, time, repeat rule, priority, tags, project and section,
// duration, subtasks and extra dates.
//
// `parse` is a pure function of the text and a context: no store access, no clock (the caller passes
// today and the current time). Russian and English phrases are both recognised whatever the locale;
// the locale only decides whether 3/4 is the 3rd of April or March 4th. Alongside the values it
// returns every recognised stretch of the text as a span, in UTF-16 code units of the text as typed
// (the way the pages count characters), so that the quick-add field can highlight it and the user can
// turn it back into plain text by adding its range to `literalRanges`.
//
// How a line is read, in order: list lines and a "подзадачи:" / "subtasks:" marker become subtasks;
// quoted stretches and the literal ranges are protected; spelled-out numbers are rewritten to digits
// ("через пятнадцать минут", "полшестого", "seven thirty pm") with a map back to the typed text; every
// token family proposes candidate spans; the longest candidates win overlaps (ties: the earlier
// start); then the first span of each slot (date, time, repeat, priority, project, duration) wins and
// any number of tags is kept; the title is what is left, tidied. Finally a repeat without a date gets
// its first occurrence, a time without a date gets today or tomorrow, and an hour such as "в 5"
// is read as 17:00 when that is what the user must have meant.
//
// Every function here is safe on any thread. `parse` rejects no input text; `parseCall`
// throws VorselError (VALIDATION_ERROR) for malformed arguments.
#pragma once

#include <boost/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorsel::quick_add {

struct ContextTag {
  std::string id;
  std::string name;
};

struct ContextProject {
  std::string id;
  std::string name;
  std::string color;
};

struct ContextSection {
  std::string id;
  std::string projectId;
  std::string name;
};

struct Context {
  std::string today;          // Date "YYYY-MM-DD"; must be valid
  std::string nowTime;        // "HH:mm"; 00:00 when not valid
  std::string locale = "ru";  // "ru" or "en"
  int weekStartsOn = 1;       // 1 = Monday … 6 = Saturday, 0 or 7 = Sunday
  std::vector<ContextTag> tags;          // live tags
  std::vector<ContextProject> projects;  // live, not archived projects of kind `project`
  std::vector<ContextSection> sections;  // live sections
  // [start, end) in UTF-16 units of the text as typed that must stay plain text.
  std::vector<std::pair<long long, long long>> literalRanges;
};

enum class ValueKind { Date, Time, DateTime, Recurrence, Priority, Tag, Project, Duration };

// What one span stands for. Only the fields of its kind are meaningful.
struct TokenValue {
  ValueKind kind = ValueKind::Date;
  std::string date;                     // Date, DateTime
  std::vector<std::string> extra;       // Date: further dates of "5, 12 и 19 мая"
  std::string time;                     // Time, DateTime: "HH:mm" as written (before guessing)
  bool ambiguous = false;               // Time: an hour 1..11 without minutes after в/к/около/at
  std::string rule;                     // Recurrence: canonical rule text
  std::string mode;                     // Recurrence: "schedule" or "after_completion"
  int priority = 0;                     // Priority: 1..3
  std::string name;                     // Tag (stored or typed name), Project (project name)
  std::optional<std::string> tagId;     // Tag: the matched tag, or none (created on save)
  std::string projectId;                // Project
  std::optional<std::string> sectionId; // Project
  int minutes = 0;                      // Duration
};

struct Span {
  long long start = 0;  // UTF-16 offsets into the text as typed
  long long end = 0;
  std::string text;     // the typed text of the span
  TokenValue value;
};

struct ResultTag {
  std::string name;
  std::optional<std::string> tagId;
};

struct Recurrence {
  std::string rule;
  std::string mode;
};

struct Result {
  std::string title;
  std::optional<std::string> dueDate;
  std::optional<std::string> dueTime;
  bool timeAmbiguous = false;  // the field shows its "time was guessed" hint
  std::optional<int> priority;
  std::vector<ResultTag> tags;
  std::optional<std::string> projectId;
  std::optional<std::string> sectionId;
  std::optional<int> durationMin;
  std::optional<Recurrence> recurrence;
  std::vector<std::string> extraDates;
  std::vector<Span> spans;  // accepted spans, in text order
  std::vector<std::string> subtasks;
};

// Reads one quick-add text. `text` is UTF-8 (invalid bytes read as U+FFFD). When `context.today` is
// not a valid date, nothing date-like is recognised but the rest still is.
Result parse(std::string_view text, const Context& context);

// JSON forms. The context object has the fields of `Context` (missing ones take their defaults;
// `literalRanges` is a list of [start, end] pairs); the result object has the fields of `Result`
// with nulls for absent values, and spans as {start, end, text, value: {kind, …}}.
Context contextFromJson(const boost::json::object& context);
boost::json::object toJson(const Result& result);
boost::json::object toJson(const TokenValue& value);

// The engine call "parser.parse": {text, context?} → the result object.
boost::json::value parseCall(const boost::json::value& args);

}  // namespace vorsel::quick_add
