// The verifier against a real DNS server (dnsmasq on loopback): each way a crawler address can
// be genuine, fake or beyond judgement, the local checks that must send no query, the published
// ranges, one query per address, the cache across runs and its damage, cancellation.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "DnsmasqFixture.h"
#include "Verifier.h"

using namespace kestrova::insight;
using kestrova::test::Dnsmasq;
using kestrova::test::DnsmasqBinary;
using kestrova::test::TempDir;

namespace {

constexpr std::size_t Baidu = 0, Google = 1, Sogou = 2, So360 = 3, Bing = 4;
const std::size_t Yandex = RowById("yandex"), GptBot = RowById("gptbot"),
                  Bytespider = RowById("bytespider");

// Domains answered from the records alone: NXDOMAIN for any other name under them.
const std::vector<std::string> LocalZones = {
    "local=/baidu.com/",
    "local=/baidu.jp/",
    "local=/googlebot.com/",
    "local=/google.com/",
    "local=/search.msn.com/",
    "local=/sogou.com/",
    "local=/360.cn/",
    "local=/yandex.ru/",
    "local=/yandex.com/",
    "local=/example.net/",
    "local=/evil.example/",
    "local=/notbaidu.com/",
    "local=/googleusercontent.com/",
};

class VerifyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (DnsmasqBinary().empty()) GTEST_SKIP() << "dnsmasq is not installed";
        setenv("XDG_CACHE_HOME", cacheHome_.path().c_str(), 1);
    }

    void StartServer(std::vector<std::string> records) {
        records.insert(records.end(), LocalZones.begin(), LocalZones.end());
        server_ = std::make_unique<Dnsmasq>(records);
    }

    VerifyOptions Options() const {
        VerifyOptions options;
        options.dns.server = server_->server();
        options.dns.timeoutMs = 200;  // a dead zone costs 200 + 400 ms
        options.dns.tries = 2;
        options.cacheDirectory = VerdictCache::DefaultDirectory();
        return options;
    }

    std::vector<VerifyResult> Run(const std::vector<Candidate>& candidates, VerifyOptions options,
                                  VerifyStats* stats = nullptr) {
        warnings_.clear();
        Verifier verifier(std::move(options),
                          [this](const std::string& w) { warnings_.push_back(w); });
        std::vector<VerifyResult> results = verifier.Verify(candidates);
        if (stats != nullptr) *stats = verifier.stats();
        return results;
    }

    std::string CacheFile() const { return cacheHome_.path() + "/kestrova/verdicts.tsv"; }

    TempDir cacheHome_;
    std::unique_ptr<Dnsmasq> server_;
    std::vector<std::string> warnings_;
};

struct DnsCase {
    const char* name;
    std::size_t engine;
    const char* ip;
    std::vector<std::string> records;
    Verdict verdict;
    const char* host;    // expected host ("" for none)
    const char* reason;  // a part of the expected reason
    ReasonCode code;
};

