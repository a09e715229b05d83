#pragma once
// Client addresses as they come out of a log: parsed strictly (inet_pton, nothing else), put in
// one canonical spelling, told public from the ranges that never reach a site from the open
// Internet (private, loopback, link-local, documentation, shared, multicast ...), and matched
// against prefixes. A log is hostile input: nothing here trusts the text it is given.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::insight {

struct Address {
    int family = 0;                        // 4 or 6
    std::array<std::uint8_t, 16> bytes{};  // network order; the first 4 for IPv4

    std::size_t size() const { return family == 4 ? 4 : 16; }
    bool isV4() const { return family == 4; }
    bool operator==(const Address&) const = default;

    // The canonical text (inet_ntop): "1.2.3.4", "2001:db8::1".
    std::string ToString() const;
    // The name of its PTR record with a trailing dot: "4.3.2.1.in-addr.arpa." or the 32
    // nibbles of an IPv6 address under "ip6.arpa.".
    std::string ReverseName() const;
};

// Parses an IPv4 dotted quad or an IPv6 address; an IPv4-mapped IPv6 address (::ffff:1.2.3.4)
// becomes the IPv4 address. Anything else (a port, a zone, brackets, spaces) gives nullopt.
std::optional<Address> ParseAddress(std::string_view text);

// Why an address is not a public one: "private", "loopback" ..., or empty for a public address.
// Only public addresses are worth a DNS query.
std::string_view NonPublicKind(const Address& address);

struct Prefix {
    Address base;  // host bits cleared
    int length = 0;

    bool Contains(const Address& address) const;
    std::string ToString() const;
};

// "66.249.64.0/27" or "2001:4860:4801:10::/64". Host bits are cleared. nullopt when the text is
// not an address, the length is missing or out of range. An IPv4-mapped IPv6 base is not
// accepted (its length would be ambiguous).
std::optional<Prefix> ParsePrefix(std::string_view text);

}  // namespace kestrova::insight
