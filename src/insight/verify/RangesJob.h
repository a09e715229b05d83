#pragma once
// UpdateRanges on a thread of its own, for a window: poll progress() and Finished() from a
// timer, Cancel() from a button, then Results(). Every accessor is thread-safe. Destroying the
// job cancels it and waits for its thread; a download notices a cancel within about a second
// (libcurl asks at least that often, also while a server keeps silent).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RangesStore.h"

namespace kestrova::insight {

class RangesJob {
  public:
    struct Progress {
        std::size_t index = 0;        // the source being fetched, from 0
        std::size_t count = 0;        // sources in all
        std::string id;               // of the source being fetched; empty before the first
        std::uint64_t received = 0;   // its bytes so far
        std::uint64_t total = 0;      // its announced size, 0 when not announced
    };

    // Starts updating `sources` into `directory`. `options.onSource` and `options.onDone` are
    // the job's own (whatever is passed is replaced); the rest is used as given, and
    // `options.http.cancelled`, when set, is asked besides Cancel().
    static std::unique_ptr<RangesJob> Start(std::vector<RangesSource> sources,
                                            std::string directory, RangesUpdateOptions options);

    ~RangesJob();  // cancels and joins
    RangesJob(const RangesJob&) = delete;
    RangesJob& operator=(const RangesJob&) = delete;

    Progress progress() const;
    bool Finished() const;
    void Cancel();
    // The results known so far, in the sources' order (all of them once Finished()).
    std::vector<RangesUpdate> Results() const;

  private:
    RangesJob() = default;

    mutable std::mutex mutex_;
    Progress progress_;
    std::vector<RangesUpdate> results_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace kestrova::insight
