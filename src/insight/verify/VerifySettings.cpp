// Verification options from plain settings: the server checked, the files read.

#include "VerifySettings.h"

#include <ctime>

namespace kestrova::insight {

VerifyOptions VerifyOptionsFrom(const VerifySettings& settings, std::vector<std::string>& warnings,
                                std::int64_t now) {
    VerifyOptions options;
    if (settings.dnsServer) {
        CheckDnsServer(*settings.dnsServer);
        options.dns.server = *settings.dnsServer;
    }
    options.useCache = settings.useCache;
    if (settings.suffixFile) options.suffixes = ReadSuffixFile(*settings.suffixFile);
    std::map<std::string, std::string> files = settings.rangesFiles;
    if (settings.googleRanges) files["google"] = *settings.googleRanges;
    if (settings.bingRanges) files["bing"] = *settings.bingRanges;
    options.ranges = LoadRanges(files, settings.rangesDirectory, now, warnings);
    return options;
}

VerifyOptions VerifyOptionsFrom(const VerifySettings& settings) {
    std::vector<std::string> warnings;
    return VerifyOptionsFrom(settings, warnings, static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace kestrova::insight
