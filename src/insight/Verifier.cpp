// The verification's flow: local checks (address, published ranges, cache), then per address
// a PTR query and A/AAAA queries of the names under the engine's suffixes, a bounded number of
// addresses at a time.

#include "Verifier.h"

#include <algorithm>
#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <utility>

namespace kestrova::insight {

namespace {

constexpr std::size_t MaxPtrNames = 8;
constexpr std::uint64_t PtrTag = 0xff;
// Addresses handled between two progress checks while no DNS is asked.
constexpr std::size_t ProgressEvery = 4096;

std::string EngineLabel(std::size_t engine) {
    return std::string(CrawlerTable[engine].token);
}

std::string SuffixList(const std::vector<std::string>& suffixes) {
    std::string text;
    for (std::size_t i = 0; i < suffixes.size(); ++i) {
        if (i > 0) text += i + 1 == suffixes.size() ? " or " : ", ";
        text += suffixes[i];
    }
    return text;
}

// The addresses in an A/AAAA answer, for a reason: at most three.
std::string AddressList(const std::vector<Address>& addresses) {
    std::string text;
    for (std::size_t i = 0; i < addresses.size() && i < 3; ++i) {
        if (i > 0) text += ", ";
        text += addresses[i].ToString();
    }
    if (addresses.size() > 3) text += ", ...";
    return text;
}

// One address whose DNS is being asked, with the verdicts waiting on it.
struct Job {
    Address address;
    std::vector<std::size_t> results;  // indices of the results for this address
    std::optional<DnsResult> ptr;
    std::vector<std::string> names;         // first 8 PTR names, normalised ("" when invalid)
    std::vector<std::string> forwardNames;  // names whose A/AAAA is asked
    std::vector<std::optional<DnsResult>> forward;
    std::size_t forwardPending = 0;
};

}  // namespace

bool PublishesMethod(std::size_t engine) {
    if (engine >= CrawlerCount) return false;
    const std::string_view token = CrawlerTable[engine].token;
    return token == "Baiduspider" || token == "Googlebot" || token == "bingbot";
}

Verifier::Verifier(VerifyOptions options, WarningFn warn)
    : options_(std::move(options)), warn_(std::move(warn)) {}

std::vector<VerifyResult> Verifier::Verify(const std::vector<Candidate>& candidates,
                                           const VerdictFn& onVerdict,
                                           const VerifyProgressFn& progress) {
    stats_ = {};
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::vector<VerifyResult> results;
    std::vector<std::string> canonical;  // per result: the canonical address, "" if none
    {
        std::map<std::pair<std::size_t, std::string>, std::size_t> seen;
        std::size_t step = 0;
        for (const Candidate& candidate : candidates) {
            if (++step % ProgressEvery == 0 && progress && !progress(0, candidates.size()))
                throw Cancelled{};
            if (candidate.engine >= CrawlerCount) continue;
            const auto [it, fresh] =
                seen.try_emplace({candidate.engine, candidate.ip}, results.size());
            if (!fresh) {
                results[it->second].hits += candidate.hits;
                continue;
            }
            VerifyResult result;
            result.engine = candidate.engine;
            result.ip = candidate.ip;
            result.hits = candidate.hits;
            results.push_back(std::move(result));
        }
    }
    canonical.resize(results.size());

    std::array<std::string, CrawlerCount> fingerprints;
    for (std::size_t row = 0; row < CrawlerCount; ++row)
        fingerprints[row] = SuffixFingerprint(options_.suffixes[row]);

    std::optional<VerdictCache> cache;
    if (options_.useCache) cache.emplace(options_.cacheDirectory, warn_);

    std::size_t done = 0;
    auto deliver = [&](std::size_t index, Verdict verdict, std::string host, std::string reason) {
        VerifyResult& result = results[index];
        result.verdict = verdict;
        result.host = std::move(host);
        result.reason = std::move(reason);
        ++done;
        if (cache && !result.fromCache && !canonical[index].empty())
            cache->Store(CrawlerTable[result.engine].token, canonical[index], verdict, result.host,
                         result.reason, fingerprints[result.engine], now);
        if (onVerdict) onVerdict(result);
    };
    auto checkProgress = [&] {
        if (progress && !progress(done, results.size())) {
            if (cache) cache->Save(now);
            throw Cancelled{};
        }
    };

    // Local checks first; what is left is grouped by address for DNS.
    std::vector<Job> jobs;
    std::map<std::string, std::size_t> jobOfAddress;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if ((i + 1) % ProgressEvery == 0) checkProgress();
        const VerifyResult& result = results[i];
        const std::optional<Address> address = ParseAddress(result.ip);
        if (!address) {
            deliver(i, Verdict::Unverifiable, {}, "not an IP address");
            continue;
        }
        const std::string_view kind = NonPublicKind(*address);
        if (!kind.empty()) {
            deliver(i, Verdict::Unverifiable, {},
                    std::string(kind) + " address, not a public one (a proxy or load balancer?)");
            continue;
        }
        const PublishedRanges& ranges = options_.ranges[result.engine];
        if (const std::optional<Prefix> prefix = ranges.Find(*address)) {
            deliver(i, Verdict::Verified, {},
                    "in the published ranges of " + EngineLabel(result.engine) + " (" +
                        prefix->ToString() + ")");
            continue;
        }
        const std::vector<std::string>& suffixes = options_.suffixes[result.engine];
        if (suffixes.empty()) {
            deliver(i, Verdict::Unverifiable, {},
                    "no host-name suffix is known for " + EngineLabel(result.engine));
            continue;
        }
        canonical[i] = address->ToString();
        if (cache) {
            if (std::optional<CachedVerdict> cached =
                    cache->Find(CrawlerTable[result.engine].token, canonical[i],
                                fingerprints[result.engine], now)) {
                results[i].fromCache = true;
                ++stats_.fromCache;
                deliver(i, cached->verdict, std::move(cached->host), std::move(cached->reason));
                continue;
            }
        }
        const auto [it, fresh] = jobOfAddress.try_emplace(canonical[i], jobs.size());
        if (fresh) {
            jobs.emplace_back();
            jobs.back().address = *address;
        }
        jobs[it->second].results.push_back(i);
    }
    checkProgress();

