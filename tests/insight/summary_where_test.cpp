// Where a crawl goes and on which site: each exact status code with its pages, the hits and
// errors per directory of one and two levels, the share of hits with a query string; the site of
// a record by s-sitename, cs-host or its W3SVC folder, per-site totals, and one site kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DnsmasqFixture.h"
#include "LogName.h"
#include "Summary.h"
#include "SummaryReport.h"
#include "archive_fixtures.h"
#include "summary_cases.h"
#include "summary_fixtures.h"

namespace kestrova::insight {
namespace {

using namespace kestrova::insight::testing;
using testing::PrintTo;
using Json = nlohmann::ordered_json;

constexpr std::string_view kFields =
    "date time s-sitename cs-host cs-uri-stem cs-uri-query c-ip cs(User-Agent) sc-status";

// One record of kFields; `site` and `host` "-" when not given.
std::string Hit(std::string_view ua, const std::string& stem, const std::string& status,
                const std::string& query = "-", const std::string& site = "-",
                const std::string& host = "-", const std::string& ip = "66.249.66.1") {
    return Record(kFields, {{"cs(User-Agent)", std::string(ua)},
                            {"cs-uri-stem", stem},
                            {"cs-uri-query", query},
                            {"sc-status", status},
                            {"s-sitename", site},
                            {"cs-host", host},
                            {"c-ip", ip}});
}

// The new figures of one engine as the JSON gives them.
Json WhereOf(const Summary& summary, std::string_view id) {
    const Json json = SummaryToJson(summary);
    for (const Json& engine : json["engines"])
        if (engine["id"].get<std::string>() == id)
            return {{"status_codes", engine["status_codes"]},
                    {"directories", engine["directories"]},
                    {"directories2", engine["directories2"]},
                    {"query_share", engine["query_share"]}};
    return nullptr;
}

// --- Status codes, directories, query share ---

struct WhereCase {
    std::string name;
    std::string log;
    std::string engine;
    std::string want;  // WhereOf as JSON
};

class CrawlWhere : public ::testing::TestWithParam<WhereCase> {};

TEST_P(CrawlWhere, StatusCodesDirectoriesAndQueryShare) {
    const WhereCase& c = GetParam();
    EXPECT_EQ(WhereOf(SummarizeText(c.log), c.engine).dump(1), Json::parse(c.want).dump(1));
}

INSTANTIATE_TEST_SUITE_P(
    Logs, CrawlWhere,
    ::testing::Values(
        // Baidu asks again and again for pages gone: 404 most; codes in order, "other" (no
        // number, "-", outside 100..599) last; ties among pages by their bytes; a query string
        // is not part of the page; Google's hits are apart.
        WhereCase{"baidu_and_its_404s",
                  Header(kFields) + Hit(kBaiduUa, "/old/b.html", "404") +
                      Hit(kBaiduUa, "/old/a.html", "404", "sort=1") +
                      Hit(kBaiduUa, "/old/b.html", "404", "sort=2") +
                      Hit(kBaiduUa, "/news/2026/x.html", "200") +
                      Hit(kBaiduUa, "/news/2025/y.html", "200", "p=2") +
                      Hit(kBaiduUa, "/news/2026/x.html", "500") + Hit(kBaiduUa, "/", "301") +
                      Hit(kBaiduUa, "/robots.txt", "-") + Hit(kBaiduUa, "/robots.txt", "999") +
                      Hit(kBaiduUa, "/robots.txt", "x") + Hit(kGoogleUa, "/old/c.html", "404"),
                  "baidu",
                  R"({"status_codes": {
                        "200": {"hits": 2, "top_urls": [{"url": "/news/2025/y.html", "hits": 1},
                                                        {"url": "/news/2026/x.html", "hits": 1}]},
                        "301": {"hits": 1, "top_urls": [{"url": "/", "hits": 1}]},
                        "404": {"hits": 3, "top_urls": [{"url": "/old/b.html", "hits": 2},
                                                        {"url": "/old/a.html", "hits": 1}]},
                        "500": {"hits": 1, "top_urls": [{"url": "/news/2026/x.html", "hits": 1}]},
                        "other": {"hits": 3, "top_urls": [{"url": "/robots.txt", "hits": 3}]}},
                      "directories": [{"path": "/", "hits": 4, "errors": 0},
                                      {"path": "/news", "hits": 3, "errors": 1},
                                      {"path": "/old", "hits": 3, "errors": 3}],
                      "directories2": [{"path": "/", "hits": 4, "errors": 0},
                                       {"path": "/old", "hits": 3, "errors": 3},
                                       {"path": "/news/2026", "hits": 2, "errors": 1},
                                       {"path": "/news/2025", "hits": 1, "errors": 0}],
                      "query_share": 0.3})"},
        // The folders of a stem: a file or a name without a slash after it is at the root;
        // a double slash is an empty folder name; case is kept.
        WhereCase{"folders_of_odd_stems",
                  Header(kFields) + Hit(kGoogleUa, "/news", "200") + Hit(kGoogleUa, "/News/", "200") +
                      Hit(kGoogleUa, "//a/b", "200") + Hit(kGoogleUa, "-", "200") +
                      Hit(kGoogleUa, "*", "200") + Hit(kGoogleUa, "/a/b/c/d/e.html", "200"),
                  "google",
                  R"({"status_codes": {"200": {"hits": 6, "top_urls": [
                          {"url": "", "hits": 1}, {"url": "*", "hits": 1}, {"url": "//a/b", "hits": 1},
                          {"url": "/News/", "hits": 1}, {"url": "/a/b/c/d/e.html", "hits": 1},
                          {"url": "/news", "hits": 1}]}},
                      "directories": [{"path": "/", "hits": 4, "errors": 0},
                                      {"path": "/News", "hits": 1, "errors": 0},
                                      {"path": "/a", "hits": 1, "errors": 0}],
                      "directories2": [{"path": "/", "hits": 3, "errors": 0},
                                       {"path": "//a", "hits": 1, "errors": 0},
                                       {"path": "/News", "hits": 1, "errors": 0},
                                       {"path": "/a/b", "hits": 1, "errors": 0}],
                      "query_share": 0.0})"},
        // A block without sc-status, then one with: the hits of the first are in no code, but
        // in the directories and the share's denominator; a page's hits apart by code whatever
        // code came first.
        WhereCase{"status_not_logged_in_a_block",
                  Header("date time c-ip cs(User-Agent) cs-uri-query cs-uri-stem") +
                      Record("date time c-ip cs(User-Agent) cs-uri-query cs-uri-stem",
                             {{"cs(User-Agent)", std::string(kBingUa)}, {"cs-uri-query", "q=1"},
                              {"cs-uri-stem", "/a/b.html"}}) +
                      Header(kFields) + Hit(kBingUa, "/a/b.html", "404") + Hit(kBingUa, "/a/b.html", "200") +
                      Hit(kBingUa, "/a/b.html", "404") + Hit(kBingUa, "/c", "200") + Hit(kBingUa, "/c", "404"),
                  "bing",
                  R"({"status_codes": {"200": {"hits": 2, "top_urls": [{"url": "/a/b.html", "hits": 1},
                                                                       {"url": "/c", "hits": 1}]},
                                       "404": {"hits": 3, "top_urls": [{"url": "/a/b.html", "hits": 2},
                                                                       {"url": "/c", "hits": 1}]}},
                      "directories": [{"path": "/a", "hits": 4, "errors": 2}, {"path": "/", "hits": 2, "errors": 1}],
                      "directories2": [{"path": "/a", "hits": 4, "errors": 2}, {"path": "/", "hits": 2, "errors": 1}],
                      "query_share": 0.16666666666666666})"},
        // An empty page ("-") and the page after it are two pages, each with its codes.
        WhereCase{"empty_page_beside_another",
                  Header(kFields) + Hit(kBingUa, "-", "200") + Hit(kBingUa, "/y", "404") +
                      Hit(kBingUa, "-", "404") + Hit(kBingUa, "/y", "200") + Hit(kBingUa, "/y", "404"),
                  "bing",
                  R"({"status_codes": {"200": {"hits": 2, "top_urls": [{"url": "", "hits": 1}, {"url": "/y", "hits": 1}]},
                                       "404": {"hits": 3, "top_urls": [{"url": "/y", "hits": 2}, {"url": "", "hits": 1}]}},
                      "directories": [{"path": "/", "hits": 5, "errors": 3}],
                      "directories2": [{"path": "/", "hits": 5, "errors": 3}],
                      "query_share": 0.0})"},
        // No block logs sc-status: no codes at all (null, as "status"); no hit: no share.
        WhereCase{"no_status_no_hit",
                  Header("date time cs-uri-stem cs(User-Agent)") +
                      Record("date time cs-uri-stem cs(User-Agent)", {{"cs-uri-stem", "/x/y"}}),
                  "baidu",
                  R"({"status_codes": null, "directories": [], "directories2": [], "query_share": null})"}),
    CaseName<WhereCase>);

