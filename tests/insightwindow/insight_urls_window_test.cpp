// URL 清单 in the window: a list file or a sitemap against the crawl of the window's source,
// the library's UrlCrawl for the same logs, range and crawler (the loaded log, files, the
// history), its three lists in the table, a list that cannot be read named, and the CSV that
// kestrova-cli urls --csv writes.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>

#include "DayHour.h"
#include "Format.h"
#include "InsightFixture.h"
#include "InsightTable.h"
#include "UrlCrawl.h"
#include "insight_logs.h"

namespace kestrova::insight::testing {
namespace {

// Baidu fetches /a and /x on 1 December, /x again with a 404 on the 2nd; Google / on the 2nd.
std::string SiteLog() {
    const std::string baidu(kBaiduUa);
    const auto r = [](Values v) { return Record(kIis75, v); };
    return Header(kIis75) +
           r({{"date", "2026-12-01"}, {"cs(User-Agent)", baidu}, {"cs-uri-stem", "/a"}}) +
           r({{"date", "2026-12-01"}, {"cs(User-Agent)", baidu}, {"cs-uri-stem", "/x"}}) +
           r({{"date", "2026-12-02"}, {"cs(User-Agent)", baidu}, {"cs-uri-stem", "/x"}, {"sc-status", "404"}}) +
           r({{"date", "2026-12-02"}, {"cs-uri-stem", "/"}});
}

// The library's answer for the same logs and options.
nlohmann::ordered_json LibraryCrawl(const std::string& log, const std::string& listPath,
                                    std::optional<DateRange> range, std::optional<std::size_t> row) {
    SummaryOptions options;
    options.range = range;
    UrlFetchCounts counts(options, row);
    options.countVisits = false;
    Summarizer summarizer(options);
    summarizer.SetSink(&counts);
    summarizer.AddText(log);
    return UrlCrawlToJson(counts.Against(ReadUrlListFile(listPath)));
}

class UrlsWindowTest : public InsightTest {
  protected:
    void WaitUrls() {
        ASSERT_TRUE(WaitUntil([this] { return !window->controller().UrlCrawling(); }));
    }
    QStringList Column(int column) {
        QStringList cells;
        const QAbstractItemModel* model = window->urlTable()->model();
        for (int r = 0; r < model->rowCount(); ++r) cells << model->index(r, column).data().toString();
        return cells;
    }
};

TEST_F(UrlsWindowTest, AListAgainstTheLoadedLogFollowsTheCrawlerAndTheRange) {
    Open(SiteLog());
    window->SetOffset(0);
    WaitSummary();
    const QString list = WriteFile("urls.txt", "/a\nhttps://www.example.com/x\n/missing\n/a\n");
    // Before a list: the tab says what to do.
    window->urlTable();
    EXPECT_TRUE(window->parts().urlNote->text().startsWith(QStringLiteral("选择网站地图或 URL 列表"))) << U(window->parts().urlNote->text());
    openAnswers.push_back({list});
    window->ChooseUrlList(false);
    EXPECT_TRUE(window->controller().UrlCrawling());
    WaitUrls();
    ASSERT_TRUE(window->controller().urlCrawl());
    EXPECT_EQ(UrlCrawlToJson(*window->controller().urlCrawl()), LibraryCrawl(SiteLog(), U(list), {}, {}));
    EXPECT_EQ(window->parts().urlNote->text(),
              QStringLiteral("urls.txt：列出 3 个 URL（另有 1 个重复） · 所有爬虫 · 从未抓取 1 个 · 未列出 1 个"));
    // The three lists.
    EXPECT_EQ(Column(UrlCrawlModel::Url), QStringList{QStringLiteral("/missing")});
    window->SetUrlList(UrlCrawlModel::List::NotListed);
    EXPECT_EQ(Column(UrlCrawlModel::Url), QStringList{QStringLiteral("/")});
    EXPECT_FALSE(window->urlTable()->isColumnHidden(UrlCrawlModel::Hits));
    EXPECT_TRUE(window->urlTable()->isColumnHidden(UrlCrawlModel::LastDay));
    window->SetUrlList(UrlCrawlModel::List::Listed);
    EXPECT_EQ(Column(UrlCrawlModel::Url), (QStringList{"/a", "/x", "/missing"}));
    EXPECT_EQ(Column(UrlCrawlModel::Engine), (QStringList{"百度搜索", "百度搜索", "未抓取"}));
    EXPECT_EQ(Column(UrlCrawlModel::Hits), (QStringList{"1", "2", "0"}));
    EXPECT_EQ(Column(UrlCrawlModel::LastDay), (QStringList{"2026-12-01", "2026-12-02", ""}));
    EXPECT_EQ(Column(UrlCrawlModel::LastStatus), (QStringList{"200", "404", ""}));

    // Google only: Baidu's pages are never fetched, and it comes again for each new range.
    window->SetUrlEngine(std::size_t{1});
    WaitUrls();
    EXPECT_EQ(UrlCrawlToJson(*window->controller().urlCrawl()), LibraryCrawl(SiteLog(), U(list), {}, std::size_t{1}));
    window->SetDates(QDate(2026, 12, 1), QDate(2026, 12, 1));
    WaitSummary();
    WaitUrls();
    const DateRange first{*ParseDate("2026-12-01"), *ParseDate("2026-12-01")};
    EXPECT_EQ(UrlCrawlToJson(*window->controller().urlCrawl()), LibraryCrawl(SiteLog(), U(list), first, std::size_t{1}));
    EXPECT_TRUE(window->parts().urlNote->text().contains(QStringLiteral("谷歌搜索 · 2026-12-01")));

    // The CSV is the library's, all three lists in one table.
    saveAnswers.push_back(Path("urls.csv"));
    window->ExportUrlCsv();
    QFile csv(Path("urls.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().toStdString(), UrlCrawlToCsv(*window->controller().urlCrawl()));
}

TEST_F(UrlsWindowTest, AListThatCannotBeReadIsNamedAndNotRunAgain) {
    Open(SiteLog());
    const QString sitemap = WriteFile("sitemap.xml", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"b\">]><urlset/>");
    openAnswers.push_back({sitemap});
    window->ChooseUrlList(true);
    WaitUrls();
    EXPECT_FALSE(window->controller().urlCrawl());
    EXPECT_TRUE(window->parts().urlNote->text().contains(QStringLiteral("sitemap.xml"))) << U(window->parts().urlNote->text());
    EXPECT_FALSE(window->parts().urlNote->styleSheet().isEmpty());  // in red
    window->SetOffset(480);
    WaitSummary();
    EXPECT_FALSE(window->controller().UrlCrawling());
    // Without a list the CSV says what to do.
    window->ExportUrlCsv();
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.back().contains(QStringLiteral("URL 清单")));
}

TEST_F(UrlsWindowTest, FilesAndTheHistoryGiveTheSameLists) {
    Open(SiteLog());
    window->SetOffset(0);
    WaitSummary();
    const QString log = WriteFile("u_ex261201.log", SiteLog());
    const QString list = WriteFile("urls.txt", "/a\n/x\n/missing\n");
    const nlohmann::ordered_json want = LibraryCrawl(SiteLog(), U(list), {}, {});
    window->UseFiles({log});
    WaitSummary();
    openAnswers.push_back({list});
    window->ChooseUrlList(false);
    WaitUrls();
    ASSERT_TRUE(window->controller().urlCrawl());
    EXPECT_EQ(UrlCrawlToJson(*window->controller().urlCrawl()), want);
    openAnswers.push_back({log});
    window->ImportHistory(false);
    ASSERT_TRUE(WaitUntil([this] { return !lists.empty(); }));
    window->UseHistory();  // the list is compared again, now with the store
    WaitSummary();
    WaitUrls();
    ASSERT_TRUE(window->controller().urlCrawl());
    EXPECT_EQ(UrlCrawlToJson(*window->controller().urlCrawl()), want);
}

}  // namespace
}  // namespace kestrova::insight::testing
