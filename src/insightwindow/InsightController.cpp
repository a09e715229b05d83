// The insight window's background work: the summary pass (over the loaded log or the added
// files) and the verification, each on a job thread of its own, drained by a 30 ms timer; the
// results go into the data the models read as they come.

#include "InsightController.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <array>
#include <chrono>
#include <ctime>
#include <limits>
#include <variant>

#include "Format.h"
#include "HistoryJobs.h"
#include "LogFolder.h"
#include "InsightPeriod.h"
#include "RangesJob.h"
#include "UrlCrawlJob.h"
#include "StorePassword.h"
#include "SummaryJob.h"
#include "VerifyJob.h"
#include "VerifySettings.h"

namespace kestrova::insight {
namespace {

std::optional<std::string> Given(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<std::string>(U(text));
}

// A store's error as the window tells it: what a server's usual failure means, in Chinese,
// before the library's message (which names the store, never with its password).
QString StoreErrorText(const std::string& what, StoreError::Kind kind) {
    QString lead;
    switch (kind) {
        case StoreError::Kind::Unreachable: lead = QStringLiteral("连接不上服务器"); break;
        case StoreError::Kind::Refused:
            lead = QStringLiteral("服务器拒绝了该用户：密码不对或没有这个用户（在“设置…”中用“密码…”重新输入）");
            break;
        case StoreError::Kind::NoDatabase: lead = QStringLiteral("服务器上没有这个数据库"); break;
        case StoreError::Kind::NoHistory:
        case StoreError::Kind::Other: return Q(what);
    }
    return lead + QStringLiteral("（") + Q(what) + QStringLiteral("）");
}

}  // namespace

InsightController::InsightController(LoadedLogFn currentLog, InsightSettings settings, QObject* parent)
    : QObject(parent),
      currentLog_(std::move(currentLog)),
      settings_(std::move(settings)),
      engineModel_(std::make_unique<EngineTableModel>(data_)),
      pagesModel_(std::make_unique<PagesModel>(data_)),
      ipModel_(std::make_unique<IpModel>(data_)),
      pageChangesModel_(std::make_unique<PageChangesModel>(data_)),
      statusModel_(std::make_unique<StatusCodesModel>(data_)),
      directoriesModel_(std::make_unique<DirectoriesModel>(data_)),
      urlModel_(std::make_unique<UrlCrawlModel>()),
      poll_(new QTimer(this)) {
    poll_->setInterval(30);
    connect(poll_, &QTimer::timeout, this, &InsightController::Poll);
    connect(&StorePasswords::Instance(), &StorePasswords::Ready, this, &InsightController::PasswordReady);
}

InsightController::~InsightController() { StopWork(); }

LoadedLog InsightController::CurrentLog() const { return currentLog_ ? currentLog_() : LoadedLog{}; }

void InsightController::LogChanged() {
    if (!useFiles_ && !useHistory_) StartSummary();
}

void InsightController::UseCurrentLog() {
    useFiles_ = useHistory_ = false;
    StartSummary();
}

void InsightController::UseFiles(const QStringList& paths) {
    files_ = paths;
    useFiles_ = !files_.isEmpty();
    useHistory_ = false;
    StartSummary();
}

void InsightController::UseHistory() {
    useFiles_ = false;
    useHistory_ = true;
    StartSummary();
}

std::optional<QString> InsightController::FolderFiles(const QString& folder, QStringList& found) {
    try {
        for (const std::string& path : IisLogFilesOf(U(folder))) found << Q(path);
    } catch (const std::exception& error) {
        return QStringLiteral("无法读取文件夹：") + QString::fromUtf8(error.what());
    }
    if (found.isEmpty())
        return QStringLiteral("文件夹中没有 IIS 日志文件或压缩包：") + QDir::toNativeSeparators(folder);
    return std::nullopt;
}

void InsightController::SetRange(std::optional<DateRange> range) {
    if (range == range_) return;
    range_ = range;
    StartSummary();
}

void InsightController::SetSite(std::optional<std::string> site) {
    if (site == site_) return;
    site_ = std::move(site);
    StartSummary();
}

void InsightController::SetCompare(bool compare) {
    if (compare == compare_) return;
    compare_ = compare;
    if (range_) StartSummary();
}

SummaryOptions InsightController::Options() const {
    SummaryOptions options;
    options.tzOffsetMinutes = settings_.tzMinutes;
    // Every page while comparing, so that the pages gained and lost are told exactly.
    options.topUrlCount = Comparing() ? std::numeric_limits<std::size_t>::max() : 100;
    options.range = range_;
    options.site = site_;
    return options;
}

std::optional<SummaryOptions> InsightController::PreviousOptions() const {
    if (!Comparing()) return std::nullopt;
    SummaryOptions options = Options();
    options.range = PeriodBefore(*range_);
    return options;
}

void InsightController::SetSettings(const InsightSettings& settings) {
    const bool newOffset = settings.tzMinutes != settings_.tzMinutes ||
                           (useHistory_ && settings.HistoryPath() != settings_.HistoryPath());
    if (settings.dnsServer != settings_.dnsServer || settings.googleRanges != settings_.googleRanges ||
        settings.bingRanges != settings_.bingRanges)
        earlierVerdicts_.clear();
    // An import waiting for the old store's password is not sent to another store.
    const bool otherStore = settings.HistoryPath() != settings_.HistoryPath();
    settings_ = settings;
    settings_.Save();
    if (otherStore && importWaiting_) CancelImport();
    if (newOffset) StartSummary();
}

void InsightController::StopWork() {
    // Destroying a summary job cancels it and waits for its thread: from here on no job holds
    // the text. A verification holds copies of the addresses only; it is cancelled and left to
    // write what it found to the cache.
    summaryJob_.reset();
    previousJob_.reset();
    if (ordering_.valid()) ordering_.wait();
    ordering_ = {};
    arrived_.reset();
    if (verifyJob_) {
        verifyJob_->Cancel();
        Retire(std::move(verifyJob_));
    }
    // A query of the crawl history cannot be stopped halfway: its job is left to end on its own
    // thread (it holds no text), so that the window does not wait for it.
    if (historyJob_ && !historyJob_->Finished()) retiredStoreJobs_.push_back(std::move(historyJob_));
    historyJob_.reset();
    historyWaiting_ = urlWaiting_ = false;
    if (urlJob_) {
        urlJob_->Cancel();
        if (urlJob_->ReadsStore() && !urlJob_->Finished()) retiredStoreJobs_.push_back(std::move(urlJob_));
        urlJob_.reset();  // a job over the text stops at its next progress check
    }
    if (retiring_.empty() && retiredStoreJobs_.empty() && !rangesJob_ && !importJob_) poll_->stop();
}

void InsightController::Retire(std::unique_ptr<VerifyJob> job) {
    if (!job->Idle()) retiring_.push_back(std::move(job));
}

void InsightController::DropIdleJobs() {
    QStringList warnings;  // of writing a cancelled run's verdicts
    std::erase_if(retiring_, [&](const std::unique_ptr<VerifyJob>& job) {
        if (!job->Idle()) return false;
        for (const std::string& warning : job->TakeWarnings()) warnings << Q(warning);
        return true;
    });
    if (!warnings.isEmpty() && !verifyJob_) emit LateWarnings(warnings);
    std::erase_if(retiredStoreJobs_, [](const std::variant<std::unique_ptr<HistorySummaryJob>, std::unique_ptr<UrlCrawlJob>>& job) {
        return std::visit([](const auto& j) { return j->Finished(); }, job);
    });
}

QString InsightController::SourceKey(const LoadedLog& log) const {
    if (useHistory_) return QStringLiteral("history\n") + settings_.HistoryPath();
    if (useFiles_) return QStringLiteral("files\n") + files_.join(QLatin1Char('\n'));
    return QStringLiteral("log\n%1\n").arg(quintptr(log.owner.get())) + log.fileName;
}

void InsightController::StartSummary() {
    StopWork();
    // Kept for a return to this source (a few sources at most).
    if (!data_.verdicts.empty() && !sourceKey_.isEmpty()) {
        if (earlierVerdicts_.size() >= 8) earlierVerdicts_.clear();
        earlierVerdicts_[sourceKey_] = data_.verdicts;
    }
    data_.verdicts.Clear();
    ipModel_->VerdictsChanged();
    const SummaryOptions options = Options();
    const std::optional<SummaryOptions> previous = PreviousOptions();
    if (useHistory_) {
        sourceKey_ = SourceKey({});
        StartHistoryJob();
    } else if (useFiles_) {
        sourceKey_ = SourceKey({});
        std::vector<std::string> paths;
        for (const QString& path : files_) paths.push_back(U(path));
        if (previous) previousJob_ = SummaryJob::ForFiles(paths, *previous);
        summaryJob_ = SummaryJob::ForFiles(std::move(paths), options);
    } else {
        LoadedLog log = CurrentLog();
        sourceKey_ = log.owner ? SourceKey(log) : QString();
        currentFromDisk_ = log.owner && log.cutAtNul;
        if (!log.owner) {
            data_.summary.reset();
            data_.previous.reset();
            urlCrawl_.reset();
            urlModel_->SetCrawl(nullptr);
            data_.orders.reset();
            engineModel_->SummaryChanged();
            ShowEngine(-1);
            emit SummaryStarted(false);
            return;
        }
        // Cut at a NUL: the whole file, read as files added are (a NUL ends only its line),
        // never the cut text.
        if (currentFromDisk_) {
            if (previous) previousJob_ = SummaryJob::ForFiles({U(log.fileName)}, *previous);
            summaryJob_ = SummaryJob::ForFiles({U(log.fileName)}, options);
        } else {
            if (previous) previousJob_ = SummaryJob::ForText(log.owner, log.text, log.header, *previous);
            summaryJob_ = SummaryJob::ForText(std::move(log.owner), log.text, std::move(log.header), options);
        }
    }
    emit SummaryStarted(true);
    poll_->start();
    if (!urlListPath_.isEmpty()) StartUrlCrawl(urlListPath_, urlSitemap_, urlRow_);
}

QString InsightController::HistoryShown() const {
    const QString path = settings_.HistoryPath();
    if (!IsClickHouseAddress(U(path))) return QDir::toNativeSeparators(path);
    try {
        return Q(ClickHouseAddressShown(U(path)));
    } catch (const StoreError&) {
        return QStringLiteral("（无效的 ClickHouse 地址）");  // the text might hold a password
    }
}

std::optional<StoreAccess> InsightController::HistoryAccess() {
    StoreAccess access;
    access.address = U(settings_.HistoryPath());
    if (!IsClickHouseAddress(access.address)) return access;
    const QString shown = HistoryShown();
    StorePasswords& passwords = StorePasswords::Instance();
    if (!shown.startsWith(QLatin1String("clickhouse"))) return access;  // the job tells what is wrong
    if (passwords.Refused(shown)) {
        access.refused = "没有输入密码（在“设置…”中用“密码…”输入）";
        return access;
    }
    const std::optional<QString> password = passwords.Get(shown, qobject_cast<QWidget*>(parent()));
    if (!password) return std::nullopt;
    access.clickhouse.password = U(*password);
    return access;
}

void InsightController::PasswordReady(const QString& address) {
    if (address != HistoryShown()) return;
    if (historyWaiting_) {
        historyWaiting_ = false;
        StartHistoryJob();
    }
    if (importWaiting_) StartImportJob(*std::exchange(importWaiting_, std::nullopt));
    if (urlWaiting_) {
        urlWaiting_ = false;
        StartUrlCrawl(urlListPath_, urlSitemap_, urlRow_);
    }
}

void InsightController::StartHistoryJob() {
    historyWaiting_ = true;  // before HistoryAccess: the secret store may answer at once
    std::optional<StoreAccess> access = HistoryAccess();
    if (!access || !historyWaiting_) return;
    historyWaiting_ = false;
    historyJob_ = std::make_unique<HistorySummaryJob>(std::move(*access), Options(), PreviousOptions());
    poll_->start();
}

void InsightController::ShowEngine(int engine) {
    pagesModel_->ShowEngine(engine);
    pageChangesModel_->ShowEngine(engine);
    statusModel_->ShowEngine(engine);
    directoriesModel_->ShowEngine(engine);
    ipModel_->ShowEngine(engine);
}

void InsightController::Poll() {
    if (summaryJob_) PollSummary();
    if (historyJob_) PollHistory();
    if (historyWaiting_) emit SummaryProgress(0, QStringLiteral("正在等待历史记录的密码…"));
    if (arrived_) PollOrdering();
    if (verifyJob_) PollVerify();
    if (rangesJob_) PollRanges();
    if (importJob_) PollImport();
    if (urlJob_) PollUrls();
    DropIdleJobs();
    if (!Summarising() && !verifyJob_ && !rangesJob_ && !importJob_ && !urlJob_ && retiring_.empty() &&
        retiredStoreJobs_.empty())
        poll_->stop();
}

void InsightController::PollSummary() {
    // Two passes while comparing: the progress is their mean.
    const auto fraction = [](const SummaryJob& job) {
        const SummaryJob::Progress p = job.progress();
        if (job.Finished()) return 1.0;
        if (p.fileCount == 0) return 0.0;
        const double file = p.totalBytes > 0 ? double(p.doneBytes) / double(p.totalBytes) : 0.0;
        return (double(p.fileIndex) + file) / double(p.fileCount);
    };
    const SummaryJob::Progress p = summaryJob_->progress();
    const double done = previousJob_ ? (fraction(*summaryJob_) + fraction(*previousJob_)) / 2 : fraction(*summaryJob_);
    if (p.fileCount > 0)
        emit SummaryProgress(int(1000.0 * done),
                             p.fileCount > 1 ? QStringLiteral("文件 %1 / %2").arg(p.fileIndex + 1).arg(p.fileCount)
                                             : QStringLiteral("%p%"));
    if (!summaryJob_->Finished() || (previousJob_ && !previousJob_->Finished())) return;
    QStringList errors, skipped;
    const auto take = [&](std::unique_ptr<SummaryJob>& job) {
        std::shared_ptr<const Summary> summary;
        if (!job) return summary;
        summary = std::make_shared<Summary>(job->TakeSummary());
        // The period before reads the same files: each error is told once.
        for (const SummaryJob::FileError& e : job->Errors()) {
            const QString line = Q(e.path) + QStringLiteral("：") + Q(e.message);
            if (!errors.contains(line)) errors << line;
        }
        for (const SummaryJob::FileError& e : job->Notes())
            if (!skipped.contains(Q(e.path))) skipped << Q(e.path);
        job.reset();
        return summary;
    };
    std::shared_ptr<const Summary> summary = take(summaryJob_);
    std::shared_ptr<const Summary> previous = take(previousJob_);
    SummaryArrived(std::move(summary), std::move(previous), errors, skipped);
}

void InsightController::PollHistory() {
    emit SummaryProgress(0, QStringLiteral("正在读取历史记录…"));
    if (!historyJob_->Finished()) return;
    std::unique_ptr<HistorySummaryJob> job = std::move(historyJob_);
    std::optional<Summary> summary = job->TakeSummary();
    std::optional<Summary> previous = job->TakePrevious();
    const QString path = HistoryShown();
    QStringList errors;
    if (!summary) {
        // No store yet (no file; a ClickHouse database without its tables), or one that
        // cannot be read: an empty summary, and what to do.
        const bool clickhouse = IsClickHouseAddress(U(settings_.HistoryPath()));
        const bool none = clickhouse ? job->ErrorKind() == StoreError::Kind::NoHistory
                                     : !QFileInfo::exists(settings_.HistoryPath());
        errors << (!none
                       ? QStringLiteral("无法读取历史记录 %1：%2").arg(path, StoreErrorText(job->Error(), job->ErrorKind()))
                       : QStringLiteral("还没有历史记录（%1）：用“导入历史…”导入日志后在这里查看。").arg(path));
        summary.emplace(Summarizer(Options()).Finish());
        summary->files = 0;
        if (PreviousOptions()) previous.emplace(Summarizer(*PreviousOptions()).Finish());
    }
    SummaryArrived(std::make_shared<Summary>(std::move(*summary)),
                   previous ? std::make_shared<Summary>(std::move(*previous)) : nullptr, errors, {});
}

void InsightController::SummaryArrived(std::shared_ptr<const Summary> summary, std::shared_ptr<const Summary> previous,
                                       QStringList errors, const QStringList& skipped) {
    for (const NotALog& n : summary->notLogs)
        errors << (n.name.empty() ? QStringLiteral("当前日志") : Q(n.name)) +
                      QStringLiteral("：不像 IIS 日志（%1 行中只有 %2 行是指令或相符的记录，未计入记录数）")
                          .arg(Thousands(n.lines), Thousands(n.logLines));
    Arrived& arrived = arrived_.emplace(Arrived{std::move(summary), std::move(previous), std::move(errors), skipped});
    ordering_ = std::async(std::launch::async, [summary = arrived.summary] {
        return std::make_shared<const SummaryOrders>(OrdersOf(*summary));
    });
}

void InsightController::PollOrdering() {
    if (ordering_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    data_.orders = ordering_.get();
    Arrived arrived = std::move(*arrived_);
    arrived_.reset();
    data_.summary = std::move(arrived.summary);
    data_.previous = std::move(arrived.previous);
    // Their rows point into the summaries replaced; the engine shown is chosen again.
    pageChangesModel_->ShowEngine(-1);
    statusModel_->ShowEngine(-1);
    directoriesModel_->ShowEngine(-1);
    RestoreVerdicts();
    engineModel_->SummaryChanged();
    emit SummaryDone(arrived.errors, arrived.skipped);
}

void InsightController::RestoreVerdicts() {
    const auto earlier = earlierVerdicts_.find(sourceKey_);
    if (earlier == earlierVerdicts_.end()) return;
    // Only addresses the summary holds, with its hits: the verdicts stay true to the tables.
    for (VerifyResult r : earlier->second.All()) {
        const EngineSummary* engine = data_.Engine(r.engine);
        if (!engine) continue;
        const auto hits = engine->ipHits.find(r.ip);
        if (hits == engine->ipHits.end()) continue;
        r.hits = hits->second;
        data_.verdicts.Add(r);
    }
    ipModel_->VerdictsChanged();
}

std::optional<QString> InsightController::StartVerification() {
    if (!data_.summary || verifyJob_) return std::nullopt;
    VerifySettings chosen;
    chosen.dnsServer = Given(settings_.dnsServer);
    chosen.googleRanges = Given(settings_.googleRanges);
    chosen.bingRanges = Given(settings_.bingRanges);
    VerifyOptions options;
    std::vector<std::string> warnings;
    try {
        options = VerifyOptionsFrom(chosen, warnings, std::int64_t(std::time(nullptr)));
    } catch (const RangesFileError& e) {
        return QStringLiteral("IP 段文件无法使用：") + QString::fromUtf8(e.what());
    } catch (const DnsError& e) {
        return QStringLiteral("DNS 服务器无法使用：") + QString::fromUtf8(e.what());
    }
    data_.verdicts.Clear();
    VerdictsChanged();
    verifyStats_ = {};
    verifyJob_ = std::make_unique<VerifyJob>(data_.summary, std::move(options));
    data_.verdicts.Reserve(verifyJob_->Total());
    startWarnings_.clear();
    for (const std::string& warning : warnings) startWarnings_ << QStringLiteral("地址段：") + Q(warning);
    emit VerificationStarted(int(verifyJob_->Total()));
    if (!startWarnings_.isEmpty()) emit VerifyWarnings(startWarnings_);
    poll_->start();
    return std::nullopt;
}

void InsightController::CancelVerification() {
    if (verifyJob_) verifyJob_->Cancel();
}

void InsightController::VerdictsChanged() {
    engineModel_->VerdictsChanged();
    ipModel_->VerdictsChanged();
}

void InsightController::VerdictsAdded(const std::vector<VerifyResult>& fresh) {
    engineModel_->VerdictsChanged();
    ipModel_->VerdictsAdded(fresh);
}

void InsightController::PollVerify() {
    // A share per pass of the timer: the local checks make verdicts faster than they are shown.
    constexpr std::size_t perPoll = 10000;
    const std::vector<VerifyResult> fresh = verifyJob_->TakeNew(perPoll);
    for (const VerifyResult& r : fresh) data_.verdicts.Add(r);
    if (!fresh.empty()) VerdictsAdded(fresh);
    emit VerifyProgress(int(verifyJob_->Done()));
    if (fresh.size() == perPoll || !verifyJob_->Finished()) return;
    std::unique_ptr<VerifyJob> job = std::move(verifyJob_);
    const std::vector<VerifyResult> last = job->TakeNew();
    for (const VerifyResult& r : last) data_.verdicts.Add(r);
    VerdictsAdded(last);
    verifyStats_ = job->Stats();
    const bool complete = !job->Error() && !job->WasCancelled() && !verifyStats_.NoQueryAnswered();
    const QStringList notes = VerifyNotes(*job);
    Retire(std::move(job));
    emit VerificationDone(notes, complete);
}

QStringList InsightController::VerifyNotes(VerifyJob& job) const {
    QStringList notes;
    if (const auto error = job.Error()) {
        notes << QStringLiteral("DNS 无法使用：") + Q(*error);
    } else if (verifyStats_.NoQueryAnswered()) {
        notes << QStringLiteral("DNS 服务器没有回答任何查询（%1 次）：所有需要 DNS 的 IP 都无法验证，"
                                "不导出冒充列表。请在“设置…”中检查 DNS 服务器。")
                     .arg(Thousands(std::int64_t(verifyStats_.queries)));
    } else if (job.WasCancelled()) {
        notes << QStringLiteral("已取消：已验证 %1 / %2 个 IP").arg(Thousands(std::int64_t(job.Done())),
                                                                Thousands(std::int64_t(job.Total())));
    } else {
        const std::array<std::size_t, 3> counts = data_.verdicts.Counts();
        notes << QStringLiteral("完成：%1 个 IP，真实 %2，冒充 %3，无法验证 %4（缓存 %5，DNS 查询 %6 次）")
                     .arg(Thousands(std::int64_t(job.Total())), Thousands(std::int64_t(counts[0])),
                          Thousands(std::int64_t(counts[1])), Thousands(std::int64_t(counts[2])),
                          Thousands(std::int64_t(verifyStats_.fromCache)),
                          Thousands(std::int64_t(verifyStats_.queries)));
    }
    notes << startWarnings_;
    for (const std::string& warning : job.TakeWarnings()) notes << Q(warning);
    return notes;
}

// ---- the category shown

void InsightController::SetCategory(std::optional<Category> category) {
    engineModel_->SetCategory(category);
}

namespace {

bool AnyHit(const CrawlBuckets& buckets, std::size_t line) {
    for (const std::int64_t hits : buckets.hits[line])
        if (hits > 0) return true;
    return false;
}

}  // namespace

std::optional<CrawlBuckets> InsightController::PreviousChartBuckets() const {
    if (!Comparing() || !data_.summary || !data_.previous) return std::nullopt;
    const CrawlBuckets now = ChartBuckets();
    if (now.empty()) return std::nullopt;
    return RangeBuckets(*data_.previous, PeriodBefore(*range_), now.engines);
}

CrawlBuckets InsightController::ChartBuckets() const {
    if (!data_.summary) return {};
    if (Comparing() && data_.previous) {
        // Over the whole range, the crawlers of the category shown with hits in either period.
        const std::optional<Category> shown = category();
        std::vector<std::size_t> rows;
        for (std::size_t row = 0; row < CatalogueSize; ++row)
            if (!shown || Catalogue()[row].category == *shown) rows.push_back(row);
        const CrawlBuckets now = RangeBuckets(*data_.summary, *range_, rows);
        const CrawlBuckets before = RangeBuckets(*data_.previous, PeriodBefore(*range_), rows);
        std::vector<std::size_t> kept;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (AnyHit(now, i) || AnyHit(before, i)) kept.push_back(rows[i]);
        if (kept.empty()) return {};
        return RangeBuckets(*data_.summary, *range_, kept);
    }
    CrawlBuckets buckets = BucketsOf(*data_.summary);
    const std::optional<Category> shown = category();
    if (!shown) return buckets;
    CrawlBuckets kept;
    kept.hourly = buckets.hourly;
    for (std::size_t i = 0; i < buckets.engines.size(); ++i) {
        if (Catalogue()[buckets.engines[i]].category != *shown) continue;
        kept.engines.push_back(buckets.engines[i]);
        kept.hits.push_back(std::move(buckets.hits[i]));
    }
    // The time axis stays that of the whole summary, so that the categories compare.
    if (!kept.engines.empty()) kept.keys = std::move(buckets.keys);
    return kept;
}

// ---- the summary line

QString InsightController::SummaryLine() const {
    if (!data_.summary) return {};
    const Summary& s = *data_.summary;
    std::int64_t hits = 0;
    for (const EngineSummary& e : s.engines) hits += e.hits;
    QStringList parts;
    if (range_)
        parts << QStringLiteral("日期 ") + RangeText(*range_) +
                     (Comparing() ? QStringLiteral("（对比 ") + RangeText(PeriodBefore(*range_)) + QStringLiteral("）")
                                  : QString());
    const HourSpan span = SpanOf(s);
    if (!span.first.empty())
        parts << Q(span.first) + QStringLiteral(":00 — ") + Q(span.last) + QStringLiteral(":59 (") +
                     OffsetText(settings_.tzMinutes) + QLatin1Char(')');
    if (s.site) parts << QStringLiteral("站点 ") + Q(*s.site);
    if (useHistory_) parts << QStringLiteral("历史记录 %1 个来源").arg(Thousands(s.files));
    parts << Thousands(s.lines) + QStringLiteral(" 条记录") << QStringLiteral("蜘蛛抓取 ") + Thousands(hits) + QStringLiteral(" 次")
          << QStringLiteral("格式异常 ") + Thousands(s.malformed);
    if (s.outsideRange > 0) parts << QStringLiteral("日期外 %1 次抓取未计入").arg(Thousands(s.outsideRange));
    if (!s.notOpened.empty())
        parts << QStringLiteral("%1 个文件按文件名不在日期内，未读取").arg(Thousands(std::int64_t(s.notOpened.size())));
    if (s.localTimeHits > 0)
        parts << QStringLiteral("%1 次抓取按服务器本地时间记录（date-local/time-local），未按时区换算")
                     .arg(Thousands(s.localTimeHits));
    if (CurrentLogFromDisk())
        parts << QStringLiteral("主窗口的日志在 NUL 字节处被截断，这里统计的是磁盘上的整个文件");
    return parts.join(QStringLiteral(" · "));
}

QString InsightController::ChartEmptyText() const {
    const Summary* s = data_.summary.get();
    const std::optional<Category> shown = category();
    const QString where = range_ ? QStringLiteral("所选日期内") : QStringLiteral("日志中");
    QString text = shown ? where + QStringLiteral("没有%1的抓取记录").arg(CategoryText(*shown))
                         : where + QStringLiteral("没有蜘蛛抓取记录");
    if (range_ && !shown) text += QStringLiteral("：换一个日期范围，或选“全部”");
    if (!s) return text;
    for (const EngineSummary& e : s->engines)
        if (e.hits > 0 && (!shown || Catalogue()[e.engine].category == *shown))
            return QStringLiteral("蜘蛛抓取记录没有可读的日期和时间");
    return text;
}

// ---- the import into the crawl history

std::optional<QString> InsightController::StartImport(const QStringList& paths) {
    if (Importing()) return std::nullopt;
    std::vector<std::string> files;
    for (const QString& path : paths) {
        QStringList found{path};
        if (QFileInfo(path).isDir()) {
            found.clear();
            if (const std::optional<QString> error = FolderFiles(path, found)) return error;
        }
        for (const QString& file : found) files.push_back(U(file));
    }
    if (files.empty()) return QStringLiteral("所选位置没有 IIS 日志文件或压缩包。");
    emit ImportStarted(int(files.size()));
    StartImportJob(std::move(files));
    return std::nullopt;
}

void InsightController::StartImportJob(std::vector<std::string> files) {
    importWaiting_ = files;  // before HistoryAccess: the secret store may answer at once
    std::optional<StoreAccess> access = HistoryAccess();
    if (!access || !importWaiting_) return;
    importWaiting_.reset();
    ImportOptions options;
    options.logTzMinutes = settings_.tzMinutes;
    importJob_ = std::make_unique<ImportJob>(std::move(*access), std::move(files), std::move(options));
    poll_->start();
}

void InsightController::CancelImport() {
    if (importJob_) importJob_->Cancel();
    if (importWaiting_) {
        importWaiting_.reset();
        emit ImportDone({}, QString(), true);
    }
}

void InsightController::PollImport() {
    if (!importJob_->Finished()) {
        const ImportJob::Progress p = importJob_->progress();
        if (p.fileCount == 0) return;
        const double part = p.totalBytes > 0 ? std::min(1.0, double(p.doneBytes) / double(p.totalBytes)) : 0.0;
        emit ImportProgress(int(1000.0 * (double(p.fileIndex) + part) / double(p.fileCount)),
                            QStringLiteral("文件 %1 / %2：%3")
                                .arg(p.fileIndex + 1)
                                .arg(p.fileCount)
                                .arg(QFileInfo(Q(p.current)).fileName()));
        return;
    }
    std::unique_ptr<ImportJob> job = std::move(importJob_);
    QStringList lines;
    for (const SourceImport& r : job->Results()) {
        const QString name = QDir::toNativeSeparators(Q(r.name));
        QString line;
        switch (r.outcome) {
            case SourceImport::Outcome::Added:
                line = QStringLiteral("新增　%1：%2 次抓取").arg(name, Thousands(r.visits));
                break;
            case SourceImport::Outcome::Grown:
                line = QStringLiteral("增长　%1：新增 %2 次抓取").arg(name, Thousands(r.visits));
                break;
            case SourceImport::Outcome::Known:
                line = QStringLiteral("已导入　%1：以前导入过，未添加").arg(name);
                break;
            case SourceImport::Outcome::Skipped:
                line = QStringLiteral("跳过　%1：%2").arg(name, Q(r.message));
                break;
            case SourceImport::Outcome::Failed:
                line = QStringLiteral("失败　%1：%2").arg(name, Q(r.message));
                break;
        }
        if (r.outcome != SourceImport::Outcome::Failed && r.outcome != SourceImport::Outcome::Skipped &&
            !r.message.empty())
            line += QStringLiteral("（") + Q(r.message) + QStringLiteral("）");
        if (r.localTimeVisits > 0)
            line += QStringLiteral("；其中 %1 次按服务器本地时间记录，按 %2 存为 UTC")
                        .arg(Thousands(r.localTimeVisits), OffsetText(settings_.tzMinutes));
        lines << line;
    }
    const QString error = job->Error().empty() ? QString() : StoreErrorText(job->Error(), job->ErrorKind());
    const bool cancelled = job->WasCancelled();
    job.reset();
    emit ImportDone(lines, error, cancelled);
    if (useHistory_) StartSummary();
}

// ---- the URL list against the crawl

void InsightController::StartUrlCrawl(const QString& listPath, bool sitemap, std::optional<std::size_t> row) {
    urlJob_.reset();
    urlListPath_ = listPath;
    urlSitemap_ = sitemap;
    urlRow_ = row;
    UrlCrawlSource source;
    if (useHistory_) {
        urlWaiting_ = true;  // before HistoryAccess: the secret store may answer at once
        std::optional<StoreAccess> access = HistoryAccess();
        if (!access || !urlWaiting_) return;
        urlWaiting_ = false;
        source.store = std::move(*access);
    } else if (useFiles_) {
        for (const QString& path : files_) source.files.push_back(U(path));
    } else {
        LoadedLog log = CurrentLog();
        if (!log.owner) {
            emit UrlCrawlDone(QStringLiteral("没有日志：加载日志或添加文件后再比对 URL 清单。"), {});
            return;
        }
        if (log.cutAtNul) {
            source.files.push_back(U(log.fileName));
        } else {
            source.owner = std::move(log.owner);
            source.text = log.text;
            source.header = std::move(log.header);
        }
    }
    SummaryOptions options = Options();
    options.topUrlCount = 0;
    urlJob_ = std::make_unique<UrlCrawlJob>(std::move(source), U(listPath), sitemap, options, row);
    emit UrlCrawlStarted();
    poll_->start();
}

void InsightController::CancelUrlCrawl() {
    if (urlJob_) urlJob_->Cancel();
}

void InsightController::PollUrls() {
    if (!urlJob_->Finished()) {
        const UrlCrawlJob::Progress p = urlJob_->progress();
        if (p.count == 0) return;
        const double part = p.total > 0 ? std::min(1.0, double(p.done) / double(p.total)) : 0.0;
        emit UrlCrawlProgress(int(1000.0 * (double(p.index) + part) / double(p.count)));
        return;
    }
    std::unique_ptr<UrlCrawlJob> job = std::move(urlJob_);
    std::optional<UrlCrawl> crawl = job->TakeCrawl();
    urlList_ = job->TakeList();
    urlCrawl_ = crawl ? std::make_shared<const UrlCrawl>(std::move(*crawl)) : nullptr;
    urlModel_->SetCrawl(urlCrawl_);
    QStringList fileErrors;
    for (const std::string& e : job->FileErrors()) fileErrors << Q(e);
    const QString error = job->WasCancelled()     ? QStringLiteral("已取消")
                          : job->Error().empty() ? QString()
                                                 : QStringLiteral("无法比对 URL 清单：") + StoreErrorText(job->Error(), job->ErrorKind());
    if (!urlCrawl_ && !job->WasCancelled()) urlListPath_.clear();  // not run again for each summary
    emit UrlCrawlDone(error, fileErrors);
}

QString InsightController::UrlCrawlText() const {
    if (!urlCrawl_ || !urlList_) return {};
    const UrlCrawl& c = *urlCrawl_;
    QString text = QStringLiteral("%1：列出 %2 个 URL").arg(QFileInfo(urlListPath_).fileName(),
                                                           Thousands(std::int64_t(urlList_->urls.size())));
    if (urlList_->duplicates > 0) text += QStringLiteral("（另有 %1 个重复）").arg(Thousands(std::int64_t(urlList_->duplicates)));
    text += QStringLiteral(" · %1").arg(c.row ? EngineName(*c.row) : QStringLiteral("所有爬虫"));
    if (range_) text += QStringLiteral(" · ") + RangeText(*range_);
    return text + QStringLiteral(" · 从未抓取 %1 个 · 未列出 %2 个")
                      .arg(Thousands(std::int64_t(c.neverFetched.size())), Thousands(std::int64_t(c.notListed.size())));
}

// ---- the ranges update

std::optional<QString> InsightController::StartRangesUpdate() {
    if (rangesJob_) return std::nullopt;
    const std::string directory = RangesStore::DefaultDirectory();
    if (directory.empty())
        return QStringLiteral("无法确定地址段的存放目录：XDG_DATA_HOME 和 HOME 都没有设置为绝对路径。");
    RangesUpdateOptions options;
    options.baseUrl = U(qEnvironmentVariable("KESTROVA_RANGES_BASE_URL"));
    options.http.caFile = U(qEnvironmentVariable("KESTROVA_CA_FILE"));
    const std::vector<RangesSource> sources = DefaultRangesSources();
    rangesJob_ = RangesJob::Start(sources, directory, std::move(options));
    emit RangesUpdateStarted(int(sources.size()));
    poll_->start();
    return std::nullopt;
}

void InsightController::CancelRangesUpdate() {
    if (rangesJob_) rangesJob_->Cancel();
}

void InsightController::PollRanges() {
    if (!rangesJob_->Finished()) {
        const RangesJob::Progress p = rangesJob_->progress();
        if (p.count == 0 || p.id.empty()) return;
        const double part = p.total > 0 ? std::min(1.0, double(p.received) / double(p.total)) : 0.0;
        emit RangesProgress(int(1000.0 * (double(p.index) + part) / double(p.count)),
                            QStringLiteral("%1 / %2 %3").arg(p.index + 1).arg(p.count).arg(Q(p.id)));
        return;
    }
    std::unique_ptr<RangesJob> job = std::move(rangesJob_);
    const std::vector<RangesUpdate> results = job->Results();
    job.reset();
    const RangesStore store(RangesStore::DefaultDirectory());
    const auto now = std::int64_t(std::time(nullptr));
    QStringList lines;
    bool allUpdated = true;
    for (const RangesUpdate& update : results) {
        const std::size_t row = RowById(update.id);
        const QString name = row < CatalogueSize
                                 ? EngineName(row) + QStringLiteral("（") + Q(update.id) + QStringLiteral("）")
                                 : Q(update.id);
        if (update.ok) {
            lines << name + QStringLiteral("：已更新，%1 个地址段").arg(Thousands(std::int64_t(update.prefixes)));
            continue;
        }
        allUpdated = false;
        const StoredRangesInfo kept = store.Describe({update.id, update.url}, now);
        const QString keptText = kept.present ? QStringLiteral("保留 %1 下载的文件").arg(Q(IsoUtc(kept.fetched).substr(0, 10)))
                                              : QStringLiteral("没有已存的文件");
        if (update.cancelled) lines << name + QStringLiteral("：已取消，") + keptText;
        else lines << name + QStringLiteral("：未更新，") + keptText + QStringLiteral("。") + Q(update.error);
    }
    emit RangesUpdateDone(lines, allUpdated);
}

}  // namespace kestrova::insight
