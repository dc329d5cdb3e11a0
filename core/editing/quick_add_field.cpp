// The quick-add field's side of the engine: the parser's context from the store, the chips of a
// parse, and the base context of a place.
#include "editing/editing.h"

#include "dates/dates.h"
#include "i18n/i18n.h"
#include "store/entity_store.h"
#include "tasks/recurrence.h"
#include "views/view_texts.h"

#include <algorithm>
#include <unordered_set>

namespace vorsel {

namespace {

bool archived(const json::object& project) {
  const json::value* v = project.if_contains("archivedAt");
  return v != nullptr && !v->is_null();
}

std::string dateLabel(Locale locale, std::string_view date, std::string_view today, std::size_t extra) {
  std::string label = relativeDateText(locale, date, today);
  if (extra > 0) label += " +" + std::to_string(extra);
  return label;
}

}  // namespace

quick_add::Context parserContext(const EntityStore& store, std::string_view today, std::string_view nowTime,
                                 Locale locale) {
  quick_add::Context c;
  c.today = std::string(today);
  c.nowTime = std::string(nowTime);
  c.locale = std::string(localeCode(locale));
  for (const Record& tag : store.all(EntityType::Tag)) {
    if (!isLive(tag)) continue;
    c.tags.push_back({std::string(textOr(*tag, "id")), std::string(textOr(*tag, "name"))});
  }
  std::unordered_set<std::string> open;
  for (const Record& project : store.all(EntityType::Project)) {
    if (!isLive(project) || archived(*project) || textOr(*project, "kind", "project") != "project") continue;
    std::string id(textOr(*project, "id"));
    c.projects.push_back({id, std::string(textOr(*project, "name")), std::string(textOr(*project, "color"))});
    open.insert(std::move(id));
  }
  for (const Record& section : store.all(EntityType::Section)) {
    if (!isLive(section)) continue;
    std::string projectId(textOr(*section, "projectId"));
    if (!open.contains(projectId)) continue;
    c.sections.push_back({std::string(textOr(*section, "id")), std::move(projectId), std::string(textOr(*section, "name"))});
  }
  return c;
}

std::vector<QuickAddChip> quickAddChips(const quick_add::Result& result, Locale locale, std::string_view today,
                                        const EntityStore* store) {
  using quick_add::ValueKind;
  std::vector<QuickAddChip> chips;
  chips.reserve(result.spans.size());
  for (const quick_add::Span& span : result.spans) {
    const quick_add::TokenValue& v = span.value;
    QuickAddChip chip;
    chip.start = span.start;
    chip.end = span.end;
    switch (v.kind) {
      case ValueKind::Date:
        chip.kind = "date";
        chip.label = dateLabel(locale, v.date, today, v.extra.size());
        break;
      case ValueKind::Time:
        chip.kind = "time";
        // The time as the task gets it: an hour the parser read as the evening shows as such.
        chip.label = formatTimeOfDay(locale, result.dueTime.value_or(v.time));
        break;
      case ValueKind::DateTime:
        chip.kind = "datetime";
        chip.label = relativeDateText(locale, v.date, today) + ", " + formatTimeOfDay(locale, result.dueTime.value_or(v.time));
        break;
      case ValueKind::Recurrence: {
        chip.kind = "recurrence";
        auto mode = parseRecurrenceMode(v.mode).value_or(RecurrenceMode::Schedule);
        chip.label = recurrenceText(v.rule, mode, I18n(locale)).value_or(v.rule);
        break;
      }
      case ValueKind::Priority:
        chip.kind = "priority";
        chip.label = "P" + std::to_string(v.priority);
        break;
      case ValueKind::Tag:
        chip.kind = "tag";
        chip.label = "#" + v.name;
        break;
      case ValueKind::Project: {
        chip.kind = "project";
        chip.label = v.name;
        if (v.sectionId) {
          Record section = store != nullptr ? store->get(EntityType::Section, *v.sectionId) : nullptr;
          const std::size_t slash = span.text.find('/');
          if (section) {
            chip.label += " / " + std::string(textOr(*section, "name"));
          } else if (slash != std::string::npos) {
            chip.label += " / " + span.text.substr(slash + 1);
          }
        }
        break;
      }
      case ValueKind::Duration:
        chip.kind = "duration";
        chip.label = formatDuration(locale, v.minutes);
        break;
    }
    chips.push_back(std::move(chip));
  }
  return chips;
}

ParsedTask parsedTaskOf(const quick_add::Result& result) { return parsedTaskFromJson(quick_add::toJson(result)); }

CreateContext baseCreateContext(const json::object& place, std::string_view today) {
  CallArgs a("quickAdd.create", place);
  CreateContext c;
  bool undated = a.flag("undated", false);
  if (const json::object* defaults = a.optionalObject("defaults")) {
    CallArgs d("quickAdd.create", *defaults);
    c.projectId = d.optionalText("projectId");
    c.sectionId = d.optionalText("sectionId");
    c.parentId = d.optionalText("parentId");
    c.dueDate = d.optionalText("dueDate");
    c.pinDate = d.flag("pinDate", false);
    if (c.dueDate && !isValidDate(*c.dueDate)) d.fail("dueDate", "format");
  }
  if (!c.parentId && !undated && !c.dueDate) c.dueDate = std::string(today);
  return c;
}

}  // namespace vorsel
