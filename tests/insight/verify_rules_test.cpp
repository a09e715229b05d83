// The rules of the verification that need no DNS: host names and the label-boundary suffix
// match, the suffix file, the published ranges files and the DNS server option.

#include <gtest/gtest.h>

#include "DnsResolver.h"
#include "DnsmasqFixture.h"
#include "Fnv1a.h"
#include "PublishedRanges.h"
#include "Suffixes.h"

using namespace kestrova::insight;

namespace {

TEST(Suffixes, MatchOnlyWholeLabelsAtTheEnd) {
    struct Case {
        const char* host;
        const char* suffix;
        bool match;
    };
    const std::vector<Case> cases = {
        {"baiduspider-1.crawl.baidu.com", "baidu.com", true},
        {"baidu.com", "baidu.com", true},
        {"crawl.baidu.jp", "baidu.jp", true},
        {"notbaidu.com", "baidu.com", false},
        {"crawl.baidu.com.evil.example", "baidu.com", false},
        {"baidu.com.cn", "baidu.com", false},
        {"xbaidu.com", "baidu.com", false},
        {"3.1.64.34.bc.googleusercontent.com", "google.com", false},
        {"rate-limited-proxy-66-249-90-77.google.com", "google.com", true},
        {"crawl-66-249-66-1.googlebot.com", "google.com", false},
        {"msnbot-157-55-39-1.search.msn.com", "search.msn.com", true},
        {"msnbot.msn.com", "search.msn.com", false},
        {"com", "baidu.com", false},
        {"", "baidu.com", false},
        {"baidu.com", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.suffix);
        EXPECT_EQ(HostHasSuffix(c.host, c.suffix), c.match);
    }
}

TEST(Suffixes, HostNamesAreNormalisedOrRefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Crawl-1.BAIDU.com.", "crawl-1.baidu.com"},
        {"crawl_1.baidu.com", "crawl_1.baidu.com"},
        {"a.b", "a.b"},
        {"crawl.baidu.com..", ""},
        {".baidu.com", ""},
        {"crawl..baidu.com", ""},
        {"crawl baidu.com", ""},
        {"crawl.baidu.com\n", ""},
        {"crawl.b\xc3\xa4idu.com", ""},
        {"crawl\\.baidu.com", ""},
        {std::string("crawl\0.baidu.com", 16), ""},
        {std::string(64, 'a') + ".com", ""},
        {std::string(63, 'a') + ".com", std::string(63, 'a') + ".com"},
        {".", ""},
        {"", ""},
    };
    for (const auto& [raw, normal] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(NormalizeHostName(raw), normal);
    }
}

TEST(Suffixes, DefaultTable) {
    const SuffixTable table = DefaultSuffixes();
    EXPECT_EQ(table[0], (std::vector<std::string>{"baidu.com", "baidu.jp"}));
    EXPECT_EQ(table[1], (std::vector<std::string>{"googlebot.com", "google.com"}));
    EXPECT_EQ(table[2], (std::vector<std::string>{"sogou.com"}));
    EXPECT_EQ(table[3], (std::vector<std::string>{"360.cn", "so.com", "haosou.com"}));
    EXPECT_EQ(table[4], (std::vector<std::string>{"search.msn.com"}));
    EXPECT_EQ(table[RowById("yandex")],
              (std::vector<std::string>{"yandex.ru", "yandex.net", "yandex.com"}));
    EXPECT_EQ(table[RowById("amazonbot")], (std::vector<std::string>{"crawl.amazonbot.amazon"}));
    EXPECT_TRUE(table[RowById("gptbot")].empty());
}

TEST(Suffixes, FileReplacesTheTable) {
    const SuffixTable table = ParseSuffixes(
        "\xEF\xBB\xBF# engines by token or by drop-down name\r\n"
        "baiduspider   Baidu.COM\r\n"
        "\n"
        "百度搜索\t.baidu.jp.\n"
        "GOOGLEBOT googlebot.com\n"
        "  # indented comment\n"
        "Baiduspider baidu.com\n"
        "必应搜索 search.msn.com\n"
        "yandex yandex.com\n"
        "PetalBot petalsearch.com",
        "suffixes.txt");
    EXPECT_EQ(table[0], (std::vector<std::string>{"baidu.com", "baidu.jp"}));
    EXPECT_EQ(table[1], (std::vector<std::string>{"googlebot.com"}));
    EXPECT_TRUE(table[2].empty());
    EXPECT_TRUE(table[3].empty());
    EXPECT_EQ(table[4], (std::vector<std::string>{"search.msn.com"}));
    EXPECT_EQ(table[RowById("yandex")], (std::vector<std::string>{"yandex.com"}));
    EXPECT_EQ(table[RowById("petal")], (std::vector<std::string>{"petalsearch.com"}));
}

