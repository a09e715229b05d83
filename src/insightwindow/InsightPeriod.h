#pragma once
// The days the insight window summarises: the presets of its date row (昨天, 最近 7 天, 最近 30 天,
// 全部) as ranges of the summary's DateRange, the range as the summary line names it, and the
// chart's buckets over a whole range, so that a period and the one before it line up bucket by
// bucket (day 1 on day 1, or hour 1 on hour 1).

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "CrawlBuckets.h"
#include "Summary.h"

namespace kestrova::insight {

enum class RangePreset { All, Yesterday, Last7, Last30, Custom };

// The days of `preset` ending `today` (a day number of ParseDate; 最近 7 天 holds today); none for
// All and Custom.
std::optional<DateRange> PresetRange(RangePreset preset, std::int64_t today);

// Today's day number at `tzMinutes` east of UTC, by the machine's clock.
std::int64_t TodayAt(int tzMinutes);

// "2026-12-01 至 2026-12-07", or the one day "2026-12-01".
QString RangeText(const DateRange& range);

// The crawler hits of `summary` per bucket of `range`: per hour when the range is at most two
// days, per day otherwise; every bucket of the range is present. One line per `engines` row
// (catalogue rows, in that order), zeros where the summary has none.
CrawlBuckets RangeBuckets(const Summary& summary, const DateRange& range,
                          const std::vector<std::size_t>& engines);

}  // namespace kestrova::insight
