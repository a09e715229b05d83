#pragma once
// The time axis of the crawl chart: the crawler hits of a summary per hour while its span is at
// most 48 hours (a daily log shifted to +08:00 spans two local days), per day otherwise. Every
// bucket from the first hit to the last is present, empty ones with zeros, so the chart shows
// the quiet hours as well. No Qt.

#include <cstdint>
#include <string>
#include <vector>

#include "Summary.h"

namespace kestrova::insight {

struct CrawlBuckets {
    bool hourly = true;
    // One per bucket: "2026-12-01 08" per hour, "2026-12-01" per day.
    std::vector<std::string> keys;
    // Per catalogue row with dated hits, in catalogue order: the hits of each bucket.
    std::vector<std::size_t> engines;  // catalogue rows
    std::vector<std::vector<std::int64_t>> hits;

    bool empty() const { return keys.empty(); }
};

inline constexpr int MaxHourlySpan = 48;

CrawlBuckets BucketsOf(const Summary& summary);

// "10:00–11:00" for an hour bucket, "2026-12-01" for a day; with the date for hours when
// `withDate` ("2026-12-01 10:00–11:00").
std::string BucketLabel(const CrawlBuckets& buckets, std::size_t index, bool withDate);

// The first and last hour with a hit, as "2026-12-01 08"; both empty when none is dated.
struct HourSpan {
    std::string first, last;
};
HourSpan SpanOf(const Summary& summary);

}  // namespace kestrova::insight
