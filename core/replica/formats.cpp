/*
 * Maps each string Format used by argument schemas to its validity test, its issue code and its
 * English message, and turns an accepted colour into its stored form. The actual validity and
 * normalisation rules come from the model's value functions.
 */
#include "replica/formats.h"

#include "model/values.h"
#include "replica/args.h"

namespace vorsel::args {

bool formatAccepts(Format format, std::string_view text) {
  switch (format) {
    case Format::Id: return isValidId(text);
    case Format::Date: return isValidDate(text);
    case Format::Time: return isValidTime(text);
    case Format::Timestamp: return isValidTimestamp(text);
    case Format::TimeZone: return isValidTimeZone(text);
    case Format::Colour: return isValidColour(text);
  }
  // Reached only for a value outside the declared enumerators, and such a value is rejected.
  return false;
}

std::string_view formatCode(Format format) {
  switch (format) {
    case Format::Id: return issue::kId;
    case Format::Date: return issue::kDate;
    case Format::Time: return issue::kTime;
    case Format::Timestamp: return issue::kTimestamp;
    case Format::TimeZone: return issue::kTimeZone;
    case Format::Colour: return issue::kColour;
  }
  // An unlisted format value falls back to the generic type code.
  return issue::kType;
}

std::string formatMessage(Format format) {
  switch (format) {
    case Format::Id: return "Invalid id";
    case Format::Date: return "Invalid date";
    case Format::Time: return std::string(kExpectedTimeMessage);
    case Format::Timestamp: return "Invalid timestamp";
    case Format::TimeZone: return std::string(kUnknownTimeZoneMessage);
    case Format::Colour: return "Invalid colour";
  }
  return "Invalid value";
}

// Falls back to the text as given when normaliseColour yields nothing. The validator calls this
// only after isValidColour accepted the text.
std::string storedColour(std::string_view text) {
  auto stored = vorsel::normaliseColour(text);
  return stored ? *stored : std::string(text);
}

}  // namespace vorsel::args
