// Each engine's addresses sorted twice (by hits, by bytes) as pointers into the summary, and the
// distinct addresses of each category.

#include "AddressOrder.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "Catalogue.h"

namespace kestrova::insight {

bool ByHits(const IpEntry* a, const IpEntry* b) {
    return a->second != b->second ? a->second > b->second : a->first < b->first;
}

std::int64_t AddressOrder::Find(std::string_view ip) const {
    const auto at = std::lower_bound(byAddress.begin(), byAddress.end(), ip,
                                     [this](std::uint32_t p, std::string_view key) { return byHits[p]->first < key; });
    return at != byAddress.end() && byHits[*at]->first == ip ? std::int64_t(*at) : -1;
}

AddressOrder OrderOf(const EngineSummary& engine) {
    AddressOrder order;
    order.byHits.reserve(engine.ipHits.size());
    for (const IpEntry& entry : engine.ipHits) order.byHits.push_back(&entry);
    std::sort(order.byHits.begin(), order.byHits.end(), ByHits);
    order.byAddress.resize(order.byHits.size());
    std::iota(order.byAddress.begin(), order.byAddress.end(), 0u);
    std::sort(order.byAddress.begin(), order.byAddress.end(), [&order](std::uint32_t a, std::uint32_t b) {
        return order.byHits[a]->first < order.byHits[b]->first;
    });
    return order;
}

SummaryOrders OrdersOf(const Summary& summary) {
    SummaryOrders orders;
    orders.engines.resize(CatalogueSize);
    std::array<std::unordered_set<std::string_view>, 4> distinct;
    for (const EngineSummary& engine : summary.engines) {
        if (engine.engine >= CatalogueSize) continue;
        orders.engines[engine.engine] = OrderOf(engine);
        auto& addresses = distinct[std::size_t(Catalogue()[engine.engine].category)];
        for (const IpEntry& entry : engine.ipHits)
            if (!entry.first.empty()) addresses.insert(entry.first);
    }
    for (std::size_t c = 0; c < distinct.size(); ++c) orders.categoryAddresses[c] = distinct[c].size();
    return orders;
}

}  // namespace kestrova::insight
