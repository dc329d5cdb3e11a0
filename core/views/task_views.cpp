/*
 * Builds the task screens' lists from the entity store: each task record is read once into a
 * TaskEntry, and a compact ScanEntry beside it holds what the list filters test.
 * TaskViews::refresh compares the store's per-type versions with the last ones seen and re-reads
 * only the changed, added or reordered records, then rebuilds the parent/child lists, subtask
 * progress and completion counts that depend on them. Every list query walks the scan array, picks
 * entry pointers out of the task vector and optionally sorts them with the shared comparators.
 * Pointers and references handed out stay valid only until the next refresh that changes the tree
 * or the entry vector.
 */
#include "views/task_views.h"

#include "dates/dates.h"
#include "store/ordering_keys.h"
#include "clock/day_clock.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace vorsel {

namespace {

// Transparent hash, so TextMap lookups can take a string_view without building a std::string key.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// Only the six ASCII whitespace characters count; an empty text is blank.
bool isBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  }
  return true;
}

// Reads every field the views use out of one task record; malformed values are dropped rather than
// kept, so later code can test emptiness or kNoDay alone.
TaskEntry digest(Record record) {
  TaskEntry e;
  const json::object& o = *record;
  e.id = textOr(o, "id");
  e.title = textOr(o, "title");
  e.projectId = textOr(o, "projectId");
  e.sectionId = textOr(o, "sectionId");
  e.parentId = textOr(o, "parentId");
  e.sortKey = textOr(o, "sortKey");
  e.daySortKey = textOr(o, "daySortKey");
  e.dueDate = textOr(o, "dueDate");
  e.dueTime = textOr(o, "dueTime");
  e.completedAt = textOr(o, "completedAt");
  // A completion time that does not parse leaves completedAtMs at kNoDay, which the day and
  // logbook filters treat as no time.
  if (!e.completedAt.empty()) e.completedAtMs = parseTimestamp(e.completedAt).value_or(kNoDay);
  e.updatedAt = textOr(o, "updatedAt");
  e.deletedAt = textOr(o, "deletedAt");
  e.ruleText = textOr(o, "recurrenceRule");
  // Any non-empty deletedAt marks the task as deleted, whatever its status.
  e.live = e.deletedAt.empty();
  e.status = parseTaskStatus(textOr(o, "status"));
  // Priorities outside 0..3 and durations of zero or less are ignored, leaving the entry's
  // defaults.
  if (auto p = integerOf(o, "priority"); p && *p >= 0 && *p <= 3) e.priority = static_cast<std::int8_t>(*p);
  if (auto d = integerOf(o, "durationMin"); d && *d > 0) e.durationMin = static_cast<int>(*d);
  // A due date that does not parse is cleared, so no entry has a due date text without a day
  // number.
  if (!e.dueDate.empty()) {
    if (auto date = parseDate(e.dueDate)) {
      e.dueDay = toDayNumber(*date);
    } else {
      e.dueDate = {};
    }
  }
  if (!e.dueTime.empty() && !isValidTime(e.dueTime)) e.dueTime = {};
  // The rule is parsed only when there is rule text; a text that fails to parse leaves no rule, so
  // the task is not listed as a series.
  if (!e.ruleText.empty()) e.rule = tryParseRecurrenceRule(e.ruleText);
  if (auto m = parseRecurrenceMode(textOr(o, "recurrenceMode"))) e.mode = *m;
  const json::value* habit = o.if_contains("habit");
  // Any habit value other than null, including an empty object, marks the task as a habit.
  e.habit = habit != nullptr && !habit->is_null();
  e.hasDescription = !isBlank(textOr(o, "description"));
  // Non-string elements of tagIds and blockedBy are skipped without error.
  if (const json::value* tags = o.if_contains("tagIds"); tags != nullptr && tags->is_array()) {
    for (const json::value& t : tags->get_array()) {
      if (t.is_string()) e.tagIds.emplace_back(t.get_string().data(), t.get_string().size());
    }
  }
  if (const json::value* blockers = o.if_contains("blockedBy"); blockers != nullptr && blockers->is_array()) {
    for (const json::value& b : blockers->get_array()) {
      if (b.is_string()) e.blockedBy.emplace_back(b.get_string().data(), b.get_string().size());
    }
  }
  // The prefixes are taken after dayKey() can read the finished entry, and they let most key
  // comparisons finish on two integer compares.
  e.sortKeyPrefix = KeyPrefix::of(e.sortKey);
  e.dayKeyPrefix = KeyPrefix::of(e.dayKey());
  // The record is moved in last, after every field has been read from it.
  e.record = std::move(record);
  return e;
}

// Whether a new digest of the same task moves it in the tree or in a sibling order.
bool sameShape(const TaskEntry& a, const TaskEntry& b) {
  // Status is not compared: the subtask counts are recomputed on every refresh, so only tree
  // position, liveness and sibling order decide whether the children lists are rebuilt.
  return a.parentId == b.parentId && a.live == b.live && a.sortKey == b.sortKey;
}

// A digested completion record; taskId and completedAt are views, so the record is kept alongside
// them.
struct CompletionEntry {
  Record record;
  std::string_view taskId;
  std::string_view completedAt;
  std::int64_t completedAtMs = kNoDay;
  bool live = true;
  bool done = true;
};

CompletionEntry digestCompletion(Record record) {
  CompletionEntry c;
  c.taskId = textOr(*record, "taskId");
  c.completedAt = textOr(*record, "completedAt");
  if (!c.completedAt.empty()) c.completedAtMs = parseTimestamp(c.completedAt).value_or(kNoDay);
  c.live = isLive(record);
  // Only kind "done" counts toward completedToday; other kinds still count toward a task's used
  // completions while live.
  c.done = textOr(*record, "kind") == "done";
  c.record = std::move(record);
  return c;
}

