// Placeholder: the verify command lands in its own change.
#include <cstdio>
#include "Commands.h"
namespace kestrova::cli {
const char* const VerifyUsage = "  verify FILE...";
int RunVerify(const std::vector<std::string>&) {
    std::fprintf(stderr, "kestrova-cli: verify: not built yet\n");
    return ExitFailed;
}
}  // namespace kestrova::cli
