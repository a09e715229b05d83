// Verification options from plain settings: the server checked, the files read.

#include "VerifySettings.h"

namespace kestrova::insight {

VerifyOptions VerifyOptionsFrom(const VerifySettings& settings) {
    VerifyOptions options;
    if (settings.dnsServer) {
        CheckDnsServer(*settings.dnsServer);
        options.dns.server = *settings.dnsServer;
    }
    options.useCache = settings.useCache;
    if (settings.suffixFile) options.suffixes = ReadSuffixFile(*settings.suffixFile);
    if (settings.googleRanges)
        options.ranges[EngineByName("Googlebot")] = ReadRangesFile(*settings.googleRanges);
    if (settings.bingRanges) options.ranges[EngineByName("bingbot")] = ReadRangesFile(*settings.bingRanges);
    return options;
}

}  // namespace kestrova::insight
