/*
 * Checks occurrenceListing, which takes a task's JSON fields, a from–to window, today and a count
 * of completions already used, and returns the date strings of its future occurrences. It also
 * checks listOccurrences, the day-number form that appends to a caller's buffer. Most tests are
 * tables whose rows carry a name, so a failing EXPECT reports the case it came from. Tasks come
 * from repeatingTask, and the eligibility test overwrites one field at a time.
 */
#include "tasks/recurrence.h"

#include "dates/dates.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

using Dates = std::vector<std::string>;

// A live, open, top-level repeating task; `change` adjusts it for one case.
json::object repeatingTask(std::string_view rule, std::string_view due, std::string_view mode = "schedule") {
  // Each field the eligibility test overwrites starts here with a value that gets listed, so the
  // overwritten field is the only thing that can stop a case from being listed.
  return json::object{{"id", "t1"},       {"status", "open"},        {"dueDate", due},
                      {"parentId", nullptr}, {"habit", nullptr},     {"deletedAt", nullptr},
                      {"recurrenceRule", rule}, {"recurrenceMode", mode}};
}

// Starts at `from` itself, so days("2024-03-11", 14) gives 03-11 through 03-24, both ends of the
// first case's window.
Dates days(std::string_view from, int n) {
  Dates out;
  for (int i = 0; i < n; ++i) out.push_back(addDays(from, i));
  return out;
}

TEST(RecurrenceListing, ListsFutureOccurrencesInsideTheWindow) {
  struct Case {
    // `used` is how many COUNT occurrences completions have already spent. Listing starts after
    // both the due date and today, so in the overdue row (due 03-07, today 03-10) the first date
    // is 03-11. The window's end is included, as 03-24 in the schedule row shows.
    const char* name; json::object task; const char* from; const char* to; const char* today; int used; Dates expected;
  };
  // Worked rows: COUNT=5 with used=2 makes the task the third occurrence, leaving 03-11 and 03-12.
  // With used=0 and the window opening on 03-13, the dates 03-10 to 03-12 spend three occurrences
  // first. UNTIL=0313 lists the 13th but X-PAUSE=0313 stops before it. In after_completion mode
  // the first date is today+3 (03-13); in schedule mode it stays on 03-09+3k (03-12, 03-15, …).
  const Case cases[] = {
      {"daily, due today, upcoming fortnight", repeatingTask("FREQ=DAILY", "2024-03-10"), "2024-03-11", "2024-03-24",
       "2024-03-10", 0, days("2024-03-11", 14)},
      {"the real task's own date is never listed", repeatingTask("FREQ=DAILY", "2024-03-10"), "2024-03-10",
       "2024-03-12", "2024-03-10", 0, {"2024-03-11", "2024-03-12"}},
      {"a future task starts after its due date", repeatingTask("FREQ=WEEKLY", "2024-03-12"), "2024-03-01",
       "2024-03-31", "2024-03-10", 0, {"2024-03-19", "2024-03-26"}},
      {"overdue: nothing before tomorrow", repeatingTask("FREQ=DAILY", "2024-03-07"), "2024-03-01", "2024-03-13",
       "2024-03-10", 0, {"2024-03-11", "2024-03-12", "2024-03-13"}},
      {"a window further ahead", repeatingTask("FREQ=MONTHLY;BYMONTHDAY=31", "2024-01-31"), "2024-04-01",
       "2024-06-30", "2024-02-01", 0, {"2024-04-30", "2024-05-31", "2024-06-30"}},
      {"COUNT=5 with four completions: the task is the last one", repeatingTask("FREQ=DAILY;COUNT=5", "2024-03-10"),
       "2024-03-11", "2024-03-24", "2024-03-10", 4, {}},
      {"COUNT=5 with two completions: two more after the task", repeatingTask("FREQ=DAILY;COUNT=5", "2024-03-10"),
       "2024-03-11", "2024-03-24", "2024-03-10", 2, {"2024-03-11", "2024-03-12"}},
      {"COUNT also spends occurrences before the window", repeatingTask("FREQ=DAILY;COUNT=5", "2024-03-10"),
       "2024-03-13", "2024-03-24", "2024-03-10", 0, {"2024-03-13", "2024-03-14"}},
      {"UNTIL inside the window", repeatingTask("FREQ=DAILY;UNTIL=20240313", "2024-03-10"), "2024-03-11",
       "2024-03-24", "2024-03-10", 0, {"2024-03-11", "2024-03-12", "2024-03-13"}},
      {"pause inside the window", repeatingTask("FREQ=DAILY;X-PAUSE=20240313", "2024-03-10"), "2024-03-11",
       "2024-03-24", "2024-03-10", 0, {"2024-03-11", "2024-03-12"}},
      {"after completion counts from each listed date",
       repeatingTask("FREQ=DAILY;INTERVAL=3", "2024-03-09", "after_completion"), "2024-03-11", "2024-03-24",
       "2024-03-10", 0, {"2024-03-13", "2024-03-16", "2024-03-19", "2024-03-22"}},
      {"schedule keeps the phase of the due date", repeatingTask("FREQ=DAILY;INTERVAL=3", "2024-03-09"), "2024-03-11",
       "2024-03-24", "2024-03-10", 0, {"2024-03-12", "2024-03-15", "2024-03-18", "2024-03-21", "2024-03-24"}},
      {"weekly on two days", repeatingTask("FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH", "2024-01-04"), "2024-01-05",
       "2024-01-31", "2024-01-04", 0, {"2024-01-15", "2024-01-18", "2024-01-29"}},
      {"a rule that does not parse lists nothing", repeatingTask("FREQ=SOMETIMES", "2024-03-10"), "2024-03-11",
       "2024-03-24", "2024-03-10", 0, {}},
  };
  // Compares whole vectors, so both order and duplicates matter.
  for (const auto& c : cases) EXPECT_EQ(occurrenceListing(c.task, c.from, c.to, c.today, c.used), c.expected) << c.name;
}

