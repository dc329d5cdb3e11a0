// The `limits` table: the bounds shared by the record checks, the mutations, the sync protocol and
// the pages. Text limits are UTF-16 code units (see values.h), list limits are entries.
#pragma once

#include <boost/json.hpp>

#include <array>
#include <cstdint>
#include <string_view>

namespace vorsel {

namespace limits {
inline constexpr std::int64_t taskTitle = 500;
inline constexpr std::int64_t taskDescription = 50'000;
inline constexpr std::int64_t taskDepth = 3;
inline constexpr std::int64_t tagsPerTask = 20;
inline constexpr std::int64_t blockedBy = 20;
inline constexpr std::int64_t assignees = 50;
inline constexpr std::int64_t noteLinks = 50;
inline constexpr std::int64_t projectName = 120;
inline constexpr std::int64_t projectDescription = 10'000;
inline constexpr std::int64_t sectionName = 120;
inline constexpr std::int64_t sectionDescription = 2'000;
inline constexpr std::int64_t tagName = 50;
inline constexpr std::int64_t noteTitle = 200;
inline constexpr std::int64_t noteBody = 200'000;
inline constexpr std::int64_t recurrenceRule = 500;
inline constexpr std::int64_t durationMin = 1'440;
inline constexpr std::int64_t reminderMin = 1'440;
inline constexpr std::int64_t remindersPerTask = 10;
inline constexpr std::int64_t reminderBeforeMin = 10'080;
inline constexpr std::int64_t reminderDays = 365;
// Protocol limits: envelopes per push request, records per pull page.
inline constexpr std::int64_t pushBatch = 500;
inline constexpr std::int64_t pullVersionsPerPage = 200;

struct Entry {
  std::string_view name;
  std::int64_t value;
};

// The whole table in its documented order.
inline constexpr std::array<Entry, 22> kTable = {{
    {"taskTitle", taskTitle},
    {"taskDescription", taskDescription},
    {"taskDepth", taskDepth},
    {"tagsPerTask", tagsPerTask},
    {"blockedBy", blockedBy},
    {"assignees", assignees},
    {"noteLinks", noteLinks},
    {"projectName", projectName},
    {"projectDescription", projectDescription},
    {"sectionName", sectionName},
    {"sectionDescription", sectionDescription},
    {"tagName", tagName},
    {"noteTitle", noteTitle},
    {"noteBody", noteBody},
    {"recurrenceRule", recurrenceRule},
    {"durationMin", durationMin},
    {"reminderMin", reminderMin},
    {"remindersPerTask", remindersPerTask},
    {"reminderBeforeMin", reminderBeforeMin},
    {"reminderDays", reminderDays},
    {"pushBatch", pushBatch},
    {"pullVersionsPerPage", pullVersionsPerPage},
}};

// The table as one JSON object {"taskTitle": 500, …}, in the same order, for the pages.
inline boost::json::object toJson() {
  boost::json::object o;
  o.reserve(kTable.size());
  for (const Entry& e : kTable) o[e.name] = e.value;
  return o;
}
}  // namespace limits

}  // namespace vorsel
