#pragma once
// The forms of a verification that kestrova-cli prints: JSON for scripts, a text listing for
// people with the fake addresses first, and the deny list (the fake addresses, one per line).
// Addresses that are not addresses come straight from the log: the text form shows their
// control and non-ASCII bytes escaped.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Verifier.h"

namespace kestrova::insight {

// The verdicts in the order they are listed: fake, then unverifiable, then verified; more hits
// first; then by engine row and address.
std::vector<VerifyResult> ListingOrder(std::vector<VerifyResult> results);

// {"seconds": S, "engines": [{"engine", "hits", "verified_hits", "fake_hits",
// "unverifiable_hits"}] (every engine, drop-down order), "ips": [{"ip", "engine", "hits",
// "verdict", "host", "reason"}] (listing order)}.
nlohmann::ordered_json VerificationToJson(const std::vector<VerifyResult>& results, double seconds);

std::string VerificationToText(const std::vector<VerifyResult>& results, double seconds);

// The distinct fake addresses in canonical form, one per line, in listing order.
std::string DenyList(const std::vector<VerifyResult>& results);

}  // namespace kestrova::insight
