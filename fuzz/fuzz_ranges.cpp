// Fuzz target: the published-ranges reader and the address matcher on arbitrary text.
//
// Input: a control byte, then text. Its low two bits pick how the text is used:
//   0  the whole text is a ranges file (garbage JSON, wrong types, any prefixes);
//   1  each line is an address and a prefix text on its own;
//   2  each line becomes an "ipv4Prefix" or "ipv6Prefix" (bit 2 of the control byte) of a
//      well-formed ranges file, so the prefixes themselves are what varies.
// A ranges file either fails with RangesFileError or gives prefixes that are well formed (the
// family's length, host bits clear, canonical text that parses back to the same prefix).
// Every address parsed has a canonical text that parses back to it and a well-formed reverse
// name; Prefix::Contains must agree with a bit-by-bit comparison, and PublishedRanges::Find
// with a walk over the prefixes.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Address.h"
#include "FuzzSupport.h"
#include "PublishedRanges.h"

namespace {

using namespace kestrova;
using namespace kestrova::insight;
using fuzz::Shown;

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

bool Bit(const Address& a, int bit) {
    return ((a.bytes[static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8)) & 1) != 0;
}

bool NaiveContains(const Prefix& prefix, const Address& address) {
    if (prefix.base.family != address.family) return false;
    for (int bit = 0; bit < prefix.length; ++bit)
        if (Bit(prefix.base, bit) != Bit(address, bit)) return false;
    return true;
}

void CheckAddress(const Address& a, std::string_view from) {
    const std::string where = "address from " + Shown(from);
    CHECK(a.family == 4 || a.family == 6, where + ": family " + std::to_string(a.family));
    const std::string canonical = a.ToString();
    const std::optional<Address> again = ParseAddress(canonical);
    CHECK(again && *again == a, where + ": canonical " + Shown(canonical) + " does not parse back");
    if (a.isV4())
        for (std::size_t i = 4; i < 16; ++i)
            CHECK(a.bytes[i] == 0, where + ": IPv4 with tail bytes");
    const std::string reverse = a.ReverseName();
    const std::string_view zone = a.isV4() ? "in-addr.arpa." : "ip6.arpa.";
    CHECK(reverse.size() > zone.size() && reverse.ends_with(zone) &&
              reverse.size() <= (a.isV4() ? 29u : 73u),
          where + ": reverse name " + Shown(reverse));
    const auto dots = static_cast<std::size_t>(std::count(reverse.begin(), reverse.end(), '.'));
    CHECK(dots == (a.isV4() ? 6u : 34u), where + ": reverse name " + Shown(reverse));
    (void)NonPublicKind(a);
}

void CheckPrefix(const Prefix& p, std::string_view from) {
    const std::string where = "prefix from " + Shown(from);
    CheckAddress(p.base, from);
    const int bits = p.base.isV4() ? 32 : 128;
    CHECK(p.length >= 0 && p.length <= bits, where + ": length " + std::to_string(p.length));
    for (int bit = p.length; bit < bits; ++bit)
        CHECK(!Bit(p.base, bit), where + ": host bit " + std::to_string(bit) + " set");
    const std::string text = p.ToString();
    const std::optional<Prefix> again = ParsePrefix(text);
    CHECK(again && again->base == p.base && again->length == p.length,
          where + ": canonical " + Shown(text) + " does not parse back");
    CHECK(p.Contains(p.base), where + ": does not contain its own base");
}

// The prefix rules, written plainly: ADDRESS/LENGTH, LENGTH one to three digits within the
// family's bits, no IPv4-mapped base.
bool PrefixShouldParse(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view length = text.substr(slash + 1);
    if (length.empty() || length.size() > 3) return false;
    int value = 0;
    for (const char c : length) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    const std::string_view base = text.substr(0, slash);
    const std::optional<Address> address = ParseAddress(base);
    if (!address) return false;
    if (base.find(':') != std::string_view::npos && address->isV4()) return false;
    return value <= (address->isV4() ? 32 : 128);
}

void CheckRanges(const PublishedRanges& ranges, const std::vector<Address>& probes,
                 std::string_view from) {
    for (const Prefix& p : ranges.prefixes) CheckPrefix(p, from);
    for (const Address& a : probes) {
        const std::optional<Prefix> found = ranges.Find(a);
        const Prefix* want = nullptr;
        for (const Prefix& p : ranges.prefixes)
            if (NaiveContains(p, a)) {
                want = &p;
                break;
            }
        CHECK((found.has_value() == (want != nullptr)) &&
                  (!found || (found->base == want->base && found->length == want->length)),
              "Find " + a.ToString() + " in ranges of " + Shown(from));
    }
}

// Addresses to probe the prefixes with: each base, its neighbours on the last bit of the
// prefix, and the addresses the input spells.
std::vector<Address> Probes(const PublishedRanges& ranges,
                            const std::vector<std::string_view>& lines) {
    std::vector<Address> probes;
    for (const Prefix& p : ranges.prefixes) {
        probes.push_back(p.base);
        if (p.length > 0) {
            Address flipped = p.base;
            const int bit = p.length - 1;
            flipped.bytes[static_cast<std::size_t>(bit / 8)] ^=
                static_cast<std::uint8_t>(0x80 >> (bit % 8));
            probes.push_back(flipped);
        }
        Address last = p.base;
        last.bytes[p.base.size() - 1] ^= 1;
        probes.push_back(last);
    }
    for (const std::string_view line : lines)
        if (const std::optional<Address> a = ParseAddress(line)) probes.push_back(*a);
    return probes;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void ParseChecked(std::string_view json, const std::vector<std::string_view>& lines) {
    try {
        const PublishedRanges ranges = ParseRanges(json, "fuzz");
        CheckRanges(ranges, Probes(ranges, lines), json);
    } catch (const RangesFileError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned control = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<std::string_view> lines = Lines(text);
    switch (control & 3) {
        case 0:
            ParseChecked(text, lines);
            break;
        case 1:
            for (const std::string_view line : lines) {
                if (const std::optional<Address> a = ParseAddress(line)) CheckAddress(*a, line);
                const std::optional<Prefix> p = ParsePrefix(line);
                CHECK(p.has_value() == PrefixShouldParse(line),
                      "ParsePrefix " + Shown(line) + " gave " + std::to_string(p.has_value()));
                if (p) CheckPrefix(*p, line);
            }
            break;
        default: {
            const char* key = (control & 4) != 0 ? "ipv6Prefix" : "ipv4Prefix";
            std::string json = "{\"creationTime\": \"2026-12-01T00:00:00\", \"prefixes\": [";
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (i > 0) json += ", ";
                json += "{\"" + std::string(key) + "\": " + JsonString(lines[i]) + "}";
            }
            json += "]}";
            bool accepted = true;
            for (const std::string_view line : lines) {
                const std::optional<Prefix> p = ParsePrefix(line);
                accepted = accepted && p && p->base.isV4() == ((control & 4) == 0);
            }
            bool parsed = true;
            try {
                const PublishedRanges ranges = ParseRanges(json, "fuzz");
                CHECK(ranges.prefixes.size() == lines.size(),
                      "prefixes " + std::to_string(ranges.prefixes.size()) + " of " + Shown(json));
                CheckRanges(ranges, Probes(ranges, lines), json);
            } catch (const RangesFileError&) {
                parsed = false;
            }
            CHECK(parsed == accepted, "ranges file " + Shown(json) + " parsed " +
                                          std::to_string(parsed) + ", its prefixes " +
                                          std::to_string(accepted));
            break;
        }
    }
    return 0;
}
