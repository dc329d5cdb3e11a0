/*
 * Builds the three exports from the entity store. selectTasks gathers live records into inbox and
 * project groups, section groups and task entries, and exportCsv, exportMarkdown and printPage
 * each walk that grouping and append their output to one string. A Writer is made per export. It
 * holds the locale texts and caches the phrases for repeats, statuses and local minutes, so the
 * references its methods return stay valid while it lives. The CSV export takes top-level tasks of
 * every status and writes one flat row per task or subtask. The Markdown and HTML exports take
 * only active top-level tasks and nest their subtasks under them.
 */
#include "clock/day_clock.h"
#include "model/entity_types.h"
#include "model/values.h"
#include "store/entity_store.h"
#include "store/ordering_keys.h"
#include "tasks/recurrence.h"
#include "transfer/transfer.h"

#include <algorithm>
#include <span>
#include <map>
#include <unordered_map>

namespace vorsel::transfer {

namespace {

// Shorthand for textOr with its default, used for every field read in this file.
std::string_view text(const json::object& o, std::string_view key) { return textOr(o, key); }

// A task without a status counts as open and so is active; any status other than open or
// in_progress is not.
bool isActive(const json::object& task) {
  const std::string_view status = text(task, "status");
  return status.empty() || status == "open" || status == "in_progress";
}

// Top-level means the parentId text is empty, so a task without a parent field counts too.
bool isTopLevel(const json::object& task) { return text(task, "parentId").empty(); }

// Manual order: by key, then by id. The keys are read once rather than at every comparison.
void sortByKey(std::vector<Record>& records) {
  struct Keyed {
    std::string_view key;
    std::string_view id;
    Record record;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(records.size());
  for (Record& r : records) keyed.push_back(Keyed{textOr(*r, "sortKey"), textOr(*r, "id"), std::move(r)});
  // Records with equal sortKey fall back to their id, so the order stays fixed even when keys
  // repeat.
  std::sort(keyed.begin(), keyed.end(),
            [](const Keyed& a, const Keyed& b) { return compareKeyThenId(a.key, a.id, b.key, b.id) < 0; });
  // keyed has exactly one slot per record, so the sorted records are written back by index over
  // the same vector.
  for (std::size_t i = 0; i < keyed.size(); ++i) records[i] = std::move(keyed[i].record);
}

// One task as listed, with its live direct subtasks.
struct Entry {
  Record task;
  // Already limited to live children and sorted in manual order; subtasks of any status are kept.
  std::vector<Record> subtasks;
};

struct Group {
  Record section;  // null: the tasks without a section
  std::vector<Entry> entries;
};

struct ProjectGroups {
  Record project;  // null: the inbox
  std::vector<Group> groups;
};

// All keeps top-level tasks of every status (CSV); Active keeps only those isActive accepts
// (Markdown, print). Subtasks are never filtered by status.
enum class Statuses { All, Active };

// The tasks to export as the app shows them: the inbox, then the live projects in manual order; in
// each the tasks without a section (or with one that is gone), then the live sections in manual
// order; empty groups and projects left out.
std::vector<ProjectGroups> selectTasks(const EntityStore& store, Statuses statuses) {
  std::vector<Record> projects;
  for (const Record& p : store.all(EntityType::Project)) {
    if (isLive(p)) projects.push_back(p);
  }
  sortByKey(projects);
  // The null record put first stands for the inbox: its tasks are listed with a null projectId,
  // and it has no sections.
  projects.insert(projects.begin(), nullptr);

  // Collects one level only: live tasks whose parentId is this task's id, in manual order.
  auto subtasksOf = [&](const Record& task) {
    std::vector<Record> children;
    for (Record& child : store.list(EntityType::Task, "parentId", text(*task, "id"))) {
      if (isLive(child)) children.push_back(std::move(child));
    }
    sortByKey(children);
    return children;
  };

  std::vector<ProjectGroups> out;
  for (const Record& project : projects) {
    std::vector<Record> tasks =
        project ? store.list(EntityType::Task, "projectId", text(*project, "id")) : store.list(EntityType::Task, "projectId", nullptr);
    // Subtasks are dropped here because they are listed under their parent, and the status filter
    // applies only to top-level tasks.
    std::erase_if(tasks, [&](const Record& t) {
      return !isLive(t) || !isTopLevel(*t) || (statuses == Statuses::Active && !isActive(*t));
    });
    // A project left with no top-level tasks is skipped before its sections are read, so it never
    // appears even if it has sections.
    if (tasks.empty()) continue;
    sortByKey(tasks);

    ProjectGroups entry;
    entry.project = project;
    std::vector<Record> sections;
    if (project) {
      for (Record& s : store.list(EntityType::Section, "projectId", text(*project, "id"))) {
        if (isLive(s)) sections.push_back(std::move(s));
      }
      sortByKey(sections);
    }
    // Maps a live section's id to its index in entry.groups. Index 0 is the section-less group
    // pushed first, so the sections take indices 1..n in manual order.
    std::unordered_map<std::string_view, std::size_t> groupOf;
    entry.groups.push_back(Group{});
    for (const Record& s : sections) {
      groupOf.emplace(text(*s, "id"), entry.groups.size());
      entry.groups.push_back(Group{s, {}});
    }
    for (const Record& task : tasks) {
      auto found = groupOf.find(text(*task, "sectionId"));
      // A task whose sectionId is empty or names no live section of this project matches no key
      // and lands in group 0.
      Group& group = entry.groups[found == groupOf.end() ? 0 : found->second];
      group.entries.push_back(Entry{task, subtasksOf(task)});
    }
    // Empty groups are erased only after every task is placed, because erasing shifts the indices
    // groupOf holds. With sections A and B and tasks only in B, [none, A, B] becomes [B].
    std::erase_if(entry.groups, [](const Group& g) { return g.entries.empty(); });
    out.push_back(std::move(entry));
  }
  return out;
}

// Texts and values shared by the three formats.
class Writer {
 public:
  // store_ and context_ are kept by reference, so both must outlive the Writer.
  Writer(const EntityStore& store, const ExportContext& context) : store_(store), context_(context), i18n_(context.locale) {}

  std::string t(std::string_view key, TextValues values = {}) const { return i18n_.t(key, values); }
  std::string heading() const { return t("transfer.heading", {{"date", context_.today}}); }

  std::string projectName(const Record& project) const {
    return project ? std::string(text(*project, "name")) : t("transfer.noProject");
  }

  // Live tag names in the task's order.
  std::vector<std::string> tags(const json::object& task) {
    std::vector<std::string> names;
    const json::value* ids = task.if_contains("tagIds");
    // A missing or non-array tagIds gives no names; non-string ids are skipped and tags that are
    // not live are left out, so there can be fewer names than ids.
    if (ids == nullptr || !ids->is_array()) return names;
    for (const json::value& id : ids->get_array()) {
      if (!id.is_string()) continue;
      Record tag = store_.get(EntityType::Tag, std::string_view(id.get_string()));
      if (isLive(tag)) names.emplace_back(text(*tag, "name"));
    }
    return names;
  }

  // The repeat as people read it ("по будням"), empty without one. Most accounts repeat a few rules
  // many times, so each phrase is made once.
  const std::string& repeat(const json::object& task) {
    // Returned by reference for tasks without a rule, so callers get an empty phrase without a
    // cache entry.
    static const std::string kNone;
    const std::string_view rule = text(task, "recurrenceRule");
    if (rule.empty()) return kNone;
    // A missing or unrecognised mode is read as Schedule.
    const RecurrenceMode mode = parseRecurrenceMode(text(task, "recurrenceMode")).value_or(RecurrenceMode::Schedule);
    int used = 0;
    // The count of live completions feeds recurrenceText, so it is part of the cache key, which
    // takes the form rule|mode|count.
    for (const Record& c : store_.list(EntityType::TaskCompletion, "taskId", text(task, "id"))) used += isLive(c) ? 1 : 0;
    std::string key(rule);
    key += '|';
    key += recurrenceModeName(mode);
    key += '|';
    key += std::to_string(used);
    auto found = repeats_.find(key);
    if (found == repeats_.end())
      found = repeats_.emplace(std::move(key), recurrenceText(rule, mode, i18n_, used).value_or(std::string())).first;
    return found->second;
  }

  // "2026-09-14 09:30" in the device's zone, empty when the instant is absent. Tasks made together
  // share their minute, so each minute is put in the zone once.
  const std::string& localMoment(const json::object& task, std::string_view key) {
    static const std::string kNone;
    auto ms = parseTimestamp(text(task, key));
    if (!ms) return kNone;
    // Rounds toward negative infinity, so negative instants also land in the minute that holds
    // them: -1 ms gives minute -1, and 125000 ms gives minute 2.
    const std::int64_t minute = *ms >= 0 ? *ms / 60000 : -((-*ms + 59999) / 60000);
    auto found = moments_.find(minute);
    if (found == moments_.end()) {
      const std::int64_t at = minute * 60000;
      // Only the minute's start (120000 for minute 2) is formatted, so seconds never appear; date
      // and time are joined by one space.
      found = moments_.emplace(minute, localDateAt(at, context_.timeZone) + " " + localTimeAt(at, context_.timeZone)).first;
    }
    return found->second;
  }

  const std::string& status(const json::object& task) {
    std::string_view s = text(task, "status");
    // The same default isActive uses, so a task without a status is shown as open.
    if (s.empty()) s = "open";
    auto found = statuses_.find(s);
    // Cached per raw status; the text comes from the key transfer.status.<status>.
    if (found == statuses_.end()) found = statuses_.emplace(std::string(s), t("transfer.status." + std::string(s))).first;
    return found->second;
  }

  static std::string priority(const json::object& task) {
    const std::int64_t p = integerOf(task, "priority").value_or(0);
    // Only 1 to 3 are printed, for example 2 gives "P2"; 0, a missing value or anything outside
    // that range gives an empty string.
    return p >= 1 && p <= 3 ? "P" + std::to_string(p) : std::string();
  }

  const ExportContext& context() const { return context_; }

 private:
  const EntityStore& store_;
  const ExportContext& context_;
  I18n i18n_;
  std::map<std::string, std::string, std::less<>> repeats_;
  std::map<std::string, std::string, std::less<>> statuses_;
  std::unordered_map<std::int64_t, std::string> moments_;
};

std::string fileName(const ExportContext& context, std::string_view extension) {
  // For example, today "2026-09-14" and ".csv" give "vorsel-2026-09-14.csv".
  return "vorsel-" + context.today + std::string(extension);
}

// ---- CSV ----

constexpr std::string_view kColumns[] = {"task",   "project", "section", "parent",      "status",  "priority", "date",
                                         "time",   "deadline", "repeat", "tags",        "description", "created", "completed"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A cell that starts like a number ("-5 kg") is left alone unless what follows could make it a
// formula after all ("-2+3+cmd|' /C calc'!A0").
bool holdsFormulaSigns(std::string_view rest) {
  // Any of these characters after the leading sign makes the cell count as a formula.
  return rest.find_first_of("=+-*/^&()|!<>") != std::string_view::npos;
}

// Examples: "=A1", "+1" and "@x" count as formulas; "-5 kg" and "- item" do not; "-2+3" and "-x"
// do; a lone "-" does not.
bool runsAsFormula(std::string_view cell) {
  if (cell.empty()) return false;
  switch (cell.front()) {
    case '=':
    case '+':
    case '@':
    case '\t':
    case '\r':
      return true;
    case '-':
      if (cell.size() == 1) return false;
      // After a minus, a space or a digit means the cell starts like a number or a list item, so
      // only a formula sign later makes it a formula.
      if (cell[1] == ' ' || isDigit(cell[1])) return holdsFormulaSigns(cell.substr(1));
      return true;
    default:
      return false;
  }
}

// The apostrophe goes inside the quotes, and only double quotes are doubled: =a,b becomes "'=a,b"
// and say "hi" becomes "say ""hi""". A cell without a quote, comma, semicolon or line break is
// written bare.
void appendCell(std::string& out, std::string_view cell) {
  const bool formula = runsAsFormula(cell);
  const bool quoted = cell.find_first_of("\",;\n\r") != std::string_view::npos;
  if (quoted) out += '"';
  if (formula) out += '\'';
  if (!quoted) {
    out.append(cell);
  } else {
    for (char c : cell) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
}

// The separator goes only between cells, and every row, the header included, ends in CR LF.
void writeRow(std::string& out, std::span<const std::string_view> cells, char separator) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += separator;
    appendCell(out, cells[i]);
  }
  out += "\r\n";
}

// ---- HTML ----

void appendEscaped(std::string& out, std::string_view text) {
  // Escapes the characters that could end text or a double-quoted attribute; every other byte is
  // copied as is, so UTF-8 text passes through unchanged.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

std::string escaped(std::string_view text) {
  std::string out;
  appendEscaped(out, text);
  return out;
}

// Stylesheet inlined into the printed page: .done strikes through the title of a task that is not
// active, and .description keeps the line breaks of the text.
constexpr std::string_view kPrintStyle =
    "body{font:14px/1.45 system-ui,-apple-system,\"Segoe UI\",Roboto,sans-serif;color:#111;margin:24px 32px}"
    "h1{font-size:22px;margin:0 0 16px}h2{font-size:18px;margin:24px 0 8px}h3{font-size:15px;margin:16px 0 6px;color:#444}"
    "ul{list-style:none;margin:0;padding:0}ul ul{margin:4px 0 0 26px}li{margin:0 0 6px;break-inside:avoid}"
    ".box{display:inline-block;width:12px;height:12px;border:1.5px solid #555;border-radius:3px;margin-right:8px;"
    "vertical-align:-1px}.meta{color:#555;margin-left:8px;font-size:12px}"
    ".description{white-space:pre-line;color:#333;margin:2px 0 0 22px;font-size:13px}"
    ".done>b{text-decoration:line-through;color:#777}"
    "@media print{body{margin:0}}";

}  // namespace

// Runs the same formula and quoting rules as each exported cell.
std::string csvCell(std::string_view cell) {
  std::string out;
  appendCell(out, cell);
  return out;
}

ExportFile exportCsv(const EntityStore& store, const ExportContext& context) {
  Writer w(store, context);
  // The Russian locale gets semicolons, every other locale commas.
  const char separator = context.locale == Locale::Ru ? ';' : ',';
  // The file begins with the UTF-8 byte-order mark, before the header.
  std::string out = "\xEF\xBB\xBF";
  std::vector<std::string> header;
  for (std::string_view column : kColumns) header.push_back(w.t("transfer.columns." + std::string(column)));
  // These views point into header, which must stay alive while the row is written.
  std::vector<std::string_view> headerCells(header.begin(), header.end());
  writeRow(out, headerCells, separator);

  // Reused for every row and cleared at its start; tags are joined with ", ".
  std::string tagText;
  auto row = [&](const json::object& task, std::string_view project, std::string_view section, std::string_view parent) {
    tagText.clear();
    for (const std::string& tag : w.tags(task)) {
      if (!tagText.empty()) tagText += ", ";
      tagText += tag;
    }
    const std::string priority = Writer::priority(task);
    // The cells view strings that outlive writeRow: priority and tagText are locals, and the
    // Writer returns references into its caches, whose elements keep their address when more are
    // added, so both localMoment calls can share one row.
    const std::string_view cells[] = {text(task, "title"),        project,
                                      section,                    parent,
                                      w.status(task),             priority,
                                      text(task, "dueDate"),      text(task, "dueTime"),
                                      text(task, "deadlineDate"), w.repeat(task),
                                      tagText,                    text(task, "description"),
                                      w.localMoment(task, "createdAt"), w.localMoment(task, "completedAt")};
    writeRow(out, cells, separator);
  };

  for (const ProjectGroups& p : selectTasks(store, Statuses::All)) {
    const std::string project = w.projectName(p.project);
    for (const Group& g : p.groups) {
      // The section-less group gets an empty section cell.
      const std::string section = g.section ? std::string(text(*g.section, "name")) : std::string();
      for (const Entry& e : g.entries) {
        row(*e.task, project, section, {});
        // Subtask rows repeat the project and section and put the parent's title in the parent
        // column; top-level rows leave it empty.
        for (const Record& sub : e.subtasks) row(*sub, project, section, text(*e.task, "title"));
      }
    }
  }
  return ExportFile{fileName(context, ".csv"), "text/csv;charset=utf-8", std::move(out)};
}

ExportFile exportMarkdown(const EntityStore& store, const ExportContext& context) {
  Writer w(store, context);
  std::string out = "# " + w.heading() + "\n\n";

  auto line = [&](const json::object& task, std::string_view indent) {
    out += indent;
    // Unchecked for active tasks, checked for any other status; subtasks can show as checked
    // because they are not filtered by status.
    out += isActive(task) ? "- [ ] " : "- [x] ";
    out += text(task, "title");
    std::vector<std::string> parts;
    if (const std::string_view date = text(task, "dueDate"); !date.empty()) {
      std::string when = "\U0001F4C5 " + std::string(date);
      if (const std::string_view time = text(task, "dueTime"); !time.empty()) when += " " + std::string(time);
      parts.push_back(std::move(when));
    }
    if (std::string p = Writer::priority(task); !p.empty()) parts.push_back(std::move(p));
    if (const std::string& r = w.repeat(task); !r.empty()) parts.push_back("\U0001F501 " + r);
    for (const std::string& tag : w.tags(task)) {
      // Each run of whitespace becomes one underscore: "deep  work" gives "#deep_work" and " a"
      // gives "#_a". decodeUtf8 moves at past one character, so from to at spans its raw bytes.
      std::string name = "#";
      bool space = false;
      std::size_t at = 0;
      while (at < tag.size()) {
        const std::size_t from = at;
        if (isTextSpace(decodeUtf8(tag, at))) {
          if (!space) name += '_';
          space = true;
          continue;
        }
        space = false;
        name.append(tag, from, at - from);
      }
      parts.push_back(std::move(name));
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // The first part follows an em dash and the rest follow middle dots, for example title, em
      // dash, date and time, dot, P1, dot, #work.
      out += i == 0 ? " \u2014 " : " \u00B7 ";
      out += parts[i];
    }
    out += '\n';
    const std::string_view description = text(task, "description");
    std::size_t start = 0;
    // Using <= lets the last line run even without a final newline; an empty description takes one
    // empty pass and stops. Blank lines are skipped and a trailing CR is cut.
    while (start <= description.size()) {
      std::size_t end = description.find('\n', start);
      if (end == std::string_view::npos) end = description.size();
      std::string_view l = description.substr(start, end - start);
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      if (!trimText(l).empty()) {
        out += indent;
        out += "  > ";
        out += l;
        out += '\n';
      }
      start = end + 1;
    }
  };

  // Each project gets a level-2 heading, each named section a level-3 one, and every group ends
  // with a blank line.
  for (const ProjectGroups& p : selectTasks(store, Statuses::Active)) {
    out += "## " + w.projectName(p.project) + "\n\n";
    for (const Group& g : p.groups) {
      if (g.section) out += "### " + std::string(text(*g.section, "name")) + "\n\n";
      for (const Entry& e : g.entries) {
        line(*e.task, "");
        for (const Record& sub : e.subtasks) line(*sub, "  ");
      }
      out += '\n';
    }
  }
  return ExportFile{fileName(context, ".md"), "text/markdown;charset=utf-8", std::move(out)};
}

PrintPage printPage(const EntityStore& store, const ExportContext& context) {
  Writer w(store, context);
  const std::string title = w.heading();
  std::string out = "<!DOCTYPE html>\n<html lang=\"";
  // The lang attribute follows the export locale.
  out += localeCode(context.locale);
  out += "\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  appendEscaped(out, title);
  out += "</title>\n<style>";
  out += kPrintStyle;
  out += "</style>\n</head>\n<body>\n<h1>";
  appendEscaped(out, title);
  out += "</h1>\n";

  // The lambda recurses through self, since it cannot name itself. Subtasks are passed with
  // nullptr, so nesting stops at one level. The metadata holds date, priority and tags, with no
  // repeat.
  auto item = [&](auto& self, const json::object& task, const std::vector<Record>* subtasks) -> void {
    out += isActive(task) ? "<li>" : "<li class=\"done\">";
    out += "<span class=\"box\"></span><b>";
    appendEscaped(out, text(task, "title"));
    out += "</b>";
    std::vector<std::string> parts;
    if (const std::string_view date = text(task, "dueDate"); !date.empty()) {
      std::string when(date);
      if (const std::string_view time = text(task, "dueTime"); !time.empty()) when += " " + std::string(time);
      parts.push_back(std::move(when));
    }
    if (std::string p = Writer::priority(task); !p.empty()) parts.push_back(std::move(p));
    for (const std::string& tag : w.tags(task)) parts.push_back("#" + tag);
    if (!parts.empty()) {
      out += "<span class=\"meta\">";
      for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += " \u00B7 ";
        appendEscaped(out, parts[i]);
      }
      out += "</span>";
    }
    // Shown only when the description is not blank after trimming; the text is escaped and its
    // line breaks are kept by the pre-line style.
    if (const std::string_view description = text(task, "description"); !trimText(description).empty()) {
      out += "<div class=\"description\">";
      appendEscaped(out, description);
      out += "</div>";
    }
    if (subtasks != nullptr && !subtasks->empty()) {
      out += "\n<ul>\n";
      for (const Record& sub : *subtasks) self(self, *sub, nullptr);
      out += "</ul>\n";
    }
    out += "</li>\n";
  };

  for (const ProjectGroups& p : selectTasks(store, Statuses::Active)) {
    // Project and section names are escaped, and each group gets its own list.
    out += "<h2>" + escaped(w.projectName(p.project)) + "</h2>\n";
    for (const Group& g : p.groups) {
      if (g.section) out += "<h3>" + escaped(text(*g.section, "name")) + "</h3>\n";
      out += "<ul>\n";
      for (const Entry& e : g.entries) item(item, *e.task, &e.subtasks);
      out += "</ul>\n";
    }
  }
  out += "</body>\n</html>\n";
  // The title is returned beside the HTML, the same heading text as the page's h1 and title.
  return PrintPage{title, std::move(out)};
}

}  // namespace vorsel::transfer
