#pragma once
// The insight window's work, without a widget: the source (the loaded log or files added), the
// settings, the category shown, the summary, the verification and the ranges update each on a
// job thread of its own, drained by a 30 ms timer so the event loop keeps running, the data the tables read (the summary and the
// verdicts so far) and the three models over it. The window shows what the signals tell it;
// a test drives the controller with no window at all.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CrawlBuckets.h"
#include "HistoryJobs.h"
#include "InsightModels.h"
#include "InsightSettings.h"
#include "PageChangesModel.h"
#include "UrlCrawlModel.h"
#include "WhereModels.h"
#include "Verifier.h"

class QTimer;

namespace kestrova::insight {

class HistorySummaryJob;
class ImportJob;
class RangesJob;
class UrlCrawlJob;
class SummaryJob;
class VerifyJob;

// The log the main window holds: its text (kept alive by `owner` for as long as a pass reads
// it), the header lines its load dropped, and the file's name (its path). No owner: no log
// loaded. `cutAtNul`: the load ended the text at a NUL with more bytes after it.
struct LoadedLog {
    std::shared_ptr<const void> owner;
    std::string_view text;
    std::string header;
    QString fileName;
    bool cutAtNul = false;
};
using LoadedLogFn = std::function<LoadedLog()>;

class InsightController : public QObject {
    Q_OBJECT
  public:
    InsightController(LoadedLogFn currentLog, InsightSettings settings, QObject* parent = nullptr);
    // Stops the work; a cancelled verification still writing its cache is waited for.
    ~InsightController() override;

    // The source: the loaded log, files (none: the loaded log), or the crawl history (the
    // store of settings().HistoryPath()). Each starts a summary.
    void UseCurrentLog();
    void UseFiles(const QStringList& paths);
    void UseHistory();
    // The IIS logs and archives of `folder` and its subfolders into `found`; what is wrong
    // (unreadable, none there) otherwise.
    static std::optional<QString> FolderFiles(const QString& folder, QStringList& found);
    bool UsingFiles() const { return useFiles_; }
    bool UsingHistory() const { return useHistory_; }
    const QStringList& Files() const { return files_; }
    LoadedLog CurrentLog() const;
    // The loaded log was cut at a NUL: the summary reads its whole file from disk instead, as
    // for files added (the cut text is never summarised).
    bool CurrentLogFromDisk() const { return !useFiles_ && currentFromDisk_; }
    // The main window's log changed: a pass over the old text is cancelled at once and, while
    // the source is the loaded log, the new one summarised.
    void LogChanged();

    const InsightSettings& settings() const { return settings_; }
    // Keeps and saves `settings`; a new time offset summarises again.
    void SetSettings(const InsightSettings& settings);

    // The days summarised (none: all), at the settings' offset, for every source; and whether
    // the period of the same length before them is summarised too (only with a range). Each
    // change summarises again.
    void SetRange(std::optional<DateRange> range);
    const std::optional<DateRange>& range() const { return range_; }
    void SetCompare(bool compare);
    bool Comparing() const { return compare_ && range_.has_value(); }
    // The options a summary of the source runs with (the range included); those of the period
    // before.
    SummaryOptions Options() const;
    std::optional<SummaryOptions> PreviousOptions() const;
    // The summary line of data().summary: the range, the span, records, hits, malformed, and
    // what the reading left out.
    QString SummaryLine() const;
    // What the chart says when it has no line.
    QString ChartEmptyText() const;

    // Summarises the source again (cancelling a pass and a verification that run).
    void StartSummary();
    // Verifies the addresses of the summary with the settings' DNS server and ranges files;
    // what is wrong with them when it cannot start. Nothing happens without a summary or while
    // a verification runs.
    std::optional<QString> StartVerification();
    void CancelVerification();
    // Ends the summary pass (waiting for its thread: no job holds the text afterwards) and
    // cancels the verification, which goes on writing what it found to the cache.
    void StopWork();

    bool Summarising() const { return summaryJob_ || previousJob_ || historyJob_ || arrived_ || historyWaiting_; }
    // Jobs over the crawl history left to end when their source was left (a store query is
    // not stopped halfway); their results are dropped.
    std::size_t StoreJobsEnding() const { return retiredStoreJobs_.size(); }
    bool Verifying() const { return verifyJob_ != nullptr; }
    const InsightData& data() const { return data_; }
    const VerifyStats& LastVerifyStats() const { return verifyStats_; }

