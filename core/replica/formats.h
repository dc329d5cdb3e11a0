// The value formats an argument schema can demand, checked by the entity model's own rules.
// Internal to the replica module.
#pragma once

#include <string>
#include <string_view>

namespace vorsel::args {

enum class Format { Id, Date, Time, Timestamp, TimeZone, Colour };

bool formatAccepts(Format format, std::string_view text);
// The issue code and the English text of a value the format refuses.
std::string_view formatCode(Format format);
std::string formatMessage(Format format);
// "#A1B2C3" -> "#a1b2c3"; names stay as they are.
std::string storedColour(std::string_view text);

}  // namespace vorsel::args
