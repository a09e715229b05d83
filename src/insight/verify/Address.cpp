// Parsing, canonical text, reverse names and the public/non-public classification of client
// addresses.

#include "Address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

namespace kestrova::insight {

namespace {

constexpr std::array<std::uint8_t, 12> MappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool PrefixMatch(const std::uint8_t* a, const std::uint8_t* b, int bits) {
    const int whole = bits / 8;
    if (std::memcmp(a, b, static_cast<std::size_t>(whole)) != 0) return false;
    const int rest = bits % 8;
    if (rest == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

struct SpecialRange {
    const char* prefix;
    const char* kind;
};

// The ranges no crawler can come from (IANA special-purpose registries). For IPv6 everything
// outside 2000::/3 is also not public; the table names the common cases first.
constexpr SpecialRange SpecialV4[] = {
    {"0.0.0.0/8", "unspecified"},        {"10.0.0.0/8", "private"},
    {"100.64.0.0/10", "shared (CGNAT)"}, {"127.0.0.0/8", "loopback"},
    {"169.254.0.0/16", "link-local"},    {"172.16.0.0/12", "private"},
    {"192.0.0.0/24", "IETF protocol"},   {"192.0.2.0/24", "documentation"},
    {"192.88.99.0/24", "6to4 relay"},    {"192.168.0.0/16", "private"},
    {"198.18.0.0/15", "benchmarking"},   {"198.51.100.0/24", "documentation"},
    {"203.0.113.0/24", "documentation"}, {"224.0.0.0/4", "multicast"},
    {"240.0.0.0/4", "reserved"},
};
constexpr SpecialRange SpecialV6[] = {
    {"::/128", "unspecified"},      {"::1/128", "loopback"},
    {"fe80::/10", "link-local"},    {"fc00::/7", "unique local"},
    {"fec0::/10", "site-local"},    {"ff00::/8", "multicast"},
    {"64:ff9b::/96", "NAT64"},      {"64:ff9b:1::/48", "NAT64"},
    {"100::/64", "discard"},        {"2001:db8::/32", "documentation"},
    {"3fff::/20", "documentation"}, {"2001:2::/48", "benchmarking"},
    {"2001:10::/28", "ORCHID"},     {"2001:20::/28", "ORCHID"},
    {"2001::/23", "IETF protocol"}, {"2002::/16", "6to4"},
};

}  // namespace

std::string Address::ToString() const {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(isV4() ? AF_INET : AF_INET6, bytes.data(), text, sizeof text);
    return text;
}

std::string Address::ReverseName() const {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string name;
    if (isV4()) {
        for (int i = 3; i >= 0; --i) {
            name += std::to_string(bytes[static_cast<std::size_t>(i)]);
            name += '.';
        }
        name += "in-addr.arpa.";
    } else {
        name.reserve(73);
        for (int i = 15; i >= 0; --i) {
            const std::uint8_t b = bytes[static_cast<std::size_t>(i)];
            name += Hex[b & 0xf];
            name += '.';
            name += Hex[b >> 4];
            name += '.';
        }
        name += "ip6.arpa.";
    }
    return name;
}

std::optional<Address> ParseAddress(std::string_view text) {
    // The longest IPv6 text is 45 characters; anything longer is not an address.
    if (text.empty() || text.size() > 45) return std::nullopt;
    char buffer[46];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    if (std::memchr(buffer, '\0', text.size()) != nullptr) return std::nullopt;
    Address address;
    if (text.find(':') == std::string_view::npos) {
        if (inet_pton(AF_INET, buffer, address.bytes.data()) != 1) return std::nullopt;
        address.family = 4;
        return address;
    }
    if (inet_pton(AF_INET6, buffer, address.bytes.data()) != 1) return std::nullopt;
    address.family = 6;
    if (std::memcmp(address.bytes.data(), MappedPrefix.data(), MappedPrefix.size()) == 0) {
        Address v4;
        v4.family = 4;
        std::memcpy(v4.bytes.data(), address.bytes.data() + 12, 4);
        return v4;
    }
    return address;
}

std::string_view NonPublicKind(const Address& address) {
    struct Parsed {
        Prefix prefix;
        std::string_view kind;
    };
    static const std::vector<Parsed> table = [] {
        std::vector<Parsed> parsed;
        for (const SpecialRange& range : SpecialV4)
            parsed.push_back({*ParsePrefix(range.prefix), range.kind});
        for (const SpecialRange& range : SpecialV6)
            parsed.push_back({*ParsePrefix(range.prefix), range.kind});
        return parsed;
    }();
    for (const Parsed& entry : table)
        if (entry.prefix.Contains(address)) return entry.kind;
    if (address.isV4()) return {};
    if ((address.bytes[0] & 0xe0) != 0x20) return "reserved";  // outside 2000::/3
    return {};
}

bool Prefix::Contains(const Address& address) const {
    if (address.family != base.family) return false;
    return PrefixMatch(address.bytes.data(), base.bytes.data(), length);
}

std::string Prefix::ToString() const {
    return base.ToString() + "/" + std::to_string(length);
}

std::optional<Prefix> ParsePrefix(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view addressText = text.substr(0, slash);
    const std::string_view lengthText = text.substr(slash + 1);
    if (lengthText.empty() || lengthText.size() > 3) return std::nullopt;
    int length = 0;
    for (const char c : lengthText) {
        if (c < '0' || c > '9') return std::nullopt;
        length = length * 10 + (c - '0');
    }
    std::optional<Address> base = ParseAddress(addressText);
    if (!base) return std::nullopt;
    const bool textIsV6 = addressText.find(':') != std::string_view::npos;
    if (textIsV6 && base->isV4()) return std::nullopt;
    if (length > (base->isV4() ? 32 : 128)) return std::nullopt;
    for (int bit = length; bit < 128; ++bit)
        base->bytes[static_cast<std::size_t>(bit / 8)] &=
            static_cast<std::uint8_t>(~(0x80 >> (bit % 8)));
    return Prefix{*base, length};
}

}  // namespace kestrova::insight
