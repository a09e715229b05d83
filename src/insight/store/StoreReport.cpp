// The verdict shares of a summary of the crawl history (see StoreReport.h).
#include "StoreReport.h"

#include <cstdio>

#include "Catalogue.h"

namespace kestrova::insight {

void AddVerdictShares(nlohmann::ordered_json& engines, const std::vector<VerdictHits>& shares) {
    for (nlohmann::ordered_json& engine : engines) {
        if (!engine.contains("id") || !engine["id"].is_string()) continue;
        const std::size_t row = RowById(engine["id"].get<std::string>());
        const VerdictHits hits = row < shares.size() ? shares[row] : VerdictHits{};
        engine["verified_hits"] = hits.verified;
        engine["fake_hits"] = hits.fake;
        engine["unverifiable_hits"] = hits.unverifiable;
    }
}

std::string VerdictSharesText(const std::vector<VerdictHits>& shares) {
    std::string out = "\nStored verdicts (hits of the addresses verified):\n";
    bool any = false;
    for (std::size_t row = 0; row < shares.size(); ++row) {
        const VerdictHits& hits = shares[row];
        if (hits == VerdictHits{}) continue;
        any = true;
        char line[256];
        std::snprintf(line, sizeof line, "  %-24s %lld verified, %lld fake, %lld unverifiable\n",
                      std::string(RowName(row)).c_str(), static_cast<long long>(hits.verified),
                      static_cast<long long>(hits.fake), static_cast<long long>(hits.unverifiable));
        out += line;
    }
    if (!any) out += "  none of the addresses in the range\n";
    return out;
}

}  // namespace kestrova::insight
