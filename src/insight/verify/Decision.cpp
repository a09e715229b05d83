// The verdict as a function of the rule and the facts (see Decision.h).
#include "Decision.h"

#include "Catalogue.h"
#include "Suffixes.h"

namespace kestrova::insight {

namespace {

bool HasDnsMethod(const Rule& rule) {
    return (rule.methods & (Fcrdns | Reverse)) != 0;
}

// The DNS evaluation of a rule with domains: verified, fake or unverifiable with its reason.
// A rule without a DNS method (none with domains) never gives fake: what would be fake is
// unverifiable, with the reason marked as from an operator without a method.
Decision FromDns(const Rule& rule, const Address& address, const DnsFacts& dns) {
    const bool reverseOnly = (rule.methods & Fcrdns) == 0 && (rule.methods & Reverse) != 0;
    const bool method = HasDnsMethod(rule);
    auto failed = [&](std::string host, VerdictReason why) {
        why.noMethod = !method;
        return Decision{method ? Verdict::Fake : Verdict::Unverifiable, std::move(host),
                        std::move(why)};
    };
    if (dns.ptr == DnsOutcome::NoAnswer)
        return {Verdict::Unverifiable, {}, {ReasonCode::ReverseNoAnswer, false, dns.ptrError}};
    if (dns.ptr == DnsOutcome::NoSuchName || dns.names.empty()) {
        const std::string error = dns.ptrError.empty() ? "empty answer" : dns.ptrError;
        if (reverseOnly)
            return {Verdict::Unverifiable, {}, {ReasonCode::NoReverseNameReverseOnly, false, error}};
        return failed({}, {ReasonCode::NoReverseName, false, error});
    }
    // Among the names under the domains: one confirmed verifies; else an unanswered lookup
    // leaves the verdict open; else one answering other addresses is a copied name (fake);
    // else the names have no record.
    std::string firstHost;
    bool anyUnder = false;
    std::optional<Decision> noAnswer, elsewhere, noRecord;
    for (const std::string& host : dns.names) {
        if (host.empty()) continue;
        if (firstHost.empty()) firstHost = host;
        if (MatchingSuffix(host, rule.domains).empty()) continue;
        anyUnder = true;
        const ForwardFact* fact = nullptr;
        for (const ForwardFact& f : dns.forward)
            if (f.host == host) fact = &f;
        if (fact == nullptr || fact->outcome == DnsOutcome::NoAnswer) {
            if (!noAnswer)
                noAnswer = Decision{Verdict::Unverifiable, host,
                                    {ReasonCode::ForwardNoAnswer, false,
                                     fact != nullptr ? fact->error : std::string("not asked")}};
        } else if (fact->outcome == DnsOutcome::NoSuchName || fact->addresses.empty()) {
            if (!noRecord)
                noRecord = Decision{Verdict::Fake, host,
                                    {reverseOnly ? ReasonCode::ForwardNoRecordReverseOnly
                                                 : ReasonCode::ForwardNoRecord,
                                     false, fact->error.empty() ? "empty answer" : fact->error}};
        } else {
            for (const Address& a : fact->addresses)
                if (a == address) return {Verdict::Verified, host, {ReasonCode::ForwardConfirmed}};
            if (!elsewhere) {
                VerdictReason why{ReasonCode::ForwardElsewhere};
                for (std::size_t i = 0; i < fact->addresses.size() && i < ReasonAddressesKept; ++i)
                    why.names.push_back(fact->addresses[i].ToString());
                why.answered = static_cast<std::uint32_t>(fact->addresses.size());
                elsewhere = Decision{Verdict::Fake, host, std::move(why)};
            }
        }
    }
    if (!anyUnder) {
        VerdictReason why{firstHost.empty() ? ReasonCode::ReverseNotHostNames
                                            : ReasonCode::NotUnderSuffixes};
        if (!firstHost.empty()) why.names = rule.domains;
        return failed(firstHost, std::move(why));
    }
    if (noAnswer) return *noAnswer;
    if (elsewhere) return failed(elsewhere->host, elsewhere->why);
    if (reverseOnly) return {Verdict::Unverifiable, noRecord->host, noRecord->why};
    return failed(noRecord->host, noRecord->why);
}

}  // namespace

bool NeedsDns(const Rule& rule, const std::optional<Address>& address,
              const PublishedRanges* ranges) {
    if (!address || !NonPublicKind(*address).empty()) return false;
    if ((rule.methods & Ranges) != 0 && ranges != nullptr && ranges->Find(*address)) return false;
    return !rule.domains.empty();
}

Decision Decide(const Rule& rule, std::string_view ip, const std::optional<Address>& address,
                const PublishedRanges* ranges, const DnsFacts* dns) {
    if (ip.empty()) return {Verdict::Unverifiable, {}, {ReasonCode::NoAddress}};
    if (!address) return {Verdict::Unverifiable, {}, {ReasonCode::NotAnAddress}};
    if (const std::string_view kind = NonPublicKind(*address); !kind.empty())
        return {Verdict::Unverifiable, {}, {ReasonCode::NonPublicAddress, false, std::string(kind)}};

    // The ranges method: applied when its file is loaded.
    std::optional<Decision> byRanges;
    const bool rangesMethod = (rule.methods & Ranges) != 0;
    if (rangesMethod && ranges != nullptr) {
        if (const std::optional<Prefix> prefix = ranges->Find(*address))
            return {Verdict::Verified, {}, {ReasonCode::PublishedRange, false, prefix->ToString()}};
        byRanges = Decision{Verdict::Fake, {}, {ReasonCode::OutsideRanges, false, ranges->source}};
    }

    // The DNS methods (and a none rule's domains).
    std::optional<Decision> byDns;
    if (!rule.domains.empty()) {
        if (dns == nullptr)
            byDns = Decision{Verdict::Unverifiable, {}, {ReasonCode::ReverseNoAnswer, false, "not asked"}};
        else
            byDns = FromDns(rule, *address, *dns);
        if (byDns->verdict == Verdict::Verified) return *byDns;
    } else if (HasDnsMethod(rule)) {
        // A DNS method whose domains were all taken away (a suffix file): nothing to check.
        byDns = Decision{Verdict::Unverifiable, {}, {ReasonCode::NoKnownSuffix}};
    }

    const bool dnsApplied = byDns && HasDnsMethod(rule);
    const bool dnsFake = dnsApplied && byDns->verdict == Verdict::Fake;
    if ((byRanges || dnsApplied) && (!byRanges || byRanges->verdict == Verdict::Fake) &&
        (!dnsApplied || dnsFake))
        return dnsApplied ? *byDns : *byRanges;
    // Unverifiable: the DNS reason when there is one, else why the ranges were not applied.
    if (byDns) {
        Decision d = *byDns;
        d.verdict = Verdict::Unverifiable;
        return d;
    }
    if (rangesMethod && !byRanges) return {Verdict::Unverifiable, {}, {ReasonCode::RangesNotLoaded}};
    return {Verdict::Unverifiable, {}, {ReasonCode::NoMethod}};
}

std::string RuleFingerprint(const Rule& rule) {
    std::vector<std::string> parts = rule.domains;
    parts.push_back("methods=" + MethodText(rule.methods));
    return SuffixFingerprint(parts);
}

}  // namespace kestrova::insight