bool lessDay(const TaskEntry* a, const TaskEntry* b) { return compareDay(*a, *b) < 0; }
bool lessManual(const TaskEntry* a, const TaskEntry* b) { return compareManual(*a, *b) < 0; }
bool lessDayItem(const DayItem& a, const DayItem& b) { return compareDay(*a.task, *b.task) < 0; }

bool lessByKey(const Record& a, const Record& b) { return compareByKey(a, b) < 0; }

// A task is listed when active, or when done and the options ask for done tasks; canceled tasks
// never qualify here.
bool included(const TaskEntry& e, const ViewOptions& options) {
  return e.active() || (options.includeDone && e.done());
}

// The Collator of an interface language; one per thread, since ICU collators are not shared.
icu::Collator* collatorFor(Locale locale) {
  // A failed collator is cached as null, so each thread tries a locale once and then falls back to
  // byte order.
  thread_local std::map<int, std::unique_ptr<icu::Collator>> cache;
  auto it = cache.find(static_cast<int>(locale));
  if (it != cache.end()) return it->second.get();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale icuLocale = icu::Locale::forLanguageTag(std::string(localeTag(locale)), status);
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icuLocale, status));
  if (U_FAILURE(status)) collator.reset();
  return cache.emplace(static_cast<int>(locale), std::move(collator)).first->second.get();
}

// Returns a byte string whose plain comparison gives the collator's order; with no collator the
// UTF-8 text itself is the key.
std::string collationKey(icu::Collator* collator, std::string_view text) {
  std::string key;
  if (collator == nullptr) return std::string(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  uint8_t buffer[256];
  // getSortKey returns the full length needed even when the buffer is too small, so a key longer
  // than 256 bytes is fetched a second time into a buffer of that exact size.
  int32_t size = collator->getSortKey(u, buffer, sizeof buffer);
  if (size <= static_cast<int32_t>(sizeof buffer)) {
    key.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
  } else {
    key.resize(static_cast<std::size_t>(size));
    collator->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), size);
  }
  return key;
}

int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Key, then id, as compareKeyThenId orders them, deciding on the prefixes where they differ.
int compareKeys(const KeyPrefix& pa, std::string_view ka, std::string_view ia, const KeyPrefix& pb, std::string_view kb,
                std::string_view ib) {
  // Prefixes hold the first 16 bytes, so differing prefixes already decide the key order.
  if (pa != pb) return pa < pb ? -1 : 1;
  // A key of more than 16 bytes may differ past the prefix, so the full comparison runs; keys of
  // at most 16 bytes with equal prefixes are taken as equal and the id decides.
  if (ka.size() > 16 || kb.size() > 16) return compareKeyThenId(ka, ia, kb, ib);
  return sign(ia.compare(ib));
}

// DayKey orders tasks within a day list, SortKey within a project or parent.
int compareManualBy(const TaskEntry& a, const TaskEntry& b, KeyField field) {
  if (field == KeyField::DayKey) return compareKeys(a.dayKeyPrefix, a.dayKey(), a.id, b.dayKeyPrefix, b.dayKey(), b.id);
  return compareKeys(a.sortKeyPrefix, a.sortKey, a.id, b.sortKeyPrefix, b.sortKey, b.id);
}

// Sorts anything with an entry and a date by the user's order. `entryOf` and `dayOf` read one
// element. Every order ends in the manual one, which ends in the id, so no two elements of a list
// compare equal (a list holds a task at most once) and an unstable sort gives one result.
template <class T, class EntryOf, class DayOf>
void orderBy(std::vector<T>& list, TaskSort sort, KeyField field, Locale locale, EntryOf entryOf, DayOf dayOf) {
  // Each case compares its own criterion first and falls back to the manual order, so two distinct
  // entries never tie.
  switch (sort) {
    case TaskSort::Manual:
      std::sort(list.begin(), list.end(), [&](const T& a, const T& b) {
        return compareManualBy(entryOf(a), entryOf(b), field) < 0;
      });
      return;
    case TaskSort::Time:
      std::sort(list.begin(), list.end(), [&](const T& a, const T& b) {
        std::int64_t da = dayOf(a), db = dayOf(b);
        // No date counts as 9999-12-31, after every real date.
        if (da == kNoDay) da = std::numeric_limits<std::int64_t>::max();
        if (db == kNoDay) db = std::numeric_limits<std::int64_t>::max();
        if (da != db) return da < db;
        std::string_view ta = entryOf(a).dueTime, tb = entryOf(b).dueTime;
        // An empty due time sorts after every real "HH:MM" time on the same day.
        if (ta.empty()) ta = "99:99";
        if (tb.empty()) tb = "99:99";
        if (int c = ta.compare(tb); c != 0) return c < 0;
        return compareManualBy(entryOf(a), entryOf(b), field) < 0;
      });
      return;
    case TaskSort::Priority:
      std::sort(list.begin(), list.end(), [&](const T& a, const T& b) {
        // A lower priorityRank comes first.
        int pa = entryOf(a).priorityRank(), pb = entryOf(b).priorityRank();
        if (pa != pb) return pa < pb;
        return compareManualBy(entryOf(a), entryOf(b), field) < 0;
      });
      return;
    // Collation keys are built once per element rather than once per comparison, then the elements
    // are copied back in sorted order.
    case TaskSort::Name: {
      icu::Collator* collator = collatorFor(locale);
      std::vector<std::pair<std::string, T>> keyed;
      keyed.reserve(list.size());
      for (const T& item : list) keyed.emplace_back(collationKey(collator, entryOf(item).title), item);
      std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (int c = a.first.compare(b.first); c != 0) return c < 0;
        return compareManualBy(entryOf(a.second), entryOf(b.second), field) < 0;
      });
      for (std::size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
      return;
    }
  }
}

