// The crawler of a user agent (see CrawlerMatch.h).
#include "CrawlerMatch.h"

#include <utility>

namespace kestrova::insight {

namespace {

template <std::size_t... I>
std::array<FoldedFinder, CrawlerCount> MakeFinders(std::index_sequence<I...>) {
    return {FoldedFinder(CrawlerTable[I].token)...};
}

}  // namespace

CrawlerMatcher::CrawlerMatcher() : finders_(MakeFinders(std::make_index_sequence<CrawlerCount>{})) {}

int CrawlerMatcher::EngineOf(std::string_view text) const {
    for (std::size_t row = 0; row < CrawlerCount; ++row)
        if (finders_[row].containedIn(text)) return static_cast<int>(row);
    return -1;
}

}  // namespace kestrova::insight
