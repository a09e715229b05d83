// The insight window's work without a window: the controller summarises its source (the loaded
// log, files, no log), starts again on a new offset and not on an unchanged one, follows the
// main window's log only while it shows it, refuses a verification its settings cannot serve
// and verifies against a dnsmasq on loopback, its models watched by QAbstractItemModelTester.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSettings>
#include <algorithm>

#include "../insight/DnsmasqFixture.h"
#include "InsightController.h"
#include "Format.h"
#include "InsightFixture.h"
#include "insight_logs.h"

namespace kestrova::insight::testing {
namespace {

// What the controller told, in order.
struct Told {
    std::vector<std::string> events;
    QStringList errors, notes;
    bool complete = false;
};

class ControllerTest : public InsightTest {
  protected:
    void Start(const std::string& text, const InsightSettings& settings = {}) {
        lines = LoadedLines(text);
        Make(settings);
        controller->StartSummary();
    }
    void Make(const InsightSettings& settings) {
        controller = std::make_unique<InsightController>(
            [this] { return lines ? LogOf(*lines, QStringLiteral("u_ex261201.log")) : LoadedLog{}; }, settings);
        for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(controller->engineModel()),
                                          static_cast<QAbstractItemModel*>(controller->pagesModel()),
                                          static_cast<QAbstractItemModel*>(controller->ipModel())})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::Warning));
        InsightController* c = controller.get();
        QObject::connect(c, &InsightController::SummaryStarted, c, [this](bool running) {
            told.events.push_back(running ? "started" : "started, no log");
        });
        QObject::connect(c, &InsightController::SummaryDone, c, [this](const QStringList& errors) {
            told.events.push_back("summary");
            told.errors = errors;
        });
        QObject::connect(c, &InsightController::VerificationStarted, c,
                         [this](int total) { told.events.push_back("verifying " + std::to_string(total)); });
        QObject::connect(c, &InsightController::VerificationDone, c,
                         [this](const QStringList& notes, bool complete) {
                             told.events.push_back("verified");
                             told.notes = notes;
                             told.complete = complete;
                         });
    }
    void WaitWork() {
        ASSERT_TRUE(WaitUntil([this] { return !controller->Summarising() && !controller->Verifying(); }));
    }
    // The controller on DayLog, summarised, with a dnsmasq on loopback as its DNS server that
    // confirms the genuine Baidu address.
    void StartWithDns() {
        server = std::make_unique<kestrova::test::Dnsmasq>(std::vector<std::string>{
            "ptr-record=75.108.181.220.in-addr.arpa,baiduspider-220-181-108-75.crawl.baidu.com",
            "address=/baiduspider-220-181-108-75.crawl.baidu.com/220.181.108.75",
        });
        InsightSettings settings;
        settings.dnsServer = QString::fromStdString(server->server());
        Start(DayLog(), settings);
        WaitWork();
    }
    void TearDown() override {
        testers.clear();
        controller.reset();
        InsightTest::TearDown();
    }

    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    std::unique_ptr<InsightController> controller;
    std::unique_ptr<kestrova::test::Dnsmasq> server;
    Told told;
};

TEST_F(ControllerTest, SummarisesTheLoadedLogIntoItsModels) {
    const std::string log = DayLog();
    Start(log);
    EXPECT_TRUE(controller->Summarising());
    WaitWork();
    ASSERT_TRUE(controller->data().summary);
    const Summary lib = LibrarySummary(log);
    EXPECT_EQ(controller->data().summary->lines, lib.lines);
    EXPECT_EQ(told.events, (std::vector<std::string>{"started", "summary"}));
    EXPECT_TRUE(told.errors.isEmpty());
    EXPECT_EQ(controller->engineModel()->rowCount(), int(lib.engines.size()) + 3);  // + subtotals
    // The pages and addresses follow the engine shown.
    const std::size_t baidu = 0;
    controller->ShowEngine(int(baidu));
    EXPECT_EQ(controller->ipModel()->rowCount(), 2);
    EXPECT_EQ(controller->pagesModel()->rowCount(), 3);
    controller->ShowEngine(-1);
    EXPECT_EQ(controller->ipModel()->rowCount(), 0);
}

TEST_F(ControllerTest, NoLogIsNoSummary) {
    lines.reset();
    Make({});
    controller->StartSummary();
    EXPECT_FALSE(controller->Summarising());
    EXPECT_FALSE(controller->data().summary);
    EXPECT_EQ(controller->engineModel()->rowCount(), 0);
    EXPECT_EQ(told.events, (std::vector<std::string>{"started, no log"}));
    // Nothing to verify: nothing starts, nothing is wrong.
    EXPECT_EQ(controller->StartVerification(), std::nullopt);
    EXPECT_FALSE(controller->Verifying());
}

