#include "clock/day_clock.h"

#include "dates/dates.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace vorsel {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

bool knownZone(const icu::TimeZone& zone) {
  icu::UnicodeString id;
  zone.getID(id);
  return id != icu::UnicodeString(u"Etc/Unknown");
}

// ICU zones are costly to build and not safe to share while in use: each thread keeps its own, by
// name. An unknown name maps to UTC.
const icu::TimeZone& zoneFor(std::string_view name) {
  thread_local std::map<std::string, std::unique_ptr<icu::TimeZone>, std::less<>> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return *it->second;
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))));
  if (!zone || !knownZone(*zone)) zone.reset(icu::TimeZone::getGMT()->clone());
  return *cache.emplace(std::string(name), std::move(zone)).first->second;
}

std::int64_t offsetAt(const icu::TimeZone& zone, std::int64_t ms) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0;
  int32_t dst = 0;
  zone.getOffset(static_cast<UDate>(ms), false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return static_cast<std::int64_t>(raw) + dst;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

std::int64_t localDayNumber(const icu::TimeZone& zone, std::int64_t ms) {
  return floorDiv(ms + offsetAt(zone, ms), kMsPerDay);
}

}  // namespace

std::string deviceTimeZone() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  if (!zone || !knownZone(*zone)) return "UTC";
  icu::UnicodeString id;
  zone->getID(id);
  std::string out;
  id.toUTF8String(out);
  return out.empty() ? "UTC" : out;
}

bool isKnownTimeZone(std::string_view name) {
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))));
  return zone && knownZone(*zone);
}

std::string localDateAt(std::int64_t ms, std::string_view zone) {
  return formatDate(fromDayNumber(localDayNumber(zoneFor(zone), ms)));
}

std::string localTimeAt(std::int64_t ms, std::string_view zone) {
  const std::int64_t local = ms + offsetAt(zoneFor(zone), ms);
  const std::int64_t minutes = (local - floorDiv(local, kMsPerDay) * kMsPerDay) / 60000;
  return formatTime(static_cast<int>(minutes));
}

std::optional<std::string> localDateOfTimestamp(std::string_view timestamp, std::string_view zone) {
  std::optional<std::int64_t> ms = parseTimestamp(timestamp);
  if (!ms) return std::nullopt;
  return localDateAt(*ms, zone);
}

std::int64_t localDayStartMs(std::string_view date, std::string_view zoneName) {
  const icu::TimeZone& zone = zoneFor(zoneName);
  const std::int64_t day = toDayNumber(*parseDate(date));
  // Zone offsets stay within ±26 hours, so the start lies in this window; the local date only moves
  // forward across it, so the first instant on `date` is found by bisection.
  std::int64_t lo = day * kMsPerDay - 26 * 3600000LL;
  std::int64_t hi = day * kMsPerDay + 26 * 3600000LL;
  while (lo < hi) {
    std::int64_t mid = lo + (hi - lo) / 2;
    if (localDayNumber(zone, mid) >= day) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

std::int64_t localDateTimeMs(std::string_view date, int minutesOfDay, std::string_view zoneName) {
  const icu::TimeZone& zone = zoneFor(zoneName);
  const std::int64_t wall = toDayNumber(*parseDate(date)) * kMsPerDay + std::int64_t{minutesOfDay} * 60000;
  // The offset in force at the moment depends on the moment: guess with the offset at the wall
  // time read as UTC, then correct once with the offset at the guess.
  const std::int64_t guess = wall - offsetAt(zone, wall);
  return wall - offsetAt(zone, guess);
}

LocalDayBounds localDayBounds(std::string_view date, std::string_view zone) {
  return {formatTimestamp(localDayStartMs(date, zone)), formatTimestamp(localDayStartMs(addDays(date, 1), zone))};
}

DayClock::DayClock(boost::asio::io_context& loop, const Clock& clock, std::string timeZone)
    : loop_(loop), clock_(clock), timeZone_(timeZone.empty() || !isKnownTimeZone(timeZone) ? deviceTimeZone() : std::move(timeZone)),
      today_(localDateAt(clock.nowMs(), timeZone_)), timer_(loop), alive_(std::make_shared<bool>(true)) {
  arm();
}

DayClock::~DayClock() {
  alive_.reset();
  timer_.cancel();
}

std::int64_t DayClock::msUntilRollover() const {
  const std::int64_t now = clock_.nowMs();
  const std::string tomorrow = addDays(localDateAt(now, timeZone_), 1);
  return std::max<std::int64_t>(0, localDayStartMs(tomorrow, timeZone_) + 1000 - now);
}

void DayClock::recheck() {
  std::string now = localDateAt(clock_.nowMs(), timeZone_);
  arm();
  if (now == today_) return;
  today_ = std::move(now);
  // A copy: a listener may subscribe or unsubscribe while the round runs.
  auto round = listeners_;
  for (auto& [id, listener] : round) (*listener)(today_);
}

void DayClock::arm() {
  timer_.expires_after(std::chrono::milliseconds(msUntilRollover()));
  std::weak_ptr<bool> alive = alive_;
  timer_.async_wait([this, alive](const boost::system::error_code& error) {
    if (error || alive.expired()) return;
    recheck();
  });
}

DayClock::ListenerId DayClock::subscribe(Listener listener) {
  ListenerId id = nextId_++;
  listeners_.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
  return id;
}

void DayClock::unsubscribe(ListenerId id) {
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace vorsel
