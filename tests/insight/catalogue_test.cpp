// The crawler catalogue: its rows, the crawler of real user agents (every row's, unknown
// crawlers by name, and false friends that are not crawlers), a summary of a log holding them
// all, the verdict of every method on every DNS outcome with no DNS at all, and the published
// ranges files: their formats, where they are found, and what is an error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <ctime>
#include <set>
#include <string>

#include "Catalogue.h"
#include "CrawlerMatch.h"
#include "Decision.h"
#include "DnsmasqFixture.h"
#include "PublishedRanges.h"
#include "Summary.h"
#include "SummaryReport.h"
#include "summary_fixtures.h"

namespace kestrova::insight {
namespace {

using namespace kestrova::insight::testing;
using kestrova::test::TempDir;

TEST(Catalogue, RowsIdsAndTheMainWindowsFive) {
    std::set<std::string_view> ids;
    for (std::size_t row = 0; row < CatalogueSize; ++row) {
        const CatalogueRow& r = Catalogue()[row];
        SCOPED_TRACE(r.id);
        EXPECT_TRUE(ids.insert(r.id).second);
        EXPECT_EQ(RowById(r.id), row);
        for (const char c : r.id) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
        EXPECT_EQ(r.TokenCount() == 0, row == OtherRow);
        EXPECT_EQ(r.page.empty(), row == OtherRow);
        // A DNS method needs domains; a ranges URL belongs to a ranges row.
        if ((r.methods & (Fcrdns | Reverse)) != 0) {
            EXPECT_GT(r.DomainCount(), 0u);
        }
        if (!r.rangesUrl.empty()) {
            EXPECT_NE(r.methods & Ranges, 0u);
        }
    }
    // The first five are the core table's, in the drop-down's order.
    for (std::size_t i = 0; i < DropDownOrder.size(); ++i) {
        EXPECT_EQ(Catalogue()[i].name, CrawlerTable[DropDownOrder[i]].name);
        EXPECT_EQ(Catalogue()[i].tokens[0], CrawlerTable[DropDownOrder[i]].token);
        EXPECT_EQ(RowOfCrawlerTable(DropDownOrder[i]), i);
    }
    EXPECT_EQ(RowByWord("BAIDUSPIDER"), RowById("baidu"));
    EXPECT_EQ(RowByWord("haosouspider"), RowById("360"));
    EXPECT_EQ(RowByWord("必应搜索"), RowById("bing"));
    EXPECT_EQ(RowByWord("Sogou web spider"), RowById("sogou"));
    EXPECT_EQ(RowByWord("nobody"), CatalogueSize);
    EXPECT_EQ(Catalogue()[RowById("baidu")].methods, unsigned(Reverse));
    EXPECT_EQ(MethodText(Catalogue()[RowById("google")].methods), "ranges+fcrdns");
    EXPECT_EQ(MethodText(Catalogue()[RowById("sogou")].methods), "none");
    std::vector<std::string_view> ranged;
    for (const std::size_t row : RangesRows()) ranged.push_back(Catalogue()[row].id);
    EXPECT_EQ(ranged, (std::vector<std::string_view>{"google", "bing", "apple", "duckduckgo",
                                                     "gptbot", "oai-searchbot", "chatgpt-user",
                                                     "perplexitybot", "ccbot", "ahrefs"}));
    EXPECT_EQ(Catalogue()[RowById("google")].rangesUrl,
              "https://developers.google.com/static/crawling/ipranges/common-crawlers.json");
}

// Real user agents as IIS logs them (spaces as '+'), each with the row it belongs to, the
// unknown crawler's name for the row "other", or none.
struct AgentCase {
    const char* name;
    const char* agent;
    const char* id;     // nullptr: no crawler
    const char* other;  // the name under "other"
    bool mobile = false;
};

const std::vector<AgentCase> AgentCases = {
    {"BaiduPc", "Mozilla/5.0+(compatible;+Baiduspider/2.0;++http://www.baidu.com/search/spider.html)", "baidu", nullptr},
    {"BaiduAndroid", "Mozilla/5.0+(Linux;u;Android+4.2.2;zh-cn;)+AppleWebKit/534.46+(KHTML,like+Gecko)+Version/5.1+Mobile+Safari/10600.6.3+(compatible;+Baiduspider/2.0;++http://www.baidu.com/search/spider.html)", "baidu", nullptr, true},
    {"BaiduRender", "Mozilla/5.0+(iPhone;+CPU+iPhone+OS+9_1+like+Mac+OS+X)+AppleWebKit/601.1.46+(KHTML,+like+Gecko)+Version/9.0+Mobile/13B143+Safari/601.1+(compatible;+Baiduspider-render/2.0;++http://www.baidu.com/search/spider.html)", "baidu", nullptr, true},
    {"Google", "Mozilla/5.0+(compatible;+Googlebot/2.1;++http://www.google.com/bot.html)", "google", nullptr},
    {"GoogleSmartphone", "Mozilla/5.0+(Linux;+Android+6.0.1;+Nexus+5X+Build/MMB29P)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/131.0.6778.69+Mobile+Safari/537.36+(compatible;+Googlebot/2.1;++http://www.google.com/bot.html)", "google", nullptr, true},
    {"SogouWeb", "Sogou+web+spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)", "sogou", nullptr},
    {"SogouInst", "Sogou+inst+spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)", "sogou", nullptr},
    {"SogouWap", "Sogou+wap+spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)", "sogou", nullptr, true},
    // Advanced Logging writes the spaces as they are.
    {"SogouWithSpaces", "Sogou web spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)", "sogou", nullptr},
    {"360", "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/50.0.2661.102+Safari/537.36;+360Spider", "360", nullptr},
    {"Haosou", "Mozilla/5.0+(compatible;+MSIE+9.0;+Windows+NT+6.1;+Trident/5.0);+HaosouSpider;+http://www.haosou.com/help/help_3_2.html", "360", nullptr},
    {"Bing", "Mozilla/5.0+(compatible;+bingbot/2.0;++http://www.bing.com/bingbot.htm)", "bing", nullptr},
    {"BingMobile", "Mozilla/5.0+(iPhone;+CPU+iPhone+OS+7_0+like+Mac+OS+X)+AppleWebKit/537.51.1+(KHTML,+like+Gecko)+Version/7.0+Mobile/11A465+Safari/9537.53+(compatible;+bingbot/2.0;++http://www.bing.com/bingbot.htm)", "bing", nullptr, true},
    {"Bytespider", "Mozilla/5.0+(Linux;+Android+5.0)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Mobile+Safari/537.36+(compatible;+Bytespider;+spider-feedback@bytedance.com)", "bytespider", nullptr},
    {"Yisou", "Mozilla/5.0+(Linux;+U;+Android+4.2.2;+zh-CN)+AppleWebKit/534.30+(KHTML,+like+Gecko)+Version/4.0+Mobile+Safari/534.30+YisouSpider/5.0", "yisou", nullptr},
    {"Petal", "Mozilla/5.0+(compatible;PetalBot;+https://webmaster.petalsearch.com/site/petalbot)", "petal", nullptr},
    {"Yandex", "Mozilla/5.0+(compatible;+YandexBot/3.0;++http://yandex.com/bots)", "yandex", nullptr},
    {"Apple", "Mozilla/5.0+(Macintosh;+Intel+Mac+OS+X+10_15_7)+AppleWebKit/605.1.15+(KHTML,+like+Gecko)+Version/17.4+Safari/605.1.15+(Applebot/0.1;++http://www.apple.com/go/applebot)", "apple", nullptr},
    {"DuckDuckGo", "DuckDuckBot/1.1;+(+http://duckduckgo.com/duckduckbot.html)", "duckduckgo", nullptr},
    {"GPTBot", "Mozilla/5.0+AppleWebKit/537.36+(KHTML,+like+Gecko);+compatible;+GPTBot/1.3;++https://openai.com/gptbot", "gptbot", nullptr},
    {"OaiSearch", "Mozilla/5.0+(Macintosh;+Intel+Mac+OS+X+10_15_7)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/131.0.0.0+Safari/537.36;+compatible;+OAI-SearchBot/1.3;++https://openai.com/searchbot", "oai-searchbot", nullptr},
    {"ChatGptUser", "Mozilla/5.0+AppleWebKit/537.36+(KHTML,+like+Gecko);+compatible;+ChatGPT-User/1.0;++https://openai.com/bot", "chatgpt-user", nullptr},
    {"Claude", "Mozilla/5.0+AppleWebKit/537.36+(KHTML,+like+Gecko;+compatible;+ClaudeBot/1.0;++claudebot@anthropic.com)", "claudebot", nullptr},
    {"Perplexity", "Mozilla/5.0+AppleWebKit/537.36+(KHTML,+like+Gecko;+compatible;+PerplexityBot/1.0;++https://perplexity.ai/perplexitybot)", "perplexitybot", nullptr},
    {"Amazon", "Mozilla/5.0+(Macintosh;+Intel+Mac+OS+X+10_10_1)+AppleWebKit/600.2.5+(KHTML,+like+Gecko)+Version/8.0.2+Safari/600.2.5+(Amazonbot/0.1;++https://developer.amazon.com/support/amazonbot)", "amazonbot", nullptr},
    {"CommonCrawl", "CCBot/2.0+(https://commoncrawl.org/faq/)", "ccbot", nullptr},
    {"Meta", "meta-externalagent/1.1+(+https://developers.facebook.com/docs/sharing/webmasters/crawler)", "meta-externalagent", nullptr},
    {"Ahrefs", "Mozilla/5.0+(compatible;+AhrefsBot/7.0;++http://ahrefs.com/robot/)", "ahrefs", nullptr},
    {"Semrush", "Mozilla/5.0+(compatible;+SemrushBot/7~bl;++http://www.semrush.com/bot.html)", "semrush", nullptr},
    {"Majestic", "Mozilla/5.0+(compatible;+MJ12bot/v1.4.8;+http://mj12bot.com/)", "mj12", nullptr},
    {"Moz", "Mozilla/5.0+(compatible;+DotBot/1.2;++https://opensiteexplorer.org/dotbot;+help@moz.com)", "dotbot", nullptr},
    // Two tokens: the first row's; 360 comes before Bing as in the main window.
    {"GoogleAndBaidu", "Googlebot/2.1+Baiduspider", "baidu", nullptr},
    {"BingAnd360", "bingbot/2.0+360Spider", "360", nullptr},
    // Unknown crawlers, by the product name without its version.
    {"Blex", "Mozilla/5.0+(compatible;+BLEXBot/1.0;++http://webmeup-crawler.com/)", "other", "BLEXBot"},
    {"Serpstat", "serpstatbot/2.1+(advanced+backlink+tracking+bot;+https://serpstatbot.com/;+abuse@serpstatbot.com)", "other", "serpstatbot"},
    {"Seznam", "Mozilla/5.0+(compatible;+SeznamBot/4.0;++https://o-seznam.cz/napoveda/vyhledavani/en/seznambot-crawler/)", "other", "SeznamBot"},
    {"Twitter", "Twitterbot/1.0", "other", "Twitterbot"},
    {"BareInCompatible", "Mozilla/5.0+(compatible;+FooCrawler;++http://foo.example/)", "other", "FooCrawler"},
    {"CrawlInside", "NetCrawlerPro/3.1", "other", "NetCrawlerPro"},
    {"SpiderWithSpaces", "Mozilla/5.0 (compatible; MegaIndexSpider/2.0; +https://megaindex.example/)", "other", "MegaIndexSpider"},
    // False friends: phones whose names end in "bot", browsers, URLs and mail addresses.
    {"CubotPhone", "Mozilla/5.0+(Linux;+Android+10;+CUBOT+X30)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/120.0.0.0+Mobile+Safari/537.36", nullptr, nullptr},
    {"CubotBare", "Mozilla/5.0+(Linux;+Android+9;+Cubot)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/120.0.0.0+Mobile+Safari/537.36", nullptr, nullptr},
    {"RobotPhoneWithBuild", "Mozilla/5.0+(Linux;+Android+11;+KINGKONG+ROBOT+Build/RP1A)+AppleWebKit/537.36+Chrome/118.0+Mobile+Safari/537.36", nullptr, nullptr},
    {"Firefox", "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64;+rv:121.0)+Gecko/20100101+Firefox/121.0", nullptr, nullptr},
    {"Edge", "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/120.0.0.0+Safari/537.36+Edg/120.0.0.0", nullptr, nullptr},
    {"BotOnlyInUrl", "Mozilla/5.0+(compatible;+Qwantify/Bleriot/1.1;++https://help.qwant.com/bot)", nullptr, nullptr},
    {"CrawlerOnlyInUrl", "Mozilla/5.0+(compatible;+Barkrowler/0.9;++https://babbar.tech/crawler)", nullptr, nullptr},
    {"SpiderOnlyInMail", "Mozilla/5.0+(compatible;+Fetcher/1.0;+spider@example.com)", nullptr, nullptr},
    {"NoAgent", "-", nullptr, nullptr},
};

class CrawlerOfAgent : public ::testing::TestWithParam<AgentCase> {};

TEST_P(CrawlerOfAgent, RowOtherNameOrNone) {
    const AgentCase& c = GetParam();
    const CrawlerMatcher matcher;
    const std::string_view agent = c.agent;
    const int row = matcher.EngineOf(agent);
    const std::string_view other = row < 0 ? OtherName(agent) : std::string_view();
    if (c.id == nullptr) {
        EXPECT_EQ(row, -1);
        EXPECT_EQ(other, "");
    } else if (std::string_view(c.id) == "other") {
        EXPECT_EQ(row, -1);
        EXPECT_EQ(other, c.other);
        EXPECT_TRUE(matcher.HoldsCandidate(agent));
    } else {
        ASSERT_GE(row, 0);
        EXPECT_EQ(RowId(static_cast<std::size_t>(row)), c.id);
        EXPECT_TRUE(matcher.HoldsCandidate(agent));
    }
}

INSTANTIATE_TEST_SUITE_P(RealAgents, CrawlerOfAgent, ::testing::ValuesIn(AgentCases),
                         [](const ::testing::TestParamInfo<AgentCase>& p) { return std::string(p.param.name); });

// A log holding every case above once (from its own address): each counted under its row,
// the unknown crawlers by name, the false friends nowhere; devices split where the row does.
TEST(CatalogueSummary, EveryRowsRealAgentCountedUnderItsId) {
    constexpr std::string_view kFields = "date time c-ip cs(User-Agent) cs-uri-stem sc-status";
    std::string log = Header(kFields);
    for (std::size_t i = 0; i < AgentCases.size(); ++i) {
        const AgentCase& c = AgentCases[i];
        // Advanced Logging quotes the field; the test log keeps to IIS's '+' form.
        if (std::string_view(c.agent).find(' ') != std::string_view::npos) continue;
        log += Record(kFields, {{"c-ip", "203.0.113." + std::to_string(i)}, {"cs(User-Agent)", c.agent}});
    }
    Summarizer summarizer;
    summarizer.AddText(log);
    const Summary summary = summarizer.Finish();
    ASSERT_EQ(summary.engines.size(), CatalogueSize);
    std::map<std::string, std::int64_t> expected, mobile;
    for (const AgentCase& c : AgentCases) {
        if (std::string_view(c.agent).find(' ') != std::string_view::npos) continue;
        if (c.id != nullptr) ++expected[c.id];
        if (c.mobile) ++mobile[c.id];
    }
    for (const EngineSummary& engine : summary.engines) {
        const std::string id(RowId(engine.engine));
        SCOPED_TRACE(id);
        EXPECT_EQ(engine.hits, expected[id]);  // zero for none, every row present
        EXPECT_GE(engine.hits, 1);  // the fixture has a real agent of every row
        EXPECT_EQ(engine.devices.has_value(), id == "baidu" || id == "google" || id == "bing" || id == "sogou");
        if (engine.devices) {
            EXPECT_EQ(engine.devices->mobile, mobile[id]);
            EXPECT_EQ(engine.devices->mobile + engine.devices->pc, engine.hits);
        }
    }
    std::vector<std::string> names;
    for (const OtherBot& bot : summary.otherBots) {
        names.push_back(bot.name);
        EXPECT_EQ(bot.hits, 1);
        EXPECT_EQ(bot.ips, 1u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"BLEXBot", "FooCrawler", "NetCrawlerPro", "SeznamBot",
                                               "Twitterbot", "serpstatbot"}));
    const auto json = SummaryToJson(summary);
    EXPECT_EQ(json["other_bots"][0], nlohmann::ordered_json::parse(R"({"name": "BLEXBot", "hits": 1, "ips": 1})"));
    EXPECT_EQ(json["engines"][0]["devices"], nlohmann::ordered_json::parse(R"({"mobile": 2, "pc": 2})"));
}

TEST(CatalogueSummary, OtherBotsKeepTheFiftyWithMostHits) {
    constexpr std::string_view kFields = "date time c-ip cs(User-Agent)";
    std::string log = Header(kFields);
    for (int n = 0; n < 60; ++n)
        for (int hit = 0; hit <= n; ++hit)
            log += Record(kFields, {{"cs(User-Agent)", "Bot" + std::to_string(100 + n) + "Bot/1.0"}});
    Summarizer summarizer;
    summarizer.AddText(log);
    const Summary summary = summarizer.Finish();
    ASSERT_EQ(summary.otherBots.size(), OtherBotsKept);
    EXPECT_EQ(summary.otherBots.front().name, "Bot159Bot");
    EXPECT_EQ(summary.otherBots.front().hits, 60);
    EXPECT_EQ(summary.otherBots.back().name, "Bot110Bot");
    EXPECT_EQ(summary.engines[OtherRow].hits, 60 * 61 / 2);  // the row counts them all
}

// ---- the verdict as a function of the facts

const std::vector<std::string> Domains = {"crawl.example"};
constexpr const char* Ip = "66.249.66.7";
constexpr const char* Host = "c-7.crawl.example";

Address A(const char* text) { return *ParseAddress(text); }

DnsFacts NoPtr() { return {DnsOutcome::NoSuchName, "NXDOMAIN", {}, {}}; }
DnsFacts PtrSilent() { return {DnsOutcome::NoAnswer, "timed out", {}, {}}; }
DnsFacts Foreign() { return {DnsOutcome::Answer, "", {"host.evil.example"}, {}}; }
DnsFacts Forward(DnsOutcome outcome, std::vector<Address> addresses, const char* error = "") {
    return {DnsOutcome::Answer, "", {Host}, {{Host, outcome, std::move(addresses), error}}};
}
DnsFacts Confirmed(const char* ip) { return Forward(DnsOutcome::Answer, {A(ip)}); }
DnsFacts Elsewhere() { return Forward(DnsOutcome::Answer, {A("198.51.100.9")}); }
DnsFacts NoRecord() { return Forward(DnsOutcome::NoSuchName, {}, "NXDOMAIN"); }
DnsFacts ForwardSilent() { return Forward(DnsOutcome::NoAnswer, {}, "timed out"); }

PublishedRanges Inside() { return ParseRanges("66.249.66.0/24\n", "in.txt"); }
PublishedRanges Outside() { return ParseRanges("40.77.167.0/24\n", "out.txt"); }

struct DecisionCase {
    const char* name;
    unsigned methods;
    bool domains;
    const char* ip;
    std::optional<PublishedRanges> ranges;
    std::optional<DnsFacts> dns;  // none: DNS not asked
    Verdict verdict;
    ReasonCode code;
    bool noMethod = false;
};

const std::vector<DecisionCase> DecisionCases = {
    // fcrdns: strict.
    {"FcrdnsNoPtr", Fcrdns, true, Ip, {}, NoPtr(), Verdict::Fake, ReasonCode::NoReverseName},
    {"FcrdnsForeignName", Fcrdns, true, Ip, {}, Foreign(), Verdict::Fake, ReasonCode::NotUnderSuffixes},
    {"FcrdnsConfirmed", Fcrdns, true, Ip, {}, Confirmed(Ip), Verdict::Verified, ReasonCode::ForwardConfirmed},
    {"FcrdnsElsewhere", Fcrdns, true, Ip, {}, Elsewhere(), Verdict::Fake, ReasonCode::ForwardElsewhere},
    {"FcrdnsNoRecord", Fcrdns, true, Ip, {}, NoRecord(), Verdict::Fake, ReasonCode::ForwardNoRecord},
    {"FcrdnsForwardSilent", Fcrdns, true, Ip, {}, ForwardSilent(), Verdict::Unverifiable, ReasonCode::ForwardNoAnswer},
    {"FcrdnsPtrSilent", Fcrdns, true, Ip, {}, PtrSilent(), Verdict::Unverifiable, ReasonCode::ReverseNoAnswer},
    {"FcrdnsPrivate", Fcrdns, true, "10.1.2.3", {}, {}, Verdict::Unverifiable, ReasonCode::NonPublicAddress},
    {"FcrdnsNoAddress", Fcrdns, true, "", {}, {}, Verdict::Unverifiable, ReasonCode::NoAddress},
    {"FcrdnsNotAnAddress", Fcrdns, true, "1.2.3", {}, {}, Verdict::Unverifiable, ReasonCode::NotAnAddress},
    // reverse (Baidu): no PTR or no forward record is unverifiable; foreign or elsewhere fake.
    {"ReverseNoPtr", Reverse, true, Ip, {}, NoPtr(), Verdict::Unverifiable, ReasonCode::NoReverseNameReverseOnly},
    {"ReverseForeignName", Reverse, true, Ip, {}, Foreign(), Verdict::Fake, ReasonCode::NotUnderSuffixes},
    {"ReverseConfirmed", Reverse, true, Ip, {}, Confirmed(Ip), Verdict::Verified, ReasonCode::ForwardConfirmed},
    {"ReverseElsewhere", Reverse, true, Ip, {}, Elsewhere(), Verdict::Fake, ReasonCode::ForwardElsewhere},
    {"ReverseNoRecord", Reverse, true, Ip, {}, NoRecord(), Verdict::Unverifiable, ReasonCode::ForwardNoRecordReverseOnly},
    {"ReverseForwardSilent", Reverse, true, Ip, {}, ForwardSilent(), Verdict::Unverifiable, ReasonCode::ForwardNoAnswer},
    {"ReversePtrSilent", Reverse, true, Ip, {}, PtrSilent(), Verdict::Unverifiable, ReasonCode::ReverseNoAnswer},
    {"ReversePrivate", Reverse, true, "192.168.1.9", {}, {}, Verdict::Unverifiable, ReasonCode::NonPublicAddress},
    // ranges alone.
    {"RangesInside", Ranges, false, Ip, Inside(), {}, Verdict::Verified, ReasonCode::PublishedRange},
    {"RangesOutside", Ranges, false, Ip, Outside(), {}, Verdict::Fake, ReasonCode::OutsideRanges},
    {"RangesMissing", Ranges, false, Ip, {}, {}, Verdict::Unverifiable, ReasonCode::RangesNotLoaded},
    {"RangesPrivate", Ranges, false, "127.0.0.1", Outside(), {}, Verdict::Unverifiable, ReasonCode::NonPublicAddress},
    // ranges or fcrdns (Google, Bing): any verifies; fake only when every applied one says so.
    {"BothInside", Ranges | Fcrdns, true, Ip, Inside(), {}, Verdict::Verified, ReasonCode::PublishedRange},
    {"BothOutsideConfirmed", Ranges | Fcrdns, true, Ip, Outside(), Confirmed(Ip), Verdict::Verified, ReasonCode::ForwardConfirmed},
    {"BothOutsideNoPtr", Ranges | Fcrdns, true, Ip, Outside(), NoPtr(), Verdict::Fake, ReasonCode::NoReverseName},
    {"BothOutsidePtrSilent", Ranges | Fcrdns, true, Ip, Outside(), PtrSilent(), Verdict::Unverifiable, ReasonCode::ReverseNoAnswer},
    {"BothMissingNoPtr", Ranges | Fcrdns, true, Ip, {}, NoPtr(), Verdict::Fake, ReasonCode::NoReverseName},
    {"BothMissingConfirmed", Ranges | Fcrdns, true, Ip, {}, Confirmed(Ip), Verdict::Verified, ReasonCode::ForwardConfirmed},
    {"BothMissingForwardSilent", Ranges | Fcrdns, true, Ip, {}, ForwardSilent(), Verdict::Unverifiable, ReasonCode::ForwardNoAnswer},
    // none with the operator's own domains (Sogou, 360): confirmed verifies, nothing fakes.
    {"NoneNoPtr", MethodNone, true, Ip, {}, NoPtr(), Verdict::Unverifiable, ReasonCode::NoReverseName, true},
    {"NoneForeignName", MethodNone, true, Ip, {}, Foreign(), Verdict::Unverifiable, ReasonCode::NotUnderSuffixes, true},
    {"NoneConfirmed", MethodNone, true, Ip, {}, Confirmed(Ip), Verdict::Verified, ReasonCode::ForwardConfirmed},
    {"NoneElsewhere", MethodNone, true, Ip, {}, Elsewhere(), Verdict::Unverifiable, ReasonCode::ForwardElsewhere, true},
    {"NoneNoRecord", MethodNone, true, Ip, {}, NoRecord(), Verdict::Unverifiable, ReasonCode::ForwardNoRecord, true},
    {"NonePtrSilent", MethodNone, true, Ip, {}, PtrSilent(), Verdict::Unverifiable, ReasonCode::ReverseNoAnswer},
    // none without domains: no DNS, never fake.
    {"NoneWithoutDomains", MethodNone, false, Ip, {}, {}, Verdict::Unverifiable, ReasonCode::NoMethod},
    // A DNS method whose domains a suffix file took away.
    {"FcrdnsWithoutDomains", Fcrdns, false, Ip, {}, {}, Verdict::Unverifiable, ReasonCode::NoKnownSuffix},
};

class DecisionTable : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DecisionTable, VerdictAndReason) {
    const DecisionCase& c = GetParam();
    const Rule rule{c.methods, c.domains ? Domains : std::vector<std::string>{}};
    const std::optional<Address> address = ParseAddress(c.ip);
    const PublishedRanges* ranges = c.ranges ? &*c.ranges : nullptr;
    // DNS is asked exactly when the facts are needed.
    EXPECT_EQ(NeedsDns(rule, address, ranges), c.dns.has_value());
    const Decision d = Decide(rule, c.ip, address, ranges, c.dns ? &*c.dns : nullptr);
    EXPECT_EQ(VerdictName(d.verdict), VerdictName(c.verdict));
    EXPECT_EQ(ReasonCodeName(d.why.code), ReasonCodeName(c.code));
    EXPECT_EQ(d.why.noMethod, c.noMethod);
    if (c.code == ReasonCode::ForwardConfirmed || c.code == ReasonCode::ForwardElsewhere ||
        c.code == ReasonCode::ForwardNoRecord || c.code == ReasonCode::ForwardNoRecordReverseOnly) {
        EXPECT_EQ(d.host, Host);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMethodAndOutcome, DecisionTable, ::testing::ValuesIn(DecisionCases),
                         [](const ::testing::TestParamInfo<DecisionCase>& p) { return std::string(p.param.name); });

TEST(Decision, AnyConfirmedNameVerifiesAndACopiedNameIsFake) {
    const Rule rule{Reverse, {"baidu.com", "baidu.jp"}};
    const Address ip = A("220.181.108.1");
    // The second PTR name is the one that resolves back.
    DnsFacts facts{DnsOutcome::Answer, "", {"x.evil.example", "a.crawl.baidu.com", "b.crawl.baidu.jp"},
                   {{"a.crawl.baidu.com", DnsOutcome::NoSuchName, {}, "NXDOMAIN"},
                    {"b.crawl.baidu.jp", DnsOutcome::Answer, {A("220.181.108.1")}, ""}}};
    Decision d = Decide(rule, "220.181.108.1", ip, nullptr, &facts);
    EXPECT_EQ(d.verdict, Verdict::Verified);
    EXPECT_EQ(d.host, "b.crawl.baidu.jp");
    // A name under the domains answering elsewhere outweighs one without a record: fake.
    facts.forward[1].addresses = {A("220.181.108.2")};
    d = Decide(rule, "220.181.108.1", ip, nullptr, &facts);
    EXPECT_EQ(d.verdict, Verdict::Fake);
    EXPECT_EQ(d.why.code, ReasonCode::ForwardElsewhere);
    EXPECT_EQ(d.why.names, (std::vector<std::string>{"220.181.108.2"}));
}

TEST(Decision, FingerprintChangesWithMethodsAndDomains) {
    const std::string base = RuleFingerprint({Fcrdns, {"a.example", "b.example"}});
    EXPECT_EQ(RuleFingerprint({Fcrdns, {"b.example", "a.example"}}), base);
    EXPECT_NE(RuleFingerprint({Reverse, {"a.example", "b.example"}}), base);
    EXPECT_NE(RuleFingerprint({Fcrdns, {"a.example"}}), base);
    EXPECT_NE(RuleFingerprint({Fcrdns | Ranges, {"a.example", "b.example"}}), base);
}

// ---- ranges files

TEST(RangesFiles, JsonAndPlainLists) {
    const PublishedRanges json = ParseRanges(
        R"({"creationTime": "2026-12-01T00:00:00", "prefixes": [{"ipv4Prefix": "66.249.64.0/27"},
            {"ipv6Prefix": "2001:4860:4801:10::/64"}]})",
        "common-crawlers.json");
    EXPECT_EQ(json.prefixes.size(), 2u);
    const PublishedRanges list = ParseRanges(
        "\xEF\xBB\xBF# DuckDuckBot\r\n20.191.45.212\r\n\r\n40.88.21.0/24  # a block\r\n2603:1030::1\r\n",
        "list.txt");
    ASSERT_EQ(list.prefixes.size(), 3u);
    EXPECT_TRUE(list.Find(A("20.191.45.212")));
    EXPECT_FALSE(list.Find(A("20.191.45.213")));
    EXPECT_TRUE(list.Find(A("40.88.21.77")));
    EXPECT_EQ(list.prefixes[2].length, 128);
}

