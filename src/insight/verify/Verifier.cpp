// The verification's flow: local checks (address, published ranges, cache), then per address
// a PTR query and A/AAAA queries of the names under the engine's suffixes, a bounded number of
// addresses at a time.

#include "Verifier.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

#include "StringCounts.h"

namespace kestrova::insight {

namespace {

constexpr std::size_t MaxPtrNames = 8;
constexpr std::uint64_t PtrTag = 0xff;
// Addresses handled between two progress checks while no DNS is asked.
constexpr std::size_t ProgressEvery = 1024;

constexpr std::size_t NoResult = ~std::size_t{0};

// Keys to an index (0 until set), for a million addresses: 64 tables picked by the top bits of
// the key's hash, each with its keys in one arena. No table grows large, so no growth is a long
// pause between two progress checks, and a cancel frees a few large blocks, not a million
// small ones.
class IndexOfKey {
  public:
    std::size_t& operator[](std::string_view key) {
        return shards_[std::hash<std::string_view>{}(key) >> 58][key];
    }

  private:
    std::array<StringCounts<std::size_t>, 64> shards_;
};

// One distinct address that DNS must be asked about: what waits for its turn is small, since a
// log may hold a million of them.
struct Job {
    Address address;
    std::size_t firstResult = NoResult;  // the results for this address, chained by nextResult
};

// What a job needs while its queries are out; at most the window's worth exist at once.
struct ActiveJob {
    DnsOutcome ptrOutcome = DnsOutcome::NoAnswer;
    std::string ptrError;
    std::vector<std::string> names;         // first 8 PTR names, normalised ("" when invalid)
    std::vector<std::string> forwardNames;  // names whose A/AAAA is asked
    std::vector<std::optional<DnsResult>> forward;
    std::size_t forwardPending = 0;
};

}  // namespace

bool PublishesMethod(std::size_t engine) {
    return engine < CatalogueSize && Catalogue()[engine].methods != MethodNone;
}

Rule RuleOf(std::size_t row, const VerifyOptions& options) {
    return {row < CatalogueSize ? Catalogue()[row].methods : 0u, options.suffixes[row]};
}

Verifier::Verifier(VerifyOptions options, WarningFn warn)
    : options_(std::move(options)), warn_(std::move(warn)) {}

Verifier::~Verifier() {
    try {
        SaveCancelled();
    } catch (const std::exception&) {  // out of memory while writing: the cache only misses
    }
}

void Verifier::SaveCancelled() {
    if (!unsaved_) return;
    std::optional<VerdictCache> cache = std::exchange(unsaved_, std::nullopt);
    cache->Save(unsavedAt_);
}

std::vector<VerifyResult> Verifier::Verify(const std::vector<Candidate>& candidates,
                                           const VerdictFn& onVerdict,
                                           const VerifyProgressFn& progress) {
    SaveCancelled();  // a cancelled run's verdicts before this run reads the cache
    stats_ = {};
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::vector<VerifyResult> results;
    {
        // Engine row + ip -> result index + 1.
        IndexOfKey seen;
        results.reserve(candidates.size());  // pages are touched as results are added
        std::string key;
        std::size_t step = 0;
        for (const Candidate& candidate : candidates) {
            if (++step % ProgressEvery == 0 && progress && !progress(0, candidates.size()))
                throw Cancelled{};
            if (candidate.engine >= CatalogueSize) continue;
            key.assign(1, static_cast<char>('0' + candidate.engine));
            key += candidate.ip;
            std::size_t& slot = seen[key];
            if (slot != 0) {
                results[slot - 1].hits += candidate.hits;
                continue;
            }
            slot = results.size() + 1;
            VerifyResult result;
            result.engine = candidate.engine;
            result.ip = candidate.ip;
            result.hits = candidate.hits;
            results.push_back(std::move(result));
        }
    }

    std::array<Rule, CatalogueSize> rules;
    std::array<std::string, CatalogueSize> fingerprints;
    for (std::size_t row = 0; row < CatalogueSize; ++row) {
        rules[row] = RuleOf(row, options_);
        fingerprints[row] = RuleFingerprint(rules[row]);
    }
    auto rangesOf = [&](std::size_t row) -> const PublishedRanges* {
        const std::optional<PublishedRanges>& r = options_.ranges[row];
        return r ? &*r : nullptr;
    };

    std::optional<VerdictCache> cache;
    if (options_.useCache) {
        cache.emplace(options_.cacheDirectory, warn_, VerdictCache::DefaultCapacity,
                      [&] { return progress && !progress(0, results.size()); });
        if (cache->stopped()) throw Cancelled{};
    }

    std::size_t done = 0;
    // `canonical`: the address to remember the verdict under; empty for verdicts that are not
    // remembered (made without DNS, or taken from the cache).
    auto deliver = [&](std::size_t index, Verdict verdict, std::string host, VerdictReason why,
                       const std::string& canonical) {
        VerifyResult& result = results[index];
        result.verdict = verdict;
        result.host = std::move(host);
        result.why = std::move(why);
        ++done;
        if (cache && !canonical.empty())
            cache->Store(RowId(result.engine), canonical, verdict, result.host,
                         result.why, fingerprints[result.engine], now);
        if (onVerdict) onVerdict(result);
    };
    const std::string noCanonical;
    auto checkProgress = [&] {
        if (progress && !progress(done, results.size())) {
            // Written by SaveCancelled, once the caller knows the run has stopped.
            if (cache) {
                unsaved_ = std::move(cache);
                unsavedAt_ = now;
            }
            throw Cancelled{};
        }
    };

    // Local checks first; what is left is grouped by address for DNS.
    std::vector<Job> jobs;
    std::vector<std::size_t> nextResult(results.size(), NoResult);
    {
        IndexOfKey jobOfAddress;              // canonical address -> job index + 1
        std::vector<std::size_t> lastResult;  // per job, the end of its chain
        for (std::size_t i = 0; i < results.size(); ++i) {
            if ((i + 1) % ProgressEvery == 0) checkProgress();
            VerifyResult& result = results[i];
            const std::optional<Address> address =
                result.ip.empty() ? std::nullopt : ParseAddress(result.ip);
            const Rule& rule = rules[result.engine];
            const PublishedRanges* ranges = rangesOf(result.engine);
            if (!NeedsDns(rule, address, ranges)) {
                Decision d = Decide(rule, result.ip, address, ranges, nullptr);
                deliver(i, d.verdict, std::move(d.host), std::move(d.why), noCanonical);
                continue;
            }
            std::string canonical = address->ToString();
            if (cache) {
                if (std::optional<CachedVerdict> cached =
                        cache->Find(RowId(result.engine), canonical,
                                    fingerprints[result.engine], now)) {
                    result.fromCache = true;
                    ++stats_.fromCache;
                    deliver(i, cached->verdict, std::move(cached->host), std::move(cached->reason),
                            noCanonical);
                    continue;
                }
            }
            std::size_t& job = jobOfAddress[canonical];
            if (job == 0) {
                jobs.push_back({*address, i});
                lastResult.push_back(i);
                job = jobs.size();
            } else {
                nextResult[lastResult[job - 1]] = i;
                lastResult[job - 1] = i;
            }
        }
    }
    checkProgress();

    if (!jobs.empty()) {
        DnsResolver resolver(options_.dns);
        std::size_t nextJob = 0;
        std::unordered_map<std::size_t, ActiveJob> active;  // by job index
        const std::size_t window = std::min<std::size_t>(
            static_cast<std::size_t>(std::max(1, options_.window)), MaxQueriesInFlight);
        // Forward queries wait here while MaxQueriesInFlight are outstanding; they go before
        // new addresses, which they let finish.
        std::deque<std::pair<std::size_t, std::size_t>> forwardQueue;  // (job, name)
        auto room = [&] { return resolver.Pending() < MaxQueriesInFlight; };
        auto sent = [&] {
            stats_.peakInFlight = std::max(stats_.peakInFlight, resolver.Pending());
        };

        auto finish = [&](std::size_t jobIndex) {
            const Job& job = jobs[jobIndex];
            const ActiveJob& state = active.at(jobIndex);
            const std::string canonical = job.address.ToString();
            DnsFacts facts;
            facts.ptr = state.ptrOutcome;
            facts.ptrError = state.ptrError;
            facts.names = state.names;
            for (std::size_t f = 0; f < state.forwardNames.size(); ++f) {
                const std::optional<DnsResult>& answer = state.forward[f];
                if (!answer) continue;
                facts.forward.push_back(
                    {state.forwardNames[f], answer->outcome, answer->addresses, answer->error});
            }
            for (std::size_t index = job.firstResult; index != NoResult;
                 index = nextResult[index]) {
                const std::size_t engine = results[index].engine;
                Decision d = Decide(rules[engine], results[index].ip, job.address,
                                    rangesOf(engine), &facts);
                deliver(index, d.verdict, std::move(d.host), std::move(d.why), canonical);
            }
            active.erase(jobIndex);
        };

        while (nextJob < jobs.size() || !active.empty()) {
            while (!forwardQueue.empty() && room()) {
                const auto [jobIndex, f] = forwardQueue.front();
                forwardQueue.pop_front();
                resolver.QueryAddresses(active.at(jobIndex).forwardNames[f],
                                        jobs[jobIndex].address.family,
                                        (static_cast<std::uint64_t>(jobIndex) << 8) | f);
                sent();
            }
            while (active.size() < window && nextJob < jobs.size() && room()) {
                active.try_emplace(nextJob);
                resolver.QueryPtr(jobs[nextJob].address,
                                  (static_cast<std::uint64_t>(nextJob) << 8) | PtrTag);
                sent();
                ++nextJob;
            }
            for (DnsResult& answer : resolver.Poll(DnsPollMs)) {
                const auto jobIndex = static_cast<std::size_t>(answer.tag >> 8);
                const std::uint64_t which = answer.tag & 0xff;
                stats_.answered += answer.outcome != DnsOutcome::NoAnswer ? 1 : 0;
                ActiveJob& state = active.at(jobIndex);
                if (which == PtrTag) {
                    state.ptrOutcome = answer.outcome;
                    state.ptrError = std::move(answer.error);
                    if (answer.outcome == DnsOutcome::Answer) {
                        for (std::size_t n = 0; n < answer.names.size() && n < MaxPtrNames; ++n)
                            state.names.push_back(NormalizeHostName(answer.names[n]));
                        // The names any waiting engine could accept are confirmed forward.
                        for (const std::string& host : state.names) {
                            if (host.empty()) continue;
                            bool wanted = false;
                            for (std::size_t index = jobs[jobIndex].firstResult;
                                 index != NoResult && !wanted; index = nextResult[index])
                                wanted =
                                    !MatchingSuffix(host, options_.suffixes[results[index].engine])
                                         .empty();
                            bool asked = false;
                            for (const std::string& f : state.forwardNames)
                                asked = asked || f == host;
                            if (wanted && !asked) state.forwardNames.push_back(host);
                        }
                        state.forward.resize(state.forwardNames.size());
                        state.forwardPending = state.forwardNames.size();
                        for (std::size_t f = 0; f < state.forwardNames.size(); ++f)
                            forwardQueue.emplace_back(jobIndex, f);
                    }
                    if (state.forwardPending == 0) finish(jobIndex);
                } else {
                    state.forward[which] = std::move(answer);
                    if (--state.forwardPending == 0) finish(jobIndex);
                }
            }
            checkProgress();
        }
        stats_.queries = resolver.QueriesSent();
    }
    if (cache) cache->Save(now);
    return results;
}

}  // namespace kestrova::insight
