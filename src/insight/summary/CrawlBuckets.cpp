// Hour and day buckets of the crawl chart, from the summary's hits by day and hour.

#include "CrawlBuckets.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <map>

namespace kestrova::insight {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// "2026-12-01 08" -> hours since the epoch; false when the key does not read.
bool HourOf(const std::string& key, std::int64_t& hours) {
    int y = 0, m = 0, d = 0, h = 0;
    if (std::sscanf(key.c_str(), "%4d-%2d-%2d %2d", &y, &m, &d, &h) != 4) return false;
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{unsigned(m)},
                                          std::chrono::day{unsigned(d)}};
    if (!ymd.ok() || h < 0 || h > 23) return false;
    hours = std::int64_t{sys_days(ymd).time_since_epoch().count()} * 24 + h;
    return true;
}

std::string DayText(std::int64_t day) {
    const std::chrono::year_month_day ymd{sys_days(days(day))};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return text;
}

std::string HourText(std::int64_t hour) {
    const std::int64_t day = hour >= 0 ? hour / 24 : (hour - 23) / 24;
    char text[8];
    std::snprintf(text, sizeof text, " %02d", int(hour - day * 24));
    return DayText(day) + text;
}

std::int64_t DayOfHour(std::int64_t hour) { return hour >= 0 ? hour / 24 : (hour - 23) / 24; }

}  // namespace

HourSpan SpanOf(const Summary& summary) {
    std::int64_t first = 0, last = 0;
    bool any = false;
    for (const EngineSummary& engine : summary.engines)
        for (const auto& [key, hits] : engine.byDayHour) {
            std::int64_t hour = 0;
            if (hits <= 0 || !HourOf(key, hour)) continue;
            if (!any || hour < first) first = hour;
            if (!any || hour > last) last = hour;
            any = true;
        }
    if (!any) return {};
    return {HourText(first), HourText(last)};
}

CrawlBuckets BucketsOf(const Summary& summary) {
    CrawlBuckets buckets;
    // hour -> hits per engine row
    std::map<std::int64_t, std::array<std::int64_t, CatalogueSize>> byHour;
    for (const EngineSummary& engine : summary.engines) {
        if (engine.engine >= CatalogueSize) continue;
        for (const auto& [key, hits] : engine.byDayHour) {
            std::int64_t hour = 0;
            if (hits > 0 && HourOf(key, hour)) byHour[hour][engine.engine] += hits;
        }
    }
    // A line for each row with dated hits only: two dozen rows of zeros would crowd the chart.
    std::array<bool, CatalogueSize> seen{};
    for (const auto& [hour, perEngine] : byHour)
        for (std::size_t row = 0; row < CatalogueSize; ++row) seen[row] = seen[row] || perEngine[row] > 0;
    for (std::size_t row = 0; row < CatalogueSize; ++row)
        if (seen[row]) buckets.engines.push_back(row);
    buckets.hits.resize(buckets.engines.size());
    if (byHour.empty()) return buckets;

    const std::int64_t first = byHour.begin()->first, last = byHour.rbegin()->first;
    buckets.hourly = last - first + 1 <= MaxHourlySpan;
    const std::int64_t from = buckets.hourly ? first : DayOfHour(first);
    const std::int64_t to = buckets.hourly ? last : DayOfHour(last);
    const auto count = static_cast<std::size_t>(to - from + 1);
    for (std::int64_t b = from; b <= to; ++b)
        buckets.keys.push_back(buckets.hourly ? HourText(b) : DayText(b));
    for (auto& series : buckets.hits) series.assign(count, 0);
    for (const auto& [hour, perEngine] : byHour) {
        const auto index = static_cast<std::size_t>((buckets.hourly ? hour : DayOfHour(hour)) - from);
        for (std::size_t i = 0; i < buckets.engines.size(); ++i)
            buckets.hits[i][index] += perEngine[buckets.engines[i]];
    }
    return buckets;
}

std::string BucketLabel(const CrawlBuckets& buckets, std::size_t index, bool withDate) {
    if (index >= buckets.keys.size()) return {};
    const std::string& key = buckets.keys[index];
    if (!buckets.hourly) return key;
    const int hour = std::stoi(key.substr(11, 2));
    char text[32];
    std::snprintf(text, sizeof text, "%02d:00\u2013%02d:00", hour, (hour + 1) % 24);
    return withDate ? key.substr(0, 10) + " " + text : std::string(text);
}

}  // namespace kestrova::insight
