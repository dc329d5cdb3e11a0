/*
 * Checks JSON records of the six entity types against schemas held as constant tables of
 * FieldRule, one table per type. checkRecordInto walks a table in order, finds each field with
 * findField and hands its value to checkValue, which dispatches on the rule's Kind to the integer,
 * text, format, reminder, mark and habit checkers. Every checker appends failures to a shared
 * ErrorDetail vector and returns nothing of its own, so one pass collects every failure rather
 * than the first. Findings records whether the record differs from its stored form, and
 * validateRecord either throws the collected failures or rebuilds the record from that flag. The
 * single-field entry points at the end reuse the same checkers under a caller-given root path.
 */
#include "model/schemas.h"

#include "model/limits.h"
#include "model/values.h"

#include <cmath>
#include <optional>
#include <span>

namespace vorsel {

// Only these three rules map to a message; for every other rule the empty view tells
// validationMessage to fall back to its generic text.
std::string_view ruleMessage(std::string_view rule) {
  if (rule == rules::kTime) return kExpectedTimeMessage;
  if (rule == rules::kTimeZone) return kUnknownTimeZoneMessage;
  if (rule == rules::kTagName) return kTagNameMessage;
  return {};
}

namespace {

// ---- Paths, built only when something fails ---------------------------------------------------

struct Path {
  // Each level points at the level that created it, so a path is a chain of stack objects and
  // costs nothing until str() walks it.
  const Path* parent = nullptr;
  std::string_view key;
  std::int64_t index = -1;  // an index level when >= 0

