#pragma once
// What the summary tests share beside their fixtures: a text summarised in one go, the hits of
// all engines, and the naming and printing of table cases by their `name`.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "Summary.h"

namespace kestrova::insight::testing {

inline Summary SummarizeText(std::string_view text, SummaryOptions options = {}) {
    Summarizer summarizer(std::move(options));
    summarizer.AddText(text);
    return summarizer.Finish();
}

inline std::int64_t TotalHits(const Summary& summary) {
    std::int64_t hits = 0;
    for (const EngineSummary& engine : summary.engines) hits += engine.hits;
    return hits;
}

// Cases print by their name in test output (a test file brings it in with
// `using testing::PrintTo;` in the namespace of its cases).
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

}  // namespace kestrova::insight::testing
