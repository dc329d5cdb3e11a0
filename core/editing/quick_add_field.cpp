// The quick-add field's side of the engine: the chips of a parse and the base context of a place.
#include "editing/editing.h"

#include "dates/dates.h"
#include "i18n/i18n.h"
#include "store/entity_store.h"
#include "tasks/recurrence.h"
#include "views/view_texts.h"


namespace vorsel {

namespace {

// Builds the date label by appending the count of extra dates to the relative date text, so a date
// with two extra dates reads as the relative text followed by " +2"; with no extra dates it is the
// relative text alone.
std::string dateLabel(Locale locale, std::string_view date, std::string_view today, std::size_t extra) {
  std::string label = relativeDateText(locale, date, today);
  if (extra > 0) label += " +" + std::to_string(extra);
  return label;
}

}  // namespace

// Turns each parsed span into one chip, in span order, copying the span's start and end so the
// field can mark the typed text; the kind is a fixed word per value kind and the label is locale
// text. The store may be null, and then a section label falls back to the typed text.
std::vector<QuickAddChip> quickAddChips(const quick_add::Result& result, Locale locale, std::string_view today,
                                        const EntityStore* store) {
  using quick_add::ValueKind;
  std::vector<QuickAddChip> chips;
  // There is exactly one chip per span, so the vector never grows past this reservation.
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
        // Takes the result's time over the span's own time, as the Time case does, so a
        // date-and-time chip and the task agree on the hour.
        chip.label = relativeDateText(locale, v.date, today) + ", " + formatTimeOfDay(locale, result.dueTime.value_or(v.time));
        break;
      case ValueKind::Recurrence: {
        chip.kind = "recurrence";
        // An unreadable mode falls back to Schedule, and a rule that has no text in words shows as
        // the raw rule string.
        auto mode = parseRecurrenceMode(v.mode).value_or(RecurrenceMode::Schedule);
        chip.label = recurrenceText(v.rule, mode, I18n(locale)).value_or(v.rule);
        break;
      }
      case ValueKind::Priority:
        chip.kind = "priority";
        // The number is shown after a "P", so priority 1 reads "P1".
        chip.label = "P" + std::to_string(v.priority);
        break;
      case ValueKind::Tag:
        chip.kind = "tag";
        chip.label = "#" + v.name;
        break;
      case ValueKind::Project: {
        chip.kind = "project";
        chip.label = v.name;
        // A section is added only when the parse matched a section id. The stored section's name
        // wins; if the store is null or has no such record, the label uses the span text after its
        // first '/'. For example, name "Work" with span text "Work/Errands" gives "Work /
        // Errands".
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

// Reads the place object under the call name "quickAdd.create", so its errors report against that
// call. The defaults object is optional and supplies the project, section, parent, due date and
// pin flag.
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
    // The due date is checked only after every field has been read, and only when one was given.
    if (c.dueDate && !isValidDate(*c.dueDate)) d.fail("dueDate", "format");
  }
  // A new task is dated today unless it has a parent, the place is marked undated, or the defaults
  // gave a date. For example, an empty place gives today, and {"undated": true} gives no date.
  if (!c.parentId && !undated && !c.dueDate) c.dueDate = std::string(today);
  return c;
}

// Builds the JSON preview of a parse. Every key is always present and holds null when the parse
// lacks that value; "repeats" is only a flag, and the rule itself is not sent.
json::object quickAddValues(const quick_add::Result& r, Locale locale, std::string_view today,
                            const std::optional<std::string>& projectName) {
  auto textOrNull = [](const std::optional<std::string>& text) { return text ? json::value(*text) : json::value(nullptr); };
  std::optional<std::string> dateText;
  if (r.dueDate) {
    dateText = relativeDateText(locale, *r.dueDate, today);
    // This matches the date chip's label, so three extra dates add " +3".
    if (!r.extraDates.empty()) *dateText += " +" + std::to_string(r.extraDates.size());
  }
  json::array extra;
  for (const std::string& d : r.extraDates) extra.emplace_back(d);
  return json::object{
      {"dueDate", textOrNull(r.dueDate)},
      {"dateText", textOrNull(dateText)},
      {"dueTime", textOrNull(r.dueTime)},
      {"timeText", r.dueTime ? json::value(formatTimeOfDay(locale, *r.dueTime)) : json::value(nullptr)},
      {"priority", r.priority ? json::value(*r.priority) : json::value(nullptr)},
      {"projectId", textOrNull(r.projectId)},
      {"projectName", textOrNull(projectName)},
      {"durationMin", r.durationMin ? json::value(*r.durationMin) : json::value(nullptr)},
      {"durationText", r.durationMin ? json::value(formatDuration(locale, *r.durationMin)) : json::value(nullptr)},
      {"repeats", r.recurrence.has_value()},
      {"extraDates", std::move(extra)}};
}

}  // namespace vorsel
