// The two small text inputs of the task panel and the quick-add form: a time of day ("8:05",
// "7 вечера", "930", "12 am") and a duration ("45", "1ч 30м", "1,5ч", "1:30").
//
// Pure functions, safe on any thread. Both answer nothing for text they cannot read; the field then
// shows "—" and Enter does nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

// A time typed into the time input, as "HH:mm". The text is lower-cased with whitespace collapsed;
// "pm", "p.m." or "вечера" anywhere mark the afternoon (hours below 12 get 12 added), "am", "a.m." or
// "утра" the morning (12 becomes 0). With those words removed, a leading hour of one or two digits
// is read, optionally followed by ":", "." or a space and one or two digits of minutes; without such
// minutes, a text whose digits alone are three or four long reads as HMM or HHMM. Hours above 23 or
// minutes above 59 give nothing.
std::optional<std::string> readTimeInput(std::string_view text);

// A duration typed into the duration input, in whole minutes from 1 to 1,440 (larger amounts are
// capped at 1,440). Lower-cased, "," read as ".": "H:MM" gives hours and minutes; otherwise an hour
// amount (a number, decimals allowed, with "ч", "час", "часа", "часов", "h", "hr", "hour" or "hours")
// and after it a minute amount (a number with an optional "м", "мин", "минут", "минута", "минуты",
// "m", "min", "mins" or "minutes") are added up and rounded. Anything else, or less than one minute
// after rounding, gives nothing.
std::optional<int> readDurationInput(std::string_view text);

}  // namespace vorsel
