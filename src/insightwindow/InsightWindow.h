#pragma once
// The crawler-insight window (蜘蛛分析): how often each engine crawls the site, what it gets, and
// which of its visits are fake. It summarises the log loaded in the main window (the text the
// main window holds, no second read) or files the user adds, on a thread of its own, shows the
// hits over time in a chart and per engine in tables, verifies the crawlers' addresses in the
// background and exports tables, deny lists and the chart.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "CrawlBuckets.h"
#include "InsightController.h"
#include "InsightLayout.h"
#include "InsightPeriod.h"

namespace kestrova::insight {

struct AddressList;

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
    void AddFolder();                         // its IIS logs and archives, through the seam
    void RemoveSelectedFiles();               // those selected in the file list
    void ClearFiles();                        // back to the loaded log
    void UseHistory();                        // the crawl history (the store in 设置…)
    // 导入历史…: files and archives, or a folder's, through the seams, into the store on a
    // thread of its own; the result per source in a list at the end.
    void ImportHistory(bool folder);
    void CancelImport();
    // 日期: a preset (Custom: the 从/到 dates), or days of one's own (Custom).
    void SetPreset(RangePreset preset);
    void SetDates(const QDate& from, const QDate& to);
    // 对比上一周期 (only with a range).
    void SetCompare(bool compare);
    void SetOffset(int minutes);
    void OpenSettings();

    void StartVerification();
    void CancelVerification();
    // 更新地址段: downloads the published ranges (only here, never by a verification), then
    // tells per row what was stored or kept.
    void UpdateRanges();
    void CancelRangesUpdate();
    // 类别: one category of crawlers (none: all) in the engine table and the chart.
    void SetCategory(std::optional<Category> category);

    enum class Table { Engines, Pages, Ips, StatusCodes, Directories };
    void ExportCsv(Table table);
    void ExportFakeList();
    void ExportIisRestrictions();
    void ExportChart();

    // For tests and the screenshot: state of the work and the parts of the window.
    InsightController& controller() const { return *controller_; }
    bool Summarising() const { return controller_->Summarising(); }
    bool Verifying() const { return controller_->Verifying(); }
    bool UpdatingRanges() const { return controller_->UpdatingRanges(); }
    const InsightData& data() const { return controller_->data(); }
    const VerifyStats& LastVerifyStats() const { return controller_->LastVerifyStats(); }
    QString InfoText() const;
    QString ErrorsText() const;
    QString SourceText() const;  // the line under the source row
    QString VerifyText() const;
    bool VerifyTextIsError() const;  // shown in red
    // The window is built in three passes of the event loop, so that none of them stops it for
    // long: the frame with its buttons and labels, then (after its first paint) the tables,
    // then the chart (Qt Charts' first use is the costliest part). A summary fills the tables at
    // once and the chart two passes later. Asking for a part before its pass makes (and fills)
    // it at once.
    CrawlChart* chart();
    bool HasChart() const { return ui_.chart != nullptr; }
    bool HasTables() const { return ui_.engineTable != nullptr; }
    InsightTable* engineTable();
    InsightTable* pagesTable();
    InsightTable* ipTable();
    InsightTable* pageChangesTable();
    InsightTable* statusTable();
    InsightTable* directoryTable();
    InsightTable* urlTable();
    // URL 清单: a sitemap or a list file through the open seam, against the source's crawl for
    // the crawler chosen in the tab; which of the three lists is shown.
    void ChooseUrlList(bool sitemap);
    void SetUrlEngine(std::optional<std::size_t> row);
    void SetUrlList(UrlCrawlModel::List list);
    void ExportUrlCsv();
    // 站点: one site (none: 全部站点).
    void SetSite(const std::optional<std::string>& site);
    void SetDirectoryLevel(int level);
    // The pages table shown in 页面: the page changes while comparing.
    bool ShowingPageChanges() const;
    void SetPageFilter(PageChangesModel::Filter filter);
    const InsightParts& parts() const { return ui_; }
    QTabWidget* detailTabs();
    QListView* fileList() const { return ui_.fileList; }
    void SelectEngine(std::size_t engine);

  signals:
    void SummaryDone();
    void VerificationDone();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void Connect();
    void EnsureTables();
    void EnsureChart();
    // Runs `step` `passes` passes of the event loop from now (each pass paints what the last
    // one added).
    void Later(int passes, std::function<void()> step);
    // Shows `buckets` (or `emptyText`) in the chart two passes later, or when the chart is made.
    void ShowChart(const CrawlBuckets& buckets, const QString& emptyText,
                   const std::optional<CrawlBuckets>& previous = std::nullopt);
    void ShowPendingChart();

    // What the controller tells.
    void SummaryStarted(bool running);
    void SummaryProgress(int permille, const QString& format);
    void SummaryFinished(const QStringList& errors, const QStringList& skipped);
    void VerificationStarted(int total);
    void VerificationFinished(const QStringList& notes, bool complete);
    void LateWarnings(const QStringList& warnings);
    void VerifyWarnings(const QStringList& warnings);
    void RangesUpdateStarted(int count);
    void RangesUpdateFinished(const QStringList& lines, bool allUpdated);
    void ShowSummaryChart();
    void ImportStarted(int files);
    void ImportFinished(const QStringList& lines, const QString& error, bool cancelled);
    void ConnectPeriod();  // the date row, the comparison, the history and its import
    // The Δ columns and 页面's page changes while comparing; the comparison box's state.
    void ShowComparisonParts();
    void ShowPageChangeCounts();
    void ConnectWhere();    // the 状态码 and 目录 tabs, the site chooser (once the tables are made)
    void ShowSites();       // the sites of the summary in the chooser
    void ShowWhereNotes();  // the notes above 状态码 and 目录 for the engine shown
    void ConnectUrls();     // URL 清单 (once the tables are made)
    void UrlCrawlStarted();
    void UrlCrawlFinished(const QString& error, const QStringList& fileErrors);

    void FilesChosen();
    void ShowSource();
    void EngineSelected();
    void UpdateButtons();
    // Asks where and writes `bytes` there (a big file off the GUI thread, any error told
    // later); false when cancelled or not written.
    bool WriteFile(const QString& caption, const QString& suggested, const QString& filter, std::string bytes);
    void Message(const QString& text);
    // Says so when the last verification got no DNS answer at all (no deny list then).
    bool NoDnsAnswer();
    // A deny list: `make` gives it and whether it lists an address, from the fake verdicts (on
    // a thread of its own for many), then it is saved where the dialog says.
    void SaveDenyList(std::function<std::pair<AddressList, bool>(const std::vector<VerifyResult>&)> make,
                      const QString& caption, const QString& suggested, const QString& filter);

    InsightController* controller_;
    InsightParts ui_;
    bool stepsScheduled_ = false;
    struct ChartContent {
        CrawlBuckets buckets;
        QString emptyText;
        std::optional<CrawlBuckets> previous;
    };
    std::optional<ChartContent> pendingChart_;  // not yet in the chart
};

}  // namespace kestrova::insight
