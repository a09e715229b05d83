// kestrova-cli verify end to end: the built binary on a small log against a dnsmasq on
// loopback; exit codes (0 done, 1 a file or setup that fails, 2 a bad command line), the JSON
// shape, the text listing with fakes first, the deny list, the option files and the cache.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "DnsmasqFixture.h"

using kestrova::test::Dnsmasq;
using kestrova::test::DnsmasqBinary;
using kestrova::test::ReadAll;
using kestrova::test::RunCli;
using kestrova::test::RunResult;
using kestrova::test::SilentDnsServer;
using kestrova::test::TempDir;

namespace {

constexpr const char* Fields =
    "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
    "cs(User-Agent) "
    "cs(Referer) sc-status sc-substatus sc-win32-status time-taken\n";

std::string Record(const std::string& ip, const std::string& agent) {
    return "2026-12-01 08:00:00 10.0.0.1 GET /a - 443 - " + ip + " Mozilla/5.0+(compatible;+" +
           agent + ") - 200 0 0 15\n";
}

class CliVerify : public ::testing::Test {
  protected:
    void SetUp() override {
        if (DnsmasqBinary().empty()) GTEST_SKIP() << "dnsmasq is not installed";
        server_ = std::make_unique<Dnsmasq>(std::vector<std::string>{
            "local=/baidu.com/",
            "local=/example.net/",
            "local=/notbaidu.com/",
            "local=/search.msn.com/",
            "ptr-record=75.108.181.220.in-addr.arpa,crawl-75.baidu.com",
            "address=/crawl-75.baidu.com/220.181.108.75",
            "ptr-record=6.108.181.220.in-addr.arpa,crawl.notbaidu.com",
            "address=/crawl.notbaidu.com/220.181.108.6",
            "ptr-record=3.39.55.157.in-addr.arpa,host-3.example.net",
        });
        log_ = dir_.Write("u_ex261201.log",
                          std::string("#Software: Microsoft Internet Information Services 10.0\n") +
                              Fields + Record("220.181.108.75", "Baiduspider/2.0") +  // verified
                              Record("220.181.108.75", "Baiduspider/2.0") +
                              Record("220.181.108.6", "Baiduspider/2.0") +  // fake: notbaidu.com
                              Record("157.55.39.3", "bingbot/2.0") +        // fake: foreign name
                              Record("157.55.39.3", "bingbot/2.0") +
                              Record("157.55.39.3", "bingbot/2.0") +
                              Record("10.1.2.3", "Googlebot/2.1") +     // private
                              Record("66.249.64.5", "Googlebot/2.1") +  // no PTR: fake
                              Record("evil\x1b[2J", "Googlebot/2.1"));  // not an address
    }

    RunResult Run(std::vector<std::string> args, bool withServer = true) {
        args.insert(args.begin(), "verify");
        if (withServer) {
            args.insert(args.begin() + 1, server_->server());
            args.insert(args.begin() + 1, "--dns-server");
        }
        const std::vector<std::string> env = {"XDG_CACHE_HOME=" + dir_.path() + "/cache",
                                              "HOME=" + dir_.path()};
        return RunCli(args, dir_.path(), &env);
    }