    if (!jobs.empty()) {
        DnsResolver resolver(options_.dns);
        std::size_t nextJob = 0;
        std::size_t active = 0;
        const std::size_t window = std::min<std::size_t>(
            static_cast<std::size_t>(std::max(1, options_.window)), MaxQueriesInFlight);
        // Forward queries wait here while MaxQueriesInFlight are outstanding; they go before
        // new addresses, which they let finish.
        std::deque<std::pair<std::size_t, std::size_t>> forwardQueue;  // (job, name)
        auto room = [&] { return resolver.Pending() < MaxQueriesInFlight; };
        auto sent = [&] { stats_.peakInFlight = std::max(stats_.peakInFlight, resolver.Pending()); };

        auto finish = [&](Job& job) {
            --active;
            for (const std::size_t index : job.results) {
                const std::size_t engine = results[index].engine;
                const bool publishes = PublishesMethod(engine);
                const std::string noMethod =
                    "; " + EngineLabel(engine) + " publishes no way to verify its crawlers";
                const std::vector<std::string>& suffixes = options_.suffixes[engine];
                const DnsResult& ptr = *job.ptr;
                if (ptr.outcome == DnsOutcome::NoAnswer) {
                    deliver(index, Verdict::Unverifiable, {},
                            "reverse lookup: no answer (" + ptr.error + ")");
                    continue;
                }
                if (ptr.outcome == DnsOutcome::NoSuchName) {
                    const std::string reason = "no reverse DNS name (" + ptr.error + ")";
                    deliver(index, publishes ? Verdict::Fake : Verdict::Unverifiable, {},
                            publishes ? reason : reason + noMethod);
                    continue;
                }
                std::string firstHost;
                bool anyMatch = false, anyNoAnswer = false;
                std::string confirmed, failedHost, failure;
                for (std::size_t n = 0; n < job.names.size(); ++n) {
                    const std::string& host = job.names[n];
                    if (host.empty()) continue;
                    if (firstHost.empty()) firstHost = host;
                    if (MatchingSuffix(host, suffixes).empty()) continue;
                    anyMatch = true;
                    std::size_t f = 0;
                    while (job.forwardNames[f] != host) ++f;
                    const DnsResult& forward = *job.forward[f];
                    if (forward.outcome == DnsOutcome::Answer) {
                        bool found = false;
                        for (const Address& a : forward.addresses)
                            found = found || a == job.address;
                        if (found) {
                            confirmed = host;
                            break;
                        }
                        if (failedHost.empty()) {
                            failedHost = host;
                            failure = host + " resolves to " + AddressList(forward.addresses) +
                                      ", not to " + job.address.ToString();
                        }
                    } else if (forward.outcome == DnsOutcome::NoAnswer) {
                        if (!anyNoAnswer) {
                            anyNoAnswer = true;
                            failedHost = host;
                            failure =
                                "forward lookup of " + host + ": no answer (" + forward.error + ")";
                        }
                    } else if (failedHost.empty()) {
                        failedHost = host;
                        failure = host + " has no " + (job.address.isV4() ? "A" : "AAAA") +
                                  " record (" + forward.error + ")";
                    }
                }
                if (!confirmed.empty()) {
                    deliver(index, Verdict::Verified, confirmed,
                            "forward-confirmed: " + confirmed + " resolves to " +
                                job.address.ToString());
                } else if (!anyMatch) {
                    const std::string reason =
                        firstHost.empty() ? "reverse DNS names are not host names"
                                          : firstHost + " is not under " + SuffixList(suffixes);
                    deliver(index, publishes ? Verdict::Fake : Verdict::Unverifiable, firstHost,
                            publishes ? reason : reason + noMethod);
                } else if (anyNoAnswer) {
                    deliver(index, Verdict::Unverifiable, failedHost, failure);
                } else {
                    deliver(index, publishes ? Verdict::Fake : Verdict::Unverifiable, failedHost,
                            publishes ? failure : failure + noMethod);
                }
            }
        };

        while (nextJob < jobs.size() || active > 0) {
            while (!forwardQueue.empty() && room()) {
                const auto [jobIndex, f] = forwardQueue.front();
                forwardQueue.pop_front();
                resolver.QueryAddresses(jobs[jobIndex].forwardNames[f], jobs[jobIndex].address.family,
                                        (static_cast<std::uint64_t>(jobIndex) << 8) | f);
                sent();
            }
            while (active < window && nextJob < jobs.size() && room()) {
                resolver.QueryPtr(jobs[nextJob].address,
                                  (static_cast<std::uint64_t>(nextJob) << 8) | PtrTag);
                sent();
                ++nextJob;
                ++active;
            }
            for (DnsResult& answer : resolver.Poll(DnsPollMs)) {
                const auto jobIndex = static_cast<std::size_t>(answer.tag >> 8);
                const std::uint64_t which = answer.tag & 0xff;
                Job& job = jobs[jobIndex];
                if (which == PtrTag) {
                    job.ptr = std::move(answer);
                    if (job.ptr->outcome == DnsOutcome::Answer) {
                        for (std::size_t n = 0; n < job.ptr->names.size() && n < MaxPtrNames; ++n)
                            job.names.push_back(NormalizeHostName(job.ptr->names[n]));
                        // The names any waiting engine could accept are confirmed forward.
                        for (const std::string& host : job.names) {
                            if (host.empty()) continue;
                            bool wanted = false;
                            for (const std::size_t index : job.results)
                                wanted =
                                    wanted ||
                                    !MatchingSuffix(host, options_.suffixes[results[index].engine])
                                         .empty();
                            bool asked = false;
                            for (const std::string& f : job.forwardNames)
                                asked = asked || f == host;
                            if (wanted && !asked) job.forwardNames.push_back(host);
                        }
                        job.forward.resize(job.forwardNames.size());
                        job.forwardPending = job.forwardNames.size();
                        for (std::size_t f = 0; f < job.forwardNames.size(); ++f)
                            forwardQueue.emplace_back(jobIndex, f);
                    }
                    if (job.forwardPending == 0) finish(job);
                } else {
                    job.forward[which] = std::move(answer);
                    if (--job.forwardPending == 0) finish(job);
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
