// The English text of each reason code, made from its facts (the command line prints it), and
// the codes' names as JSON and the cache file write them.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "VerdictReason.h"

namespace kestrova::insight {
namespace {

constexpr std::size_t Baidu = 0, Google = 1, Sogou = 2, Bing = 3, So360 = 4;

struct TextCase {
    VerdictReason reason;
    std::size_t engine;
    const char* host;
    const char* text;
};

const std::vector<TextCase> TextCases = {
    {{ReasonCode::NotAnAddress}, Baidu, "", "not an IP address"},
    {{ReasonCode::NonPublicAddress, false, "shared (CGNAT)"},
     Bing,
     "",
     "shared (CGNAT) address, not a public one (a proxy or load balancer?)"},
    {{ReasonCode::PublishedRange, false, "66.249.64.0/27"},
     Google,
     "",
     "in the published ranges of Googlebot (66.249.64.0/27)"},
    {{ReasonCode::NoKnownSuffix}, Sogou, "", "no host-name suffix is known for Sogou+web+spider"},
    {{ReasonCode::ReverseNoAnswer, false, "timed out"},
     Baidu,
     "",
     "reverse lookup: no answer (timed out)"},
    {{ReasonCode::NoReverseName, false, "NXDOMAIN"}, Bing, "", "no reverse DNS name (NXDOMAIN)"},
    {{ReasonCode::NoReverseName, true, "empty answer"},
     Sogou,
     "",
     "no reverse DNS name (empty answer); Sogou+web+spider publishes no way to verify its "
     "crawlers"},
    {{ReasonCode::ReverseNotHostNames}, Baidu, "", "reverse DNS names are not host names"},
    {{ReasonCode::NotUnderSuffixes, false, {}, {}, {"baidu.com"}},
     Baidu,
     "tor.example.net",
     "tor.example.net is not under baidu.com"},
    {{ReasonCode::NotUnderSuffixes, false, {}, {}, {"baidu.com", "baidu.jp"}},
     Baidu,
     "tor.example.net",
     "tor.example.net is not under baidu.com or baidu.jp"},
    {{ReasonCode::NotUnderSuffixes, false, {}, {}, {"search.msn.com", "bing.com", "msn.com"}},
     Bing,
     "x.example",
     "x.example is not under search.msn.com, bing.com or msn.com"},
    {{ReasonCode::ForwardConfirmed, false, {}, "66.249.66.1"},
     Google,
     "crawl-66-249-66-1.googlebot.com",
     "forward-confirmed: crawl-66-249-66-1.googlebot.com resolves to 66.249.66.1"},
    {{ReasonCode::ForwardElsewhere, false, {}, "66.249.66.2", {"66.249.66.99"}, 1},
     Google,
     "crawl-x.googlebot.com",
     "crawl-x.googlebot.com resolves to 66.249.66.99, not to 66.249.66.2"},
    {{ReasonCode::ForwardElsewhere,
      false,
      {},
      "66.249.66.2",
      {"10.0.0.1", "10.0.0.2", "10.0.0.3"},
      5},
     Google,
     "c.googlebot.com",
     "c.googlebot.com resolves to 10.0.0.1, 10.0.0.2, 10.0.0.3, ..., not to 66.249.66.2"},
    {{ReasonCode::ForwardNoAnswer, false, "server failure or refused", "220.181.108.16"},
     Baidu,
     "crawl-16.baidu.com",
     "forward lookup of crawl-16.baidu.com: no answer (server failure or refused)"},
    {{ReasonCode::ForwardNoRecord, false, "NXDOMAIN", "157.55.39.3"},
     Bing,
     "msnbot.search.msn.com",
     "msnbot.search.msn.com has no A record (NXDOMAIN)"},
    {{ReasonCode::ForwardNoRecord, false, "empty answer", "2001:4860:4801:10::2"},
     Google,
     "crawl-v6b.googlebot.com",
     "crawl-v6b.googlebot.com has no AAAA record (empty answer)"},
    {{ReasonCode::ForwardNoRecord, true, "NXDOMAIN", "182.118.20.14"},
     So360,
     "crawl-14.360.cn",
     "crawl-14.360.cn has no A record (NXDOMAIN); 360Spider publishes no way to verify its "
     "crawlers"},
};

TEST(ReasonText, EachCodeSaysItsFacts) {
    std::set<ReasonCode> covered;
    for (const TextCase& c : TextCases) {
        SCOPED_TRACE(c.text);
        covered.insert(c.reason.code);
        EXPECT_EQ(ReasonText(c.reason, c.engine, c.host), c.text);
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
