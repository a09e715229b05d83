#pragma once
// Why a verdict was made, as a code and the facts behind it rather than as a sentence: the
// command line writes it in English, the insight window in Chinese, and both texts are made from
// the same facts, so they cannot disagree. The verdict cache keeps the code and the facts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::insight {

enum class ReasonCode : std::uint8_t {
    NotAnAddress,         // the c-ip value is no IPv4/IPv6 address
    NonPublicAddress,     // detail: the kind of range ("private", "loopback", ...)
    PublishedRange,       // detail: the engine's published prefix holding the address
    NoKnownSuffix,        // no host-name suffix is known for the engine
    ReverseNoAnswer,      // detail: the resolver's error for the PTR query
    NoReverseName,        // detail: the resolver's error (NXDOMAIN, empty answer)
    ReverseNotHostNames,  // the PTR names are not well-formed host names
    NotUnderSuffixes,     // host: the first PTR name; names: the engine's suffixes
    ForwardConfirmed,     // host resolves back to the address
    ForwardElsewhere,     // host resolves to names (the first three of `answered`), not the address
    ForwardNoAnswer,      // host's A/AAAA query got no answer; detail: the error
    ForwardNoRecord,      // host has no A (IPv4 address) or AAAA record; detail: the error
    NoAddress,            // the record logs no client address
    NoMethod,             // the operator publishes no way a program can check its crawlers
    RangesNotLoaded,      // no ranges file of the row is loaded
    OutsideRanges,        // not in the row's published ranges; detail: the file
    // The operator promises reverse names only (Baidu): no PTR name; detail: the error.
    NoReverseNameReverseOnly,
    // The same: a name under the domains without an A/AAAA record; detail: the error.
    ForwardNoRecordReverseOnly,
};

inline constexpr std::size_t ReasonCodeCount = 18;

// The facts a reason's text needs besides the result's own host name and address. Small, since
// a verification may hold a million of them: 64 bytes, with a short error text ("NXDOMAIN") kept
// in place and no allocation unless there are names.
struct VerdictReason {
    VerdictReason() = default;
    VerdictReason(ReasonCode why, bool withoutMethod = false, std::string text = {},  // NOLINT
                  std::vector<std::string> list = {}, std::uint32_t count = 0)
        : code(why),
          noMethod(withoutMethod),
          answered(count),
          detail(std::move(text)),
          names(std::move(list)) {}

    ReasonCode code = ReasonCode::NotAnAddress;
    // The engine publishes no way to verify its crawlers, so what would be fake is unverifiable.
    bool noMethod = false;
    std::uint32_t answered = 0;      // ForwardElsewhere: addresses in the answer
    std::string detail;              // kind, prefix or DNS error text, as the code says
    std::vector<std::string> names;  // suffixes, or forward answer's addresses (at most 3)

    bool operator==(const VerdictReason&) const = default;
};

// At most this many answered addresses are kept in `names`.
inline constexpr std::size_t ReasonAddressesKept = 3;

// "forward-confirmed", "no-reverse-name", ...: stable names for JSON and the cache file.
std::string_view ReasonCodeName(ReasonCode code);
std::optional<ReasonCode> ReasonCodeFromName(std::string_view name);

// The one-line English text of a reason of engine row `engine` about PTR name `host` and client
// address `ip` (as the log holds it; written canonical): "forward-confirmed: HOST resolves to
// ADDRESS", "no reverse DNS name (NXDOMAIN)", ...
std::string ReasonText(const VerdictReason& reason, std::size_t engine, std::string_view host,
                       std::string_view ip);

// `ip` in canonical form when it is an address, else as it is.
std::string CanonicalAddress(std::string_view ip);

}  // namespace kestrova::insight
