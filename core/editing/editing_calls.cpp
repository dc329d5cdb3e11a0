// The engine calls of the task editors.
#include "editing/editing.h"

#include "clock/day_clock.h"
#include "dates/dates.h"
#include "model/limits.h"
#include "store/entity_store.h"
#include "tasks/recurrence.h"
#include "tasks/time_inputs.h"
#include "views/view_texts.h"

#include <memory>
#include <utility>

namespace vorsel {

namespace {

// The minute values offered by quickAdd.choices as durations.
constexpr int kDurationChoices[] = {5, 10, 15, 30, 60};
// Reminder offsets in minutes before the due time that the form offers; 1440 is one day.
constexpr int kFormReminderChoices[] = {5, 15, 30, 60, 1440};
// kNoValue is the preview shown when an input cannot be read; kEnterMark prefixes the preview of a
// value that can.
constexpr std::string_view kNoValue = "—";
constexpr std::string_view kEnterMark = "↵ ";

// Shared by every call through one shared_ptr. Each accessor calls the environment's function
// anew, so a call always sees the account that is open at that moment.
struct Editing {
  EditingEnvironment env;

  // Falls back to Ru when no locale function was given.
  Locale locale() const { return env.locale ? env.locale() : Locale::Ru; }
  std::string today() const { return env.day().today(); }
  std::string nowTime() const { return env.day().nowTime(); }
  const EntityStore& store() const { return env.store(); }
  TaskActions& actions() const { return env.actions(); }

  quick_add::Result parse(std::string_view text, std::vector<std::pair<long long, long long>> literal = {}) const {
    // The parser context comes from the actions, with the caller's literal ranges passed along.
    return quick_add::parse(text, actions().parserContext(std::move(literal)));
  }

  Record liveTask(std::string_view id) const {
    // Missing and non-live tasks both throw NOT_FOUND before any change is attempted.
    Record task = store().get(EntityType::Task, id);
    if (!task || !isLive(task)) throw VorselError(codes::kNotFound, "task " + std::string(id) + " not found");
    return task;
  }

