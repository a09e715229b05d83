// Verification from the window through a dnsmasq on loopback: verdict texts and colours, fake
// addresses first, the engine table's shares, the selection kept while verdicts arrive, a
// second run answered from the cache, a cancel in the middle; then the exports of the results.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QProcess>
#include <nlohmann/json.hpp>

#include "../insight/DnsmasqFixture.h"
#include "CrawlChart.h"
#include "Format.h"
#include "InsightFixture.h"
#include "InsightTable.h"
#include "insight_logs.h"

namespace kestrova::insight::testing {
namespace {

using kestrova::test::Dnsmasq;
using kestrova::test::DnsmasqBinary;

constexpr std::size_t Baidu = 0, Sogou = 2, Bing = 4;

// Genuine Baidu and Google, Sogou forward-confirmed under sogou.com, and a fake "Baiduspider"
// whose PTR name is a Tor exit's.
const std::vector<std::string> kRecords = {
    "ptr-record=75.108.181.220.in-addr.arpa,baiduspider-220-181-108-75.crawl.baidu.com",
    "address=/baiduspider-220-181-108-75.crawl.baidu.com/220.181.108.75",
    "ptr-record=33.101.220.185.in-addr.arpa,tor-exit.example.net",
    "address=/tor-exit.example.net/185.220.101.33",
    "ptr-record=1.66.249.66.in-addr.arpa,crawl-66-249-66-1.googlebot.com",
    "address=/crawl-66-249-66-1.googlebot.com/66.249.66.1",
    "ptr-record=7.113.126.123.in-addr.arpa,sogouspider-123-126-113-7.crawl.sogou.com",
    "address=/sogouspider-123-126-113-7.crawl.sogou.com/123.126.113.7",
};

class VerifyWindowTest : public InsightTest {
  protected:
    void SetUp() override {
        InsightTest::SetUp();
        if (DnsmasqBinary().empty()) GTEST_SKIP() << "dnsmasq is not installed";
    }
    void StartServer(const std::vector<std::string>& records) {
        server = std::make_unique<Dnsmasq>(records);
        InsightSettings settings;
        settings.dnsServer = QString::fromStdString(server->server());
        settings.Save();
    }
    QString IpCell(int row, int column, int role = Qt::DisplayRole) {
        return window->ipTable()->proxy()->index(row, column).data(role).toString();
    }
    QColor IpColor(int row) {
        return window->ipTable()->proxy()->index(row, IpModel::VerdictColumn).data(Qt::ForegroundRole).value<QBrush>().color();
    }
    std::unique_ptr<Dnsmasq> server;
};

TEST_F(VerifyWindowTest, VerdictsFillInColouredWithTextFakeFirst) {
    StartServer(kRecords);
    Open(DayLog());
    window->SelectEngine(Baidu);
    // Before: the busier genuine address leads.
    EXPECT_EQ(IpCell(0, IpModel::Ip), QStringLiteral("220.181.108.75"));
    window->StartVerification();
    EXPECT_TRUE(window->Verifying());
    WaitVerification();
    ASSERT_EQ(window->data().verdicts.size(), 5u) << window->VerifyText().toStdString();

    // The selection stayed on Baidu while verdicts arrived.
    const QModelIndexList selected = window->engineTable()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().data().toString(), QStringLiteral("百度搜索"));