const std::vector<DnsCase>& DnsCases() {
    static const std::vector<DnsCase> cases = {
        {"genuine Baidu",
         Baidu,
         "220.181.108.75",
         {"ptr-record=75.108.181.220.in-addr.arpa,baiduspider-220-181-108-75.crawl.baidu.com",
          "address=/baiduspider-220-181-108-75.crawl.baidu.com/220.181.108.75"},
         Verdict::Verified,
         "baiduspider-220-181-108-75.crawl.baidu.com",
         "forward-confirmed",
         ReasonCode::ForwardConfirmed},
        {"genuine Baidu under baidu.jp, name in capitals",
         Baidu,
         "220.181.108.76",
         {"ptr-record=76.108.181.220.in-addr.arpa,Crawl-76.BAIDU.JP.",
          "address=/crawl-76.baidu.jp/220.181.108.76"},
         Verdict::Verified,
         "crawl-76.baidu.jp",
         "forward-confirmed",
         ReasonCode::ForwardConfirmed},
        {"second PTR name is the engine's",
         Google,
         "66.249.66.1",
         // dnsmasq answers PTR records in the reverse order of its configuration.
         {"ptr-record=1.66.249.66.in-addr.arpa,crawl-66-249-66-1.googlebot.com",
          "ptr-record=1.66.249.66.in-addr.arpa,proxy.example.net",
          "address=/crawl-66-249-66-1.googlebot.com/66.249.66.1"},
         Verdict::Verified,
         "crawl-66-249-66-1.googlebot.com",
         "forward-confirmed",
         ReasonCode::ForwardConfirmed},
        {"forward lookup gives another address",
         Google,
         "66.249.66.2",
         {"ptr-record=2.66.249.66.in-addr.arpa,crawl-x.googlebot.com",
          "address=/crawl-x.googlebot.com/66.249.66.99"},
         Verdict::Fake,
         "crawl-x.googlebot.com",
         "resolves to 66.249.66.99",
         ReasonCode::ForwardElsewhere},
        {"forward lookup gives nothing",
         Bing,
         "157.55.39.3",
         {"ptr-record=3.39.55.157.in-addr.arpa,msnbot-157-55-39-3.search.msn.com"},
         Verdict::Fake,
         "msnbot-157-55-39-3.search.msn.com",
         "has no A record",
         ReasonCode::ForwardNoRecord},
        {"wrong suffix",
         Baidu,
         "220.181.108.4",
         {"ptr-record=4.108.181.220.in-addr.arpa,host-4.example.net",
          "address=/host-4.example.net/220.181.108.4"},
         Verdict::Fake,
         "host-4.example.net",
         "is not under baidu.com or baidu.jp",
         ReasonCode::NotUnderSuffixes},
        {"suffix only inside the name",
         Baidu,
         "220.181.108.5",
         {"ptr-record=5.108.181.220.in-addr.arpa,crawl.baidu.com.evil.example",
          "address=/crawl.baidu.com.evil.example/220.181.108.5"},
         Verdict::Fake,
         "crawl.baidu.com.evil.example",
         "is not under",
         ReasonCode::NotUnderSuffixes},
        {"suffix not at a label boundary",
         Baidu,
         "220.181.108.6",
         {"ptr-record=6.108.181.220.in-addr.arpa,crawl.notbaidu.com",
          "address=/crawl.notbaidu.com/220.181.108.6"},
         Verdict::Fake,
         "crawl.notbaidu.com",
         "is not under",
         ReasonCode::NotUnderSuffixes},
        {"cloud machine with a Google user agent",
         Google,
         "34.64.1.3",
         {"ptr-record=3.1.64.34.in-addr.arpa,3.1.64.34.bc.googleusercontent.com",
          "address=/3.1.64.34.bc.googleusercontent.com/34.64.1.3"},
         Verdict::Fake,
         "3.1.64.34.bc.googleusercontent.com",
         "is not under",
         ReasonCode::NotUnderSuffixes},
        {"engine's name only as the ninth PTR name",
         Google,
         "66.249.66.9",
         {"ptr-record=9.66.249.66.in-addr.arpa,crawl-9.googlebot.com",
          "ptr-record=9.66.249.66.in-addr.arpa,a1.example.net",
          "ptr-record=9.66.249.66.in-addr.arpa,a2.example.net",
          "ptr-record=9.66.249.66.in-addr.arpa,a3.example.net",
          "ptr-record=9.66.249.66.in-addr.arpa,a4.example.net",
          "ptr-record=9.66.249.66.in-addr.arpa,a5.example.net",
          "ptr-record=9.66.249.66.in-addr.arpa,a6.example.net",
          "ptr-record=9.66.249.66.in-addr.arpa,a7.example.net",
          "ptr-record=9.66.249.66.in-addr.arpa,a8.example.net",
          "address=/crawl-9.googlebot.com/66.249.66.9"},
         Verdict::Fake,
         "a8.example.net",
         "is not under googlebot.com or google.com",
         ReasonCode::NotUnderSuffixes},
        {"no PTR record (NXDOMAIN)",
         Bing,
         "157.55.39.9",
         {},
         Verdict::Fake,
         "",
         "no reverse DNS name",
         ReasonCode::NoReverseName},
        // Baidu publishes the reverse lookup only: no PTR name, or a name under its domains
        // without a forward record, is unverifiable (many real Baiduspider addresses are so).
        {"Baidu without a PTR (empty answer)",
         Baidu,
         "220.181.108.10",
         {"txt-record=10.108.181.220.in-addr.arpa,\"not a name\""},
         Verdict::Unverifiable,
         "",
         "does not promise one",
         ReasonCode::NoReverseNameReverseOnly},
        {"Baidu name without a forward record",
         Baidu,
         "180.76.15.14",
         {"ptr-record=14.15.76.180.in-addr.arpa,baiduspider-180-76-15-14.crawl.baidu.com"},
         Verdict::Unverifiable,
         "baiduspider-180-76-15-14.crawl.baidu.com",
         "promises reverse names only",
         ReasonCode::ForwardNoRecordReverseOnly},
        {"copied Baidu name resolving elsewhere",
         Baidu,
         "45.77.7.1",
         {"ptr-record=1.7.77.45.in-addr.arpa,baiduspider-220-181-108-99.crawl.baidu.com",
          "address=/baiduspider-220-181-108-99.crawl.baidu.com/220.181.108.99"},
         Verdict::Fake,
         "baiduspider-220-181-108-99.crawl.baidu.com",
         "resolves to 220.181.108.99, not to 45.77.7.1",
         ReasonCode::ForwardElsewhere},
        {"genuine Yandex",
         Yandex,
         "213.180.203.9",
         {"ptr-record=9.203.180.213.in-addr.arpa,213-180-203-9.spider.yandex.com",
          "address=/213-180-203-9.spider.yandex.com/213.180.203.9"},
         Verdict::Verified,
         "213-180-203-9.spider.yandex.com",
         "forward-confirmed",
         ReasonCode::ForwardConfirmed},
        {"Yandex name without a forward record",
         Yandex,
         "5.255.231.9",
         {"ptr-record=9.231.255.5.in-addr.arpa,5-255-231-9.spider.yandex.ru"},
         Verdict::Fake,
         "5-255-231-9.spider.yandex.ru",
         "has no A record",
         ReasonCode::ForwardNoRecord},
        {"reverse zone refused",
         Baidu,
         "220.181.108.14",
         {"server=/14.108.181.220.in-addr.arpa/#"},
         Verdict::Unverifiable,
         "",
         "no answer",
         ReasonCode::ReverseNoAnswer},
        {"reverse zone that never answers",
         Google,
         "66.249.66.15",
         {"server=/15.66.249.66.in-addr.arpa/{dead}"},
         Verdict::Unverifiable,
         "",
         "no answer",
         ReasonCode::ReverseNoAnswer},
        {"forward zone that never answers",
         Baidu,
         "220.181.108.16",
         {"ptr-record=16.108.181.220.in-addr.arpa,crawl-16.baidu.com",
          "server=/crawl-16.baidu.com/{dead}"},
         Verdict::Unverifiable,
         "crawl-16.baidu.com",
         "no answer",
         ReasonCode::ForwardNoAnswer},
        {"genuine Sogou",
         Sogou,
         "123.126.113.11",
         {"ptr-record=11.113.126.123.in-addr.arpa,sogouspider-123-126-113-11.crawl.sogou.com",
          "address=/sogouspider-123-126-113-11.crawl.sogou.com/123.126.113.11"},
         Verdict::Verified,
         "sogouspider-123-126-113-11.crawl.sogou.com",
         "forward-confirmed",
         ReasonCode::ForwardConfirmed},
        {"Sogou with a foreign name",
         Sogou,
         "123.126.113.12",
         {"ptr-record=12.113.126.123.in-addr.arpa,host-12.example.net"},
         Verdict::Unverifiable,
         "host-12.example.net",
         "publishes no way",
         ReasonCode::NotUnderSuffixes},
        {"360 without a PTR record",
         So360,
         "182.118.20.13",
         {},
         Verdict::Unverifiable,
         "",
         "publishes no way",
         ReasonCode::NoReverseName},
        {"360 name that does not resolve back",
         So360,
         "182.118.20.14",
         {"ptr-record=14.20.118.182.in-addr.arpa,crawl-14.360.cn"},
         Verdict::Unverifiable,
         "crawl-14.360.cn",
         "publishes no way",
         ReasonCode::ForwardNoRecord},
        {"genuine Google over IPv6",
         Google,
         "2001:4860:4801:10::1",
         {"ptr-record=1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.1.0.0.1.0.8.4.0.6.8.4.1.0.0.2.ip6.arpa,"
          "crawl-v6.googlebot.com",
          "address=/crawl-v6.googlebot.com/2001:4860:4801:10::1"},
         Verdict::Verified,
         "crawl-v6.googlebot.com",
         "forward-confirmed",
         ReasonCode::ForwardConfirmed},
        {"IPv6 name with only an A record",
         Google,
         "2001:4860:4801:10::2",
         {"ptr-record=2.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.1.0.0.1.0.8.4.0.6.8.4.1.0.0.2.ip6.arpa,"
          "crawl-v6b.googlebot.com",
          "address=/crawl-v6b.googlebot.com/66.249.66.1"},
         Verdict::Fake,
         "crawl-v6b.googlebot.com",
         "has no AAAA record",
         ReasonCode::ForwardNoRecord},
        {"IPv6 without a PTR record",
         Bing,
         "2001:4860:4801:10::3",
         {},
         Verdict::Fake,
         "",
         "no reverse DNS name",
         ReasonCode::NoReverseName},
        {"IPv4-mapped IPv6 spelling of a genuine address",
         Baidu,
         "::ffff:220.181.108.77",
         {"ptr-record=77.108.181.220.in-addr.arpa,crawl-77.baidu.com",
          "address=/crawl-77.baidu.com/220.181.108.77"},
         Verdict::Verified,
         "crawl-77.baidu.com",
         "forward-confirmed",
         ReasonCode::ForwardConfirmed},
    };
    return cases;
}