    TempDir dir_;
    std::unique_ptr<Dnsmasq> server_;
    std::string log_;
};

TEST_F(CliVerify, JsonShapeAndDenyList) {
    const std::string deny = dir_.path() + "/deny.txt";
    const RunResult run = Run({"--json", "--deny-list", deny, log_});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(json.begin().key(), "seconds");
    EXPECT_TRUE(json["seconds"].is_number());

    std::vector<std::string> engineNames;
    for (const auto& engine : json["engines"]) {
        engineNames.push_back(engine["engine"]);
        std::vector<std::string> keys;
        for (const auto& item : engine.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "engine", "hits", "verified_hits",
                                                  "fake_hits", "unverifiable_hits"}));
        EXPECT_EQ(engine["hits"].get<int>(), engine["verified_hits"].get<int>() +
                                                 engine["fake_hits"].get<int>() +
                                                 engine["unverifiable_hits"].get<int>());
    }
    ASSERT_EQ(engineNames.size(), 24u);  // every catalogue row, in its order
    EXPECT_EQ(std::vector<std::string>(engineNames.begin(), engineNames.begin() + 5),
              (std::vector<std::string>{"百度搜索", "谷歌搜索", "搜狗搜索", "360搜索", "必应搜索"}));
    EXPECT_EQ(json["engines"][4]["id"], "bing");
    const auto& baidu = json["engines"][0];
    EXPECT_EQ(baidu["hits"], 3);
    EXPECT_EQ(baidu["verified_hits"], 2);
    EXPECT_EQ(baidu["fake_hits"], 1);
    const auto& google = json["engines"][1];
    EXPECT_EQ(google["fake_hits"], 1);
    EXPECT_EQ(google["unverifiable_hits"], 2);
    EXPECT_EQ(json["engines"][4]["fake_hits"], 3);

    // Fakes first, more hits first.
    struct Row {
        std::string ip, engine, verdict, host;
        int hits;
        std::string code;
    };
    const std::vector<Row> expected = {
        {"157.55.39.3", "必应搜索", "fake", "host-3.example.net", 3, "not-under-suffixes"},
        {"220.181.108.6", "百度搜索", "fake", "crawl.notbaidu.com", 1, "not-under-suffixes"},
        {"66.249.64.5", "谷歌搜索", "fake", "", 1, "no-reverse-name"},
        {"10.1.2.3", "谷歌搜索", "unverifiable", "", 1, "non-public"},
        {"evil\x1b[2J", "谷歌搜索", "unverifiable", "", 1, "not-an-address"},
        {"220.181.108.75", "百度搜索", "verified", "crawl-75.baidu.com", 2, "forward-confirmed"},
    };
    ASSERT_EQ(json["ips"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& ip = json["ips"][i];
        SCOPED_TRACE(expected[i].ip);
        std::vector<std::string> keys;
        for (const auto& item : ip.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"ip", "id", "engine", "hits", "verdict", "host",
                                                  "reason", "reason_code"}));
        EXPECT_EQ(ip["ip"], expected[i].ip);
        EXPECT_EQ(ip["engine"], expected[i].engine);
        EXPECT_EQ(ip["verdict"], expected[i].verdict);
        EXPECT_EQ(ip["host"], expected[i].host);
        EXPECT_EQ(ip["hits"], expected[i].hits);
        EXPECT_FALSE(ip["reason"].get<std::string>().empty());
        EXPECT_EQ(ip["reason_code"], expected[i].code);
    }
    EXPECT_EQ(ReadAll(deny), "157.55.39.3\n220.181.108.6\n66.249.64.5\n");
}

TEST_F(CliVerify, TextListsFakesFirstAndEscapesLogText) {
    const RunResult run = Run({log_});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::size_t fake = run.out.find("fake ");
    const std::size_t unverifiable = run.out.find("unverifiable ");
    const std::size_t verified = run.out.find("verified ");
    ASSERT_NE(fake, std::string::npos);
    EXPECT_LT(fake, unverifiable);
    EXPECT_LT(unverifiable, verified);
    EXPECT_NE(run.out.find("evil\\x1b[2J"), std::string::npos);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_NE(run.out.find("crawl-75.baidu.com"), std::string::npos);
}

TEST_F(CliVerify, OptionFilesChangeVerdicts) {
    const std::string suffixes =
        dir_.Write("suffixes.txt", "百度搜索 notbaidu.com\nbingbot example.net\n");
    const std::string ranges =
        dir_.Write("googlebot.json", R"({"prefixes": [{"ipv4Prefix": "66.249.64.0/27"}]})");
    const RunResult run =
        Run({"--json", "--no-cache", "--suffixes", suffixes, "--google-ranges", ranges, log_});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    std::map<std::string, std::string> verdicts;
    for (const auto& ip : json["ips"]) verdicts[ip["ip"]] = ip["verdict"];
    EXPECT_EQ(verdicts["220.181.108.6"], "verified");  // notbaidu.com is now Baidu's
    EXPECT_EQ(verdicts["220.181.108.75"], "fake");     // baidu.com no longer is
    EXPECT_EQ(verdicts["157.55.39.3"], "fake");        // example.net but no forward record
    EXPECT_EQ(verdicts["66.249.64.5"], "verified");    // in the ranges file
    EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/cache/kestrova"));
}

