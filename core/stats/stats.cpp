/*
 * Counts completion events per local day and derives the statistics page's figures from that
 * series. `StatsEvents::series` first refreshes its digest of completion records (skipped when the
 * store's type version is unchanged), then builds or reuses the day boundaries for today, zone and
 * length, and places each event by binary search over them. The other functions are pure and take
 * only the series or the store.
 */
#include "stats/stats.h"

#include "clock/clock.h"
#include "clock/day_clock.h"
#include "dates/dates.h"
#include "store/entity_store.h"
#include "views/task_views.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vorsel {

int statsRangeFrom(std::optional<std::string_view> stored) {
  if (stored) {
    for (int n : kStatsRanges) {
      // Compared as text, so "07" or " 7" falls through to 30.
      if (*stored == std::to_string(n)) return n;
    }
  }
  return 30;
}

// ---- Events ----------------------------------------------------------------------------------------

void StatsEvents::refresh(const EntityStore& store) {
  const std::uint64_t version = store.getTypeVersion(EntityType::TaskCompletion);
  // Unchanged version means no completion record changed, so the digest is reused as is.
  if (version == version_) return;
  version_ = version;
  std::vector<Entry> next;
  next.reserve(store.size(EntityType::TaskCompletion));
  std::size_t i = 0;
  store.forEach(EntityType::TaskCompletion, [&](const Record& r) {
    // Records replaced in place keep their slot: most of them are read again by pointer.
    if (i < entries_.size() && entries_[i].record == r) {
      next.push_back(std::move(entries_[i]));
    } else {
      Entry e;
      e.record = r;
      // Non-counting records still get an entry, keeping indexes aligned with the store's order
      // for the reuse check on the next call.
      if (isLive(r) && textOr(*r, "kind") == "done") {
        if (auto at = parseTimestamp(textOr(*r, "completedAt"))) {
          e.at = *at;
          e.counts = true;
        }
      }
      next.push_back(std::move(e));
    }
    ++i;
  });
  entries_ = std::move(next);
}

const std::vector<std::int64_t>& StatsEvents::bounds(std::string_view today, std::string_view zone, int days) {
  std::string key = std::string(today) + "|" + std::string(zone) + "|" + std::to_string(days);
  if (key == boundsKey_) return bounds_;
  boundsKey_ = std::move(key);
  bounds_.clear();
  const std::int64_t last = toDayNumber(*parseDate(today));
  // Builds days + 1 bounds: for days = 3 and today's day number N, the local starts of N−2, N−1, N
  // and N+1, giving three intervals whose lengths follow daylight-saving changes.
  for (std::int64_t d = last - days + 1; d <= last + 1; ++d) bounds_.push_back(localDayStartMs(formatDate(fromDayNumber(d)), zone));
  return bounds_;
}

std::vector<int> StatsEvents::series(const EntityStore& store, const TaskViews& views, std::string_view today,
                                     std::string_view zone, int days) {
  std::vector<int> out(static_cast<std::size_t>(std::max(days, 0)), 0);
  // Returns zeros without touching the digest; the check also keeps `bounds` from dereferencing a
  // date that fails to parse.
  if (days <= 0 || !isValidDate(today)) return out;
  refresh(store);
  const std::vector<std::int64_t>& b = bounds(today, zone, days);
  auto add = [&](std::int64_t at) {
    if (at < b.front() || at >= b.back()) return;
    // The first bound above `at`, minus one, is its day: an event exactly at b[1] finds b[2] and
    // counts on day 1.
    const auto it = std::upper_bound(b.begin(), b.end(), at);
    ++out[static_cast<std::size_t>(it - b.begin() - 1)];
  };
  for (const TaskEntry& e : views.allTasks()) {
    if (e.live && e.topLevel() && e.done() && !e.repeating() && e.completedAtMs != kNoDay) add(e.completedAtMs);
  }
  for (const Entry& e : entries_) {
    if (e.counts) add(e.at);
  }
  return out;
}

// ---- Figures -----------------------------------------------------------------------------------------

StatsOverall statsOverall(const std::vector<int>& series) {
  StatsOverall o;
  if (series.empty()) return o;
  o.today = series.back();
  std::ptrdiff_t i = static_cast<std::ptrdiff_t>(series.size()) - 1;
  // When today has nothing the streak starts from yesterday: for [2, 0, 1, 3, 0] it counts 3 and 1
  // and stops at 0, giving 2.
  if (series.back() == 0) --i;
  while (i >= 0 && series[static_cast<std::size_t>(i)] > 0) {
    ++o.streak;
    --i;
  }
  return o;
}

