// Time as the engine reads it.
//
// Everything that needs "now" takes a Clock, so timers, back-off and day rollover are tested with a
// ManualClock and no sleeping. Timestamps are ISO-8601 UTC texts with exactly three fraction digits.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch, UTC.
  virtual std::int64_t nowMs() const = 0;
};

// The real wall clock. Safe on any thread.
class SystemClock final : public Clock {
 public:
  std::int64_t nowMs() const override;
  static const SystemClock& instance();
};

// A clock that moves only when told to. Safe on any thread.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t startMs = 0) : ms_(startMs) {}
  std::int64_t nowMs() const override { return ms_.load(); }
  void set(std::int64_t ms) { ms_.store(ms); }
  void advance(std::int64_t deltaMs) { ms_.fetch_add(deltaMs); }

 private:
  std::atomic<std::int64_t> ms_;
};

// "YYYY-MM-DDTHH:mm:ss.sssZ" for a millisecond instant.
std::string formatTimestamp(std::int64_t ms);

// The instant of a Timestamp text (any number of fraction digits; extra digits are truncated to
// milliseconds). Nothing when the text is not a valid Timestamp.
std::optional<std::int64_t> parseTimestamp(std::string_view text);

// Current time of `clock` as a Timestamp.
inline std::string nowTimestamp(const Clock& clock) { return formatTimestamp(clock.nowMs()); }

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(int year, unsigned month, unsigned day);
void civilFromDays(std::int64_t days, int& year, unsigned& month, unsigned& day);

}  // namespace vorsel