TEST_F(VerifyTest, EachDnsSituationGetsItsVerdict) {
    std::vector<std::string> records;
    std::vector<Candidate> candidates;
    for (const DnsCase& c : DnsCases()) {
        records.insert(records.end(), c.records.begin(), c.records.end());
        candidates.push_back({c.engine, c.ip, 1});
    }
    StartServer(records);

    std::vector<VerifyResult> delivered;
    VerifyOptions options = Options();
    options.useCache = false;
    Verifier verifier(options);
    const std::vector<VerifyResult> results =
        verifier.Verify(candidates, [&](const VerifyResult& r) { delivered.push_back(r); });

    ASSERT_EQ(results.size(), DnsCases().size());
    ASSERT_EQ(delivered.size(), results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const DnsCase& c = DnsCases()[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(results[i].ip, c.ip);
        EXPECT_EQ(VerdictName(results[i].verdict), VerdictName(c.verdict)) << results[i].reason();
        EXPECT_EQ(results[i].host, c.host);
        EXPECT_NE(results[i].reason().find(c.reason), std::string::npos) << results[i].reason();
        EXPECT_EQ(ReasonCodeName(results[i].why.code), ReasonCodeName(c.code)) << results[i].reason();
        EXPECT_EQ(results[i].why.noMethod, std::string(c.reason) == "publishes no way");
        EXPECT_EQ(results[i].reason(), ReasonText(results[i].why, c.engine, results[i].host, c.ip));
        EXPECT_EQ(results[i].reason().find('\n'), std::string::npos);
        int seen = 0;
        for (const VerifyResult& d : delivered)
            if (d.ip == c.ip && d.engine == c.engine) {
                ++seen;
                EXPECT_EQ(d.verdict, results[i].verdict);
            }
        EXPECT_EQ(seen, 1);
    }
    EXPECT_TRUE(std::filesystem::exists(cacheHome_.path() + "/kestrova") == false);
}

// Addresses that cannot be a crawler's, and text that is no address: unverifiable, never fake,
// and not a single query sent.
TEST_F(VerifyTest, StatsSayWhenNotOneQueryWasAnswered) {
    const std::vector<Candidate> candidates = {{EngineByName("Baiduspider"), "220.181.108.75", 1},
                                               {EngineByName("Googlebot"), "66.249.66.1", 1}};
    // Answered: a name, or only "no such name".
    for (const std::vector<std::string>& records :
         {std::vector<std::string>{"ptr-record=75.108.181.220.in-addr.arpa,crawl.baidu.com"},
          std::vector<std::string>{}}) {
        StartServer(records);
        VerifyOptions options = Options();
        options.useCache = false;
        VerifyStats stats;
        Run(candidates, options, &stats);
        EXPECT_GT(stats.queries, 0u);
        EXPECT_GT(stats.answered, 0u);
        EXPECT_FALSE(stats.NoQueryAnswered());
    }
    // A server that is down.
    const kestrova::test::SilentDnsServer silent;
    VerifyOptions options = Options();
    options.useCache = false;
    options.dns.server = silent.server();
    VerifyStats stats;
    const std::vector<VerifyResult> results = Run(candidates, options, &stats);
    EXPECT_EQ(stats.queries, 2u);  // one PTR query per address
    EXPECT_EQ(stats.answered, 0u);
    EXPECT_TRUE(stats.NoQueryAnswered());
    for (const VerifyResult& result : results) EXPECT_EQ(result.verdict, Verdict::Unverifiable);
    // Nothing asked (all from published ranges or not public): nothing to say.
    options.dns.server = silent.server();
    Run({{EngineByName("Googlebot"), "10.0.0.1", 1}}, options, &stats);
    EXPECT_EQ(stats.queries, 0u);
    EXPECT_FALSE(stats.NoQueryAnswered());
}

TEST_F(VerifyTest, NonPublicAndGarbageAddressesAreNeverAsked) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"10.1.2.3", "private"},
        {"172.16.5.4", "private"},
        {"192.168.1.1", "private"},
        {"127.0.0.1", "loopback"},
        {"169.254.1.1", "link-local"},
        {"100.64.0.1", "shared"},
        {"192.0.2.7", "documentation"},
        {"198.51.100.1", "documentation"},
        {"203.0.113.9", "documentation"},
        {"0.0.0.0", "unspecified"},
        {"224.0.0.1", "multicast"},
        {"255.255.255.255", "reserved"},
        {"::1", "loopback"},
        {"::", "unspecified"},
        {"fd12:3456::1", "unique local"},
        {"fe80::1", "link-local"},
        {"2001:db8::1", "documentation"},
        {"ff02::1", "multicast"},
        {"::ffff:10.0.0.1", "private"},
        {"not-an-ip", "not an IP"},
        {"220.181.108.1:80", "not an IP"},
        {"", "no client address"},
        {" 220.181.108.1", "not an IP"},
        {"0220.181.108.1", "not an IP"},
        {"fe80::1%eth0", "not an IP"},
        {"[2001:4860::1]", "not an IP"},
        {"220.181.108.1\n", "not an IP"},
    };
    StartServer({});
    std::vector<Candidate> candidates;
    for (const auto& [ip, kind] : cases) candidates.push_back({Baidu, ip, 1});
    VerifyStats stats;
    const std::vector<VerifyResult> results = Run(candidates, Options(), &stats);
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("'" + cases[i].first + "'");
        EXPECT_EQ(results[i].verdict, Verdict::Unverifiable);
        EXPECT_NE(results[i].reason().find(cases[i].second), std::string::npos) << results[i].reason();
    }
    EXPECT_EQ(stats.queries, 0u);
    EXPECT_TRUE(server_->Queries().empty());
}

