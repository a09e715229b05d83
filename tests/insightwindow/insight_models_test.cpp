// The window's chart and tables against the library's summary of the same log: the cells of
// the engine table (shares, times, 未记录), the chart's values per hour and per day, the pages
// and addresses of the selected engine, sorting and copying.

#include <gtest/gtest.h>

#include <QFile>

#include <QApplication>
#include <QHeaderView>
#include <ostream>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>

#include "CrawlChart.h"
#include "Format.h"
#include "InsightFixture.h"
#include "InsightTable.h"
#include "insight_logs.h"

namespace kestrova::insight::testing {
namespace {

constexpr std::size_t Baidu = 0, Google = 1, Sogou = 2, Bing = 4;

QString Cell(InsightTable* table, int row, int column) {
    return table->proxy()->index(row, column).data().toString();
}

// The view row of an engine (the table groups its rows by category, subtotals first).
int RowOf(InsightTable* table, std::size_t engine) {
    const auto* model = static_cast<const EngineTableModel*>(table->proxy()->sourceModel());
    for (int row = 0; row < table->proxy()->rowCount(); ++row)
        if (model->EngineAt(table->proxy()->mapToSource(table->proxy()->index(row, 0)).row()) == engine)
            return row;
    return -1;
}

const EngineSummary& EngineOf(const Summary& s, std::size_t engine) {
    for (const EngineSummary& e : s.engines)
        if (e.engine == engine) return e;
    throw std::runtime_error("no engine");
}

TEST(Thousands, GroupsDigitsByThree) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1204, "1,204"}, {4117208, "4,117,208"},
        {-1234, "-1,234"}, {INT64_MIN, "-9,223,372,036,854,775,808"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(Thousands(value), QString::fromUtf8(text)) << value;
}

using EngineTableTest = InsightTest;

TEST_F(EngineTableTest, CellsAreTheLibrarysSummary) {
    const std::string log = DayLog();
    Open(log);
    const Summary lib = LibrarySummary(log);
    InsightTable* table = window->engineTable();
    // Every catalogue row, and a subtotal for each category of more than one (not 其他).
    ASSERT_EQ(table->proxy()->rowCount(), int(CatalogueSize) + 3);
    for (std::size_t engine = 0; engine < CatalogueSize; ++engine) {
        const EngineSummary& e = EngineOf(lib, engine);
        const int row = RowOf(table, engine);
        SCOPED_TRACE(RowId(engine));
        EXPECT_EQ(Cell(table, row, EngineTableModel::Name), Q(RowName(engine)));
        EXPECT_EQ(Cell(table, row, EngineTableModel::Hits), Thousands(e.hits));
        EXPECT_EQ(Cell(table, row, EngineTableModel::Ips), Thousands(std::int64_t(e.DistinctAddresses())));
        // Mobile and PC crawlers for the rows that tell them apart.
        EXPECT_EQ(Cell(table, row, EngineTableModel::Devices),
                  e.devices ? Thousands(e.devices->mobile) + QStringLiteral(" / ") + Thousands(e.devices->pc)
                            : QStringLiteral("—"));
        EXPECT_EQ(e.devices.has_value(), Catalogue()[engine].SplitsDevices());
        // Verdict shares stay empty until a verification.
        EXPECT_EQ(Cell(table, row, EngineTableModel::Fake), QString());
    }
    // The search engines' subtotal adds the devices of the rows that split them.
    std::int64_t mobile = 0, pc = 0;
    for (std::size_t engine = 0; engine < CatalogueSize; ++engine)
        if (const auto& d = EngineOf(lib, engine).devices; d && Catalogue()[engine].category == Category::Search) {
            mobile += d->mobile;
            pc += d->pc;
        }
    EXPECT_EQ(Cell(table, 0, EngineTableModel::Devices), Thousands(mobile) + QStringLiteral(" / ") + Thousands(pc));
    EXPECT_EQ(pc, 5 + 1 + 1 + 1);  // Baidu, Google, Sogou and Bing, all PC crawlers
    // Baidu: 5 hits from 2 addresses; 2 of 200, 2 of 404, 1 of 500; times 50 100 120 30 1500.
    const int baidu = RowOf(table, Baidu);
    const std::vector<std::pair<int, const char*>> expected = {
        {EngineTableModel::Hits, "5"},          {EngineTableModel::Ips, "2"},
        {EngineTableModel::S2xx, "40.0 %"},     {EngineTableModel::S3xx, "0.0 %"},
        {EngineTableModel::S4xx, "40.0 %"},     {EngineTableModel::S5xx, "20.0 %"},
        {EngineTableModel::MeanMs, "360 ms"},   {EngineTableModel::P95Ms, "1,500 ms"}};
    for (const auto& [column, text] : expected)
        EXPECT_EQ(Cell(table, baidu, column), QString::fromUtf8(text)) << column;
    EXPECT_EQ(Cell(table, RowOf(table, Sogou), EngineTableModel::S3xx), QStringLiteral("100.0 %"));
    // 360 has no visit: no share and no time, never 0.
    EXPECT_EQ(Cell(table, RowOf(table, 3), EngineTableModel::Hits), QStringLiteral("0"));
    EXPECT_EQ(Cell(table, RowOf(table, 3), EngineTableModel::S2xx), QStringLiteral("—"));
    EXPECT_EQ(Cell(table, RowOf(table, 3), EngineTableModel::P95Ms), QStringLiteral("—"));
    // Numbers are right-aligned, names left.
    const auto align = [&](int column) {
        return table->proxy()->index(baidu, column).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask;
    };
    EXPECT_EQ(align(EngineTableModel::Name), int(Qt::AlignLeft));
    EXPECT_EQ(align(EngineTableModel::Hits), int(Qt::AlignRight));
    EXPECT_EQ(align(EngineTableModel::P95Ms), int(Qt::AlignRight));
    EXPECT_EQ(window->InfoText(),
              QStringLiteral("2026-12-01 08:00 — 2026-12-01 23:59 (UTC+00:00) · 9 条记录 · 蜘蛛抓取 8 次 · 格式异常 0"));
}

TEST_F(EngineTableTest, TheOtherStatusColumnShowsWhereSuchCodesExist) {
    struct Case {
        const char* name;
        std::vector<const char*> baiduStatus;  // beside DayLog's records
        bool shown;
        const char* share;  // of Baidu's hits
    };
    const Case cases[] = {{"none", {}, false, "0.0 %"},
                          {"1xx", {"101"}, true, "16.7 %"},
                          {"dash and out of range", {"-", "999", "200"}, true, "25.0 %"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log = DayLog();
        for (const char* status : c.baiduStatus)
            log += Record(kIis75, {{"c-ip", "220.181.108.75"}, {"cs(User-Agent)", std::string(kBaiduUa)}, {"sc-status", status}});
        delete window;
        window = nullptr;
        Open(log);
        InsightTable* table = window->engineTable();
        EXPECT_EQ(!table->isColumnHidden(EngineTableModel::SOther), c.shown);
        EXPECT_EQ(Cell(table, RowOf(table, Baidu), EngineTableModel::SOther), QString::fromUtf8(c.share));
        // The export leaves a hidden column out.
        saveAnswers.push_back(Path("engines.csv"));
        window->ExportCsv(InsightWindow::Table::Engines);
        QFile file(Path("engines.csv"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readLine().contains("其他"), c.shown);
    }
}

TEST_F(EngineTableTest, ExportsACountAsANumberAndTheRestAsText) {
    Open(DayLog("date time s-ip cs-method cs-uri-stem c-ip cs(User-Agent) time-taken"));  // no sc-status
    InsightTable* table = window->engineTable();
    const auto exported = [&](int row, int column) {
        return table->proxy()->index(row, column).data(ExportRole);
    };
    const int baidu = RowOf(table, Baidu);
    struct Expected {
        int column;
        bool number;
        const char* value;
    };
    const Expected cells[] = {{EngineTableModel::Name, false, "百度搜索"},
                              {EngineTableModel::Hits, true, "5"},
                              {EngineTableModel::Ips, true, "2"},
                              {EngineTableModel::S2xx, false, "未记录"},
                              {EngineTableModel::MeanMs, false, "360.0"},
                              {EngineTableModel::P95Ms, false, "1500"}};
    for (const Expected& e : cells) {
        SCOPED_TRACE(e.column);
        const QVariant value = exported(baidu, e.column);
        EXPECT_EQ(value.typeId() == QMetaType::LongLong, e.number) << value.typeName();
        EXPECT_EQ(value.toString(), QString::fromUtf8(e.value));
    }
    // The pages' counts, too; a page of a log without sc-status has no error count.
    window->SelectEngine(Baidu);
    const QVariant hits = window->pagesTable()->proxy()->index(0, PagesModel::Hits).data(ExportRole);
    EXPECT_EQ(hits.typeId(), QMetaType::LongLong);
    const QVariant errors = window->pagesTable()->proxy()->index(0, PagesModel::Errors).data(ExportRole);
    EXPECT_EQ(errors.typeId(), QMetaType::QString);
    EXPECT_EQ(errors.toString(), QStringLiteral("未记录"));
}

struct NotLoggedCase {
    const char* name;
    std::string fields;
    bool statusLogged, timeLogged;
};

void PrintTo(const NotLoggedCase& c, std::ostream* out) { *out << c.name; }

class NotLoggedTest : public InsightTest, public ::testing::WithParamInterface<NotLoggedCase> {};

TEST_P(NotLoggedTest, AFieldTheLogLacksSaysSo) {
    const NotLoggedCase& c = GetParam();
    Open(DayLog(c.fields));
    InsightTable* table = window->engineTable();
    const int row = RowOf(table, Baidu);
    const QString notLogged = QStringLiteral("未记录");
    for (int column : {EngineTableModel::S2xx, EngineTableModel::S5xx})
        EXPECT_EQ(Cell(table, row, column) == notLogged, !c.statusLogged) << column;
    for (int column : {EngineTableModel::MeanMs, EngineTableModel::P95Ms})
        EXPECT_EQ(Cell(table, row, column) == notLogged, !c.timeLogged) << column;
    EXPECT_EQ(Cell(table, row, EngineTableModel::Hits), QStringLiteral("5"));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, NotLoggedTest,
    ::testing::Values(
        NotLoggedCase{"NoTimeTaken", "date time s-ip cs-method cs-uri-stem s-port c-ip cs(User-Agent) sc-status", true, false},
        NotLoggedCase{"NoStatus", "date time s-ip cs-method cs-uri-stem c-ip cs(User-Agent) time-taken", false, true},
        NotLoggedCase{"Neither", "date time cs-uri-stem c-ip cs(User-Agent)", false, false}),
    [](const ::testing::TestParamInfo<NotLoggedCase>& test) { return std::string(test.param.name); });

struct ChartCase {
    const char* name;
    std::string log;
    int tzMinutes;
    bool hourly;
    std::vector<std::string> keys;  // first and last bucket
    std::size_t count;
};

void PrintTo(const ChartCase& c, std::ostream* out) { *out << c.name; }

class ChartTest : public InsightTest, public ::testing::WithParamInterface<ChartCase> {};

TEST_P(ChartTest, SeriesHoldTheSummarysHitsPerBucket) {
    const ChartCase& c = GetParam();
    Open(c.log);
    if (c.tzMinutes != 0) {
        window->SetOffset(c.tzMinutes);
        WaitSummary();
    }
    const Summary lib = LibrarySummary(c.log, c.tzMinutes);
    const CrawlBuckets buckets = BucketsOf(lib);
    EXPECT_EQ(buckets.hourly, c.hourly);
    ASSERT_EQ(buckets.keys.size(), c.count);
    EXPECT_EQ(buckets.keys.front(), c.keys.front());
    EXPECT_EQ(buckets.keys.back(), c.keys.back());
    for (std::size_t engine = 0; engine < CatalogueSize; ++engine) {
        SCOPED_TRACE(RowId(engine));
        const EngineSummary& e = EngineOf(lib, engine);
        // Each bucket holds the summary's hits of its hour, or of all hours of its day.
        std::vector<std::int64_t> expected(c.count, 0);
        for (const auto& [key, hits] : e.byDayHour) {
            const std::string bucket = c.hourly ? key : key.substr(0, 10);
            const auto at = std::find(buckets.keys.begin(), buckets.keys.end(), bucket);
            ASSERT_NE(at, buckets.keys.end()) << key;
            expected[std::size_t(at - buckets.keys.begin())] += hits;
        }
        // A row without dated hits has no line: two dozen lines of zeros would crowd the chart.
        if (std::all_of(expected.begin(), expected.end(), [](std::int64_t h) { return h == 0; })) {
            EXPECT_EQ(window->chart()->SeriesOf(engine), nullptr);
            continue;
        }
        EXPECT_EQ(SeriesValues(window->chart(), engine), expected);
        ASSERT_NE(window->chart()->SeriesOf(engine), nullptr);
        EXPECT_EQ(window->chart()->SeriesOf(engine)->name(), Q(RowName(engine)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spans, ChartTest,
    ::testing::Values(
        ChartCase{"DayInUtc", DayLog(), 0, true, {"2026-12-01 08", "2026-12-01 23"}, 16},
        // Shifted to +08:00 the day spans two local days, still hour by hour.
        ChartCase{"DayAtPlus8", DayLog(), 480, true, {"2026-12-01 16", "2026-12-02 07"}, 16},
        ChartCase{"ThreeDays", ThreeDayLog(), 0, false, {"2026-12-01", "2026-12-03"}, 3},
        ChartCase{"ThreeDaysAtMinus5", ThreeDayLog(), -300, false, {"2026-11-30", "2026-12-03"}, 4}),
    [](const ::testing::TestParamInfo<ChartCase>& test) { return std::string(test.param.name); });

TEST(CrawlBucketsTest, ABucketAtTheLimitOfHours) {
    // 48 hours from first to last hit stay hourly; 49 go daily.
    for (const auto& [lastKey, hourly] : {std::pair{"2026-12-02 23", true}, std::pair{"2026-12-03 00", false}}) {
        Summary s;
        s.engines.resize(CatalogueSize);
        for (std::size_t i = 0; i < CatalogueSize; ++i) s.engines[i].engine = i;
        s.engines[0].byDayHour = {{"2026-12-01 00", 1}, {lastKey, 2}};
        EXPECT_EQ(BucketsOf(s).hourly, hourly) << lastKey;
    }
}

using ChartViewTest = InsightTest;

TEST_F(ChartViewTest, LegendTogglesAndPointerShowsTheValue) {
    Open(DayLog());
    CrawlChart* chart = window->chart();
    QLineSeries* baidu = chart->SeriesOf(Baidu);
    ASSERT_NE(baidu, nullptr);
    const auto markers = chart->chart()->legend()->markers(baidu);
    ASSERT_EQ(markers.size(), 1);
    emit markers.front()->clicked();
    EXPECT_FALSE(chart->EngineShown(Baidu));
    EXPECT_TRUE(chart->EngineShown(Google));
    // A hidden line shows no value; its legend entry stays to be clicked back on.
    emit baidu->hovered(QPointF(0.2, 2), true);
    EXPECT_EQ(chart->HoverText(), QString());
    QApplication::processEvents();
    EXPECT_TRUE(markers.front()->isVisible());
    emit markers.front()->clicked();
    EXPECT_TRUE(chart->EngineShown(Baidu));
    // Hovering near the point of 08:00–09:00 (bucket 0, two Baidu hits).
    emit baidu->hovered(QPointF(0.2, 2), true);
    EXPECT_EQ(chart->HoverText(), QStringLiteral("08:00–09:00 百度搜索 2 次"));
    emit baidu->hovered(QPointF(0.8, 2), true);
    EXPECT_EQ(chart->HoverText(), QStringLiteral("09:00–10:00 百度搜索 2 次"));
    emit baidu->hovered(QPointF(0.8, 2), false);
    EXPECT_EQ(chart->HoverText(), QString());
}

// Buckets of one engine: `count` hours from 2026-12-01 00:00, or days from 2026-11-01.
CrawlBuckets Buckets(bool hourly, int count) {
    CrawlBuckets b;
    b.hourly = hourly;
    b.engines = {Baidu};
    b.hits.resize(1);
    for (int i = 0; i < count; ++i) {
        char key[32];
        if (hourly) std::snprintf(key, sizeof key, "2026-12-%02d %02d", 1 + i / 24, i % 24);
        else std::snprintf(key, sizeof key, "2026-%02d-%02d", 11 + i / 30, 1 + i % 30);
        b.keys.push_back(key);
        b.hits[0].push_back(i % 5);
    }
    return b;
}

TEST_F(ChartViewTest, TheTimeAxisLabelsAreWholeAndOnScreen) {
    struct Case {
        const char* name;
        bool hourly;
        int buckets, width;
    };
    const Case cases[] = {{"one hour", true, 1, 420},   {"two days narrow", true, 48, 420},
                          {"two days wide", true, 48, 1100}, {"a day", true, 24, 700},
                          {"two months", false, 60, 420}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrawlChart chart;
        chart.resize(c.width, 300);
        chart.show();
        chart.Show(Buckets(c.hourly, c.buckets), QString());
        auto* x = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).front());
        ASSERT_NE(x, nullptr);
        // Laid out and painted, and relabelled for the plot's width.
        ASSERT_TRUE(WaitUntil([&] { return chart.chart()->plotArea().width() > 0; }));
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        const QStringList labels = x->categoriesLabels();
        ASSERT_FALSE(labels.isEmpty());
        QStringList shown;
        for (QGraphicsItem* item : chart.scene()->items())
            if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
                shown << text->toPlainText();
        for (const QString& label : labels) EXPECT_TRUE(shown.contains(label)) << label.toStdString();
        for (const QString& text : shown) EXPECT_FALSE(text.endsWith(QStringLiteral("..."))) << text.toStdString();
        // The first bucket is labelled, with its date.
        EXPECT_EQ(labels.front(), c.hourly ? QStringLiteral("12-01 00:00") : QStringLiteral("2026-11-01"));
    }
}

TEST_F(ChartViewTest, NoLogShowsWhatToDo) {
    lines = std::make_unique<TLogLines>();
    Make();
    EXPECT_FALSE(window->Summarising());
    EXPECT_EQ(window->chart()->chart()->title(), QStringLiteral("加载日志或添加文件后显示抓取统计"));
    EXPECT_EQ(window->engineTable()->proxy()->rowCount(), 0);
}

using DetailTest = InsightTest;

TEST_F(DetailTest, SelectedEngineFillsPagesAndAddresses) {
    const std::string log = DayLog();
    Open(log);
    const Summary lib = LibrarySummary(log);
    for (std::size_t engine : {Baidu, Google, Bing}) {
        SCOPED_TRACE(RowId(engine));
        window->SelectEngine(engine);
        const EngineSummary& e = EngineOf(lib, engine);
        InsightTable* pages = window->pagesTable();
        ASSERT_EQ(pages->proxy()->rowCount(), int(e.topUrls.size()));
        for (int row = 0; row < int(e.topUrls.size()); ++row) {
            EXPECT_EQ(Cell(pages, row, PagesModel::Url), Q(e.topUrls[std::size_t(row)].url));
            EXPECT_EQ(Cell(pages, row, PagesModel::Hits), Thousands(e.topUrls[std::size_t(row)].hits));
            EXPECT_EQ(Cell(pages, row, PagesModel::Errors), Thousands(e.topUrls[std::size_t(row)].errors));
        }
        InsightTable* ips = window->ipTable();
        ASSERT_EQ(ips->proxy()->rowCount(), int(e.ipHits.size()));
        for (int row = 0; row < ips->proxy()->rowCount(); ++row) {
            const std::string ip = Cell(ips, row, IpModel::Ip).toStdString();
            ASSERT_TRUE(e.ipHits.count(ip)) << ip;
            EXPECT_EQ(Cell(ips, row, IpModel::Hits), Thousands(e.ipHits.at(ip)));
            EXPECT_EQ(Cell(ips, row, IpModel::VerdictColumn), QString());  // not verified yet
        }
    }
    // Baidu's pages: "/" and the detail page twice each (one error each), "/x" once (a 500).
    window->SelectEngine(Baidu);
    InsightTable* pages = window->pagesTable();
    EXPECT_EQ(Cell(pages, 0, PagesModel::Url), QStringLiteral("/"));
    EXPECT_EQ(Cell(pages, 2, PagesModel::Url), QStringLiteral("/x"));
    EXPECT_EQ(Cell(pages, 2, PagesModel::Errors), QStringLiteral("1"));
}

using CategoryViewTest = InsightTest;

TEST_F(CategoryViewTest, TheLegendListsTheCrawlersByCategoryAndTheFilterNarrowsBoth) {
    Open(CategoriesLog());
    CrawlChart* chart = window->chart();
    EXPECT_EQ(chart->LegendTexts(),
              (QStringList{QStringLiteral("搜索引擎："), QStringLiteral("百度搜索"), QStringLiteral("谷歌搜索"),
                           QStringLiteral("AI 爬虫："), QStringLiteral("GPTBot"), QStringLiteral("ClaudeBot"),
                           QStringLiteral("SEO 工具："), QStringLiteral("AhrefsBot"), QStringLiteral("其他："),
                           QStringLiteral("其他爬虫")}));
    // A group's entry hides its lines, and shows them again.
    const std::size_t gpt = RowById("gptbot"), claude = RowById("claudebot");
    chart->ToggleEngine(claude);
    chart->ToggleCategory(Category::Ai);
    EXPECT_TRUE(chart->EngineShown(gpt) && chart->EngineShown(claude));
    chart->ToggleCategory(Category::Ai);
    EXPECT_FALSE(chart->EngineShown(gpt) || chart->EngineShown(claude));
    EXPECT_TRUE(chart->EngineShown(Baidu));

    // 类别 AI 爬虫: the table's rows and the chart's lines of that category only, no group entries.
    window->SetCategory(Category::Ai);
    ASSERT_TRUE(WaitUntil([&] { return chart->SeriesOf(Baidu) == nullptr; }));
    EXPECT_EQ(chart->LegendTexts(), (QStringList{QStringLiteral("GPTBot"), QStringLiteral("ClaudeBot")}));
    InsightTable* table = window->engineTable();
    EXPECT_EQ(Cell(table, 0, EngineTableModel::Name), QStringLiteral("AI 爬虫 小计"));
    EXPECT_EQ(RowOf(table, Baidu), -1);
    // The selection moved to the busiest crawler shown, and the details follow it.
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().data().toString(), QStringLiteral("GPTBot"));
    EXPECT_EQ(window->ipTable()->proxy()->rowCount(), 2);
    // Selecting a subtotal shows no pages and no addresses.
    table->selectRow(0);
    EXPECT_EQ(window->ipTable()->proxy()->rowCount(), 0);

    window->SetCategory(Category::Other);
    ASSERT_TRUE(WaitUntil([&] { return chart->SeriesOf(OtherRow) != nullptr && chart->SeriesOf(Baidu) == nullptr; }));
    window->SetCategory(std::nullopt);
    ASSERT_TRUE(WaitUntil([&] { return chart->SeriesOf(Baidu) != nullptr; }));
    EXPECT_EQ(table->proxy()->rowCount(), int(CatalogueSize) + 3);
}

TEST_F(CategoryViewTest, MoreCrawlersThanTheLegendNamesAreDrawnPerCategory) {
    // Nine crawlers of four categories: one line per category, each the sum of its crawlers.
    std::string log = CategoriesLog();
    for (const char* ua : {"Mozilla/5.0+(compatible;+Bytespider;++https://zhanzhang.toutiao.com/)",
                           "Mozilla/5.0+(compatible;+YandexBot/3.0;++http://yandex.com/bots)",
                           "Mozilla/5.0+(compatible;+PetalBot;++https://webmaster.petalsearch.com/site/petalbot)"})
        log += Record(kIis75, {{"time", "16:00:00"}, {"c-ip", "203.0.113.50"}, {"cs(User-Agent)", ua}});
    Open(log);
    const CrawlBuckets crawlers = BucketsOf(LibrarySummary(log));
    ASSERT_EQ(crawlers.engines.size(), 9u);
    CrawlChart* chart = window->chart();
    EXPECT_EQ(chart->LegendTexts(), (QStringList{QStringLiteral("搜索引擎"), QStringLiteral("AI 爬虫"),
                                                 QStringLiteral("SEO 工具"), QStringLiteral("其他")}));
    EXPECT_TRUE(chart->chart()->title().contains(QStringLiteral("按类别")));
    std::vector<std::int64_t> ai(crawlers.keys.size(), 0);
    for (std::size_t i = 0; i < crawlers.engines.size(); ++i)
        if (Catalogue()[crawlers.engines[i]].category == Category::Ai)
            for (std::size_t b = 0; b < ai.size(); ++b) ai[b] += crawlers.hits[i][b];
    EXPECT_EQ(SeriesValues(chart, CrawlChart::CategoryLine(Category::Ai)), ai);
    EXPECT_EQ(chart->SeriesOf(RowById("gptbot")), nullptr);
    // 10:00 and 11:00 GPTBot, 12:00 ClaudeBot: the 12:00 bucket of the AI line.
    const auto noon = std::size_t(std::find(crawlers.keys.begin(), crawlers.keys.end(), "2026-12-01 12") -
                                  crawlers.keys.begin());
    EXPECT_EQ(chart->PointText(CrawlChart::CategoryLine(Category::Ai), noon), QStringLiteral("12:00–13:00 AI 爬虫 1 次"));

    // One category: its crawlers by name again.
    window->SetCategory(Category::Search);
    ASSERT_TRUE(WaitUntil([&] { return chart->SeriesOf(Baidu) != nullptr; }));
    EXPECT_EQ(chart->LegendTexts(), (QStringList{QStringLiteral("百度搜索"), QStringLiteral("谷歌搜索"),
                                                 QStringLiteral("头条搜索"), QStringLiteral("花瓣搜索"),
                                                 QStringLiteral("Yandex")}));
}

TEST_F(CategoryViewTest, ACategoryWithoutHitsSaysSoInTheChart) {
    Open(DayLog());  // no AI crawler
    window->SetCategory(Category::Ai);
    ASSERT_TRUE(WaitUntil([&] { return window->chart()->chart()->series().isEmpty(); }));
    EXPECT_EQ(window->chart()->chart()->title(), QStringLiteral("日志中没有AI 爬虫的抓取记录"));
}

TEST_F(DetailTest, HeaderClickSortsAndCopyTakesTheSelectedRows) {
    Open(DayLog());
    InsightTable* table = window->engineTable();
    // A sort orders the rows within their category; the groups keep their order, each led by
    // its subtotal, in either direction.
    std::size_t searchRows = 0;
    for (const CatalogueRow& row : Catalogue()) searchRows += row.category == Category::Search;
    for (const Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
        SCOPED_TRACE(order);
        table->sortByColumn(EngineTableModel::Hits, order);
        EXPECT_EQ(Cell(table, 0, EngineTableModel::Name), QStringLiteral("搜索引擎 小计"));
        EXPECT_EQ(Cell(table, int(searchRows) + 1, EngineTableModel::Name), QStringLiteral("AI 爬虫 小计"));
        EXPECT_EQ(Cell(table, table->proxy()->rowCount() - 1, EngineTableModel::Name), QStringLiteral("其他爬虫"));
        EXPECT_EQ(Cell(table, order == Qt::DescendingOrder ? 1 : int(searchRows), EngineTableModel::Name),
                  QStringLiteral("百度搜索"));
    }
    table->sortByColumn(EngineTableModel::Hits, Qt::DescendingOrder);
    EXPECT_EQ(Cell(table, 5, EngineTableModel::Name), QStringLiteral("360搜索"));  // ties: catalogue order
    table->sortByColumn(EngineTableModel::S3xx, Qt::DescendingOrder);
    EXPECT_EQ(Cell(table, 1, EngineTableModel::Name), QStringLiteral("搜狗搜索"));
    window->SelectEngine(Google);
    const QStringList copied = table->SelectedText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 2);
    EXPECT_TRUE(copied[0].startsWith(QStringLiteral("引擎\t抓取次数\tIP数\t")));
    EXPECT_TRUE(copied[1].startsWith(QStringLiteral("谷歌搜索\t1\t1\t"))) << copied[1].toStdString();
    // Selecting follows the engine, not the row, after a new sort.
    table->sortByColumn(EngineTableModel::Hits, Qt::AscendingOrder);
    EXPECT_EQ(window->ipTable()->proxy()->rowCount(), 1);
    EXPECT_EQ(Cell(window->ipTable(), 0, IpModel::Ip), QStringLiteral("66.249.66.1"));
}

}  // namespace
}  // namespace kestrova::insight::testing
