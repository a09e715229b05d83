// The URL list against the crawl: how listed and logged URLs are matched, sitemaps and list files
// read (and hostile ones refused), the three lists on a small site, the crawl history giving what
// the logs give, and kestrova-cli urls with its errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CliRun.h"
#include "DayHour.h"
#include "DnsmasqFixture.h"
#include "SummaryJob.h"
#include "UrlCrawl.h"
#include "UrlKey.h"
#include "UrlList.h"
#include "VisitStore.h"
#include "archive_fixtures.h"
#include "store_fixtures.h"
#include "summary_fixtures.h"

namespace kestrova::insight {
namespace {

using test::TempDir;
using namespace testing;

// --- Matching a listed URL with a logged request ---

struct MatchCase {
    const char* what;
    std::string listed;  // as a sitemap or list file writes it
    std::string stem;    // cs-uri-stem as IIS logs it
    std::string query;   // cs-uri-query ("" for "-")
    bool same;
};

TEST(UrlKeyTest, ListedAndLoggedUrlsMatchByTheirDecodedPathAndQuery) {
    const std::vector<MatchCase> cases = {
        {"plain path", "/a.html", "/a.html", "", true},
        {"host and scheme dropped", "https://www.example.com/a.html", "/a.html", "", true},
        {"another host: sites are not told apart", "http://other.example/a.html", "/a.html", "",
         true},
        {"port and fragment dropped", "https://www.example.com:8443/p?x=1#top", "/p", "x=1", true},
        {"scheme-relative", "//www.example.com/p", "/p", "", true},
        {"a bare host is the root", "https://www.example.com", "/", "", true},
        {"no leading slash", "a.html", "/a.html", "", true},
        {"letters keep their case", "/About.html", "/about.html", "", false},
        {"upper-case escapes of UTF-8 against IIS's raw UTF-8", "/%E6%96%B0%E9%97%BB/",
         "/新闻/", "", true},
        {"lower-case escapes of UTF-8", "/%e6%96%b0%e9%97%bb/", "/新闻/", "", true},
        {"raw UTF-8 listed, IIS writing escapes", "/新闻/", "/%E6%96%B0%E9%97%BB/", "", true},
        {"escaped ASCII letter", "/%61bout.html", "/about.html", "", true},
        {"%2F stays a part of the segment", "/a%2Fb", "/a/b", "", false},
        {"%2f and %2F are one", "/a%2fb", "/a%2Fb", "", true},
        {"%3F in the path is no query", "/a%3Fb", "/a", "b", false},
        {"a space as %20 against IIS's +", "/my%20page.html", "/my+page.html", "", true},
        {"a plus listed against IIS's +", "/my+page.html", "/my+page.html", "", true},
        {"%2B in the path: IIS writes a plus as + too", "/c%2B%2B.html", "/c++.html", "", true},
        {"query + and %20 are one", "/s?q=a%20b", "/s", "q=a+b", true},
        {"query %2B is a plus, not a space", "/s?q=a%2Bb", "/s", "q=a+b", false},
        {"query %2b and %2B are one", "/s?q=a%2Bb", "/s", "q=a%2bb", true},
        {"query escaped & is no separator", "/s?a=1%262", "/s", "a=1&2", false},
        {"query escaped letter", "/s?q=%61", "/s", "q=a", true},
        {"query & from the sitemap's &amp;", "/s?a=1&b=2", "/s", "a=1&b=2", true},
        {"query order counts", "/s?a=1&b=2", "/s", "b=2&a=1", false},
        {"an empty query is none", "/a?", "/a", "", true},
        {"a query is not the bare path", "/a?x=1", "/a", "", false},
        {"trailing slash counts", "/dir", "/dir/", "", false},
        {"trailing slash on both", "/dir/", "/dir/", "", true},
        {"default document is its folder", "/news/", "/news/index.html", "", true},
        {"default document listed, folder logged", "/news/Default.aspx", "/news/", "", true},
        {"default document at the root, any case", "/INDEX.HTM", "/", "", true},
        {"default document with a query", "/index.html?p=2", "/", "p=2", true},
        {"index.php is no IIS default document", "/news/index.php", "/news/", "", false},
        {"a name ending like a default document", "/news/myindex.html", "/news/", "", false},
        {"a stray % is a %", "/100%.html", "/100%.html", "", true},
        {"%25 is a %", "/100%25.html", "/100%.html", "", true},
        {"%25 does not decode twice", "/a%2541", "/aA", "", false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UrlKey(c.listed) == LoggedUrlKey(c.stem, c.query), c.same)
            << UrlKey(c.listed) << " / " << LoggedUrlKey(c.stem, c.query);
    }
}

TEST(UrlKeyTest, ReportsNameAListedUrlByItsPathAndQueryAsWritten) {
    EXPECT_EQ(PathAndQuery("https://www.example.com/%E6%96%B0?q=a+b#x"), "/%E6%96%B0?q=a+b");
    EXPECT_EQ(PathAndQuery("https://www.example.com"), "/");
    EXPECT_EQ(PathAndQuery("a.html"), "/a.html");
    EXPECT_EQ(LoggedPathAndQuery("/s", "q=1"), "/s?q=1");
    EXPECT_EQ(LoggedPathAndQuery("/s", ""), "/s");
}

// --- A small site: a sitemap index of two sitemaps (one gzipped), a list file, a day's log ---

constexpr std::string_view kFields = "date time cs-uri-stem cs-uri-query c-ip cs(User-Agent) sc-status";

std::string Hit(const std::string& date, const std::string& time, const std::string& stem,
                const std::string& query, std::string_view agent, const std::string& status) {
    return Record(kFields, {{"date", date},
                            {"time", time},
                            {"cs-uri-stem", stem},
                            {"cs-uri-query", query.empty() ? "-" : query},
                            {"cs(User-Agent)", std::string(agent)},
                            {"sc-status", status}});
}

std::string SiteLog() {
    return Header(kFields) +
           Hit("2026-12-01", "01:00:00", "/index.html", "", kBaiduUa, "200") +
           Hit("2026-12-01", "02:00:00", "/", "", kGoogleUa, "200") +
           Hit("2026-12-02", "03:00:00", "/", "", kGoogleUa, "304") +
           Hit("2026-12-01", "05:00:00", "/about.html", "", kBaiduUa, "200") +
           Hit("2026-12-02", "06:00:00", "/products/", "page=2&sort=new", kGoogleUa, "200") +
           // Two fetches in one second: the higher status is the last.
           Hit("2026-12-02", "07:00:00", "/新闻/", "", kBaiduUa, "200") +
           Hit("2026-12-02", "07:00:00", "/新闻/", "", kBaiduUa, "404") +
           Hit("2026-12-02", "07:00:00", "/新闻/", "", kBaiduUa, "301") +
           Hit("2026-12-01", "08:00:00", "/news/1.html", "", kBingUa, "200") +
           Hit("2026-12-02", "09:00:00", "/old-page.html", "", kBaiduUa, "404") +
           Hit("2026-12-02", "09:30:00", "/old-page.html", "", kGoogleUa, "404") +
           Hit("2026-12-02", "10:00:00", "/products/", "page=3", kBaiduUa, "200") +
           Hit("2026-12-02", "11:00:00", "/contact.html", "", kBrowserUa, "200");
}

constexpr std::string_view kIndex = R"(<?xml version="1.0" encoding="UTF-8"?>
<sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
  <sitemap><loc>https://www.example.com/sitemaps/pages.xml</loc><lastmod>2026-11-30</lastmod></sitemap>
  <sitemap>
    <loc>
      https://www.example.com/sitemaps/news.xml.gz
    </loc>
  </sitemap>
</sitemapindex>
)";

constexpr std::string_view kPages = R"(<?xml version="1.0" encoding="UTF-8"?>
<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9"
        xmlns:image="http://www.google.com/schemas/sitemap-image/1.1">
  <url><loc>https://www.example.com/</loc><changefreq>daily</changefreq></url>
  <url><loc>https://www.example.com/about.html</loc>
    <image:image><image:loc>https://www.example.com/img/team.jpg</image:loc></image:image></url>
  <url><loc>https://www.example.com/products/?page=2&amp;sort=new</loc></url>
  <url><loc>https://www.example.com/%E6%96%B0%E9%97%BB/</loc></url>
  <url><loc>https://www.example.com/contact.html</loc></url>
</urlset>
)";

