#pragma once
// Why a verdict was made, as a code and the facts behind it rather than as a sentence: the
// command line writes it in English, the insight window in Chinese, and both texts are made from
// the same facts, so they cannot disagree. The verdict cache keeps the code and the facts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::insight {

enum class ReasonCode {
    NotAnAddress,         // the c-ip value is no IPv4/IPv6 address
    NonPublicAddress,     // detail: the kind of range ("private", "loopback", ...)
    PublishedRange,       // detail: the engine's published prefix holding the address
    NoKnownSuffix,        // no host-name suffix is known for the engine
    ReverseNoAnswer,      // detail: the resolver's error for the PTR query
    NoReverseName,        // detail: the resolver's error (NXDOMAIN, empty answer)
    ReverseNotHostNames,  // the PTR names are not well-formed host names
    NotUnderSuffixes,     // host: the first PTR name; names: the engine's suffixes
    ForwardConfirmed,     // host resolves back to address
    ForwardElsewhere,     // host resolves to names (the first three of `answered`), not address
    ForwardNoAnswer,      // host's A/AAAA query got no answer; detail: the error
    ForwardNoRecord,      // host has no A (address IPv4) or AAAA record; detail: the error
};

inline constexpr std::size_t ReasonCodeCount = 12;

// The facts a reason's text needs; the host name is the result's own `host`.
struct VerdictReason {
    VerdictReason() = default;
    VerdictReason(ReasonCode why, bool withoutMethod = false, std::string text = {},  // NOLINT
                  std::string canonical = {}, std::vector<std::string> list = {},
                  std::size_t count = 0)
        : code(why),
          noMethod(withoutMethod),
          detail(std::move(text)),
          address(std::move(canonical)),
          names(std::move(list)),
          answered(count) {}

    ReasonCode code = ReasonCode::NotAnAddress;
    // The engine publishes no way to verify its crawlers, so what would be fake is unverifiable.
    bool noMethod = false;
    std::string detail;              // kind, prefix or DNS error text, as the code says
    std::string address;             // canonical address asked about (forward checks)
    std::vector<std::string> names;  // suffixes, or forward answer's addresses (at most 3)
    std::size_t answered = 0;        // ForwardElsewhere: addresses in the answer

    bool operator==(const VerdictReason&) const = default;
};

// At most this many answered addresses are kept in `names`.
inline constexpr std::size_t ReasonAddressesKept = 3;

// "forward-confirmed", "no-reverse-name", ...: stable names for JSON and the cache file.
std::string_view ReasonCodeName(ReasonCode code);
std::optional<ReasonCode> ReasonCodeFromName(std::string_view name);

// The one-line English text of a reason of engine row `engine` about PTR name `host`:
// "forward-confirmed: HOST resolves to ADDRESS", "no reverse DNS name (NXDOMAIN)", ...
std::string ReasonText(const VerdictReason& reason, std::size_t engine, std::string_view host);

}  // namespace kestrova::insight
