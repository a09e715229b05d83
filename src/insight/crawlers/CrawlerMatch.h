#pragma once
// Which crawler a user agent belongs to: the first row of the crawler table whose token it
// holds, ASCII case-insensitively. A user agent holding two tokens belongs to the first only.
// Most lines of a log are no crawler's; HoldsToken settles them with one pass over the line
// for all tokens at once.

#include <array>
#include <string_view>
#include <vector>

#include "CrawlerTable.h"
#include "TextRules.h"

namespace kestrova::insight {

class CrawlerMatcher {
  public:
    CrawlerMatcher();

    // The row of CrawlerTable of the first token that `text` holds, or -1.
    int EngineOf(std::string_view text) const;
    // True when `text` holds any token (the same answer as EngineOf(text) >= 0). `readable`:
    // how many bytes from text.data() may be read, when the text is part of a longer one (a
    // line of a log); the pass then reads past the text's end instead of copying its last bytes.
    bool HoldsToken(std::string_view text, std::size_t readable = 0) const;

  private:
    // The last three bytes that some tokens share (upper case), and those tokens' rows: the
    // pass looks for these endings only, then compares the tokens that end there.
    struct Ending {
        std::array<unsigned char, 3> bytes;
        std::vector<std::size_t> rows;
    };

    std::array<FoldedFinder, CrawlerCount> finders_;
    std::vector<Ending> endings_;
    bool shortToken_ = false;  // a token under three bytes: no pass, EngineOf decides
};

}  // namespace kestrova::insight