constexpr std::string_view kNews = R"(<?xml version="1.0" encoding="UTF-8"?>
<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
  <url><loc>https://www.example.com/news/1.html</loc></url>
  <url><loc>https://www.example.com/news/2.html</loc></url>
  <url><loc>https://www.example.com/about.html</loc></url>
</urlset>
)";

// The same URLs as a list file: a byte-order mark, CR LF, blank lines, paths and URLs.
constexpr std::string_view kListFile =
    "\xEF\xBB\xBFhttps://www.example.com/\r\n/about.html\r\n\r\n"
    "  /products/?page=2&sort=new  \r\n/%E6%96%B0%E9%97%BB/\r\n"
    "https://www.example.com/contact.html\r\n/news/1.html\r\n/news/2.html\r\n/about.html\r\n";

struct Site {
    TempDir dir;
    std::string index, list, log;
    Site() {
        std::filesystem::create_directories(dir.path() + "/site");
        index = dir.Write("site/sitemap_index.xml", std::string(kIndex));
        dir.Write("site/pages.xml", std::string(kPages));
        WriteArchive(dir.path() + "/site/news.xml.gz", "raw", "gzip",
                     {{"news.xml", std::string(kNews)}});
        list = dir.Write("urls.txt", std::string(kListFile));
        log = dir.Write("u_ex261201.log", SiteLog());
    }
};

