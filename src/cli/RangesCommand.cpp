// kestrova-cli ranges: downloads the operators' published crawler ranges on request and lists
// what is stored. Nothing else in kestrova-cli downloads: verify only reads the stored files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "CliSupport.h"
#include "Commands.h"
#include "RangesStore.h"

namespace kestrova::cli {

const char* const RangesUsage =
    "  ranges update [--timeout SECONDS] [ID...]\n"
    "      Downloads the operators' published crawler ranges (every ID, or those given) into\n"
    "      $XDG_DATA_HOME/kestrova/ranges (else ~/.local/share/kestrova/ranges): ID.json and\n"
    "      ID.fetched with the time. A download that is not a valid ranges file keeps the\n"
    "      stored one and is named on stderr; the others are still tried (exit 1).\n"
    "      --timeout SECONDS       give up on one download after this long (default 60)\n"
    "  ranges list\n"
    "      Each ID with its address, and the stored file's date and prefix count, or\n"
    "      \"missing\"; \"stale\" when fetched more than 30 days ago.\n"
    "      For testing only: KESTROVA_RANGES_BASE_URL=https://HOST:PORT fetches\n"
    "      BASE/ID.json instead of the operators' addresses, and KESTROVA_CA_FILE=FILE trusts\n"
    "      the CA certificates in FILE instead of the system's.\n";

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

insight::RangesStore OpenStore() {
    const std::string directory = insight::RangesStore::DefaultDirectory();
    if (directory.empty())
        throw std::runtime_error(
            "ranges: no data directory (neither XDG_DATA_HOME nor HOME is set to an absolute "
            "path)");
    return insight::RangesStore(directory);
}

std::string Date(std::int64_t seconds) { return insight::IsoUtc(seconds).substr(0, 10); }

int RunList(const insight::RangesStore& store) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::printf("Published ranges in %s\n\n", store.directory().c_str());
    std::printf("%-15s %-10s %9s  %-17s %s\n", "ID", "Fetched", "Prefixes", "State", "Address");
    for (const insight::RangesSource& source : insight::DefaultRangesSources()) {
        const insight::StoredRangesInfo info = store.Describe(source, now);
        std::string state = "ok";
        if (!info.present)
            state = "missing";
        else if (!info.error.empty())
            state = "not valid";
        else if (info.stale)
            state = "stale (" + std::to_string(info.ageDays) + " days)";
        std::printf("%-15s %-10s %9s  %-17s %s\n", info.id.c_str(),
                    info.present ? Date(info.fetched).c_str() : "-",
                    info.present && info.error.empty() ? std::to_string(info.prefixes).c_str()
                                                       : "-",
                    state.c_str(), info.url.c_str());
        if (!info.error.empty()) std::printf("    %s\n", info.error.c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : ExitFailed;
}

int RunUpdate(const insight::RangesStore& store, const ParsedArgs& parsed) {
    const std::vector<insight::RangesSource> all = insight::DefaultRangesSources();
    std::vector<insight::RangesSource> chosen;
    for (const std::string& id : parsed.files) {
        bool found = false;
        for (const insight::RangesSource& source : all) {
            if (source.id != id) continue;
            chosen.push_back(source);
            found = true;
        }
        if (!found) {
            std::string known;
            for (const insight::RangesSource& source : all)
                known += (known.empty() ? "" : ", ") + source.id;
            throw UsageError("ranges update: unknown ID '" + id + "' (known: " + known + ")");
        }
    }
    if (chosen.empty()) chosen = all;

    insight::RangesUpdateOptions options;
    options.baseUrl = Environment("KESTROVA_RANGES_BASE_URL");
    options.http.caFile = Environment("KESTROVA_CA_FILE");
    if (const std::string* timeout = parsed.Value("--timeout")) {
        char* end = nullptr;
        const double seconds = std::strtod(timeout->c_str(), &end);
        if (timeout->empty() || *end != '\0' || !(seconds > 0) || seconds > 3600)
            throw UsageError("ranges update: --timeout wants seconds, more than 0 and at most "
                             "3600");
        options.http.timeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
        options.http.connectTimeout = std::min(options.http.connectTimeout, options.http.timeout);
    }
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    int failed = 0;
    options.onDone = [&](const insight::RangesUpdate& update) {
        if (update.ok) {
            std::printf("%s: %zu prefix%s from %s\n", update.id.c_str(), update.prefixes,
                        update.prefixes == 1 ? "" : "es", update.url.c_str());
            std::fflush(stdout);
            return;
        }
        ++failed;
        const insight::StoredRangesInfo kept = store.Describe({update.id, update.url}, now);
        std::fprintf(stderr, "kestrova-cli: ranges: %s: %s; %s\n", update.id.c_str(),
                     update.error.c_str(),
                     kept.present ? ("kept the stored file of " + Date(kept.fetched)).c_str()
                                  : "nothing stored");
    };
    insight::UpdateRanges(chosen, store, options);
    if (std::fflush(stdout) != 0) return ExitFailed;
    return failed == 0 ? 0 : ExitFailed;
}

}  // namespace

int RunRanges(const std::vector<std::string>& args) {
    if (args.empty()) throw UsageError("ranges: say update or list");
    const std::string action = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (action == "list") {
        const ParsedArgs parsed = ParseArgs(rest, {}, {});
        if (!parsed.files.empty()) throw UsageError("ranges list: takes no arguments");
        return RunList(OpenStore());
    }
    if (action == "update") return RunUpdate(OpenStore(), ParseArgs(rest, {}, {"--timeout"}));
    throw UsageError("ranges: unknown action '" + action + "' (update or list)");
}

}  // namespace kestrova::cli