// Shared empty list that children() returns for an unknown parent, so callers always get a
// reference.
const std::vector<const TaskEntry*> kNoChildren;

}  // namespace

// Any unknown or empty status text reads as Open.
TaskStatus parseTaskStatus(std::string_view text) {
  if (text == "in_progress") return TaskStatus::InProgress;
  if (text == "done") return TaskStatus::Done;
  if (text == "canceled") return TaskStatus::Canceled;
  return TaskStatus::Open;
}

// These names are the inverse of parseTaskStatus; the trailing return covers a value outside the
// enum.
std::string_view taskStatusName(TaskStatus status) {
  switch (status) {
    case TaskStatus::Open: return "open";
    case TaskStatus::InProgress: return "in_progress";
    case TaskStatus::Done: return "done";
    case TaskStatus::Canceled: return "canceled";
  }
  return "open";
}

// Any unknown or empty sort text reads as Manual.
TaskSort parseTaskSort(std::string_view text) {
  if (text == "time") return TaskSort::Time;
  if (text == "priority") return TaskSort::Priority;
  if (text == "name") return TaskSort::Name;
  return TaskSort::Manual;
}

std::string_view taskSortName(TaskSort sort) {
  switch (sort) {
    case TaskSort::Manual: return "manual";
    case TaskSort::Time: return "time";
    case TaskSort::Priority: return "priority";
    case TaskSort::Name: return "name";
  }
  return "manual";
}

// Packs the first 16 bytes big-endian, byte 0 into the top 8 bits of hi and byte 8 into the top of
// lo, padding short keys with zeros; comparing (hi, lo) as unsigned numbers then matches byte
// order of those 16 bytes. A key of two bytes fills the top 16 bits of hi and leaves the rest
// zero.
KeyPrefix KeyPrefix::of(std::string_view key) {
  KeyPrefix p;
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint64_t byte = i < key.size() ? static_cast<unsigned char>(key[i]) : 0;
    if (i < 8) {
      p.hi |= byte << (56 - 8 * i);
    } else {
      p.lo |= byte << (56 - 8 * (i - 8));
    }
  }
  return p;
}

// Day order: timed tasks before untimed ones, earlier times first, then lower priorityRank, then
// the manual day key and id.
int compareDay(const TaskEntry& a, const TaskEntry& b) {
  const bool ta = !a.dueTime.empty(), tb = !b.dueTime.empty();
  if (ta != tb) return ta ? -1 : 1;
  if (ta) {
    // Times are compared as text, which matches clock order for the two-digit "HH:MM" form that
    // digest keeps.
    if (int c = a.dueTime.compare(b.dueTime); c != 0) return sign(c);
  }
  if (a.priorityRank() != b.priorityRank()) return a.priorityRank() < b.priorityRank() ? -1 : 1;
  return compareManualBy(a, b, KeyField::DayKey);
}

int compareManual(const TaskEntry& a, const TaskEntry& b) { return compareManualBy(a, b, KeyField::SortKey); }

// Both overloads share orderBy; a plain task sorts by its own due day, a day item by the day it is
// shown on, which differs for occurrences of a repeating task.
void orderTasks(std::vector<const TaskEntry*>& tasks, TaskSort sort, KeyField field, Locale locale) {
  orderBy(
      tasks, sort, field, locale, [](const TaskEntry* e) -> const TaskEntry& { return *e; },
      [](const TaskEntry* e) { return e->dueDay; });
}

void orderTasks(std::vector<DayItem>& items, TaskSort sort, KeyField field, Locale locale) {
  orderBy(
      items, sort, field, locale, [](const DayItem& i) -> const TaskEntry& { return *i.task; },
      [](const DayItem& i) { return i.day; });
}

// ---- The digests ---------------------------------------------------------------------------------

namespace {

// What the list queries test on every task, kept apart from the digests in one small array so that
// a query walks a few hundred kilobytes rather than every digest; the digest is read only for the
// tasks that pass.
struct ScanEntry {
  // Bit flags; has() needs every bit of its argument, so has(kLiveTop) means both live and
  // top-level.
  enum : std::uint8_t {
    kLive = 1,
    kTopLevel = 2,
    kActive = 4,
    kDone = 8,
    kCanceled = 16,
    kRepeating = 32,
    kSeries = 64,  // lists future occurrences: a rule that parses, a due date, not a habit
  };
  std::int64_t dueDay = kNoDay;
  std::int64_t completedAtMs = kNoDay;
  // Two projects can share a hash, so queries that match on it also compare the project id text.
  std::uint64_t project = 0;  // hash of `projectId`; 0 for none
  std::uint8_t flags = 0;

  bool has(std::uint8_t f) const { return (flags & f) == f; }
};

// A real hash of 0 is moved to 1, so 0 stays reserved for "no project"; an empty id always gives
// 0.
std::uint64_t projectHash(std::string_view projectId) {
  if (projectId.empty()) return 0;
  const std::uint64_t h = std::hash<std::string_view>{}(projectId);
  return h == 0 ? 1 : h;
}

ScanEntry scanEntryOf(const TaskEntry& e) {
  ScanEntry s;
  s.dueDay = e.dueDay;
  s.completedAtMs = e.completedAtMs;
  s.project = projectHash(e.projectId);
  if (e.live) s.flags |= ScanEntry::kLive;
  if (e.topLevel()) s.flags |= ScanEntry::kTopLevel;
  if (e.active()) s.flags |= ScanEntry::kActive;
  if (e.done()) s.flags |= ScanEntry::kDone;
  if (e.status == TaskStatus::Canceled) s.flags |= ScanEntry::kCanceled;
  if (e.repeating()) s.flags |= ScanEntry::kRepeating;
  // kSeries needs a parsed rule and a due day; habits never get it even when repeating.
  if (e.rule && !e.habit && e.dueDay != kNoDay) s.flags |= ScanEntry::kSeries;
  return s;
}

// Most lists show only top-level live tasks; subtasks are reached through children().
constexpr std::uint8_t kLiveTop = ScanEntry::kLive | ScanEntry::kTopLevel;

bool includedScan(const ScanEntry& s, const ViewOptions& options) {
  return s.has(ScanEntry::kActive) || (options.includeDone && s.has(ScanEntry::kDone));
}

}  // namespace