TEST(RangesFiles, NoPrefixesOrNoRangesDocumentIsAnError) {
    struct Bad {
        const char* text;
        const char* says;
    };
    for (const Bad& bad : std::vector<Bad>{
             // What Google's old address answers now: 200 with a notice.
             {R"({"Action needed": "update the location you're fetching from to https://developers.google.com/static/crawling/ipranges/common-crawlers.json"})",
              "no \"prefixes\""},
             {R"({"creationTime": "2026-12-01", "prefixes": []})", "no prefixes"},
             {"", "empty"},
             {"# nothing but a comment\n\n", "no prefixes"},
             {"20.191.45.212\nnot-an-address\n", "list.txt:2"},
             {"<html><body>ranges</body></html>", "not JSON"},
         }) {
        SCOPED_TRACE(bad.text);
        try {
            ParseRanges(bad.text, "list.txt");
            ADD_FAILURE() << "accepted";
        } catch (const RangesFileError& e) {
            EXPECT_NE(std::string(e.what()).find(bad.says), std::string::npos) << e.what();
        }
    }
}

class StoredRanges : public ::testing::Test {
  protected:
    std::string Store(const std::string& id, const std::string& text, std::int64_t age = 0) {
        std::filesystem::create_directories(dir_.path() + "/kestrova/ranges");
        const std::string path = dir_.Write("kestrova/ranges/" + id + ".json", text);
        if (age > 0) {
            const utimbuf times{static_cast<time_t>(now_ - age), static_cast<time_t>(now_ - age)};
            utime(path.c_str(), &times);
        }
        return path;
    }
    std::string Directory() const { return dir_.path() + "/kestrova/ranges"; }

