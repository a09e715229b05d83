// Verdicts by (engine, address) and the hits of each engine by verdict.

#include "VerdictBook.h"

#include <functional>

namespace kestrova::insight {

VerdictBook::VerdictBook() : stored_(std::make_shared<std::deque<VerifyResult>>()) {}

VerdictBook::VerdictBook(const VerdictBook& other) : VerdictBook() {
    for (const VerifyResult* result : other.slots_) Add(*result);
}

VerdictBook& VerdictBook::operator=(const VerdictBook& other) {
    if (this != &other) {
        VerdictBook copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::size_t VerdictBook::KeyHash::operator()(const Key& key) const noexcept {
    return std::hash<std::string_view>{}(key.ip) ^ (key.engine * 0x9e3779b97f4a7c15ull);
}

void VerdictBook::Clear() {
    // A reader holding Storage() keeps the old verdicts; this book starts anew.
    stored_ = std::make_shared<std::deque<VerifyResult>>();
    slots_.clear();
    index_.clear();
    hits_ = {};
    counts_ = {};
    byVerdict_ = {};
}

void VerdictBook::Reserve(std::size_t count) {
    index_.reserve(count);
    slots_.reserve(count);
}

const VerifyResult& VerdictBook::Store(const VerifyResult& result) {
    if (!stored_) stored_ = std::make_shared<std::deque<VerifyResult>>();  // moved from
    stored_->push_back(result);
    return stored_->back();
}

void VerdictBook::Add(const VerifyResult& result) {
    if (result.engine >= CatalogueSize) return;
    auto& hits = hits_[result.engine];
    const auto found = index_.find(Key{result.engine, result.ip});
    const VerifyResult& stored = Store(result);
    if (found == index_.end()) {
        index_.emplace(Key{stored.engine, stored.ip}, slots_.size());
        slots_.push_back(&stored);
        ++counts_[result.engine];
    } else {
        const VerifyResult& before = *slots_[found->second];
        hits[static_cast<std::size_t>(before.verdict)] -= before.hits;
        --byVerdict_[static_cast<std::size_t>(before.verdict)];
        slots_[found->second] = &stored;
        // The key's view of the address stays valid: the earlier verdict is kept stored.
    }
    hits[static_cast<std::size_t>(result.verdict)] += result.hits;
    ++byVerdict_[static_cast<std::size_t>(result.verdict)];
}

const VerifyResult* VerdictBook::Find(std::size_t engine, std::string_view ip) const {
    const auto it = index_.find(Key{engine, ip});
    return it == index_.end() ? nullptr : slots_[it->second];
}

const std::array<std::int64_t, 3>& VerdictBook::HitsOf(std::size_t engine) const {
    static const std::array<std::int64_t, 3> none{};
    return engine < CatalogueSize ? hits_[engine] : none;
}

bool VerdictBook::Has(std::size_t engine) const { return engine < CatalogueSize && counts_[engine] > 0; }

std::array<std::size_t, 3> VerdictBook::Counts() const { return byVerdict_; }

std::vector<VerifyResult> VerdictBook::All() const {
    std::vector<VerifyResult> all;
    all.reserve(slots_.size());
    for (const VerifyResult* result : slots_) all.push_back(*result);
    return all;
}

}  // namespace kestrova::insight
