#pragma once
// The address ranges an operator publishes for its crawlers: JSON as Google, Bing and OpenAI
// write it, {"creationTime": ..., "prefixes": [{"ipv4Prefix": ...} | {"ipv6Prefix": ...}]}, or a
// plain list of addresses and prefixes, one per line. An address inside them is the crawler's
// without any DNS query; with a file loaded, an address outside them is not.
//
// Files are kept per catalogue row that publishes ranges, as $XDG_DATA_HOME/kestrova/ranges/ID.json
// (~/.local/share without XDG_DATA_HOME); verification reads them without options, and a file
// given for a row overrides the stored one. Nothing here downloads.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Address.h"
#include <cstdint>
#include <map>

#include "Catalogue.h"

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

// Per catalogue row; none for rows whose ranges are not loaded.
using RangesTable = std::array<std::optional<PublishedRanges>, CatalogueSize>;

// Reads a ranges file. Throws RangesFileError naming the file and what is wrong: not JSON, no
// "prefixes" array (a notice in place of ranges), an entry without ipv4Prefix/ipv6Prefix, a
// prefix that does not parse or whose family does not match its key, a line of a plain list
// that is no address or prefix, and no prefix at all (an empty list would make every crawler
// outside, hence fake).
PublishedRanges ReadRangesFile(const std::string& path);
// The same rules on a text already read; `origin` names it in errors. A text whose first
// non-blank character is '{' is JSON, anything else a plain list ('#' starts a comment).
PublishedRanges ParseRanges(std::string_view text, const std::string& origin);

// $XDG_DATA_HOME/kestrova/ranges (an absolute XDG_DATA_HOME only), else
// $HOME/.local/share/kestrova/ranges; empty when neither variable is usable.
std::string RangesDirectory();

// A stored ranges file older than this many whole days is used with a warning.
inline constexpr int RangesStaleDays = 30;

// The ranges of every row with a ranges method: the file `overrides` names for the row's id,
// else `directory`/ID.json when it exists. A file given in `overrides` that cannot be used
// throws RangesFileError, as does an id that names no row with a ranges method; a stored file
// that cannot be used is left out with a warning (its row stays unverifiable, never fake). A
// file older than RangesStaleDays at `now` (seconds since the epoch; a stored file's age is
// that of its download, else of the file) is used with a warning.
RangesTable LoadRanges(const std::map<std::string, std::string>& overrides,
                       const std::string& directory, std::int64_t now,
                       std::vector<std::string>& warnings);

}  // namespace kestrova::insight
