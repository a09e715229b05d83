// The names of reason codes and the English text of a reason.

#include "VerdictReason.h"

#include <array>

#include "Address.h"
#include "Catalogue.h"

namespace kestrova::insight {

namespace {

constexpr std::array<std::string_view, ReasonCodeCount> CodeNames = {
    "not-an-address",    "non-public",        "published-range",        "no-suffix",
    "reverse-no-answer", "no-reverse-name",   "reverse-not-host-names", "not-under-suffixes",
    "forward-confirmed", "forward-elsewhere", "forward-no-answer",      "forward-no-record",
    "no-address",        "no-method",         "ranges-not-loaded",      "outside-ranges",
    "no-reverse-name-reverse-only",           "forward-no-record-reverse-only",
};
static_assert(static_cast<std::size_t>(ReasonCode::ForwardNoRecordReverseOnly) + 1 ==
              ReasonCodeCount);

// The row's first token (its id for the row "other").
std::string EngineLabel(std::size_t engine) {
    if (engine >= CatalogueSize) return "?";
    const std::string_view token = FirstToken(engine);
    return std::string(token.empty() ? RowId(engine) : token);
}

// "a", "a or b", "a, b or c".
std::string SuffixList(const std::vector<std::string>& suffixes) {
    std::string text;
    for (std::size_t i = 0; i < suffixes.size(); ++i) {
        if (i > 0) text += i + 1 == suffixes.size() ? " or " : ", ";
        text += suffixes[i];
    }
    return text;
}

// The kept addresses of an answer, "..." when it held more.
std::string AnswerList(const VerdictReason& reason) {
    std::string text;
    for (std::size_t i = 0; i < reason.names.size(); ++i) {
        if (i > 0) text += ", ";
        text += reason.names[i];
    }
    if (reason.answered > reason.names.size()) text += ", ...";
    return text;
}

std::string Sentence(const VerdictReason& reason, std::size_t engine, std::string_view host,
                     const std::string& address) {
    const std::string name(host);
    switch (reason.code) {
        case ReasonCode::NotAnAddress:
            return "not an IP address";
        case ReasonCode::NonPublicAddress:
            return reason.detail + " address, not a public one (a proxy or load balancer?)";
        case ReasonCode::PublishedRange:
            return "in the published ranges of " + EngineLabel(engine) + " (" + reason.detail + ")";
        case ReasonCode::NoKnownSuffix:
            return "no host-name suffix is known for " + EngineLabel(engine);
        case ReasonCode::ReverseNoAnswer:
            return "reverse lookup: no answer (" + reason.detail + ")";
        case ReasonCode::NoReverseName:
            return "no reverse DNS name (" + reason.detail + ")";
        case ReasonCode::ReverseNotHostNames:
            return "reverse DNS names are not host names";
        case ReasonCode::NotUnderSuffixes:
            return name + " is not under " + SuffixList(reason.names);
        case ReasonCode::ForwardConfirmed:
            return "forward-confirmed: " + name + " resolves to " + address;
        case ReasonCode::ForwardElsewhere:
            return name + " resolves to " + AnswerList(reason) + ", not to " + address;
        case ReasonCode::ForwardNoAnswer:
            return "forward lookup of " + name + ": no answer (" + reason.detail + ")";
        case ReasonCode::ForwardNoRecord:
            return name + " has no " + (address.find(':') == std::string::npos ? "A" : "AAAA") +
                   " record (" + reason.detail + ")";
        case ReasonCode::NoAddress:
            return "no client address logged";
        case ReasonCode::NoMethod:
            return EngineLabel(engine) + " publishes no way a program can check its crawlers";
        case ReasonCode::RangesNotLoaded:
            return "the published ranges of " + EngineLabel(engine) + " are not loaded";
        case ReasonCode::OutsideRanges:
            return "not in the published ranges of " + EngineLabel(engine) + " (" + reason.detail +
                   ")";
        case ReasonCode::NoReverseNameReverseOnly:
            return "no reverse DNS name (" + reason.detail + "); " + EngineLabel(engine) +
                   " does not promise one for every crawler address";
        case ReasonCode::ForwardNoRecordReverseOnly:
            return name + " has no " + (address.find(':') == std::string::npos ? "A" : "AAAA") +
                   " record (" + reason.detail + "); " + EngineLabel(engine) +
                   " promises reverse names only, and a copied PTR name looks the same";
    }
    return {};
}

}  // namespace

std::string_view ReasonCodeName(ReasonCode code) {
    const auto index = static_cast<std::size_t>(code);
    return index < CodeNames.size() ? CodeNames[index] : std::string_view("unknown");
}

std::optional<ReasonCode> ReasonCodeFromName(std::string_view name) {
    for (std::size_t i = 0; i < CodeNames.size(); ++i)
        if (CodeNames[i] == name) return static_cast<ReasonCode>(i);
    return std::nullopt;
}

std::string CanonicalAddress(std::string_view ip) {
    const std::optional<Address> address = ParseAddress(ip);
    return address ? address->ToString() : std::string(ip);
}

std::string ReasonText(const VerdictReason& reason, std::size_t engine, std::string_view host,
                       std::string_view ip) {
    std::string text = Sentence(reason, engine, host, CanonicalAddress(ip));
    if (reason.noMethod)
        text += "; " + EngineLabel(engine) + " publishes no way to verify its crawlers";
    return text;
}

}  // namespace kestrova::insight