UrlCrawl CrawlOfLogs(const std::vector<std::string>& logs, const UrlList& list,
                     const SummaryOptions& options, std::optional<std::size_t> row = {}) {
    UrlFetchCounts counts(options, row);
    Summarizer summarizer(options);
    summarizer.SetSink(&counts);
    for (const std::string& log : logs) summarizer.AddSource(log);
    summarizer.Finish();
    return counts.Against(list);
}

constexpr std::string_view kSiteAllCrawlers = R"({
  "never_fetched": ["/contact.html", "/news/2.html"],
  "not_listed": [{"url": "/old-page.html", "hits": 2}, {"url": "/products/?page=3", "hits": 1}],
  "urls": [
    {"url": "/", "engines": {"baidu": {"last": "2026-12-01", "hits": 1, "last_status": 200},
                             "google": {"last": "2026-12-02", "hits": 2, "last_status": 304}}},
    {"url": "/about.html", "engines": {"baidu": {"last": "2026-12-01", "hits": 1, "last_status": 200}}},
    {"url": "/products/?page=2&sort=new",
     "engines": {"google": {"last": "2026-12-02", "hits": 1, "last_status": 200}}},
    {"url": "/%E6%96%B0%E9%97%BB/",
     "engines": {"baidu": {"last": "2026-12-02", "hits": 3, "last_status": 404}}},
    {"url": "/contact.html", "engines": {}},
    {"url": "/news/1.html", "engines": {"bing": {"last": "2026-12-01", "hits": 1, "last_status": 200}}},
    {"url": "/news/2.html", "engines": {}}
  ]
})";

TEST(SiteTest, SitemapIndexWithAGzippedSitemapGivesTheThreeLists) {
    const Site site;
    const UrlList list = ReadSitemap(site.index);
    EXPECT_EQ(list.files, (std::vector<std::string>{site.index, site.dir.path() + "/site/pages.xml",
                                                    site.dir.path() + "/site/news.xml.gz"}));
    EXPECT_EQ(list.duplicates, 1u);  // /about.html in both sitemaps
    EXPECT_EQ(UrlCrawlToJson(CrawlOfLogs({site.log}, list, {})),
              nlohmann::ordered_json::parse(kSiteAllCrawlers));
}

TEST(SiteTest, ListFileGivesWhatTheSitemapGives) {
    const Site site;
    const UrlList list = ReadUrlListFile(site.list);
    EXPECT_EQ(list.urls.size(), 7u);
    EXPECT_EQ(list.duplicates, 1u);
    EXPECT_EQ(UrlCrawlToJson(CrawlOfLogs({site.log}, list, {})),
              nlohmann::ordered_json::parse(kSiteAllCrawlers));
}

