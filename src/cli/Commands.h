#pragma once
// The commands of kestrova-cli. Each takes the arguments after its name, writes its result on
// stdout and its errors on stderr, and returns the exit code: 0 done, 1 failed (a file that
// cannot be read or does not look like an IIS log, a DNS set-up that fails), 2 a bad command
// line (throw UsageError), 3 verify's DNS answered not one query (1 goes before it).

#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::cli {

inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitNoDnsAnswer = 3;

// A command line that cannot be run; main prints the message and the usage, exit 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int RunSummary(const std::vector<std::string>& args);
int RunVerify(const std::vector<std::string>& args);
int RunRanges(const std::vector<std::string>& args);
int RunImport(const std::vector<std::string>& args);
int RunStore(const std::vector<std::string>& args);
int RunUrls(const std::vector<std::string>& args);

// The usage text of each command, shown by --help and after a UsageError.
extern const char* const SummaryUsage;
extern const char* const VerifyUsage;
extern const char* const RangesUsage;
extern const char* const ImportUsage;
extern const char* const StoreUsage;
extern const char* const UrlsUsage;

}  // namespace kestrova::cli