TEST_F(VerifyTest, PublishedRangesVerifyWithoutDnsAndOnlyForTheirEngine) {
    StartServer({});
    VerifyOptions options = Options();
    options.ranges[Google] = ParseRanges(
        R"({"creationTime": "2026-12-01T00:00:00", "prefixes": [{"ipv6Prefix": "2001:4860:4801:10::/64"},
            {"ipv4Prefix": "66.249.64.0/27"}]})",
        "googlebot.json");
    const std::vector<VerifyResult> results = Run({{Google, "66.249.64.5", 1},
                                                   {Google, "2001:4860:4801:10::5", 1},
                                                   {Bing, "66.249.64.6", 1},
                                                   {Google, "66.249.64.32", 1}},
                                                  options);
    EXPECT_EQ(results[0].verdict, Verdict::Verified);
    EXPECT_NE(results[0].reason().find("66.249.64.0/27"), std::string::npos) << results[0].reason();
    EXPECT_EQ(results[1].verdict, Verdict::Verified);
    EXPECT_EQ(results[2].verdict, Verdict::Fake) << results[2].reason();  // Bing's own check
    EXPECT_EQ(results[3].verdict, Verdict::Fake) << results[3].reason();  // just outside the /27
    EXPECT_EQ(server_->Queries(), (std::vector<std::string>{"PTR 6.64.249.66.in-addr.arpa",
                                                            "PTR 32.64.249.66.in-addr.arpa"}));
}

