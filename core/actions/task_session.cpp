/*
 * Builds one account's task session. It checks the required pieces, wires the undo feedback and
 * the action set over the replica, and defines the task and editing live queries. It then gathers
 * the engine calls into one name-keyed table, which `call` and `has` look up. Members are created
 * in order because each needs the one before: the action set takes the feedback, and the editing
 * calls take the action set and the replica's store.
 */
#include "actions/task_session.h"

#include "actions/action_calls.h"
#include "clock/clock.h"
#include "clock/day_clock.h"
#include "editing/editing.h"
#include "prefs/local_keys.h"
#include "prefs/locale.h"
#include "prefs/preferences.h"
#include "replica/replica.h"
#include "tasks/quick_add_parser.h"
#include "views/task_queries.h"

#include <stdexcept>

namespace vorsel {

namespace {

// Every call a session answers; a test checks that this list and the sessions' tables agree.
const std::vector<std::string> kCallNames = {
    // Task actions.
    "tasks.createFromParsed", "tasks.copyToDates", "tasks.duplicate", "tasks.createFromNote", "tasks.complete",
    "tasks.completeMany", "tasks.reopen", "tasks.remove", "tasks.removeMany", "tasks.restore", "tasks.reschedule",
    "tasks.reorder", "tasks.setPriority", "tasks.setPriorityMany", "tasks.setStatus", "tasks.saveFocusTime",
    "tasks.setRecurrenceEnd", "tasks.resumeRecurrence", "tasks.update", "tasks.move", "tasks.moveToSection",
    "tasks.addTag", "tasks.removeTag", "trash.restore", "projects.create", "projects.rename", "projects.setColor",
    "projects.setDescription", "projects.archive", "projects.remove", "projects.setNoSectionName",
    "projects.reorder", "sections.create", "sections.rename", "sections.remove", "undo.last", "undo.run",
    // View settings.
    "views.setSort", "views.setGroupCollapsed", "views.setSubtasksCollapsed", "views.setProjectKeepCompleted",
    "views.setProjectLayout",
    // Queries run once.
    "query.run",
    // The parser as it is, with a context the caller gives.
    "parser.parse",
    // Editors.
    "quickAdd.parse", "quickAdd.create", "quickAdd.createMany", "quickAdd.pasteQuestion", "quickAdd.choices",
    "dates.read", "inputs.time", "inputs.duration", "tasks.setTime", "tasks.setRepeatText", "tasks.removeRepeat",
    "tasks.setEnd", "tasks.addReminder", "tasks.removeReminder"};

}  // namespace

TaskSession::TaskSession(TaskSessionOptions options) : options_(std::move(options)) {
  // The loop, replica and day clock are dereferenced below, so a session without them fails here
  // at once.
  if (!options_.loop || !options_.replica || !options_.dayClock)
    throw std::invalid_argument("a task session needs a loop, a replica and a day clock");
  LocaleStore* locale = options_.locale;
  // The store is asked at every use, so a language change reaches the next toast and action; with
  // no store the language is Russian.
  auto currentLocale = [locale] { return locale ? locale->resolveLocale() : Locale::Ru; };
  feedback_ = std::make_unique<UndoFeedback>(
      [this](const Toast& toast) {
        if (options_.toast) options_.toast(toast);
      },
      currentLocale);
  actions_ = std::make_unique<TaskActions>(*options_.replica, *options_.dayClock, *feedback_, currentLocale);
  LiveEnvironment initial;
  initial.locale = currentLocale();
  initial.timeZone = options_.dayClock->timeZone();
  queries_ = std::make_unique<LiveQueries>(
      *options_.loop, options_.replica->store(),
      LiveSources{options_.dayClock, options_.preferences, options_.locale, options_.localKeys}, initial);
  defineTaskQueries(*queries_);
  defineEditingQueries(*queries_);

  // `emplace` keeps the first entry under a name, so a later list naming the same call does not
  // replace an earlier one.
  auto take = [this](EngineCalls list) {
    for (EngineCall& c : list) calls_.emplace(c.name, std::move(c.run));
  };
  take(taskActionCalls(*actions_, *feedback_));
  // View setting calls are added only when both stores are given; otherwise `has` answers false
  // for those listed names and `call` throws NOT_FOUND.
  if (options_.preferences && options_.localKeys) take(viewSettingCalls(*queries_, *options_.preferences, *options_.localKeys));
  // Only "query.run" is taken from the live query calls; watching stays with the host through
  // `queries()`.
  for (EngineCall& c : liveQueryCalls(*queries_, {}))
    if (c.name == "query.run") calls_.emplace(c.name, std::move(c.run));
  // The parser runs with the context carried in the call's own arguments, not the session's.
  calls_.emplace("parser.parse", [](const json::object& args) { return quick_add::parseCall(args); });
  take(editingCalls(EditingEnvironment{&options_.replica->store(), actions_.get(), options_.dayClock, options_.clock,
                                       currentLocale}));
}

TaskSession::~TaskSession() = default;

json::value TaskSession::call(std::string_view name, const json::object& args) {
  auto it = calls_.find(std::string(name));
  // An unknown name throws NOT_FOUND; failures inside a found call pass to the caller unchanged.
  if (it == calls_.end()) throw VorselError(codes::kNotFound, "unknown call: " + std::string(name));
  return it->second(args);
}

bool TaskSession::has(std::string_view name) const { return calls_.contains(std::string(name)); }

const std::vector<std::string>& TaskSession::callNames() { return kCallNames; }

}  // namespace vorsel
