/*
 * Turns day numbers and task digests into the strings the views show, and writes one task row as a
 * JSON object. The free functions format a date relative to a given today. `ViewTexts` memoizes
 * each formatted string by day, minutes, rule or dictionary key for its fixed language and today,
 * and returns references into its maps. `row` gathers what a row depends on besides the task's own
 * record, compares that with what it cached, and calls `writeTaskRow` only when something differs;
 * otherwise it copies the stored JSON text. `beginRound` ages the cache of single occurrence rows.
 */
#include "views/view_texts.h"

#include "dates/dates.h"

namespace vorsel {

namespace {

// The difference d picks the form: 0, 1 and −1 take dictionary words, 2 to 6 days ahead take the
// short weekday, and every other day, including past days before yesterday, takes the short date,
// with the year only when its calendar year differs from today's. For example, with today as day
// 100, day 103 gives d = 3 and a weekday, while day 92 gives d = −8 and a short date.
std::string relativeFromDays(Locale locale, std::int64_t day, std::int64_t today) {
  const std::int64_t d = day - today;
  const std::string date = formatDate(fromDayNumber(day));
  if (d == 0) return t(locale, "dates.today");
  if (d == 1) return t(locale, "dates.tomorrow");
  if (d == -1) return t(locale, "dates.yesterday");
  if (d >= 2 && d <= 6) return formatShortWeekday(locale, date);
  if (fromDayNumber(day).year != fromDayNumber(today).year) return formatShortDateWithYear(locale, date);
  return formatShortDate(locale, date);
}

}  // namespace

std::string relativeDateText(Locale locale, std::string_view date, std::string_view today) {
  auto d = parseDate(date);
  auto t0 = parseDate(today);
  // Both texts must parse; if either fails the result is empty. Comparing day numbers then carries
  // month and year boundaries without any special case.
  if (!d || !t0) return {};
  return relativeFromDays(locale, toDayNumber(*d), toDayNumber(*t0));
}

std::string dayHeaderText(Locale locale, std::string_view date) { return formatLongDate(locale, date); }

std::string_view dateToneName(DateTone tone) {
  switch (tone) {
    case DateTone::Normal: return "normal";
    case DateTone::Accent: return "accent";
    case DateTone::Danger: return "danger";
  }
  // Reached only for a value outside the three enumerators, which then reads as normal.
  return "normal";
}

ViewTexts::ViewTexts(Locale locale, std::int64_t today) : locale_(locale), today_(today), i18n_(locale) {}

const std::string& ViewTexts::relativeDate(std::int64_t day) {
  auto it = relative_.find(day);
  if (it != relative_.end()) return it->second;
  // Elements of an unordered_map keep their address when later insertions rehash it, so a caller
  // may hold the returned reference while more days are formatted.
  return relative_.emplace(day, relativeFromDays(locale_, day, today_)).first->second;
}

const std::string& ViewTexts::longDate(std::int64_t day) {
  auto it = long_.find(day);
  if (it != long_.end()) return it->second;
  // Goes through `date(day)`, so the "YYYY-MM-DD" text is cached as well.
  return long_.emplace(day, formatLongDate(locale_, date(day))).first->second;
}

const std::string& ViewTexts::date(std::int64_t day) {
  auto it = dates_.find(day);
  if (it != dates_.end()) return it->second;
  return dates_.emplace(day, formatDate(fromDayNumber(day))).first->second;
}

const std::string& ViewTexts::duration(int minutes) {
  auto it = durations_.find(minutes);
  if (it != durations_.end()) return it->second;
  return durations_.emplace(minutes, formatDuration(locale_, minutes)).first->second;
}

const std::string& ViewTexts::ruleText(const TaskEntry& task, int used) {
  static const std::string kNone;
  // A task whose rule did not parse gets the shared empty string, and nothing is cached for it.
  if (!task.rule) return kNone;
  // The phrase depends on the rule text, the mode and the count used, so all three form the key:
  // the same rule with 2 or with 3 completions ends in "|2" or "|3" and is cached twice.
  std::string key(task.ruleText);
  key += '|';
  key += recurrenceModeName(task.mode);
  key += '|';
  key += std::to_string(used);
  auto it = rules_.find(key);
  if (it != rules_.end()) return it->second;
  // When no phrase comes back, the empty string is cached, so that rule is not formatted again.
  std::string phrase = recurrenceText(*task.rule, task.mode, i18n_, used).value_or(std::string());
  return rules_.emplace(std::move(key), std::move(phrase)).first->second;
}

const std::string& ViewTexts::text(std::string_view key) {
  auto it = texts_.find(std::string(key));
  if (it != texts_.end()) return it->second;
  return texts_.emplace(std::string(key), i18n_.t(key)).first->second;
}

void writeTaskRow(JsonWriter& out, const TaskViews& views, ViewTexts& texts, const TaskEntry& task,
                  const RowOptions& options) {
  // A row is a preview when it stands for one future occurrence or for the template shared by all
  // of them; previews show no subtask counts.
  const bool preview = options.occurrenceDay.has_value() || options.previewTemplate;
  out.beginObject();
  out.field("id", task.id);
  out.field("title", task.title);
  out.field("status", taskStatusName(task.status));
  out.field("closed", !task.active());
  out.field("priority", static_cast<int>(task.priority));
  out.field("preview", preview);

  // The first blocker still to be finished.
  out.key("blocker");
  // Blockers are scanned in `blockedBy` order, skipping ids with no task, deleted tasks, and done
  // or canceled ones. `ViewTexts::row` runs the same scan to key its cache, so the two must stay
  // alike.
  const TaskEntry* blocker = nullptr;
  for (std::string_view id : task.blockedBy) {
    const TaskEntry* b = views.task(id);
    if (b != nullptr && b->live && b->active()) {
      blocker = b;
      break;
    }
  }
  if (blocker != nullptr) {
    out.beginObject();
    out.field("id", blocker->id);
    out.field("title", blocker->title);
    out.field("hint", texts.t("task.waitingOn", {{"title", blocker->title}}));
    out.endObject();
  } else {
    out.null();
  }

  out.key("due");
  // A template shows no due date; an occurrence shows its own day; otherwise the task's due day. A
  // repeating task due on day 100, shown as an occurrence on day 107, is dated day 107.
  const std::int64_t day = options.previewTemplate ? kNoDay : options.occurrenceDay.value_or(task.dueDay);
  if (day != kNoDay) {
    const std::string& relative = texts.relativeDate(day);
    // Today is the accent colour whatever the status, while a past day is danger only for an
    // active task, so a done task due yesterday stays normal.
    DateTone tone = DateTone::Normal;
    if (day == texts.today()) {
      tone = DateTone::Accent;
    } else if (day < texts.today() && task.active()) {
      tone = DateTone::Danger;
    }
    out.beginObject();
    out.field("date", texts.date(day));
    out.key("text");
    if (task.dueTime.empty()) {
      out.value(relative);
    } else {
      // The relative text, a space, then the formatted time of day.
      std::string text = relative;
      text += ' ';
      text += texts.time(task.dueTime);
      out.value(text);
    }
    out.field("tone", dateToneName(tone));
    // The time alone, for places that show the day elsewhere (the calendar's cells).
    out.key("time");
    if (task.dueTime.empty()) {
      out.null();
    } else {
      out.value(texts.time(task.dueTime));
    }
    out.endObject();
  } else {
    out.null();
  }
  // The template's `due` is null, so its time of day is written as a field of its own.
  if (options.previewTemplate) {
    out.key("time");
    if (task.dueTime.empty()) {
      out.null();
    } else {
      out.value(texts.time(task.dueTime));
    }
  }

  out.key("repeat");
  if (task.repeating()) {
    out.beginObject();
    out.field("habit", task.habit);
    out.key("label");
    if (task.habit) {
      out.value(texts.text("habits.label"));
    } else {
      out.null();
    }
    // The repeat phrase is looked up with the task's live completion count, which is also part of
    // the phrase cache key.
    out.key("hint").textOrNull(texts.ruleText(task, views.completionsOf(task)));
    out.endObject();
  } else {
    out.null();
  }

  out.key("duration");
  if (task.durationMin) {
    out.value(texts.duration(*task.durationMin));
  } else {
    out.null();
  }

  out.key("subtasks");
  const Progress p = preview ? Progress{} : views.subtaskProgress(task);
  // No live children means null. Tone is success only when every child counted is done: 3/3 is
  // success, 2/3 is normal.
  if (p.total > 0) {
    out.beginObject();
    out.field("done", p.done);
    out.field("total", p.total);
    out.field("text", std::to_string(p.done) + "/" + std::to_string(p.total));
    out.field("tone", p.done == p.total ? "success" : "normal");
    out.endObject();
  } else {
    out.null();
  }

  out.key("statusLabel");
  if (task.status == TaskStatus::InProgress) {
    out.value(texts.text("task.inProgress"));
  } else {
    out.null();
  }

  out.field("hasDescription", task.hasDescription);

  out.key("tags").beginArray();
  for (std::string_view id : task.tagIds) {
    Record tag = views.tag(id);
    // Tags that are missing or deleted are skipped without a trace; the name is shown with a
    // leading "#".
    if (!tag || !isLive(tag)) continue;
    out.beginObject();
    out.field("id", textOr(*tag, "id"));
    std::string name = "#";
    name += textOr(*tag, "name");
    out.field("name", name);
    out.key("color").textOrNull(textOr(*tag, "color"));
    out.endObject();
  }
  out.endArray();

  out.key("project");
  // Written only when the options ask for it; a missing or deleted project also gives null.
  Record project = options.showProject ? views.project(task.projectId) : nullptr;
  if (project && isLive(project)) {
    out.beginObject();
    out.field("id", task.projectId);
    out.field("name", textOr(*project, "name"));
    out.key("color").textOrNull(textOr(*project, "color"));
    out.endObject();
  } else {
    out.null();
  }
  out.endObject();
}

void ViewTexts::beginRound() {
  ++round_;
  // Occurrence rows not written for a while belong to records replaced since, or to days no longer
  // shown.
  constexpr std::uint64_t kKeepRounds = 64;
  // Eviction runs only on every 64th round and removes occurrence rows whose last write is more
  // than 64 rounds old. At round 128, a row written at round 60 goes (60 + 64 < 128), while one
  // written at 64 stays. The slot vectors are indexed by task position and are reused, not pruned.
  if (round_ % kKeepRounds != 0) return;
  std::erase_if(occurrences_, [this](const auto& entry) { return entry.second.round + kKeepRounds < round_; });
}

void ViewTexts::row(JsonWriter& out, const TaskViews& views, const TaskEntry& task, const RowOptions& options) {
  // These inputs mirror what `writeTaskRow` reads from outside the task's record. If the two drift
  // apart, cached rows can show stale data.
  RowInputs inputs;
  const bool preview = options.occurrenceDay.has_value() || options.previewTemplate;
  if (!preview) inputs.progress = views.subtaskProgress(task);
  for (std::string_view id : task.blockedBy) {
    const TaskEntry* b = views.task(id);
    if (b != nullptr && b->live && b->active()) {
      inputs.blocker = b->record;
      break;
    }
  }
  // A type version stands for every project or tag at once; it stays 0 when the row shows no
  // project or the task has no tags, so those rows are unaffected by such changes.
  if (options.showProject && !task.projectId.empty()) inputs.projectVersion = views.store().getTypeVersion(EntityType::Project);
  if (!task.tagIds.empty()) inputs.tagVersion = views.store().getTypeVersion(EntityType::Tag);
  if (task.repeating()) inputs.used = views.completionsOf(task);

  CachedRow* cached = nullptr;
  // Occurrence rows are keyed by record address, day and project flag. Every other row lives in
  // one of three vectors indexed by `task.index`: 2 for templates, 1 with the project, 0 plain.
  if (options.occurrenceDay) {
    cached = &occurrences_[RowKey{task.record.get(), *options.occurrenceDay, options.showProject}];
  } else {
    std::vector<CachedRow>& slots = slots_[options.previewTemplate ? 2 : (options.showProject ? 1 : 0)];
    // Growing to the full task count at once means one resize per refresh rather than one per row;
    // an index beyond that count grows the vector to index + 1.
    if (slots.size() <= task.index) slots.resize(views.allTasks().size() > task.index ? views.allTasks().size() : task.index + 1);
    cached = &slots[task.index];
  }
  // Stamping the round on every hit keeps the row alive through `beginRound`.
  cached->round = round_;
  // The row is written again when the slot was never filled, when it was written from another
  // record (a replaced record or another task now at this index), or when any input differs.
  if (cached->text.empty() || cached->task != task.record || !(cached->inputs == inputs)) {
    cached->task = task.record;
    JsonWriter fresh;
    writeTaskRow(fresh, views, *this, task, options);
    cached->text = fresh.take();
    cached->inputs = std::move(inputs);
  }
  out.raw(cached->text);
}

}  // namespace vorsel
