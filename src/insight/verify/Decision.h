#pragma once
// The verdict on one (crawler row, client address) as a pure function of what is known: the
// row's methods and domains, the address, the row's published ranges when loaded, and the DNS
// outcomes (the PTR query, its names, the forward answers of the names under the domains).
// No DNS is asked here; the verifier asks and then calls Decide.
//
// Per method:
//   fcrdns   a PTR name under the domains whose forward lookup returns the address: verified;
//            no PTR name, no name under the domains, a forward lookup with no record or with
//            other addresses: fake
//   reverse  as fcrdns, except that no PTR name, or a name under the domains without a forward
//            record, is unverifiable (the operator does not promise forward records, and a
//            copied PTR name looks the same); a name not under the domains, or a forward lookup
//            returning other addresses, is fake
//   ranges   inside the loaded ranges: verified; outside them: fake; no file: not applied
//   none     never fake; with domains, a forward-confirmed name under them verifies
// Several methods: verified when any verifies; fake when every applied method gives fake;
// unverifiable otherwise. A DNS query without an answer is unverifiable under every method.

#include <optional>
#include <string>
#include <vector>

#include "Address.h"
#include "DnsResolver.h"
#include "PublishedRanges.h"
#include "VerdictCache.h"
#include "VerdictReason.h"

namespace kestrova::insight {

struct Rule {
    unsigned methods = 0;              // Method bits of the catalogue row
    std::vector<std::string> domains;  // lowercase, as the suffix table holds them
};

// The forward (A/AAAA) answer of one PTR name under the domains.
struct ForwardFact {
    std::string host;
    DnsOutcome outcome = DnsOutcome::NoAnswer;
    std::vector<Address> addresses;
    std::string error;
};

struct DnsFacts {
    DnsOutcome ptr = DnsOutcome::NoAnswer;
    std::string ptrError;
    std::vector<std::string> names;     // normalised PTR names, "" for one that is not a host name
    std::vector<ForwardFact> forward;   // of the names under the domains; a name without one
                                        // counts as unanswered
};

struct Decision {
    Verdict verdict = Verdict::Unverifiable;
    std::string host;  // the PTR name the verdict is about
    VerdictReason why;
};

// Whether DNS must be asked before Decide can give its verdict: the address is public, not
// inside loaded ranges, and the rule has a DNS method or domains to confirm.
bool NeedsDns(const Rule& rule, const std::optional<Address>& address,
              const PublishedRanges* ranges);

// The verdict. `ip`: the log's text (empty for "no address"), `address` its parse; `ranges`:
// the row's loaded ranges or null; `dns`: the facts once asked, null when DNS was not asked.
Decision Decide(const Rule& rule, std::string_view ip, const std::optional<Address>& address,
                const PublishedRanges* ranges, const DnsFacts* dns);

// A fingerprint of a rule (methods and domains) for the verdict cache: a changed rule never
// answers from a verdict made under the old one.
std::string RuleFingerprint(const Rule& rule);

}  // namespace kestrova::insight