// A ranges crawler (GPTBot): inside its loaded ranges verified, outside them fake, without a
// file unverifiable; none of them asks DNS. A crawler whose operator publishes nothing
// (Bytespider) is unverifiable without a query.
TEST_F(VerifyTest, RangesCrawlerInsideOutsideAndWithoutFileAskNothing) {
    StartServer({});
    VerifyOptions options = Options();
    options.ranges[GptBot] = ParseRanges(R"({"prefixes": [{"ipv4Prefix": "20.171.206.0/24"}]})", "gptbot.json");
    VerifyStats stats;
    std::vector<VerifyResult> results = Run({{GptBot, "20.171.206.9", 2},
                                             {GptBot, "52.230.152.9", 1},
                                             {Bytespider, "110.249.201.9", 4}},
                                            options, &stats);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].verdict, Verdict::Verified);
    EXPECT_EQ(ReasonCodeName(results[0].why.code), "published-range");
    EXPECT_EQ(results[1].verdict, Verdict::Fake);
    EXPECT_EQ(ReasonCodeName(results[1].why.code), "outside-ranges");
    EXPECT_NE(results[1].reason().find("not in the published ranges of GPTBot (gptbot.json)"),
              std::string::npos) << results[1].reason();
    EXPECT_EQ(results[2].verdict, Verdict::Unverifiable);
    EXPECT_EQ(ReasonCodeName(results[2].why.code), "no-method");
    options.ranges[GptBot].reset();
    results = Run({{GptBot, "52.230.152.9", 1}}, options, &stats);
    EXPECT_EQ(results[0].verdict, Verdict::Unverifiable);
    EXPECT_EQ(ReasonCodeName(results[0].why.code), "ranges-not-loaded");
    EXPECT_EQ(stats.queries, 0u);
    EXPECT_TRUE(server_->Queries().empty());
}