// The codes of a class add up to its status class, and the directories to the hits with a URL.
TEST(CrawlWhere, CodesAddUpToTheirClassesAndDirectoriesToTheHits) {
    std::string log = Header(kFields);
    const char* statuses[] = {"200", "206", "301", "304", "404", "410", "500", "503", "-", "600"};
    for (int i = 0; i < 97; ++i)
        log += Hit(kBaiduUa, "/d" + std::to_string(i % 4) + "/p" + std::to_string(i % 13), statuses[i % 10]);
    const Summary summary = SummarizeText(log);
    const EngineSummary& baidu = summary.engines[0];
    ASSERT_TRUE(baidu.statusCodes);
    std::int64_t c2 = 0, c3 = 0, c4 = 0, c5 = 0, other = 0;
    for (const StatusCodeStat& code : *baidu.statusCodes) {
        std::int64_t& bucket = code.code == StatusCodeOther ? other
                               : code.code < 300            ? c2
                               : code.code < 400            ? c3
                               : code.code < 500            ? c4
                                                            : c5;
        bucket += code.hits;
        std::int64_t pages = 0;
        for (const UrlStat& url : code.topUrls) pages += url.hits;
        // Ten pages a code at most, all kept; "other" holds two values, 20 pages, ten kept.
        if (code.code == StatusCodeOther)
            EXPECT_EQ(code.topUrls.size(), StatusTopUrlsKept);
        else
            EXPECT_EQ(pages, code.hits) << code.code;
    }
    EXPECT_EQ(c2, baidu.status->c2xx);
    EXPECT_EQ(c3, baidu.status->c3xx);
    EXPECT_EQ(c4, baidu.status->c4xx);
    EXPECT_EQ(c5, baidu.status->c5xx);
    EXPECT_EQ(other, baidu.status->other);
    std::int64_t hits = 0, errors = 0;
    for (const DirectoryStat& directory : baidu.directories) {
        hits += directory.hits;
        errors += directory.errors;
    }
    EXPECT_EQ(hits, baidu.hits);
    EXPECT_EQ(errors, baidu.status->c4xx + baidu.status->c5xx);
}