    TempDir dir_;
    std::int64_t now_ = static_cast<std::int64_t>(std::time(nullptr));
    std::vector<std::string> warnings_;
};

TEST_F(StoredRanges, ReadPerRowWithoutOptionsOverriddenByFiles) {
    Store("gptbot", R"({"prefixes": [{"ipv4Prefix": "20.171.206.0/24"}]})");
    Store("bing", "40.77.167.0/24\n", (RangesStaleDays + 3) * 24 * 3600);
    Store("petal", "114.119.132.0/24\n");  // no ranges method: never read
    const std::string google = dir_.Write("mine.json", R"({"prefixes": [{"ipv4Prefix": "66.249.64.0/27"}]})");
    const RangesTable table = LoadRanges({{"google", google}}, Directory(), now_, warnings_);
    ASSERT_TRUE(table[RowById("gptbot")]);
    EXPECT_TRUE(table[RowById("gptbot")]->Find(A("20.171.206.5")));
    ASSERT_TRUE(table[RowById("google")]);
    EXPECT_EQ(table[RowById("google")]->source, google);
    ASSERT_TRUE(table[RowById("bing")]);  // old, used with a warning
    EXPECT_FALSE(table[RowById("petal")]);
    EXPECT_FALSE(table[RowById("oai-searchbot")]);  // none stored: not loaded
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("bing.json is 33 days old"), std::string::npos) << warnings_[0];
}

