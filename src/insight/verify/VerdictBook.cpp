// Verdicts by (engine, address) and the hits of each engine by verdict.

#include "VerdictBook.h"

namespace kestrova::insight {

void VerdictBook::Clear() {
    byKey_.clear();
    order_.clear();
    hits_ = {};
    counts_ = {};
}

void VerdictBook::Add(const VerifyResult& result) {
    if (result.engine >= CatalogueSize) return;
    auto key = std::make_pair(result.engine, result.ip);
    auto [it, added] = byKey_.try_emplace(key, result);
    auto& hits = hits_[result.engine];
    if (added) {
        order_.push_back(std::move(key));
        ++counts_[result.engine];
    } else {
        hits[static_cast<std::size_t>(it->second.verdict)] -= it->second.hits;
        it->second = result;
    }
    hits[static_cast<std::size_t>(result.verdict)] += result.hits;
}

const VerifyResult* VerdictBook::Find(std::size_t engine, const std::string& ip) const {
    const auto it = byKey_.find(std::make_pair(engine, ip));
    return it == byKey_.end() ? nullptr : &it->second;
}

const std::array<std::int64_t, 3>& VerdictBook::HitsOf(std::size_t engine) const {
    static const std::array<std::int64_t, 3> none{};
    return engine < CatalogueSize ? hits_[engine] : none;
}

bool VerdictBook::Has(std::size_t engine) const { return engine < CatalogueSize && counts_[engine] > 0; }

std::vector<VerifyResult> VerdictBook::All() const {
    std::vector<VerifyResult> all;
    all.reserve(order_.size());
    for (const auto& key : order_) all.push_back(byKey_.at(key));
    return all;
}

}  // namespace kestrova::insight
