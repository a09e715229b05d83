// The rows of the crawler catalogue whose operators publish their address ranges at a known
// address: the sources of `kestrova-cli ranges update`, each file stored under the row's id.

#include "Catalogue.h"
#include "RangesStore.h"

namespace kestrova::insight {

std::vector<RangesSource> DefaultRangesSources() {
    std::vector<RangesSource> sources;
    for (const std::size_t row : RangesRows()) {
        const CatalogueRow& r = Catalogue()[row];
        if (!r.rangesUrl.empty()) sources.push_back({std::string(r.id), std::string(r.rangesUrl)});
    }
    return sources;
}

}  // namespace kestrova::insight
