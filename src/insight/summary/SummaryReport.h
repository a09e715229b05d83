#pragma once
// The two forms of a summary that kestrova-cli prints: JSON for scripts (a fixed key order, one
// object per engine in the drop-down's order) and a text table for people. Values that the log
// does not hold are null in JSON and "not logged" in text, never zero.

#include <nlohmann/json.hpp>
#include <string>

#include "Summary.h"

namespace kestrova::insight {

nlohmann::ordered_json SummaryToJson(const Summary& summary);

std::string SummaryToText(const Summary& summary);

// How an engine's crawl changed from one period to another: hits and distinct addresses, the
// 4xx and 5xx shares of the hits (fractions, none where a period has no status or no hit) and
// the 95th percentile of time-taken in milliseconds (none where a period has no value).
struct EngineDelta {
    std::int64_t hits = 0;
    std::int64_t ips = 0;
    std::optional<double> share4xx, share5xx, p95;
    std::optional<double> queryShare;  // of the hits with a query string
};
EngineDelta DeltaOf(const EngineSummary& now, const EngineSummary& before);

// The summary of a period against the one before it: SummaryToJson(now) with a "delta" object
// in each engine ({"hits", "ips", "4xx_share", "5xx_share", "p95", "query_share"}, null where it cannot be
// told) and "previous", SummaryToJson(before).
nlohmann::ordered_json ComparisonToJson(const Summary& now, const Summary& before);

// SummaryToText(now) and a table of the changes for every engine with hits in either period.
std::string ComparisonToText(const Summary& now, const Summary& before);

}  // namespace kestrova::insight