// An engine the suffix table leaves without suffixes has no DNS method: nothing is asked.
TEST_F(VerifyTest, EngineWithoutSuffixesIsUnverifiableWithoutQuery) {
    StartServer({"ptr-record=1.66.249.66.in-addr.arpa,crawl-1.googlebot.com",
                 "address=/crawl-1.googlebot.com/66.249.66.1"});
    VerifyOptions options = Options();
    options.suffixes = ParseSuffixes("Baiduspider baidu.com\n", "suffixes.txt");
    VerifyStats stats;
    const std::vector<VerifyResult> results = Run({{Google, "66.249.66.1", 1}}, options, &stats);
    EXPECT_EQ(results[0].verdict, Verdict::Unverifiable);
    EXPECT_NE(results[0].reason().find("no host-name suffix"), std::string::npos)
        << results[0].reason();
    EXPECT_EQ(stats.queries, 0u);
}

// An address claimed by several engines, and listed several times, is asked once.
TEST_F(VerifyTest, OneQueryPerDistinctAddress) {
    StartServer({"ptr-record=75.108.181.220.in-addr.arpa,crawl-75.baidu.com",
                 "address=/crawl-75.baidu.com/220.181.108.75"});
    const std::vector<VerifyResult> results = Run(
        {{Baidu, "220.181.108.75", 3}, {Google, "220.181.108.75", 5}, {Baidu, "220.181.108.75", 4}},
        Options());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].hits, 7);
    EXPECT_EQ(results[0].verdict, Verdict::Verified);
    EXPECT_EQ(results[1].verdict, Verdict::Fake);
    EXPECT_EQ(server_->Queries(), (std::vector<std::string>{"PTR 75.108.181.220.in-addr.arpa",
                                                            "A crawl-75.baidu.com"}));
}

const std::vector<std::string> CacheRecords = {
    "ptr-record=75.108.181.220.in-addr.arpa,crawl-75.baidu.com",
    "address=/crawl-75.baidu.com/220.181.108.75",
    "server=/15.66.249.66.in-addr.arpa/{dead}",
};
const std::vector<Candidate> CacheCandidates = {
    {Baidu, "220.181.108.75", 1},  // verified
    {Bing, "157.55.39.9", 1},      // fake: no PTR
    {Google, "66.249.66.15", 1},   // unverifiable: no answer
};

TEST_F(VerifyTest, SecondRunAnswersFromTheCacheExceptUnverifiable) {
    StartServer(CacheRecords);
    const std::vector<VerifyResult> first = Run(CacheCandidates, Options());
    const std::size_t asked = server_->Queries().size();
    EXPECT_TRUE(warnings_.empty());

    VerifyStats stats;
    const std::vector<VerifyResult> second = Run(CacheCandidates, Options(), &stats);
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i].verdict, first[i].verdict);
        EXPECT_EQ(second[i].host, first[i].host);
        EXPECT_EQ(second[i].reason(), first[i].reason());
        EXPECT_EQ(second[i].why, first[i].why) << first[i].reason();
    }
    EXPECT_TRUE(second[0].fromCache);
    EXPECT_TRUE(second[1].fromCache);
    EXPECT_FALSE(second[2].fromCache);
    EXPECT_EQ(stats.fromCache, 2u);
    // Only the address without an answer was asked again.
    std::vector<std::string> queries = server_->Queries();
    queries.erase(queries.begin(), queries.begin() + static_cast<std::ptrdiff_t>(asked));
    ASSERT_FALSE(queries.empty());
    for (const std::string& q : queries) EXPECT_EQ(q, "PTR 15.66.249.66.in-addr.arpa");

    // --no-cache: everything asked again.
    VerifyOptions noCache = Options();
    noCache.useCache = false;
    const std::size_t before = server_->Queries().size();
    Run(CacheCandidates, noCache);
    EXPECT_GE(server_->Queries().size(), before + 3);
}

