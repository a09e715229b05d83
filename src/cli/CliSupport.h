#pragma once
// Command-line parsing shared by the kestrova-cli commands: options before, between or after the
// file names, "--name value" or "--name=value", "--" ending the options. Anything that cannot
// be parsed throws UsageError, so main answers with the usage text and exit code 2.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Summary.h"
#include "VisitStore.h"

namespace kestrova::cli {

struct ParsedArgs {
    std::set<std::string> flags;                // switches given, e.g. "--json"
    std::map<std::string, std::string> values;  // options with a value; the last one given wins
    // Repeatable options with a value: every value given, in order.
    std::map<std::string, std::vector<std::string>> lists;
    std::vector<std::string> files;             // everything that is not an option, in order

    bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
    // The value of `option`, or nullptr when it was not given.
    const std::string* Value(const std::string& option) const;
};

// Parses `args` knowing the command's switches (`flags`) and its options that take a value
// (`valued`) and those that may be given several times (`repeatable`), each with its leading
// "--". Throws UsageError for an unknown option, a switch given a value, or an option without
// its value.
ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& flags,
                     const std::vector<std::string>& valued,
                     const std::vector<std::string>& repeatable = {});

// The day of a YYYY-MM-DD option (days since 1970-01-01), none when it was not given; throws
// UsageError for anything else.
std::optional<std::int64_t> DayOption(const ParsedArgs& parsed, const std::string& option);

// The days of options `from` and `to` of `command` (DayOption); one alone leaves the other end
// open; none when neither is given. Throws UsageError when `from` is after `to`.
std::optional<insight::DateRange> RangeOption(const ParsedArgs& parsed, const std::string& command,
                                              const std::string& from, const std::string& to);

// The --store PATH of a command that reads either the crawl history or its FILE arguments;
// nullptr for files. Throws UsageError for both, neither, or an empty path.
const std::string* StoreOrFiles(const ParsedArgs& parsed, const std::string& command);

// The minutes east of UTC of --tz (0 when not given); throws UsageError for a bad offset.
int TzOption(const ParsedArgs& parsed, const std::string& command);

// The files the FILE arguments of a command stand for: a folder for its IIS log files
// (insight::IisLogFilesOf), in order. A folder that cannot be read or holds no IIS log file is
// handed to `fail` with its message.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& arguments,
                                      const std::function<void(const std::string&)>& fail);

// The summary of the FILE arguments of a command, read file by file: a folder stands for its
// IIS log files (insight::IisLogFilesOf). Whatever cannot be summarised is named on stderr and
// the others are still read: a file that cannot be opened, decoded or that is compressed, a
// folder that cannot be read or holds no IIS log file, and a file that does not look like an
// IIS log (it is read, and listed in Summary::notLogs).
struct InputsSummary {
    insight::Summary summary;
    std::size_t failed = 0;  // arguments and files named on stderr
    std::size_t read = 0;    // files read to their end
};

// Makes the progress function of file `index` of `count`; none when it gives an empty one.
using ProgressMaker = std::function<insight::ProgressFn(std::size_t index, std::size_t count,
                                                        const std::string& path)>;

// `said`: when given, a message already in it is not printed again (the same inputs read for a
// second period), and each one printed is added. `sink`: when given, gets what is read too.
InputsSummary SummarizeInputs(const std::vector<std::string>& arguments,
                              const insight::SummaryOptions& options,
                              const ProgressMaker& progress = {},
                              std::set<std::string>* said = nullptr,
                              insight::RecordSink* sink = nullptr);

// The store `address` names (a SQLite file or a ClickHouse address; see VisitStore.h), with the
// password of a ClickHouse store from --store-password-file (its first line) or else the
// environment's KESTROVA_STORE_PASSWORD, and --store-ca-file for an HTTPS one. Throws StoreError.
std::unique_ptr<insight::VisitStore> OpenStoreOption(const std::string& address,
                                                     const ParsedArgs& parsed, bool create);

}  // namespace kestrova::cli
