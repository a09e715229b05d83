// Presets of the date row and the chart's buckets over a whole range.

#include "InsightPeriod.h"

#include <ctime>
#include <string>

#include "DayHour.h"
#include "Format.h"

namespace kestrova::insight {

std::optional<DateRange> PresetRange(RangePreset preset, std::int64_t today) {
    switch (preset) {
        case RangePreset::Yesterday: return DateRange{today - 1, today - 1};
        case RangePreset::Last7: return DateRange{today - 6, today};
        case RangePreset::Last30: return DateRange{today - 29, today};
        case RangePreset::All:
        case RangePreset::Custom: break;
    }
    return std::nullopt;
}

std::int64_t TodayAt(int tzMinutes) {
    const auto now = std::int64_t(std::time(nullptr)) + std::int64_t{tzMinutes} * 60;
    return now >= 0 ? now / 86400 : (now - 86399) / 86400;
}

QString RangeText(const DateRange& range) {
    if (range.first == range.last) return Q(FormatDay(range.first));
    return Q(FormatDay(range.first)) + QStringLiteral(" 至 ") + Q(FormatDay(range.last));
}

CrawlBuckets RangeBuckets(const Summary& summary, const DateRange& range,
                          const std::vector<std::size_t>& engines) {
    CrawlBuckets buckets;
    const std::int64_t days = range.last - range.first + 1;
    buckets.hourly = days * 24 <= MaxHourlySpan;
    const std::int64_t count = buckets.hourly ? days * 24 : days;
    buckets.keys.reserve(std::size_t(count));
    for (std::int64_t b = 0; b < count; ++b) {
        if (!buckets.hourly) {
            buckets.keys.push_back(FormatDay(range.first + b));
            continue;
        }
        char hour[4];
        std::snprintf(hour, sizeof hour, " %02d", int(b % 24));
        buckets.keys.push_back(FormatDay(range.first + b / 24) + hour);
    }
    buckets.engines = engines;
    for (const std::size_t row : engines) {
        std::vector<std::int64_t>& hits = buckets.hits.emplace_back(std::size_t(count), 0);
        const EngineSummary* engine = nullptr;
        for (const EngineSummary& e : summary.engines)
            if (e.engine == row) engine = &e;
        if (!engine) continue;
        // Keys "2026-12-01 08": the day, then the hour of day.
        for (const auto& [key, n] : engine->byDayHour) {
            const std::optional<std::int64_t> day = ParseDate(std::string_view(key).substr(0, 10));
            if (!day || key.size() < 13 || *day < range.first || *day > range.last) continue;
            const int h = (key[11] - '0') * 10 + (key[12] - '0');
            if (h < 0 || h > 23) continue;
            const std::int64_t at = buckets.hourly ? (*day - range.first) * 24 + h : *day - range.first;
            hits[std::size_t(at)] += n;
        }
    }
    return buckets;
}

}  // namespace kestrova::insight
