// The window's source and settings: files added beside the loaded log (an unreadable one named
// with the load's error, the others still counted), the time offset, the settings dialog's
// checks, the size and splitters it remembers and the order its saves land in, and the window
// built in passes: a summary that comes before the chart is made, a window gone before it is.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>
#include <QDir>
#include <QLineEdit>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QtCharts/QLineSeries>
#include <ctime>

#include "CrawlBuckets.h"
#include "CrawlChart.h"
#include "Format.h"
#include "InsightFixture.h"
#include "InsightSeams.h"
#include "InsightTable.h"
#include "QtTranslations.h"
#include "insight_logs.h"

namespace kestrova::insight::testing {
namespace {

using SourceTest = InsightTest;

TEST_F(SourceTest, FilesAreSummarisedAndAFailingOneIsNamed) {
    Open(DayLog());
    const QString good = WriteFile("u_ex261201.log", DayLog());
    const QString second = WriteFile("u_ex261203.log", ThreeDayLog());
    const QString missing = Path("u_ex261202.log");
    openAnswers.push_back({good, missing, second});
    window->AddFiles();
    EXPECT_TRUE(window->Summarising());
    WaitSummary();
    // Both readable files are counted: 9 + 3 records.
    EXPECT_TRUE(window->InfoText().contains(QStringLiteral("12 条记录"))) << window->InfoText().toStdString();
    const std::string errors = window->ErrorsText().toStdString();
    EXPECT_NE(errors.find(missing.toStdString()), std::string::npos) << errors;
    EXPECT_NE(errors.find("Cannot open file"), std::string::npos) << errors;
    // Back to the loaded log: its records only, no error.
    window->UseCurrentLog();
    WaitSummary();
    EXPECT_TRUE(window->InfoText().contains(QStringLiteral("9 条记录")));
    EXPECT_EQ(window->ErrorsText(), QString());
}

TEST_F(SourceTest, TheFileListShowsWholePathsAndCanBeEdited) {
    Open(DayLog());
    EXPECT_FALSE(window->fileList()->isVisibleTo(window));
    // A long folder: the view elides in the middle, so the file's own name stays in sight.
    QDir(Path("")).mkpath(QStringLiteral("a-rather-long-folder-name-for-the-logs-of-the-web-server"));
    const std::string folder = "a-rather-long-folder-name-for-the-logs-of-the-web-server/";
    const QString first = WriteFile(folder + "u_ex261201.log", DayLog());
    const QString second = WriteFile(folder + "u_ex261202.log", DayLog());
    const QString third = WriteFile(folder + "u_ex261203.log", ThreeDayLog());
    openAnswers.push_back({first, second, third});
    window->AddFiles();
    WaitSummary();
    QListView* list = window->fileList();
    EXPECT_TRUE(list->isVisibleTo(window));
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), QDir::toNativeSeparators(second));
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::ToolTipRole).toString(), QDir::toNativeSeparators(second));
    EXPECT_TRUE(window->InfoText().contains(QStringLiteral("21 条记录"))) << window->InfoText().toStdString();

    // Removing the selected ones summarises the rest.
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select);
    list->selectionModel()->select(list->model()->index(2, 0), QItemSelectionModel::Select);
    window->RemoveSelectedFiles();
    EXPECT_EQ(window->controller().Files(), QStringList{second});
    WaitSummary();
    EXPECT_EQ(list->model()->rowCount(), 1);
    EXPECT_TRUE(window->InfoText().contains(QStringLiteral("9 条记录"))) << window->InfoText().toStdString();

    // Clearing goes back to the loaded log.
    window->ClearFiles();
    WaitSummary();
    EXPECT_FALSE(window->controller().UsingFiles());
    EXPECT_FALSE(window->fileList()->isVisibleTo(window));
    EXPECT_TRUE(window->InfoText().contains(QStringLiteral("9 条记录")));
}

