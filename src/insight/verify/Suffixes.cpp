// The built-in suffix table, the suffix file reader and the label-boundary match.

#include "Suffixes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "Fnv1a.h"
#include "LogLines.h"
#include "RunTimeError.h"
#include "TextRules.h"

namespace kestrova::insight {

namespace {

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool HostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

SuffixTable DefaultSuffixes() {
    SuffixTable table;
    for (std::size_t row = 0; row < CatalogueSize; ++row)
        for (std::size_t d = 0; d < Catalogue()[row].DomainCount(); ++d)
            table[row].emplace_back(Catalogue()[row].domains[d]);
    return table;
}

std::string NormalizeHostName(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return {};
    std::string host;
    host.reserve(name.size());
    std::size_t labelLength = 0;
    for (const char raw : name) {
        const char c = Lower(raw);
        if (c == '.') {
            if (labelLength == 0) return {};
            labelLength = 0;
        } else if (HostChar(c)) {
            if (++labelLength > 63) return {};
        } else {
            return {};
        }
        host += c;
    }
    if (labelLength == 0) return {};
    return host;
}

bool HostHasSuffix(std::string_view host, std::string_view suffix) {
    if (suffix.empty() || host.size() < suffix.size()) return false;
    if (host.substr(host.size() - suffix.size()) != suffix) return false;
    return host.size() == suffix.size() || host[host.size() - suffix.size() - 1] == '.';
}

std::string_view MatchingSuffix(std::string_view host, const std::vector<std::string>& suffixes) {
    for (const std::string& suffix : suffixes)
        if (HostHasSuffix(host, suffix)) return suffix;
    return {};
}

std::string SuffixFingerprint(const std::vector<std::string>& suffixes) {
    std::vector<std::string> sorted = suffixes;
    std::sort(sorted.begin(), sorted.end());
    std::uint64_t hash = Fnv1aOffset;
    for (const std::string& suffix : sorted) hash = Fnv1a("\xff", Fnv1a(suffix, hash));
    return Fnv1aHex(hash);
}

SuffixTable ParseSuffixes(std::string_view text, std::string_view origin) {
    SuffixTable table;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        auto fail = [&](const std::string& what) {
            throw SuffixFileError(std::string(origin) + ":" + std::to_string(lineNumber) + ": " +
                                  what);
        };
        std::vector<std::string_view> words;
        std::size_t pos = 0;
        while (pos < line.size()) {
            while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
            const std::size_t start = pos;
            while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
            if (pos > start) words.push_back(line.substr(start, pos - start));
        }
        if (words.empty() || words[0].front() == '#') continue;
        if (words.size() != 2) fail("expected \"ENGINE SUFFIX\"");
        const std::size_t row = EngineByName(words[0]);
        if (row == CatalogueSize) fail("unknown engine '" + std::string(words[0]) + "'");
        std::string_view suffixText = words[1];
        if (!suffixText.empty() && suffixText.front() == '.') suffixText.remove_prefix(1);
        const std::string suffix = NormalizeHostName(suffixText);
        if (suffix.empty()) fail("'" + std::string(words[1]) + "' is not a domain name");
        std::vector<std::string>& list = table[row];
        if (std::find(list.begin(), list.end(), suffix) == list.end()) list.push_back(suffix);
    }
    return table;
}

SuffixTable ReadSuffixFile(const std::string& path) {
    // The open and read rules of a log load (regular files only); its error names the file
    // and the system's reason.
    TextBuffer bytes;
    try {
        bytes = ReadFileBytes(path);
    } catch (const RunTimeError& e) {
        throw SuffixFileError(std::string("suffix file: ") + e.what());
    }
    return ParseSuffixes(bytes.view(), path);
}

}  // namespace kestrova::insight