StatsPeriod statsPeriod(const std::vector<int>& series, int days, int firstWeekday) {
  StatsPeriod p;
  const int size = static_cast<int>(series.size());
  p.days = std::clamp(days, 0, size);
  const int begin = size - p.days;
  p.counts.assign(series.begin() + begin, series.end());
  int best = 0;
  int run = 0;
  for (int i = 0; i < p.days; ++i) {
    const int n = p.counts[static_cast<std::size_t>(i)];
    p.total += n;
    // Strictly greater keeps the earliest highest day and leaves no record when every count is 0.
    if (n > best) {
      best = n;
      p.recordIndex = i;
    }
    if (n > 0) {
      ++p.activeDays;
      p.longestStreak = std::max(p.longestStreak, ++run);
    } else {
      run = 0;
    }
    // The weekday is counted from the series' first day: with `firstWeekday` 2, `begin` 173 and i
    // 0, (2 + 173) % 7 = 0.
    p.weekdays[static_cast<std::size_t>((firstWeekday + begin + i) % 7)] += n;
  }
  // A previous total exists only when the series holds n whole days before the period: 180 days
  // with n = 90 sums indices 0 to 89.
  if (begin >= p.days) {
    int previous = 0;
    for (int i = begin - p.days; i < begin; ++i) previous += series[static_cast<std::size_t>(i)];
    p.previousTotal = previous;
  }
  // One decimal: a total of 7 over 3 days gives round(23.33) / 10 = 2.3.
  p.average = p.days == 0 ? 0 : std::round(static_cast<double>(p.total) / p.days * 10) / 10;
  int top = 0;
  for (int w = 0; w < 7; ++w) {
    if (p.weekdays[static_cast<std::size_t>(w)] > top) {
      top = p.weekdays[static_cast<std::size_t>(w)];
      p.bestWeekday = w;
    }
  }
  return p;
}

std::optional<int> statsChange(std::optional<int> previousTotal, int total) {
  if (!previousTotal) return std::nullopt;
  if (*previousTotal == 0) return total > 0 ? 100 : 0;
  // Example: 40 before and 50 now gives 25; 3 before and 2 now gives round(−33.3) = −33.
  return static_cast<int>(std::round(static_cast<double>(total - *previousTotal) / *previousTotal * 100));
}

int activityLevel(int count, int top) {
  if (count <= 0 || top <= 0) return 0;
  // Example: 3 of a top of 8 is 0.375, level 2; exactly 0.5 is also 2 since the tests are strict.
  const double r = static_cast<double>(count) / top;
  if (r > 0.75) return 4;
  if (r > 0.5) return 3;
  if (r > 0.25) return 2;
  return 1;
}

StatsHeatmap statsHeatmap(const std::vector<int>& series, std::int64_t today) {
  constexpr int kDays = 132;
  StatsHeatmap h;
  const int size = static_cast<int>(series.size());
  const int from = std::max(0, size - kDays);
  for (int i = from; i < size; ++i) h.top = std::max(h.top, series[static_cast<std::size_t>(i)]);
  const std::int64_t lastMonday = today - weekdayIndex(fromDayNumber(today));
  // `first` is the earliest of the last up-to-132 series days. With 180 days it is today − 131,
  // and the start, 119 days before the beginning of today's week, is at most 125 days back, so
  // that start wins; with only 50 days, `first` is later and the grid starts there.
  const std::int64_t first = today - (size - from) + 1;
  // Eighteen columns end with the week of today; the grid never starts before the counted days.
  h.start = std::max(lastMonday - 119, first);
  return h;
}

StatsFocus statsFocus(const EntityStore& store) {
  StatsFocus f;
  std::map<std::string, std::int64_t, std::less<>> sums;
  store.forEach(EntityType::Task, [&](const Record& r) {
    if (!isLive(r)) return;
    const json::value* v = r->if_contains("focusMs");
    if (v == nullptr || !v->is_number()) return;
    const double ms = v->to_number<double>();
    if (!(ms > 0) || !std::isfinite(ms)) return;
    // Values that are not positive finite numbers are skipped; each task adds at most 2e9 ms.
    const std::int64_t whole = static_cast<std::int64_t>(std::min(ms, 2e9));
    sums[std::string(textOr(*r, "projectId"))] += whole;
    f.totalMs += whole;
  });
  for (auto& [project, ms] : sums) f.groups.push_back(StatsFocusGroup{project, ms});
  // The map is ordered by project id and the sort is stable, so projects with equal time stay in
  // id order.
  std::stable_sort(f.groups.begin(), f.groups.end(), [](const auto& a, const auto& b) { return a.ms > b.ms; });
  return f;
}

}  // namespace vorsel