  int completions(std::string_view taskId) const {
    int n = 0;
    // Counts only live completion records; tasks.setEnd uses this count to read the rule's current
    // end.
    for (const Record& r : store().list(EntityType::TaskCompletion, "taskId", taskId)) n += isLive(r) ? 1 : 0;
    return n;
  }
};

json::value ok(bool done) { return json::object{{"ok", done}}; }

// Absent or null gives an empty list. Otherwise every entry must be a two-element array of
// integers, such as [[0, 5], [10, 12]]; anything else fails as "type".
std::vector<std::pair<long long, long long>> literalRangesOf(const CallArgs& a, const json::object& args) {
  std::vector<std::pair<long long, long long>> out;
  const json::value* v = args.if_contains("literalRanges");
  if (v == nullptr || v->is_null()) return out;
  if (!v->is_array()) a.fail("literalRanges", "type");
  for (const json::value& pair : v->get_array()) {
    if (!pair.is_array() || pair.get_array().size() != 2) a.fail("literalRanges", "type");
    const json::array& p = pair.get_array();
    if (!p[0].is_int64() || !p[1].is_int64()) a.fail("literalRanges", "type");
    out.emplace_back(p[0].get_int64(), p[1].get_int64());
  }
  return out;
}

std::string_view kindName(quick_add::ValueKind kind) {
  switch (kind) {
    case quick_add::ValueKind::Date: return "date";
    case quick_add::ValueKind::Time: return "time";
    case quick_add::ValueKind::DateTime: return "datetime";
    case quick_add::ValueKind::Recurrence: return "recurrence";
    case quick_add::ValueKind::Priority: return "priority";
    case quick_add::ValueKind::Tag: return "tag";
    case quick_add::ValueKind::Project: return "project";
    case quick_add::ValueKind::Duration: return "duration";
  }
  // A value outside the listed cases is reported as "date".
  return "date";
}

json::value textOrNull(const std::optional<std::string>& text) {
  return text ? json::value(*text) : json::value(nullptr);
}

// The choices of the quick-add form that the text did not make: present keys win over the text; a
// null date, time or project is an explicit "none".
struct FormChoices {
  CreateOverrides overrides;
  bool noDate = false;
  bool noTime = false;
  bool noProject = false;
};

std::optional<int> optionalInt(const CallArgs& a, const json::object& o, std::string_view key, std::int64_t low,
                               std::int64_t high) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  auto n = integerOf(o, key);
  if (!n || *n < low || *n > high) a.fail(key, "range");
  return static_cast<int>(*n);
}

// Without an overrides object, nothing is overridden. Failures are labelled with
// "quickAdd.create", the call these choices belong to.
FormChoices formChoicesOf(const json::object* o) {
  FormChoices f;
  if (o == nullptr) return f;
  CallArgs a("quickAdd.create", *o);
  auto nullAt = [o](std::string_view key) {
    const json::value* v = o->if_contains(key);
    return v != nullptr && v->is_null();
  };
  f.overrides.dueDate = a.optionalText("dueDate");
  if (f.overrides.dueDate && !isValidDate(*f.overrides.dueDate)) a.fail("dueDate", "format");
  f.noDate = nullAt("dueDate");
  f.overrides.dueTime = a.optionalText("dueTime");
  if (f.overrides.dueTime && !isValidTime(*f.overrides.dueTime)) a.fail("dueTime", "format");
  // Clearing the date clears the time too, since a time is not kept without a date.
  f.noTime = nullAt("dueTime") || f.noDate;
  // extraDates is overridden only when the key is present.
  if (a.has("extraDates")) f.overrides.extraDates = a.texts("extraDates");
  f.overrides.priority = optionalInt(a, *o, "priority", 0, 3);
  f.overrides.reminderMin = optionalInt(a, *o, "reminderMin", 0, limits::reminderMin);
  f.overrides.durationMin = optionalInt(a, *o, "durationMin", 1, 1440);
  f.overrides.projectId = a.optionalText("projectId");
  f.noProject = nullAt("projectId");
  f.overrides.description = a.optionalText("description");
  return f;
}

// Folds the explicit "none" choices into what createFromParsed reads: they clear what the text and
// the place would otherwise give.
void applyNone(const FormChoices& f, ParsedTask& parsed, CreateContext& context) {
  // Clears the parsed dates and extra dates, sets namedDate, and drops the place's date and pin,
  // so neither the text nor the place gives the task a date.
  if (f.noDate) {
    parsed.dueDate.reset();
    parsed.extraDates.clear();
    parsed.namedDate = true;
    context.dueDate.reset();
    context.pinDate = false;
  }
  if (f.noTime) parsed.dueTime.reset();
  // The section is cleared together with the project, on both the parsed side and the place side.
  if (f.noProject) {
    parsed.projectId.reset();
    parsed.sectionId.reset();
    parsed.namedProject = false;
    context.projectId.reset();
    context.sectionId.reset();
  }
}

// A "minutes" key picks the minutes-before form. Otherwise both days and a valid "HH:mm" time are
// required, each checked against the limits in model/limits.h.
json::object reminderEntry(const CallArgs& a, const json::object& r) {
  if (r.contains("minutes")) {
    auto minutes = integerOf(r, "minutes");
    if (!minutes || *minutes < 0 || *minutes > limits::reminderBeforeMin) a.fail("reminder.minutes", "range");
    return json::object{{"minutes", *minutes}};
  }
  auto days = integerOf(r, "days");
  if (!days || *days < 0 || *days > limits::reminderDays) a.fail("reminder.days", "range");
  auto time = textOf(r, "time");
  if (!time || !isValidTime(*time)) a.fail("reminder.time", "format");
  return json::object{{"days", *days}, {"time", std::string(*time)}};
}

RecurrenceEndKind endKindOf(const CallArgs& a, std::string_view kind) {
  if (kind == "never") return RecurrenceEndKind::Never;
  if (kind == "until") return RecurrenceEndKind::Until;
  if (kind == "count") return RecurrenceEndKind::Count;
  if (kind == "pause") return RecurrenceEndKind::Pause;
  // Any other kind fails as "enum".
  a.fail("kind", "enum");
}

}  // namespace

