// kestrova-cli summary: crawler visits per engine over one or several IIS logs, as a text
// table or as JSON.
#include <cstdio>
#include <string>

#include "CliSupport.h"
#include "Commands.h"
#include "DayHour.h"
#include "Summary.h"
#include "SummaryReport.h"

namespace kestrova::cli {

const char* const SummaryUsage =
    "  summary [--json] [--tz +HH:MM] [--client-ip-field NAME] FILE...\n"
    "      Crawler visits per engine: hits, client addresses, hits by day and hour, status\n"
    "      classes, the 20 most-fetched URLs, time-taken (mean, 95th percentile).\n"
    "      --json                  JSON instead of a text table\n"
    "      --tz +HH:MM             shift the logged UTC times (-12:00 to +14:00)\n"
    "      --client-ip-field NAME  take the client address from field NAME (default c-ip),\n"
    "                              e.g. X-Forwarded-For behind a CDN: its first address\n";

namespace {

// True when crawlers visited but none of their records gave a client address: a field name
// that the logs do not have, say.
bool NoClientAddress(const insight::Summary& summary) {
    bool visited = false;
    for (const insight::EngineSummary& engine : summary.engines) {
        if (engine.hits == 0) continue;
        visited = true;
        if (engine.ipHits.size() > 1 || engine.ipHits.count("") == 0) return false;
    }
    return visited;
}

}  // namespace

int RunSummary(const std::vector<std::string>& args) {
    const ParsedArgs parsed = ParseArgs(args, {"--json"}, {"--tz", "--client-ip-field"});
    if (parsed.files.empty()) throw UsageError("summary: no FILE given");

    insight::SummaryOptions options;
    if (const std::string* tz = parsed.Value("--tz")) {
        const auto minutes = insight::ParseUtcOffset(*tz);
        if (!minutes)
            throw UsageError("summary: --tz wants +HH:MM or -HH:MM from -12:00 to +14:00, not '" +
                             *tz + "'");
        options.tzOffsetMinutes = *minutes;
    }
    if (const std::string* field = parsed.Value("--client-ip-field")) {
        if (field->empty()) throw UsageError("summary: --client-ip-field wants a field name");
        options.clientIpField = *field;
    }

    const insight::Summary summary = insight::SummarizeFiles(parsed.files, options);
    if (parsed.Value("--client-ip-field") && NoClientAddress(summary))
        std::fprintf(stderr, "kestrova-cli: warning: no crawler record has a value in field %s\n",
                     options.clientIpField.c_str());
    const std::string out =
        parsed.Has("--json")
            ? insight::SummaryToJson(summary).dump(
                  2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                  "\n"
            : insight::SummaryToText(summary);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : ExitFailed;
}

}  // namespace kestrova::cli
