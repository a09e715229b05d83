// kestrova-cli summary: crawler visits per catalogue row over one or several IIS logs, as a text
// table or as JSON.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "CliSupport.h"
#include "Commands.h"
#include "DayHour.h"
#include "Summary.h"
#include "SummaryReport.h"
#include "StoreReport.h"
#include "VisitStore.h"

namespace kestrova::cli {

const char* const SummaryUsage =
    "  summary [--json] [--progress] [--tz OFFSET] [--client-ip-field NAME]\n"
    "          [--from DATE] [--to DATE] [--compare | --compare-from DATE --compare-to DATE]\n"
    "          [--site NAME] FILE|FOLDER...\n"
    "  summary --store PATH|ADDRESS [--store-password-file FILE] [the same options]\n"
    "      Crawler visits per crawler of the catalogue (search engines, AI crawlers, SEO\n"
    "      tools, and other crawlers by name): hits, client addresses, mobile and PC crawlers\n"
    "      (Baidu, Google, Bing, Sogou), hits by day and hour, status classes, the 20\n"
    "      most-fetched URLs, time-taken (mean, 95th percentile), each status code with\n"
    "      its 10 most-fetched URLs, hits and errors per directory (one and two levels),\n"
    "      the share of hits with a query string, and the hits per site. A FOLDER means its IIS logs\n"
    "      (u_ex*.log, ex*.log, u_extend*.log, *_x.log), subfolders too, by the date in their\n"
    "      names, and the archives beside them. A FILE may be a zip, 7z or tar of logs, or a\n"
    "      log compressed by gzip, bzip2, xz or zstd. A file or member that cannot be read or\n"
    "      does not look like an IIS log is named on stderr, the others are summarised, exit\n"
    "      status 1.\n"
    "      --json                  JSON instead of a text table\n"
    "      --progress              on stderr, the file being read and how far (a line at\n"
    "                              most every second and at the end of each file)\n"
    "      --tz OFFSET             shift the logged UTC times to local time: +8, 8, +0800,\n"
    "                              +08:00, -05:30, UTC+8 (-12:00 to +14:00); default UTC.\n"
    "                              date-local/time-local (Advanced Logging) are not shifted\n"
    "      --client-ip-field NAME  take the client address from field NAME (default c-ip),\n"
    "                              e.g. X-Forwarded-For behind a CDN: its first address\n"
    "      --from DATE, --to DATE  only the records of these days (YYYY-MM-DD, both\n"
    "                              included, in the time of --tz); a file or archive member\n"
    "                              whose IIS name dates it outside is not read\n"
    "      --compare               also the period of the same length just before, and the\n"
    "                              change per crawler (needs --from and --to)\n"
    "      --compare-from DATE, --compare-to DATE\n"
    "                              compare with these days instead\n"
    "      --site NAME             only the records of site NAME: its s-sitename, else its\n"
    "                              cs-host, else the W3SVC<n> folder of its file\n"
    "      --store PATH|ADDRESS    the crawl history (kestrova-cli import) instead of logs,\n"
    "                              a SQLite file or a ClickHouse address (see import); with\n"
    "                              verdicts stored (verify --store), each engine's hits by the\n"
    "                              verdict last found about their address too\n"
    "      --store-password-file FILE  a ClickHouse store's password, its first line\n";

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
        ParseArgs(args, {"--json", "--progress", "--compare"},
                  {"--tz", "--client-ip-field", "--from", "--to", "--compare-from", "--compare-to",
                   "--store", "--store-password-file", "--store-ca-file", "--site"});
    const std::string* storePath = StoreOrFiles(parsed, "summary");

    insight::SummaryOptions options;
    options.tzOffsetMinutes = TzOption(parsed, "summary");
    if (const std::string* field = parsed.Value("--client-ip-field")) {
        if (field->empty()) throw UsageError("summary: --client-ip-field wants a field name");
        options.clientIpField = *field;
    }

    if (const std::string* site = parsed.Value("--site")) {
        if (site->empty()) throw UsageError("summary: --site wants a site name");
        options.site = *site;
    }
    options.range = RangeOption(parsed, "summary", "--from", "--to");
    std::optional<insight::DateRange> previous =
        RangeOption(parsed, "summary", "--compare-from", "--compare-to");
    if (previous && (!parsed.Value("--compare-from") || !parsed.Value("--compare-to")))
        throw UsageError("summary: --compare-from and --compare-to go together");
    if (parsed.Has("--compare")) {
        if (previous) throw UsageError("summary: --compare or --compare-from/--compare-to, not both");
        if (!parsed.Value("--from") || !parsed.Value("--to"))
            throw UsageError("summary: --compare needs --from and --to");
        previous = insight::PeriodBefore(*options.range);
    }

    ProgressMaker makeProgress;
    std::optional<ProgressLine> progress;
    if (parsed.Has("--progress")) {
        makeProgress = [&progress](std::size_t index, std::size_t count, const std::string& path) {
            if (!progress) progress.emplace(count);
            return [&progress, index, path](std::uint64_t done, std::uint64_t total) {
                return (*progress)(index, path, done, total);
            };
        };
    }
    // The logs, or the crawl history, for the days of `periodOptions`.
    std::set<std::string> said;
    std::unique_ptr<insight::VisitStore> store;
    if (storePath) store = OpenStoreOption(*storePath, parsed, false);
    const auto summarize = [&](const insight::SummaryOptions& periodOptions) {
        if (!store) return SummarizeInputs(parsed.files, periodOptions, makeProgress, &said);
        InputsSummary fromStore;
        fromStore.summary = store->Summarize(periodOptions);
        fromStore.read = 1;
        return fromStore;
    };
    const InputsSummary run = summarize(options);
    if (run.read == 0 && run.failed > 0) return ExitFailed;  // nothing read, nothing to show
    const insight::Summary& summary = run.summary;
    // The period before: the same inputs again, with its own range, so that the files named
    // for neither period are not read and each of the others only where it counts.
    std::optional<InputsSummary> before;
    if (previous) {
        insight::SummaryOptions previousOptions = options;
        previousOptions.range = previous;
        before = summarize(previousOptions);
    }
    if (parsed.Value("--client-ip-field") && NoClientAddress(summary))
        std::fprintf(stderr, "kestrova-cli: warning: no crawler record has a value in field %s\n",
                     options.clientIpField.c_str());
    // A crawl history with verdicts: each engine's hits by the verdicts found about them.
    std::optional<std::vector<insight::VerdictHits>> shares;
    if (store && store->HasVerdicts()) shares = store->VerdictShares(summary);
    std::string out;
    if (parsed.Has("--json")) {
        nlohmann::ordered_json json = before ? insight::ComparisonToJson(summary, before->summary)
                                             : insight::SummaryToJson(summary);
        if (shares) insight::AddVerdictShares(json["engines"], *shares);
        out = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    } else {
        out = before ? insight::ComparisonToText(summary, before->summary)
                     : insight::SummaryToText(summary);
        if (shares) out += insight::VerdictSharesText(*shares);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    const bool failed = run.failed > 0 || (before && before->failed > 0);
    return std::fflush(stdout) == 0 && !failed ? 0 : ExitFailed;
}

}  // namespace kestrova::cli