TEST(SiteTest, OneEngineAndOneDay) {
    const Site site;
    const UrlList list = ReadSitemap(site.index);
    SummaryOptions options;
    options.range = DateRange{*ParseDate("2026-12-02"), *ParseDate("2026-12-02")};
    const nlohmann::ordered_json baidu =
        UrlCrawlToJson(CrawlOfLogs({site.log}, list, options, RowById("baidu")));
    EXPECT_EQ(baidu, nlohmann::ordered_json::parse(R"({
  "never_fetched": ["/", "/about.html", "/products/?page=2&sort=new", "/contact.html",
                    "/news/1.html", "/news/2.html"],
  "not_listed": [{"url": "/old-page.html", "hits": 1}, {"url": "/products/?page=3", "hits": 1}],
  "urls": [
    {"url": "/", "engines": {}}, {"url": "/about.html", "engines": {}},
    {"url": "/products/?page=2&sort=new", "engines": {}},
    {"url": "/%E6%96%B0%E9%97%BB/",
     "engines": {"baidu": {"last": "2026-12-02", "hits": 3, "last_status": 404}}},
    {"url": "/contact.html", "engines": {}}, {"url": "/news/1.html", "engines": {}},
    {"url": "/news/2.html", "engines": {}}
  ]
})"));
}

TEST(SiteTest, ReadingForTheUrlsAloneCountsNoEngineAndGivesTheSameLists) {
    const Site site;
    SummaryOptions options;
    options.countVisits = false;
    UrlFetchCounts counts(options);
    Summarizer summarizer(options);
    summarizer.SetSink(&counts);
    summarizer.AddSource(site.log);
    const Summary summary = summarizer.Finish();
    EXPECT_EQ(summary.lines, 13);  // the records are still read and judged
    EXPECT_TRUE(summary.notLogs.empty());
    for (const EngineSummary& engine : summary.engines) EXPECT_EQ(engine.hits, 0);
    EXPECT_EQ(UrlCrawlToJson(counts.Against(ReadSitemap(site.index))),
              nlohmann::ordered_json::parse(kSiteAllCrawlers));
}

TEST(SiteTest, ASummaryJobFeedsTheCountsOnItsThread) {
    const Site site;
    SummaryOptions options;
    options.countVisits = false;
    UrlFetchCounts counts(options);
    const auto job = SummaryJob::ForFiles({site.log, site.dir.path() + "/missing.log"}, options, &counts);
    while (!job->Finished()) std::this_thread::yield();
    ASSERT_EQ(job->Errors().size(), 1u);  // the missing log, the other still read
    EXPECT_EQ(UrlCrawlToJson(counts.Against(ReadSitemap(site.index))),
              nlohmann::ordered_json::parse(kSiteAllCrawlers));
}

TEST(SiteTest, CsvGoesThroughTheExportsWriter) {
    const Site site;
    const UrlCrawl crawl = CrawlOfLogs({site.log}, ReadSitemap(site.index), {}, RowById("google"));
    const std::string csv = UrlCrawlToCsv(crawl);
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(csv.find("list,url,engine,hits,last,last_status\r\n"), std::string::npos);
    EXPECT_NE(csv.find("listed,/,google,2,2026-12-02,304\r\n"), std::string::npos);
    EXPECT_NE(csv.find("never_fetched,/about.html,,0,,\r\n"), std::string::npos);
    EXPECT_NE(csv.find("not_listed,/old-page.html,google,1,,\r\n"), std::string::npos);
}

TEST(SiteTest, LoggedUrlsWithCommasAndQuotesStayOneCsvCell) {
    TempDir dir;
    const std::string log = dir.Write(
        "u_ex261201.log", Header(kFields) + Hit("2026-12-01", "01:00:00", "/a,\"b\"", "q=1,2",
                                                 kGoogleUa, "404"));
    const std::string list = dir.Write("urls.txt", "/\n");
    const std::string csv = UrlCrawlToCsv(CrawlOfLogs({log}, ReadUrlListFile(list), {}));
    EXPECT_NE(csv.find("\r\nnot_listed,\"/a,\"\"b\"\"?q=1,2\",,1,,\r\n"), std::string::npos) << csv;
}

// --- Hostile and broken sitemaps ---

struct HostileCase {
    const char* what;
    std::string xml;
    std::string message;  // part of the error, after "sitemap PATH"
};

