// The insight window fixture: seams that record, a log in memory, waits on the window's work.

#include "InsightFixture.h"

#include <QApplication>
#include <QDir>
#include <ctime>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <QtCharts/QLineSeries>

#include "InsightSeams.h"
#include "InsightSettings.h"
#include "RangesStore.h"

namespace kestrova::insight::testing {

bool WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 20000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

std::unique_ptr<TLogLines> LoadedLines(const std::string& text) {
    auto lines = std::make_unique<TLogLines>();
    TextBuffer buffer;
    buffer.append(text);
    lines->SetText(std::move(buffer));
    DropHeader(*lines);
    return lines;
}

LoadedLog LogOf(const TLogLines& lines, const QString& name) {
    LoadedLog log;
    if (!lines.Text() || lines.Count() == 0) return log;
    const char* begin = lines.Line(0).data();
    log.owner = lines.Text();
    log.text = std::string_view(begin, std::size_t(lines.Text()->data() + lines.Text()->size() - begin));
    log.header = lines.HeaderText();
    log.fileName = name;
    log.cutAtNul = lines.CutAtNul();
    return log;
}

nlohmann::ordered_json SummaryJson(const Summary& summary) {
    nlohmann::ordered_json json = SummaryToJson(summary);
    json.erase("seconds");
    return json;
}

Summary LibrarySummary(const std::string& text, int tzMinutes) {
    SummaryOptions options;
    options.tzOffsetMinutes = tzMinutes;
    options.topUrlCount = 100;
    Summarizer summarizer(options);
    summarizer.AddText(text);
    return summarizer.Finish();
}

std::vector<std::int64_t> SeriesValues(CrawlChart* chart, std::size_t engine) {
    std::vector<std::int64_t> values;
    if (QLineSeries* series = chart->SeriesOf(engine))
        for (const QPointF& point : series->points()) values.push_back(std::int64_t(point.y()));
    return values;
}

namespace {

QtMessageHandler previousHandler = nullptr;
std::vector<QString> modelFaults;

void CollectModelFaults(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && qstrcmp(context.category, "qt.modeltest") == 0)
        modelFaults.push_back(text);
    else if (previousHandler)
        previousHandler(type, context, text);
}

}  // namespace

void InsightTest::SetUp() {
    modelFaults.clear();
    previousHandler = qInstallMessageHandler(CollectModelFaults);
    ASSERT_TRUE(dir_.isValid());
    cacheHome_ = qgetenv("XDG_CACHE_HOME");
    WaitForSavedSettings();  // what an earlier test's window saved on its way out
    QSettings(QStringLiteral("Kestrova"), QStringLiteral("Kestrova")).clear();
    // A verdict cache and a ranges store of this test only.
    qputenv("XDG_CACHE_HOME", dir_.filePath(QStringLiteral("cache")).toLocal8Bit());
    dataHome_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir_.filePath(QStringLiteral("data")).toLocal8Bit());
    InsightSeams& seams = WindowSeams();
    seams.saveFile = [this](QWidget*, const QString&, const QString& suggested,
                            const QString&) -> std::optional<QString> {
        saveSuggestions.push_back(suggested);
        if (saveAnswers.empty()) return std::nullopt;
        const bool given = saveAnswers.front().has_value();
        const QString answer = given ? *saveAnswers.front() : QString();
        saveAnswers.pop_front();
        return given ? std::optional<QString>(answer) : std::nullopt;
    };
    seams.openFiles = [this](QWidget*, const QString&) {
        if (openAnswers.empty()) return QStringList();
        QStringList answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    };
    seams.chooseFolder = [this](QWidget*, const QString&) -> std::optional<QString> {
        if (folderAnswers.empty()) return std::nullopt;
        QString answer = folderAnswers.front();
        folderAnswers.pop_front();
        return answer;
    };
    seams.showList = [this](QWidget*, const QString&, const QString& text, const QStringList& lines) {
        lists.emplace_back(text, lines);
    };
    seams.showMessage = [this](QWidget*, const QString& text) { messages.push_back(text); };
}

void InsightTest::TearDown() {
    qputenv("XDG_CACHE_HOME", cacheHome_);
    if (dataHome_.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", dataHome_);
    testers_.clear();
    delete window;
    window = nullptr;
    lines.reset();
    RestoreDefaultWindowSeams();
    qInstallMessageHandler(previousHandler);
    for (const QString& fault : modelFaults) ADD_FAILURE() << "model: " << fault.toStdString();
}

void InsightTest::Make(const QString& name) {
    testers_.clear();
    window = new InsightWindow([this, name] { return LogOf(*lines, name); });
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    const InsightController& c = window->controller();
    for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(c.engineModel()),
                                      static_cast<QAbstractItemModel*>(c.pagesModel()),
                                      static_cast<QAbstractItemModel*>(c.ipModel())})
        testers_.push_back(std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning));
}

void InsightTest::Open(const std::string& text) {
    lines = LoadedLines(text);
    Make(QStringLiteral("u_ex261201.log"));
    window->show();
    WaitSummary();
}

void InsightTest::WaitSummary() {
    ASSERT_TRUE(WaitUntil([this] { return !window->Summarising(); }));
}

void InsightTest::WaitVerification() {
    ASSERT_TRUE(WaitUntil([this] { return !window->Verifying(); }));
}

QString InsightTest::WriteFile(const std::string& name, const std::string& bytes) {
    QFile file(Path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), qint64(bytes.size()));
    return file.fileName();
}

void InsightTest::StoreRanges(const std::string& id, const std::string& document, int ageDays) {
    const RangesSource source{id, ""};
    const RangesStore store(RangesStore::DefaultDirectory());
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(store.directory())));
    store.Store(source, document, std::int64_t(std::time(nullptr)) - std::int64_t(ageDays) * 24 * 3600);
}

}  // namespace kestrova::insight::testing
