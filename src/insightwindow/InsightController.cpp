// The insight window's background work: the summary pass (over the loaded log or the added
// files) and the verification, each on a job thread of its own, drained by a 30 ms timer; the
// results go into the data the models read as they come.

#include "InsightController.h"

#include <QTimer>
#include <array>
#include <chrono>
#include <ctime>

#include "Format.h"
#include "RangesJob.h"
#include "SummaryJob.h"
#include "VerifyJob.h"
#include "VerifySettings.h"

namespace kestrova::insight {
namespace {

std::optional<std::string> Given(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<std::string>(U(text));
}

}  // namespace

InsightController::InsightController(LoadedLogFn currentLog, InsightSettings settings, QObject* parent)
    : QObject(parent),
      currentLog_(std::move(currentLog)),
      settings_(std::move(settings)),
      engineModel_(std::make_unique<EngineTableModel>(data_)),
      pagesModel_(std::make_unique<PagesModel>(data_)),
      ipModel_(std::make_unique<IpModel>(data_)),
      poll_(new QTimer(this)) {
    poll_->setInterval(30);
    connect(poll_, &QTimer::timeout, this, &InsightController::Poll);
}

InsightController::~InsightController() { StopWork(); }

LoadedLog InsightController::CurrentLog() const { return currentLog_ ? currentLog_() : LoadedLog{}; }

void InsightController::LogChanged() {
    if (!useFiles_) StartSummary();
}

void InsightController::UseCurrentLog() {
    useFiles_ = false;
    StartSummary();
}

void InsightController::UseFiles(const QStringList& paths) {
    files_ = paths;
    useFiles_ = !files_.isEmpty();
    StartSummary();
}

void InsightController::SetSettings(const InsightSettings& settings) {
    const bool newOffset = settings.tzMinutes != settings_.tzMinutes;
    if (settings.dnsServer != settings_.dnsServer || settings.googleRanges != settings_.googleRanges ||
        settings.bingRanges != settings_.bingRanges)
        earlierVerdicts_.clear();
    settings_ = settings;
    settings_.Save();
    if (newOffset) StartSummary();
}

void InsightController::StopWork() {
    // Destroying a summary job cancels it and waits for its thread: from here on no job holds
    // the text. A verification holds copies of the addresses only; it is cancelled and left to
    // write what it found to the cache.
    summaryJob_.reset();
    if (ordering_.valid()) ordering_.wait();
    ordering_ = {};
    ordered_.reset();
    if (verifyJob_) {
        verifyJob_->Cancel();
        Retire(std::move(verifyJob_));
    }
    if (retiring_.empty() && !rangesJob_) poll_->stop();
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
}

QString InsightController::SourceKey(const LoadedLog& log) const {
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
    SummaryOptions options;
    options.tzOffsetMinutes = settings_.tzMinutes;
    options.topUrlCount = 100;
    if (useFiles_) {
        sourceKey_ = SourceKey({});
        std::vector<std::string> paths;
        for (const QString& path : files_) paths.push_back(U(path));
        summaryJob_ = SummaryJob::ForFiles(std::move(paths), options);
    } else {
        LoadedLog log = CurrentLog();
        sourceKey_ = log.owner ? SourceKey(log) : QString();
        currentFromDisk_ = log.owner && log.cutAtNul;
        if (!log.owner) {
            data_.summary.reset();
            data_.orders.reset();
            engineModel_->SummaryChanged();
            ShowEngine(-1);
            emit SummaryStarted(false);
            return;
        }
        // Cut at a NUL: the whole file, read as files added are (a NUL ends only its line),
        // never the cut text.
        if (currentFromDisk_) summaryJob_ = SummaryJob::ForFiles({U(log.fileName)}, options);
        else summaryJob_ = SummaryJob::ForText(std::move(log.owner), log.text, std::move(log.header), options);
    }
    emit SummaryStarted(true);
    poll_->start();
}

void InsightController::ShowEngine(int engine) {
    pagesModel_->ShowEngine(engine);
    ipModel_->ShowEngine(engine);
}

void InsightController::Poll() {
    if (summaryJob_) PollSummary();
    if (verifyJob_) PollVerify();
    if (rangesJob_) PollRanges();
    DropIdleJobs();
    if (!summaryJob_ && !verifyJob_ && !rangesJob_ && retiring_.empty()) poll_->stop();
}

void InsightController::PollSummary() {
    const SummaryJob::Progress p = summaryJob_->progress();
    if (p.fileCount > 0) {
        const double file = p.totalBytes > 0 ? double(p.doneBytes) / double(p.totalBytes) : 0.0;
        emit SummaryProgress(int(1000.0 * (double(p.fileIndex) + file) / double(p.fileCount)),
                             p.fileCount > 1 ? QStringLiteral("文件 %1 / %2").arg(p.fileIndex + 1).arg(p.fileCount)
                                             : QStringLiteral("%p%"));
    }
    if (!summaryJob_->Finished()) return;
    // The addresses' orders are made on a thread of their own before the summary is shown.
    if (!ordering_.valid()) {
        ordered_ = std::make_shared<const Summary>(summaryJob_->TakeSummary());
        ordering_ = std::async(std::launch::async, [summary = ordered_] {
            return std::make_shared<const SummaryOrders>(OrdersOf(*summary));
        });
        return;
    }
    if (ordering_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    std::unique_ptr<SummaryJob> job = std::move(summaryJob_);
    std::shared_ptr<const Summary> summary = std::move(ordered_);
    data_.orders = ordering_.get();
    QStringList errors;
    for (const SummaryJob::FileError& e : job->Errors())
        errors << Q(e.path) + QStringLiteral("：") + Q(e.message);
    QStringList skipped;
    for (const SummaryJob::FileError& e : job->Notes()) skipped << Q(e.path);
    job.reset();
    for (const NotALog& n : summary->notLogs)
        errors << (n.name.empty() ? QStringLiteral("当前日志") : Q(n.name)) +
                      QStringLiteral("：不像 IIS 日志（%1 行中只有 %2 行是指令或相符的记录，未计入记录数）")
                          .arg(Thousands(n.lines), Thousands(n.logLines));
    data_.summary = std::move(summary);
    RestoreVerdicts();
    engineModel_->SummaryChanged();
    emit SummaryDone(errors, skipped);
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

CrawlBuckets InsightController::ChartBuckets() const {
    if (!data_.summary) return {};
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