TEST_F(ControllerTest, FilesReplaceTheLogAndAnUnreadableOneIsNamed) {
    Start(DayLog());
    WaitWork();
    const QString good = WriteFile("u_ex261203.log", ThreeDayLog());
    const QString missing = Path("u_ex261202.log");
    controller->UseFiles({good, missing});
    EXPECT_TRUE(controller->UsingFiles());
    WaitWork();
    EXPECT_EQ(controller->data().summary->lines, 3);
    ASSERT_EQ(told.errors.size(), 1);
    EXPECT_TRUE(told.errors[0].startsWith(missing)) << told.errors[0].toStdString();
    // The main window's log changing is not the files' business.
    told.events.clear();
    controller->LogChanged();
    EXPECT_FALSE(controller->Summarising());
    EXPECT_TRUE(told.events.empty());
    // Back to the loaded log; an empty list of files is the loaded log as well.
    controller->UseFiles({});
    EXPECT_FALSE(controller->UsingFiles());
    WaitWork();
    EXPECT_EQ(controller->data().summary->lines, 9);
    EXPECT_TRUE(told.errors.isEmpty());
}

TEST_F(ControllerTest, OnlyANewOffsetSummarisesAgainAndIsSaved) {
    Start(DayLog());
    WaitWork();
    told.events.clear();
    InsightSettings settings = controller->settings();
    settings.dnsServer = QStringLiteral("127.0.0.1:5353");
    controller->SetSettings(settings);
    EXPECT_FALSE(controller->Summarising());
    EXPECT_EQ(InsightSettings::Load().dnsServer, QStringLiteral("127.0.0.1:5353"));
    settings.tzMinutes = 480;
    controller->SetSettings(settings);
    EXPECT_TRUE(controller->Summarising());
    WaitWork();
    EXPECT_EQ(told.events, (std::vector<std::string>{"started", "summary"}));
    EXPECT_EQ(InsightSettings::Load().tzMinutes, 480);
    EXPECT_EQ(controller->data().summary->engines.front().byDayHour.begin()->first, "2026-12-01 16");
}

struct RefusedCase {
    const char* name;
    std::string dnsServer, bingRanges;  // bingRanges: the file's bytes
    const char* says;
};