TEST_F(CliVerify, SecondRunNeedsNoServerAndDamageOnlyWarns) {
    ASSERT_EQ(Run({"--json", log_}).exitCode, 0);
    const std::string cacheFile = dir_.path() + "/cache/kestrova/verdicts.tsv";
    ASSERT_TRUE(std::filesystem::exists(cacheFile));
    const std::size_t asked = server_->Queries().size();
    const RunResult again = Run({"--json", log_});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(server_->Queries().size(), asked);  // all answered from the cache
    EXPECT_EQ(nlohmann::json::parse(again.out)["engines"][0]["verified_hits"], 2);

    std::ofstream(cacheFile) << "{ not json";
    const RunResult damaged = Run({"--json", log_});
    EXPECT_EQ(damaged.exitCode, 0);
    EXPECT_NE(damaged.err.find("warning"), std::string::npos) << damaged.err;
    EXPECT_EQ(nlohmann::json::parse(damaged.out)["engines"][0]["verified_hits"], 2);
}

// Ranges files are read from $XDG_DATA_HOME/kestrova/ranges/ID.json (here ~/.local/share) without
// options; --ranges ID=FILE overrides one row; an old file is used with a warning; each address
// carries its row's id; a record without an address is one unverifiable row.
TEST_F(CliVerify, StoredRangesOverridesAndRowIds) {
    const std::string stored = dir_.path() + "/.local/share/kestrova/ranges";
    std::filesystem::create_directories(stored);
    std::ofstream(stored + "/gptbot.json") << R"({"prefixes": [{"ipv4Prefix": "20.171.206.0/24"}]})";
    std::ofstream(stored + "/google.json") << "66.249.64.0/27\n";
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 40);
    std::filesystem::last_write_time(stored + "/google.json", old);
    const std::string log = dir_.Write(
        "ai.log", std::string("#Software: Microsoft Internet Information Services 10.0\n") + Fields +
                      Record("20.171.206.9", "GPTBot/1.3") +   // inside the stored ranges
                      Record("52.230.152.9", "GPTBot/1.3") +   // outside
                      Record("66.249.64.5", "Googlebot/2.1") + // inside the old stored file
                      Record("-", "Googlebot/2.1") +           // no address
                      Record("-", "Googlebot/2.1"));
    RunResult run = Run({"--json", "--no-cache", log});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("google.json is 40 days old"), std::string::npos) << run.err;
    nlohmann::json json = nlohmann::json::parse(run.out);
    std::map<std::string, std::pair<std::string, std::string>> byIp;  // ip -> (id, reason_code)
    for (const auto& ip : json["ips"]) {
        byIp[ip["ip"]] = {ip["id"], ip["reason_code"]};
        EXPECT_EQ(ip["engine"], ip["id"] == "gptbot" ? "GPTBot" : "谷歌搜索");
    }
    ASSERT_EQ(byIp.size(), 4u) << run.out;
    EXPECT_EQ(byIp["20.171.206.9"], std::make_pair(std::string("gptbot"), std::string("published-range")));
    EXPECT_EQ(byIp["52.230.152.9"], std::make_pair(std::string("gptbot"), std::string("outside-ranges")));
    EXPECT_EQ(byIp["66.249.64.5"], std::make_pair(std::string("google"), std::string("published-range")));
    EXPECT_EQ(byIp[""], std::make_pair(std::string("google"), std::string("no-address")));
    for (const auto& ip : json["ips"])
        if (ip["ip"] == "") EXPECT_EQ(ip["hits"], 2);

    // A file given for a row replaces the stored one: now the first address is outside.
    const std::string mine = dir_.Write("mine.txt", "52.230.152.0/24\n");
    run = Run({"--json", "--no-cache", "--ranges", "gptbot=" + mine, log});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json = nlohmann::json::parse(run.out);
    for (const auto& ip : json["ips"]) {
        if (ip["ip"] == "20.171.206.9") EXPECT_EQ(ip["verdict"], "fake");
        if (ip["ip"] == "52.230.152.9") EXPECT_EQ(ip["verdict"], "verified");
    }
}

