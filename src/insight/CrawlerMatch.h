#pragma once
// Which crawler a user agent belongs to: the first row of the crawler table whose token it
// holds, ASCII case-insensitively. A user agent holding two tokens belongs to the first only.

#include <array>
#include <string_view>

#include "CrawlerTable.h"
#include "TextRules.h"

namespace kestrova::insight {

class CrawlerMatcher {
public:
    CrawlerMatcher();

    // The row of CrawlerTable of the first token that `text` holds, or -1.
    int EngineOf(std::string_view text) const;
    // True when `text` holds any token.
    bool HoldsToken(std::string_view text) const { return EngineOf(text) >= 0; }

private:
    std::array<FoldedFinder, CrawlerCount> finders_;
};

}  // namespace kestrova::insight
