// The verdict cache's file format (see VerdictCacheFile.h).

#include "VerdictCacheFile.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Fnv1a.h"

namespace kestrova::insight {

namespace {

constexpr std::string_view Magic = "kestrova-verdicts";

std::string ChecksumText(std::uint64_t hash) {
    return "fnv1a64:" + Fnv1aHex(hash);
}

// A field of an entry line: bytes below 0x20 and the backslash as \xHH, so that a field holds
// no tab and no line break.
void AppendField(std::string& out, std::string_view field) {
    static constexpr char Hex[] = "0123456789abcdef";
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '\\') {
            out += "\\x";
            out += Hex[byte >> 4];
            out += Hex[byte & 15];
        } else {
            out += c;
        }
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string FieldText(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        if (i + 3 >= field.size() || field[i + 1] != 'x' || HexDigit(field[i + 2]) < 0 ||
            HexDigit(field[i + 3]) < 0)
            throw std::runtime_error("bad escape in an entry");
        out += static_cast<char>(HexDigit(field[i + 2]) * 16 + HexDigit(field[i + 3]));
        i += 3;
    }
    return out;
}

// `line` cut at tabs into exactly `count` fields, or false.
bool CutTabs(std::string_view line, std::string_view* fields, std::size_t count) {
    std::size_t n = 0;
    std::size_t start = 0;
    while (n < count) {
        const std::size_t tab = line.find('\t', start);
        const std::size_t end = tab == std::string_view::npos ? line.size() : tab;
        fields[n++] = line.substr(start, end - start);
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return n == count && line.find('\t', start) == std::string_view::npos &&
           fields[count - 1].data() + fields[count - 1].size() == line.data() + line.size();
}

bool ParseInt(std::string_view text, std::int64_t& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::optional<Verdict> VerdictFromName(std::string_view name) {
    if (name == "verified") return Verdict::Verified;
    if (name == "fake") return Verdict::Fake;
    return std::nullopt;
}

constexpr std::size_t EntryFields = 11;

// The reason's five fields, each after a tab.
void AppendReason(std::string& out, const VerdictReason& reason) {
    out += '\t';
    out += ReasonCodeName(reason.code);
    out += reason.noMethod ? "\t1\t" : "\t0\t";
    AppendField(out, reason.detail);
    out += '\t';
    std::string names;
    for (std::size_t i = 0; i < reason.names.size(); ++i) {
        if (i > 0) names += '\n';
        names += reason.names[i];
    }
    AppendField(out, names);
    out += '\t';
    out += std::to_string(reason.answered);
}

// The reason of the five fields at `f`.
VerdictReason ReasonFromFields(const std::string_view* f) {
    VerdictReason reason;
    const std::optional<ReasonCode> code = ReasonCodeFromName(f[0]);
    if (!code) throw std::runtime_error("unknown reason code");
    reason.code = *code;
    if (f[1] != "0" && f[1] != "1") throw std::runtime_error("bad no-method flag");
    reason.noMethod = f[1] == "1";
    reason.detail = FieldText(f[2]);
    const std::string names = FieldText(f[3]);
    for (std::size_t start = 0; !names.empty();) {
        const std::size_t end = names.find('\n', start);
        reason.names.push_back(names.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::int64_t answered = 0;
    if (!ParseInt(f[4], answered) || answered < 0 || answered > std::int64_t{UINT32_MAX})
        throw std::runtime_error("bad answer count");
    reason.answered = static_cast<std::uint32_t>(answered);
    return reason;
}

}  // namespace

int VerdictRank(Verdict verdict) {
    switch (verdict) {
        case Verdict::Fake:
            return 0;
        case Verdict::Unverifiable:
            return 1;
        case Verdict::Verified:
            return 2;
    }
    return 1;
}

std::string_view VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Verified:
            return "verified";
        case Verdict::Fake:
            return "fake";
        case Verdict::Unverifiable:
            break;
    }
    return "unverifiable";
}

std::string CacheChecksum(std::string_view text) {
    return ChecksumText(Fnv1a(text));
}

std::string CacheFileText(const CacheEntries& entries) {
    std::string body;
    body.reserve(entries.size() * 160);
    for (const auto& [key, cached] : entries) {
        AppendField(body, key.first);
        body += '\t';
        AppendField(body, key.second);
        body += '\t';
        body += VerdictName(cached.verdict);
        body += '\t';
        body += std::to_string(cached.expires);
        body += '\t';
        AppendField(body, cached.fingerprint);
        body += '\t';
        AppendField(body, cached.host);
        AppendReason(body, cached.reason);
        body += '\n';
    }
    return std::string(Magic) + "\t" + std::to_string(CacheFormatVersion) + "\t" +
           CacheChecksum(body) + "\t" + std::to_string(entries.size()) + "\n" + body;
}

CacheEntries ParseCacheFile(std::string_view text, const std::function<bool()>& stop) {
    CacheEntries entries;
    const std::size_t headerEnd = text.find('\n');
    if (headerEnd == std::string_view::npos) throw std::runtime_error("no header line");
    std::vector<std::string_view> header;
    for (std::size_t start = 0;;) {
        const std::size_t tab = text.find('\t', start);
        if (tab == std::string_view::npos || tab > headerEnd) {
            header.push_back(text.substr(start, headerEnd - start));
            break;
        }
        header.push_back(text.substr(start, tab - start));
        start = tab + 1;
    }
    if (header[0] != Magic)
        throw std::runtime_error("not a verdict cache, or one of an older version");
    std::int64_t version = 0, count = 0;
    if (header.size() < 2 || !ParseInt(header[1], version) || version != CacheFormatVersion)
        throw std::runtime_error("written by another version (" +
                                 std::string(header.size() < 2 ? "none" : header[1]) + ")");
    if (header.size() != 4) throw std::runtime_error("bad header line");
    const std::string_view body = text.substr(headerEnd + 1);
    // The checksum a megabyte at a time, each step a chance to stop.
    std::uint64_t hash = Fnv1aOffset;
    for (std::size_t at = 0; at < body.size(); at += std::size_t{1} << 20) {
        if (stop && stop()) throw CacheReadStopped{};
        hash = Fnv1a(body.substr(at, std::size_t{1} << 20), hash);
    }
    if (header[2] != ChecksumText(hash))
        throw std::runtime_error("checksum does not match its entries");
    if (!ParseInt(header[3], count) || count < 0) throw std::runtime_error("bad entry count");
    std::int64_t read = 0;
    std::size_t pos = 0;
    while (pos < body.size()) {
        if (read % 1024 == 1023 && stop && stop()) throw CacheReadStopped{};
        const std::size_t end = body.find('\n', pos);
        if (end == std::string_view::npos) throw std::runtime_error("last entry cut short");
        std::string_view f[EntryFields];
        if (!CutTabs(body.substr(pos, end - pos), f, EntryFields))
            throw std::runtime_error("an entry without its eleven fields");
        pos = end + 1;
        const std::optional<Verdict> verdict = VerdictFromName(f[2]);
        if (!verdict) throw std::runtime_error("unknown verdict");
        CachedVerdict cached;
        cached.verdict = *verdict;
        if (!ParseInt(f[3], cached.expires)) throw std::runtime_error("bad expiry");
        cached.fingerprint = FieldText(f[4]);
        cached.host = FieldText(f[5]);
        cached.reason = ReasonFromFields(f + 6);
        entries[{FieldText(f[0]), FieldText(f[1])}] = std::move(cached);
        ++read;
    }
    if (read != count) throw std::runtime_error("entry count does not match");
    return entries;
}

}  // namespace kestrova::insight
