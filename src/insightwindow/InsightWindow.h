#pragma once
// The crawler-insight window (蜘蛛分析): how often each engine crawls the site, what it gets, and
// which of its visits are fake. It summarises the log loaded in the main window (the text the
// main window holds, no second read) or files the user adds, on a thread of its own, shows the
// hits over time in a chart and per engine in tables, verifies the crawlers' addresses in the
// background and exports tables, deny lists and the chart.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CrawlBuckets.h"
#include "InsightModels.h"
#include "InsightSettings.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QVBoxLayout;

namespace kestrova::insight {

class CrawlChart;
class InsightTable;
class SummaryJob;
class VerifyJob;

// The log the main window holds: its text (kept alive by `owner` for as long as a pass reads
// it), the header lines its load dropped, and the file's name. No owner: no log loaded.
struct LoadedLog {
    std::shared_ptr<const void> owner;
    std::string_view text;
    std::string header;
    QString fileName;
};
using LoadedLogFn = std::function<LoadedLog()>;

class InsightWindow : public QWidget {
    Q_OBJECT
  public:
    InsightWindow(LoadedLogFn currentLog, QWidget* parent = nullptr);
    ~InsightWindow() override;

    // The main window's log changed (a load began or ended): a running pass over the old text
    // is cancelled at once; the window summarises the new log when it shows the loaded log.
    void LogChanged();

    // Source: the loaded log, or the files added.
    void UseCurrentLog();
    void UseFiles(const QStringList& paths);  // replaces the files
    void AddFiles();                          // through the open dialog seam
    void AddFolder();                         // u_ex*.log of a folder, through the seam
    void SetOffset(int minutes);
    void OpenSettings();

    void StartVerification();
    void CancelVerification();

    enum class Table { Engines, Pages, Ips };
    void ExportCsv(Table table);
    void ExportFakeList();
    void ExportIisRestrictions();
    void ExportChart();

    // For tests and the screenshot: state of the work and the parts of the window.
    bool Summarising() const { return summaryJob_ != nullptr; }
    bool Verifying() const { return verifyJob_ != nullptr; }
    const InsightData& data() const { return data_; }
    const VerifyStats& LastVerifyStats() const { return verifyStats_; }
    QString InfoText() const;
    QString ErrorsText() const;
    QString VerifyText() const;
    // The window is built in three passes of the event loop, so that none of them stops it for
    // long: the frame with its buttons and labels, then (after its first paint) the tables,
    // then the chart (Qt Charts' first use is the costliest part). A summary fills the tables at
    // once and the chart two passes later. Asking for a part before its pass makes (and fills)
    // it at once.
    CrawlChart* chart();
    bool HasChart() const { return chart_ != nullptr; }
    bool HasTables() const { return engineTable_ != nullptr; }
    InsightTable* engineTable();
    InsightTable* pagesTable();
    InsightTable* ipTable();
    QTabWidget* detailTabs();
    void SelectEngine(std::size_t engine);

  signals:
    void SummaryDone();
    void VerificationDone();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void CreateLayout();
    void EnsureTables();
    void EnsureChart();
    // Runs `step` `passes` passes of the event loop from now (each pass paints what the last
    // one added).
    void Later(int passes, std::function<void()> step);
    // Shows `buckets` (or `emptyText`) in the chart two passes later, or when the chart is made.
    void ShowChart(const CrawlBuckets& buckets, const QString& emptyText);
    void ShowPendingChart();
    void StartSummary();
    void StopWork();
    void Retire(std::unique_ptr<VerifyJob> job);
    void DropIdleJobs();
    void Poll();
    void PollSummary();
    void PollVerify();
    void ShowSummary();
    void ShowEmpty(const QString& text);
    void ShowSource();
    void EngineSelected();
    void UpdateButtons();
    bool WriteFile(const QString& caption, const QString& suggested, const QString& filter,
                   const std::string& bytes);
    void Message(const QString& text);

    LoadedLogFn currentLog_;
    InsightSettings settings_;
    bool useFiles_ = false;
    QStringList files_;

    InsightData data_;
    EngineTableModel* engineModel_;
    PagesModel* pagesModel_;
    IpModel* ipModel_;
    std::unique_ptr<SummaryJob> summaryJob_;
    std::unique_ptr<VerifyJob> verifyJob_;
    // Stopped verifications still writing their verdicts to the cache; dropped once idle.
    std::vector<std::unique_ptr<VerifyJob>> retiring_;
    VerifyStats verifyStats_;
    QTimer* poll_;

    QRadioButton* currentButton_;
    QRadioButton* filesButton_;
    QLabel* sourceLabel_;
    QPushButton* addFilesButton_;
    QPushButton* addFolderButton_;
    QComboBox* offsetCombo_;
    QPushButton* settingsButton_;
    QLabel* info_;
    QLabel* errors_;
    QProgressBar* summaryProgress_;
    QSplitter* splitter_;
    QSplitter* lowerSplitter_;
    QWidget* chartPane_;         // holds the chart once it is made
    QVBoxLayout* engineLayout_;  // the engine table goes above the verification row
    QWidget* tabsPane_;          // holds the page and address tabs once they are made
    CrawlChart* chart_ = nullptr;
    bool stepsScheduled_ = false;
    struct ChartContent {
        CrawlBuckets buckets;
        QString emptyText;
    };
    std::optional<ChartContent> pendingChart_;  // not yet in the chart
    InsightTable* engineTable_ = nullptr;
    QPushButton* verifyButton_;
    QProgressBar* verifyProgress_;
    QPushButton* cancelVerifyButton_;
    QLabel* verifyLabel_;
    QTabWidget* tabs_ = nullptr;
    InsightTable* pagesTable_ = nullptr;
    InsightTable* ipTable_ = nullptr;
    QPushButton* csvButton_;
    QMenu* csvMenu_;
    QPushButton* pngButton_;
    QPushButton* fakeListButton_;
    QPushButton* iisButton_;
};

}  // namespace kestrova::insight
