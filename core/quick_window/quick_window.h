// The quick-add window's engine side. The quick window holds no account: the main window sends it
// the entities its parser needs ("vorsel://quick-context"), which are kept here in a small store of
// their own, and every keystroke is read against that store. The main window's side answers the
// window's requests from the replica.
#pragma once

#include "i18n/i18n.h"
#include "live/engine_calls.h"
#include "model/record.h"
#include "tasks/quick_add_parser.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class EntityStore;

// The entity list the main window sends: {type, entity} for every live project, section and tag,
// then every live task with a due date and status `open`.
json::array quickContextList(const EntityStore& store);

// The quick window's own store: exactly the entities of the last list received.
class QuickWindowStore {
 public:
  // Makes the store equal to `entities` (a list of {type, entity}); items of other types or without
  // an id are skipped. Throws VALIDATION_ERROR when `entities` is not a list of objects.
  void replace(const json::array& entities);

  // What the parser knows from the store, for `today` (a Date), `nowTime` ("HH:mm") and `locale`.
  quick_add::Context parserContext(std::string today, std::string nowTime, Locale locale) const;

  std::size_t size() const { return records_.size(); }

 private:
  std::map<std::string, Record> records_;  // by entity key "type:id"
};

// One chip of the quick window's status line.
struct QuickWindowChip {
  std::string kind;  // date, time, recurrence, duration, priority, tag
  std::string label;
};

// The chips under the entry, in their fixed order: the due date as a relative label, the due time,
// the repetition as typed, the duration, the priority as marks ("!!!" for the highest), the tags.
std::vector<QuickWindowChip> quickWindowChips(const quick_add::Result& result, Locale locale, std::string_view today);

// The quick window's calls, which need no account:
//   "quickWindow.context" {entities} → {count, projects: [{id, name, color}]}: replaces the store and
//   answers the projects a task can go to, in their order;
//   "quickWindow.parse" {text} → {title, chips: [{kind, label}], values}: `values` as the quick-add
//   field's, the form's starting values, with today as the date when the text gives none.
struct QuickWindowEnvironment {
  std::shared_ptr<QuickWindowStore> store;
  std::function<Locale()> locale;
  // The local date and time of day now ("YYYY-MM-DD", "HH:mm").
  std::function<std::string()> today;
  std::function<std::string()> nowTime;
};
EngineCalls quickWindowCalls(QuickWindowEnvironment environment);

// The main window's side: "quickAdd.windowContext" {} → {entities}, the list above from the replica.
EngineCalls quickWindowContextCalls(std::function<const EntityStore&()> store);

}  // namespace vorsel
