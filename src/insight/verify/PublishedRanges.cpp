// Reading the engines' published crawler ranges with nlohmann::json.

#include "PublishedRanges.h"

#include <nlohmann/json.hpp>

#include "LogLines.h"
#include "RunTimeError.h"

namespace kestrova::insight {

std::optional<Prefix> PublishedRanges::Find(const Address& address) const {
    for (const Prefix& prefix : prefixes)
        if (prefix.Contains(address)) return prefix;
    return std::nullopt;
}

PublishedRanges ParseRanges(std::string_view json, const std::string& origin) {
    auto fail = [&](const std::string& what) {
        throw RangesFileError("ranges file " + origin + ": " + what);
    };
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        // A syntax error, and also a number too large for a double ("1e400").
        fail(std::string("not JSON (") + e.what() + ")");
    }
    if (!document.is_object() || !document.contains("prefixes") || !document["prefixes"].is_array())
        fail("no \"prefixes\" array");
    PublishedRanges ranges;
    ranges.source = origin;
    std::size_t index = 0;
    for (const nlohmann::json& entry : document["prefixes"]) {
        const std::string where = "prefixes[" + std::to_string(index++) + "]";
        if (!entry.is_object()) fail(where + " is not an object");
        bool found = false;
        for (const auto* key : {"ipv4Prefix", "ipv6Prefix"}) {
            if (!entry.contains(key)) continue;
            found = true;
            const nlohmann::json& value = entry[key];
            if (!value.is_string()) fail(where + "." + key + " is not a string");
            const std::string text = value.get<std::string>();
            const std::optional<Prefix> prefix = ParsePrefix(text);
            const bool wantV4 = std::string_view(key) == "ipv4Prefix";
            if (!prefix || prefix->base.isV4() != wantV4)
                fail(where + "." + key + " '" + text + "' is not an " + (wantV4 ? "IPv4" : "IPv6") +
                     " prefix");
            ranges.prefixes.push_back(*prefix);
        }
        if (!found) fail(where + " has no ipv4Prefix or ipv6Prefix");
    }
    // An operator publishes at least one range: an empty list is a broken or withdrawn file,
    // never "no addresses are the crawler's".
    if (ranges.prefixes.empty()) fail("no prefixes (the \"prefixes\" array is empty)");
    return ranges;
}

PublishedRanges ReadRangesFile(const std::string& path) {
    // The open and read rules of a log load (regular files only); its error names the file
    // and the system's reason.
    TextBuffer bytes;
    try {
        bytes = ReadFileBytes(path);
    } catch (const RunTimeError& e) {
        throw RangesFileError(std::string("ranges file: ") + e.what());
    }
    return ParseRanges(bytes.view(), path);
}

}  // namespace kestrova::insight
