// A summary against the one of the period before (see SummaryReport.h): the changes per engine
// that tell whether a crawl grew or shrank, in JSON and as a text table.
#include <cstdio>
#include <optional>

#include "DayHour.h"
#include "SummaryReport.h"
#include "TextColumns.h"

namespace kestrova::insight {

namespace {

// A status class's share of the hits, none when the log holds no status or there is no hit.
std::optional<double> Share(const EngineSummary& engine, std::int64_t StatusClasses::*field) {
    // The status test guards the dereference below, and the hits test keeps the division from a
    // zero divisor.
    if (!engine.status || engine.hits == 0) return std::nullopt;
    // The divisor is every hit, those counted in notLogged included: 5 hits of 4xx among 100 give
    // 0.05 even if 40 of the 100 had no sc-status.
    return static_cast<double>((*engine.status).*field) / static_cast<double>(engine.hits);
}

std::optional<double> QueryShare(const EngineSummary& engine) {
    if (engine.hits == 0) return std::nullopt;
    return static_cast<double>(engine.queryHits) / static_cast<double>(engine.hits);
}

// With a count of 0 the stored p95 means nothing, so it is turned into none here and cannot pass
// for a real 0 ms in a difference.
std::optional<double> P95(const EngineSummary& engine) {
    if (!engine.timeTaken || engine.timeTaken->count == 0) return std::nullopt;
    return engine.timeTaken->p95;
}

// One missing side makes the whole change none: a period without the figure is not taken as zero,
// which would show a false rise or fall.
std::optional<double> Difference(std::optional<double> now, std::optional<double> before) {
    if (!now || !before) return std::nullopt;
    return *now - *before;
}

nlohmann::ordered_json OrNull(std::optional<double> value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// `format` must consume exactly one double; "%+.1f" turns 2.53 into "+2.5".
std::string Signed(std::optional<double> value, const char* format) {
    if (!value) return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

}  // namespace

// Positive values mean growth since `before`. Both arguments must be of the same catalogue row,
// which is not checked here.
EngineDelta DeltaOf(const EngineSummary& now, const EngineSummary& before) {
    EngineDelta delta;
    delta.hits = now.hits - before.hits;
    // The counts are unsigned, so they are cast before subtracting: 3 addresses after 5 give -2
    // instead of wrapping round.
    delta.ips = static_cast<std::int64_t>(now.DistinctAddresses()) -
                static_cast<std::int64_t>(before.DistinctAddresses());
    delta.share4xx = Difference(Share(now, &StatusClasses::c4xx), Share(before, &StatusClasses::c4xx));
    delta.share5xx = Difference(Share(now, &StatusClasses::c5xx), Share(before, &StatusClasses::c5xx));
    delta.p95 = Difference(P95(now), P95(before));
    delta.queryShare = Difference(QueryShare(now), QueryShare(before));
    return delta;
}

nlohmann::ordered_json ComparisonToJson(const Summary& now, const Summary& before) {
    nlohmann::ordered_json json = SummaryToJson(now);
    // Engines stand in catalogue order in both summaries, so equal indexes mean the same crawler.
    for (std::size_t i = 0; i < now.engines.size() && i < before.engines.size(); ++i) {
        const EngineDelta delta = DeltaOf(now.engines[i], before.engines[i]);
        json["engines"][i]["delta"] = {{"hits", delta.hits},
                                       {"ips", delta.ips},
                                       {"4xx_share", OrNull(delta.share4xx)},
                                       {"5xx_share", OrNull(delta.share5xx)},
                                       {"p95", OrNull(delta.p95)},
                                       {"query_share", OrNull(delta.queryShare)}};
    }
    json["previous"] = SummaryToJson(before);
    return json;
}

std::string ComparisonToText(const Summary& now, const Summary& before) {
    std::string out = SummaryToText(now);
    out += "\nAgainst ";
    if (before.range)
        out += FormatDay(before.range->first) + " to " + FormatDay(before.range->last);
    else
        out += "the period before";
    out += " (share changes in percentage points):\n";
    // The headings line up with the widths used below: 19 for the id, 8 for the first number, then
    // a space and 8, 9 or 10.
    out += "Id                     Hits   Δ Hits      IPs    Δ IPs   Δ 4xx %   Δ 5xx %   Δ P95 ms  Δ query %\n";
    for (std::size_t i = 0; i < now.engines.size() && i < before.engines.size(); ++i) {
        const EngineSummary& engine = now.engines[i];
        // A crawler that vanished still gets its row: 0 hits now after 40 before shows as 0 and
        // -40.
        if (engine.hits == 0 && before.engines[i].hits == 0) continue;
        const EngineDelta delta = DeltaOf(engine, before.engines[i]);
        AppendPadded(out, Catalogue()[engine.engine].id, 19);
        char numbers[128];
        std::snprintf(numbers, sizeof numbers, "%8lld %+8lld %8zu %+8lld",
                      static_cast<long long>(engine.hits), static_cast<long long>(delta.hits),
                      engine.DistinctAddresses(), static_cast<long long>(delta.ips));
        out += numbers;
        // Shares are fractions, so 0.05 against 0.02 becomes +3.0 points; none stays none and
        // prints as "-".
        const auto points = [](std::optional<double> share) {
            return share ? std::optional<double>(*share * 100) : std::nullopt;
        };
        // The changes are formatted to strings first so that "-" pads like a number; those
        // temporaries live until the call ends, which keeps their c_str() pointers valid.
        std::snprintf(numbers, sizeof numbers, " %9s %9s %10s %10s",
                      Signed(points(delta.share4xx), "%+.1f").c_str(),
                      Signed(points(delta.share5xx), "%+.1f").c_str(),
                      Signed(delta.p95, "%+.0f").c_str(),
                      Signed(points(delta.queryShare), "%+.1f").c_str());
        out += numbers;
        out += '\n';
    }
    return out;
}

}  // namespace kestrova::insight
