// The insight window's background work: the summary pass (over the loaded log or the added
// files) and the verification, each on a job thread of its own, drained by a 30 ms timer so
// the window keeps servicing its events; results fill the chart and the tables as they come.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <ctime>
#include <map>

#include "CrawlChart.h"
#include "Format.h"
#include "InsightTable.h"
#include "InsightWindow.h"
#include "PublishedRanges.h"
#include "SummaryJob.h"
#include "VerifyJob.h"

namespace kestrova::insight {
namespace {

const QString EmptyText = QStringLiteral("加载日志或添加文件后显示抓取统计");

}  // namespace

void InsightWindow::StopWork() {
    // Destroying a summary job cancels it and waits for its thread: from here on no job holds
    // the text. A verification holds copies of the addresses only; it is cancelled and left to
    // write what it found to the cache.
    summaryJob_.reset();
    if (verifyJob_) {
        verifyJob_->Cancel();
        Retire(std::move(verifyJob_));
    }
    if (retiring_.empty()) poll_->stop();
}

void InsightWindow::Retire(std::unique_ptr<VerifyJob> job) {
    if (!job->Idle()) retiring_.push_back(std::move(job));
}

void InsightWindow::DropIdleJobs() {
    QStringList warnings;  // of writing a cancelled run's verdicts
    std::erase_if(retiring_, [&](const std::unique_ptr<VerifyJob>& job) {
        if (!job->Idle()) return false;
        for (const std::string& warning : job->TakeWarnings()) warnings << Q(warning);
        return true;
    });
    if (!warnings.isEmpty() && !verifyJob_)
        verifyLabel_->setText(verifyLabel_->text() + QLatin1Char('\n') +
                              warnings.join(QLatin1Char('\n')));
}

void InsightWindow::StartSummary() {
    StopWork();
    data_.verdicts.Clear();
    verifyProgress_->hide();
    cancelVerifyButton_->hide();
    verifyLabel_->clear();
    errors_->hide();
    errors_->clear();
    ShowSource();
    SummaryOptions options;
    options.tzOffsetMinutes = settings_.tzMinutes;
    options.topUrlCount = 100;
    if (useFiles_) {
        std::vector<std::string> paths;
        for (const QString& path : files_) paths.push_back(U(path));
        summaryJob_ = SummaryJob::ForFiles(std::move(paths), options);
    } else {
        LoadedLog log = currentLog_ ? currentLog_() : LoadedLog{};
        if (!log.owner) {
            ShowEmpty(EmptyText);
            return;
        }
        summaryJob_ = SummaryJob::ForText(std::move(log.owner), log.text, std::move(log.header), options);
    }
    summaryProgress_->setValue(0);
    summaryProgress_->show();
    info_->setText(QStringLiteral("正在统计…"));
    UpdateButtons();
    poll_->start();
}

void InsightWindow::ShowEmpty(const QString& text) {
    data_.summary.reset();
    engineModel_->SummaryChanged();
    pagesModel_->ShowEngine(-1);
    ipModel_->ShowEngine(-1);
    ShowChart(CrawlBuckets{}, text);
    info_->setText(text);
    summaryProgress_->hide();
    UpdateButtons();
}

void InsightWindow::Poll() {
    if (summaryJob_) PollSummary();
    if (verifyJob_) PollVerify();
    DropIdleJobs();
    if (!summaryJob_ && !verifyJob_ && retiring_.empty()) poll_->stop();
}

void InsightWindow::PollSummary() {
    const SummaryJob::Progress p = summaryJob_->progress();
    if (p.fileCount > 0) {
        const double file = p.totalBytes > 0 ? double(p.doneBytes) / double(p.totalBytes) : 0.0;
        summaryProgress_->setValue(int(1000.0 * (double(p.fileIndex) + file) / double(p.fileCount)));
        if (p.fileCount > 1)
            summaryProgress_->setFormat(QStringLiteral("文件 %1 / %2").arg(p.fileIndex + 1).arg(p.fileCount));
        else
            summaryProgress_->setFormat(QStringLiteral("%p%"));
    }
    if (!summaryJob_->Finished()) return;
    std::unique_ptr<SummaryJob> job = std::move(summaryJob_);
    auto summary = std::make_shared<Summary>(job->TakeSummary());
    QStringList errors;
    for (const SummaryJob::FileError& e : job->Errors())
        errors << Q(e.path) + QStringLiteral("：") + Q(e.message);
    job.reset();
    summaryProgress_->hide();
    if (!errors.isEmpty()) {
        errors_->setText(errors.join(QLatin1Char('\n')));
        errors_->show();
    }
    data_.summary = std::move(summary);
    ShowSummary();
    emit SummaryDone();
}

void InsightWindow::ShowSummary() {
    const Summary& s = *data_.summary;
    std::int64_t hits = 0;
    for (const EngineSummary& e : s.engines) hits += e.hits;
    const CrawlBuckets buckets = BucketsOf(s);
    const HourSpan span = SpanOf(s);
    QStringList parts;
    if (!span.first.empty())
        parts << Q(span.first) + QStringLiteral(":00 — ") + Q(span.last) + QStringLiteral(":59 (") +
                     OffsetText(settings_.tzMinutes) + QLatin1Char(')');
    parts << Thousands(s.lines) + QStringLiteral(" 条记录") << QStringLiteral("蜘蛛抓取 ") + Thousands(hits) + QStringLiteral(" 次")
          << QStringLiteral("格式异常 ") + Thousands(s.malformed);
    info_->setText(parts.join(QStringLiteral(" · ")));
    ShowChart(buckets, hits > 0 ? QStringLiteral("蜘蛛抓取记录没有可读的日期和时间")
                                   : QStringLiteral("日志中没有蜘蛛抓取记录"));
    engineModel_->SummaryChanged();
    SelectEngine(0);
    UpdateButtons();
}

void InsightWindow::StartVerification() {
    if (!data_.summary || verifyJob_) return;
    VerifyOptions options;
    options.dns.server = U(settings_.dnsServer);
    try {
        std::map<std::string, std::string> files;
        if (!settings_.googleRanges.isEmpty()) files["google"] = U(settings_.googleRanges);
        if (!settings_.bingRanges.isEmpty()) files["bing"] = U(settings_.bingRanges);
        std::vector<std::string> warnings;
        options.ranges = LoadRanges(files, RangesDirectory(), std::int64_t(std::time(nullptr)), warnings);
    } catch (const RangesFileError& e) {
        Message(QStringLiteral("IP 段文件无法使用：") + QString::fromUtf8(e.what()));
        return;
    }
    data_.verdicts.Clear();
    engineModel_->VerdictsChanged();
    ipModel_->VerdictsChanged();
    verifyStats_ = {};
    verifyJob_ = std::make_unique<VerifyJob>(CandidatesOf(*data_.summary), std::move(options));
    verifyProgress_->setRange(0, int(verifyJob_->Total()));
    verifyProgress_->setValue(0);
    verifyProgress_->show();
    cancelVerifyButton_->show();
    verifyLabel_->setText(QStringLiteral("正在验证…"));
    UpdateButtons();
    poll_->start();
}

void InsightWindow::CancelVerification() {
    if (!verifyJob_) return;
    verifyJob_->Cancel();
    verifyLabel_->setText(QStringLiteral("正在取消…"));
    cancelVerifyButton_->setEnabled(false);
}

void InsightWindow::PollVerify() {
    const std::vector<VerifyResult> fresh = verifyJob_->TakeNew();
    for (const VerifyResult& r : fresh) data_.verdicts.Add(r);
    if (!fresh.empty()) {
        engineModel_->VerdictsChanged();
        ipModel_->VerdictsChanged();
    }
    verifyProgress_->setValue(int(verifyJob_->Done()));
    if (!verifyJob_->Finished()) return;
    std::unique_ptr<VerifyJob> job = std::move(verifyJob_);
    for (const VerifyResult& r : job->TakeNew()) data_.verdicts.Add(r);
    engineModel_->VerdictsChanged();
    ipModel_->VerdictsChanged();
    verifyStats_ = job->Stats();
    QStringList notes;
    if (const auto error = job->Error()) {
        notes << QStringLiteral("DNS 无法使用：") + Q(*error);
    } else if (job->WasCancelled()) {
        notes << QStringLiteral("已取消：已验证 %1 / %2 个 IP").arg(Thousands(std::int64_t(job->Done())),
                                                                Thousands(std::int64_t(job->Total())));
    } else {
        tabs_->setCurrentWidget(ipTable_);  // the verdicts are there
        std::array<std::size_t, 3> counts{};
        for (const VerifyResult& r : data_.verdicts.All()) ++counts[std::size_t(r.verdict)];
        notes << QStringLiteral("完成：%1 个 IP，真实 %2，冒充 %3，无法验证 %4（缓存 %5，DNS 查询 %6 次）")
                     .arg(Thousands(std::int64_t(job->Total())), Thousands(std::int64_t(counts[0])),
                          Thousands(std::int64_t(counts[1])), Thousands(std::int64_t(counts[2])),
                          Thousands(std::int64_t(verifyStats_.fromCache)),
                          Thousands(std::int64_t(verifyStats_.queries)));
    }
    for (const std::string& warning : job->TakeWarnings()) notes << Q(warning);
    Retire(std::move(job));
    verifyLabel_->setText(notes.join(QLatin1Char('\n')));
    verifyProgress_->hide();
    cancelVerifyButton_->hide();
    cancelVerifyButton_->setEnabled(true);
    UpdateButtons();
    emit VerificationDone();
}

}  // namespace kestrova::insight