TEST(SitemapTest, HostileAndBrokenSitemapsAreRefusedWithTheFileAndLine) {
    TempDir dir;
    const std::string secret = dir.Write("secret.txt", "TOP-SECRET-CONTENT");
    const std::string laughs =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [\n <!ENTITY lol \"lol\">\n"
        " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
        " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
        " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
        " <!ENTITY lol9 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
        "]>\n<urlset><url><loc>/&lol9;</loc></url></urlset>\n";
    const std::vector<HostileCase> cases = {
        {"billion laughs", laughs, ":2: a sitemap has no DOCTYPE"},
        {"external SYSTEM entity naming a local file",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [<!ENTITY xxe SYSTEM \"file://" + secret +
             "\">]>\n<urlset><url><loc>/&xxe;</loc></url></urlset>\n",
         ":2: a sitemap has no DOCTYPE"},
        {"external DTD", "<!DOCTYPE urlset SYSTEM \"" + secret + "\">\n<urlset/>\n",
         ":1: a sitemap has no DOCTYPE"},
        {"mismatched tag", "<urlset>\n<url><loc>/a</loc></url>\n<url><loc>/b</url>\n</urlset>\n",
         ":3: mismatched tag"},
        {"not closed", "<urlset>\n<url><loc>/a</loc></url>\n", ":3: no element found"},
        {"empty file", "", ":1: no element found"},
        {"a byte that is not UTF-8", "<urlset>\n<url>\n<loc>/caf\xE9</loc></url></urlset>\n",
         ":3: not well-formed (invalid token)"},
        {"an encoding expat does not know",
         "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<urlset/>\n", ":1: unknown encoding"},
        {"not a sitemap", "<html>\n<body/></html>\n",
         ":1: the document is <html>, not <urlset> or <sitemapindex>"},
        {"a huge <loc>",
         "<urlset>\n<url><loc>/" + std::string(50u << 20, 'a') + "</loc></url></urlset>\n",
         ":2: a <loc> longer than 65536 bytes"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Write("sitemap.xml", c.xml);
        try {
            const UrlList list = ReadSitemap(path);
            ADD_FAILURE() << "read " << list.urls.size() << " URLs";
        } catch (const SitemapError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("sitemap " + path + c.message), std::string::npos) << message;
            EXPECT_EQ(message.find("TOP-SECRET"), std::string::npos) << message;
        }
    }
}

TEST(SitemapTest, AHugeLineOfAllowedTextIsReadPieceByPiece) {
    // 50 MB of spaces and one URL on a single line: no limit of a line applies, only that of a
    // <loc> and of the whole file.
    TempDir dir;
    const std::string path = dir.Write(
        "sitemap.xml", "<urlset><url>" + std::string(50u << 20, ' ') + "<loc>/a</loc></url></urlset>");
    const UrlList list = ReadSitemap(path);
    ASSERT_EQ(list.urls.size(), 1u);
    EXPECT_EQ(list.urls[0].url, "/a");
}

TEST(SitemapTest, AGzippedSitemapThatUnpacksPastTheLimitIsRefused) {
    // 257 MiB of spaces inside <urlset>, gzipped a mebibyte at a time (about 250 KiB on disk).
    TempDir dir;
    const std::string path = dir.path() + "/bomb.xml.gz";
    const std::string head = "<urlset><url><loc>/a</loc></url>";
    const std::string spaces(std::size_t{1} << 20, ' ');
    const std::size_t total = MaxSitemapBytes + spaces.size();
    struct archive* a = archive_write_new();
    ASSERT_EQ(archive_write_set_format_raw(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_add_filter_gzip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "bomb.xml");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, static_cast<la_int64_t>(head.size() + total));
    ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK);
    archive_write_data(a, head.data(), head.size());
    for (std::size_t written = 0; written < total; written += spaces.size())
        archive_write_data(a, spaces.data(), spaces.size());
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
    ASSERT_LT(std::filesystem::file_size(path), std::uintmax_t{4} << 20);
    try {
        ReadSitemap(path);
        ADD_FAILURE() << "read";
    } catch (const SitemapError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read sitemap " + path +
                                             ": more than 256 MiB unpacked (a sitemap holds at "
                                             "most 50 MB)");
    }
}