// Caches keyed by entry index (scan, children, parentIndex, progress, usedByIndex, occurrences)
// must all be resized or rebuilt whenever the entry vector changes length or order.
struct TaskViews::Impl {
  // Starts at all ones, so the first refresh reads both record types unless the store reports that
  // exact version.
  std::uint64_t taskVersion = ~0ull;
  std::uint64_t completionVersion = ~0ull;
  std::vector<TaskEntry> tasks;
  std::vector<ScanEntry> scan;  // by entry index
  TextMap<std::uint32_t> byId;
  std::vector<std::vector<const TaskEntry*>> children;  // by entry index
  std::vector<std::int32_t> parentIndex;                // by entry index; -1: none
  std::vector<Progress> progress;                       // by entry index
  std::vector<int> usedByIndex;                         // by entry index
  // Starts dirty so the first refresh fills usedByIndex.
  bool usedDirty = true;                                // usedByIndex must be recomputed

  std::vector<CompletionEntry> completions;
  // Counts live completion records per task id, whatever the task's state; an id whose count falls
  // to zero is removed.
  std::unordered_map<std::string_view, int> used;  // task id → live completion records


  // The last occurrence listing of each repeating task, by entry index: a list recomputed after one
  // mutation lists again only the series whose record, completions or window moved. The record is
  // held, so a new record cannot take its address while it is remembered.
  struct OccurrenceMemo {
    Record record;
    int used = -1;
    OccurrenceWindow window;
    std::vector<std::int64_t> days;
  };
  std::vector<OccurrenceMemo> occurrences;

  // Returns the cached days when record, completion count and the whole window match the memo;
  // otherwise lists the occurrences again into the memo's vector.
  const std::vector<std::int64_t>& occurrencesOf(const TaskEntry& e, const OccurrenceWindow& window, int used) {
    // The memo vector grows lazily, since tasks can be appended between listings.
    if (occurrences.size() < tasks.size()) occurrences.resize(tasks.size());
    OccurrenceMemo& memo = occurrences[e.index];
    if (memo.record != e.record || memo.used != used || memo.window.from != window.from ||
        memo.window.to != window.to || memo.window.today != window.today) {
      memo.record = e.record;
      memo.used = used;
      memo.window = window;
      memo.days.clear();
      listOccurrences(*e.rule, e.mode, e.dueDay, window, used, memo.days);
    }
    return memo.days;
  }

  // Returns a pointer into the entry vector, valid until the next refresh that moves entries.
  const TaskEntry* find(std::string_view id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &tasks[it->second];
  }

