#pragma once
// The forms of a verification that kestrova-cli prints: JSON for scripts and a text listing for
// people with the fake addresses first (the deny lists are in Exports.h).
// Addresses that are not addresses come straight from the log: the text form shows their
// control and non-ASCII bytes escaped.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "Verifier.h"

namespace kestrova::insight {

// The verdicts in the order they are listed: fake, then unverifiable, then verified; more hits
// first; then by engine row and address.
std::vector<VerifyResult> ListingOrder(std::vector<VerifyResult> results);

// {"seconds": S, "engines": [{"engine", "hits", "verified_hits", "fake_hits",
// "unverifiable_hits"}] (every engine, drop-down order), "ips": [{"ip", "engine", "hits",
// "verdict", "host", "reason", "reason_code"}] (listing order)}.
nlohmann::ordered_json VerificationToJson(const std::vector<VerifyResult>& results, double seconds);

std::string VerificationToText(const std::vector<VerifyResult>& results, double seconds);

// `text` with printable ASCII kept and every other byte (and '\\') as \xNN, so that log text
// cannot drive a terminal.
std::string Printable(std::string_view text);

}  // namespace kestrova::insight
