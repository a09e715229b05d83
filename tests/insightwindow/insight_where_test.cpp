// Where an engine's crawl goes, in the window: the 状态码 and 目录 tabs of the engine selected
// (the library's figures, their notes, the level chooser, their CSV with the engine first) and
// the 站点 chooser, which summarises one site and keeps the others to choose from.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTabWidget>

#include "Format.h"
#include "InsightFixture.h"
#include "InsightTable.h"
#include "insight_logs.h"

namespace kestrova::insight::testing {
namespace {

constexpr std::string_view kSites =
    "date time s-sitename s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
    "sc-status sc-substatus sc-win32-status time-taken";

// Baidu on two sites: W3SVC1 gets 200, 404 twice (/news/2026/gone.html), 500 and "-"; W3SVC2
// one 301 on /shop/list with ?sort=price. Google once on W3SVC1.
std::string SitesLog() {
    const std::string baidu(kBaiduUa);
    const auto r = [](Values v) { return Record(kSites, v); };
    return Header(kSites) +
           r({{"s-sitename", "W3SVC1"}, {"cs(User-Agent)", baidu}, {"cs-uri-stem", "/news/2026/a.html"}}) +
           r({{"s-sitename", "W3SVC1"}, {"cs(User-Agent)", baidu}, {"cs-uri-stem", "/news/2026/gone.html"},
              {"sc-status", "404"}}) +
           r({{"s-sitename", "W3SVC1"}, {"cs(User-Agent)", baidu}, {"cs-uri-stem", "/news/2026/gone.html"},
              {"sc-status", "404"}}) +
           r({{"s-sitename", "W3SVC1"}, {"cs(User-Agent)", baidu}, {"cs-uri-stem", "/news/b.html"}, {"sc-status", "500"}}) +
           r({{"s-sitename", "W3SVC1"}, {"cs(User-Agent)", baidu}, {"cs-uri-stem", "/index.html"}, {"sc-status", "-"}}) +
           r({{"s-sitename", "W3SVC2"}, {"cs(User-Agent)", baidu}, {"cs-uri-stem", "/shop/list"},
              {"cs-uri-query", "sort=price"}, {"sc-status", "301"}}) +
           r({{"s-sitename", "W3SVC1"}});
}

std::vector<QStringList> Rows(const QAbstractItemModel* model) {
    std::vector<QStringList> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c) cells << model->index(r, c).data().toString();
        rows.push_back(cells);
    }
    return rows;
}

using WhereTest = InsightTest;

TEST_F(WhereTest, StatusCodesAndDirectoriesOfTheEngineSelected) {
    Open(SitesLog());
    QTabWidget* tabs = window->detailTabs();
    QStringList names;
    for (int i = 0; i < tabs->count(); ++i) names << tabs->tabText(i);
    EXPECT_EQ(names, (QStringList{QStringLiteral("页面"), QStringLiteral("IP"), QStringLiteral("状态码"),
                                  QStringLiteral("目录"), QStringLiteral("URL 清单")}));
    window->SelectEngine(0);
    const Summary lib = LibrarySummary(SitesLog());
    ASSERT_TRUE(lib.engines[0].statusCodes);
    ASSERT_EQ(window->statusTable()->model()->rowCount(), int(lib.engines[0].statusCodes->size()));
    EXPECT_EQ(Rows(window->statusTable()->model()),
              (std::vector<QStringList>{
                  {"200", "1", "16.7 %", "/news/2026/a.html (1)"},
                  {"301", "1", "16.7 %", "/shop/list (1)"},
                  {"404", "2", "33.3 %", "/news/2026/gone.html (2)"},
                  {"500", "1", "16.7 %", "/news/b.html (1)"},
                  {"其他", "1", "16.7 %", "/index.html (1)"},
              }));
    EXPECT_TRUE(window->parts().statusNote->text().startsWith(QStringLiteral("百度搜索：")));
    // Directories: the first segment, then the first two; the query share in the note.
    EXPECT_EQ(Rows(window->directoryTable()->model()),
              (std::vector<QStringList>{{"/news", "4", "66.7 %", "3", "75.0 %"},
                                        {"/", "1", "16.7 %", "0", "0.0 %"},
                                        {"/shop", "1", "16.7 %", "0", "0.0 %"}}));
    EXPECT_EQ(window->parts().directoryNote->text(), QStringLiteral("百度搜索：带查询参数（?…）的抓取 16.7 %（1 次）"));
    window->SetDirectoryLevel(2);
    EXPECT_EQ(window->directoryTable()->model()->index(0, 0).data().toString(), QStringLiteral("/news/2026"));
    EXPECT_EQ(window->directoryTable()->model()->rowCount(), int(lib.engines[0].directories2.size()));

    // CSV: the engine first, the counts as numbers.
    saveAnswers.push_back(Path("status.csv"));
    window->ExportCsv(InsightWindow::Table::StatusCodes);
    EXPECT_EQ(saveSuggestions.back(), QStringLiteral("crawler-status-codes.csv"));
    QFile status(Path("status.csv"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(status.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("引擎,状态码,次数,占比,抓取最多的页面（次数）\r\n"))) << U(text);
    EXPECT_TRUE(text.contains(QStringLiteral("百度搜索,404,2,33.3%,/news/2026/gone.html (2)\r\n"))) << U(text);
    saveAnswers.push_back(Path("dirs.csv"));
    window->ExportCsv(InsightWindow::Table::Directories);
    QFile dirs(Path("dirs.csv"));
    ASSERT_TRUE(dirs.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(dirs.readAll()).contains(QStringLiteral("百度搜索,/news/2026,3,50.0%,2,66.7%")));
}

TEST_F(WhereTest, NoStatusLoggedIsSaid) {
    const std::string names = "date time c-ip cs(User-Agent) cs-uri-stem";
    Open(Header(names) + Record(names, {{"cs(User-Agent)", std::string(kBaiduUa)}}));
    window->SelectEngine(0);
    EXPECT_EQ(window->statusTable()->model()->rowCount(), 0);
    EXPECT_TRUE(window->parts().statusNote->text().contains(QStringLiteral("sc-status")));
}

TEST_F(WhereTest, TheSiteChooserSummarisesOneSite) {
    Open(SitesLog());
    QComboBox* sites = window->parts().siteCombo;
    EXPECT_TRUE(sites->isVisibleTo(window));
    ASSERT_EQ(sites->count(), 3);
    EXPECT_EQ(sites->itemText(0), QStringLiteral("全部站点"));
    EXPECT_EQ(sites->itemData(1).toString(), QStringLiteral("W3SVC1"));
    window->SetSite(std::string("W3SVC2"));
    WaitSummary();
    EXPECT_EQ(window->data().summary->engines[0].hits, 1);
    EXPECT_EQ(window->data().summary->engines[1].hits, 0);
    EXPECT_TRUE(window->InfoText().contains(QStringLiteral("站点 W3SVC2"))) << U(window->InfoText());
    // The others stay to choose from; 全部站点 gives all again.
    ASSERT_EQ(sites->count(), 3);
    EXPECT_EQ(sites->currentData().toString(), QStringLiteral("W3SVC2"));
    window->SetSite(std::nullopt);
    WaitSummary();
    EXPECT_EQ(window->data().summary->engines[0].hits, 6);
    EXPECT_EQ(sites->currentIndex(), 0);
}

TEST_F(WhereTest, LogsWithoutSitesShowNoChooser) {
    Open(DayLog());
    EXPECT_FALSE(window->parts().siteCombo->isVisibleTo(window));
}

}  // namespace
}  // namespace kestrova::insight::testing
