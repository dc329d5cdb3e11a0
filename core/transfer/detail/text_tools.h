// Small text helpers shared by the import readers and the exports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel::transfer::detail {

// Without leading and trailing whitespace (any Unicode space, as every client trims).
std::string trimmed(std::string_view text);

// Lower case by Russian rules (ASCII fast path).
std::string lowerCase(std::string_view text);

// ASCII-only case-insensitive equality (for column headers and keywords).
bool equalsAsciiNoCase(std::string_view a, std::string_view b);

// Lines split at LF, CR LF or CR, without their ends.
std::vector<std::string_view> splitLines(std::string_view text);

// A title as readers give it: trimmed, cut to 500 characters, "—" when empty.
std::string importTitle(std::string_view text);
// A description cut to 50,000 characters.
std::string importDescription(std::string_view text);

// An ISO-8601 date-time with an offset: YYYY-MM-DDTHH:mm[:ss[.fraction]] then "Z", ±HH:mm, ±HHmm
// or ±HH. The instant in milliseconds, or nothing.
std::optional<std::int64_t> parseOffsetDateTime(std::string_view text);

}  // namespace vorsel::transfer::detail