TEST(SitemapTest, AnIndexReadsOnlyFilesOfItsOwnFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/site");
    dir.Write("outside.xml", "<urlset><url><loc>/outside</loc></url></urlset>");
    const auto indexOf = [&dir](const std::string& loc) {
        return dir.Write("site/index.xml",
                         "<sitemapindex>\n<sitemap><loc>" + loc + "</loc></sitemap></sitemapindex>");
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://x.example/maps/%2E%2E", "names no file of the index's folder"},
        {"https://x.example/maps/..%2Foutside.xml", "names no file of the index's folder"},
        {"https://x.example/maps/", "names no file of the index's folder"},
        {"https://x.example/maps/missing.xml",
         "Cannot open sitemap " + dir.path() + "/site/missing.xml (listed in the sitemap index " +
             dir.path() + "/site/index.xml): No such file or directory"},
        {"https://x.example/index.xml", "is an index itself"},
    };
    for (const auto& [loc, message] : cases) {
        SCOPED_TRACE(loc);
        const std::string index = indexOf(loc);
        try {
            ReadSitemap(index);
            ADD_FAILURE() << "read";
        } catch (const SitemapError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    // "../outside.xml" as a path is the file name outside.xml of the index's own folder.
    indexOf("https://x.example/../outside.xml");
    EXPECT_THROW(ReadSitemap(dir.path() + "/site/index.xml"), SitemapError);
}

TEST(SitemapTest, AnArchiveIsNoSitemap) {
    TempDir dir;
    const std::string zip = dir.path() + "/maps.zip";
    WriteArchive(zip, "zip", "", {{"sitemap.xml", std::string(kNews)}});
    try {
        ReadSitemap(zip);
        ADD_FAILURE() << "read";
    } catch (const SitemapError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read sitemap " + zip +
                                             ": it is a zip archive; give the sitemap itself "
                                             "(plain or compressed)");
    }
}

// --- The crawl history gives what its logs give ---

// Two days of several crawlers: spellings of one URL (default document, '+' and %20, escaped
// query), fetches in one second, "-" statuses, an undated record, a block without cs-uri-stem
// and one without sc-status, local times.
std::vector<std::pair<std::string, std::string>> HistoryLogs() {
    const std::string_view agents[] = {kGoogleUa, kBaiduUa, kBingUa,
                                       "Mozilla/5.0+(compatible;+BLEXBot/1.0)", kBrowserUa};
    const char* stems[] = {"/", "/index.html", "/my+page.html", "/a.html", "/old.html",
                           "/新闻/", "/p"};
    const char* queries[] = {"", "", "", "x=1", "", "", "x=%31"};
    const char* statuses[] = {"200", "304", "404", "-", "200", "301", "500"};
    std::vector<std::pair<std::string, std::string>> logs;
    for (int day = 1; day <= 2; ++day) {
        const std::string date = "2026-12-0" + std::to_string(day);
        std::string log = Header(kFields);
        for (int i = 0; i < 140; ++i) {
            char time[16];
            std::snprintf(time, sizeof time, "%02d:%02d:%02d", (i * 5) % 24, (i / 7) % 60, i % 3);
            log += Hit(date, time, stems[i % 7], queries[i % 7], agents[(i + day) % 5],
                       statuses[(i / 2) % 7]);
        }
        log += Hit("-", "-", "/a.html", "", kGoogleUa, "200");
        constexpr std::string_view kNoStem = "date time c-ip cs(User-Agent) sc-status";
        log += Header(kNoStem) + Record(kNoStem, {{"date", date}, {"cs(User-Agent)", std::string(kBaiduUa)}});
        constexpr std::string_view kNoStatus = "date time cs-uri-stem c-ip cs(User-Agent)";
        log += Header(kNoStatus) +
               Record(kNoStatus, {{"date", date}, {"time", "23:59:59"}, {"cs-uri-stem", "/a.html"},
                                  {"cs(User-Agent)", std::string(kGoogleUa)}});
        logs.emplace_back("u_ex26120" + std::to_string(day) + ".log", log);
    }
    logs.emplace_back(
        "adv.log",
        "#Fields: date-local time-local cs-uri-stem c-ip cs(User-Agent) sc-status\r\n"
        "2026-12-02 23:30:00.100 \"/a.html\" \"66.249.66.1\" \"Mozilla/5.0 (compatible; "
        "Googlebot/2.1)\" 200\r\n");
    return logs;
}

struct HistoryCase {
    const char* what;
    int tz = 0;
    std::optional<DateRange> range;
    std::optional<std::size_t> row;
};

// On a SQLite file and on a ClickHouse database (the test program's server).
class HistoryTest : public ::testing::TestWithParam<store_test::Backend> {};

TEST_P(HistoryTest, TheStoreGivesTheListsItsLogsGive) {
    TempDir dir;
    std::vector<std::string> logs;
    for (const auto& [name, text] : HistoryLogs()) logs.push_back(dir.Write(name, text));
    const std::string storePath = store_test::NewStore(GetParam(), dir, "history.sqlite3");
    SKIP_WITHOUT(storePath);
    {
        ImportOptions options;
        options.logTzMinutes = 480;
        const auto store = store_test::OpenTestStore(storePath, true);
        // In another order than the logs are read: no figure depends on it.
        for (auto it = logs.rbegin(); it != logs.rend(); ++it) store->Import(*it, options);
    }
    const std::string listPath =
        dir.Write("urls.txt", "/\n/my%20page.html\n/a.html\n/p?x=1\n/%E6%96%B0%E9%97%BB/\n/never\n");
    const UrlList list = ReadUrlListFile(listPath);
    const std::int64_t day1 = *ParseDate("2026-12-01");
    const std::vector<HistoryCase> cases = {
        {"every visit", 0, std::nullopt, std::nullopt},
        {"at +08:00, the local times' own offset", 480, std::nullopt, std::nullopt},
        {"the second day", 0, DateRange{day1 + 1, day1 + 1}, std::nullopt},
        {"the first day at -05:30", -330, DateRange{day1, day1}, std::nullopt},
        {"Baidu", 0, std::nullopt, RowById("baidu")},
        {"other crawlers on the second day at +08:00", 480, DateRange{day1 + 1, day1 + 1},
         OtherRow},
    };
    const auto store = store_test::OpenTestStore(storePath, false);
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.what);
        SummaryOptions options;
        options.tzOffsetMinutes = c.tz;
        options.range = c.range;
        const UrlCrawl fromLogs = CrawlOfLogs(logs, list, options, c.row);
        const UrlCrawl fromStore = CrawlOfStore(*store, list, options, c.row);
        EXPECT_FALSE(fromLogs.urls.empty() || fromLogs.notListed.empty());
        EXPECT_EQ(UrlCrawlToJson(fromStore).dump(1), UrlCrawlToJson(fromLogs).dump(1));
    }
    // The same logs in a zip, read member by member.
    std::vector<PackedFile> packed;
    for (const auto& [name, text] : HistoryLogs()) packed.push_back({"W3SVC1/" + name, text});
    const std::string zip = dir.path() + "/month.zip";
    WriteArchive(zip, "zip", "", packed);
    EXPECT_EQ(UrlCrawlToJson(CrawlOfLogs({zip}, list, {})).dump(1),
              UrlCrawlToJson(CrawlOfStore(*store, list, {})).dump(1));

    // The spellings of a URL came together: "/" and "/index.html", '+' and %20, x=1 and x=%31.
    const UrlCrawl all = CrawlOfStore(*store, list, {});
    ASSERT_EQ(all.urls.size(), 6u);
    std::int64_t rootHits = 0;
    for (const EngineFetches& engine : all.urls[0].engines) rootHits += engine.hits;
    EXPECT_EQ(rootHits, 64);  // of the 80 records of "/" and "/index.html", 16 are a browser's
    EXPECT_FALSE(all.urls[1].engines.empty());
    EXPECT_FALSE(all.urls[3].engines.empty());
    EXPECT_EQ(all.neverFetched, std::vector<std::string>{"/never"});
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryTest, store_test::kBackends, store_test::BackendName);

