// kestrova-cli summary: crawler visits per engine over one or several IIS logs, as a text
// table or as JSON.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "CliSupport.h"
#include "Commands.h"
#include "DayHour.h"
#include "Summary.h"
#include "SummaryReport.h"

namespace kestrova::cli {

const char* const SummaryUsage =
    "  summary [--json] [--progress] [--tz +HH:MM] [--client-ip-field NAME] FILE...\n"
    "      Crawler visits per engine: hits, client addresses, hits by day and hour, status\n"
    "      classes, the 20 most-fetched URLs, time-taken (mean, 95th percentile). A FILE may\n"
    "      be a zip, 7z or tar of logs, or a log compressed by gzip, bzip2, xz or zstd.\n"
    "      --json                  JSON instead of a text table\n"
    "      --progress              on stderr, the file being read and how far (a line at\n"
    "                              most every second and at the end of each file)\n"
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

// Progress on stderr: "[3/30] FILE: 45% of 200.0 MB", at most once a second and once at the
// end of each file. Lines end with CR on a terminal, so that each overwrites the last.
class ProgressLine {
  public:
    explicit ProgressLine(std::size_t files) : files_(files), terminal_(isatty(2) == 1) {}

    bool operator()(std::size_t index, const std::string& path, std::uint64_t done,
                    std::uint64_t total) {
        const auto now = std::chrono::steady_clock::now();
        const bool end = done >= total;
        if (!end && now - last_ < std::chrono::seconds(1)) return true;
        last_ = now;
        const double percent =
            total == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(total);
        std::fprintf(stderr, "[%zu/%zu] %s: %.0f%% of %.1f MB%s", index + 1, files_, path.c_str(),
                     percent, static_cast<double>(total) / 1e6, terminal_ ? "\x1b[K\r" : "\n");
        if (terminal_ && end && index + 1 == files_) std::fputc('\n', stderr);
        std::fflush(stderr);
        return true;
    }

  private:
    std::size_t files_;
    bool terminal_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int RunSummary(const std::vector<std::string>& args) {
    const ParsedArgs parsed =
        ParseArgs(args, {"--json", "--progress"}, {"--tz", "--client-ip-field"});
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

    // Files one at a time. A FILE may be an archive or a compressed log: each of its log members
    // is read (named in the progress), a member that is not a log is noted on stderr, one that
    // cannot be read is an error there (exit 1) and the others still count.
    ProgressLine progress(parsed.files.size());
    insight::Summarizer summarizer(options);
    bool memberFailed = false;
    for (std::size_t i = 0; i < parsed.files.size(); ++i) {
        std::string current = parsed.files[i];
        insight::ProgressFn report;
        if (parsed.Has("--progress"))
            report = [&](std::uint64_t done, std::uint64_t total) {
                return progress(i, current, done, total);
            };
        const auto members = summarizer.AddSource(parsed.files[i], report,
                                                  [&](const std::string& name) { current = name; });
        for (const insight::ArchiveMember& member : members) {
            if (member.outcome == insight::ArchiveMember::Outcome::Skipped) {
                std::fprintf(stderr, "kestrova-cli: note: skipped %s (%s)\n", member.name.c_str(),
                             member.message.c_str());
            } else if (member.outcome != insight::ArchiveMember::Outcome::Read) {
                std::fprintf(stderr, "kestrova-cli: %s\n", member.message.c_str());
                memberFailed = true;
            }
        }
    }
    const insight::Summary summary = summarizer.Finish();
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
    return std::fflush(stdout) == 0 && !memberFailed ? 0 : ExitFailed;
}

}  // namespace kestrova::cli
