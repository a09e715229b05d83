#pragma once
// The two forms of a summary that kestrova-cli prints: JSON for scripts (a fixed key order, one
// object per engine in the drop-down's order) and a text table for people. Values that the log
// does not hold are null in JSON and "not logged" in text, never zero.

#include <nlohmann/json.hpp>
#include <string>

#include "Summary.h"

namespace kestrova::insight {

nlohmann::ordered_json SummaryToJson(const Summary& summary);

std::string SummaryToText(const Summary& summary);

}  // namespace kestrova::insight
