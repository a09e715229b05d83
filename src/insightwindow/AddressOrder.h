#pragma once
// The orders of a summary's addresses the window's tables start from, made once per summary on
// a thread of their own (a year of a busy site holds millions of addresses: sorting them, or
// counting a category's distinct ones, would stop the window for a second).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Summary.h"

namespace kestrova::insight {

// One address of an engine and its hits: an entry of EngineSummary::ipHits.
using IpEntry = std::pair<const std::string, std::int64_t>;

// Most hits first, then by the address's bytes: the address table's first order and the order
// the verification asks in.
bool ByHits(const IpEntry* a, const IpEntry* b);

// One engine's addresses in that order, and a way to find one in it.
struct AddressOrder {
    std::vector<const IpEntry*> byHits;
    // Positions in byHits, by the address's bytes.
    std::vector<std::uint32_t> byAddress;
    // The position of `ip` in byHits; -1 when the engine has no such address.
    std::int64_t Find(std::string_view ip) const;
};
AddressOrder OrderOf(const EngineSummary& engine);

struct SummaryOrders {
    std::vector<AddressOrder> engines;  // by catalogue row; empty for a row without addresses
    // Per category (by its number): the distinct addresses of all its crawlers.
    std::array<std::size_t, 4> categoryAddresses{};

    const AddressOrder* Of(std::size_t engine) const {
        return engine < engines.size() && !engines[engine].byHits.empty() ? &engines[engine] : nullptr;
    }
};
SummaryOrders OrdersOf(const Summary& summary);

}  // namespace kestrova::insight
