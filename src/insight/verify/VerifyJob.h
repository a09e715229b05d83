#pragma once
// A verification run on a thread of its own, for a window: verdicts are drained as they arrive
// (TakeNew from a timer), progress is read at any time, Cancel stops the run within the DNS
// poll step (the thread then finishes without further verdicts). Every accessor is thread-safe.
// A cancelled run is Finished() as soon as it stops; its thread then writes the verdicts it
// found to the cache and is Idle() after that: destroying the job before waits for that write.
//
// Use: VerifyJob job(CandidatesOf(summary), options); poll TakeNew(), Done()/Total(),
// Finished(); then Error(), TakeWarnings(), Stats(). Destroying the job cancels and joins.

#include <atomic>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Summary.h"
#include "Verifier.h"

namespace kestrova::insight {

// Every row's client addresses with their hits, rows in the summary's order, addresses by more
// hits first, then by their bytes. Records without an address stay one candidate with an empty
// address (its verdict: unverifiable, "no address"). The command line and the window both verify
// this list.
std::vector<Candidate> CandidatesOf(const Summary& summary);

class VerifyJob {
  public:
    VerifyJob(std::vector<Candidate> candidates, VerifyOptions options);
    // CandidatesOf(*summary), listed on the job's thread (a million addresses take a while to
    // copy and sort); Total() is known at once.
    VerifyJob(std::shared_ptr<const Summary> summary, VerifyOptions options);
    ~VerifyJob();  // cancels and joins
    VerifyJob(const VerifyJob&) = delete;
    VerifyJob& operator=(const VerifyJob&) = delete;

    void Cancel();

    // The verdicts made since the last call, in the order they were made; at most `most` of
    // them (the first), the rest at the next call.
    std::vector<VerifyResult> TakeNew(std::size_t most = SIZE_MAX);
    std::size_t Done() const;
    // Distinct (engine, address) pairs; known from the start.
    std::size_t Total() const;
    bool Finished() const;
    // Finished and the thread done with everything (the cache written): destroying the job
    // does not wait.
    bool Idle() const;
    bool WasCancelled() const;
    // The DnsError text when DNS could not be set up (the run then ends without verdicts).
    std::optional<std::string> Error() const;
    // Warnings of the verdict cache since the last call.
    std::vector<std::string> TakeWarnings();
    // Valid after Finished().
    VerifyStats Stats() const;

  private:
    void Run(std::vector<Candidate> candidates, VerifyOptions options);

    mutable std::mutex mutex_;
    std::deque<VerifyResult> new_;
    std::vector<std::string> warnings_;
    std::optional<std::string> error_;
    VerifyStats stats_;
    std::size_t done_ = 0;
    std::size_t total_ = 0;
    bool cancelledRun_ = false;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> idle_{false};
    std::thread thread_;
};

}  // namespace kestrova::insight
