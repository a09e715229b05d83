#pragma once
// What a summary of the crawl history adds to the summary of logs: each engine's hits by the
// verdicts stored (VisitStore::VerdictShares), in JSON and in text.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VisitStore.h"

namespace kestrova::insight {

// Adds "verified_hits", "fake_hits" and "unverifiable_hits" to each engine of `engines` (the
// "engines" array of SummaryToJson or ComparisonToJson, told by "id"): the names of the
// engines of kestrova-cli verify --json.
void AddVerdictShares(nlohmann::ordered_json& engines, const std::vector<VerdictHits>& shares);

// "Stored verdicts (hits): ..." with a line per engine that has any, for the text summary.
std::string VerdictSharesText(const std::vector<VerdictHits>& shares);

}  // namespace kestrova::insight