TEST_F(SourceTest, AFolderGivesItsLogsAndArchivesAndTheOpenDialogOffersThem) {
    // A plain day, the same day gzipped, and a month zip holding it beside a readme.
    const std::string day = DayLog();
    QDir(Path("")).mkpath(QStringLiteral("logs"));
    WriteFile("logs/u_ex261201.log", day);
    WriteFile("day.log", day);
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import gzip, sys, zipfile\n"
                                 "day = open(sys.argv[1], 'rb').read()\n"
                                 "open(sys.argv[2] + '/u_ex261202.log.gz', 'wb').write(gzip.compress(day))\n"
                                 "with zipfile.ZipFile(sys.argv[2] + '/2026-12.zip', 'w') as z:\n"
                                 "    z.writestr('W3SVC1/u_ex261203.log', day)\n"
                                 "    z.writestr('readme.txt', 'not a log')\n"),
                  Path("day.log"), Path("logs")});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    Open(day);
    const QString folder = Path("logs");
    WindowSeams().chooseFolder = [&](QWidget*, const QString&) -> std::optional<QString> { return folder; };
    window->AddFolder();
    ASSERT_EQ(window->controller().Files().size(), 3);
    WaitSummary();
    EXPECT_TRUE(window->InfoText().contains(QStringLiteral("27 条记录"))) << window->InfoText().toStdString();
    EXPECT_EQ(window->ErrorsText(), QString());
    // The member that is not a log is named as skipped.
    EXPECT_TRUE(window->SourceText().contains(QStringLiteral("readme.txt"))) << window->SourceText().toStdString();

    // The open dialog lists the archives with the logs.
    QStringList patterns;
    const QString logs = LogFilesFilter().section(QStringLiteral(";;"), 0, 0);
    for (const QString& p : logs.section(QLatin1Char('('), 1).chopped(1).split(QLatin1Char(' ')))
        patterns << p;
    for (const char* name : {"u_ex261201.log", "m.zip", "d.log.gz", "m.tar.gz", "m.tgz", "d.bz2", "d.xz", "m.7z", "m.tar"})
        EXPECT_TRUE(QDir::match(patterns, QString::fromUtf8(name))) << name;
}

TEST_F(SourceTest, AnOffsetRestartsTheSummaryAndIsRemembered) {
    Open(DayLog());
    window->SetOffset(480);
    EXPECT_TRUE(window->Summarising());
    WaitSummary();
    EXPECT_TRUE(window->InfoText().startsWith(
        QStringLiteral("2026-12-01 16:00 — 2026-12-02 07:59 (UTC+08:00)")))
        << window->InfoText().toStdString();
    EXPECT_EQ(InsightSettings::Load().tzMinutes, 480);
}

TEST_F(SourceTest, ANewLogCancelsTheRunningPass) {
    Open(DayLog());
    // A larger log replaces it while the window summarises.
    std::string big = Header(kIis75);
    for (int i = 0; i < 20000; ++i) big += Record(kIis75, {{"c-ip", "66.249.66." + std::to_string(i % 200)}});
    auto next = LoadedLines(big);
    lines.swap(next);
    window->LogChanged();
    next.reset();  // the old text lives on only while a pass reads it
    EXPECT_TRUE(window->Summarising());
    WaitSummary();
    EXPECT_TRUE(window->InfoText().contains(QStringLiteral("20,000 条记录"))) << window->InfoText().toStdString();
    // The finished pass holds no reference to the text.
    EXPECT_EQ(lines->Text().use_count(), 1);
}