TEST_F(CliVerify, ExitCodes) {
    const std::string badRanges = dir_.Write("bad.json", "<html>");
    const std::string badSuffixes = dir_.Write("bad.txt", "Nobodybot nobody.example\n");
    struct Case {
        std::vector<std::string> args;
        bool withServer;
        int exitCode;
        const char* err;
    };
    const std::vector<Case> cases = {
        {{log_}, true, 0, ""},
        {{}, true, 2, "no FILE"},
        {{"--frobnicate", log_}, true, 2, "unknown option"},
        {{"--dns-server", "localhost:53", log_}, false, 2, "--dns-server"},
        {{"--dns-server", "127.0.0.1:99999", log_}, false, 2, "--dns-server"},
        {{log_, "--deny-list"}, true, 2, "needs a value"},
        {{"--json=yes", log_}, true, 2, "takes no value"},
        {{dir_.path() + "/missing.log"}, true, 1, "missing.log"},
        {{"--google-ranges", badRanges, log_}, true, 1, "bad.json"},
        {{"--bing-ranges", dir_.path() + "/none.json", log_}, true, 1, "none.json"},
        {{"--ranges", "gptbot", log_}, true, 2, "--ranges wants ID=FILE"},
        {{"--ranges", "nobody=x.json", log_}, true, 2, "no crawler has the id 'nobody'"},
        {{"--ranges", "baidu=x.json", log_}, true, 2, "baidu publishes no address ranges"},
        {{"--ranges", "gptbot=" + badRanges, log_}, true, 1, "bad.json"},
        {{"--suffixes", badSuffixes, log_}, true, 1, "bad.txt:1"},
        {{"--deny-list", dir_.path() + "/no/such/dir/deny.txt", log_}, true, 1, "deny list"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        const RunResult run = Run(c.args, c.withServer);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        if (c.exitCode == 2) {
            EXPECT_NE(run.err.find("verify [--json]"), std::string::npos);
        }
    }
}

TEST_F(CliVerify, ADnsServerThatNeverAnswersIsSaidWithStatusThreeAndNoDenyList) {
    const SilentDnsServer silent;
    const std::string deny = dir_.path() + "/deny.txt";
    const std::string iis = dir_.path() + "/deny.xml";
    const RunResult dead = Run({"--dns-server", silent.server(), "--json", "--deny-list", deny,
                                "--iis-deny", iis, log_},
                               false);
    EXPECT_EQ(dead.exitCode, 3) << dead.err;
    EXPECT_NE(dead.err.find("kestrova-cli: no DNS query was answered ("), std::string::npos)
        << dead.err;
    EXPECT_NE(dead.err.find(" sent to " + silent.server() +
                            "): the addresses left to DNS are unverifiable; no deny list written\n"),
              std::string::npos)
        << dead.err;
    EXPECT_FALSE(std::filesystem::exists(deny));
    EXPECT_FALSE(std::filesystem::exists(iis));
    const nlohmann::json json = nlohmann::json::parse(dead.out);
    EXPECT_EQ(json["engines"][0]["verified_hits"], 0);

    // A file that failed goes before it: exit status 1, both said.
    const RunResult both =
        Run({"--dns-server", silent.server(), log_, dir_.path() + "/u_ex000000.log"}, false);
    EXPECT_EQ(both.exitCode, 1) << both.err;
    EXPECT_NE(both.err.find("u_ex000000.log"), std::string::npos) << both.err;
    EXPECT_NE(both.err.find("no DNS query was answered"), std::string::npos) << both.err;

    // A server that answers, even "no such name" only, is no dead server.
    const RunResult live = Run({"--deny-list", deny, log_});
    EXPECT_EQ(live.exitCode, 0) << live.err;
    EXPECT_TRUE(std::filesystem::exists(deny));
}

}  // namespace
