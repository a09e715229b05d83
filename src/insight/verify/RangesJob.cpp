// The ranges update's worker thread: UpdateRanges with its callbacks publishing under a mutex.
#include "RangesJob.h"

#include <exception>
#include <utility>

namespace kestrova::insight {

std::unique_ptr<RangesJob> RangesJob::Start(std::vector<RangesSource> sources,
                                            std::string directory, RangesUpdateOptions options) {
    std::unique_ptr<RangesJob> job(new RangesJob);
    RangesJob* self = job.get();
    self->progress_.count = sources.size();
    options.onSource = [self](std::size_t index, std::size_t count, const RangesSource& source) {
        std::lock_guard lock(self->mutex_);
        self->progress_ = {index, count, source.id, 0, 0};
    };
    options.onDone = [self](const RangesUpdate& update) {
        std::lock_guard lock(self->mutex_);
        self->results_.push_back(update);
    };
    auto progress = std::move(options.http.progress);
    options.http.progress = [self, progress = std::move(progress)](std::uint64_t received,
                                                                   std::uint64_t total) {
        {
            std::lock_guard lock(self->mutex_);
            self->progress_.received = received;
            self->progress_.total = total;
        }
        return !progress || progress(received, total);
    };
    auto cancelled = std::move(options.http.cancelled);
    options.http.cancelled = [self, cancelled = std::move(cancelled)] {
        return self->cancel_.load() || (cancelled && cancelled());
    };
    self->thread_ = std::thread([self, sources = std::move(sources),
                                 directory = std::move(directory),
                                 options = std::move(options)] {
        try {
            UpdateRanges(sources, RangesStore(directory), options);
        } catch (const std::exception& error) {  // memory: the sources not reached stay out
            std::lock_guard lock(self->mutex_);
            self->results_.push_back({"", "", false, false, 0, error.what()});
        }
        self->finished_.store(true);
    });
    return job;
}

RangesJob::~RangesJob() {
    Cancel();
    if (thread_.joinable()) thread_.join();
}

RangesJob::Progress RangesJob::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

bool RangesJob::Finished() const { return finished_.load(); }

void RangesJob::Cancel() { cancel_.store(true); }

std::vector<RangesUpdate> RangesJob::Results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

}  // namespace kestrova::insight