TEST_F(ControllerTest, SettingsThatCannotServeAreToldAndNothingRuns) {
    const RefusedCase cases[] = {
        {"bad ranges file", "127.0.0.1:9", "{\"prefixes\": 3}", "bingbot.json"},
        {"bad DNS server", "dns.example.org", "", "DNS"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        InsightSettings settings;
        settings.dnsServer = QString::fromStdString(c.dnsServer);
        if (!c.bingRanges.empty()) settings.bingRanges = WriteFile("bingbot.json", c.bingRanges);
        testers.clear();
        Start(DayLog(), settings);
        WaitWork();
        const std::optional<QString> refused = controller->StartVerification();
        ASSERT_TRUE(refused.has_value());
        EXPECT_TRUE(refused->contains(QString::fromUtf8(c.says))) << refused->toStdString();
        EXPECT_FALSE(controller->Verifying());
    }
}

TEST_F(ControllerTest, VerifiesTheSummarysAddresses) {
    if (kestrova::test::DnsmasqBinary().empty()) GTEST_SKIP() << "dnsmasq is not installed";
    StartWithDns();
    EXPECT_EQ(controller->StartVerification(), std::nullopt);
    EXPECT_TRUE(controller->Verifying());
    // A second start while one runs does nothing.
    EXPECT_EQ(controller->StartVerification(), std::nullopt);
    WaitWork();
    ASSERT_EQ(told.events.size(), 4u);
    EXPECT_EQ(told.events[2], "verifying 5");
    EXPECT_EQ(told.events[3], "verified");
    EXPECT_TRUE(told.complete);
    ASSERT_FALSE(told.notes.isEmpty());
    EXPECT_TRUE(told.notes[0].startsWith(QStringLiteral("完成：5 个 IP，真实 "))) << told.notes[0].toStdString();
    EXPECT_EQ(controller->data().verdicts.size(), 5u);
    const VerifyResult* genuine = controller->data().verdicts.Find(0, "220.181.108.75");
    ASSERT_NE(genuine, nullptr);
    EXPECT_EQ(genuine->verdict, Verdict::Verified);
    EXPECT_GT(controller->LastVerifyStats().queries, 0u);
    // A new summary drops the verdicts.
    controller->LogChanged();
    EXPECT_TRUE(controller->data().verdicts.empty());
    WaitWork();
}

// The model's rows by name (subtotals as "AI 爬虫 小计"), in its order.
std::vector<QString> RowNames(const EngineTableModel& model) {
    std::vector<QString> names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.push_back(model.index(row, EngineTableModel::Name).data().toString());
    return names;
}

int RowNamed(const EngineTableModel& model, const QString& name) {
    const std::vector<QString> names = RowNames(model);
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : int(at - names.begin());
}

std::size_t RowsOfCategory(Category category) {
    std::size_t count = 0;
    for (const CatalogueRow& row : Catalogue()) count += row.category == category;
    return count;
}

TEST_F(ControllerTest, TheEngineTableGroupsTheCategoriesUnderTheirSubtotals) {
    Start(CategoriesLog());
    WaitWork();
    const EngineTableModel& model = *controller->engineModel();
    const std::vector<QString> names = RowNames(model);
    // Each category of more than one row under its subtotal, the busiest crawler first, ties in
    // catalogue order; 其他爬虫 alone, with no subtotal of itself.
    const std::size_t search = RowsOfCategory(Category::Search), ai = RowsOfCategory(Category::Ai);
    ASSERT_EQ(names.size(), CatalogueSize + 3);
    EXPECT_EQ(names[0], QStringLiteral("搜索引擎 小计"));
    EXPECT_EQ(names[1], QStringLiteral("百度搜索"));
    EXPECT_EQ(names[2], QStringLiteral("谷歌搜索"));
    EXPECT_EQ(names[3], QStringLiteral("搜狗搜索"));
    EXPECT_EQ(names[search + 1], QStringLiteral("AI 爬虫 小计"));
    EXPECT_EQ(names[search + 2], QStringLiteral("GPTBot"));
    EXPECT_EQ(names[search + 3], QStringLiteral("ClaudeBot"));
    EXPECT_EQ(names[search + ai + 2], QStringLiteral("SEO 工具 小计"));
    EXPECT_EQ(names[search + ai + 3], QStringLiteral("AhrefsBot"));
    EXPECT_EQ(names.back(), QStringLiteral("其他爬虫"));
    EXPECT_EQ(model.EngineAt(0), CatalogueSize);
    EXPECT_TRUE(model.IsSubtotal(int(search + 1)));
    EXPECT_EQ(model.FirstEngine(), 0u);

    // The AI subtotal: hits summed, addresses counted once (20.15.240.10 is GPTBot's and
    // ClaudeBot's), shares over the category, the mean time weighted by hits (not the mean of
    // the rows' means, 375), and no P95 (a percentile does not add up).
    const int row = int(search + 1);
    const auto cell = [&](int column) { return model.index(row, column).data().toString(); };
    EXPECT_EQ(cell(EngineTableModel::Hits), QStringLiteral("3"));
    EXPECT_EQ(cell(EngineTableModel::Ips), QStringLiteral("2"));
    EXPECT_EQ(cell(EngineTableModel::S2xx), QStringLiteral("66.7 %"));
    EXPECT_EQ(cell(EngineTableModel::S4xx), QStringLiteral("33.3 %"));
    EXPECT_EQ(cell(EngineTableModel::MeanMs), QStringLiteral("300 ms"));
    EXPECT_EQ(cell(EngineTableModel::P95Ms), QString());
    EXPECT_EQ(model.index(row, EngineTableModel::Hits).data(ExportRole).toLongLong(), 3);
    EXPECT_EQ(model.index(0, EngineTableModel::Hits).data().toString(), QStringLiteral("3"));
    // 其他爬虫 names the unknown crawlers it counted, by the names they give.
    const QString tip = model.index(int(names.size()) - 1, EngineTableModel::Name).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("FooCrawler　1 次，1 个 IP"))) << tip.toStdString();
    EXPECT_FALSE(model.index(1, EngineTableModel::Name).data(Qt::ToolTipRole).isValid());
}

