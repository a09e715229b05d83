#pragma once
// The verdicts the verification has made so far, by (engine, address), with the hits of each
// engine by verdict kept up to date as verdicts arrive. No Qt.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Catalogue.h"
#include "Verifier.h"

namespace kestrova::insight {

class VerdictBook {
  public:
    void Clear();
    void Add(const VerifyResult& result);
    // The verdict of `ip` as a crawler of engine row `engine`, or null when none arrived yet.
    const VerifyResult* Find(std::size_t engine, const std::string& ip) const;
    // Hits of engine row `engine` by verdict (indexed by Verdict).
    const std::array<std::int64_t, 3>& HitsOf(std::size_t engine) const;
    // True when the engine has at least one verdict.
    bool Has(std::size_t engine) const;
    bool empty() const { return byKey_.empty(); }
    std::size_t size() const { return byKey_.size(); }
    // Every verdict, in the order they arrived.
    std::vector<VerifyResult> All() const;

  private:
    std::map<std::pair<std::size_t, std::string>, VerifyResult> byKey_;
    std::vector<std::pair<std::size_t, std::string>> order_;
    std::array<std::array<std::int64_t, 3>, CatalogueSize> hits_{};
    std::array<std::size_t, CatalogueSize> counts_{};
};

}  // namespace kestrova::insight
