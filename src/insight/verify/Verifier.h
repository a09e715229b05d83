#pragma once
// Tells a crawler's real visits from fakes that copy its user agent, per distinct (catalogue
// row, client address), each row judged by its operator's own published method (Decision.h):
// the local checks first (the address, the row's loaded ranges, the verdict cache), then per
// address a PTR query and A/AAAA queries of the names under the rows' domains. Verdicts are
// delivered as they arrive; progress can cancel the work.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Decision.h"
#include "DnsResolver.h"
#include "PublishedRanges.h"
#include "Suffixes.h"
#include "Summary.h"
#include "VerdictCache.h"
#include "VerdictReason.h"

namespace kestrova::insight {

struct VerifyOptions {
    DnsOptions dns;
    SuffixTable suffixes = DefaultSuffixes();
    RangesTable ranges;
    bool useCache = true;
    std::string cacheDirectory = VerdictCache::DefaultDirectory();
    // Addresses being worked on at once (PTR, then A/AAAA); beyond ~150 a resolver's socket
    // drops datagrams. Whatever it says, at most MaxQueriesInFlight queries are outstanding.
    int window = 150;
};

struct Candidate {
    std::size_t engine = 0;  // catalogue row
    std::string ip;          // as the log holds it; empty for records without an address
    std::int64_t hits = 0;
};

struct VerifyResult {
    std::size_t engine = 0;  // catalogue row
    std::string ip;  // as given
    std::int64_t hits = 0;
    Verdict verdict = Verdict::Unverifiable;
    std::string host;    // the PTR name the verdict is about; empty when none
    VerdictReason why;   // the reason's code and facts
    // One line of English: ReasonText of `why`, host and ip, made when asked (a million results
    // hold no text).
    std::string reason() const { return ReasonText(why, engine, host, ip); }
    bool fromCache = false;
};

// True for the rows whose operators publish a way to verify their crawlers (a method other
// than none): only their crawlers can be called fake.
bool PublishesMethod(std::size_t engine);

// The rule of catalogue row `row` under `options`: the row's methods and the options' domains.
Rule RuleOf(std::size_t row, const VerifyOptions& options);

// Called with each verdict as it is made, in the order they are made.
using VerdictFn = std::function<void(const VerifyResult&)>;
// Called now and then (every DnsPollMs at most while DNS is asked, every few thousand
// addresses while the local checks run): verdicts done and in all. Returning false cancels
// (Verify throws Cancelled after the DNS channel is closed).
using VerifyProgressFn = std::function<bool(std::size_t done, std::size_t total)>;

struct VerifyStats {
    std::size_t fromCache = 0;
    std::uint64_t queries = 0;     // DNS queries sent
    std::uint64_t answered = 0;    // of those, the ones answered: a record or "no such name"
    std::size_t peakInFlight = 0;  // most DNS queries outstanding at once

    // True when DNS was asked and not one query was answered (every one timed out, failed or
    // was refused): the DNS server is down or unreachable, and every verdict that needed it is
    // "unverifiable" for that reason, not for the addresses'.
    bool NoQueryAnswered() const { return queries > 0 && answered == 0; }
};

// The most DNS queries a verification keeps outstanding, whatever its window.
inline constexpr std::size_t MaxQueriesInFlight = 256;
// How long one wait for DNS lasts at most: progress (and so a cancel) is checked at least this
// often while queries are outstanding.
inline constexpr int DnsPollMs = 20;

class Verifier {
  public:
    explicit Verifier(VerifyOptions options, WarningFn warn = {});

    // One verdict per distinct (row, ip) of `candidates` (hits of repeats are added), in the
    // order of first appearance. Each distinct address gets one PTR query however many engines
    // claim it. Throws DnsError when DNS cannot be set up, Cancelled when `progress` says so.
    std::vector<VerifyResult> Verify(const std::vector<Candidate>& candidates,
                                     const VerdictFn& onVerdict = {},
                                     const VerifyProgressFn& progress = {});

    const VerifyStats& stats() const { return stats_; }

    // A cancelled run does not wait for the verdict cache to be written: Verify throws Cancelled
    // as soon as it sees the cancel and keeps the verdicts it made for this call, which writes
    // them (problems go to the warning function). Does nothing when nothing is waiting. The
    // destructor calls it too, so nothing found is lost when a caller does not.
    void SaveCancelled();
    ~Verifier();
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

  private:
    VerifyOptions options_;
    WarningFn warn_;
    VerifyStats stats_;
    std::optional<VerdictCache> unsaved_;  // of a cancelled run
    std::int64_t unsavedAt_ = 0;
};

}  // namespace kestrova::insight