  // Builds the dotted form recursively from the root. For example, root "reminders", then index 2,
  // then "time" gives "reminders.2.time". A level with no key and no index adds nothing, so a root
  // built from an empty string yields "".
  std::string str() const {
    std::string out = parent != nullptr ? parent->str() : std::string();
    if (index < 0 && key.empty()) return out;
    if (!out.empty()) out += '.';
    if (index >= 0) out += std::to_string(index);
    else out += key;
    return out;
  }
  // The child stores `this`, so the parent must outlive every child made from it; the callers here
  // only nest paths within one call chain.
  Path operator/(std::string_view child) const { return Path{this, child, -1}; }
  Path operator/(std::size_t child) const { return Path{this, {}, static_cast<std::int64_t>(child)}; }
};

// The path is turned into a string only at this point, so checking a valid record builds no
// strings.
void fail(std::vector<ErrorDetail>& issues, const Path& path, std::string_view rule) {
  issues.push_back(ErrorDetail{path.str(), std::string(rule)});
}

// ---- Field rules ------------------------------------------------------------------------------

enum class Kind : std::uint8_t {
  // Selects the checking branch in checkValue; IdList, Reminders and Marks share the list branch
  // and differ only in how each element is checked.
  Id, Timestamp, Date, Time, TimeZone, Colour, Text, TagName, Word, Integer, Boolean,
  IdList, Reminders, Marks, Habit
};

// What an absent field becomes in stored form; None makes the field required.
enum class Fallback : std::uint8_t { None, Null, EmptyText, EmptyList, Zero, False, ListSpace };

// One field of a schema. Every field a schema lists is looked up by name, and any other keys in
// the record are never visited.
struct FieldRule {
  std::string_view name;
  Kind kind;
  // When true, a present null passes without any further check; when false, null fails as "type".
  bool nullable = false;
  // Also decides whether a field may be missing: with None, an absent field fails as "required";
  // with any other value, absence only marks the record as needing its stored form.
  Fallback fallback = Fallback::None;
  std::int64_t min = 0;  // text length, number or list length
  std::int64_t max = 0;
  // Used only by Kind::Word, as the closed list of accepted words.
  std::span<const std::string_view> words = {};
};

constexpr std::string_view kProjectKinds[] = {"area", "project"};
constexpr std::string_view kProjectStatuses[] = {"active", "paused", "done"};
constexpr std::string_view kTaskStatuses[] = {"open", "in_progress", "done", "canceled"};
constexpr std::string_view kRecurrenceModes[] = {"schedule", "after_completion"};
constexpr std::string_view kNoteSpaces[] = {"list", "cloud", "vault"};
constexpr std::string_view kCompletionKinds[] = {"done", "skipped"};

// Sort keys in every schema share this upper length bound, taken from the limits header.
constexpr std::int64_t kOrderingKeyMax = static_cast<std::int64_t>(kOrderingKeyMaxLength);
constexpr std::int64_t kIconMax = 32;
constexpr std::int64_t kFocusMsMax = 2'000'000'000;
// Bounds cloudX and cloudY on both sides, so a coordinate must lie in [-kCloudLimit, kCloudLimit].
constexpr std::int64_t kCloudLimit = 1'000'000;

// The six fields every schema starts with. None has a fallback, so all six must be present;
// deletedAt may hold null, but it still cannot be absent.
#define VORSEL_COMMON_FIELDS                                              \
  FieldRule{.name = "id", .kind = Kind::Id},                              \
  FieldRule{.name = "workspaceId", .kind = Kind::Id},                     \
  FieldRule{.name = "createdBy", .kind = Kind::Id},                       \
  FieldRule{.name = "createdAt", .kind = Kind::Timestamp},                \
  FieldRule{.name = "updatedAt", .kind = Kind::Timestamp},                \
  FieldRule{.name = "deletedAt", .kind = Kind::Timestamp, .nullable = true}

constexpr FieldRule kProjectFields[] = {
    VORSEL_COMMON_FIELDS,
    {.name = "kind", .kind = Kind::Word, .words = kProjectKinds},
    {.name = "parentId", .kind = Kind::Id, .nullable = true},
    {.name = "name", .kind = Kind::Text, .min = 1, .max = limits::projectName},
    {.name = "description", .kind = Kind::Text, .max = limits::projectDescription},
    {.name = "color", .kind = Kind::Colour},
    {.name = "icon", .kind = Kind::Text, .nullable = true, .min = 1, .max = kIconMax},
    {.name = "status", .kind = Kind::Word, .words = kProjectStatuses},
    {.name = "deadlineDate", .kind = Kind::Date, .nullable = true},
    {.name = "sortKey", .kind = Kind::Text, .min = 1, .max = kOrderingKeyMax},
    {.name = "archivedAt", .kind = Kind::Timestamp, .nullable = true},
    {.name = "noSectionName", .kind = Kind::Text, .fallback = Fallback::EmptyText,
     .max = limits::projectName},
};

constexpr FieldRule kSectionFields[] = {
    VORSEL_COMMON_FIELDS,
    {.name = "projectId", .kind = Kind::Id},
    {.name = "name", .kind = Kind::Text, .min = 1, .max = limits::sectionName},
    {.name = "description", .kind = Kind::Text, .fallback = Fallback::EmptyText,
     .max = limits::sectionDescription},
    {.name = "sortKey", .kind = Kind::Text, .min = 1, .max = kOrderingKeyMax},
};

constexpr FieldRule kTagFields[] = {
    VORSEL_COMMON_FIELDS,
    {.name = "name", .kind = Kind::TagName, .min = 1, .max = limits::tagName},
    {.name = "color", .kind = Kind::Colour},
    {.name = "sortKey", .kind = Kind::Text, .min = 1, .max = kOrderingKeyMax},
};

// The task schema holds the largest set of fields with fallbacks, from reminderMin to blockedBy;
// each of those may be missing in input and is filled in by validateRecord.
constexpr FieldRule kTaskFields[] = {
    VORSEL_COMMON_FIELDS,
    {.name = "title", .kind = Kind::Text, .min = 1, .max = limits::taskTitle},
    {.name = "description", .kind = Kind::Text, .max = limits::taskDescription},
    {.name = "projectId", .kind = Kind::Id, .nullable = true},
    {.name = "sectionId", .kind = Kind::Id, .nullable = true},
    {.name = "parentId", .kind = Kind::Id, .nullable = true},
    {.name = "status", .kind = Kind::Word, .words = kTaskStatuses},
    {.name = "priority", .kind = Kind::Integer, .min = 0, .max = 3},
    {.name = "dueDate", .kind = Kind::Date, .nullable = true},
    {.name = "dueTime", .kind = Kind::Time, .nullable = true},
    {.name = "dueTz", .kind = Kind::TimeZone, .nullable = true},
    {.name = "deadlineDate", .kind = Kind::Date, .nullable = true},
    {.name = "durationMin", .kind = Kind::Integer, .nullable = true, .min = 1, .max = limits::durationMin},
    {.name = "reminderMin", .kind = Kind::Integer, .nullable = true, .fallback = Fallback::Null,
     .min = 1, .max = limits::reminderMin},
    {.name = "reminders", .kind = Kind::Reminders, .fallback = Fallback::EmptyList,
     .max = limits::remindersPerTask},
    {.name = "recurrenceRule", .kind = Kind::Text, .nullable = true, .min = 1, .max = limits::recurrenceRule},
    {.name = "recurrenceMode", .kind = Kind::Word, .words = kRecurrenceModes},
    {.name = "tagIds", .kind = Kind::IdList, .max = limits::tagsPerTask},
    {.name = "sortKey", .kind = Kind::Text, .min = 1, .max = kOrderingKeyMax},
    {.name = "daySortKey", .kind = Kind::Text, .nullable = true, .min = 1, .max = kOrderingKeyMax},
    {.name = "completedAt", .kind = Kind::Timestamp, .nullable = true},
    {.name = "marks", .kind = Kind::Marks, .fallback = Fallback::EmptyList},
    {.name = "habit", .kind = Kind::Habit, .nullable = true, .fallback = Fallback::Null},
    {.name = "focusMs", .kind = Kind::Integer, .fallback = Fallback::Zero, .min = 0, .max = kFocusMsMax},
    {.name = "assigneeId", .kind = Kind::Id, .nullable = true, .fallback = Fallback::Null},
    {.name = "assigneeIds", .kind = Kind::IdList, .fallback = Fallback::EmptyList, .max = limits::assignees},
    {.name = "blockedBy", .kind = Kind::IdList, .fallback = Fallback::EmptyList, .max = limits::blockedBy},
};

constexpr FieldRule kNoteFields[] = {
    VORSEL_COMMON_FIELDS,
    {.name = "title", .kind = Kind::Text, .max = limits::noteTitle},
    {.name = "body", .kind = Kind::Text, .max = limits::noteBody},
    {.name = "projectId", .kind = Kind::Id, .nullable = true},
    {.name = "sortKey", .kind = Kind::Text, .min = 1, .max = kOrderingKeyMax},
    {.name = "space", .kind = Kind::Word, .fallback = Fallback::ListSpace, .words = kNoteSpaces},
    {.name = "cloudX", .kind = Kind::Integer, .nullable = true, .fallback = Fallback::Null,
     .min = -kCloudLimit, .max = kCloudLimit},
    {.name = "cloudY", .kind = Kind::Integer, .nullable = true, .fallback = Fallback::Null,
     .min = -kCloudLimit, .max = kCloudLimit},
    {.name = "linkedTo", .kind = Kind::Id, .nullable = true, .fallback = Fallback::Null},
    {.name = "linkedIds", .kind = Kind::IdList, .fallback = Fallback::EmptyList, .max = limits::noteLinks},
    {.name = "inCloud", .kind = Kind::Boolean, .fallback = Fallback::False},
};

constexpr FieldRule kTaskCompletionFields[] = {
    VORSEL_COMMON_FIELDS,
    {.name = "taskId", .kind = Kind::Id},
    {.name = "occurrenceDate", .kind = Kind::Date, .nullable = true},
    {.name = "kind", .kind = Kind::Word, .words = kCompletionKinds},
    {.name = "completedAt", .kind = Kind::Timestamp},
};

#undef VORSEL_COMMON_FIELDS

// An EntityType value outside these six cases gives an empty schema, which checkRecordInto treats
// as a record with nothing to check.
std::span<const FieldRule> schemaOf(EntityType type) {
  switch (type) {
    case EntityType::Project: return kProjectFields;
    case EntityType::Section: return kSectionFields;
    case EntityType::Tag: return kTagFields;
    case EntityType::Task: return kTaskFields;
    case EntityType::Note: return kNoteFields;
    case EntityType::TaskCompletion: return kTaskCompletionFields;
  }
  return {};
}

// A linear scan by name that returns the first match; schemas are short, so no index is kept.
const FieldRule* findRule(EntityType type, std::string_view field) {
  for (const FieldRule& rule : schemaOf(type))
    if (rule.name == field) return &rule;
  return nullptr;
}

// Turns a Fallback into the JSON value stored for an absent field. validateRecord only reaches
// this for fields that have a fallback, because an absent required field has already caused a
// throw.
json::value fallbackValue(Fallback fallback) {
  switch (fallback) {
    case Fallback::EmptyText: return json::string();
    case Fallback::EmptyList: return json::array();
    case Fallback::Zero: return 0;
    case Fallback::False: return false;
    case Fallback::ListSpace: return "list";
    case Fallback::Null:
    case Fallback::None: break;
  }
  // Null and None both give null. None never gets here in practice, because a field without a
  // fallback that is absent stops validateRecord first.
  return nullptr;
}

// ---- Value checks -----------------------------------------------------------------------------

// Key and word comparison without a library call: both sides are a few bytes long.
inline bool sameText(std::string_view a, std::string_view b) {
  // Checking the sizes first lets the loop index both views without a bounds test.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

std::string_view textView(const json::value& v) {
  const json::string& s = v.get_string();
  return {s.data(), s.size()};
}

// Checks that `value` is an integer in [min, max]. An integral double counts as an integer.
void checkIntegerAt(const json::value& value, std::int64_t min, std::int64_t max, const Path& path,
                    std::vector<ErrorDetail>& issues) {
  // n is set in the int64 and uint64 branches only; the double branch returns on its own and never
  // reaches the shared range check below.
  std::int64_t n;
  if (value.is_int64()) {
    n = value.get_int64();
  } else if (value.is_uint64()) {
    // Above the int64 range: larger than any bound.
    if (value.get_uint64() > static_cast<std::uint64_t>(INT64_MAX)) return fail(issues, path, rules::kMax);
    n = static_cast<std::int64_t>(value.get_uint64());
  } else if (value.is_double()) {
    // A double is compared against the bounds as a double and never converted to int64, so huge
    // values such as 1e300 simply fail "max".
    const double d = value.get_double();
    // NaN, infinities and fractions are type failures, not range failures. For example, 2.5 gives
    // "type", while 2.0 against [1, 6] passes.
    if (!std::isfinite(d) || d != std::trunc(d)) return fail(issues, path, rules::kType);
    if (d < static_cast<double>(min)) return fail(issues, path, rules::kMin);
    if (d > static_cast<double>(max)) return fail(issues, path, rules::kMax);
    return;
  } else {
    return fail(issues, path, rules::kType);
  }
  // Below the range reports "min" and above it reports "max"; a value that is in range appends
  // nothing.
  if (n < min) fail(issues, path, rules::kMin);
  else if (n > max) fail(issues, path, rules::kMax);
}

// Checks a text's UTF-16 length; false when it is not a text or out of bounds.
bool checkTextAt(const json::value& value, std::int64_t min, std::int64_t max, const Path& path,
                 std::vector<ErrorDetail>& issues) {
  // The boolean result lets the TagName branch run its character check only on a text that already
  // has a valid length.
  if (!value.is_string()) {
    fail(issues, path, rules::kType);
    return false;
  }
  const std::string_view text = textView(value);
  // Text rules in the schemas use non-negative bounds, so these casts keep their values.
  const auto lo = static_cast<std::size_t>(min), hi = static_cast<std::size_t>(max);
  if (utf16LengthWithin(text, lo, hi)) return true;
  // The length is measured a second time only on failure, to decide whether the text is too short
  // or too long.
  fail(issues, path, utf16Length(text) < lo ? rules::kMin : rules::kMax);
  return false;
}

// Checks a text against a predicate, reporting `rule` when it does not hold.
template <typename Predicate>
void checkFormatAt(const json::value& value, Predicate valid, std::string_view rule, const Path& path,
                   std::vector<ErrorDetail>& issues) {
  // A wrong JSON type is reported as "type", whatever rule the predicate would have reported.
  if (!value.is_string()) return fail(issues, path, rules::kType);
  if (!valid(textView(value))) fail(issues, path, rule);
}

// A linear scan over the accepted words; each list here holds at most seven entries.
bool containsWord(std::span<const std::string_view> words, std::string_view text) {
  for (std::string_view w : words)
    if (sameText(w, text)) return true;
  return false;
}

void checkReminderAt(const json::value& value, const Path& path, std::vector<ErrorDetail>& issues) {
  if (!value.is_object()) return fail(issues, path, rules::kType);
  const json::object& o = value.get_object();
  const json::value* minutes = o.if_contains("minutes");
  const json::value* days = o.if_contains("days");
  // Exactly one of minutes and days must be present. Both {} and {minutes: 5, days: 1} fail as
  // "shape" and are checked no further.
  if ((minutes != nullptr) == (days != nullptr)) return fail(issues, path, rules::kShape);
  if (minutes != nullptr) {
    // In the minutes shape every other key is unknown, including "time", which only the days shape
    // allows.
    for (const auto& kv : o)
      if (kv.key() != "minutes") fail(issues, path / kv.key(), rules::kUnknown);
    checkIntegerAt(*minutes, 0, limits::reminderBeforeMin, path / "minutes", issues);
    return;
  }
  // In the days shape only days and time are allowed, and time is required rather than defaulted.
  for (const auto& kv : o)
    if (kv.key() != "days" && kv.key() != "time") fail(issues, path / kv.key(), rules::kUnknown);
  checkIntegerAt(*days, 0, limits::reminderDays, path / "days", issues);
  const json::value* time = o.if_contains("time");
  if (time == nullptr) return fail(issues, path / "time", rules::kRequired);
  checkFormatAt(*time, isValidTime, rules::kTime, path / "time", issues);
}

void checkMarkAt(const json::value& value, const Path& path, std::vector<ErrorDetail>& issues) {
  if (!value.is_object()) return fail(issues, path, rules::kType);
  const json::object& o = value.get_object();
  // Unknown keys, missing keys and bad formats are all reported in one pass, so a mark can produce
  // several failures.
  for (const auto& kv : o)
    if (kv.key() != "userId" && kv.key() != "at" && kv.key() != "date")
      fail(issues, path / kv.key(), rules::kUnknown);
  const json::value* userId = o.if_contains("userId");
  if (userId == nullptr) fail(issues, path / "userId", rules::kRequired);
  else checkFormatAt(*userId, isValidId, rules::kFormat, path / "userId", issues);
  const json::value* at = o.if_contains("at");
  if (at == nullptr) fail(issues, path / "at", rules::kRequired);
  else checkFormatAt(*at, isValidTimestamp, rules::kFormat, path / "at", issues);
  const json::value* date = o.if_contains("date");
  // The date key must be present, but it may hold null; only a non-null date is format-checked.
  if (date == nullptr) fail(issues, path / "date", rules::kRequired);
  else if (!date->is_null()) checkFormatAt(*date, isValidDate, rules::kFormat, path / "date", issues);
}

// The seven accepted values of habit.schedule.kind; scheduleExtraKey gives the one extra key four
// of them carry.
constexpr std::string_view kScheduleKinds[] = {"daily",  "weekdays", "weekends",  "weekly",
                                               "days",   "timesPerWeek", "everyNDays"};

// The one extra key a schedule kind carries, or empty.
std::string_view scheduleExtraKey(std::string_view kind) {
  if (kind == "weekly") return "day";
  if (kind == "days") return "days";
  if (kind == "timesPerWeek") return "times";
  if (kind == "everyNDays") return "n";
  return {};
}

// Checks a habit; sets `extraKeys` when it holds keys that its stored form drops.
void checkHabitAt(const json::value& value, const Path& path, std::vector<ErrorDetail>& issues,
                  bool& extraKeys) {
  if (!value.is_object()) return fail(issues, path, rules::kType);
  const json::object& habit = value.get_object();
  // The only two-key habit that counts as clean is {schedule, start}. Any third key, or two keys
  // of another pair, means storedHabit would drop something. A habit with a single key is not
  // flagged here, but it fails "required" below.
  if (habit.size() > 2 || (habit.size() == 2 && !(habit.contains("schedule") && habit.contains("start"))))
    extraKeys = true;

  const json::value* start = habit.if_contains("start");
  const json::value* schedule = habit.if_contains("schedule");
  const Path schedulePath = path / "schedule";
  // Schedule failures do not stop the start check below, so both can be reported.
  if (schedule == nullptr) {
    fail(issues, schedulePath, rules::kRequired);
  } else if (!schedule->is_object()) {
    fail(issues, schedulePath, rules::kType);
  } else {
    const json::object& s = schedule->get_object();
    const json::value* kind = s.if_contains("kind");
    const Path kindPath = schedulePath / "kind";
    if (kind == nullptr) {
      fail(issues, kindPath, rules::kRequired);
    } else if (!kind->is_string()) {
      fail(issues, kindPath, rules::kType);
    } else if (!containsWord(kScheduleKinds, textView(*kind))) {
      fail(issues, kindPath, rules::kEnum);
    } else {
      const std::string_view extra = scheduleExtraKey(textView(*kind));
      // A schedule must hold kind plus at most its one extra key; any other size means storedHabit
      // would change it. A missing extra key also changes the size, but that case fails "required"
      // anyway.
      if (s.size() != (extra.empty() ? 1u : 2u)) extraKeys = true;
      if (!extra.empty()) {
        const json::value* v = s.if_contains(extra);
        const Path extraPath = schedulePath / extra;
        if (v == nullptr) {
          fail(issues, extraPath, rules::kRequired);
        } else if (extra == "day") {
          checkFormatAt(*v, isValidWeekday, rules::kFormat, extraPath, issues);
        } else if (extra == "days") {
          if (!v->is_array()) {
            fail(issues, extraPath, rules::kType);
          } else {
            const json::array& list = v->get_array();
            // An empty or oversized days list fails on its count, yet every entry is still
            // format-checked.
            if (list.empty()) fail(issues, extraPath, rules::kMin);
            else if (list.size() > 7) fail(issues, extraPath, rules::kMax);
            for (std::size_t i = 0; i < list.size(); ++i)
              checkFormatAt(list[i], isValidWeekday, rules::kFormat, extraPath / i, issues);
          }
        } else if (extra == "times") {
          // timesPerWeek must lie in [1, 6] times.
          checkIntegerAt(*v, 1, 6, extraPath, issues);
        } else {
          // The remaining extra key is "n" of everyNDays, which must lie in [2, 30].
          checkIntegerAt(*v, 2, 30, extraPath, issues);
        }
      }
    }
  }
  // start is checked even when the schedule failed, so a habit with no keys at all reports both
  // schedule and start as required.
  if (start == nullptr) fail(issues, path / "start", rules::kRequired);
  else checkFormatAt(*start, isValidDate, rules::kFormat, path / "start", issues);
}

bool hasTagNameBreaker(std::string_view name) {
  // The loop has no increment of its own and relies on decodeUtf8 moving `at` past each decoded
  // code point.
  for (std::size_t at = 0; at < name.size();) {
    const char32_t c = decodeUtf8(name, at);
    if (c == U'#' || c == U'\u2116' || isTextSpace(c)) return true;
  }
  return false;
}

// What checking found beyond failures: whether the record differs from its stored form.
struct Findings {
  // Set by an absent field that has a fallback, by a valid colour that is not in stored form, and
  // by a habit that holds keys storedHabit drops.
  bool needsStoredForm = false;
};

void checkValue(const FieldRule& rule, const json::value& value, const Path& path,
                std::vector<ErrorDetail>& issues, Findings& findings) {
  // Null is handled before the Kind dispatch, so every nullable field, habit included, accepts
  // null with no further check.
  if (value.is_null()) {
    if (!rule.nullable) fail(issues, path, rules::kType);
    return;
  }
  switch (rule.kind) {
    case Kind::Id:
      return checkFormatAt(value, isValidId, rules::kFormat, path, issues);
    case Kind::Timestamp:
      return checkFormatAt(value, isValidTimestamp, rules::kFormat, path, issues);
    case Kind::Date:
      return checkFormatAt(value, isValidDate, rules::kFormat, path, issues);
    case Kind::Time:
      return checkFormatAt(value, isValidTime, rules::kTime, path, issues);
    case Kind::TimeZone:
      return checkFormatAt(value, isValidTimeZone, rules::kTimeZone, path, issues);
    case Kind::Colour:
      // A colour already in stored form passes unchanged; a valid colour in another form passes
      // but asks validateRecord to normalise it.
      if (!value.is_string()) return fail(issues, path, rules::kType);
      if (isStoredColour(textView(value))) return;
      if (isValidColour(textView(value))) findings.needsStoredForm = true;
      else fail(issues, path, rules::kFormat);
      return;
    case Kind::Text:
      checkTextAt(value, rule.min, rule.max, path, issues);
      return;
    case Kind::TagName:
      // Only a text of valid length is checked for breaking characters, so a name that is too long
      // reports "max" and not "tag_name" as well.
      if (checkTextAt(value, rule.min, rule.max, path, issues) && hasTagNameBreaker(textView(value)))
        fail(issues, path, rules::kTagName);
      return;
    case Kind::Word:
      if (!value.is_string()) return fail(issues, path, rules::kType);
      if (!containsWord(rule.words, textView(value))) fail(issues, path, rules::kEnum);
      return;
    case Kind::Integer:
      return checkIntegerAt(value, rule.min, rule.max, path, issues);
    case Kind::Boolean:
      if (!value.is_bool()) fail(issues, path, rules::kType);
      return;
    case Kind::IdList:
    case Kind::Reminders:
    case Kind::Marks: {
      if (!value.is_array()) return fail(issues, path, rules::kType);
      const json::array& list = value.get_array();
      // A list rule with max 0, as marks has, puts no bound on the list's length. An overlong list
      // still has every element checked.
      if (rule.max > 0 && list.size() > static_cast<std::size_t>(rule.max)) fail(issues, path, rules::kMax);
      for (std::size_t i = 0; i < list.size(); ++i) {
        const Path item = path / i;
        if (rule.kind == Kind::IdList) checkFormatAt(list[i], isValidId, rules::kFormat, item, issues);
        else if (rule.kind == Kind::Reminders) checkReminderAt(list[i], item, issues);
        else checkMarkAt(list[i], item, issues);
      }
      return;
    }
    case Kind::Habit:
      // The habit checker writes straight into needsStoredForm, so dropped habit keys put the
      // record on the stored-form path.
      return checkHabitAt(value, path, issues, findings.needsStoredForm);
  }
}

// The value of `name`, trying the entry at `cursor` first: records are usually written in schema
// order, so most lookups are one key comparison instead of a hash.
const json::value* findField(const json::object& record, std::string_view name, std::size_t& cursor) {
  // With keys in schema order each lookup matches at the cursor. For example, with keys id, extra,
  // workspaceId, "id" matches entry 0, then "workspaceId" misses "extra" at entry 1, find returns
  // entry 2 and the cursor moves to 3.
  if (cursor < record.size()) {
    const json::key_value_pair& kv = record.begin()[cursor];
    if (sameText(kv.key(), name)) {
      ++cursor;
      return &kv.value();
    }
  }
  // The fallback lookup also covers fields written out of order, so a record is valid in any key
  // order.
  auto it = record.find(name);
  if (it == record.end()) return nullptr;
  // Moving the cursor just past the found entry lets the fields that follow it resume the cheap
  // positional match.
  cursor = static_cast<std::size_t>(it - record.begin()) + 1;
  return &it->value();
}

void checkRecordInto(EntityType type, const json::object& record, std::vector<ErrorDetail>& issues,
                     Findings& findings) {
  // One cursor for the whole pass, so a record written in schema order costs one comparison per
  // field.
  std::size_t cursor = 0;
  for (const FieldRule& rule : schemaOf(type)) {
    const json::value* value = findField(record, rule.name, cursor);
    // Each field is a root path, so nested failures read "habit.schedule.n" with no record-level
    // prefix.
    const Path path{nullptr, rule.name};
    if (value == nullptr) {
      // Only fields without a fallback are required; a missing defaulted field is not a failure,
      // it only marks the record for filling in.
      if (rule.fallback == Fallback::None) fail(issues, path, rules::kRequired);
      else findings.needsStoredForm = true;
      continue;
    }
    checkValue(rule, *value, path, issues, findings);
  }
}

// Expects at least one issue, since it reads the first one; validateRecord calls it only after
// finding failures.
std::string validationMessage(EntityType type, const std::vector<ErrorDetail>& issues) {
  if (std::string_view own = ruleMessage(issues.front().rule); !own.empty()) return std::string(own);
  std::string message = "Invalid ";
  message += entityTypeName(type);
  message += " record";
  return message;
}

}  // namespace

std::vector<ErrorDetail> checkRecord(EntityType type, const json::object& record) {
  // Findings is discarded, because this entry point only reports failures and never builds a
  // stored form.
  std::vector<ErrorDetail> issues;
  Findings findings;
  checkRecordInto(type, record, issues, findings);
  return issues;
}

Record validateRecord(EntityType type, const Record& record) {
  std::vector<ErrorDetail> issues;
  Findings findings;
  checkRecordInto(type, *record, issues, findings);
  // Every failure becomes a detail of the one thrown error, not just the first.
  if (!issues.empty()) {
    std::string message = validationMessage(type, issues);
    throw VorselError(codes::kValidation, std::move(message), std::move(issues));
  }
  // Returning the same pointer tells views and caches that compare pointers that nothing changed.
  if (!findings.needsStoredForm) return record;

  // The shared record is immutable, so the stored form is built from a copy.
  json::object stored = *record;
  for (const FieldRule& rule : schemaOf(type)) {
    auto it = stored.find(rule.name);
    if (it == stored.end()) {
      // emplace appends, so filled-in fields serialise after the fields the record already had.
      stored.emplace(rule.name, fallbackValue(rule.fallback));
      continue;
    }
    json::value& v = it->value();
    // checkValue accepted this text as a valid colour before any throw, so normaliseColour is
    // given only valid colours here.
    if (rule.kind == Kind::Colour && v.is_string() && !isStoredColour(textView(v))) {
      v = *normaliseColour(textView(v));
    } else if (rule.kind == Kind::Habit && v.is_object()) {
      // Rebuilds the habit even when it had no extra keys; storedHabit keeps only the known keys.
      v = storedHabit(v.get_object());
    }
  }
  return makeRecord(std::move(stored));
}

std::vector<ErrorDetail> checkInvariants(EntityType type, const json::object& record) {
  std::vector<ErrorDetail> issues;
  // A field counts as set only when it is present and not null, so an explicit null behaves like
  // absence.
  const auto isSet = [&](std::string_view key) {
    const json::value* v = record.if_contains(key);
    return v != nullptr && !v->is_null();
  };
  // Only Project and Task records have invariants; every other type returns an empty list.
  if (type == EntityType::Project) {
    if (textOf(record, "kind") == std::string_view("area") && isSet("parentId"))
      fail(issues, Path{nullptr, "parentId"}, rules::kAreaTopLevel);
    return issues;
  }
  if (type != EntityType::Task) return issues;

  // An unset dueDate with a set dueTime fails at dueTime, and an unset dueTime with a set dueTz
  // fails at dueTz. For example, {dueTime: "09:00", dueTz: "UTC"} with no dueDate fails only the
  // first check.
  if (!isSet("dueDate") && isSet("dueTime")) fail(issues, Path{nullptr, "dueTime"}, rules::kNeedsDueDate);
  if (!isSet("dueTime") && isSet("dueTz")) fail(issues, Path{nullptr, "dueTz"}, rules::kNeedsDueTime);

  // A missing list or one of the wrong type is skipped here, since checkRecord reports its type.
  // The duplicate scan compares each entry with every earlier one.
  const auto checkList = [&](std::string_view key, bool notSelf) {
    const json::value* v = record.if_contains(key);
    if (v == nullptr || !v->is_array()) return;
    const json::array& list = v->get_array();
    // Only blockedBy passes notSelf, and it compares each entry with the record's own id value.
    const json::value* self = notSelf ? record.if_contains("id") : nullptr;
    const Path path{nullptr, key};
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (self != nullptr && list[i] == *self) fail(issues, path / i, rules::kSelf);
      // Each repeated entry is reported once, at its later position. For example, ["a", "b", "a",
      // "a"] gives failures at indexes 2 and 3.
      for (std::size_t j = 0; j < i; ++j) {
        if (list[j] == list[i]) {
          fail(issues, path / i, rules::kUnique);
          break;
        }
      }
    }
  };
  // json::value equality compares reminder records by their keys and values, so {days, time} in
  // either key order is one entry.
  checkList("reminders", false);
  checkList("tagIds", false);
  checkList("assigneeIds", false);
  checkList("blockedBy", true);
  return issues;
}

bool isRecordField(EntityType type, std::string_view field) { return findRule(type, field) != nullptr; }

bool checkField(EntityType type, std::string_view field, const json::value& value, std::string_view path,
                std::vector<ErrorDetail>& issues) {
  const FieldRule* rule = findRule(type, field);
  if (rule == nullptr) return false;
  // Findings is dropped, so a field that only needs its stored form, such as an upper-case colour,
  // passes with no failure.
  Findings findings;
  checkValue(*rule, value, Path{nullptr, path}, issues, findings);
  return true;
}

void checkText(const json::value& value, std::size_t min, std::size_t max, std::string_view path,
               std::vector<ErrorDetail>& issues) {
  // The whole caller path becomes one root key, so "patch.title" stays as given and nested
  // failures extend it.
  checkTextAt(value, static_cast<std::int64_t>(min), static_cast<std::int64_t>(max), Path{nullptr, path},
              issues);
}

void checkInteger(const json::value& value, std::int64_t min, std::int64_t max, std::string_view path,
                  std::vector<ErrorDetail>& issues) {
  checkIntegerAt(value, min, max, Path{nullptr, path}, issues);
}

bool isValidTagName(std::string_view name) {
  // Applies the same length bounds and breaking characters as the TagName rule, but to raw text,
  // and answers with a boolean and no details.
  return utf16LengthWithin(name, 1, static_cast<std::size_t>(limits::tagName)) && !hasTagNameBreaker(name);
}

void checkReminder(const json::value& value, std::string_view path, std::vector<ErrorDetail>& issues) {
  checkReminderAt(value, Path{nullptr, path}, issues);
}

void checkMark(const json::value& value, std::string_view path, std::vector<ErrorDetail>& issues) {
  checkMarkAt(value, Path{nullptr, path}, issues);
}

void checkHabit(const json::value& value, std::string_view path, std::vector<ErrorDetail>& issues) {
  // Extra habit keys are not failures here; the flag is dropped because only validateRecord acts
  // on it.
  bool extraKeys = false;
  checkHabitAt(value, Path{nullptr, path}, issues, extraKeys);
}

json::object storedHabit(const json::object& habit) {
  // Builds schedule then start in that order, whatever order the input had.
  json::object out;
  if (const json::value* schedule = habit.if_contains("schedule")) {
    if (schedule->is_object()) {
      const json::object& s = schedule->get_object();
      json::object kept;
      // A schedule object without a kind becomes {}; a kind whose value is not a known kind keeps
      // only the kind itself.
      if (const json::value* kind = s.if_contains("kind")) {
        kept.emplace("kind", *kind);
        if (kind->is_string()) {
          const std::string_view extra = scheduleExtraKey(textView(*kind));
          if (!extra.empty())
            if (const json::value* v = s.if_contains(extra)) kept.emplace(extra, *v);
        }
      }
      out.emplace("schedule", std::move(kept));
    } else {
      // A schedule that is not an object is copied unchanged.
      out.emplace("schedule", *schedule);
    }
  }
  // start is kept as it is, without any check.
  if (const json::value* start = habit.if_contains("start")) out.emplace("start", *start);
  return out;
}

}  // namespace vorsel
