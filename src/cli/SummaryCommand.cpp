// Placeholder: the summary command lands in its own change.
#include <cstdio>
#include "Commands.h"
namespace kestrova::cli {
const char* const SummaryUsage = "  summary FILE...";
int RunSummary(const std::vector<std::string>&) {
    std::fprintf(stderr, "kestrova-cli: summary: not built yet\n");
    return ExitFailed;
}
}  // namespace kestrova::cli
