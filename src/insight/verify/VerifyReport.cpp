// JSON, text and deny-list forms of a verification.

#include "VerifyReport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "TextColumns.h"

namespace kestrova::insight {

namespace {

struct EngineHits {
    std::int64_t hits = 0, verified = 0, fake = 0, unverifiable = 0;
};

std::array<EngineHits, CatalogueSize> HitsPerEngine(const std::vector<VerifyResult>& results) {
    std::array<EngineHits, CatalogueSize> perEngine{};
    for (const VerifyResult& r : results) {
        EngineHits& e = perEngine[r.engine];
        e.hits += r.hits;
        (r.verdict == Verdict::Verified ? e.verified
         : r.verdict == Verdict::Fake   ? e.fake
                                        : e.unverifiable) += r.hits;
    }
    return perEngine;
}

// A column of the verification report: padded, then always one space, so that a value as wide
// as its column stays apart from the next.
void AppendColumn(std::string& out, std::string_view text, std::size_t width) {
    AppendPadded(out, text, width);
    out.push_back(' ');
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        }
    }
    return out;
}

std::vector<VerifyResult> ListingOrder(std::vector<VerifyResult> results) {
    std::stable_sort(results.begin(), results.end(),
                     [](const VerifyResult& a, const VerifyResult& b) {
                         if (VerdictRank(a.verdict) != VerdictRank(b.verdict))
                             return VerdictRank(a.verdict) < VerdictRank(b.verdict);
                         if (a.hits != b.hits) return a.hits > b.hits;
                         if (a.engine != b.engine) return a.engine < b.engine;
                         return a.ip < b.ip;
                     });
    return results;
}

nlohmann::ordered_json VerificationToJson(const std::vector<VerifyResult>& results,
                                          double seconds) {
    nlohmann::ordered_json json;
    json["seconds"] = seconds;
    nlohmann::ordered_json engines = nlohmann::ordered_json::array();
    const auto perEngine = HitsPerEngine(results);
    for (std::size_t row = 0; row < CatalogueSize; ++row) {
        const EngineHits& e = perEngine[row];
        nlohmann::ordered_json item;
        item["id"] = RowId(row);
        item["engine"] = RowName(row);
        item["hits"] = e.hits;
        item["verified_hits"] = e.verified;
        item["fake_hits"] = e.fake;
        item["unverifiable_hits"] = e.unverifiable;
        engines.push_back(std::move(item));
    }
    json["engines"] = std::move(engines);
    nlohmann::ordered_json ips = nlohmann::ordered_json::array();
    for (const VerifyResult& r : ListingOrder(results)) {
        nlohmann::ordered_json item;
        item["ip"] = r.ip;
        item["id"] = RowId(r.engine);
        item["engine"] = RowName(r.engine);
        item["hits"] = r.hits;
        item["verdict"] = VerdictName(r.verdict);
        item["host"] = r.host;
        item["reason"] = r.reason();
        item["reason_code"] = ReasonCodeName(r.why.code);
        ips.push_back(std::move(item));
    }
    json["ips"] = std::move(ips);
    return json;
}

std::string VerificationToText(const std::vector<VerifyResult>& results, double seconds) {
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line, "Crawler verification: %zu address(es), %.2f s\n\n",
                  results.size(), seconds);
    out += line;
    std::snprintf(line, sizeof line, "%-19s%-20s%-16s%10s %10s %10s %13s\n", "Id", "Engine",
                  "Method", "Hits", "Verified", "Fake", "Unverifiable");
    out += line;
    const auto perEngine = HitsPerEngine(results);
    for (std::size_t row = 0; row < CatalogueSize; ++row) {
        const EngineHits& e = perEngine[row];
        AppendColumn(out, RowId(row), 18);
        AppendColumn(out, RowName(row), 19);
        AppendColumn(out, MethodText(Catalogue()[row].methods), 15);
        std::snprintf(line, sizeof line, "%10lld %10lld %10lld %13lld\n",
                      static_cast<long long>(e.hits), static_cast<long long>(e.verified),
                      static_cast<long long>(e.fake), static_cast<long long>(e.unverifiable));
        out += line;
    }
    if (results.empty()) return out;
    out += "\n";
    std::snprintf(line, sizeof line, "%-13s%10s  ", "Verdict", "Hits");
    out += line;
    AppendColumn(out, "Id", 18);
    AppendColumn(out, "Address", 39);
    out += "Host: reason\n";
    for (const VerifyResult& r : ListingOrder(results)) {
        std::snprintf(line, sizeof line, "%-13s%10lld  ",
                      std::string(VerdictName(r.verdict)).c_str(), static_cast<long long>(r.hits));
        out += line;
        AppendColumn(out, RowId(r.engine), 18);
        AppendColumn(out, r.ip.empty() ? std::string("-") : Printable(r.ip), 39);
        if (!r.host.empty()) out += Printable(r.host) + ": ";
        out += Printable(r.reason());
        out += '\n';
    }
    return out;
}

}  // namespace kestrova::insight