// --- kestrova-cli urls ---

TEST(UrlsCliTest, StoreAndLogsGiveTheSameOutput) {
    const Site site;
    const std::string store = site.dir.path() + "/history.sqlite3";
    ASSERT_EQ(test::RunCli({"import", "--store", store, site.log}, site.dir.path()).exitCode, 0);
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"--json"},
                                               {"--csv", "--engine", "google"},
                                               {"--from", "2026-12-02", "--to", "2026-12-02"},
                                               {"--json", "--tz", "+8", "--engine", "baidu"}}) {
        std::vector<std::string> logs = {"urls", "--sitemap", site.index};
        logs.insert(logs.end(), options.begin(), options.end());
        std::vector<std::string> history = logs;
        logs.push_back(site.log);
        history.insert(history.end(), {"--store", store});
        const test::RunResult fromLogs = test::RunCli(logs, site.dir.path());
        const test::RunResult fromStore = test::RunCli(history, site.dir.path());
        SCOPED_TRACE(options[0]);
        EXPECT_EQ(fromLogs.exitCode, 0) << fromLogs.err;
        EXPECT_EQ(fromStore.exitCode, 0) << fromStore.err;
        EXPECT_EQ(fromStore.out, fromLogs.out);
        EXPECT_NE(fromLogs.out.find("/old-page.html"), std::string::npos) << fromLogs.out;
    }
    const test::RunResult json =
        test::RunCli({"urls", "--url-list", site.list, "--json", site.dir.path()}, site.dir.path());
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::ordered_json::parse(json.out), nlohmann::ordered_json::parse(kSiteAllCrawlers));
}

