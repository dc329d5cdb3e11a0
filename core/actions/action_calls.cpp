/*
 * Builds the engine's named calls for task, project, section, trash, undo and view-setting
 * actions. Each call reads its JSON arguments through CallArgs, which reports a bad argument
 * through `fail` with its key and a rule word such as "type" or "enum". The checked values then go
 * to TaskActions, UndoFeedback, PreferencesStore or LocalKeyStore, and the answer is wrapped in a
 * small JSON reply: {ok}, {id} or null, {count} or null. The reference overloads capture their
 * objects by reference, so those objects must outlive the returned calls. taskPageCalls joins all
 * of these with the live-query and day-clock calls into one list.
 */
#include "actions/action_calls.h"

#include "prefs/local_keys.h"
#include "prefs/preferences.h"
#include "views/task_queries.h"

namespace vorsel {

namespace {

// The reply of every action that answers only whether it took effect: {"ok": true} or {"ok":
// false}.
json::value ok(bool done) { return json::object{{"ok", done}}; }

// The reply of a creating action: {"id": value} when it made something, JSON null when it returned
// nothing.
template <class T>
json::value idOrNull(const std::optional<T>& value) {
  if (!value) return nullptr;
  return json::object{{"id", *value}};
}

// An optional integer argument: an absent key or a JSON null gives nothing, so the override keeps
// its default. Any other value must be an integer within the 32-bit range; for example "priority":
// 3 gives 3, while 3000000000 or "3" fails with rule "integer".
std::optional<int> optionalInt(const CallArgs& a, const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  auto n = integerOf(o, key);
  if (!n || *n < INT32_MIN || *n > INT32_MAX) a.fail(key, "integer");
  return static_cast<int>(*n);
}

// The optional "context" object of a create call, read field by field; a missing object gives a
// default CreateContext with pinDate false.
CreateContext contextFrom(const CallArgs& a, const json::object* o) {
  CreateContext c;
  if (o == nullptr) return c;
  CallArgs inner("tasks.createFromParsed", *o);
  c.projectId = inner.optionalText("projectId");
  c.sectionId = inner.optionalText("sectionId");
  c.parentId = inner.optionalText("parentId");
  c.dueDate = inner.optionalText("dueDate");
  c.pinDate = inner.flag("pinDate", false);
  (void)a;
  return c;
}

// The optional "overrides" object: each field left empty stays unset, so the values parsed from
// the text are kept for it.
CreateOverrides overridesFrom(const json::object* o) {
  CreateOverrides v;
  if (o == nullptr) return v;
  CallArgs inner("tasks.createFromParsed", *o);
  v.projectId = inner.optionalText("projectId");
  v.sectionId = inner.optionalText("sectionId");
  v.dueDate = inner.optionalText("dueDate");
  v.dueTime = inner.optionalText("dueTime");
  v.priority = optionalInt(inner, *o, "priority");
  v.durationMin = optionalInt(inner, *o, "durationMin");
  v.reminderMin = optionalInt(inner, *o, "reminderMin");
  v.description = inner.optionalText("description");
  // "reminders" is kept as the raw JSON array; a present value that is neither null nor an array
  // fails with "type".
  if (const json::value* r = o->if_contains("reminders"); r != nullptr && !r->is_null()) {
    if (!r->is_array()) inner.fail("reminders", "type");
    v.reminders = r->get_array();
  }
  // A recurrence override needs a "rule" text; its mode falls back to "schedule" when absent.
  if (const json::object* r = inner.optionalObject("recurrence")) {
    CallArgs rule("tasks.createFromParsed", *r);
    ParsedTask::Repeat repeat;
    repeat.rule = rule.text("rule");
    repeat.mode = rule.optionalText("mode").value_or("schedule");
    v.recurrence = std::move(repeat);
  }
  // extraDates is set only when the key is present, so an absent key and an empty list stay
  // different.
  if (inner.has("extraDates")) v.extraDates = inner.texts("extraDates");
  return v;
}

// [[start, end], …] in UTF-16 units of the text.
std::vector<std::pair<long long, long long>> literalRanges(const CallArgs& a, const json::object& args) {
  std::vector<std::pair<long long, long long>> out;
  const json::value* v = args.if_contains("literalRanges");
  if (v == nullptr || v->is_null()) return out;
  if (!v->is_array()) a.fail("literalRanges", "type");
  for (const json::value& range : v->get_array()) {
    if (!range.is_array() || range.get_array().size() != 2 || !range.get_array()[0].is_number() ||
        !range.get_array()[1].is_number())
      a.fail("literalRanges", "type");
    out.emplace_back(range.get_array()[0].to_number<long long>(), range.get_array()[1].to_number<long long>());
  }
  return out;
}

// A list position argument such as "from" or "to", read as an integer and converted to a signed
// size.
std::ptrdiff_t index(const CallArgs& a, std::string_view key) { return static_cast<std::ptrdiff_t>(a.integer(key)); }

// Maps the trash item's type word to its entity kind; any word other than "task", "project" or
// "note" fails with "enum" under "items.type".
EntityType trashType(const CallArgs& a, std::string_view type) {
  if (type == "task") return EntityType::Task;
  if (type == "project") return EntityType::Project;
  if (type == "note") return EntityType::Note;
  a.fail("items.type", "enum");
}

}  // namespace

// Wraps fixed references in getters, so every call reaches the same TaskActions and UndoFeedback.
EngineCalls taskActionCalls(TaskActions& actions, UndoFeedback& undo) {
  return taskActionCalls([&actions]() -> TaskActions& { return actions; }, [&undo]() -> UndoFeedback& { return undo; });
}

// The getters run again on every call, so each call works on whatever objects they return at that
// moment.
EngineCalls taskActionCalls(std::function<TaskActions&()> actions, std::function<UndoFeedback&()> undoStack) {
  EngineCalls calls;
  // Registers one call. The name is copied into `label` before it is moved into the list, because
  // the closure still needs it to label the CallArgs it builds for each invocation.
  auto add = [&calls, actions](std::string name,
                               std::function<json::value(TaskActions&, const CallArgs&, const json::object&)> run) {
    std::string label = name;
    calls.push_back({std::move(name), [label, run, actions](const json::object& args) {
                       return run(actions(), CallArgs(label, args), args);
                     }});
  };

  // "parsed" is a task that the caller has already parsed; context and overrides are both optional
  // objects.
  add("tasks.createFromParsed", [](TaskActions& x, const CallArgs& a, const json::object&) {
    ParsedTask parsed = parsedTaskFromJson(a.object("parsed"));
    return idOrNull(x.createFromParsed(parsed, contextFrom(a, a.optionalObject("context")),
                                       overridesFrom(a.optionalObject("overrides"))));
  });
  // literalRanges marks stretches of the text that the parser must leave as plain words.
  add("tasks.createFromText", [](TaskActions& x, const CallArgs& a, const json::object& args) {
    return idOrNull(x.createFromText(a.text("text"), contextFrom(a, a.optionalObject("context")),
                                     overridesFrom(a.optionalObject("overrides")), literalRanges(a, args)));
  });
  // Parses only and creates nothing; the reply is the parser's result as JSON.
  add("tasks.parse", [](TaskActions& x, const CallArgs& a, const json::object& args) -> json::value {
    return quick_add::toJson(quick_add::parse(a.text("text"), x.parserContext(literalRanges(a, args))));
  });
  // When the text holds no date, the reply is a null date shown as an em dash. Otherwise the text
  // is a return arrow followed by the action's relative wording of the found date.
  add("dates.preview", [](TaskActions& x, const CallArgs& a, const json::object&) -> json::value {
    quick_add::Result r = quick_add::parse(a.text("text"), x.parserContext());
    if (!r.dueDate) return json::object{{"date", nullptr}, {"text", "\u2014"}};
    return json::object{{"date", *r.dueDate}, {"text", "\u21B5 " + x.relativeDate(*r.dueDate)}};
  });
  // {"count": n} when the action returns a number, JSON null when it returns nothing.
  add("tasks.copyToDates", [](TaskActions& x, const CallArgs& a, const json::object&) -> json::value {
    auto n = x.copyToDates(a.text("id"), a.texts("dates"));
    return n ? json::value(json::object{{"count", *n}}) : json::value(nullptr);
  });
  add("tasks.duplicate", [](TaskActions& x, const CallArgs& a, const json::object&) { return idOrNull(x.duplicate(a.text("id"))); });
  add("tasks.createFromNote",
      [](TaskActions& x, const CallArgs& a, const json::object&) { return idOrNull(x.createFromNote(a.text("noteId"))); });
  // A completion that took effect answers with the sound field from the action's result; "silent"
  // defaults to false.
  add("tasks.complete", [](TaskActions& x, const CallArgs& a, const json::object&) -> json::value {
    auto r = x.complete(a.text("id"), CompleteOptions{a.flag("silent", false)});
    return r ? json::value(json::object{{"sound", r->sound}}) : json::value(nullptr);
  });
  add("tasks.completeMany", [](TaskActions& x, const CallArgs& a, const json::object&) -> json::value {
    auto n = x.completeMany(a.texts("ids"));
    return n ? json::value(json::object{{"count", *n}}) : json::value(nullptr);
  });
  add("tasks.reopen", [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.reopen(a.text("id"))); });
  add("tasks.remove", [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.remove(a.text("id"))); });
  // Same reply shape as completeMany: a count, or null when the action returns nothing.
  add("tasks.removeMany", [](TaskActions& x, const CallArgs& a, const json::object&) -> json::value {
    auto n = x.removeMany(a.texts("ids"));
    return n ? json::value(json::object{{"count", *n}}) : json::value(nullptr);
  });
  add("tasks.restore", [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.restore(a.text("id"))); });
  // A missing or null "date" passes no date to the action.
  add("tasks.reschedule", [](TaskActions& x, const CallArgs& a, const json::object&) {
    return ok(x.reschedule(a.texts("ids"), a.optionalText("date")));
  });
  // "field" names which ordering the move changes; "from" and "to" are positions in the sent
  // "ids".
  add("tasks.reorder", [](TaskActions& x, const CallArgs& a, const json::object&) {
    return ok(x.reorder(a.texts("ids"), index(a, "from"), index(a, "to"), a.text("field")));
  });
  // The priority integer is narrowed to int without a range check here.
  add("tasks.setPriority", [](TaskActions& x, const CallArgs& a, const json::object&) {
    return ok(x.setPriority(a.text("id"), static_cast<int>(a.integer("priority"))));
  });
  add("tasks.setPriorityMany", [](TaskActions& x, const CallArgs& a, const json::object&) {
    return ok(x.setPriorityMany(a.texts("ids"), static_cast<int>(a.integer("priority"))));
  });
  add("tasks.setStatus", [](TaskActions& x, const CallArgs& a, const json::object&) {
    // Closing goes through completion (its record, its undo); this only moves between the two
    // active states.
    const std::string status = a.text("status");
    if (status != "open" && status != "in_progress") a.fail("status", "enum");
    return ok(x.setStatus(a.text("id"), status));
  });
  add("tasks.saveFocusTime",
      [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.saveFocusTime(a.text("id"), a.number("ms"))); });
  // An "end" object that recurrenceEndFromJson cannot read fails with "format".
  add("tasks.setRecurrenceEnd", [](TaskActions& x, const CallArgs& a, const json::object&) {
    std::optional<RecurrenceEnd> end = recurrenceEndFromJson(a.object("end"));
    if (!end) a.fail("end", "format");
    return ok(x.setRecurrenceEnd(a.text("id"), *end));
  });
  add("tasks.resumeRecurrence", [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.resumeRecurrence(a.text("id"))); });
  // The patch object is passed to the action unchanged.
  add("tasks.update", [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.update(a.text("id"), a.object("patch"))); });
  add("tasks.move", [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.move(a.text("id"), a.optionalText("projectId"))); });
  add("tasks.moveToSection", [](TaskActions& x, const CallArgs& a, const json::object&) {
    // A drop between two rows of the section sends its rows and the index it landed at.
    if (a.has("ids")) return ok(x.moveToSection(a.text("id"), a.optionalText("sectionId"), a.texts("ids"), index(a, "to")));
    return ok(x.moveToSection(a.text("id"), a.optionalText("sectionId")));
  });
  add("tasks.addTag", [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.addTag(a.text("id"), a.text("name"))); });
  add("tasks.removeTag", [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.removeTag(a.text("id"), a.text("tagId"))); });
  // "items" must be an array of objects, each with "type" and "id"; a missing key fails with
  // "required" and any other non-array with "type". The whole list is restored in one action.
  add("trash.restore", [](TaskActions& x, const CallArgs& a, const json::object& args) {
    std::vector<TrashItem> items;
    const json::value* list = args.if_contains("items");
    if (list == nullptr || !list->is_array()) a.fail("items", list == nullptr ? "required" : "type");
    for (const json::value& item : list->get_array()) {
      if (!item.is_object()) a.fail("items", "type");
      CallArgs entry("trash.restore", item.get_object());
      items.push_back(TrashItem{trashType(a, entry.text("type")), entry.text("id")});
    }
    return ok(x.restoreFromTrash(items));
  });

  // A project made without a "color" gets "ocean".
  add("projects.create", [](TaskActions& x, const CallArgs& a, const json::object&) {
    return idOrNull(x.createProject(a.text("name"), a.optionalText("color").value_or("ocean")));
  });
  add("projects.rename", [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.renameProject(a.text("id"), a.text("name"))); });
  add("projects.setColor",
      [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.setProjectColor(a.text("id"), a.text("color"))); });
  add("projects.setDescription", [](TaskActions& x, const CallArgs& a, const json::object&) {
    return ok(x.setProjectDescription(a.text("id"), a.text("description")));
  });
  add("projects.archive", [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.archiveProject(a.text("id"))); });
  add("projects.unarchive", [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.unarchiveProject(a.text("id"))); });
  add("projects.remove", [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.deleteProject(a.text("id"))); });
  add("projects.reorder", [](TaskActions& x, const CallArgs& a, const json::object&) {
    return ok(x.reorderProjects(a.texts("ids"), index(a, "from"), index(a, "to")));
  });
  add("projects.setNoSectionName",
      [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.setNoSectionName(a.text("id"), a.text("name"))); });
  add("sections.create",
      [](TaskActions& x, const CallArgs& a, const json::object&) { return idOrNull(x.createSection(a.text("projectId"), a.text("name"))); });
  add("sections.rename", [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.renameSection(a.text("id"), a.text("name"))); });
  add("sections.remove", [](TaskActions& x, const CallArgs& a, const json::object&) { return ok(x.deleteSection(a.text("id"))); });

  // Undo calls are added directly, without `add`, because they use the undo stack and not
  // TaskActions.
  calls.push_back({"undo.last", [undoStack](const json::object&) -> json::value {
                     return json::object{{"ran", undoStack().undoLast()}};
                   }});
  // A step of zero or less answers ran false without touching the stack; only positive steps are
  // converted to unsigned and undone.
  calls.push_back({"undo.run", [undoStack](const json::object& args) -> json::value {
                     std::int64_t step = CallArgs("undo.run", args).integer("step");
                     return json::object{{"ran", step > 0 && undoStack().undo(static_cast<std::uint64_t>(step))}};
                   }});
  return calls;
}

