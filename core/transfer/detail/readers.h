// The three import formats, each read into the neutral form, and the date cells they share.
#pragma once

#include "transfer/detail/csv.h"
#include "transfer/transfer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel::transfer::detail {

// What a date cell of a Todoist or TickTick file says.
struct DateCell {
  std::optional<std::string> date;
  std::optional<std::string> time;
  std::optional<ImportRepeat> repeat;
  bool operator==(const DateCell&) const = default;
};

// "2026-03-01" or "2026-03-01T10:30" (00:00 is no time); a phrase such as "every! monday" or
// "каждый день" read by the quick-add parser, English reading of numeric dates first, then Russian.
// "every!", "каждый!", "ежедневно!" … mean a repeat counted from completion.
DateCell readDateCell(std::string_view cell, const ReadContext& context);

// A rule as written by another app ("RRULE:FREQ=WEEKLY;BYDAY=MO"), in canonical form, or nothing
// when the recurrence engine does not accept it.
std::optional<std::string> acceptedRule(std::string_view text);

ImportResult readTodoist(const std::vector<CsvRow>& rows, std::string_view fileName, const ReadContext& context);
ImportResult readTickTick(const std::vector<CsvRow>& rows, const ReadContext& context);
ImportResult readGoogle(std::string_view text, const ReadContext& context);

// Throws the reading error with `reason` as its rule.
[[noreturn]] void unreadable(std::string_view reason);

}  // namespace vorsel::transfer::detail