TEST_F(SourceTest, ALogCutAtANulIsReadWholeFromDisk) {
    // A crash: the Google record stops after its user agent, a run of NULs follows, then the
    // records written after the restart (Sogou, Bing, a browser).
    const std::string day = DayLog();
    const std::size_t google = day.find("66.249.66.1");
    const std::size_t cut = day.find(' ', day.find("Googlebot", google));
    const std::string crashed = day.substr(0, cut) + std::string(64, '\0') + day.substr(day.find('\n', google) + 1);
    const QString path = WriteFile("u_ex261201.log", crashed);
    // Loaded as the main window loads: the text ends at the first NUL.
    lines = std::make_unique<TLogLines>();
    lines->LoadFromFile(path.toStdString());
    DropHeader(*lines);
    ASSERT_TRUE(lines->CutAtNul());
    Make(path);
    window->show();
    WaitSummary();
    ASSERT_TRUE(window->data().summary);
    const Summary& shown = *window->data().summary;
    const Summary whole = SummarizeFiles({path.toStdString()});
    EXPECT_EQ(shown.lines, whole.lines);
    EXPECT_EQ(shown.malformed, whole.malformed);
    ASSERT_EQ(shown.engines.size(), whole.engines.size());
    for (std::size_t e = 0; e < whole.engines.size(); ++e) EXPECT_EQ(shown.engines[e].hits, whole.engines[e].hits) << e;
    // The records after the NULs are counted, the cut one is not a Google hit.
    EXPECT_EQ(shown.engines[2].hits, 1);  // Sogou
    EXPECT_EQ(shown.engines[1].hits, 0);  // Google
    EXPECT_EQ(shown.malformed, 1);
    EXPECT_TRUE(window->InfoText().contains(QStringLiteral("NUL"))) << window->InfoText().toStdString();
    EXPECT_EQ(window->ErrorsText(), QString());

    // A log without a NUL is the loaded text again, with no such note.
    lines = LoadedLines(DayLog());
    window->LogChanged();
    WaitSummary();
    EXPECT_FALSE(window->InfoText().contains(QStringLiteral("NUL"))) << window->InfoText().toStdString();
    EXPECT_EQ(window->data().summary->engines[1].hits, 1);
}

TEST_F(SourceTest, WhatALogCannotTellIsSaid) {
    const std::string baidu(kBaiduUa);
    const std::string local = "date-local time-local c-ip cs(User-Agent) sc-status";
    struct Case {
        const char* name;
        std::string log;
        const char* info;    // in the summary line
        const char* errors;  // in the red lines
        const char* meanMs;  // Baidu's mean time-taken
    };
    const Case cases[] = {
        {"not a log", std::string(10, 'x') + "\n" + "The quick brown fox\njumps over\nthe lazy dog\n" +
                          "and so on\nfor a few lines\nmore than\nhalf of them\nnot records\n",
         "", "当前日志：不像 IIS 日志", nullptr},
        {"time-taken without a value",
         Header(kIis75) + Record(kIis75, {{"cs(User-Agent)", baidu}, {"time-taken", "-"}}) +
             Record(kIis75, {{"cs(User-Agent)", baidu}, {"time-taken", "-"}}),
         "", nullptr, "未记录"},
        {"local times", Header(local) + Record(local, {{"date-local", "2026-12-01"}, {"time-local", "08:00:00"}}) +
                            Record(local, {{"date-local", "2026-12-01"}, {"time-local", "09:00:00"}}),
         "2 次抓取按服务器本地时间记录", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete window;
        window = nullptr;
        Open(c.log);
        EXPECT_TRUE(window->InfoText().contains(QString::fromUtf8(c.info))) << window->InfoText().toStdString();
        if (c.errors) {
            EXPECT_TRUE(window->ErrorsText().contains(QString::fromUtf8(c.errors))) << window->ErrorsText().toStdString();
        } else {
            EXPECT_EQ(window->ErrorsText(), QString());
        }
        if (c.meanMs) {
            EXPECT_EQ(window->engineTable()->proxy()->index(0, EngineTableModel::MeanMs).data().toString(),
                      QString::fromUtf8(c.meanMs));
        }
    }
}

TEST_F(SourceTest, TheDefaultOffsetIsTheMachines) {
    const QByteArray tz = qgetenv("TZ");
    qputenv("TZ", "XST-8");  // POSIX: eight hours east of UTC
    tzset();
    const int minutes = InsightSettings::Load().tzMinutes;
    Open(DayLog());
    if (tz.isNull()) qunsetenv("TZ");
    else qputenv("TZ", tz);
    tzset();
    EXPECT_EQ(minutes, 480);
    EXPECT_TRUE(window->InfoText().contains(QStringLiteral("(UTC+08:00)"))) << window->InfoText().toStdString();
}

TEST(QtTranslationsTest, QtsOwnButtonsSpeakTheLocalesLanguage) {
    // As on a desktop under LANG=zh_CN.UTF-8: the settings dialog's buttons are Qt's own.
    QTranslator* chinese = InstallQtTranslations(QLocale(QLocale::Chinese, QLocale::China));
    ASSERT_NE(chinese, nullptr) << "Qt's translations (qt6-translations-l10n) are not installed";
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    const QString cancel = box.button(QDialogButtonBox::Cancel)->text();
    QCoreApplication::removeTranslator(chinese);
    delete chinese;
    EXPECT_EQ(cancel, QStringLiteral("取消"));
    // No translation for English: Qt's texts as written.
    EXPECT_EQ(InstallQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates)), nullptr);
    EXPECT_EQ(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
              QStringLiteral("Cancel"));
}

