// The days the insight window summarises: its presets, a range and a comparison that give the
// library's summaries of the same options, for files, the loaded log and the crawl history; the
// import into the history and what it tells per source; the window's date row, Δ columns, page
// changes and dashed lines of the period before.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QComboBox>
#include <QDateEdit>
#include <QtCharts/QLineSeries>
#include <filesystem>

#include "DayHour.h"
#include "Format.h"
#include "InsightController.h"
#include "InsightFixture.h"
#include "InsightPeriod.h"
#include "InsightTable.h"
#include "SummaryReport.h"
#include "VisitStore.h"
#include "insight_logs.h"

namespace kestrova::insight::testing {
namespace {

std::int64_t Day(const char* date) { return *ParseDate(date); }

// Two weeks of Baidu and Google, 1 to 14 December (UTC): Baidu daily on /a, on /old in the first
// week only and on /new (404) in the second; Google in the second week only, from two addresses.
// At +08:00 the record of 7 December 20:00 UTC is on the 8th, one of 14 December 20:00 on the 15th.
std::string TwoWeeks() {
    const std::string baidu(kBaiduUa);
    std::string log = Header(kIis75);
    for (int d = 1; d <= 14; ++d) {
        char date[16];
        std::snprintf(date, sizeof date, "2026-12-%02d", d);
        const auto r = [&](Values v) {
            v["date"] = date;
            log += Record(kIis75, v);
        };
        r({{"time", "03:00:00"}, {"c-ip", "220.181.108.75"}, {"cs(User-Agent)", baidu}, {"cs-uri-stem", "/a"},
           {"time-taken", std::to_string(10 * d)}});
        if (d <= 7) {
            r({{"time", "04:00:00"}, {"c-ip", "220.181.108.76"}, {"cs(User-Agent)", baidu}, {"cs-uri-stem", "/old"}});
        } else {
            r({{"time", "05:00:00"}, {"c-ip", "220.181.108.77"}, {"cs(User-Agent)", baidu}, {"cs-uri-stem", "/new"},
               {"sc-status", "404"}});
            r({{"time", "06:00:00"}, {"c-ip", d % 2 ? "66.249.66.1" : "66.249.66.2"}});
        }
        if (d == 7 || d == 14) r({{"time", "20:00:00"}, {"c-ip", "220.181.108.75"}, {"cs(User-Agent)", baidu}});
    }
    return log;
}

// This process's open files whose path starts with `path`.
int OpenDescriptorsOn(const std::string& path) {
    int open = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.rfind(path, 0) == 0) ++open;
    }
    return open;
}

nlohmann::ordered_json Json(const Summary& summary) { return SummaryJson(summary); }

class PeriodTest : public InsightTest {
  protected:
    void Make(const InsightSettings& settings) {
        controller = std::make_unique<InsightController>(
            [this] { return lines ? LogOf(*lines, QStringLiteral("u_ex261201.log")) : LoadedLog{}; }, settings);
        QObject::connect(controller.get(), &InsightController::ImportDone, controller.get(),
                         [this](const QStringList& l, const QString& error, bool cancelled) {
                             imported = l;
                             importError = error;
                             importCancelled = cancelled;
                         });
        QObject::connect(controller.get(), &InsightController::SummaryDone, controller.get(),
                         [this](const QStringList& e) { errors = e; });
    }
    void WaitWork() {
        ASSERT_TRUE(WaitUntil([this] { return !controller->Summarising() && !controller->Importing(); }));
    }
    // The library's summary of `paths` with the controller's options for `range`.
    Summary Library(const std::vector<std::string>& paths, const DateRange& range) const {
        SummaryOptions options;
        options.tzOffsetMinutes = 480;
        options.topUrlCount = std::numeric_limits<std::size_t>::max();
        options.range = range;
        return SummarizeFiles(paths, options);
    }
    void TearDown() override {
        controller.reset();
        InsightTest::TearDown();
    }
    static InsightSettings AtPlus8() {
        InsightSettings settings;
        settings.tzMinutes = 480;
        return settings;
    }

    std::unique_ptr<InsightController> controller;
    QStringList imported;
    QString importError;
    bool importCancelled = false;
    QStringList errors;  // of the last summary
};