    // The fake address first although it has fewer hits; colour always with the text.
    EXPECT_EQ(IpCell(0, IpModel::Ip), QStringLiteral("185.220.101.33"));
    EXPECT_EQ(IpCell(0, IpModel::VerdictColumn), QStringLiteral("冒充"));
    EXPECT_EQ(IpColor(0), VerdictColor(Verdict::Fake));
    EXPECT_EQ(IpCell(0, IpModel::Host), QStringLiteral("tor-exit.example.net"));
    EXPECT_EQ(IpCell(0, IpModel::Reason), QStringLiteral("主机名不属于百度搜索（tor-exit.example.net）"));
    EXPECT_TRUE(IpCell(0, IpModel::Reason, Qt::ToolTipRole).contains(QStringLiteral("baidu.com")));
    EXPECT_EQ(IpCell(1, IpModel::VerdictColumn), QStringLiteral("真实"));
    EXPECT_EQ(IpColor(1), VerdictColor(Verdict::Verified));
    EXPECT_EQ(IpCell(1, IpModel::Host), QStringLiteral("baiduspider-220-181-108-75.crawl.baidu.com"));
    EXPECT_EQ(IpCell(1, IpModel::Reason), QStringLiteral("正反解析一致"));
    EXPECT_NE(VerdictColor(Verdict::Fake), VerdictColor(Verdict::Verified));

    // The engine table's shares of hits: Baidu 3 of 5 genuine, 2 of 5 fake.
    InsightTable* engines = window->engineTable();
    const int row = selected.front().row();
    auto cell = [&](int column) { return engines->proxy()->index(row, column).data().toString(); };
    EXPECT_EQ(cell(EngineTableModel::Verified), QStringLiteral("60.0 %"));
    EXPECT_EQ(cell(EngineTableModel::Fake), QStringLiteral("40.0 %"));
    EXPECT_EQ(cell(EngineTableModel::Unverifiable), QStringLiteral("0.0 %"));

    // Bing's crawler came from a private address: unverifiable, grey, never fake.
    window->SelectEngine(RowById("bing"));
    EXPECT_EQ(IpCell(0, IpModel::VerdictColumn), QStringLiteral("无法验证"));
    EXPECT_EQ(IpColor(0), VerdictColor(Verdict::Unverifiable));
    EXPECT_TRUE(IpCell(0, IpModel::Reason).startsWith(QStringLiteral("非公网地址（"))) << IpCell(0, IpModel::Reason).toStdString();
    window->SelectEngine(Sogou);
    EXPECT_EQ(IpCell(0, IpModel::VerdictColumn), QStringLiteral("真实"));
    EXPECT_EQ(IpCell(0, IpModel::Reason), QStringLiteral("正反解析一致"));
}

TEST_F(VerifyWindowTest, ASecondRunIsAnsweredFromTheCache) {
    StartServer(kRecords);
    Open(DayLog());
    window->StartVerification();
    WaitVerification();
    EXPECT_GT(window->LastVerifyStats().queries, 0u);
    const std::size_t asked = server->Queries().size();
    window->StartVerification();
    WaitVerification();
    EXPECT_EQ(window->data().verdicts.size(), 5u);
    EXPECT_EQ(window->LastVerifyStats().queries, 0u);
    // Four public addresses were verified or found fake; the private one needs no DNS.
    EXPECT_EQ(window->LastVerifyStats().fromCache, 4u);
    EXPECT_EQ(server->Queries().size(), asked);
    // Verdicts from the cache give the same reasons.
    window->SelectEngine(Baidu);
    EXPECT_EQ(IpCell(0, IpModel::Reason), QStringLiteral("主机名不属于百度搜索（tor-exit.example.net）"));
    EXPECT_EQ(IpCell(1, IpModel::Reason), QStringLiteral("正反解析一致"));
}

TEST_F(VerifyWindowTest, CancelStopsTheRunWithTheVerdictsSoFar) {
    // 40 Baidu addresses in a zone that never answers, and one that answers at once.
    std::vector<std::string> records = kRecords;
    records.push_back("server=/66.77.88.in-addr.arpa/{dead}");
    std::string log = Header(kIis75) +
                      Record(kIis75, {{"c-ip", "220.181.108.75"}, {"cs(User-Agent)", std::string(kBaiduUa)}});
    for (int i = 1; i <= 40; ++i)
        log += Record(kIis75, {{"c-ip", "88.77.66." + std::to_string(i)}, {"cs(User-Agent)", std::string(kBaiduUa)}});
    StartServer(records);
    Open(log);
    window->StartVerification();
    ASSERT_TRUE(WaitUntil([this] { return window->data().verdicts.size() >= 1; }));
    window->CancelVerification();
    WaitVerification();
    EXPECT_TRUE(window->VerifyText().startsWith(QStringLiteral("已取消"))) << window->VerifyText().toStdString();
    EXPECT_LT(window->data().verdicts.size(), 41u);
    ASSERT_NE(window->data().verdicts.Find(Baidu, "220.181.108.75"), nullptr);
    EXPECT_EQ(window->data().verdicts.Find(Baidu, "220.181.108.75")->verdict, Verdict::Verified);
}

TEST_F(VerifyWindowTest, NoDnsAnswerIsRedAndWritesNoDenyList) {
    // A server that answers nothing: a dnsmasq with its port taken away (stopped), so every
    // query is refused or times out.
    StartServer(kRecords);
    server.reset();
    Open(DayLog());
    window->StartVerification();
    WaitVerification();
    EXPECT_TRUE(window->LastVerifyStats().NoQueryAnswered());
    EXPECT_TRUE(window->VerifyText().contains(QStringLiteral("DNS 服务器没有回答任何查询"))) << window->VerifyText().toStdString();
    EXPECT_TRUE(window->VerifyTextIsError());
    window->ExportFakeList();
    window->ExportIisRestrictions();
    EXPECT_TRUE(saveSuggestions.empty());  // no save dialog
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("未写入文件"))) << messages[0].toStdString();
}

