#pragma once
// An insight window over a log held in memory, as the main window holds one, with the window's
// dialogs answered by the test and its work waited for by servicing events (never by sleeping
// a fixed time).

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CrawlChart.h"
#include "InsightWindow.h"
#include "LogLines.h"
#include "SummaryReport.h"

namespace kestrova::insight::testing {

// Services events until `done` or about 20 s have passed; the result of `done`.
bool WaitUntil(const std::function<bool()>& done);

// A loaded log as the main window has it: the text, header dropped.
std::unique_ptr<TLogLines> LoadedLines(const std::string& text);
LoadedLog LogOf(const TLogLines& lines, const QString& name);

// A summary as JSON, as kestrova-cli writes it, without the time it took (for comparing).
nlohmann::ordered_json SummaryJson(const Summary& summary);

// The summary the library makes of `text` (the header lines included), at `tzMinutes`.
Summary LibrarySummary(const std::string& text, int tzMinutes = 0);

// The chart's values of one engine, bucket by bucket.
std::vector<std::int64_t> SeriesValues(CrawlChart* chart, std::size_t engine);

class InsightTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the window over `lines` (the loaded log, named `name`), neither shown nor waited
    // for; its three models are watched by QAbstractItemModelTester from then on (a fault fails
    // the test).
    void Make(const QString& name = QString());
    // Opens the window on `text` (the loaded log) and waits for its summary.
    void Open(const std::string& text);
    void WaitSummary();
    void WaitVerification();
    QString WriteFile(const std::string& name, const std::string& bytes);
    QString Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)); }
    // Stores `document` as row `id`'s published ranges (the test's XDG_DATA_HOME), fetched
    // `ageDays` days ago.
    void StoreRanges(const std::string& id, const std::string& document, int ageDays = 0);

    std::unique_ptr<TLogLines> lines;
    InsightWindow* window = nullptr;
    std::vector<QString> messages;
    std::deque<std::optional<QString>> saveAnswers;
    std::vector<QString> saveSuggestions;
    std::deque<QStringList> openAnswers;
    std::deque<QString> folderAnswers;
    // What the list box seam was given: its text and its lines.
    std::vector<std::pair<QString, QStringList>> lists;

  private:
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
    QTemporaryDir dir_;
    QByteArray cacheHome_;
    QByteArray dataHome_;
};

}  // namespace kestrova::insight::testing
