#pragma once
// The host-name suffixes under which each engine names its crawlers in reverse DNS, and the
// label-boundary test of a PTR name against them. The built-in table can be replaced from a
// file of "ENGINE SUFFIX" lines.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Catalogue.h"

namespace kestrova::insight {

// Lowercase suffixes without leading or trailing dots, per catalogue row.
using SuffixTable = std::array<std::vector<std::string>, CatalogueSize>;

// The catalogue's domains: Baidu baidu.com, baidu.jp; Google googlebot.com, google.com; ...
SuffixTable DefaultSuffixes();

struct SuffixFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a suffix file: one "ENGINE SUFFIX" per line, separated by spaces or tabs; ENGINE is a
// catalogue row's id, one of its user-agent tokens (Baiduspider, Googlebot, Sogou+web+spider,
// bingbot, 360Spider, YandexBot ...; ASCII case-insensitive) or its name (百度搜索 ...). Blank lines and lines starting
// with '#' are skipped. The file replaces the whole table: an engine it does not name has no
// suffix. Throws SuffixFileError naming the file and line.
SuffixTable ReadSuffixFile(const std::string& path);
// The same rules on a text already read; `origin` names it in errors.
SuffixTable ParseSuffixes(std::string_view text, std::string_view origin);

// The catalogue row a suffix file's ENGINE word names, or CatalogueSize for none.
inline std::size_t EngineByName(std::string_view word) { return RowByWord(word); }

// A host name from DNS, lowercased (ASCII) with one trailing dot removed; empty when it is not
// a plain host name (letters, digits, '-', '_' and non-empty dot-separated labels).
std::string NormalizeHostName(std::string_view name);

// True when the normalised `host` is `suffix` or ends with "." + `suffix`: "crawl.baidu.com"
// matches "baidu.com", "notbaidu.com" and "baidu.com.evil.example" do not.
bool HostHasSuffix(std::string_view host, std::string_view suffix);

// The first suffix of `suffixes` that `host` ends with, or empty.
std::string_view MatchingSuffix(std::string_view host, const std::vector<std::string>& suffixes);

// A short fingerprint of one engine's suffixes (order-independent), so that remembered
// verdicts made under another table are not reused.
std::string SuffixFingerprint(const std::vector<std::string>& suffixes);

}  // namespace kestrova::insight