struct DnsFieldCase {
    const char* value;
    bool accepted;
};

TEST_F(SourceTest, SettingsDialogChecksTheDnsServer) {
    const DnsFieldCase cases[] = {{"", true},
                                  {"127.0.0.1:5353", true},
                                  {"[::1]:53", true},
                                  {"dns.example.org", false},
                                  {"127.0.0.1:99999", false}};
    for (const DnsFieldCase& c : cases) {
        SCOPED_TRACE(c.value);
        SettingsDialog dialog(InsightSettings{});
        dialog.dnsEdit->setText(QString::fromUtf8(c.value));
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(dialog.ErrorText().isEmpty(), c.accepted) << dialog.ErrorText().toStdString();
    }
    SettingsDialog dialog(InsightSettings{});
    dialog.dnsEdit->setText(QStringLiteral("127.0.0.1:5353"));
    dialog.googleEdit->setText(QStringLiteral("/srv/googlebot.json"));
    dialog.offsetCombo->setCurrentIndex(dialog.offsetCombo->findData(-300));
    dialog.Result().Save();
    const InsightSettings read = InsightSettings::Load();
    EXPECT_EQ(read.dnsServer, QStringLiteral("127.0.0.1:5353"));
    EXPECT_EQ(read.googleRanges, QStringLiteral("/srv/googlebot.json"));
    EXPECT_EQ(read.bingRanges, QString());
    EXPECT_EQ(read.tzMinutes, -300);
}

TEST_F(SourceTest, ABadRangesFileIsToldAndNothingRuns) {
    InsightSettings settings;
    settings.dnsServer = QStringLiteral("127.0.0.1:9");
    settings.bingRanges = WriteFile("bingbot.json", "{\"prefixes\": 3}");
    settings.Save();
    Open(DayLog());
    window->StartVerification();
    EXPECT_FALSE(window->Verifying());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("bingbot.json"))) << messages[0].toStdString();
}

TEST_F(SourceTest, SizeAndSplittersAreRemembered) {
    Open(DayLog());
    window->resize(900, 700);
    auto* splitter = window->findChildren<QSplitter*>().front();
    splitter->setSizes({150, 400});
    const QList<int> sizes = splitter->sizes();
    window->close();
    delete window;
    Make();
    window->show();
    EXPECT_EQ(window->size(), QSize(900, 700));
    // The chart keeps its height; the rest goes to the tables.
    EXPECT_EQ(window->findChildren<QSplitter*>().front()->sizes().front(), sizes.front());
    WaitSummary();
}

TEST_F(SourceTest, SavesLandInTheOrderGiven) {
    // Saves are written on a thread of their own; the last one given is the one kept.
    for (int minutes : {60, -300, 480}) {
        InsightSettings settings;
        settings.tzMinutes = minutes;
        settings.Save();
    }
    SaveWindowState({{QStringLiteral("splitter"), QByteArray("first")}});
    SaveWindowState({{QStringLiteral("splitter"), QByteArray("second")}});
    WaitForSavedSettings();
    const QSettings file(QStringLiteral("Kestrova"), QStringLiteral("Kestrova"));
    EXPECT_EQ(file.value(QStringLiteral("insight/tzMinutes")).toInt(), 480);
    EXPECT_EQ(file.value(QStringLiteral("insight/splitter")).toByteArray(), QByteArray("second"));
}

using PassesTest = InsightTest;

