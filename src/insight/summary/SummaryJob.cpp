// The summary's worker thread: one Summarizer fed input by input, progress published under a
// mutex, cancellation through the Summarizer's progress callback.
#include "SummaryJob.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace kestrova::insight {

std::unique_ptr<SummaryJob> SummaryJob::ForText(std::shared_ptr<const void> owner,
                                                std::string_view utf8, std::string headerText,
                                                SummaryOptions options) {
    std::unique_ptr<SummaryJob> job(new SummaryJob);
    job->progress_.fileCount = 1;
    job->progress_.totalBytes = utf8.size();
    SummaryJob* self = job.get();
    job->Start([self, owner = std::move(owner), utf8, headerText = std::move(headerText),
                options = std::move(options)]() mutable {
        Summarizer summarizer(std::move(options));
        try {
            summarizer.AddText(
                utf8,
                [self](std::uint64_t done, std::uint64_t total) {
                    return self->Report(done, total);
                },
                headerText);
        } catch (const Cancelled&) {
            std::lock_guard lock(self->mutex_);
            self->cancelledRun_ = true;
        } catch (const std::exception& error) {  // memory
            std::lock_guard lock(self->mutex_);
            self->errors_.push_back({"", error.what()});
        }
        owner.reset();
        Summary summary = summarizer.Finish();
        std::lock_guard lock(self->mutex_);
        self->summary_ = std::move(summary);
    });
    return job;
}

std::unique_ptr<SummaryJob> SummaryJob::ForFiles(std::vector<std::string> paths,
                                                 SummaryOptions options, RecordSink* sink) {
    std::unique_ptr<SummaryJob> job(new SummaryJob);
    job->progress_.fileCount = paths.size();
    SummaryJob* self = job.get();
    job->Start([self, paths = std::move(paths), options = std::move(options), sink]() mutable {
        Summarizer summarizer(std::move(options));
        summarizer.SetSink(sink);
        const auto report = [self](std::uint64_t done, std::uint64_t total) {
            return self->Report(done, total);
        };
        // One file's errors and notes; Cancelled goes through.
        struct FileRead {
            std::vector<FileError> errors, notes;
        };
        const auto readFile = [&paths](Summarizer& reading, std::size_t i, const ProgressFn& progress) {
            FileRead file;
            try {
                // An archive's members that cannot be read are errors of their own.
                for (const ArchiveMember& member : reading.AddSource(paths[i], progress)) {
                    if (member.outcome == ArchiveMember::Outcome::Failed ||
                        member.outcome == ArchiveMember::Outcome::CutShort)
                        file.errors.push_back({member.name, member.message});
                    else if (member.outcome == ArchiveMember::Outcome::Skipped)
                        file.notes.push_back({member.name, member.message});
                }
            } catch (const Cancelled&) {
                throw;
            } catch (const std::exception& error) {  // OpenError, NoMappingError, memory
                file.errors.push_back({paths[i], error.what()});
            }
            return file;
        };
        const auto keep = [self](const FileRead& file) {
            std::lock_guard lock(self->mutex_);
            self->errors_.insert(self->errors_.end(), file.errors.begin(), file.errors.end());
            self->notes_.insert(self->notes_.end(), file.notes.begin(), file.notes.end());
        };
        std::vector<FileRead> read;  // of the files read at once, kept even when cancelled
        try {
            if (sink || !ReadSeveralAtOnce(paths)) {
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    {
                        std::lock_guard lock(self->mutex_);
                        self->progress_.fileIndex = i;
                        self->progress_.doneBytes = 0;
                        self->progress_.totalBytes = 0;
                    }
                    if (self->cancel_.load()) throw Cancelled{};
                    keep(readFile(summarizer, i, report));
                }
            } else {
                // Several files at once: the progress is the files done (the last one's index
                // once all are); the errors and notes in the files' order.
                read.resize(paths.size());
                std::size_t done = 0;
                summarizer.AddInParallel(paths.size(), [&](std::size_t i, Summarizer& part) {
                    read[i] = readFile(part, i, [self](std::uint64_t, std::uint64_t) { return !self->cancel_.load(); });
                    std::lock_guard lock(self->mutex_);
                    self->progress_.fileIndex = std::min(++done, paths.size() - 1);
                });
            }
        } catch (const Cancelled&) {
            std::lock_guard lock(self->mutex_);
            self->cancelledRun_ = true;
        }
        for (const FileRead& file : read) keep(file);
        Summary summary = summarizer.Finish();
        std::lock_guard lock(self->mutex_);
        self->summary_ = std::move(summary);
    });
    return job;
}

void SummaryJob::Start(std::function<void()> work) {
    thread_ = std::thread([this, work = std::move(work)]() mutable {
        work();
        work = nullptr;  // drops what the work captured (the text's owner) before Finished()
        finished_.store(true);
    });
}

bool SummaryJob::Report(std::uint64_t done, std::uint64_t total) {
    std::lock_guard lock(mutex_);
    progress_.doneBytes = done;
    progress_.totalBytes = total;
    return !cancel_.load();
}

SummaryJob::~SummaryJob() {
    Cancel();
    if (thread_.joinable()) thread_.join();
}

SummaryJob::Progress SummaryJob::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

bool SummaryJob::Finished() const {
    return finished_.load();
}

void SummaryJob::Cancel() {
    cancel_.store(true);
}

Summary SummaryJob::TakeSummary() {
    std::lock_guard lock(mutex_);
    return std::exchange(summary_, Summary{});
}

std::vector<SummaryJob::FileError> SummaryJob::Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

std::vector<SummaryJob::FileError> SummaryJob::Notes() const {
    std::lock_guard lock(mutex_);
    return notes_;
}

bool SummaryJob::WasCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelledRun_;
}

}  // namespace kestrova::insight
