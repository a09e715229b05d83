// kestrova-cli import and store: the crawl history (VisitStore.h), filled from logs, described
// and pruned.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "CliSupport.h"
#include "Commands.h"
#include "DayHour.h"
#include "RangesStore.h"
#include "VisitStore.h"

namespace kestrova::cli {

const char* const ImportUsage =
    "  import [--store PATH|ADDRESS] [--store-password-file FILE] [--log-tz OFFSET]\n"
    "         [--client-ip-field NAME] FILE|FOLDER...\n"
    "      Keeps the crawler visits of the logs in the crawl history (default\n"
    "      $XDG_DATA_HOME/kestrova/history.sqlite3, ~/.local/share/... when unset), in UTC.\n"
    "      ADDRESS: a ClickHouse store, clickhouse://[USER@]HOST:PORT/DATABASE (HTTP, this\n"
    "      machine only) or clickhouses://... (HTTPS); its password from the environment's\n"
    "      KESTROVA_STORE_PASSWORD or the first line of --store-password-file FILE;\n"
    "      --store-ca-file FILE: the CA certificates (PEM) that check a clickhouses://\n"
    "      server instead of the system's.\n"
    "      Each log is known by its content: one imported before (under any name, or in an\n"
    "      archive) adds nothing, one that has grown adds its new records. FILE may be an\n"
    "      archive or a compressed log, FOLDER means its IIS logs (as for summary).\n"
    "      --log-tz OFFSET  the offset of date-local/time-local (Advanced Logging), as --tz;\n"
    "                       default the machine's current offset\n";

const char* const StoreUsage =
    "  store info [--store PATH|ADDRESS] [--store-password-file FILE] [--json]\n"
    "      Visits, days and the sources imported.\n"
    "  store prune --before YYYY-MM-DD [--store PATH|ADDRESS] [--store-password-file FILE]\n"
    "      Removes the visits before that day (UTC); their logs stay known.\n";

namespace {

std::string StorePath(const ParsedArgs& parsed) {
    const std::string* path = parsed.Value("--store");
    if (path && path->empty()) throw UsageError("--store wants a file name");
    return path ? *path : insight::DefaultStorePath();
}

}  // namespace

std::unique_ptr<insight::VisitStore> OpenStoreOption(const std::string& address,
                                                     const ParsedArgs& parsed, bool create) {
    insight::ClickHouseOptions clickhouse;
    if (const std::string* file = parsed.Value("--store-password-file")) {
        std::ifstream in(*file, std::ios::binary);
        if (!in || !std::getline(in, clickhouse.password))
            throw insight::StoreError("Cannot read the store's password file " + *file);
        if (!clickhouse.password.empty() && clickhouse.password.back() == '\r')
            clickhouse.password.pop_back();
    } else if (const char* password = std::getenv("KESTROVA_STORE_PASSWORD")) {
        clickhouse.password = password;
    }
    if (const std::string* caFile = parsed.Value("--store-ca-file")) clickhouse.caFile = *caFile;
    return insight::OpenStore(address, create, clickhouse);
}

int RunImport(const std::vector<std::string>& args) {
    const ParsedArgs parsed = ParseArgs(args, {}, {"--store", "--store-password-file", "--store-ca-file",
                                                    "--log-tz", "--client-ip-field"});
    if (parsed.files.empty()) throw UsageError("import: no FILE given");
    insight::ImportOptions options;
    options.logTzMinutes = insight::MachineUtcOffsetMinutes();
    if (const std::string* tz = parsed.Value("--log-tz")) {
        const auto minutes = insight::ParseUtcOffset(*tz);
        if (!minutes)
            throw UsageError("import: --log-tz wants an offset from UTC such as +8, +0800, -05:30 "
                             "or UTC+8, from -12:00 to +14:00, not '" +
                             *tz + "'");
        options.logTzMinutes = *minutes;
    }
    if (const std::string* field = parsed.Value("--client-ip-field")) {
        if (field->empty()) throw UsageError("import: --client-ip-field wants a field name");
        options.read.clientIpField = *field;
    }
    const std::string path = StorePath(parsed);

    std::size_t failed = 0;
    auto fail = [&failed](const std::string& message) {
        std::fprintf(stderr, "kestrova-cli: %s\n", message.c_str());
        ++failed;
    };
    const std::vector<std::string> files = ExpandInputs(parsed.files, fail);
    const auto store = OpenStoreOption(path, parsed, true);
    std::int64_t added = 0;
    for (const std::string& file : files) {
        std::vector<insight::SourceImport> results;
        try {
            results = store->Import(file, options);
        } catch (const insight::StoreError&) {
            throw;  // the store itself fails: no use going on
        } catch (const std::exception& e) {  // OpenError, NoMappingError
            fail(e.what());
            continue;
        }
        for (const insight::SourceImport& result : results) {
            using Outcome = insight::SourceImport::Outcome;
            switch (result.outcome) {
                case Outcome::Added:
                case Outcome::Grown:
                    std::printf("%s: %lld %svisits\n", result.name.c_str(),
                                static_cast<long long>(result.visits),
                                result.outcome == Outcome::Grown ? "new " : "");
                    added += result.visits;
                    break;
                case Outcome::Known:
                    std::printf("%s: imported before, nothing added\n", result.name.c_str());
                    break;
                case Outcome::Skipped:
                    std::fprintf(stderr, "kestrova-cli: note: skipped %s (%s)\n",
                                 result.name.c_str(), result.message.c_str());
                    break;
                case Outcome::Failed:
                    break;
            }
            if (result.localTimeVisits > 0)
                std::printf("%s: %lld visits logged in local time (date-local, time-local), "
                            "stored in UTC at %s\n",
                            result.name.c_str(), static_cast<long long>(result.localTimeVisits),
                            insight::FormatUtcOffset(options.logTzMinutes).c_str());
            if (result.outcome != Outcome::Skipped && !result.message.empty())
                fail(result.message);
        }
    }
    std::printf("%lld visits added to %s\n", static_cast<long long>(added), path.c_str());
    return std::fflush(stdout) == 0 && failed == 0 ? 0 : ExitFailed;
}

int RunStore(const std::vector<std::string>& args) {
    if (args.empty()) throw UsageError("store: info or prune?");
    const std::string action = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (action == "info") {
        const ParsedArgs parsed = ParseArgs(rest, {"--json"}, {"--store", "--store-password-file", "--store-ca-file"});
        if (!parsed.files.empty()) throw UsageError("store info: takes no FILE");
        const insight::StoreInfo info = OpenStoreOption(StorePath(parsed), parsed, false)->Info();
        auto day = [](const std::optional<std::int64_t>& d) -> nlohmann::ordered_json {
            if (!d) return nullptr;
            return insight::FormatDay(*d);
        };
        if (parsed.Has("--json")) {
            nlohmann::ordered_json json;
            json["path"] = info.path;
            json["visits"] = info.visits;
            json["sources"] = info.sources.size();
            json["first"] = day(info.first);
            json["last"] = day(info.last);
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const insight::StoreSource& source : info.sources)
                list.push_back({{"name", source.name},
                                {"lines", source.lines},
                                {"records", source.records},
                                {"visits", source.visits},
                                {"imported_at", insight::IsoUtc(source.importedAt)}});
            json["imported"] = std::move(list);
            std::printf("%s\n",
                        json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                            .c_str());
        } else {
            std::printf("Crawl history: %s\nVisits: %lld", info.path.c_str(),
                        static_cast<long long>(info.visits));
            if (info.first)
                std::printf(" (%s to %s, UTC)", insight::FormatDay(*info.first).c_str(),
                            insight::FormatDay(*info.last).c_str());
            std::printf("\nSources: %zu\n", info.sources.size());
            for (const insight::StoreSource& source : info.sources)
                std::printf("  %s: %lld records, %lld visits, imported %s\n", source.name.c_str(),
                            static_cast<long long>(source.records),
                            static_cast<long long>(source.visits),
                            insight::IsoUtc(source.importedAt).c_str());
        }
        return std::fflush(stdout) == 0 ? 0 : ExitFailed;
    }
    if (action == "prune") {
        const ParsedArgs parsed = ParseArgs(rest, {}, {"--store", "--store-password-file",
                                                        "--store-ca-file", "--before"});
        if (!parsed.files.empty()) throw UsageError("store prune: takes no FILE");
        if (!parsed.Value("--before")) throw UsageError("store prune: --before DATE is needed");
        const std::int64_t before = *DayOption(parsed, "--before");
        const std::int64_t removed =
            OpenStoreOption(StorePath(parsed), parsed, false)->Prune(before);
        std::printf("%lld visits before %s removed\n", static_cast<long long>(removed),
                    insight::FormatDay(before).c_str());
        return std::fflush(stdout) == 0 ? 0 : ExitFailed;
    }
    throw UsageError("store: unknown action '" + action + "' (info or prune)");
}

}  // namespace kestrova::cli
