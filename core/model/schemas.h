// The record schemas of the six entity types: every field with its format, bounds and default.
//
// `checkRecord` is the contract between device and service: the service checks every whole record
// it stores with it; the device checks mutation arguments with the same field rules (`checkField`
// and the element checks below) and never re-checks records that arrive from the service.
//
// Failures are ErrorDetail {path, rule}: `path` is dotted ("reminders.2.time", "habit.schedule.n"),
// `rule` is one of the words below. Three rules have messages of their own (`ruleMessage`).
//
// Fields with a default may be absent; `validateRecord` fills them in. Keys the schema does not know
// are left alone in the six records (newer peers may add fields) but are rejected in reminders and
// marks, and dropped from habits.
//
// All functions are pure and safe on any thread. Checking allocates only to report failures.
#pragma once

#include "model/entity_types.h"
#include "model/errors.h"
#include "model/record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

// Rule words of ErrorDetail produced by the checks here.
namespace rules {
inline constexpr std::string_view kRequired = "required";    // a field without a default is absent
inline constexpr std::string_view kType = "type";            // wrong JSON type (null where not allowed too)
inline constexpr std::string_view kFormat = "format";        // not an Id, Timestamp, Date, Colour or Weekday
inline constexpr std::string_view kTime = "time";            // not HH:mm
inline constexpr std::string_view kTimeZone = "time_zone";   // a zone the database does not know
inline constexpr std::string_view kTagName = "tag_name";     // a tag name with whitespace, "#" or "№"
inline constexpr std::string_view kMin = "min";              // text, number or list below its range
inline constexpr std::string_view kMax = "max";              // text, number or list above its range
inline constexpr std::string_view kEnum = "enum";            // a word outside its list
inline constexpr std::string_view kUnknown = "unknown";      // a key a closed record does not allow
inline constexpr std::string_view kShape = "shape";          // a reminder that is neither shape
// Invariants (checkInvariants):
inline constexpr std::string_view kUnique = "unique";              // a repeated list entry
inline constexpr std::string_view kSelf = "self";                  // a task blocked by itself
inline constexpr std::string_view kNeedsDueDate = "needs_due_date";  // dueTime without dueDate
inline constexpr std::string_view kNeedsDueTime = "needs_due_time";  // dueTz without dueTime
inline constexpr std::string_view kAreaTopLevel = "area_top_level";  // an area with a parent
}  // namespace rules

inline constexpr std::string_view kTagNameMessage = "Tag name cannot contain spaces or #";

// The message that belongs to a rule ("Expected HH:mm" for "time", "Unknown time zone" for
// "time_zone", the tag-name message for "tag_name"); empty for every other rule.
std::string_view ruleMessage(std::string_view rule);

// ---- Whole records ---------------------------------------------------------------------------

// Every way `record` breaks the schema of `type`, in field order; empty when it is valid.
std::vector<ErrorDetail> checkRecord(EntityType type, const json::object& record);

// Checks `record` and returns it in stored form: absent fields with a default filled in, colours
// lower-cased, unknown habit keys dropped. Returns the same pointer when it is already in stored
// form. Throws VorselError VALIDATION_ERROR with every failure as a detail; the message is the
// first failure's own message when it has one, else "Invalid <type> record".
Record validateRecord(EntityType type, const Record& record);

// The invariants the mutations keep within one record: date consistency (no dueTime without
// dueDate, no dueTz without dueTime), no repeated entry in tagIds, assigneeIds, blockedBy or
// reminders, no task blocked by itself, no area with a parent. Not part of checkRecord: records
// written by older clients may break them and must stay readable and writable.
std::vector<ErrorDetail> checkInvariants(EntityType type, const json::object& record);

// ---- Single fields ---------------------------------------------------------------------------

// True when `field` is a field of `type` records.
bool isRecordField(EntityType type, std::string_view field);

// Checks `value` against the rule of `field` in `type` records (null only where the field is
// nullable) and appends failures with paths under `path` ("patch.title"). Returns false, appending
// nothing, when `field` is no field of `type`. Mutation arguments reuse this for their fields.
bool checkField(EntityType type, std::string_view field, const json::value& value,
                std::string_view path, std::vector<ErrorDetail>& issues);

// A text whose UTF-16 length lies in [min, max].
void checkText(const json::value& value, std::size_t min, std::size_t max, std::string_view path,
               std::vector<ErrorDetail>& issues);

// An integer (an integral double counts) in [min, max].
void checkInteger(const json::value& value, std::int64_t min, std::int64_t max,
                  std::string_view path, std::vector<ErrorDetail>& issues);

// A tag name: 1 to 50 characters, none of them whitespace, "#" or "№".
bool isValidTagName(std::string_view name);

// One element of a task's `reminders`: exactly {minutes: 0..10080} or {days: 0..365, time: Time}.
void checkReminder(const json::value& value, std::string_view path, std::vector<ErrorDetail>& issues);

// One element of a task's `marks`: exactly {userId: Id, at: Timestamp, date: Date or null}.
void checkMark(const json::value& value, std::string_view path, std::vector<ErrorDetail>& issues);

// A non-null `habit`: {schedule, start: Date}; schedule by `kind`: daily, weekdays, weekends,
// weekly {day: Weekday}, days {days: 1..7 Weekdays}, timesPerWeek {times: 1..6},
// everyNDays {n: 2..30}. Unknown keys are not failures (they are dropped by `storedHabit`).
void checkHabit(const json::value& value, std::string_view path, std::vector<ErrorDetail>& issues);

// A valid habit without the keys its schema does not know.
json::object storedHabit(const json::object& habit);

}  // namespace vorsel
