#pragma once
// The verification's options from what a user sets: a DNS server, Google's and Bing's ranges
// files, a suffix file and the verdict cache on or off. The command line and the insight window
// both build their options here, so one set of files gives the same verdicts and the same
// errors in either.

#include <optional>
#include <string>

#include "Verifier.h"

namespace kestrova::insight {

// Each field is none when not given; an empty text given is refused, as a server that does not
// read or a file that does not open.
struct VerifySettings {
    std::optional<std::string> dnsServer;     // "HOST:PORT", HOST an IPv4 or [IPv6] address;
                                              // none: the system's resolvers
    std::optional<std::string> googleRanges;  // Google's googlebot.json
    std::optional<std::string> bingRanges;    // Bing's bingbot.json
    std::optional<std::string> suffixFile;    // "ENGINE SUFFIX" lines replacing the built-in table
    bool useCache = true;
};

// Checks the DNS server and reads the files. Throws DnsError for a server that does not read,
// SuffixFileError and RangesFileError naming the file and what is wrong with it.
VerifyOptions VerifyOptionsFrom(const VerifySettings& settings);

}  // namespace kestrova::insight