  // Re-reads the tasks whose record changed; the children lists are rebuilt only when the tree or
  // a sibling order may have moved, the subtask counts every time.
  void refreshTasks(const EntityStore& store) {
    const std::size_t old = tasks.size();
    // A store holding fewer tasks than before means a removal, so slots no longer line up and
    // everything is rebuilt.
    bool rebuild = store.size(EntityType::Task) < old;
    bool shape = false;
    // Walk the store without copying it: records replaced in place keep their slot, new records
    // are added at the end.
    std::vector<std::pair<std::size_t, Record>> changed;
    std::vector<Record> added;
    if (!rebuild) {
      std::size_t i = 0;
      store.forEach(EntityType::Task, [&](const Record& r) {
        // forEach cannot be stopped early, so once a rebuild is decided the remaining records are
        // skipped.
        if (rebuild) return;
        if (i < old) {
          if (r != tasks[i].record) {
            // A different id in the same slot means the store order moved, which also forces a
            // rebuild.
            if (textOr(*r, "id") != tasks[i].id) {
              rebuild = true;
            } else {
              changed.emplace_back(i, r);
            }
          }
        } else {
          added.push_back(r);
        }
        ++i;
      });
    }
    if (!rebuild) {
      for (auto& [i, r] : changed) {
        // The record has been moved out of `changed`; later code uses only the slot index from it.
        TaskEntry next = digest(std::move(r));
        next.index = static_cast<std::uint32_t>(i);
        shape = shape || !sameShape(next, tasks[i]);
        // A task that starts or stops repeating changes which tasks get a count in usedByIndex.
        usedDirty = usedDirty || next.repeating() != tasks[i].repeating();
        tasks[i] = std::move(next);
      }
    }
    std::vector<Record> all;
    if (rebuild) all = store.all(EntityType::Task);
    if (!rebuild) {
      // Grown geometrically: reserving the exact size here moved every entry on every added task.
      if (tasks.capacity() < old + added.size()) tasks.reserve(std::max(old + added.size(), tasks.capacity() * 2));
      for (Record& r : added) {
        const std::size_t i = tasks.size();
        tasks.push_back(digest(std::move(r)));
        tasks.back().index = static_cast<std::uint32_t>(i);
        // Appending can reallocate the vector and invalidate every entry pointer, which is why any
        // addition sets shape and rebuilds the children lists.
        byId.emplace(std::string(tasks.back().id), static_cast<std::uint32_t>(i));
        shape = true;
      }
    } else {
      std::vector<TaskEntry> next;
      next.reserve(all.size());
      for (Record& r : all) {
        auto it = byId.find(textOr(*r, "id"));
        // An entry whose record handle is unchanged is moved into the new vector rather than
        // digested again; its index is reset to its new slot below.
        if (it != byId.end() && tasks[it->second].record == r) {
          next.push_back(std::move(tasks[it->second]));
        } else {
          next.push_back(digest(std::move(r)));
        }
        next.back().index = static_cast<std::uint32_t>(next.size() - 1);
      }
      tasks = std::move(next);
      // byId is refilled after the swap because indices in the rebuilt vector may all have
      // shifted.
      byId.clear();
      for (std::size_t i = 0; i < tasks.size(); ++i) byId.emplace(std::string(tasks[i].id), static_cast<std::uint32_t>(i));
      shape = true;
    }
    if (shape) usedDirty = true;
    if (rebuild) {
      scan.clear();
      scan.reserve(tasks.size());
      for (const TaskEntry& e : tasks) scan.push_back(scanEntryOf(e));
    } else {
      // Only replaced slots get new scan entries; appended ones are filled from the end of the old
      // scan array.
      for (const auto& [i, r] : changed) scan[i] = scanEntryOf(tasks[i]);
      for (std::size_t i = scan.size(); i < tasks.size(); ++i) scan.push_back(scanEntryOf(tasks[i]));
    }

    if (shape) {
      // Entries replaced in place keep their address, so the lists stay valid until the tree or a
      // sibling order moves.
      children.resize(tasks.size());
      parentIndex.assign(tasks.size(), -1);
      for (auto& list : children) list.clear();
      for (const TaskEntry& e : tasks) {
        // Deleted children and children whose parent id is unknown get no parent, so they count in
        // no progress and appear in no children list.
        if (!e.live || e.parentId.empty()) continue;
        auto it = byId.find(e.parentId);
        if (it == byId.end()) continue;
        children[it->second].push_back(&e);
        parentIndex[e.index] = static_cast<std::int32_t>(it->second);
      }
      for (auto& list : children) {
        // Children are kept in manual order, which subtasks() returns as is.
        if (list.size() > 1) std::sort(list.begin(), list.end(), lessManual);
      }
    }
    // Recomputed on every task refresh, since a status change alone does not set shape; canceled
    // children are left out of both total and done.
    progress.assign(tasks.size(), Progress{});
    for (const TaskEntry& e : tasks) {
      const std::int32_t parent = parentIndex[e.index];
      if (parent < 0 || e.status == TaskStatus::Canceled) continue;
      ++progress[static_cast<std::size_t>(parent)].total;
      if (e.done()) ++progress[static_cast<std::size_t>(parent)].done;
    }
  }

  // Only repeating tasks get their count in usedByIndex, so completionsOf(entry) is 0 for a task
  // that does not repeat even when completion records name it.
  void refreshUsed() {
    if (!usedDirty) return;
    usedDirty = false;
    usedByIndex.assign(tasks.size(), 0);
    if (used.empty()) return;
    for (const TaskEntry& e : tasks) {
      if (!e.repeating()) continue;
      auto it = used.find(e.id);
      if (it != used.end()) usedByIndex[e.index] = it->second;
    }
  }

  // Deleted completion records are never counted, so adding and removing them leaves the map
  // unchanged.
  void count(const CompletionEntry& c, int delta) {
    if (!c.live) return;
    int& n = used[c.taskId];
    n += delta;
    if (n == 0) used.erase(c.taskId);
  }

  // Same slot scheme as the tasks: a shorter list, a missing id or a different id in a slot
  // rebuilds the counts from scratch; otherwise replaced slots are uncounted, digested again and
  // counted, and new ones are appended.
  void refreshCompletions(const EntityStore& store) {
    std::vector<Record> all = store.all(EntityType::TaskCompletion);
    const std::size_t old = completions.size();
    bool rebuild = all.size() < old;
    if (!rebuild) {
      for (std::size_t i = 0; i < old; ++i) {
        if (all[i] == completions[i].record) continue;
        if (all[i]->if_contains("id") == nullptr || textOr(*all[i], "id") != textOr(*completions[i].record, "id")) {
          rebuild = true;
          break;
        }
        count(completions[i], -1);
        completions[i] = digestCompletion(all[i]);
        count(completions[i], +1);
      }
    }
    if (!rebuild) {
      for (std::size_t i = old; i < all.size(); ++i) {
        completions.push_back(digestCompletion(all[i]));
        count(completions.back(), +1);
      }
      return;
    }
    used.clear();
    completions.clear();
    completions.reserve(all.size());
    for (Record& r : all) {
      completions.push_back(digestCompletion(std::move(r)));
      count(completions.back(), +1);
    }
  }
};

// The constructor runs the first refresh, so the caches are filled before any query.
TaskViews::TaskViews(const EntityStore& store) : store_(store), impl_(std::make_unique<Impl>()) { refresh(); }

TaskViews::~TaskViews() = default;

// Each record type is refreshed only when its store version moved; usedByIndex is then rebuilt
// only if a flag made it dirty.
void TaskViews::refresh() {
  bool changed = false;
  const std::uint64_t tv = store_.getTypeVersion(EntityType::Task);
  if (tv != impl_->taskVersion) {
    impl_->refreshTasks(store_);
    impl_->taskVersion = tv;
    changed = true;
  }
  const std::uint64_t cv = store_.getTypeVersion(EntityType::TaskCompletion);
  if (cv != impl_->completionVersion) {
    impl_->refreshCompletions(store_);
    impl_->completionVersion = cv;
    // New completions change the counts even when no task moved.
    impl_->usedDirty = true;
    changed = true;
  }
  if (changed) impl_->refreshUsed();
}