// Reads a CSV file with Python's csv module: the rows as JSON, and whether it starts with a BOM.
nlohmann::json ReadCsv(const QString& path) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "raw = open(sys.argv[1], 'rb').read()\n"
                                 "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')))\n"
                                 "print(json.dumps({'bom': raw.startswith(b'\\xef\\xbb\\xbf'), 'rows': rows}))\n"),
                  path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) return {};
    return nlohmann::json::parse(python.readAllStandardOutput().toStdString());
}

std::string ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

TEST_F(VerifyWindowTest, ExportsWriteWhatTheTablesAndVerdictsHold) {
    StartServer(kRecords);
    Open(DayLog());
    window->StartVerification();
    WaitVerification();

    struct CsvCase {
        InsightWindow::Table table;
        std::size_t engine;  // selected for the pages and addresses
        const char* file;
        std::vector<std::vector<std::string>> firstRows;  // header and what follows
    };
    const std::string bing = U(EngineName(Bing));
    const std::vector<CsvCase> cases = {
        // Each verdict's share followed by its hits; the times' unit in their headers.
        {InsightWindow::Table::Engines, Baidu, "engines.csv",
         {{"引擎", "抓取次数", "IP数", "移动/PC", "真实", "真实(次)", "冒充", "冒充(次)", "无法验证", "无法验证(次)",
           "2xx", "3xx", "4xx", "5xx", "平均耗时(ms)", "P95(ms)"},
          {"百度搜索", "5", "2", "0 / 5", "60.0%", "3", "40.0%", "2", "0.0%", "0", "40.0%", "0.0%", "40.0%", "20.0%",
           "360.0", "1500"}}},
        {InsightWindow::Table::Pages, Baidu, "pages.csv",
         {{"页面", "抓取次数", "错误 (4xx/5xx)"}, {"/", "2", "1"}, {"/product/detail.aspx", "2", "1"}, {"/x", "1", "1"}}},
        // The engine first; an address without a host name has an empty cell (the table's "—").
        {InsightWindow::Table::Ips, Baidu, "ips.csv",
         {{"引擎", "IP", "抓取次数", "结论", "主机名", "原因"},
          {"百度搜索", "185.220.101.33", "2", "冒充", "tor-exit.example.net", "主机名不属于百度搜索（tor-exit.example.net）"},
          {"百度搜索", "220.181.108.75", "3", "真实", "baiduspider-220-181-108-75.crawl.baidu.com", "正反解析一致"}}},
        {InsightWindow::Table::Ips, Bing, "bing-ips.csv",
         {{"引擎", "IP", "抓取次数", "结论", "主机名"}, {bing, "192.168.1.20", "1", "无法验证", ""}}},
    };
    for (const CsvCase& c : cases) {
        SCOPED_TRACE(c.file);
        window->SelectEngine(c.engine);
        saveAnswers.push_back(Path(c.file));
        window->ExportCsv(c.table);
        const nlohmann::json csv = ReadCsv(Path(c.file));
        ASSERT_TRUE(csv.is_object());
        EXPECT_TRUE(csv["bom"].get<bool>());
        const auto& rows = csv["rows"];
        ASSERT_GE(rows.size(), c.firstRows.size());
        // The engine table's rows after the header: the search engines' subtotal, then Baidu.
        const std::size_t skip = c.table == InsightWindow::Table::Engines ? 1 : 0;
        for (std::size_t r = 0; r < c.firstRows.size(); ++r)
            for (std::size_t k = 0; k < c.firstRows[r].size(); ++k)
                EXPECT_EQ(rows[r == 0 ? 0 : r + skip][k].get<std::string>(), c.firstRows[r][k]) << r << "," << k;
    }
    const nlohmann::json engineRows = ReadCsv(Path("engines.csv"))["rows"];
    EXPECT_EQ(engineRows.size(), 1u + CatalogueSize + 3);  // the header, every row, 3 subtotals
    EXPECT_EQ(engineRows[1][0].get<std::string>(), "搜索引擎 小计");

    saveAnswers.push_back(Path("fakes.txt"));
    window->ExportFakeList();
    EXPECT_EQ(ReadAll(Path("fakes.txt")), "185.220.101.33\n");

    saveAnswers.push_back(Path("ipSecurity.xml"));
    window->ExportIisRestrictions();
    const std::string xml = ReadAll(Path("ipSecurity.xml"));
    EXPECT_NE(xml.find("<add ipAddress=\"185.220.101.33\" allowed=\"false\" />"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("220.181.108.75"), std::string::npos);

    saveAnswers.push_back(Path("chart.png"));
    window->ExportChart();
    const QImage png(Path("chart.png"));
    EXPECT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), window->chart()->grab().size());

    // A cancelled dialog writes nothing.
    window->ExportFakeList();
    EXPECT_TRUE(messages.empty());
}