TEST_F(StoredRanges, BrokenStoredFileWarnsAndStaysUnloadedGivenFileFails) {
    Store("ccbot", R"({"Action needed": "moved"})");
    const RangesTable table = LoadRanges({}, Directory(), now_, warnings_);
    EXPECT_FALSE(table[RowById("ccbot")]);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("ccbot stays unverifiable"), std::string::npos) << warnings_[0];
    EXPECT_THROW(LoadRanges({{"gptbot", dir_.path() + "/missing.json"}}, Directory(), now_, warnings_),
                 RangesFileError);
    EXPECT_THROW(LoadRanges({{"nobody", "x"}}, Directory(), now_, warnings_), RangesFileError);
    EXPECT_THROW(LoadRanges({{"baidu", "x"}}, Directory(), now_, warnings_), RangesFileError);
}

TEST_F(StoredRanges, DirectoryFollowsXdgDataHome) {
    const char* oldHome = std::getenv("HOME");
    const std::string home = oldHome != nullptr ? oldHome : "";
    setenv("XDG_DATA_HOME", "/data/here", 1);
    EXPECT_EQ(RangesDirectory(), "/data/here/kestrova/ranges");
    setenv("XDG_DATA_HOME", "relative", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(RangesDirectory(), "/home/someone/.local/share/kestrova/ranges");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(RangesDirectory(), "/home/someone/.local/share/kestrova/ranges");
    setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace kestrova::insight
