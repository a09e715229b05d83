// The insight window's work without a window: the controller summarises its source (the loaded
// log, files, no log), starts again on a new offset and not on an unchanged one, follows the
// main window's log only while it shows it, refuses a verification its settings cannot serve
// and verifies against a dnsmasq on loopback, its models watched by QAbstractItemModelTester.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSettings>

#include "../insight/DnsmasqFixture.h"
#include "InsightController.h"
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
    EXPECT_EQ(controller->engineModel()->rowCount(), int(lib.engines.size()));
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