TEST(Suffixes, BadLinesNameFileAndLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Baiduspider\n", "suffixes.txt:1: expected"},
        {"# ok\nBaiduspider baidu.com extra\n", "suffixes.txt:2: expected"},
        {"Nobodybot nobody.example\n", "suffixes.txt:1: unknown engine 'Nobodybot'"},
        {"Googlebot\tgoogle..com\n", "suffixes.txt:1: 'google..com' is not a domain name"},
        {"Googlebot\t*.google.com\n", "is not a domain name"},
        {"Googlebot .\n", "is not a domain name"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            ParseSuffixes(text, "suffixes.txt");
            ADD_FAILURE() << "no error";
        } catch (const SuffixFileError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    kestrova::test::TempDir dir;
    EXPECT_THROW(ReadSuffixFile(dir.path() + "/missing.txt"), SuffixFileError);
    EXPECT_THROW(ReadSuffixFile(dir.path()), SuffixFileError);
}

TEST(Suffixes, FingerprintFollowsTheSetNotTheOrder) {
    EXPECT_EQ(SuffixFingerprint({"baidu.com", "baidu.jp"}),
              SuffixFingerprint({"baidu.jp", "baidu.com"}));
    EXPECT_NE(SuffixFingerprint({"baidu.com", "baidu.jp"}), SuffixFingerprint({"baidu.com"}));
    EXPECT_NE(SuffixFingerprint({"ab.c"}), SuffixFingerprint({"a", "b.c"}));
}

// The fingerprint is stored with every cached verdict: the same suffixes give the same text from
// one version to the next, FNV-1a over the sorted suffixes, each followed by a 0xFF byte.
TEST(Suffixes, FingerprintIsStable) {
    EXPECT_EQ(SuffixFingerprint({"baidu.jp", "baidu.com"}), "390067a15ae99bd2");
    EXPECT_EQ(SuffixFingerprint({}), "cbf29ce484222325");
    EXPECT_EQ(Fnv1aHex(Fnv1a("")), "cbf29ce484222325");
    EXPECT_EQ(Fnv1aHex(Fnv1a("a")), "af63dc4c8601ec8c");
    EXPECT_EQ(Fnv1aHex(Fnv1a("foobar")), "85944171f73967e8");
    EXPECT_EQ(Fnv1a("bar", Fnv1a("foo")), Fnv1a("foobar"));  // continued in pieces
}

TEST(PublishedRanges, ReadsGoogleAndBingShapes) {
    const PublishedRanges ranges = ParseRanges(
        R"({"creationTime": "2026-12-01T22:00:00.000000", "prefixes": [
              {"ipv6Prefix": "2001:4860:4801:10::/64"}, {"ipv4Prefix": "66.249.64.0/27"},
              {"ipv4Prefix": "157.55.39.0/24", "comment": "more keys are fine"}]})",
        "bingbot.json");
    ASSERT_EQ(ranges.prefixes.size(), 3u);
    EXPECT_EQ(ranges.Find(*ParseAddress("66.249.64.9"))->ToString(), "66.249.64.0/27");
    EXPECT_EQ(ranges.Find(*ParseAddress("2001:4860:4801:10::7"))->ToString(),
              "2001:4860:4801:10::/64");
    EXPECT_FALSE(ranges.Find(*ParseAddress("66.249.65.9")).has_value());
}

TEST(PublishedRanges, BadFilesSayWhatIsWrong) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "empty, no prefixes"},
        {"<html>rate limited</html>", "not JSON"},
        {R"({"prefixes": [)", "not JSON"},
        {R"({"creationTime": 255.24e25255, "prefixes": []})", "not JSON"},  // number overflow
        // An empty list is a withdrawn or broken file, never "no address is the crawler's".
        {R"({"prefixes": []})", "no prefixes"},
        {R"({"creationTime": "2026-12-01T22:00:00.000000", "prefixes": []})", "no prefixes"},
        {R"([])", "no \"prefixes\" array"},
        {R"({"creationTime": "x"})", "no \"prefixes\" array"},
        {R"({"prefixes": {"ipv4Prefix": "66.249.64.0/27"}})", "no \"prefixes\" array"},
        {R"({"prefixes": ["66.249.64.0/27"]})", "prefixes[0] is not an object"},
        {R"({"prefixes": [{"ipv4Prefix": "66.249.64.0/27"}, {"prefix": "1.2.3.0/24"}]})",
         "prefixes[1] has no ipv4Prefix or ipv6Prefix"},
        {R"({"prefixes": [{"ipv4Prefix": "66.249.64.0/33"}]})",
         "'66.249.64.0/33' is not an IPv4 prefix"},
        {R"({"prefixes": [{"ipv4Prefix": "2001:db8::/32"}]})", "is not an IPv4 prefix"},
        {R"({"prefixes": [{"ipv6Prefix": "66.249.64.0/27"}]})", "is not an IPv6 prefix"},
        {R"({"prefixes": [{"ipv4Prefix": 42}]})", "prefixes[0].ipv4Prefix is not a string"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            ParseRanges(text, "googlebot.json");
            ADD_FAILURE() << "no error";
        } catch (const RangesFileError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("googlebot.json"), std::string::npos) << what;
            EXPECT_NE(what.find(message), std::string::npos) << what;
        }
    }
    kestrova::test::TempDir dir;
    EXPECT_THROW(ReadRangesFile(dir.path() + "/missing.json"), RangesFileError);
    EXPECT_THROW(ReadRangesFile(dir.path()), RangesFileError);
    const std::string good =
        dir.Write("g.json", R"({"prefixes": [{"ipv4Prefix": "66.249.64.0/27"}]})");
    EXPECT_EQ(ReadRangesFile(good).prefixes.size(), 1u);
}

TEST(DnsServerOption, AcceptsAddressesWithOptionalPort) {
    for (const char* good :
         {"127.0.0.1:5353", "127.0.0.1", "[::1]:53", "[::1]", "::1", "10.0.0.53:65535"}) {
        SCOPED_TRACE(good);
        EXPECT_NO_THROW(CheckDnsServer(good));
    }
    for (const char* bad :
         {"", "localhost:53", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:53x",
          "[::1", "[::1]53", "[::1]:", "1.2.3:53", "127.0.0.1:999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CheckDnsServer(bad), DnsError);
    }
}

}  // namespace
