// Client addresses from a hostile log: what parses, its canonical text and reverse name, which
// ranges count as public, and prefixes of the published ranges.

#include "Address.h"

#include <gtest/gtest.h>

using namespace kestrova::insight;

namespace {

// Drives address parsing, reverse names, range kinds and prefixes through tables of text cases
// with the expected results written beside them. ParseAddress comes first everywhere: its optional
// result is compared as canonical text, or dereferenced to ask for the reverse name, the kind of
// range, or membership in a prefix from ParsePrefix. The tables sit on the edges of the rules,
// with values just inside and just outside a range. Each loop names its case with SCOPED_TRACE, so
// a failure says which text caused it.
TEST(Address, ParsesOnlyPlainAddressesIntoCanonicalText) {
    struct Case {
        const char* text;
        const char* canonical;  // nullptr: not an address
    };
    const std::vector<Case> cases = {
        {"66.249.66.1", "66.249.66.1"},
        {"2001:4860:4801:0010:0000:0000:0000:0001", "2001:4860:4801:10::1"},
        {"2001:DB8::A", "2001:db8::a"},
        {"::ffff:220.181.108.75", "220.181.108.75"},  // IPv4-mapped: the IPv4 address
        {"::ffff:dcb5:6c4b", "220.181.108.75"},
        {"::", "::"},
        {"066.249.66.1", nullptr},  // leading zero (octal in some parsers)
        {"66.249.66", nullptr},
        {"66.249.66.256", nullptr},
        {"66.249.66.1.", nullptr},
        {"0x42.249.66.1", nullptr},
        {"1", nullptr},
        {"66.249.66.1:443", nullptr},
        {"[2001:db8::1]", nullptr},
        {"fe80::1%2", nullptr},
        {" 66.249.66.1", nullptr},
        {"66.249.66.1 ", nullptr},
        {"", nullptr},
        {"-", nullptr},
        {"2001:db8::1::2", nullptr},
        {"2001:db8:0:0:0:0:0:0:1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Address> address = ParseAddress(c.text);
        if (c.canonical == nullptr) {
            // The streamed ToString runs only when the expectation fails, which is when the
            // optional holds an address; a passing case never dereferences the empty optional.
            EXPECT_FALSE(address.has_value()) << address->ToString();
        } else {
            // Has to be the ASSERT form: it leaves the test before the next line dereferences an
            // empty optional.
            ASSERT_TRUE(address.has_value());
            EXPECT_EQ(address->ToString(), c.canonical);
        }
    }
    // The explicit length 13 keeps the NUL and the x after the eleven address characters in the
    // view. Built from a plain C string, the view would end at the NUL and hold a valid address.
    EXPECT_FALSE(ParseAddress(std::string_view("66.249.66.1\0x", 13)).has_value());
    EXPECT_FALSE(ParseAddress(std::string(100, '1')).has_value());
}

TEST(Address, ReverseNames) {
    EXPECT_EQ(ParseAddress("220.181.108.75")->ReverseName(), "75.108.181.220.in-addr.arpa.");
    // An IPv6 name has 32 hex digits, lowest first, so shortened groups must be filled up again:
    // the group 10 is 0010 and comes out as 0.1.0.0.
    EXPECT_EQ(ParseAddress("2001:4860:4801:10::1")->ReverseName(),
              "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.1.0.0.1.0.8.4.0.6.8.4.1.0.0.2.ip6.arpa.");
    EXPECT_EQ(ParseAddress("2a00:ff::ab")->ReverseName(),
              "b.a.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.f.f.0.0.0.0.a.2.ip6.arpa.");
}

TEST(Address, TellsPublicFromNonPublic) {
    struct Case {
        const char* text;
        const char* kind;  // "" for public
    };
    const std::vector<Case> cases = {
        {"66.249.66.1", ""},
        {"9.255.255.255", ""},
        {"11.0.0.0", ""},
        {"100.63.255.255", ""},
        {"100.128.0.0", ""},
        {"172.15.255.255", ""},
        {"172.32.0.0", ""},
        {"192.167.255.255", ""},
        {"192.169.0.0", ""},
        {"223.255.255.255", ""},
        {"2001:4860:4801:10::1", ""},
        {"2a01:111:f100::1", ""},
        {"10.0.0.0", "private"},
        {"10.255.255.255", "private"},
        {"172.16.0.0", "private"},
        {"172.31.255.255", "private"},
        {"192.168.0.1", "private"},
        {"100.64.0.0", "shared (CGNAT)"},
        {"100.127.255.255", "shared (CGNAT)"},
        {"127.0.0.1", "loopback"},
        {"127.255.255.254", "loopback"},
        {"169.254.0.1", "link-local"},
        {"192.0.2.1", "documentation"},
        {"198.51.100.200", "documentation"},
        {"203.0.113.5", "documentation"},
        {"198.18.0.1", "benchmarking"},
        {"198.19.255.255", "benchmarking"},
        {"0.1.2.3", "unspecified"},
        {"224.0.0.251", "multicast"},
        {"239.255.255.255", "multicast"},
        {"240.0.0.1", "reserved"},
        {"255.255.255.255", "reserved"},
        {"::1", "loopback"},
        {"::", "unspecified"},
        {"fe80::1", "link-local"},
        {"febf::1", "link-local"},
        {"fc00::1", "unique local"},
        {"fdff::1", "unique local"},
        {"ff02::1", "multicast"},
        {"2001:db8:1::1", "documentation"},
        {"3fff::1", "documentation"},
        {"64:ff9b::1.2.3.4", "NAT64"},
        {"2002:c000:204::1", "6to4"},
        {"100::1", "discard"},
        {"4000::1", "reserved"},
        {"::2", "reserved"},
        {"::ffff:192.168.1.1", "private"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Address> address = ParseAddress(c.text);
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(NonPublicKind(*address), c.kind);
    }
}

TEST(Prefix, ParsesAndContains) {
    struct Case {
        const char* prefix;
        const char* inside;
        const char* outside;
    };
    const std::vector<Case> cases = {
        {"66.249.64.0/27", "66.249.64.31", "66.249.64.32"},
        {"66.249.64.5/27", "66.249.64.0", "66.249.63.255"},  // host bits cleared
        {"157.55.39.0/24", "157.55.39.255", "157.55.40.0"},
        {"40.77.167.0/25", "40.77.167.127", "40.77.167.128"},
        {"0.0.0.0/0", "255.1.2.3", "2001:db8::1"},  // no IPv6 inside an IPv4 prefix
        {"66.249.66.1/32", "66.249.66.1", "66.249.66.0"},
        {"2001:4860:4801:10::/64", "2001:4860:4801:10:ffff::1", "2001:4860:4801:11::"},
        {"2a01:111:f100::/45", "2a01:111:f107:ffff::1", "2a01:111:f108::"},
        {"2001:4860:4801:10::1/128", "2001:4860:4801:10::1", "2001:4860:4801:10::2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        const std::optional<Prefix> prefix = ParsePrefix(c.prefix);
        ASSERT_TRUE(prefix.has_value());
        EXPECT_TRUE(prefix->Contains(*ParseAddress(c.inside)));
        EXPECT_FALSE(prefix->Contains(*ParseAddress(c.outside)));
    }
    // The text shows the masked address: /27 keeps the top three bits of the last byte, and 5 has
    // none of them set, so it becomes 0.
    EXPECT_EQ(ParsePrefix("66.249.64.5/27")->ToString(), "66.249.64.0/27");
    // Two refusals are easy to lose: an IPv4-mapped prefix, although ParseAddress accepts mapped
    // addresses, and 0024, although its number would be in range.
    for (const char* bad : {"66.249.64.0", "66.249.64.0/", "66.249.64.0/33", "66.249.64.0/-1",
                            "66.249.64.0/2a", "2001:db8::/129", "/24", "garbage/8",
                            "::ffff:1.2.3.0/120", "66.249.64.0/0024", "66.249.64.0/24/8"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParsePrefix(bad).has_value());
    }
}

}  // namespace
