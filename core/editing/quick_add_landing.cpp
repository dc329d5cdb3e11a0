// Where a task typed into a quick-add field went when the page it was typed on does not list it: a
// task typed on Today for next week, or in a project's field with "@" naming another project.
#include "editing/editing.h"

#include "dates/dates.h"
#include "store/entity_store.h"
#include "views/view_texts.h"

namespace vorsel {

namespace {

constexpr int kUpcomingDays = 14;

// Whether the page `view` lists a top-level task with this due date (empty: none) and project.
bool pageLists(std::string_view view, std::string_view due, std::string_view projectId, std::string_view today) {
  if (view == "today") return !due.empty() && due <= today;
  if (view == "upcoming") return !due.empty() && due > today && due <= addDays(today, kUpcomingDays);
  if (view == "inbox") return due.empty() && projectId.empty();
  if (view.starts_with("project:")) return projectId == view.substr(8);
  if (view.starts_with("calendar:")) {
    // "calendar:" + first day + ":" + last day of the grid on screen.
    const std::string_view range = view.substr(9);
    const std::size_t colon = range.find(':');
    if (colon == std::string_view::npos) return true;
    return !due.empty() && due >= range.substr(0, colon) && due <= range.substr(colon + 1);
  }
  return true;
}

}  // namespace

json::value quickAddLanding(const EntityStore& store, std::string_view taskId, std::string_view view, std::string_view today,
                            Locale locale) {
  Record task = store.get(EntityType::Task, taskId);
  if (!task || view.empty() || textOf(*task, "parentId")) return nullptr;
  const std::string_view due = textOf(*task, "dueDate").value_or("");
  const std::string_view projectId = textOf(*task, "projectId").value_or("");
  if (pageLists(view, due, projectId, today)) return nullptr;

  std::string message;
  std::string route;
  Record project = projectId.empty() ? nullptr : store.get(EntityType::Project, projectId);
  if (project && isLive(project)) {
    message = t(locale, "taskPages.addedTo", {{"place", textOr(*project, "name")}});
    route = "/projects/" + std::string(projectId);
  } else if (!due.empty()) {
    std::string when = relativeDateText(locale, due, today);
    if (auto time = textOf(*task, "dueTime")) when += ' ' + formatTimeOfDay(locale, *time);
    message = t(locale, "taskPages.addedOn", {{"date", when}});
    route = due <= today ? "/today" : due <= addDays(today, kUpcomingDays) ? "/upcoming" : "/calendar";
  } else {
    message = t(locale, "taskPages.addedTo", {{"place", t(locale, "nav.inbox")}});
    route = "/inbox";
  }
  return json::object{{"message", message}, {"route", route}, {"action", t(locale, "taskPages.open")}};
}

}  // namespace vorsel
