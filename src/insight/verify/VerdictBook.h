#pragma once
// The verdicts the verification has made so far, by (engine, address), with the hits of each
// engine by verdict kept up to date as verdicts arrive. No Qt.
//
// A million verdicts: each is stored once (a deque, so it never moves) and found by a hash of
// (engine, address) that looks up a string_view of the address, never a copy. A verdict once
// stored is never changed: a second verdict for the same pair is stored anew and found in its
// place. So the pointers Find gives stay valid and their verdicts unchanged for as long as a
// Storage() handle is held, across later Adds and Clear: another thread may read them.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Catalogue.h"
#include "Verifier.h"

namespace kestrova::insight {

class VerdictBook {
  public:
    VerdictBook();
    VerdictBook(const VerdictBook& other);
    VerdictBook& operator=(const VerdictBook& other);
    VerdictBook(VerdictBook&&) noexcept = default;
    VerdictBook& operator=(VerdictBook&&) noexcept = default;

    void Clear();
    // Room for `count` pairs: a million verdicts arrive without the index growing (each
    // growth rehashes every pair at once).
    void Reserve(std::size_t count);
    void Add(const VerifyResult& result);
    // The verdict of `ip` as a crawler of engine row `engine`, or null when none arrived yet.
    const VerifyResult* Find(std::size_t engine, std::string_view ip) const;
    // Hits of engine row `engine` by verdict (indexed by Verdict).
    const std::array<std::int64_t, 3>& HitsOf(std::size_t engine) const;
    // True when the engine has at least one verdict.
    bool Has(std::size_t engine) const;
    bool empty() const { return slots_.empty(); }
    std::size_t size() const { return slots_.size(); }
    // The (engine, address) pairs by verdict (indexed by Verdict).
    std::array<std::size_t, 3> Counts() const;
    // Every verdict, in the order they arrived (a pair verdicted again in its first place).
    std::vector<VerifyResult> All() const;
    // The same as pointers into the storage (valid while Storage() is held).
    const std::vector<const VerifyResult*>& Results() const { return slots_; }
    // Keeps every verdict stored so far alive and unchanged while held (see above).
    std::shared_ptr<const void> Storage() const { return stored_; }

  private:
    struct Key {
        std::size_t engine;
        std::string_view ip;  // into the stored verdict
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    const VerifyResult& Store(const VerifyResult& result);

    std::shared_ptr<std::deque<VerifyResult>> stored_;
    std::vector<const VerifyResult*> slots_;             // one per pair, in arrival order
    std::unordered_map<Key, std::size_t, KeyHash> index_;  // into slots_
    std::array<std::array<std::int64_t, 3>, CatalogueSize> hits_{};
    std::array<std::size_t, CatalogueSize> counts_{};
    std::array<std::size_t, 3> byVerdict_{};
};

}  // namespace kestrova::insight