// The caps: ten pages per code, most hits first and ties by bytes; DirectoriesKept directories
// of each level, most hits first and ties by path.
TEST(CrawlWhere, PagesAndDirectoriesAreCapped) {
    std::string log = Header(kFields);
    for (int page = 0; page < 15; ++page)
        for (int n = 0; n <= page % 3; ++n) log += Hit(kGoogleUa, "/gone/" + std::to_string(page), "404");
    const std::size_t folders = DirectoriesKept + 20;
    for (std::size_t f = 0; f < folders; ++f) {
        const std::string folder = "/f" + std::to_string(1000 + f);
        log += Hit(kGoogleUa, folder + "/x/a", "200");
        if (f % 50 == 7) log += Hit(kGoogleUa, folder + "/y/a", "200");
    }
    const EngineSummary google = SummarizeText(log).engines[1];
    const StatusCodeStat& gone = (*google.statusCodes)[1];
    ASSERT_EQ(gone.code, 404);
    std::vector<std::string> pages;
    for (const UrlStat& url : gone.topUrls) pages.push_back(url.url + " " + std::to_string(url.hits));
    EXPECT_EQ(pages, (std::vector<std::string>{"/gone/11 3", "/gone/14 3", "/gone/2 3", "/gone/5 3",
                                               "/gone/8 3", "/gone/1 2", "/gone/10 2", "/gone/13 2",
                                               "/gone/4 2", "/gone/7 2"}));
    // /gone with its 30 hits, the three folders of 2, then those of 1 by path.
    ASSERT_EQ(google.directories.size(), DirectoriesKept);
    std::vector<std::string> first;
    for (std::size_t i = 0; i < 6; ++i)
        first.push_back(google.directories[i].path + " " + std::to_string(google.directories[i].hits));
    EXPECT_EQ(first, (std::vector<std::string>{"/gone 30", "/f1007 2", "/f1057 2", "/f1107 2", "/f1000 1",
                                               "/f1001 1"}));
    EXPECT_EQ(google.directories.back().path, "/f1097");  // the 96th of those of 1 hit
    ASSERT_EQ(google.directories2.size(), DirectoriesKept);
    EXPECT_EQ(google.directories2[0].path, "/gone");
    EXPECT_EQ(google.directories2[1].path, "/f1000/x");
}

// The text gives every code, the pages of the error codes, the directories and the share.
TEST(CrawlWhere, TextHasACompactSection) {
    const std::string text = SummaryToText(SummarizeText(
        Header(kFields) + Hit(kBaiduUa, "/old/a.html", "404") + Hit(kBaiduUa, "/news/2026/b", "200", "p=1")));
    EXPECT_NE(text.find("  Codes:        200 1 404 1\n    404: /old/a.html 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Directories:  /news 1 /old 1 (1 error)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Two levels:   /news/2026 1 /old 1 (1 error)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  With query:   50.0% of hits\n"), std::string::npos) << text;
}

// --- Sites ---