TEST_F(ControllerTest, ACategoryFiltersTheTableAndTheChart) {
    const std::string log = CategoriesLog();
    Start(log);
    WaitWork();
    const EngineTableModel& model = *controller->engineModel();
    const CrawlBuckets all = BucketsOf(LibrarySummary(log));
    EXPECT_EQ(controller->ChartBuckets().engines, all.engines);

    controller->SetCategory(Category::Ai);
    const std::vector<QString> names = RowNames(model);
    ASSERT_EQ(names.size(), RowsOfCategory(Category::Ai) + 1);
    EXPECT_EQ(names[0], QStringLiteral("AI 爬虫 小计"));
    EXPECT_EQ(model.FirstEngine(), RowById("gptbot"));
    const CrawlBuckets ai = controller->ChartBuckets();
    EXPECT_EQ(ai.engines, (std::vector<std::size_t>{RowById("gptbot"), RowById("claudebot")}));
    // The time axis is the whole log's, so that the categories compare.
    EXPECT_EQ(ai.keys, all.keys);
    for (std::size_t i = 0; i < ai.engines.size(); ++i) {
        const auto at = std::find(all.engines.begin(), all.engines.end(), ai.engines[i]);
        ASSERT_NE(at, all.engines.end());
        EXPECT_EQ(ai.hits[i], all.hits[std::size_t(at - all.engines.begin())]);
    }

    // A new summary keeps the category.
    controller->LogChanged();
    WaitWork();
    EXPECT_EQ(RowNames(model), names);

    controller->SetCategory(Category::Other);
    EXPECT_EQ(RowNames(model), (std::vector<QString>{QStringLiteral("其他爬虫")}));
    EXPECT_EQ(model.FirstEngine(), OtherRow);
    EXPECT_EQ(controller->ChartBuckets().engines, (std::vector<std::size_t>{OtherRow}));

    controller->SetCategory(std::nullopt);
    EXPECT_EQ(model.rowCount(), int(CatalogueSize) + 3);
    EXPECT_NE(RowNamed(model, QStringLiteral("SEO 工具 小计")), -1);
}

TEST_F(ControllerTest, AnOldStoredRangesFileIsUsedWithAWarning) {
    if (kestrova::test::DnsmasqBinary().empty()) GTEST_SKIP() << "dnsmasq is not installed";
    kestrova::test::Dnsmasq dns({});
    StoreRanges("gptbot", R"({"prefixes": [{"ipv4Prefix": "20.15.240.10/32"}]})", 40);
    StoreRanges("bing", R"({"prefixes": [{"ipv4Prefix": "40.77.167.0/24"}]})", 3);
    InsightSettings settings;
    settings.dnsServer = QString::fromStdString(dns.server());
    Start(CategoriesLog(), settings);
    WaitWork();
    QStringList warned;
    QObject::connect(controller.get(), &InsightController::VerifyWarnings,
                     [&](const QStringList& warnings) { warned << warnings; });
    EXPECT_EQ(controller->StartVerification(), std::nullopt);
    // Told at once, before any verdict; the fresh file is not named.
    ASSERT_EQ(warned.size(), 1);
    EXPECT_TRUE(warned[0].contains(QStringLiteral("gptbot.json"))) << warned[0].toStdString();
    EXPECT_TRUE(warned[0].contains(QStringLiteral("40 days"))) << warned[0].toStdString();
    WaitWork();
    EXPECT_TRUE(told.complete);
    EXPECT_TRUE(told.notes.contains(warned[0])) << told.notes.join('\n').toStdString();
    // The old file is still used: inside is verified, outside fake.
    const VerifyResult* inside = controller->data().verdicts.Find(RowById("gptbot"), "20.15.240.10");
    const VerifyResult* outside = controller->data().verdicts.Find(RowById("gptbot"), "20.15.240.11");
    ASSERT_TRUE(inside && outside);
    EXPECT_EQ(inside->verdict, Verdict::Verified);
    EXPECT_EQ(outside->verdict, Verdict::Fake);
}

TEST_F(ControllerTest, VerdictsComeBackWithTheirSource) {
    if (kestrova::test::DnsmasqBinary().empty()) GTEST_SKIP() << "dnsmasq is not installed";
    StartWithDns();
    ASSERT_EQ(controller->StartVerification(), std::nullopt);
    WaitWork();
    ASSERT_EQ(controller->data().verdicts.size(), 5u);
    const auto baiduHits = controller->data().verdicts.HitsOf(0);

    // Files: their own addresses, none verified; back to the log: its verdicts as they were.
    const QString other = WriteFile("u_ex261203.log", ThreeDayLog());
    controller->UseFiles({other});
    WaitWork();
    EXPECT_TRUE(controller->data().verdicts.empty());
    controller->UseCurrentLog();
    WaitWork();
    EXPECT_EQ(controller->data().verdicts.size(), 5u);
    EXPECT_EQ(controller->data().verdicts.HitsOf(0), baiduHits);
    ASSERT_NE(controller->data().verdicts.Find(0, "220.181.108.75"), nullptr);
    EXPECT_EQ(controller->data().verdicts.Find(0, "220.181.108.75")->verdict, Verdict::Verified);

    // Another loaded log is another source: nothing of the first one's verdicts.
    lines = LoadedLines(ThreeDayLog());
    controller->LogChanged();
    WaitWork();
    EXPECT_TRUE(controller->data().verdicts.empty());
}

}  // namespace
}  // namespace kestrova::insight::testing