const TaskEntry* TaskViews::task(std::string_view id) const { return impl_->find(id); }

// An empty id returns a null record without asking the store.
Record TaskViews::project(std::string_view id) const { return id.empty() ? nullptr : store_.get(EntityType::Project, id); }
Record TaskViews::section(std::string_view id) const { return id.empty() ? nullptr : store_.get(EntityType::Section, id); }
Record TaskViews::tag(std::string_view id) const { return id.empty() ? nullptr : store_.get(EntityType::Tag, id); }

// An unknown parent id returns the shared empty list.
const std::vector<const TaskEntry*>& TaskViews::children(std::string_view parentId) const {
  auto it = impl_->byId.find(parentId);
  if (it == impl_->byId.end()) return kNoChildren;
  return impl_->children[it->second];
}

int TaskViews::completionsOf(std::string_view taskId) const {
  auto it = impl_->used.find(taskId);
  return it == impl_->used.end() ? 0 : it->second;
}

// Reads the per-index cache; the entry must come from the current refresh.
int TaskViews::completionsOf(const TaskEntry& task) const { return impl_->usedByIndex[task.index]; }

Progress TaskViews::subtaskProgress(const TaskEntry& task) const { return impl_->progress[task.index]; }

const std::vector<TaskEntry>& TaskViews::allTasks() const { return impl_->tasks; }

// The today count includes overdue tasks, since any due day up to today counts; the inbox count
// takes open top-level tasks with neither a due day nor a project.
NavigationCounts TaskViews::navigationCounts(std::int64_t today) const {
  NavigationCounts n;
  constexpr std::uint8_t kOpen = kLiveTop | ScanEntry::kActive;
  for (const ScanEntry& x : impl_->scan) {
    if (!x.has(kOpen)) continue;
    if (x.dueDay != kNoDay && x.dueDay <= today) ++n.today;
    if (x.dueDay == kNoDay && x.project == 0) ++n.inbox;
  }
  return n;
}

TodayLists TaskViews::todayAndOverdue(std::int64_t today, const ViewOptions& options) const {
  TodayLists out;
  const std::vector<ScanEntry>& scan = impl_->scan;
  for (std::size_t i = 0; i < scan.size(); ++i) {
    const ScanEntry& x = scan[i];
    // Tasks with no due day or one after today are skipped.
    if (!x.has(kLiveTop) || x.dueDay == kNoDay || x.dueDay > today) continue;
    if (x.dueDay < today) {
      // Overdue lists only active tasks, even when the options ask for done ones.
      if (x.has(ScanEntry::kActive)) out.overdue.push_back(&impl_->tasks[i]);
    } else if (includedScan(x, options)) {
      out.today.push_back(&impl_->tasks[i]);
    }
  }
  if (!options.sorted) return out;
  // Overdue sorts by due day first, oldest first, then by the day order within a day.
  std::sort(out.overdue.begin(), out.overdue.end(), [](const TaskEntry* a, const TaskEntry* b) {
    if (a->dueDay != b->dueDay) return a->dueDay < b->dueDay;
    return compareDay(*a, *b) < 0;
  });
  std::sort(out.today.begin(), out.today.end(), lessDay);
  return out;
}

namespace {

// Appends the future occurrences of every repeating task that fall in [from, to].
template <class Impl, class Add>
void addOccurrences(Impl& impl, const TaskViews& views, std::int64_t from, std::int64_t to, std::int64_t today, Add add) {
  // Only live, top-level, active tasks with a series flag are listed; each gets its used
  // completion count and reuses its memo when nothing moved.
  const OccurrenceWindow window{from, to, today};
  constexpr std::uint8_t kListed = kLiveTop | ScanEntry::kActive | ScanEntry::kSeries;
  for (std::size_t i = 0; i < impl.scan.size(); ++i) {
    if (!impl.scan[i].has(kListed)) continue;
    const TaskEntry& e = impl.tasks[i];
    for (std::int64_t day : impl.occurrencesOf(e, window, views.completionsOf(e))) add(e, day);
  }
}

}  // namespace

// Returns one group per day in [from, to] that has items, in day order; an empty or inverted range
// returns nothing.
std::vector<DayGroup> TaskViews::daysInRange(std::int64_t from, std::int64_t to, const ViewOptions& options) const {
  std::vector<DayGroup> out;
  if (to < from) return out;
  // Dense by day: the window is a few weeks at most in practice, and never allocated beyond what the
  // range asks for when it is larger.
  const std::int64_t span = to - from + 1;
  std::map<std::int64_t, std::vector<DayItem>> sparse;
  std::vector<std::vector<DayItem>> dense;
  // Up to 400 days one vector per day is allocated; a longer range uses a map so only the days
  // with items cost memory. For from = 100 and to = 130 the span is 31 and day 115 goes to
  // dense[15].
  const bool useDense = span <= 400;
  if (useDense) dense.resize(static_cast<std::size_t>(span));
  auto bucket = [&](std::int64_t day) -> std::vector<DayItem>& {
    return useDense ? dense[static_cast<std::size_t>(day - from)] : sparse[day];
  };
  const std::vector<ScanEntry>& scan = impl_->scan;
  for (std::size_t i = 0; i < scan.size(); ++i) {
    const ScanEntry& x = scan[i];
    if (!x.has(kLiveTop) || x.dueDay < from || x.dueDay > to || !includedScan(x, options)) continue;
    // Items from a task's own due day are real, so isVirtual is false.
    bucket(x.dueDay).push_back(DayItem{&impl_->tasks[i], x.dueDay, false});
  }
  // Occurrences are added only when the options carry the day to list from; those items are marked
  // virtual.
  if (options.repeatsToday) {
    addOccurrences(*impl_, *this, from, to, *options.repeatsToday,
                   [&](const TaskEntry& e, std::int64_t day) { bucket(day).push_back(DayItem{&e, day, true}); });
  }
  auto emit = [&](std::int64_t day, std::vector<DayItem>& items) {
    if (items.empty()) return;
    if (options.sorted) std::sort(items.begin(), items.end(), lessDayItem);
    out.push_back(DayGroup{day, std::move(items)});
  };
  if (useDense) {
    for (std::int64_t i = 0; i < span; ++i) emit(from + i, dense[static_cast<std::size_t>(i)]);
  } else {
    for (auto& [day, items] : sparse) emit(day, items);
  }
  return out;
}