// Entries the cache must not answer: expired, made under other suffixes, dated far ahead.
TEST_F(VerifyTest, CacheEntriesThatNoLongerHoldAreAskedAgain) {
    StartServer(CacheRecords);
    const std::vector<Candidate> genuine = {CacheCandidates[0]};
    struct Edit {
        const char* name;
        std::int64_t storedAt;  // seconds from now the entry is written as made at; 0: as is
        std::function<void(VerifyOptions&)> options;
    };
    const std::int64_t now = std::time(nullptr);
    const std::vector<Edit> edits = {
        {"expired", -8 * 86400, {}},
        {"dated beyond its lifetime", 30 * 86400, {}},
        {"other suffix table", 0, [](VerifyOptions& o) { o.suffixes[Baidu].push_back("baidu.cn"); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        std::filesystem::remove(CacheFile());
        Run(genuine, Options());
        if (edit.storedAt != 0) {
            // The same entry, written through the cache as if made at another time.
            VerdictCache cache(cacheHome_.path() + "/kestrova", {});
            cache.Store("baidu", genuine[0].ip, Verdict::Verified, "h", {},
                        RuleFingerprint(RuleOf(Baidu, VerifyOptions{})), now + edit.storedAt);
            cache.Save(now + edit.storedAt);
        }
        VerifyOptions options = Options();
        if (edit.options) edit.options(options);
        const std::size_t before = server_->Queries().size();
        const std::vector<VerifyResult> again = Run(genuine, options);
        EXPECT_FALSE(again[0].fromCache);
        EXPECT_EQ(again[0].verdict, Verdict::Verified);
        EXPECT_EQ(server_->Queries().size(), before + 2);
    }
}

TEST_F(VerifyTest, DamagedCacheGivesAWarningAndIsRewritten) {
    StartServer(CacheRecords);
    const std::vector<std::string> damage = {
        "{\"version\": 1, \"entries\": [",  // cut short
        std::string("\0\xff\xfe garbage", 12),
        "[]",
        "{\"version\": 1, \"entries\": [{\"engine\": \"Baiduspider\", \"ip\": 7}]}",
        "{\"version\": 99, \"entries\": []}",
    };
    const std::vector<Candidate> genuine = {CacheCandidates[0]};
    for (const std::string& text : damage) {
        SCOPED_TRACE(
            nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        std::filesystem::create_directories(cacheHome_.path() + "/kestrova");
        std::ofstream(CacheFile(), std::ios::binary) << text;
        const std::vector<VerifyResult> results = Run(genuine, Options());
        ASSERT_EQ(warnings_.size(), 1u);
        EXPECT_NE(warnings_[0].find("ignored"), std::string::npos) << warnings_[0];
        EXPECT_EQ(results[0].verdict, Verdict::Verified);
        const std::vector<VerifyResult> again = Run(genuine, Options());
        EXPECT_TRUE(warnings_.empty());
        EXPECT_TRUE(again[0].fromCache);
    }
}

TEST_F(VerifyTest, CacheThatCannotBeWrittenGivesAWarning) {
    StartServer(CacheRecords);
    std::ofstream(cacheHome_.path() + "/kestrova") << "a file where the directory should be";
    const std::vector<VerifyResult> results =
        Run({CacheCandidates[0], CacheCandidates[1]}, Options());
    EXPECT_EQ(results[0].verdict, Verdict::Verified);
    EXPECT_EQ(results[1].verdict, Verdict::Fake);
    ASSERT_FALSE(warnings_.empty());
    EXPECT_NE(warnings_.back().find("cannot write"), std::string::npos) << warnings_.back();
}

TEST_F(VerifyTest, ProgressCanCancel) {
    std::vector<std::string> records;
    std::vector<Candidate> candidates;
    for (int i = 1; i <= 6; ++i) {
        records.push_back("server=/" + std::to_string(i) + ".66.249.66.in-addr.arpa/{dead}");
        candidates.push_back({Google, "66.249.66." + std::to_string(i), 1});
    }
    candidates.push_back({Baidu, "10.0.0.1", 1});  // answered at once
    StartServer(records);
    VerifyOptions options = Options();
    options.window = 2;
    Verifier verifier(options);
    int verdicts = 0, calls = 0;
    EXPECT_THROW(verifier.Verify(
                     candidates, [&](const VerifyResult&) { ++verdicts; },
                     [&](std::size_t done, std::size_t total) {
                         EXPECT_EQ(total, candidates.size());
                         EXPECT_LE(done, total);
                         return ++calls < 2;
                     }),
                 Cancelled);
    EXPECT_EQ(verdicts, 1);
}

// A cancel returns without writing the cache; the verdicts found so far are written after it,
// whichever way the caller goes on: asking for it, dropping the verifier, or verifying again.
TEST_F(VerifyTest, CancelledRunWritesItsVerdictsAfterReturning) {
    std::vector<std::string> records = CacheRecords;
    std::vector<Candidate> candidates = {CacheCandidates[0]};  // verified at once
    for (int i = 1; i <= 4; ++i) {
        records.push_back("server=/" + std::to_string(i) + ".66.249.66.in-addr.arpa/{dead}");
        candidates.push_back({Google, "66.249.66." + std::to_string(i), 1});
    }
    StartServer(records);
    enum class Then { SaveCancelled, Destroy, VerifyAgain };
    for (const Then then : {Then::SaveCancelled, Then::Destroy, Then::VerifyAgain}) {
        SCOPED_TRACE(static_cast<int>(then));
        std::filesystem::remove(CacheFile());
        VerifyOptions options = Options();
        options.window = 1;
        auto verifier = std::make_unique<Verifier>(options);
        bool found = false;
        EXPECT_THROW(verifier->Verify(
                         candidates, [&](const VerifyResult&) { found = true; },
                         [&](std::size_t, std::size_t) { return !found; }),
                     Cancelled);
        ASSERT_TRUE(found);
        EXPECT_FALSE(std::filesystem::exists(CacheFile())) << "written before the return";
        switch (then) {
            case Then::SaveCancelled:
                verifier->SaveCancelled();
                break;
            case Then::Destroy:
                verifier.reset();
                break;
            case Then::VerifyAgain:
                // Written before the new run reads the cache, so the new run answers from it.
                const std::vector<VerifyResult> again = verifier->Verify({CacheCandidates[0]});
                EXPECT_TRUE(again.at(0).fromCache);
                break;
        }
        ASSERT_TRUE(std::filesystem::exists(CacheFile()));
        VerifyStats stats;
        const std::vector<VerifyResult> results = Run({CacheCandidates[0]}, Options(), &stats);
        EXPECT_EQ(results.at(0).verdict, Verdict::Verified);
        EXPECT_TRUE(results.at(0).fromCache);
    }
}

TEST(VerdictCacheDirectory, FollowsXdgThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"/x/cache", "/home/u", "/x/cache/kestrova"},
        {"relative/cache", "/home/u", "/home/u/.cache/kestrova"},
        {"", "/home/u", "/home/u/.cache/kestrova"},
        {nullptr, "/home/u", "/home/u/.cache/kestrova"},
        {nullptr, nullptr, ""},
    };
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        if (c.xdg)
            setenv("XDG_CACHE_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CACHE_HOME");
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(VerdictCache::DefaultDirectory(), c.expected);
    }
    if (oldHome != nullptr) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace

// Thousands of addresses at once: the window keeps the server's socket from dropping queries,
// so every genuine crawler is verified.
TEST_F(VerifyTest, ThousandsOfAddressesAllGetAnAnswer) {
    std::vector<std::string> records;
    std::vector<Candidate> candidates;
    for (int i = 0; i < 3000; ++i) {
        const std::string c = std::to_string(i / 250), d = std::to_string(i % 250 + 1);
        const std::string host = "crawl-" + std::to_string(i) + ".googlebot.com";
        records.push_back("ptr-record=" + d + "." + c + ".249.66.in-addr.arpa," + host);
        records.push_back("address=/" + host + "/66.249." + c + "." + d);
        candidates.push_back({Google, "66.249." + c + "." + d, 1});
    }
    StartServer(records);
    VerifyOptions options = Options();
    options.useCache = false;
    const std::vector<VerifyResult> results = Run(candidates, options);
    std::size_t verified = 0;
    for (const VerifyResult& r : results) verified += r.verdict == Verdict::Verified;
    EXPECT_EQ(verified, candidates.size());
}