// The fixed LiveQueries is wrapped in a getter that always returns it, never null.
EngineCalls viewSettingCalls(LiveQueries& queries, PreferencesStore& preferences, LocalKeyStore& keys) {
  return viewSettingCalls([&queries]() -> LiveQueries* { return &queries; }, preferences, keys);
}

// Preferences and local keys are captured by reference, so both must outlive the returned calls.
EngineCalls viewSettingCalls(std::function<LiveQueries*()> queriesOf, PreferencesStore& preferences, LocalKeyStore& keys) {
  EngineCalls calls;
  calls.push_back({"views.setSort", [&preferences](const json::object& args) -> json::value {
                     CallArgs a("views.setSort", args);
                     // A missing "sort" passes no sort for that key.
                     preferences.setSort(a.text("key"), a.optionalText("sort"));
                     return ok(true);
                   }});
  // Only keys starting with "section." or "no-section." are accepted. For example "section.abc"
  // passes, while "project.abc" fails with "format". "collapsed" defaults to true.
  calls.push_back({"views.setGroupCollapsed", [queriesOf, &keys](const json::object& args) -> json::value {
                     CallArgs a("views.setGroupCollapsed", args);
                     std::string key = a.text("key");
                     if (!key.starts_with("section.") && !key.starts_with("no-section.")) a.fail("key", "format");
                     setGroupCollapsed(keys, key, a.flag("collapsed", true));
                     // The getter may return null; when there is no LiveQueries, the key is still
                     // stored but no query is told.
                     if (LiveQueries* queries = queriesOf()) queries->localKeysChanged();
                     return ok(true);
                   }});
  calls.push_back({"views.setSubtasksCollapsed", [queriesOf, &keys](const json::object& args) -> json::value {
                     CallArgs a("views.setSubtasksCollapsed", args);
                     // After storing, live queries are told that local keys changed, as for group
                     // collapse.
                     setSubtasksCollapsed(keys, a.text("taskId"), a.flag("collapsed", true));
                     if (LiveQueries* queries = queriesOf()) queries->localKeysChanged();
                     return ok(true);
                   }});
  calls.push_back({"views.setProjectKeepCompleted", [&preferences](const json::object& args) -> json::value {
                     CallArgs a("views.setProjectKeepCompleted", args);
                     // "keep" defaults to false, so leaving the flag out turns keeping completed
                     // tasks off.
                     preferences.setProjectKeepCompleted(a.text("projectId"), a.flag("keep", false));
                     return ok(true);
                   }});
  calls.push_back({"views.setProjectLayout", [&preferences](const json::object& args) -> json::value {
                     CallArgs a("views.setProjectLayout", args);
                     preferences.setProjectLayout(a.text("projectId"), a.text("layout"));
                     return ok(true);
                   }});
  return calls;
}

// The list order is task actions, view settings, live queries, then the day clock; `push` is moved
// into the live-query calls.
EngineCalls taskPageCalls(TaskPageParts parts,
                          std::function<void(LiveQueries::Handle, const LiveQueries::Result&)> push) {
  EngineCalls all = taskActionCalls(parts.actions, parts.undo);
  // Each group is copied out of the initializer list, which cannot be moved from, and its calls
  // are then moved to the end of `all`.
  for (EngineCalls more : {viewSettingCalls(parts.queries, parts.preferences, parts.keys),
                           liveQueryCalls(parts.queries, std::move(push)), dayClockCalls(parts.clock)}) {
    for (EngineCall& call : more) all.push_back(std::move(call));
  }
  return all;
}

}  // namespace vorsel
