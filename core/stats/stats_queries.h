// The live query and engine call of the statistics page.
//
//   "stats.page" {missed?: "week" | "month" | "all"}   (week when absent)
//     {title, rangeLabel, range, ranges [{days, label}],
//      summary {title, total, badge {text, tone: up | down | same | none}, spark {width, height, line, area} | null},
//      tiles [{key, label, value, sub | null}],
//      missed {title, choices [{key, label}], choice, count, hint} | null   (only with habits)
//      chart {title, columns [{date, height, today, weekend, label}], average {at, label} | null, first, last},
//      heatmap {title, rows [label | ""], weeks [[{date, level, today, label} | null × 7] × 18], less, more},
//      weekdays {title, bars [{label, sum, ratio, best}]},
//      focus {title, empty | null, total | null, projects [{id, name, color, time, ratio}]}}
//   Heights, ratios and the average line are fractions of the chart (0…1); the sparkline's points
//   are in its 220 × 56 box.
//
//   stats.setRange {days: 7 | 30 | 90} → {ok}   keeps the period under "vorsel.statsRange"
//
// Lives on the engine loop with the queries.
#pragma once

#include "live/engine_calls.h"
#include "live/live_queries.h"

#include <functional>

namespace vorsel {

class LocalKeyStore;

void defineStatsQueries(LiveQueries& queries);

// `queries` gives the queries of the open account, or null; they hear that the period moved.
EngineCalls statsCalls(LocalKeyStore& keys, std::function<LiveQueries*()> queries);

}  // namespace vorsel