TEST_F(PassesTest, TheTablesAndTheChartFollowTheFirstPaint) {
    lines = LoadedLines(DayLog());
    Make();
    window->show();
    EXPECT_FALSE(window->HasTables());
    EXPECT_FALSE(window->HasChart());
    // A part added to the shown window is itself shown a pass later.
    ASSERT_TRUE(WaitUntil(
        [this] { return window->HasChart() && window->chart()->isVisible() && !window->Summarising(); }));
    EXPECT_TRUE(window->HasTables());
    // In their places: the chart above, the engine table and the tabs below, all on screen.
    auto* splitter = window->findChildren<QSplitter*>().front();
    EXPECT_TRUE(splitter->widget(0)->isAncestorOf(window->chart()));
    EXPECT_TRUE(splitter->widget(1)->isAncestorOf(window->engineTable()));
    EXPECT_TRUE(splitter->widget(1)->isAncestorOf(window->detailTabs()));
    for (QWidget* part : {static_cast<QWidget*>(window->chart()), static_cast<QWidget*>(window->engineTable()),
                          static_cast<QWidget*>(window->detailTabs())})
        EXPECT_TRUE(part->isVisible()) << part->metaObject()->className();
}

TEST_F(PassesTest, ASummaryBeforeTheChartIsShownWhenItIsMade) {
    lines = LoadedLines(DayLog());
    Make();
    // Not shown, hence not painted: the summary comes in while there is no chart yet.
    WaitSummary();
    ASSERT_TRUE(window->data().summary);
    EXPECT_FALSE(window->HasChart());
    EXPECT_EQ(window->engineTable()->proxy()->rowCount(), int(CatalogueSize) + 3);  // + subtotals
    window->show();
    ASSERT_TRUE(WaitUntil([this] { return window->HasChart(); }));
    EXPECT_EQ(window->chart()->chart()->title(), QStringLiteral("每小时抓取次数"));
    const CrawlBuckets buckets = BucketsOf(*window->data().summary);
    ASSERT_FALSE(buckets.engines.empty());
    for (std::size_t i = 0; i < buckets.engines.size(); ++i)
        EXPECT_EQ(SeriesValues(window->chart(), buckets.engines[i]), buckets.hits[i]) << i;
}

TEST_F(PassesTest, ANewSummaryReachesTheChartAPassAfterTheTables) {
    Open(DayLog());
    ASSERT_TRUE(WaitUntil([this] { return window->HasChart(); }));
    // Read through the widget tree: chart() would fill the chart at once.
    auto* chart = window->findChild<CrawlChart*>();
    ASSERT_NE(chart, nullptr);
    window->SetOffset(480);
    WaitSummary();
    const CrawlBuckets buckets = BucketsOf(*window->data().summary);
    ASSERT_FALSE(buckets.engines.empty());
    const std::size_t engine = buckets.engines.front();
    // At +08:00 the first hour is 16:00 (08:00 in UTC), with the same hits.
    EXPECT_TRUE(WaitUntil([&] {
        return chart->PointText(engine, 0).startsWith(QStringLiteral("16:00–17:00")) &&
               SeriesValues(chart, engine) == buckets.hits.front();
    })) << chart->PointText(engine, 0).toStdString();
}

TEST_F(PassesTest, AWindowClosedBeforeItIsBuiltLeavesNothingBehind) {
    // Its later passes must not run on a window that is gone (the sanitizer build sees it).
    lines = LoadedLines(DayLog());
    for (int passesBeforeClosing : {0, 1, 2, 3}) {
        auto* shown = new InsightWindow([this] { return LogOf(*lines, QString()); });
        shown->setAttribute(Qt::WA_DeleteOnClose, false);
        shown->show();
        for (int i = 0; i < passesBeforeClosing; ++i) QApplication::processEvents();
        shown->close();
        delete shown;
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    WaitForSavedSettings();
    EXPECT_FALSE(QSettings(QStringLiteral("Kestrova"), QStringLiteral("Kestrova"))
                     .value(QStringLiteral("insight/geometry"))
                     .toByteArray()
                     .isEmpty());
}

}  // namespace
}  // namespace kestrova::insight::testing
