#pragma once
// The verification's options from what a user sets: a DNS server, ranges files that replace the
// stored ones, a suffix file and the verdict cache on or off. The command line and the insight
// window both build their options here, so one set of files gives the same verdicts and the same
// errors in either.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PublishedRanges.h"
#include "Verifier.h"

namespace kestrova::insight {

// Each optional field is none when not given; an empty text given is refused, as a server that
// does not read or a file that does not open.
struct VerifySettings {
    std::optional<std::string> dnsServer;     // "HOST:PORT", HOST an IPv4 or [IPv6] address;
                                              // none: the system's resolvers
    // Catalogue id -> a ranges file used instead of the stored one of that row.
    std::map<std::string, std::string> rangesFiles;
    std::optional<std::string> googleRanges;  // the same as rangesFiles["google"]
    std::optional<std::string> bingRanges;    // the same as rangesFiles["bing"]
    // Where the stored ranges files are (ID.json); empty: none are read.
    std::string rangesDirectory = RangesDirectory();
    std::optional<std::string> suffixFile;    // "ENGINE SUFFIX" lines replacing the built-in table
    bool useCache = true;
};

// Checks the DNS server and reads the files. Throws DnsError for a server that does not read,
// SuffixFileError and RangesFileError naming the file and what is wrong with it. A stored ranges
// file that is old or cannot be used adds a warning to `warnings` (its row stays unverifiable,
// never fake); `now` is seconds since the epoch, for the age of the stored files.
VerifyOptions VerifyOptionsFrom(const VerifySettings& settings, std::vector<std::string>& warnings,
                                std::int64_t now);
// The same at the current time, the warnings dropped.
VerifyOptions VerifyOptionsFrom(const VerifySettings& settings);

}  // namespace kestrova::insight
