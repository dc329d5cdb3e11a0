/*
 * Serves the quick-add window from both sides: the main window flattens its replica into a {type,
 * entity} list through `quickContextList`, and the quick window loads that list into its own
 * `QuickWindowStore` through "quickWindow.context". Each "quickWindow.parse" call then builds a
 * fresh parser context from that store, runs `quick_add::parse`, and turns the result into chips
 * and starting form values. Both quick-window calls share one environment, so a parse sees
 * whatever the last context call stored, and nothing before the first one arrives.
 */
#include "quick_window/quick_window.h"

#include "editing/editing.h"
#include "model/entity_types.h"
#include "model/errors.h"
#include "store/entity_store.h"
#include "store/ordering_keys.h"
#include "views/view_texts.h"

#include <algorithm>
#include <utility>

namespace vorsel {

namespace {

// Only these types survive `replace`; tasks are kept and counted by `size`, though `parserContext`
// ignores them.
constexpr EntityType kContextTypes[] = {EntityType::Project, EntityType::Section, EntityType::Tag, EntityType::Task};

bool isContextType(EntityType type) {
  return std::find(std::begin(kContextTypes), std::end(kContextTypes), type) != std::end(kContextTypes);
}

// The same {type, entity} shape that `replace` reads back, with the record's object as `entity`.
json::object item(EntityType type, const Record& record) {
  return json::object{{"type", entityTypeName(type)}, {"entity", *record}};
}

}  // namespace

// Order is all projects, then sections, then tags, each in store order, then the tasks.
json::array quickContextList(const EntityStore& store) {
  json::array out;
  for (EntityType type : {EntityType::Project, EntityType::Section, EntityType::Tag}) {
    for (const Record& r : store.all(type))
      if (isLive(r)) out.push_back(item(type, r));
  }
  for (const Record& task : store.all(EntityType::Task)) {
    // A task needs a text `dueDate` and status exactly "open", so `in_progress` tasks are not
    // sent.
    if (!isLive(task) || !textOf(*task, "dueDate") || textOr(*task, "status") != "open") continue;
    out.push_back(item(EntityType::Task, task));
  }
  return out;
}

void QuickWindowStore::replace(const json::array& entities) {
  // The new map is built on the side, so an item that is not an object throws before `records_` is
  // touched and the previous store stays whole.
  std::map<std::string, Record> next;
  for (const json::value& v : entities) {
    if (!v.is_object()) throw VorselError(codes::kValidation, "entities must be objects", {{"entities", "type"}});
    const json::object& o = v.get_object();
    const json::value* type = o.if_contains("type");
    const json::value* entity = o.if_contains("entity");
    // An object item with a bad `type` or `entity` is skipped rather than failing the list.
    if (!type || !type->is_string() || !entity || !entity->is_object()) continue;
    auto parsed = parseEntityType(type->get_string());
    if (!parsed || !isContextType(*parsed)) continue;
    auto id = textOf(entity->get_object(), "id");
    if (!id) continue;
    // A repeated type and id keeps the later entry.
    next[entityKey(*parsed, *id)] = makeRecord(entity->get_object());
  }
  // Everything not in the list goes; everything in it is put in or replaced, in one step.
  records_ = std::move(next);
}

quick_add::Context QuickWindowStore::parserContext(std::string today, std::string nowTime, Locale locale) const {
  quick_add::Context c;
  c.today = std::move(today);
  c.nowTime = std::move(nowTime);
  c.locale = std::string(localeCode(locale));
  std::vector<Record> projects;
  for (const auto& [key, record] : records_) {
    if (!isLive(record)) continue;
    // The type is the key's prefix before the first ':', e.g. "project:p1" gives "project".
    auto type = parseEntityType(std::string_view(key).substr(0, key.find(':')));
    if (!type) continue;
    const json::object& r = *record;
    switch (*type) {
      case EntityType::Tag:
        c.tags.push_back({std::string(textOr(r, "id")), std::string(textOr(r, "name"))});
        break;
      case EntityType::Project: {
        const json::value* archived = r.if_contains("archivedAt");
        // Areas and archived projects cannot take a task; an `archivedAt` that is present but null
        // still counts as not archived.
        if (textOr(r, "kind") == "area" || (archived && !archived->is_null())) break;
        projects.push_back(record);
        break;
      }
      case EntityType::Section:
        c.sections.push_back({std::string(textOr(r, "id")), std::string(textOr(r, "projectId")), std::string(textOr(r, "name"))});
        break;
      default:
        break;
    }
  }
  // The map iterates by key text, so projects are re-sorted by their ordering key to appear in
  // list order.
  std::sort(projects.begin(), projects.end(), [](const Record& a, const Record& b) { return compareByKey(a, b) < 0; });
  for (const Record& p : projects)
    c.projects.push_back({std::string(textOr(*p, "id")), std::string(textOr(*p, "name")), std::string(textOr(*p, "color"))});
  return c;
}

std::vector<QuickWindowChip> quickWindowChips(const quick_add::Result& result, Locale locale, std::string_view today) {
  std::vector<QuickWindowChip> chips;
  if (result.dueDate) chips.push_back({"date", relativeDateText(locale, *result.dueDate, today)});
  if (result.dueTime) chips.push_back({"time", formatTimeOfDay(locale, *result.dueTime)});
  // One chip for each recurrence span, so a recurrence with no matching span shows no chip.
  if (result.recurrence) {
    // The repetition as the user wrote it.
    for (const quick_add::Span& s : result.spans)
      if (s.value.kind == quick_add::ValueKind::Recurrence) chips.push_back({"recurrence", s.text});
  }
  if (result.durationMin) chips.push_back({"duration", formatDuration(locale, *result.durationMin)});
  // Priority 1 gives "!!!", 2 gives "!!", 3 gives "!"; any other value gives no chip.
  if (result.priority && *result.priority >= 1 && *result.priority <= 3)
    chips.push_back({"priority", std::string(static_cast<std::size_t>(4 - *result.priority), '!')});
  for (const quick_add::ResultTag& tag : result.tags) chips.push_back({"tag", "#" + tag.name});
  return chips;
}

EngineCalls quickWindowCalls(QuickWindowEnvironment environment) {
  // The environment is moved into a shared pointer so both call closures hold the same store and
  // functions.
  auto env = std::make_shared<QuickWindowEnvironment>(std::move(environment));
  EngineCalls calls;
  calls.push_back({"quickWindow.context", [env](const json::object& args) -> json::value {
                     CallArgs a("quickWindow.context", args);
                     const json::value* entities = args.if_contains("entities");
                     if (!entities || !entities->is_array()) a.fail("entities", "type");
                     env->store->replace(entities->get_array());
                     // The projects a task can be put in, for the form under the entry.
                     json::array projects;
                     // With no locale function, Russian is used.
                     const Locale locale = env->locale ? env->locale() : Locale::Ru;
                     for (const quick_add::ContextProject& p : env->store->parserContext(env->today(), env->nowTime(), locale).projects)
                       projects.push_back(json::object{{"id", p.id}, {"name", p.name}, {"color", p.color.empty() ? json::value(nullptr) : json::value(p.color)}});
                     // `count` is the whole store after the replace, tasks included.
                     return json::object{{"count", env->store->size()}, {"projects", std::move(projects)}};
                   }});
  calls.push_back({"quickWindow.parse", [env](const json::object& args) -> json::value {
                     const std::string text = CallArgs("quickWindow.parse", args).text("text");
                     const Locale locale = env->locale ? env->locale() : Locale::Ru;
                     const std::string today = env->today();
                     const quick_add::Context context = env->store->parserContext(today, env->nowTime(), locale);
                     const quick_add::Result r = quick_add::parse(text, context);
                     json::array chips;
                     for (const QuickWindowChip& c : quickWindowChips(r, locale, today))
                       chips.push_back(json::object{{"kind", c.kind}, {"label", c.label}});
                     std::optional<std::string> projectName;
                     // `projectName` stays empty when the parsed project id is not among the
                     // context's projects.
                     for (const quick_add::ContextProject& p : context.projects)
                       if (r.projectId && p.id == *r.projectId) projectName = p.name;
                     // A task typed here without a date is for today, which the form shows.
                     json::object values = quickAddValues(r, locale, today, projectName);
                     // Only `values` gets today; the chips still show no date chip, because they
                     // come from the parse result.
                     if (!r.dueDate) {
                       values["dueDate"] = today;
                       values["dateText"] = relativeDateText(locale, today, today);
                     }
                     return json::object{{"title", r.title}, {"chips", std::move(chips)}, {"values", std::move(values)}};
                   }});
  return calls;
}

EngineCalls quickWindowContextCalls(std::function<const EntityStore&()> store) {
  // `store` is called on each request, so the list reflects the replica at that moment.
  return {{"quickAdd.windowContext", [store = std::move(store)](const json::object&) -> json::value {
             return json::object{{"entities", quickContextList(store())}};
           }}};
}

}  // namespace vorsel