// A listed task yields both days of the two-day window (2 dates); anything excluded yields none.
// An unknown mode is not rejected here but treated as schedule.
TEST(RecurrenceListing, OnlyLiveActiveTopLevelTasksThatAreNotHabits) {
  struct Case { const char* name; const char* key; json::value value; bool listed; };
  const Case cases[] = {
      {"in progress", "status", "in_progress", true},
      {"done", "status", "done", false},
      {"canceled", "status", "canceled", false},
      {"deleted", "deletedAt", "2024-03-01T00:00:00.000Z", false},
      {"a subtask", "parentId", "parent", false},
      {"a habit", "habit", json::object{{"schedule", json::object{{"kind", "daily"}}}, {"start", "2024-03-01"}}, false},
      {"without a due date", "dueDate", nullptr, false},
      {"without a rule", "recurrenceRule", nullptr, false},
      {"an unknown mode reads as schedule", "recurrenceMode", "whenever", true},
  };
  for (const auto& c : cases) {
    json::object task = repeatingTask("FREQ=DAILY", "2024-03-10");
    // Replaces one field, including setting it to null for the due date and rule rows.
    task[c.key] = c.value;
    EXPECT_EQ(occurrenceListing(task, "2024-03-11", "2024-03-12", "2024-03-10", 0).size(), c.listed ? 2u : 0u) << c.name;
  }
  // Has no id, parentId, habit, deletedAt or recurrenceMode keys at all; the result matches a
  // null-valued task in schedule mode.
  json::object bare{{"status", "open"}, {"dueDate", "2024-03-10"}, {"recurrenceRule", "FREQ=DAILY"}};
  EXPECT_EQ(occurrenceListing(bare, "2024-03-11", "2024-03-11", "2024-03-10", 0), Dates{"2024-03-11"})
      << "absent fields read as null";
}

TEST(RecurrenceListing, StopsAtFourHundredOccurrences) {
  // A daily rule over almost three years gives far more than 400 dates, so the cap decides the
  // length rather than the window's end.
  auto listed = occurrenceListing(repeatingTask("FREQ=DAILY", "2024-01-01"), "2024-01-01", "2026-12-31", "2024-01-01", 0);
  ASSERT_EQ(listed.size(), 400u);
  // The due date 01-01 is inside the window but not listed, so the 400 dates run from due+1 to
  // due+400.
  EXPECT_EQ(listed.front(), "2024-01-02");
  EXPECT_EQ(listed.back(), addDays("2024-01-01", 400));
}

TEST(RecurrenceListing, AppendsToAReusedBufferWithoutClearingIt) {
  RecurrenceRule rule = parseRecurrenceRule("FREQ=WEEKLY;BYDAY=MO,FR");
  auto d = [](std::string_view date) { return toDayNumber(*parseDate(date)); };
  // Day numbers for the window start, window end and today, in the same order as
  // occurrenceListing's string arguments.
  OccurrenceWindow window{d("2024-03-11"), d("2024-03-24"), d("2024-03-10")};
  // The -1 left at the front shows that results are appended after existing entries.
  std::vector<std::int64_t> out{-1};
  // Anchored on Friday 03-08 with count 0, this yields the Mondays and Fridays of the two weeks
  // from 03-11 to 03-24.
  listOccurrences(rule, RecurrenceMode::Schedule, d("2024-03-08"), window, 0, out);
  EXPECT_EQ(out, (std::vector<std::int64_t>{-1, d("2024-03-11"), d("2024-03-15"), d("2024-03-18"), d("2024-03-22")}));
}

}  // namespace
}  // namespace vorsel