TEST(RangePresets, EndTodayAndHoldIt) {
    const std::int64_t today = Day("2026-12-31");
    struct Case {
        RangePreset preset;
        std::optional<DateRange> range;
    } const cases[] = {
        {RangePreset::All, std::nullopt},
        {RangePreset::Yesterday, DateRange{Day("2026-12-30"), Day("2026-12-30")}},
        {RangePreset::Last7, DateRange{Day("2026-12-25"), Day("2026-12-31")}},
        {RangePreset::Last30, DateRange{Day("2026-12-02"), Day("2026-12-31")}},
        {RangePreset::Custom, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(PresetRange(c.preset, today), c.range) << int(c.preset);
    // Today at the offset: at +08:00 never before the day at -05:00, at most one day after.
    const std::int64_t east = TodayAt(480), west = TodayAt(-300);
    EXPECT_GE(east - west, 0);
    EXPECT_LE(east - west, 1);
    EXPECT_EQ(RangeText({Day("2026-12-01"), Day("2026-12-07")}), QStringLiteral("2026-12-01 至 2026-12-07"));
    EXPECT_EQ(PeriodBefore({Day("2026-12-08"), Day("2026-12-14")}), (DateRange{Day("2026-12-01"), Day("2026-12-07")}));
}

TEST_F(PeriodTest, ARangeAndItsPeriodBeforeAreTheLibrarysForEverySource) {
    const std::string path = U(WriteFile("u_ex2612.log", TwoWeeks()));
    const DateRange week{Day("2026-12-08"), Day("2026-12-14")};
    const Summary now = Library({path}, week), before = Library({path}, PeriodBefore(week));
    ASSERT_EQ(now.engines[0].hits, 7 * 2 + 1);  // the 7th's evening is the 8th at +08:00
    ASSERT_EQ(before.engines[0].hits, 7 * 2);

    lines = LoadedLines(TwoWeeks());
    Make(AtPlus8());
    controller->SetRange(week);
    controller->SetCompare(true);
    EXPECT_TRUE(controller->Comparing());
    for (const char* source : {"files", "loaded log"}) {
        SCOPED_TRACE(source);
        if (std::string(source) == "files") controller->UseFiles({Q(path)});
        else controller->UseCurrentLog();
        WaitWork();
        ASSERT_TRUE(controller->data().summary && controller->data().previous);
        nlohmann::ordered_json got = Json(*controller->data().summary), want = Json(now);
        // The loaded log is a text, not a file: the same counts, no name.
        if (std::string(source) != "files") got.erase("files"), want.erase("files");
        EXPECT_EQ(got, want);
        EXPECT_EQ(Json(*controller->data().previous), Json(before));
        EXPECT_TRUE(controller->SummaryLine().startsWith(
            QStringLiteral("日期 2026-12-08 至 2026-12-14（对比 2026-12-01 至 2026-12-07）")))
            << controller->SummaryLine().toStdString();
    }
    // Without the comparison: no period before, and all dates again without a range.
    controller->SetCompare(false);
    WaitWork();
    EXPECT_FALSE(controller->data().previous);
    EXPECT_FALSE(controller->PreviousChartBuckets());
    controller->SetCompare(true);
    controller->SetRange(std::nullopt);
    EXPECT_FALSE(controller->Comparing());
    WaitWork();
    EXPECT_FALSE(controller->data().previous);
    EXPECT_EQ(controller->data().summary->engines[0].hits, 14 * 2 + 2);
}

TEST_F(PeriodTest, TheComparisonsDeltasPagesAndChartLines) {
    const std::string path = U(WriteFile("u_ex2612.log", TwoWeeks()));
    Make(AtPlus8());
    controller->SetRange(DateRange{Day("2026-12-08"), Day("2026-12-14")});
    controller->SetCompare(true);
    controller->UseFiles({Q(path)});
    WaitWork();
    EngineTableModel* engines = controller->engineModel();
    int baidu = -1, google = -1;
    for (int row = 0; row < engines->rowCount(); ++row) {
        if (engines->EngineAt(row) == 0) baidu = row;
        if (engines->EngineAt(row) == 1) google = row;
    }
    const auto cell = [&](int row, int column) { return engines->index(row, column).data().toString(); };
    // Baidu: 15 hits against 14, two addresses in each (…75 and …77, …75 and …76); a 404
    // share of 7/15 against none; the P95 as the library's delta has it.
    const EngineDelta baiduDelta =
        DeltaOf(*controller->data().Engine(0), *controller->data().PreviousEngine(0));
    EXPECT_EQ(cell(baidu, EngineTableModel::DHits), QStringLiteral("+1"));
    EXPECT_EQ(cell(baidu, EngineTableModel::DIps), QStringLiteral("0"));
    EXPECT_EQ(cell(baidu, EngineTableModel::D4xx), QStringLiteral("+46.7 %"));
    EXPECT_EQ(cell(baidu, EngineTableModel::D5xx), QStringLiteral("0"));
    EXPECT_EQ(cell(baidu, EngineTableModel::DP95), QStringLiteral("+") + Millis(*baiduDelta.p95));
    EXPECT_EQ(engines->index(baidu, EngineTableModel::DHits).data(ExportRole).toLongLong(), baiduDelta.hits);
    // Google came only now: its share of errors cannot be compared with no hits before.
    EXPECT_EQ(cell(google, EngineTableModel::DHits), QStringLiteral("+7"));
    EXPECT_EQ(cell(google, EngineTableModel::DIps), QStringLiteral("+2"));
    EXPECT_EQ(cell(google, EngineTableModel::D4xx), QStringLiteral("—"));
    // The search subtotal: hits summed (22 against 14), addresses of the whole group (4 against 2).
    EXPECT_EQ(cell(0, EngineTableModel::DHits), QStringLiteral("+8"));
    EXPECT_EQ(cell(0, EngineTableModel::DIps), QStringLiteral("+2"));

    // Baidu's pages: /new and / (the 7th's evening) gained, /old lost, /a in both.
    PageChangesModel* pages = controller->pageChangesModel();
    controller->ShowEngine(0);
    EXPECT_EQ(pages->Gained(), 2u);
    EXPECT_EQ(pages->Lost(), 1u);
    struct Shown {
        PageChangesModel::Filter filter;
        std::vector<std::string> rows;  // url, state
    } const cases[] = {
        {PageChangesModel::Filter::All, {"/a 7 7 0 ", "/new 7 0 +7 新增", "/ 1 0 +1 新增", "/old 0 7 −7 消失"}},
        {PageChangesModel::Filter::Gained, {"/new 7 0 +7 新增", "/ 1 0 +1 新增"}},
        {PageChangesModel::Filter::Lost, {"/old 0 7 −7 消失"}},
    };
    for (const Shown& c : cases) {
        pages->SetFilter(c.filter);
        std::vector<std::string> rows;
        for (int row = 0; row < pages->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < PageChangesModel::ColumnCount; ++column)
                cells << pages->index(row, column).data().toString();
            rows.push_back(U(cells.join(QLatin1Char(' '))));
        }
        EXPECT_EQ(rows, c.rows) << int(c.filter);
    }

    // The chart: a bucket per day of each period, the same crawlers; Baidu's first day 3 (with
    // the 7th's evening) against 2.
    const CrawlBuckets now = controller->ChartBuckets();
    const std::optional<CrawlBuckets> before = controller->PreviousChartBuckets();
    ASSERT_TRUE(before);
    EXPECT_FALSE(now.hourly);
    EXPECT_EQ(now.keys.front(), "2026-12-08");
    EXPECT_EQ(now.keys.size(), 7u);
    EXPECT_EQ(before->keys.front(), "2026-12-01");
    EXPECT_EQ(before->engines, now.engines);
    EXPECT_EQ(now.hits[0], (std::vector<std::int64_t>{3, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(before->hits[0], (std::vector<std::int64_t>{2, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(before->hits[1], (std::vector<std::int64_t>(7, 0)));  // Google before: nothing
}

TEST_F(PeriodTest, ImportsIntoTheHistoryAndSummarisesItAsTheLogs) {
    const QString path = WriteFile("u_ex2612.log", TwoWeeks());
    const QString missing = Path("u_ex261299.log");
    InsightSettings settings = AtPlus8();
    settings.storePath = Path("history.sqlite3");
    Make(settings);
    // No store yet: an empty summary and what to do.
    controller->UseHistory();
    WaitWork();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("导入历史"))) << errors[0].toStdString();
    EXPECT_EQ(controller->data().summary->engines[0].hits, 0);

    EXPECT_EQ(controller->StartImport({path, missing}), std::nullopt);
    EXPECT_TRUE(controller->Importing());
    WaitWork();
    ASSERT_EQ(imported.size(), 2) << U(imported.join(QLatin1Char('\n')));
    EXPECT_TRUE(imported[0].startsWith(QStringLiteral("新增　") + path)) << U(imported[0]);
    EXPECT_TRUE(imported[0].endsWith(QStringLiteral("：37 次抓取"))) << U(imported[0]);
    EXPECT_TRUE(imported[1].startsWith(QStringLiteral("失败　") + missing)) << U(imported[1]);
    EXPECT_TRUE(importError.isEmpty());
    // The history is shown: summarised again after the import, and equal to the logs.
    EXPECT_TRUE(errors.isEmpty());
    const DateRange week{Day("2026-12-08"), Day("2026-12-14")};
    controller->SetRange(week);
    controller->SetCompare(true);
    WaitWork();
    const Summary now = Library({U(path)}, week), before = Library({U(path)}, PeriodBefore(week));
    EXPECT_EQ(Json(*controller->data().summary)["engines"], Json(now)["engines"]);
    EXPECT_EQ(Json(*controller->data().previous)["engines"], Json(before)["engines"]);
    EXPECT_TRUE(controller->SummaryLine().contains(QStringLiteral("历史记录 1 个来源")));
    // The store is not held between jobs: no descriptor of this process is open on it (nor on
    // its -wal and -shm files), so kestrova-cli import writes it freely meanwhile.
    EXPECT_EQ(OpenDescriptorsOn(U(settings.storePath)), 0);

    // The same log again under another name adds nothing.
    const QString copy = WriteFile("renamed.log", TwoWeeks());
    ASSERT_EQ(controller->StartImport({copy}), std::nullopt);
    WaitWork();
    ASSERT_EQ(imported.size(), 1);
    EXPECT_TRUE(imported[0].startsWith(QStringLiteral("已导入　"))) << U(imported[0]);
}

TEST_F(PeriodTest, AStoreThatIsNoHistoryIsNamed) {
    InsightSettings settings = AtPlus8();
    settings.storePath = WriteFile("not-a-store.sqlite3", "just text, not SQLite");
    Make(settings);
    controller->UseHistory();
    WaitWork();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("无法读取历史记录"))) << U(errors[0]);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("not-a-store.sqlite3"))) << U(errors[0]);
    // An import into it fails as a whole, naming it.
    ASSERT_EQ(controller->StartImport({WriteFile("u_ex261201.log", DayLog())}), std::nullopt);
    WaitWork();
    EXPECT_TRUE(importError.contains(QStringLiteral("not-a-store.sqlite3"))) << U(importError);
}

TEST_F(PeriodTest, ACancelledImportKeepsWholeLogsOnly) {
    InsightSettings settings = AtPlus8();
    settings.storePath = Path("history.sqlite3");
    Make(settings);
    QStringList logs;
    for (int day = 1; day <= 6; ++day) {
        std::string log = Header(kIis75);
        for (int i = 0; i < 2000; ++i)
            log += Record(kIis75, {{"date", "2026-12-0" + std::to_string(day)}, {"cs-uri-stem", "/p" + std::to_string(i)}});
        logs << WriteFile("u_ex26120" + std::to_string(day) + ".log", log);
    }
    ASSERT_EQ(controller->StartImport(logs), std::nullopt);
    controller->CancelImport();
    WaitWork();
    // However far it got: each log is in the store whole or not at all, and the lines say which.
    const auto store = OpenSqliteStore(U(settings.storePath), false);
    const StoreInfo info = store->Info();
    EXPECT_EQ(info.visits, std::int64_t(info.sources.size()) * 2000);
    EXPECT_EQ(qsizetype(info.sources.size()), imported.size());
    if (info.sources.size() < std::size_t(logs.size())) EXPECT_TRUE(importCancelled);
    for (const QString& line : imported) EXPECT_TRUE(line.startsWith(QStringLiteral("新增　"))) << U(line);
}

TEST_F(PeriodTest, AHistoryLeftForAnotherSourceIsNotShown) {
    InsightSettings settings = AtPlus8();
    settings.storePath = Path("history.sqlite3");
    Make(settings);
    ASSERT_EQ(controller->StartImport({WriteFile("u_ex2612.log", TwoWeeks())}), std::nullopt);
    WaitWork();
    lines = LoadedLines(DayLog());
    // The history's query is left to end on its own; the loaded log is what is shown.
    controller->UseHistory();
    controller->UseCurrentLog();
    WaitWork();
    EXPECT_EQ(controller->data().summary->lines, 9);
    ASSERT_TRUE(WaitUntil([this] { return controller->StoreJobsEnding() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->data().summary->lines, 9);
    EXPECT_FALSE(controller->UsingHistory());
}

TEST_F(PeriodTest, TheHistorysFileIsASetting) {
    InsightSettings settings = AtPlus8();
    EXPECT_EQ(settings.HistoryPath(), Q(DefaultStorePath()));
    settings.storePath = Path("h.sqlite3");
    settings.Save();
    EXPECT_EQ(InsightSettings::Load().storePath, settings.storePath);
    SettingsDialog dialog(settings);
    EXPECT_EQ(dialog.storeEdit->text(), settings.storePath);
    EXPECT_EQ(dialog.storeEdit->placeholderText(), QDir::toNativeSeparators(Q(DefaultStorePath())));
    dialog.storeEdit->setText(QStringLiteral("  "));
    EXPECT_TRUE(dialog.Result().storePath.isEmpty());
    // Another file while the history is shown: summarised again; not while files are.
    Make(settings);
    controller->UseHistory();
    WaitWork();
    InsightSettings other = controller->settings();
    other.storePath = Path("other.sqlite3");
    controller->SetSettings(other);
    EXPECT_TRUE(controller->Summarising());
    WaitWork();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("other.sqlite3"))) << U(errors[0]);
    controller->UseFiles({WriteFile("u_ex261201.log", DayLog())});
    WaitWork();
    other.storePath = Path("third.sqlite3");
    controller->SetSettings(other);
    EXPECT_FALSE(controller->Summarising());
}

using PeriodWindowTest = InsightTest;

TEST_F(PeriodWindowTest, TheDateRowTheComparisonAndItsParts) {
    Open(TwoWeeks());
    window->SetOffset(0);
    WaitSummary();
    const InsightParts& ui = window->parts();
    // 全部: nothing to compare with, and the box says why.
    EXPECT_EQ(ui.rangeCombo->currentText(), QStringLiteral("全部"));
    EXPECT_FALSE(ui.compareBox->isEnabled());
    EXPECT_TRUE(ui.compareBox->toolTip().contains(QStringLiteral("全部"))) << U(ui.compareBox->toolTip());
    EXPECT_FALSE(ui.fromEdit->isEnabled());
    EXPECT_TRUE(window->engineTable()->isColumnHidden(EngineTableModel::DHits));
    EXPECT_FALSE(window->ShowingPageChanges());

    window->SetDates(QDate(2026, 12, 14), QDate(2026, 12, 8));  // swapped: the same week
    EXPECT_EQ(ui.rangeCombo->currentText(), QStringLiteral("自定义"));
    EXPECT_TRUE(ui.compareBox->isEnabled());
    EXPECT_TRUE(ui.compareBox->toolTip().contains(QStringLiteral("2026-12-01 至 2026-12-07")));
    window->SetCompare(true);
    EXPECT_TRUE(ui.compareBox->isChecked());
    WaitSummary();
    EXPECT_TRUE(window->InfoText().startsWith(
        QStringLiteral("日期 2026-12-08 至 2026-12-14（对比 2026-12-01 至 2026-12-07） · ")))
        << U(window->InfoText());
    for (int column = EngineTableModel::DHits; column <= EngineTableModel::DP95; ++column)
        EXPECT_FALSE(window->engineTable()->isColumnHidden(column)) << column;
    EXPECT_TRUE(window->ShowingPageChanges());
    // Room for them at the default width: the verdict columns wait for a verification.
    EXPECT_TRUE(window->engineTable()->isColumnHidden(EngineTableModel::Verified));
    window->SelectEngine(0);
    EXPECT_EQ(ui.pageChangesLabel->text(), QStringLiteral("与上一周期相比：新增 1 个页面，消失 1 个页面"));
    window->SetPageFilter(PageChangesModel::Filter::Lost);
    ASSERT_EQ(window->pageChangesTable()->model()->rowCount(), 1);
    EXPECT_EQ(window->pageChangesTable()->model()->index(0, 0).data().toString(), QStringLiteral("/old"));
    // 页面's CSV is the table shown: the pages with their changes.
    saveAnswers.push_back(Path("pages.csv"));
    window->ExportCsv(InsightWindow::Table::Pages);
    ASSERT_EQ(saveSuggestions.back(), QStringLiteral("crawler-page-changes.csv"));
    QFile csv(Path("pages.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(csv.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("页面,本期次数,上一周期,变化,新增/消失"))) << U(text);
    EXPECT_TRUE(text.contains(QStringLiteral("/old,0,7,-7,消失"))) << U(text);

    // The chart: each line with its dashed twin of the period before, which has no legend entry
    // and hides with its line.
    CrawlChart* chart = window->chart();
    QLineSeries* twin = chart->PreviousSeriesOf(0);
    ASSERT_NE(twin, nullptr);
    EXPECT_FALSE(twin->pen().dashPattern().isEmpty());
    EXPECT_EQ(twin->pen().style(), Qt::CustomDashLine);
    EXPECT_EQ(twin->count(), 7);
    EXPECT_EQ(twin->at(0).y(), 2.0);  // 1 December: /a and /old
    EXPECT_FALSE(chart->LegendTexts().join(QString()).contains(QStringLiteral("上一周期")));
    chart->ToggleEngine(0);
    EXPECT_EQ(twin->opacity(), 0.0);
    chart->ToggleEngine(0);

    // Back to 全部: no comparison, whatever the box says.
    window->SetPreset(RangePreset::All);
    WaitSummary();
    EXPECT_FALSE(ui.compareBox->isEnabled());
    EXPECT_TRUE(window->engineTable()->isColumnHidden(EngineTableModel::DHits));
    EXPECT_FALSE(window->engineTable()->isColumnHidden(EngineTableModel::Verified));
    EXPECT_FALSE(window->ShowingPageChanges());
    EXPECT_EQ(window->chart()->PreviousSeriesOf(0), nullptr);
}

TEST_F(PeriodWindowTest, ImportsThroughTheSeamsAndShowsTheHistory) {
    Open(DayLog());
    const QString log = WriteFile("u_ex2612.log", TwoWeeks());
    // Nothing chosen: nothing starts.
    window->ImportHistory(false);
    EXPECT_FALSE(window->controller().Importing());
    openAnswers.push_back({log});
    window->ImportHistory(false);
    EXPECT_TRUE(window->controller().Importing());
    EXPECT_TRUE(window->parts().importProgress->isVisibleTo(window));
    ASSERT_TRUE(WaitUntil([this] { return !lists.empty(); }));
    EXPECT_FALSE(window->parts().importProgress->isVisibleTo(window));
    EXPECT_TRUE(lists[0].first.contains(QStringLiteral("选“历史记录”查看"))) << U(lists[0].first);
    ASSERT_EQ(lists[0].second.size(), 1);
    EXPECT_TRUE(lists[0].second[0].startsWith(QStringLiteral("新增　"))) << U(lists[0].second[0]);
    // A folder again: its log is known.
    folderAnswers.push_back(Path(""));
    window->ImportHistory(true);
    ASSERT_TRUE(WaitUntil([this] { return lists.size() == 2; }));
    ASSERT_EQ(lists[1].second.size(), 1) << U(lists[1].second.join(QLatin1Char('\n')));
    EXPECT_TRUE(lists[1].second[0].startsWith(QStringLiteral("已导入　"))) << U(lists[1].second[0]);

    window->UseHistory();
    WaitSummary();
    EXPECT_TRUE(window->SourceText().startsWith(QStringLiteral("历史记录："))) << U(window->SourceText());
    EXPECT_TRUE(window->InfoText().contains(QStringLiteral("历史记录 1 个来源"))) << U(window->InfoText());
    EXPECT_TRUE(window->InfoText().contains(QStringLiteral("蜘蛛抓取 37 次"))) << U(window->InfoText());
}

}  // namespace
}  // namespace kestrova::insight::testing
