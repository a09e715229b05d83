// The English text of each reason code, made from its facts (the command line prints it), and
// the codes' names as JSON and the cache file write them.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Catalogue.h"
#include "VerdictReason.h"

namespace kestrova::insight {
namespace {

constexpr std::size_t Baidu = 0, Google = 1, Sogou = 2, So360 = 3, Bing = 4;

struct TextCase {
    VerdictReason reason;
    std::size_t engine;
    const char* host;
    const char* ip;  // as the log holds it
    const char* text;
};

const std::vector<TextCase> TextCases = {
    {{ReasonCode::NotAnAddress}, Baidu, "", "evil", "not an IP address"},
    {{ReasonCode::NonPublicAddress, false, "shared (CGNAT)"},
     Bing,
     "",
     "100.64.0.1",
     "shared (CGNAT) address, not a public one (a proxy or load balancer?)"},
    {{ReasonCode::PublishedRange, false, "66.249.64.0/27"},
     Google,
     "",
     "66.249.64.5",
     "in the published ranges of Googlebot (66.249.64.0/27)"},
    {{ReasonCode::NoKnownSuffix},
     Sogou,
     "",
     "123.126.113.1",
     "no host-name suffix is known for Sogou+web+spider"},
    {{ReasonCode::ReverseNoAnswer, false, "timed out"},
     Baidu,
     "",
     "220.181.108.14",
     "reverse lookup: no answer (timed out)"},
    {{ReasonCode::NoReverseName, false, "NXDOMAIN"},
     Bing,
     "",
     "157.55.39.9",
     "no reverse DNS name (NXDOMAIN)"},
    {{ReasonCode::NoReverseName, true, "empty answer"},
     Sogou,
     "",
     "123.126.113.2",
     "no reverse DNS name (empty answer); Sogou+web+spider publishes no way to verify its "
     "crawlers"},
    {{ReasonCode::ReverseNotHostNames},
     Baidu,
     "",
     "1.2.3.4",
     "reverse DNS names are not host names"},
    {{ReasonCode::NotUnderSuffixes, false, {}, {"baidu.com"}},
     Baidu,
     "tor.example.net",
     "185.220.101.33",
     "tor.example.net is not under baidu.com"},
    {{ReasonCode::NotUnderSuffixes, false, {}, {"baidu.com", "baidu.jp"}},
     Baidu,
     "tor.example.net",
     "185.220.101.33",
     "tor.example.net is not under baidu.com or baidu.jp"},
    {{ReasonCode::NotUnderSuffixes, false, {}, {"search.msn.com", "bing.com", "msn.com"}},
     Bing,
     "x.example",
     "157.55.39.1",
     "x.example is not under search.msn.com, bing.com or msn.com"},
    {{ReasonCode::ForwardConfirmed},
     Google,
     "crawl-66-249-66-1.googlebot.com",
     "66.249.66.1",
     "forward-confirmed: crawl-66-249-66-1.googlebot.com resolves to 66.249.66.1"},
    // The address as the log spells it is written canonical.
    {{ReasonCode::ForwardConfirmed},
     Baidu,
     "crawl-77.baidu.com",
     "::FFFF:220.181.108.77",
     "forward-confirmed: crawl-77.baidu.com resolves to 220.181.108.77"},
    {{ReasonCode::ForwardConfirmed},
     Google,
     "crawl-v6.googlebot.com",
     "2001:4860:4801:0010:0::1",
     "forward-confirmed: crawl-v6.googlebot.com resolves to 2001:4860:4801:10::1"},
    {{ReasonCode::ForwardElsewhere, false, {}, {"66.249.66.99"}, 1},
     Google,
     "crawl-x.googlebot.com",
     "66.249.66.2",
     "crawl-x.googlebot.com resolves to 66.249.66.99, not to 66.249.66.2"},
    {{ReasonCode::ForwardElsewhere, false, {}, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, 5},
     Google,
     "c.googlebot.com",
     "66.249.66.2",
     "c.googlebot.com resolves to 10.0.0.1, 10.0.0.2, 10.0.0.3, ..., not to 66.249.66.2"},
    {{ReasonCode::ForwardNoAnswer, false, "server failure or refused"},
     Baidu,
     "crawl-16.baidu.com",
     "220.181.108.16",
     "forward lookup of crawl-16.baidu.com: no answer (server failure or refused)"},
    {{ReasonCode::ForwardNoRecord, false, "NXDOMAIN"},
     Bing,
     "msnbot.search.msn.com",
     "157.55.39.3",
     "msnbot.search.msn.com has no A record (NXDOMAIN)"},
    {{ReasonCode::ForwardNoRecord, false, "empty answer"},
     Google,
     "crawl-v6b.googlebot.com",
     "2001:4860:4801:10::2",
     "crawl-v6b.googlebot.com has no AAAA record (empty answer)"},
    {{ReasonCode::ForwardNoRecord, true, "NXDOMAIN"},
     So360,
     "crawl-14.360.cn",
     "182.118.20.14",
     "crawl-14.360.cn has no A record (NXDOMAIN); 360Spider publishes no way to verify its "
     "crawlers"},
    {{ReasonCode::NoAddress}, Baidu, "", "", "no client address logged"},
    {{ReasonCode::NoMethod}, RowById("bytespider"), "", "110.249.201.9",
     "Bytespider publishes no way a program can check its crawlers"},
    {{ReasonCode::RangesNotLoaded}, RowById("gptbot"), "", "20.171.206.9",
     "the published ranges of GPTBot are not loaded"},
    {{ReasonCode::OutsideRanges, false, "/data/ranges/gptbot.json"}, RowById("gptbot"), "",
     "52.230.152.9", "not in the published ranges of GPTBot (/data/ranges/gptbot.json)"},
    {{ReasonCode::NoReverseNameReverseOnly, false, "NXDOMAIN"}, Baidu, "", "180.76.15.14",
     "no reverse DNS name (NXDOMAIN); Baiduspider does not promise one for every crawler address"},
    {{ReasonCode::ForwardNoRecordReverseOnly, false, "NXDOMAIN"}, Baidu,
     "baiduspider-180-76-15-14.crawl.baidu.com", "180.76.15.14",
     "baiduspider-180-76-15-14.crawl.baidu.com has no A record (NXDOMAIN); Baiduspider promises "
     "reverse names only, and a copied PTR name looks the same"},
};

TEST(ReasonText, EachCodeSaysItsFacts) {
    std::set<ReasonCode> covered;
    for (const TextCase& c : TextCases) {
        SCOPED_TRACE(c.text);
        covered.insert(c.reason.code);
        EXPECT_EQ(ReasonText(c.reason, c.engine, c.host, c.ip), c.text);
    }
    EXPECT_EQ(covered.size(), ReasonCodeCount);
}

TEST(ReasonText, CodeNamesAreDistinctAndReadBack) {
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < ReasonCodeCount; ++i) {
        const auto code = static_cast<ReasonCode>(i);
        const std::string_view name = ReasonCodeName(code);
        SCOPED_TRACE(std::string(name));
        EXPECT_TRUE(names.insert(name).second);
        EXPECT_EQ(name.find_first_of(" \t\n\\"), std::string_view::npos);
        EXPECT_EQ(ReasonCodeFromName(name), code);
    }
    for (const std::string_view other : {"", "Forward-Confirmed", "forward-confirmed ", "unknown"})
        EXPECT_FALSE(ReasonCodeFromName(other).has_value()) << other;
}

}  // namespace
}  // namespace kestrova::insight
