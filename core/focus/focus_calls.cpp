/*
 * Serves the timer page's engine calls and the live query behind its task picker. `focusCalls`
 * wraps each handler so that every call first asks the getter for the current session, builds a
 * `CallArgs` labelled with the call name, and answers with the session's view afterwards;
 * `focus.complete` instead answers `{sound}` or null. `fieldValue` reads the page's numeric fields
 * loosely, as a number, text or nothing. `computeCandidates` builds the picker rows by taking the
 * Today page's overdue and today tasks first, then the remaining live tasks by due date, and
 * filtering the result.
 */
#include "focus/focus_calls.h"

#include "dates/dates.h"
#include "prefs/preferences.h"
#include "views/task_views.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <set>

namespace vorsel {

namespace {

// A number field as the page sends it: a number, the field's text, or nothing for an empty field.
// Text is read like a script's Number(): an unreadable text is NaN, which the rules turn into their
// fallback.
std::optional<double> fieldValue(const CallArgs& a, const json::object& args, std::string_view key) {
  // A missing or null key and text that is empty after trimming both mean an empty field
  // (nullopt), which the session treats as "keep the value".
  const json::value* v = args.if_contains(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (v->is_number()) return v->to_number<double>();
  if (!v->is_string()) a.fail(key, "type");
  std::string_view s = v->get_string();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  double d = NAN;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  // Trailing junk makes the whole text NaN: "25" gives 25, but "25m" and "1e" give NaN. The
  // session's clamps then pick their fallback.
  if (ec != std::errc() || end != s.data() + s.size()) return NAN;
  return d;
}

std::string lowerCase(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toLower().toUTF8String(out);
  return out;
}

// `exclude` is skipped but does not shrink the limit, because the limit is checked against emitted
// rows only. If the date in env can't be parsed, today becomes day 0, so no date matches "today".
std::string computeCandidates(LiveQueries::Context& c) {
  static const json::object kDefaults = defaultPreferences();
  const std::string_view query = textOr(c.params, "query");
  const std::string_view exclude = textOr(c.params, "exclude");
  const std::string needle = lowerCase(query);
  const std::optional<CivilDate> todayDate = parseDate(c.env.today);
  const std::int64_t today = todayDate ? toDayNumber(*todayDate) : 0;

  ViewOptions options;
  options.sorted = false;
  TodayLists lists = c.views.todayAndOverdue(today, options);
  // Uses the account's preferences when present, else defaults built once, so the picker follows
  // the Today page's chosen sort for both lists.
  const TaskSort sort = parseTaskSort(sortFor(c.env.preferences ? *c.env.preferences : kDefaults, "/today"));
  orderTasks(lists.overdue, sort, KeyField::DayKey, c.env.locale);
  orderTasks(lists.today, sort, KeyField::DayKey, c.env.locale);

  std::vector<const TaskEntry*> order;
  // The set holds views into the entries' ids, so the entries must outlive this function. It keeps
  // a task that is in both lists from appearing twice.
  std::set<std::string_view> seen;
  for (const auto* list : {&lists.overdue, &lists.today}) {
    for (const TaskEntry* e : *list) {
      if (e->active() && seen.insert(e->id).second) order.push_back(e);
    }
  }
  // Every live, active task not already taken from the Today lists.
  std::vector<const TaskEntry*> rest;
  for (const TaskEntry& e : c.views.allTasks()) {
    if (e.live && e.active() && !seen.contains(e.id)) rest.push_back(&e);
  }
  // Dated tasks come before undated ones, and dated tasks are ordered by comparing their due-date
  // text. Ties, including all undated tasks, keep the order `allTasks` gave them.
  std::stable_sort(rest.begin(), rest.end(), [](const TaskEntry* a, const TaskEntry* b) {
    if (a->dueDate.empty() != b->dueDate.empty()) return b->dueDate.empty();
    return a->dueDate < b->dueDate;
  });
  order.insert(order.end(), rest.begin(), rest.end());

  json::array rows;
  for (const TaskEntry* e : order) {
    // The limit is tested before the filters, so it counts emitted rows. Tasks past the 60th match
    // are never looked at.
    if (rows.size() >= kFocusCandidateLimit) break;
    if (!exclude.empty() && e->id == exclude) continue;
    // Case-insensitive match through ICU lower-casing of both sides, so it also works for
    // non-ASCII titles.
    if (!needle.empty() && lowerCase(e->title).find(needle) == std::string::npos) continue;
    json::value date = nullptr;
    bool overdue = false;
    // An unparseable or empty due date leaves `date` null and `overdue` false.
    if (auto due = parseDate(e->dueDate)) {
      const std::int64_t day = toDayNumber(*due);
      overdue = day < today;
      if (day == today) {
        date = t(c.env.locale, "nav.today");
      } else {
        char text[8];
        // Day first, then month, zero-padded: 5 March gives "05.03".
        std::snprintf(text, sizeof text, "%02u.%02u", due->day, due->month);
        date = text;
      }
    }
    rows.push_back(json::object{{"id", e->id}, {"title", e->title}, {"date", std::move(date)}, {"overdue", overdue}});
  }
  json::object out;
  const bool empty = rows.empty();
  out["rows"] = std::move(rows);
  // `empty` carries the localized "no tasks" text only when no row survived, otherwise null.
  out["empty"] = empty ? json::value(t(c.env.locale, "focus.noTasks")) : json::value(nullptr);
  return json::serialize(out);
}

}  // namespace

// Each registered call invokes `session()` anew, so it acts on whichever session the getter
// returns at call time.
EngineCalls focusCalls(std::function<FocusSession&()> session) {
  EngineCalls calls;
  auto add = [&calls, session](std::string name, std::function<json::value(FocusSession&, const CallArgs&, const json::object&)> run) {
    std::string label = name;
    // `label` is copied before `name` is moved into the entry, so validation failures still name
    // the call.
    calls.push_back({std::move(name), [label, run, session](const json::object& args) {
                       return run(session(), CallArgs(label, args), args);
                     }});
  };
  auto view = [](FocusSession& s) -> json::value { return s.view(); };

  add("focus.view", [view](FocusSession& s, const CallArgs&, const json::object&) { return view(s); });
  add("focus.attach", [view](FocusSession& s, const CallArgs& a, const json::object&) {
    s.attach(a.text("taskId"));
    return view(s);
  });
  add("focus.detach", [view](FocusSession& s, const CallArgs&, const json::object&) {
    s.detach();
    return view(s);
  });
  add("focus.toggle", [view](FocusSession& s, const CallArgs&, const json::object&) {
    s.toggle();
    return view(s);
  });
  add("focus.restart", [view](FocusSession& s, const CallArgs& a, const json::object&) {
    std::optional<FocusMode> mode;
    // A missing mode restarts in the current one. A name that `parseFocusMode` doesn't know fails
    // the "mode" field as "enum".
    if (auto name = a.optionalText("mode")) {
      mode = parseFocusMode(*name);
      if (!mode) a.fail("mode", "enum");
    }
    s.restart(mode);
    return view(s);
  });
  add("focus.setMinutes", [view](FocusSession& s, const CallArgs& a, const json::object& args) {
    s.setMinutes(fieldValue(a, args, "value"));
    return view(s);
  });
  add("focus.stepMinutes", [view](FocusSession& s, const CallArgs& a, const json::object&) {
    const std::int64_t delta = a.integer("delta");
    // Only the two button steps are accepted; any other integer fails the "delta" field.
    if (delta != 5 && delta != -5) a.fail("delta", "enum");
    s.stepMinutes(static_cast<int>(delta));
    return view(s);
  });
  add("focus.setBreakPlan", [view](FocusSession& s, const CallArgs& a, const json::object& args) {
    s.setBreakPlan(fieldValue(a, args, "work"), fieldValue(a, args, "count"));
    return view(s);
  });
  add("focus.skipBreak", [view](FocusSession& s, const CallArgs&, const json::object&) {
    s.skipBreak();
    return view(s);
  });
  add("focus.pageVisible", [view](FocusSession& s, const CallArgs& a, const json::object&) {
    // `visible` defaults to true when the flag is absent.
    s.setPageVisible(a.flag("visible", true));
    return view(s);
  });
  add("focus.complete", [](FocusSession& s, const CallArgs&, const json::object&) -> json::value {
    auto result = s.complete();
    return result ? json::value(json::object{{"sound", result->sound}}) : json::value(nullptr);
  });
  return calls;
}

// Registers the picker query under the Task and TaskCompletion entity types, with a validator for
// its params and `computeCandidates` as the producer.
void defineFocusQueries(LiveQueries& queries) {
  queries.define({"focus.candidates",
                  {EntityType::Task, EntityType::TaskCompletion},
                  [](const json::object& params) {
                    // Both params may be absent or null, but anything other than text throws a
                    // validation error naming the field as "type".
                    for (std::string_view key : {"query", "exclude"}) {
                      const json::value* v = params.if_contains(key);
                      if (v != nullptr && !v->is_null() && !v->is_string()) {
                        throw VorselError(codes::kValidation, "Invalid arguments for focus.candidates",
                                          {ErrorDetail{std::string(key), "type"}});
                      }
                    }
                  },
                  computeCandidates});
}

}  // namespace vorsel