// Builds every editor call around one shared Editing. Each handler receives a CallArgs labelled
// with its call name, so argument failures name that call.
EngineCalls editingCalls(EditingEnvironment environment) {
  auto m = std::make_shared<Editing>();
  m->env = std::move(environment);
  EngineCalls calls;
  auto add = [&calls, m](std::string name, std::function<json::value(Editing&, const CallArgs&, const json::object&)> run) {
    // A copy is kept as the label because name itself is moved into the pushed entry.
    std::string label = name;
    calls.push_back({std::move(name), [m, label, run](const json::object& args) { return run(*m, CallArgs(label, args), args); }});
  };

  add("quickAdd.parse", [](Editing& e, const CallArgs& a, const json::object& args) -> json::value {
    const std::string text = a.text("text");
    const quick_add::Result r = e.parse(text, literalRangesOf(a, args));
    const Locale locale = e.locale();
    json::array spans;
    for (const quick_add::Span& s : r.spans)
      spans.push_back(json::object{{"start", s.start}, {"end", s.end}, {"kind", kindName(s.value.kind)}});
    json::array chips;
    std::optional<std::string> projectName;
    // The project chip's label becomes the projectName shown in the form values; if several
    // project chips appear, the last one wins.
    for (const QuickAddChip& c : quickAddChips(r, locale, e.today(), &e.store())) {
      if (c.kind == "project") projectName = c.label;
      chips.push_back(json::object{{"start", c.start}, {"end", c.end}, {"kind", c.kind}, {"label", c.label}});
    }
    json::object values = quickAddValues(r, locale, e.today(), projectName);
    return json::object{{"title", r.title},
                        {"spans", std::move(spans)},
                        {"chips", std::move(chips)},
                        {"hint", r.timeAmbiguous ? json::value(t(locale, "quickAdd.timeGuessed")) : json::value(nullptr)},
                        {"values", std::move(values)}};
  });

  add("quickAdd.create", [](Editing& e, const CallArgs& a, const json::object& args) -> json::value {
    const std::string text = a.text("text");
    // The place and the overrides are validated before parsing. A text without a title then
    // returns an error object and creates nothing.
    CreateContext context = baseCreateContext(a.object("place"), e.today());
    FormChoices form = formChoicesOf(a.optionalObject("overrides"));
    const quick_add::Result r = e.parse(text, literalRangesOf(a, args));
    if (r.title.empty()) return json::object{{"error", t(e.locale(), "quickAdd.needTitle")}};
    ParsedTask parsed = parsedTaskFrom(r);
    // The explicit "none" choices are folded in after parsing, so they override both the text and
    // the place.
    applyNone(form, parsed, context);
    auto id = e.actions().createFromParsed(parsed, context, form.overrides);
    // Null when creation failed.
    if (!id) return nullptr;
    // A place without "view" passes an empty view, for which quickAddLanding gives null.
    const std::string view = CallArgs("quickAdd.create", a.object("place")).optionalText("view").value_or("");
    return json::object{{"id", *id}, {"landed", quickAddLanding(e.store(), *id, view, e.today(), e.locale())}};
  });

  // Each line is parsed on its own with the place's context, without overrides. Untitled lines are
  // skipped, the first failed create stops the loop, and count is the number of tasks actually
  // created.
  add("quickAdd.createMany", [](Editing& e, const CallArgs& a, const json::object&) -> json::value {
    const std::vector<std::string> lines = a.texts("lines");
    const CreateContext context = baseCreateContext(a.object("place"), e.today());
    int count = 0;
    for (const std::string& line : lines) {
      const quick_add::Result r = e.parse(line);
      if (r.title.empty()) continue;
      if (!e.actions().createFromParsed(parsedTaskFrom(r), context)) break;
      ++count;
    }
    return json::object{{"count", count}};
  });

  add("quickAdd.pasteQuestion", [](Editing& e, const CallArgs& a, const json::object&) -> json::value {
    return json::object{{"text", plural(e.locale(), "quickAdd.multiline", static_cast<double>(a.integer("count")))}};
  });

  add("quickAdd.choices", [](Editing& e, const CallArgs&, const json::object&) -> json::value {
    const Locale locale = e.locale();
    json::array times;
    for (const std::string& time : timeGrid()) times.push_back(json::object{{"time", time}, {"label", formatTimeOfDay(locale, time)}});
    json::array durations;
    for (int minutes : kDurationChoices)
      durations.push_back(json::object{{"minutes", minutes}, {"label", formatDuration(locale, minutes)}});
    json::array reminders;
    reminders.push_back(json::object{{"minutes", nullptr}, {"label", t(locale, "reminders.atDueTime")}});
    for (int minutes : kFormReminderChoices)
      reminders.push_back(json::object{{"minutes", minutes}, {"label", reminderText(locale, json::object{{"minutes", minutes}})}});
    json::array priorities;
    // P1 to P3 first, with "no priority" (0) listed last.
    for (int p : {1, 2, 3, 0})
      priorities.push_back(json::object{{"priority", p}, {"label", p == 0 ? t(locale, "task.priorityNone") : "P" + std::to_string(p)}});
    return json::object{{"times", std::move(times)},
                        {"durations", std::move(durations)},
                        {"reminders", std::move(reminders)},
                        {"priorities", std::move(priorities)}};
  });

  add("inputs.time", [](Editing& e, const CallArgs& a, const json::object&) -> json::value {
    std::optional<std::string> time;
    // An explicit "time" must already be valid "HH:mm"; otherwise the free "text" is read through
    // readTimeInput, with an absent text read as "".
    if (auto given = a.optionalText("time")) {
      if (!isValidTime(*given)) a.fail("time", "format");
      time = *given;
    } else {
      time = readTimeInput(a.optionalText("text").value_or(""));
    }
    auto date = a.optionalText("date");
    // "date" is validated even when no time can be read. An unreadable time gives nulls and the
    // "—" preview.
    if (date && !isValidDate(*date)) a.fail("date", "format");
    if (!time) return json::object{{"time", nullptr}, {"label", nullptr}, {"preview", kNoValue}, {"date", nullptr}};
    std::string label = formatTimeOfDay(e.locale(), *time);
    return json::object{{"time", *time},
                        {"label", label},
                        {"preview", std::string(kEnterMark) + label},
                        {"date", dateForChosenTime(date, *time, e.today(), e.nowTime())}};
  });

  add("inputs.duration", [](Editing& e, const CallArgs& a, const json::object&) -> json::value {
    auto minutes = readDurationInput(a.text("text"));
    if (!minutes) return json::object{{"minutes", nullptr}, {"preview", kNoValue}};
    return json::object{{"minutes", *minutes}, {"preview", std::string(kEnterMark) + formatDuration(e.locale(), *minutes)}};
  });

  add("tasks.setTime", [](Editing& e, const CallArgs& a, const json::object&) -> json::value {
    const std::string id = a.text("id");
    auto time = a.optionalText("time");
    // A null "time" clears dueTime. A task that already has a due date keeps it either way.
    if (time && !isValidTime(*time)) a.fail("time", "format");
    Record task = e.liveTask(id);
    json::object patch{{"dueTime", textOrNull(time)}};
    // A time needs a day: an undated task gets today, or tomorrow once that time has passed.
    if (time && !textOf(*task, "dueDate")) patch["dueDate"] = dateForChosenTime(std::nullopt, *time, e.today(), e.nowTime());
    return ok(e.actions().update(id, patch));
  });

  add("tasks.setRepeatText", [](Editing& e, const CallArgs& a, const json::object&) -> json::value {
    const std::string id = a.text("id");
    const std::string text = a.text("text");
    Record task = e.liveTask(id);
    // Blank text writes nothing and reports ok with changed false.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return json::object{{"ok", true}, {"changed", false}};
    const quick_add::Result r = e.parse(text);
    if (!r.recurrence) return json::object{{"ok", false}, {"message", t(e.locale(), "recurrence.notUnderstood")}};
    std::optional<std::string_view> old = textOf(*task, "recurrenceRule");
    // keepRecurrenceEnd combines the task's old rule with the new rule. A due date from the text
    // is taken only when the task has none.
    json::object patch{{"recurrenceRule", keepRecurrenceEnd(old, r.recurrence->rule)},
                       {"recurrenceMode", r.recurrence->mode}};
    if (!textOf(*task, "dueDate") && r.dueDate) patch["dueDate"] = *r.dueDate;
    return json::object{{"ok", e.actions().update(id, patch)}, {"changed", true}};
  });

  add("tasks.removeRepeat", [](Editing& e, const CallArgs& a, const json::object&) -> json::value {
    const std::string id = a.text("id");
    // Called only so that a missing or non-live task throws NOT_FOUND.
    e.liveTask(id);
    return ok(e.actions().update(id, json::object{{"recurrenceRule", nullptr}}));
  });

  add("tasks.setEnd", [](Editing& e, const CallArgs& a, const json::object&) -> json::value {
    const std::string id = a.text("id");
    Record task = e.liveTask(id);
    const std::string_view rule = textOr(*task, "recurrenceRule");
    // A task without a rule has no end to set, so the call reports false.
    if (rule.empty()) return ok(false);
    const RecurrenceEnd current = recurrenceEndOf(rule, e.completions(id));
    std::optional<std::string> due;
    if (auto d = textOf(*task, "dueDate")) due = std::string(*d);
    RecurrenceEnd end = endForKind(endKindOf(a, a.text("kind")), current, due, e.today());
    // A date applies only to Until and Pause ends and is never earlier than today: "2020-01-01"
    // with today "2024-05-10" becomes today. Plain text comparison works for the "YYYY-MM-DD"
    // form.
    if (auto date = a.optionalText("date"); date && (end.kind == RecurrenceEndKind::Until || end.kind == RecurrenceEndKind::Pause)) {
      if (!isValidDate(*date)) a.fail("date", "format");
      end.date = *date < e.today() ? e.today() : *date;
    }
    if (auto count = a.optionalText("count"); count && end.kind == RecurrenceEndKind::Count) {
      // Text that endCountFromText rejects keeps the current count when the end is already Count,
      // else the default count chosen by endForKind.
      const int kept = current.kind == RecurrenceEndKind::Count ? static_cast<int>(current.times) : static_cast<int>(end.times);
      end.times = endCountFromText(*count, kept);
    }
    // An unchanged end reports success without writing anything.
    if (end == current) return ok(true);
    return ok(e.actions().setRecurrenceEnd(id, end));
  });

  add("tasks.addReminder", [](Editing& e, const CallArgs& a, const json::object&) -> json::value {
    const std::string id = a.text("id");
    const json::object entry = reminderEntry(a, a.object("reminder"));
    Record task = e.liveTask(id);
    auto list = remindersWith(*task, entry);
    // False when the list already holds as many reminders as a task may have.
    if (!list) return ok(false);
    // reminderMin is cleared because the full list is now stored explicitly in "reminders".
    return ok(e.actions().update(id, json::object{{"reminders", std::move(*list)}, {"reminderMin", nullptr}}));
  });

  add("tasks.removeReminder", [](Editing& e, const CallArgs& a, const json::object&) -> json::value {
    const std::string id = a.text("id");
    const std::int64_t index = a.integer("index");
    Record task = e.liveTask(id);
    // The index refers to the effective list, so the single entry derived from reminderMin can be
    // removed too; the stored result is then an empty list with reminderMin cleared.
    json::array list = effectiveReminders(*task);
    if (index < 0 || index >= static_cast<std::int64_t>(list.size())) a.fail("index", "range");
    list.erase(list.begin() + index);
    return ok(e.actions().update(id, json::object{{"reminders", std::move(list)}, {"reminderMin", nullptr}}));
  });

  add("parser.parse", [](Editing&, const CallArgs&, const json::object& args) -> json::value {
    // The arguments go to the parser's own call unchanged.
    return quick_add::parseCall(json::value(args));
  });

  return calls;
}

}  // namespace vorsel