// Returns one entry per distinct requested day in first-seen order; a repeated day in the input is
// kept once.
std::vector<CalendarDay> TaskViews::calendarDays(const std::vector<std::int64_t>& days, const ViewOptions& options) const {
  std::vector<CalendarDay> out;
  if (days.empty()) return out;
  std::unordered_map<std::int64_t, std::size_t> at;
  out.reserve(days.size());
  for (std::int64_t day : days) {
    if (at.emplace(day, out.size()).second) out.push_back(CalendarDay{day, {}, {}});
  }
  auto place = [&](const TaskEntry& e, std::int64_t day, bool isVirtual) {
    auto it = at.find(day);
    // Tasks and occurrences on days that were not asked for are dropped.
    if (it == at.end()) return;
    CalendarDay& d = out[it->second];
    (e.dueTime.empty() ? d.untimed : d.timed).push_back(DayItem{&e, day, isVirtual});
  };
  for (std::size_t i = 0; i < impl_->scan.size(); ++i) {
    const ScanEntry& x = impl_->scan[i];
    if (!x.has(kLiveTop) || x.dueDay == kNoDay || !includedScan(x, options)) continue;
    place(impl_->tasks[i], x.dueDay, false);
  }
  if (options.repeatsToday) {
    // Occurrences are listed once for the span from the earliest to the latest requested day, then
    // filtered to the requested days by place().
    auto [lo, hi] = std::minmax_element(days.begin(), days.end());
    addOccurrences(*impl_, *this, *lo, *hi, *options.repeatsToday,
                   [&](const TaskEntry& e, std::int64_t day) { place(e, day, true); });
  }
  if (!options.sorted) return out;
  for (CalendarDay& d : out) {
    std::sort(d.timed.begin(), d.timed.end(), lessDayItem);
    std::sort(d.untimed.begin(), d.untimed.end(), lessDayItem);
  }
  return out;
}

std::vector<const TaskEntry*> TaskViews::inbox(const ViewOptions& options) const {
  std::vector<const TaskEntry*> out;
  for (std::size_t i = 0; i < impl_->scan.size(); ++i) {
    const ScanEntry& x = impl_->scan[i];
    // The inbox takes tasks without a due day; with includeProjects unset it also drops those in a
    // project.
    if (!x.has(kLiveTop) || x.dueDay != kNoDay || !includedScan(x, options)) continue;
    if (!options.includeProjects && x.project != 0) continue;
    out.push_back(&impl_->tasks[i]);
  }
  if (options.sorted) std::sort(out.begin(), out.end(), lessManual);
  return out;
}

// Only live sections of the project, in key order.
std::vector<Record> TaskViews::sectionsOf(std::string_view projectId) const {
  std::vector<Record> out;
  for (Record& s : store_.list(EntityType::Section, "projectId", projectId)) {
    if (isLive(s)) out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(), lessByKey);
  return out;
}

std::vector<ProjectGroup> TaskViews::projectGroups(std::string_view projectId, const ViewOptions& options) const {
  std::vector<ProjectGroup> groups;
  // Group 0 has no section and collects tasks with no section id or one naming no live section of
  // this project.
  groups.push_back(ProjectGroup{nullptr, {}});
  std::unordered_map<std::string_view, std::size_t> bySection;
  for (Record& s : sectionsOf(projectId)) {
    bySection.emplace(textOr(*s, "id"), groups.size());
    groups.push_back(ProjectGroup{std::move(s), {}});
  }
  const std::uint64_t project = projectHash(projectId);
  for (std::size_t i = 0; i < impl_->scan.size(); ++i) {
    const ScanEntry& x = impl_->scan[i];
    if (x.project != project || !x.has(kLiveTop) || !includedScan(x, options)) continue;
    const TaskEntry& e = impl_->tasks[i];
    // The hash may match another project's, so the id text is checked too.
    if (!sameId(e.projectId, projectId)) continue;
    auto it = e.sectionId.empty() ? bySection.end() : bySection.find(e.sectionId);
    groups[it == bySection.end() ? 0 : it->second].tasks.push_back(&e);
  }
  if (options.sorted) {
    for (ProjectGroup& g : groups) std::sort(g.tasks.begin(), g.tasks.end(), lessManual);
  }
  return groups;
}

// Counts live top-level tasks of the project, done over total, with canceled ones left out of
// both.
Progress TaskViews::projectProgress(std::string_view projectId) const {
  Progress p;
  const std::uint64_t project = projectHash(projectId);
  for (std::size_t i = 0; i < impl_->scan.size(); ++i) {
    const ScanEntry& x = impl_->scan[i];
    if (x.project != project || !x.has(kLiveTop) || x.has(ScanEntry::kCanceled)) continue;
    if (!sameId(impl_->tasks[i].projectId, projectId)) continue;
    ++p.total;
    if (x.has(ScanEntry::kDone)) ++p.done;
  }
  return p;
}