TEST_F(VerifyWindowTest, InTheBackgroundTheSameFilesAndTextAsInPlace) {
    // More addresses than one part of the address table's CSV (8192 rows) and the verdicts of
    // them all: copied and exported in place, then each on a thread of its own.
    StartServer(kRecords);
    std::string log = DayLog();
    for (int i = 0; i < 8300; ++i)
        log += Record(kIis75, {{"time", "13:00:00"},
                               {"c-ip", "203.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)},
                               {"cs(User-Agent)", std::string(kBaiduUa)}});
    Open(log);
    window->StartVerification();
    WaitVerification();
    window->SelectEngine(Baidu);
    const int saved = IpModel::BackgroundRows();
    struct Output {
        std::string csv, fakes, xml;
        QString copied;
    };
    // Each done before the next: the save dialog is asked when the file's bytes are ready.
    auto done = [&](bool background) {
        EXPECT_EQ(window->ipTable()->property("busy").toBool(), background);
        for (int pass = 0; pass < 100000 && window->ipTable()->property("busy").toBool(); ++pass)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(window->ipTable()->property("busy").toBool());
    };
    auto output = [&](bool background) {
        IpModel::SetBackgroundRows(background ? 0 : 1 << 30);
        const std::string tag = background ? "background-" : "in-place-";
        saveAnswers.push_back(Path(tag + "ips.csv"));
        window->ExportCsv(InsightWindow::Table::Ips);
        done(background);
        saveAnswers.push_back(Path(tag + "fakes.txt"));
        window->ExportFakeList();
        done(background);
        saveAnswers.push_back(Path(tag + "ipSecurity.xml"));
        window->ExportIisRestrictions();
        done(background);
        QApplication::clipboard()->clear();
        window->ipTable()->selectAll();
        window->ipTable()->CopySelection();
        done(background);
        return Output{ReadAll(Path(tag + "ips.csv")), ReadAll(Path(tag + "fakes.txt")),
                      ReadAll(Path(tag + "ipSecurity.xml")), QApplication::clipboard()->text()};
    };
    const Output inPlace = output(false);
    const Output background = output(true);
    IpModel::SetBackgroundRows(saved);

    const nlohmann::json csv = ReadCsv(Path("in-place-ips.csv"));
    ASSERT_TRUE(csv.is_object());
    EXPECT_EQ(csv["rows"].size(), 1u + 8300 + 2);
    EXPECT_EQ(inPlace.fakes, "185.220.101.33\n");
    EXPECT_EQ(inPlace.copied.count(QLatin1Char('\n')), 1 + 8300 + 2);
    // (Compared whole, printed only by size: the files are long.)
    EXPECT_TRUE(background.csv == inPlace.csv) << background.csv.size() << " / " << inPlace.csv.size();
    EXPECT_EQ(background.fakes, inPlace.fakes);
    EXPECT_TRUE(background.xml == inPlace.xml) << background.xml.size() << " / " << inPlace.xml.size();
    EXPECT_TRUE(background.copied == inPlace.copied) << background.copied.size() << " / " << inPlace.copied.size();
    EXPECT_TRUE(messages.empty());
}

TEST_F(VerifyWindowTest, EveryCatalogueRowHasItsSharesAndReachesTheDenyLists) {
    StartServer(kRecords);
    StoreRanges("gptbot", R"({"prefixes": [{"ipv4Prefix": "20.15.240.10/32"}]})");
    Open(CategoriesLog());
    window->StartVerification();
    WaitVerification();
    InsightTable* engines = window->engineTable();
    const auto* model = static_cast<const EngineTableModel*>(engines->proxy()->sourceModel());
    const auto cell = [&](const QString& name, int column) {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, EngineTableModel::Name).data().toString() == name)
                return model->index(row, column).data().toString();
        return QStringLiteral("(no row)");
    };
    // GPTBot: one address inside its published ranges, one outside; ClaudeBot publishes
    // nothing to check: the AI crawlers' hits a third each.
    EXPECT_EQ(cell(QStringLiteral("GPTBot"), EngineTableModel::Verified), QStringLiteral("50.0 %"));
    EXPECT_EQ(cell(QStringLiteral("GPTBot"), EngineTableModel::Fake), QStringLiteral("50.0 %"));
    EXPECT_EQ(cell(QStringLiteral("AI 爬虫 小计"), EngineTableModel::Fake), QStringLiteral("33.3 %"));
    EXPECT_EQ(cell(QStringLiteral("AI 爬虫 小计"), EngineTableModel::Unverifiable), QStringLiteral("33.3 %"));
    // Every row with hits has its shares, the SEO tool's and the unknown crawler's too.
    for (const char* name : {"百度搜索", "谷歌搜索", "ClaudeBot", "AhrefsBot", "其他爬虫", "SEO 工具 小计"})
        EXPECT_NE(cell(QString::fromUtf8(name), EngineTableModel::Unverifiable), QString()) << name;
    EXPECT_EQ(cell(QStringLiteral("其他爬虫"), EngineTableModel::Unverifiable), QStringLiteral("100.0 %"));

    saveAnswers.push_back(Path("fakes.txt"));
    window->ExportFakeList();
    EXPECT_EQ(ReadAll(Path("fakes.txt")), "20.15.240.11\n");
    saveAnswers.push_back(Path("ipSecurity.xml"));
    window->ExportIisRestrictions();
    EXPECT_NE(ReadAll(Path("ipSecurity.xml")).find("<add ipAddress=\"20.15.240.11\" allowed=\"false\" />"),
              std::string::npos);
}

}  // namespace
}  // namespace kestrova::insight::testing
