#pragma once
// The address ranges an engine publishes for its crawlers (Google's googlebot.json, Bing's
// bingbot.json): {"creationTime": ..., "prefixes": [{"ipv4Prefix": ...} | {"ipv6Prefix": ...}]}.
// An address inside them is the engine's without any DNS query.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Address.h"
#include "CrawlerTable.h"

namespace kestrova::insight {

struct RangesFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PublishedRanges {
    std::vector<Prefix> prefixes;
    std::string source;  // the file, for the verdict's reason

    // The first prefix holding `address`, or nullopt.
    std::optional<Prefix> Find(const Address& address) const;
};

// Per row of CrawlerTable; empty for engines whose ranges were not given.
using RangesTable = std::array<PublishedRanges, CrawlerCount>;

// Reads a ranges file. Throws RangesFileError naming the file and what is wrong: not JSON, no
// "prefixes" array or an empty one, an entry without ipv4Prefix/ipv6Prefix, a prefix that does not parse or
// whose family does not match its key.
PublishedRanges ReadRangesFile(const std::string& path);
// The same rules on a text already read; `origin` names it in errors.
PublishedRanges ParseRanges(std::string_view json, const std::string& origin);

}  // namespace kestrova::insight