// Keeps the manual order of the children list and filters by the same active/done rule as the
// other lists.
std::vector<const TaskEntry*> TaskViews::subtasks(std::string_view parentId, const ViewOptions& options) const {
  std::vector<const TaskEntry*> out;
  for (const TaskEntry* c : children(parentId)) {
    if (included(*c, options)) out.push_back(c);
  }
  return out;
}

// An unknown parent id gives empty progress.
Progress TaskViews::subtaskProgress(std::string_view parentId) const {
  const TaskEntry* parent = task(parentId);
  return parent == nullptr ? Progress{} : impl_->progress[parent->index];
}

// Live projects without a non-null archivedAt, in key order.
std::vector<Record> TaskViews::projects() const {
  std::vector<Record> out;
  for (Record& p : store_.all(EntityType::Project)) {
    if (!isLive(p)) continue;
    const json::value* archived = p->if_contains("archivedAt");
    if (archived != nullptr && !archived->is_null()) continue;
    out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end(), lessByKey);
  return out;
}

std::vector<Record> TaskViews::tags() const {
  std::vector<Record> out;
  for (Record& t : store_.all(EntityType::Tag)) {
    if (isLive(t)) out.push_back(std::move(t));
  }
  // Name order is plain byte order, with the id breaking ties between equal names.
  std::sort(out.begin(), out.end(), [](const Record& a, const Record& b) {
    if (int c = textOr(*a, "name").compare(textOr(*b, "name")); c != 0) return c < 0;
    return textOr(*a, "id") < textOr(*b, "id");
  });
  return out;
}

// Counts done, non-repeating live top-level tasks completed within the local day, plus every live
// "done" completion record in it; repeating tasks are counted only through their completion
// records.
int TaskViews::completedToday(std::string_view today, std::string_view zone) const {
  if (!isValidDate(today)) return 0;
  const std::int64_t start = localDayStartMs(today, zone);
  // The day ends at the start of the next local day, so a day of 23 or 25 hours is handled by the
  // zone.
  const std::int64_t end = localDayStartMs(addDays(today, 1), zone);
  // Times that did not parse are kNoDay and never fall in the day.
  auto onDay = [&](std::int64_t at) { return at != kNoDay && at >= start && at < end; };
  int n = 0;
  for (const ScanEntry& x : impl_->scan) {
    if (x.has(kLiveTop | ScanEntry::kDone) && !x.has(ScanEntry::kRepeating) && onDay(x.completedAtMs)) ++n;
  }
  for (const CompletionEntry& c : impl_->completions) {
    if (c.live && c.done && onDay(c.completedAtMs)) ++n;
  }
  return n;
}

// Done tasks completed since the start of the local day `since`, newest first and cut to `limit`;
// subtasks are included, since only liveness and done are tested.
std::vector<const TaskEntry*> TaskViews::logbook(std::size_t limit, std::string_view since, std::string_view zone) const {
  std::vector<const TaskEntry*> out;
  if (!isValidDate(since)) return out;
  const std::string start = formatTimestamp(localDayStartMs(since, zone));
  for (std::size_t i = 0; i < impl_->scan.size(); ++i) {
    if (!impl_->scan[i].has(ScanEntry::kLive | ScanEntry::kDone)) continue;
    const TaskEntry& e = impl_->tasks[i];
    // The texts are compared as strings, which orders them in time only when completedAt uses the
    // same format that formatTimestamp produces.
    if (!e.completedAt.empty() && e.completedAt >= start) out.push_back(&e);
  }
  std::sort(out.begin(), out.end(), [](const TaskEntry* a, const TaskEntry* b) {
    if (int c = a->completedAt.compare(b->completedAt); c != 0) return c > 0;
    return a->id < b->id;
  });
  if (out.size() > limit) out.resize(limit);
  return out;
}

// Lists deleted tasks, projects and notes, hiding a task deleted in the same batch as its parent
// or project, which is recognised by identical deletedAt texts.
std::vector<TrashEntry> TaskViews::trash() const {
  std::vector<TrashEntry> out;
  for (std::size_t i = 0; i < impl_->scan.size(); ++i) {
    if (impl_->scan[i].has(ScanEntry::kLive)) continue;
    const TaskEntry& e = impl_->tasks[i];
    // Deleted with its parent or project in one batch: it comes back with them.
    if (!e.parentId.empty()) {
      const TaskEntry* parent = impl_->find(e.parentId);
      if (parent != nullptr && !parent->live && parent->deletedAt == e.deletedAt) continue;
    }
    if (!e.projectId.empty()) {
      Record project = store_.get(EntityType::Project, e.projectId);
      if (project && !isLive(project) && textOr(*project, "deletedAt") == e.deletedAt) continue;
    }
    out.push_back(TrashEntry{EntityType::Task, e.record});
  }
  for (Record& p : store_.all(EntityType::Project)) {
    if (!isLive(p)) out.push_back(TrashEntry{EntityType::Project, std::move(p)});
  }
  for (Record& n : store_.all(EntityType::Note)) {
    // Notes in the "vault" space are kept out of the trash.
    if (!isLive(n) && textOr(*n, "space") != "vault") out.push_back(TrashEntry{EntityType::Note, std::move(n)});
  }
  // Newest first; ties keep the order above (tasks, projects, notes, each in store order).
  std::vector<std::pair<std::string_view, std::size_t>> order;
  order.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) order.emplace_back(textOr(*out[i].entity, "deletedAt"), i);
  // deletedAt texts are compared as strings, newest first; the stable sort keeps the build order
  // for equal times.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<TrashEntry> sorted;
  sorted.reserve(out.size());
  for (const auto& [at, i] : order) sorted.push_back(std::move(out[i]));
  out = std::move(sorted);
  return out;
}

}  // namespace vorsel
