// The crawl history's summary and import, each on a thread of its own over a store opened for
// the job alone.

#include "HistoryJobs.h"

#include <utility>

namespace kestrova::insight {

std::unique_ptr<VisitStore> OpenAccess(const StoreAccess& access, bool create) {
    if (!access.refused.empty()) throw StoreError(access.refused);
    return OpenStore(access.address, create, access.clickhouse);
}

HistorySummaryJob::HistorySummaryJob(StoreAccess access, SummaryOptions options,
                                     std::optional<SummaryOptions> previous) {
    thread_ = std::thread([this, access = std::move(access), options = std::move(options),
                           previous = std::move(previous)] {
        std::optional<Summary> now, before;
        std::string error;
        StoreError::Kind kind = StoreError::Kind::Other;
        try {
            const std::unique_ptr<VisitStore> store = OpenAccess(access, false);
            now = store->Summarize(options);
            if (previous) before = store->Summarize(*previous);
        } catch (const StoreError& e) {
            now.reset();
            before.reset();
            error = e.what();
            kind = e.kind;
        } catch (const std::exception& e) {
            now.reset();
            before.reset();
            error = e.what();
        }
        {
            const std::lock_guard lock(mutex_);
            summary_ = std::move(now);
            previous_ = std::move(before);
            error_ = std::move(error);
            errorKind_ = kind;
        }
        finished_ = true;
    });
}

HistorySummaryJob::~HistorySummaryJob() {
    if (thread_.joinable()) thread_.join();
}

std::optional<Summary> HistorySummaryJob::TakeSummary() {
    const std::lock_guard lock(mutex_);
    return std::exchange(summary_, std::nullopt);
}

std::optional<Summary> HistorySummaryJob::TakePrevious() {
    const std::lock_guard lock(mutex_);
    return std::exchange(previous_, std::nullopt);
}

std::string HistorySummaryJob::Error() const {
    const std::lock_guard lock(mutex_);
    return error_;
}

StoreError::Kind HistorySummaryJob::ErrorKind() const {
    const std::lock_guard lock(mutex_);
    return errorKind_;
}

ImportJob::ImportJob(StoreAccess access, std::vector<std::string> paths, ImportOptions options) {
    progress_.fileCount = paths.size();
    thread_ = std::thread([this, access = std::move(access), paths = std::move(paths),
                           options = std::move(options)]() mutable {
        Run(access, paths, std::move(options));
        finished_ = true;
    });
}

ImportJob::~ImportJob() {
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
}

void ImportJob::Run(const StoreAccess& access, const std::vector<std::string>& paths, ImportOptions options) {
    options.progress = [this](std::uint64_t done, std::uint64_t total) {
        const std::lock_guard lock(mutex_);
        progress_.doneBytes = done;
        progress_.totalBytes = total;
        return !cancel_;
    };
    options.visitWritten = [this](std::int64_t) { return !cancel_; };
    std::unique_ptr<VisitStore> store;
    try {
        store = OpenAccess(access, true);
    } catch (const StoreError& e) {
        const std::lock_guard lock(mutex_);
        error_ = e.what();
        errorKind_ = e.kind;
        return;
    } catch (const std::exception& e) {
        const std::lock_guard lock(mutex_);
        error_ = e.what();
        return;
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        {
            const std::lock_guard lock(mutex_);
            progress_.fileIndex = i;
            progress_.doneBytes = progress_.totalBytes = 0;
            progress_.current = paths[i];
        }
        if (cancel_) {
            cancelled_ = true;
            return;
        }
        std::vector<SourceImport> done;
        try {
            done = store->Import(paths[i], options);
        } catch (const Cancelled&) {
            cancelled_ = true;
            return;
        } catch (const StoreError& e) {
            const std::lock_guard lock(mutex_);
            error_ = e.what();
            errorKind_ = e.kind;
            return;
        } catch (const std::exception& e) {  // the file cannot be opened or decoded
            SourceImport failed;
            failed.name = paths[i];
            failed.outcome = SourceImport::Outcome::Failed;
            failed.message = e.what();
            done.push_back(std::move(failed));
        }
        const std::lock_guard lock(mutex_);
        for (SourceImport& result : done) results_.push_back(std::move(result));
    }
}

ImportJob::Progress ImportJob::progress() const {
    const std::lock_guard lock(mutex_);
    return progress_;
}

std::vector<SourceImport> ImportJob::Results() const {
    const std::lock_guard lock(mutex_);
    return results_;
}

std::string ImportJob::Error() const {
    const std::lock_guard lock(mutex_);
    return error_;
}

StoreError::Kind ImportJob::ErrorKind() const {
    const std::lock_guard lock(mutex_);
    return errorKind_;
}

}  // namespace kestrova::insight