TEST(SiteFolder, TheNearestW3svcFolderOfAPathOrMember) {
    const std::pair<const char*, const char*> cases[] = {
        {"/logs/W3SVC2/u_ex261201.log", "W3SVC2"},
        {"/logs/w3svc12/u_ex261201.log", "W3SVC12"},
        {"C:\\inetpub\\logs\\LogFiles\\W3SVC3\\u_ex261201.log", "W3SVC3"},
        {"/logs/W3SVC2/month.zip:u_ex261201.log", "W3SVC2"},
        {"/logs/W3SVC2/month.zip:W3SVC1/u_ex261201.log", "W3SVC1"},
        {"/logs/W3SVC1/old/u_ex261201.log", "W3SVC1"},
        {"/logs/u_ex261201.log", ""},
        {"/logs/W3SVC/u_ex261201.log", ""},
        {"/logs/W3SVC1x/u_ex261201.log", ""},
        {"W3SVC1", ""},  // a file, no folder
        {"", ""},
    };
    for (const auto& [path, site] : cases) EXPECT_EQ(SiteFolderOf(path), site) << path;
}

class Sites : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(dir_.path() + "/" + name).parent_path());
        return dir_.Write(name, text);
    }
    test::TempDir dir_;
};

// s-sitename first, then cs-host, then the W3SVC folder; a field "-" passes to the next. Each
// site with its hits, distinct addresses and hits per engine, most hits first.
TEST_F(Sites, ByPrecedenceWithTheirTotals) {
    const std::string plain = Write(
        "W3SVC9/u_ex261201.log",
        Header(kFields) + Hit(kBaiduUa, "/", "200", "-", "W3SVC2", "www.a.com", "1.1.1.1") +
            Hit(kGoogleUa, "/", "200", "-", "-", "www.a.com", "1.1.1.2") +
            Hit(kGoogleUa, "/", "200", "-", "-", "www.a.com", "1.1.1.2") +
            Hit(kBingUa, "/", "200", "-", "-", "-", "1.1.1.3") + Hit(kBrowserUa, "/", "200", "-", "-", "www.c.com") +
            Header(kIis10) + Record(kIis10, {{"c-ip", "1.1.1.4"}}));
    const std::string zip = dir_.path() + "/2026-12.zip";
    WriteArchive(zip, "zip", "",
                 {{"W3SVC1/", ""}, {"W3SVC1/u_ex261202.log", Header(kIis10) + Record(kIis10)}});
    Summarizer summarizer;
    summarizer.AddSource(plain);
    summarizer.AddSource(zip);
    const Json sites = SummaryToJson(summarizer.Finish())["sites"];
    EXPECT_EQ(sites.dump(1), Json::parse(R"([
        {"site": "W3SVC9", "hits": 2, "ips": 2, "engines": {"google": 1, "bing": 1}},
        {"site": "www.a.com", "hits": 2, "ips": 1, "engines": {"google": 2}},
        {"site": "W3SVC1", "hits": 1, "ips": 1, "engines": {"google": 1}},
        {"site": "W3SVC2", "hits": 1, "ips": 1, "engines": {"baidu": 1}}])").dump(1));
}

// --site keeps one site's records in every figure; the sites list still has them all.
TEST_F(Sites, OneSiteKept) {
    std::string log = Header(kFields);
    for (int i = 0; i < 12; ++i)
        log += Hit(i % 2 ? kBaiduUa : kGoogleUa, i % 3 ? "/a/x" : "/b/y", i % 4 ? "200" : "404", "-",
                   "-", i % 3 ? "www.a.com" : "www.b.com", "1.1.1." + std::to_string(i % 5));
    const std::string path = Write("u_ex261201.log", log);
    SummaryOptions options;
    options.site = "www.b.com";
    Summarizer summarizer(options);
    summarizer.AddSource(path);
    const Summary kept = summarizer.Finish();

    std::string only = Header(kFields);
    for (int i = 0; i < 12; i += 3)
        only += Hit(i % 2 ? kBaiduUa : kGoogleUa, "/b/y", i % 4 ? "200" : "404", "-", "-", "www.b.com",
                    "1.1.1." + std::to_string(i % 5));
    Json got = SummaryToJson(kept), want = SummaryToJson(SummarizeText(only));
    EXPECT_EQ(got["site"], "www.b.com");
    EXPECT_EQ(got["other_sites"], 8);
    EXPECT_EQ(got["sites"].size(), 2u);
    EXPECT_EQ(got["sites"][0]["site"], "www.a.com");
    EXPECT_EQ(got["sites"][0]["hits"], 8);
    for (Json* json : {&got, &want})
        for (const char* key : {"seconds", "files", "lines", "site", "other_sites", "sites"}) json->erase(key);
    EXPECT_EQ(got.dump(1), want.dump(1));

    options.site = "www.none.com";
    EXPECT_EQ(TotalHits(SummarizeText(log, options)), 0);
}

}  // namespace
}  // namespace kestrova::insight
