// Reading the operators' published crawler ranges: JSON with nlohmann::json, or plain lists.

#include "PublishedRanges.h"
#include "RangesStore.h"

#include <sys/stat.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "LogLines.h"
#include "RecordReader.h"
#include "RunTimeError.h"

namespace kestrova::insight {

std::optional<Prefix> PublishedRanges::Find(const Address& address) const {
    for (const Prefix& prefix : prefixes)
        if (prefix.Contains(address)) return prefix;
    return std::nullopt;
}

namespace {

// A plain list: one address or prefix per line; blank lines and '#' comments are skipped.
PublishedRanges ParseList(std::string_view text, const std::string& origin) {
    PublishedRanges ranges;
    ranges.source = origin;
    std::size_t lineNumber = 0;
    LineCursor cursor(text);
    std::string_view line;
    bool endedByNul = false;
    while (cursor.Next(line, endedByNul)) {
        ++lineNumber;
        if (endedByNul)
            throw RangesFileError("ranges file " + origin + ":" + std::to_string(lineNumber) +
                                  ": holds a NUL byte");
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.empty()) continue;
        std::optional<Prefix> prefix = ParsePrefix(line);
        if (!prefix && line.find('/') == std::string_view::npos) {
            if (const std::optional<Address> address = ParseAddress(line))
                prefix = Prefix{*address, address->isV4() ? 32 : 128};
        }
        if (!prefix)
            throw RangesFileError("ranges file " + origin + ":" + std::to_string(lineNumber) +
                                  ": '" + std::string(line.substr(0, 80)) +
                                  "' is not an address or prefix");
        ranges.prefixes.push_back(*prefix);
    }
    return ranges;
}

}  // namespace

PublishedRanges ParseRanges(std::string_view content, const std::string& origin) {
    auto fail = [&](const std::string& what) {
        throw RangesFileError("ranges file " + origin + ": " + what);
    };
    std::string_view start = content;
    if (start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);
    while (!start.empty() && (start.front() == ' ' || start.front() == '\t' ||
                              start.front() == '\r' || start.front() == '\n'))
        start.remove_prefix(1);
    if (start.empty()) fail("empty, no prefixes");
    if (start.front() != '{' && start.front() != '[' && start.front() != '<') {
        PublishedRanges list = ParseList(start, origin);
        if (list.prefixes.empty()) fail("no prefixes");
        return list;
    }
    const std::string_view json = start;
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
    if (ranges.prefixes.empty()) fail("no prefixes");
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

std::string RangesDirectory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data) + "/kestrova/ranges";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/kestrova/ranges";
    return {};
}

RangesTable LoadRanges(const std::map<std::string, std::string>& overrides,
                       const std::string& directory, std::int64_t now,
                       std::vector<std::string>& warnings) {
    RangesTable table;
    auto warnIfOld = [&](const std::string& path, std::int64_t fetched) {
        const std::int64_t days = now > fetched ? (now - fetched) / (24 * 3600) : 0;
        if (days > RangesStaleDays)
            warnings.push_back("ranges file " + path + " is " + std::to_string(days) +
                               " days old; it is used, but the operator may have changed its ranges");
    };
    for (const auto& [id, path] : overrides) {
        const std::size_t row = RowById(id);
        if (row == CatalogueSize)
            throw RangesFileError("ranges: no crawler has the id '" + id + "'");
        if ((Catalogue()[row].methods & Ranges) == 0)
            throw RangesFileError("ranges: " + id + " publishes no address ranges");
        table[row] = ReadRangesFile(path);
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) warnIfOld(path, info.st_mtime);
    }
    if (directory.empty()) return table;
    const RangesStore store(directory);
    for (const std::size_t row : RangesRows()) {
        const std::string id(Catalogue()[row].id);
        if (overrides.count(id) != 0) continue;
        const StoredRangesInfo stored =
            store.Describe({id, std::string(Catalogue()[row].rangesUrl)}, now);
        if (!stored.present) continue;
        if (!stored.error.empty()) {
            warnings.push_back(stored.error + "; " + id + " stays unverifiable");
            continue;
        }
        table[row] = store.Read(id);
        warnIfOld(stored.path, stored.fetched);
    }
    return table;
}

}  // namespace kestrova::insight