TEST(UrlsCliTest, TextReportNamesWhatWasRead) {
    const Site site;
    const test::RunResult text =
        test::RunCli({"urls", "--sitemap", site.index, "--engine", "google", site.log}, site.dir.path());
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("URL list: 7 URLs (1 listed twice left out) from " + site.index),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Crawlers: google"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Never fetched: 5\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Engine            Hits  Last        Status  URL\n"
                            "google               2  2026-12-02     304  /\n"),
              std::string::npos)
        << text.out;
}

struct CliErrorCase {
    const char* what;
    std::vector<std::string> args;  // after "urls"; {dir} is the folder
    int exitCode;
    std::string message;
};

TEST(UrlsCliTest, BadCommandLinesAndMissingFilesAreNamed) {
    const Site site;
    const std::string missing = site.dir.path() + "/missing.xml";
    const std::vector<CliErrorCase> cases = {
        {"a missing sitemap", {"--sitemap", missing, site.log}, 1,
         "kestrova-cli: Cannot open sitemap " + missing + ": No such file or directory\n"},
        {"a missing list file", {"--url-list", missing, site.log}, 1,
         "kestrova-cli: Cannot open URL list " + missing + ": No such file or directory\n"},
        {"both lists", {"--sitemap", site.index, "--url-list", site.list, site.log}, 2,
         "kestrova-cli: urls: --sitemap or --url-list, not both\n"},
        {"no list", {site.log}, 2, "kestrova-cli: urls: --sitemap FILE or --url-list FILE is needed\n"},
        {"an unknown engine", {"--sitemap", site.index, "--engine", "altavista", site.log}, 2,
         "kestrova-cli: urls: unknown engine 'altavista' (the ids are baidu, google,"},
        {"no logs", {"--sitemap", site.index}, 2, "kestrova-cli: urls: no FILE given\n"},
        {"logs and a store", {"--sitemap", site.index, "--store", "x.sqlite3", site.log}, 2,
         "kestrova-cli: urls: FILE and --store do not go together\n"},
        {"json and csv", {"--sitemap", site.index, "--json", "--csv", site.log}, 2,
         "kestrova-cli: urls: --json or --csv, not both\n"},
        {"a missing store", {"--sitemap", site.index, "--store", missing}, 1,
         "kestrova-cli: No crawl history at " + missing},
        {"a broken sitemap", {"--sitemap", site.log, site.log}, 1,
         "kestrova-cli: sitemap " + site.log + ":1: syntax error\n"},
    };
    for (const CliErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"urls"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::RunResult run = test::RunCli(args, site.dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err.substr(0, c.message.size()), c.message) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(UrlsCliTest, ALogThatCannotBeReadIsNamedAndTheOthersStillCount) {
    const Site site;
    const std::string missing = site.dir.path() + "/u_ex261231.log";
    const test::RunResult run =
        test::RunCli({"urls", "--sitemap", site.index, "--json", site.log, missing}, site.dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;
    EXPECT_EQ(nlohmann::ordered_json::parse(run.out), nlohmann::ordered_json::parse(kSiteAllCrawlers));
}

}  // namespace
}  // namespace kestrova::insight