    EngineTableModel* engineModel() const { return engineModel_.get(); }
    PagesModel* pagesModel() const { return pagesModel_.get(); }
    IpModel* ipModel() const { return ipModel_.get(); }
    // The pages of this period and the one before, gained and lost (while comparing).
    PageChangesModel* pageChangesModel() const { return pageChangesModel_.get(); }
    // Where the engine shown crawls: its status codes and its directories.
    StatusCodesModel* statusModel() const { return statusModel_.get(); }
    DirectoriesModel* directoriesModel() const { return directoriesModel_.get(); }
    // One site of the logs (none: all), for every source and period; summarises again. The
    // sites to choose from are those of data().summary->sites (all of them, whatever is chosen).
    void SetSite(std::optional<std::string> site);
    const std::optional<std::string>& site() const { return site_; }
    // The pages and addresses tables show catalogue row `engine`, or nothing for -1.
    void ShowEngine(int engine);

    // Shows one category of crawlers (none: all) in the engine table and the chart.
    void SetCategory(std::optional<Category> category);
    std::optional<Category> category() const { return engineModel_->category(); }
    // The chart's lines of the summary: the crawlers of the category shown with dated hits.
    // While comparing, over every bucket of the range, and the period before's lines
    // (PreviousChartBuckets) over the same number of buckets, for the same crawlers.
    CrawlBuckets ChartBuckets() const;
    std::optional<CrawlBuckets> PreviousChartBuckets() const;

    // Imports `paths` (logs, folders' logs, archives) into the crawl history on a thread of its
    // own; what is wrong when it cannot start. A summary of the history follows when it is shown.
    std::optional<QString> StartImport(const QStringList& paths);

    // The URL list against the crawl of the source over the range: a sitemap (or an index) or a
    // list file, for catalogue row `row` (none: every crawler), on a thread of its own. It runs
    // again for each new summary of the source while a list is chosen.
    void StartUrlCrawl(const QString& listPath, bool sitemap, std::optional<std::size_t> row);
    void CancelUrlCrawl();
    bool UrlCrawling() const { return urlJob_ != nullptr || urlWaiting_; }
    const QString& UrlListPath() const { return urlListPath_; }
    bool UrlListIsSitemap() const { return urlSitemap_; }
    // The three lists, shown by urlModel(); null before a list is read. What was read, counted.
    std::shared_ptr<const UrlCrawl> urlCrawl() const { return urlCrawl_; }
    QString UrlCrawlText() const;
    UrlCrawlModel* urlModel() const { return urlModel_.get(); }
    void CancelImport();
    bool Importing() const { return importJob_ != nullptr || importWaiting_.has_value(); }
    // The crawl history as the window names it: its file, or its ClickHouse address as checked
    // (never with a password).
    QString HistoryShown() const;

    // Downloads the operators' published ranges into the ranges store (RangesStore's
    // directory) on a thread of its own: only when asked, never by a verification. What is
    // wrong when it cannot start. For tests, KESTROVA_RANGES_BASE_URL and KESTROVA_CA_FILE are
    // read as kestrova-cli reads them.
    std::optional<QString> StartRangesUpdate();
    void CancelRangesUpdate();
    bool UpdatingRanges() const { return rangesJob_ != nullptr; }

  signals:
    // A summary starts: `running` a pass over the source, or not (no log loaded: no summary).
    void SummaryStarted(bool running);
    // Of the pass: per mille of the work and the progress bar's format ("文件 2 / 3", "%p%").
    void SummaryProgress(int permille, const QString& format);
    // data().summary is the new one; the files that could not be read (or were cut short), one
    // line each; the archive members skipped as not logs.
    void SummaryDone(const QStringList& errors, const QStringList& skipped = {});
    void VerificationStarted(int total);
    void VerifyProgress(int done);
    // The verification ended: its notes, one a line; `complete` when it was neither cancelled
    // nor stopped by DNS.
    void VerificationDone(const QStringList& notes, bool complete);
    // Warnings of cancelled verifications that wrote their verdicts since.
    void LateWarnings(const QStringList& warnings);
    // What a verification starts with besides its progress: ranges files that are old or
    // cannot be used (they are in its notes at the end as well).
    void VerifyWarnings(const QStringList& warnings);
    void RangesUpdateStarted(int count);
    // Of the ranges update: per mille of the work, and what is being fetched.
    void RangesProgress(int permille, const QString& text);
    // One line per source: updated with its prefix count, or kept what was stored and why.
    // `allUpdated` when every source was stored.
    void RangesUpdateDone(const QStringList& lines, bool allUpdated);
    void UrlCrawlStarted();
    void UrlCrawlProgress(int permille);
    // urlCrawl() is the new one (null when `error` says why: the list or the store); the logs
    // that could not be read.
    void UrlCrawlDone(const QString& error, const QStringList& fileErrors);
    void ImportStarted(int files);
    // Of the import: per mille of the work and the file being read.
    void ImportProgress(int permille, const QString& text);
    // One line per source: 新增 / 增长 / 已导入 / 跳过 / 失败 with its visits or message; the
    // store's error when it failed as a whole; `cancelled`.
    void ImportDone(const QStringList& lines, const QString& error, bool cancelled);

