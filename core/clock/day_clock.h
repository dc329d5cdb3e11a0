// The day clock: "today" as the engine knows it.
//
// Today is the user's local calendar date ("YYYY-MM-DD") in the device's time zone, the zone the
// system reports ("UTC" when it reports none or one ICU does not know). The clock re-reads it one
// second after each local midnight (the timer is re-armed every time) and whenever a window becomes
// visible again (`recheck`), and tells its listeners when the date moved, so every view rolls over
// to the new day by itself.
//
// The zone helpers below are pure and safe on any thread. A DayClock lives on the engine loop and is
// used only there.
#pragma once

#include "clock/clock.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

// The IANA name of the device's time zone, or "UTC" when the system reports none or an unknown one.
std::string deviceTimeZone();

// True when ICU knows `zone` as a time zone.
bool isKnownTimeZone(std::string_view zone);

// The local calendar date of the instant `ms` in `zone` (an unknown zone counts as UTC).
std::string localDateAt(std::int64_t ms, std::string_view zone);

// The local time of day "HH:mm" of the instant `ms` in `zone`.
std::string localTimeAt(std::int64_t ms, std::string_view zone);

// The local date of a Timestamp text; nothing when the text is not a Timestamp.
std::optional<std::string> localDateOfTimestamp(std::string_view timestamp, std::string_view zone);

// The instant at which the local day `date` begins in `zone` (the first instant whose local date is
// `date`; on a day that starts inside a daylight-saving gap, the end of the gap). `date` must be a
// valid Date.
std::int64_t localDayStartMs(std::string_view date, std::string_view zone);

// The bounds of one local day as Timestamp texts: a timestamp written with milliseconds lies on the
// day exactly when start <= it < end, compared as text.
struct LocalDayBounds {
  std::string start;
  std::string end;
};
LocalDayBounds localDayBounds(std::string_view date, std::string_view zone);

// The instant of the local wall-clock moment `minutesOfDay` minutes into the day `date` (a valid
// Date) in `zone`. A moment the clocks skip (a daylight-saving gap) comes out shifted past the gap
// rather than lost.
std::int64_t localDateTimeMs(std::string_view date, int minutesOfDay, std::string_view zone);

class DayClock {
 public:
  using Listener = std::function<void(const std::string& today)>;
  using ListenerId = std::uint64_t;

  // Reads today from `clock` in `timeZone` (empty: the device's zone) and arms the rollover timer.
  // `clock` must outlive the day clock.
  DayClock(boost::asio::io_context& loop, const Clock& clock, std::string timeZone = {});
  ~DayClock();
  DayClock(const DayClock&) = delete;
  DayClock& operator=(const DayClock&) = delete;

  const std::string& today() const { return today_; }
  const std::string& timeZone() const { return timeZone_; }
  // The local time of day now, "HH:mm".
  std::string nowTime() const { return localTimeAt(clock_.nowMs(), timeZone_); }

  // Reads the date again (a window became visible, or the clock was set); listeners hear of a
  // change. Re-arms the rollover timer either way.
  void recheck();

  // Milliseconds from the clock's now to one second after the next local midnight.
  std::int64_t msUntilRollover() const;

  // The listener runs on the engine loop after each change of the date.
  ListenerId subscribe(Listener listener);
  void unsubscribe(ListenerId id);

 private:
  void arm();

  boost::asio::io_context& loop_;
  const Clock& clock_;
  std::string timeZone_;
  std::string today_;
  boost::asio::steady_timer timer_;
  std::vector<std::pair<ListenerId, std::shared_ptr<Listener>>> listeners_;
  ListenerId nextId_ = 1;
  std::shared_ptr<bool> alive_;
};

}  // namespace vorsel
