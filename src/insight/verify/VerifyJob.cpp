// The verification's worker thread: one Verifier, its verdicts and cache warnings queued under a
// mutex for the caller to drain, cancellation through the Verifier's progress callback.
#include "VerifyJob.h"

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <set>
#include <utility>

#include "Catalogue.h"

namespace kestrova::insight {

std::vector<Candidate> CandidatesOf(const Summary& summary) {
    std::vector<Candidate> candidates;
    for (const EngineSummary& engine : summary.engines) {
        const std::size_t first = candidates.size();
        for (const auto& [ip, hits] : engine.ipHits)
            candidates.push_back({engine.engine, ip, hits});
        std::sort(candidates.begin() + static_cast<std::ptrdiff_t>(first), candidates.end(),
                  [](const Candidate& a, const Candidate& b) {
                      if (a.hits != b.hits) return a.hits > b.hits;
                      return a.ip < b.ip;
                  });
    }
    return candidates;
}

VerifyJob::VerifyJob(std::vector<Candidate> candidates, VerifyOptions options) {
    std::set<std::pair<std::size_t, std::string_view>> distinct;
    for (const Candidate& candidate : candidates)
        if (candidate.engine < CatalogueSize) distinct.emplace(candidate.engine, candidate.ip);
    total_ = distinct.size();
    thread_ = std::thread(
        [this, candidates = std::move(candidates), options = std::move(options)]() mutable {
            Run(std::move(candidates), std::move(options));
            idle_.store(true);
        });
}

VerifyJob::VerifyJob(std::shared_ptr<const Summary> summary, VerifyOptions options) {
    // The summary has one entry per catalogue row: its addresses are the distinct pairs.
    std::array<bool, CatalogueSize> seen{};
    for (const EngineSummary& engine : summary->engines) {
        if (engine.engine >= CatalogueSize || seen[engine.engine]) continue;
        seen[engine.engine] = true;
        total_ += engine.ipHits.size();
    }
    thread_ = std::thread([this, summary = std::move(summary), options = std::move(options)]() mutable {
        std::vector<Candidate> candidates = CandidatesOf(*summary);
        summary.reset();
        Run(std::move(candidates), std::move(options));
        idle_.store(true);
    });
}

void VerifyJob::Run(std::vector<Candidate> candidates, VerifyOptions options) {
    Verifier verifier(std::move(options), [this](const std::string& message) {
        std::lock_guard lock(mutex_);
        warnings_.push_back(message);
    });
    try {
        verifier.Verify(
            candidates,
            [this](const VerifyResult& result) {
                std::lock_guard lock(mutex_);
                new_.push_back(result);
                ++done_;
            },
            [this](std::size_t, std::size_t) { return !cancel_.load(); });
    } catch (const Cancelled&) {
        std::lock_guard lock(mutex_);
        cancelledRun_ = true;
    } catch (const std::exception& error) {  // DnsError, memory
        std::lock_guard lock(mutex_);
        error_ = error.what();
    }
    {
        std::lock_guard lock(mutex_);
        stats_ = verifier.stats();
    }
    finished_.store(true);
    // After a cancel the caller is told first; the verdicts found are written to the cache after.
    try {
        verifier.SaveCancelled();
    } catch (const std::exception& error) {
        std::lock_guard lock(mutex_);
        warnings_.push_back(error.what());
    }
}

VerifyJob::~VerifyJob() {
    Cancel();
    if (thread_.joinable()) thread_.join();
}

void VerifyJob::Cancel() {
    cancel_.store(true);
}

std::vector<VerifyResult> VerifyJob::TakeNew(std::size_t most) {
    std::lock_guard lock(mutex_);
    const std::size_t count = std::min(most, new_.size());
    std::vector<VerifyResult> taken(std::make_move_iterator(new_.begin()),
                                    std::make_move_iterator(new_.begin() + static_cast<std::ptrdiff_t>(count)));
    new_.erase(new_.begin(), new_.begin() + static_cast<std::ptrdiff_t>(count));
    return taken;
}

std::size_t VerifyJob::Done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

std::size_t VerifyJob::Total() const {
    return total_;
}

bool VerifyJob::Finished() const {
    return finished_.load();
}

bool VerifyJob::Idle() const {
    return idle_.load();
}

bool VerifyJob::WasCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelledRun_;
}

std::optional<std::string> VerifyJob::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::vector<std::string> VerifyJob::TakeWarnings() {
    std::lock_guard lock(mutex_);
    return std::exchange(warnings_, {});
}

VerifyStats VerifyJob::Stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

}  // namespace kestrova::insight