  private:
    // How the jobs open the crawl history: at once for a file or a known password; nothing
    // while the password is read from the secret store or asked (StorePasswords::Ready, then
    // PasswordReady starts what waits for it).
    std::optional<StoreAccess> HistoryAccess();
    void PasswordReady(const QString& address);
    void StartHistoryJob();
    void StartImportJob(std::vector<std::string> files);
    void Retire(std::unique_ptr<VerifyJob> job);
    void DropIdleJobs();
    void Poll();
    void PollSummary();
    void PollVerify();
    void PollRanges();
    void PollHistory();
    void PollImport();
    void PollUrls();
    void SummaryArrived(std::shared_ptr<const Summary> summary, std::shared_ptr<const Summary> previous,
                        QStringList errors, const QStringList& skipped);
    void PollOrdering();
    void VerdictsChanged();
    void VerdictsAdded(const std::vector<VerifyResult>& fresh);  // only their rows
    QStringList VerifyNotes(VerifyJob& job) const;
    // Which source a summary is of: the files, or the loaded text by its address.
    QString SourceKey(const LoadedLog& log) const;
    void RestoreVerdicts();

    LoadedLogFn currentLog_;
    InsightSettings settings_;
    bool useFiles_ = false;
    bool useHistory_ = false;
    std::optional<DateRange> range_;
    bool compare_ = false;
    std::optional<std::string> site_;
    bool currentFromDisk_ = false;
    QStringList files_;

    InsightData data_;
    // The verdicts found for the sources shown before (by SourceKey), put back when the
    // source is shown again; the source of data_ now.
    std::map<QString, VerdictBook> earlierVerdicts_;
    QString sourceKey_;
    // After data_: they go before it does.
    std::unique_ptr<EngineTableModel> engineModel_;
    std::unique_ptr<PagesModel> pagesModel_;
    std::unique_ptr<IpModel> ipModel_;
    std::unique_ptr<PageChangesModel> pageChangesModel_;
    std::unique_ptr<StatusCodesModel> statusModel_;
    std::unique_ptr<DirectoriesModel> directoriesModel_;
    std::unique_ptr<SummaryJob> summaryJob_;
    std::unique_ptr<SummaryJob> previousJob_;  // the period before, beside summaryJob_
    std::unique_ptr<HistorySummaryJob> historyJob_;
    // Waiting for the history's password: the summary, the files of the import, the URL list.
    bool historyWaiting_ = false;
    std::optional<std::vector<std::string>> importWaiting_;
    bool urlWaiting_ = false;
    std::unique_ptr<ImportJob> importJob_;
    std::unique_ptr<UrlCrawlJob> urlJob_;
    QString urlListPath_;
    bool urlSitemap_ = true;
    std::optional<std::size_t> urlRow_;
    std::shared_ptr<const UrlCrawl> urlCrawl_;
    std::optional<UrlList> urlList_;
    std::unique_ptr<UrlCrawlModel> urlModel_;
    // A finished summary (and the period before) waiting for its address orders, which are
    // made on a thread of their own before it is shown.
    struct Arrived {
        std::shared_ptr<const Summary> summary, previous;
        QStringList errors, skipped;
    };
    std::optional<Arrived> arrived_;
    std::future<std::shared_ptr<const SummaryOrders>> ordering_;
    std::unique_ptr<VerifyJob> verifyJob_;
    std::unique_ptr<RangesJob> rangesJob_;
    QStringList startWarnings_;  // of the verification running
    // Stopped verifications still writing their verdicts to the cache; dropped once idle.
    std::vector<std::unique_ptr<VerifyJob>> retiring_;
    // Jobs over the crawl history left to end (their store query cannot be stopped); dropped
    // once finished, waited for when the controller goes.
    std::vector<std::variant<std::unique_ptr<HistorySummaryJob>, std::unique_ptr<UrlCrawlJob>>> retiredStoreJobs_;
    VerifyStats verifyStats_;
    QTimer* poll_;
};

}  // namespace kestrova::insight
