// kestrova-cli verify: tells each crawler's genuine visits from the fakes that copy its user
// agent, per distinct client address of the logs, each crawler by its operator's published
// method (stored ranges files, forward-confirmed or reverse-only DNS). Prints text (fake addresses first) or JSON, and can write the fake addresses as a
// deny list and as IIS IP-restriction entries.
#include <chrono>
#include <ctime>
#include <map>
#include <cstdio>
#include <fstream>
#include <string>

#include "CliSupport.h"
#include "Commands.h"
#include "Exports.h"
#include "Summary.h"
#include "Verifier.h"
#include "VerifyJob.h"
#include "VerifyReport.h"
#include "VerifySettings.h"
#include "IntegerMath.h"
#include "VisitStore.h"

namespace kestrova::cli {

const char* const VerifyUsage =
    "  verify [--json] [--dns-server HOST:PORT] [--ranges ID=FILE]... [--suffixes FILE]\n"
    "         [--no-cache] [--deny-list FILE] [--iis-deny FILE] [--client-ip-field NAME]\n"
    "         [--store PATH] FILE|FOLDER...\n"
    "  verify --store PATH [the same options]\n"
    "      Verifies every distinct (crawler, client address) by its operator's published method:\n"
    "      verified (in the published ranges, or a reverse DNS name under the operator's domains\n"
    "      confirmed by a forward lookup), fake (the method says it is not the crawler) or\n"
    "      unverifiable (no DNS answer, ranges not loaded, Baidu's names without forward records,\n"
    "      crawlers whose operators publish no method, addresses that are not public or missing).\n"
    "      Ranges files are read from $XDG_DATA_HOME/kestrova/ranges/ID.json (else\n"
    "      ~/.local/share/kestrova/ranges/ID.json); nothing is downloaded. A file older than 30\n"
    "      days is used with a warning. A FOLDER means its IIS logs, as for summary.\n"
    "      --json                  JSON instead of text\n"
    "      --dns-server HOST:PORT  ask this server (an IPv4 or [IPv6] address) instead of the\n"
    "                              system's resolvers\n"
    "      --ranges ID=FILE        the ranges file of crawler ID (google, bing, gptbot ...)\n"
    "                              instead of the stored one; may be repeated\n"
    "      --google-ranges FILE    the same as --ranges google=FILE\n"
    "      --bing-ranges FILE      the same as --ranges bing=FILE\n"
    "      --suffixes FILE         replace the whole table of host-name suffixes: one\n"
    "                              \"ENGINE SUFFIX\" per line (# starts a comment),\n"
    "                              ENGINE an id (baidu, yandex ...), a token (Baiduspider,\n"
    "                              YandexBot ...) or a name (百度搜索 ...)\n"
    "      --no-cache              neither read nor write the verdict cache\n"
    "                              ($XDG_CACHE_HOME/kestrova, else ~/.cache/kestrova)\n"
    "      --deny-list FILE        write the fake addresses to FILE, one per line\n"
    "      --iis-deny FILE         write the fake addresses to FILE as IIS IP-restriction entries\n"
    "                              (an <ipSecurity> element of <add ... allowed=\"false\" />)\n"
    "                              A fake whose client address is not a well-formed public IP\n"
    "                              address is left out of both files, with a warning.\n"
    "      --client-ip-field NAME  take the client address from field NAME (default c-ip)\n"
    "      --store PATH|ADDRESS    keep the verdicts, with today's date (UTC), in the crawl\n"
    "                              history (kestrova-cli import; a SQLite file or a ClickHouse\n"
    "                              address); without FILE, verify the addresses of its visits.\n"
    "                              summary --store then gives each engine's hits by verdict\n"
    "      --store-password-file FILE  a ClickHouse store's password, its first line\n"
    "      FILE and FOLDER as for summary. Exit status 3 when DNS was asked and not one query\n"
    "      was answered (a dead or unreachable server): a line on stderr, no deny list written;\n"
    "      a file that failed (exit status 1) goes before it.\n";

namespace {

void WriteWhole(const std::string& path, const std::string& text, const char* what) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot write the ") + what + " " + path);
}

}  // namespace

int RunVerify(const std::vector<std::string>& args) {
    const auto started = std::chrono::steady_clock::now();
    const ParsedArgs parsed =
        ParseArgs(args, {"--json", "--no-cache"},
                  {"--dns-server", "--google-ranges", "--bing-ranges", "--suffixes", "--deny-list",
                   "--iis-deny", "--client-ip-field", "--store", "--store-password-file",
                   "--store-ca-file"},
                  {"--ranges"});
    const std::string* storePath = parsed.Value("--store");
    if (storePath && storePath->empty()) throw UsageError("verify: --store wants a file name");
    if (parsed.files.empty() && !storePath) throw UsageError("verify: no FILE given");

    insight::VerifySettings settings;
    if (const std::string* server = parsed.Value("--dns-server")) settings.dnsServer = *server;
    const std::string* denyList = parsed.Value("--deny-list");
    if (denyList != nullptr && denyList->empty())
        throw UsageError("verify: --deny-list wants a file name");
    const std::string* iisDeny = parsed.Value("--iis-deny");
    if (iisDeny != nullptr && iisDeny->empty())
        throw UsageError("verify: --iis-deny wants a file name");
    insight::SummaryOptions summaryOptions;
    if (const std::string* field = parsed.Value("--client-ip-field")) {
        if (field->empty()) throw UsageError("verify: --client-ip-field wants a field name");
        summaryOptions.clientIpField = *field;
    }
    settings.useCache = !parsed.Has("--no-cache");
    if (const std::string* file = parsed.Value("--suffixes")) settings.suffixFile = *file;
    if (const auto it = parsed.lists.find("--ranges"); it != parsed.lists.end()) {
        for (const std::string& value : it->second) {
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
                throw UsageError("verify: --ranges wants ID=FILE, not '" + value + "'");
            settings.rangesFiles[value.substr(0, equals)] = value.substr(equals + 1);
        }
    }
    if (const std::string* file = parsed.Value("--google-ranges")) settings.googleRanges = *file;
    if (const std::string* file = parsed.Value("--bing-ranges")) settings.bingRanges = *file;
    for (const auto& [id, file] : settings.rangesFiles) {
        const std::size_t row = insight::RowById(id);
        if (row == insight::CatalogueSize)
            throw UsageError("verify: --ranges: no crawler has the id '" + id + "'");
        if ((insight::Catalogue()[row].methods & insight::Ranges) == 0)
            throw UsageError("verify: --ranges: " + id + " publishes no address ranges");
    }
    const auto warn = [](const std::string& warning) {
        std::fprintf(stderr, "kestrova-cli: warning: %s\n", warning.c_str());
    };
    insight::VerifyOptions options;
    std::vector<std::string> rangesWarnings;
    try {
        options = insight::VerifyOptionsFrom(settings, rangesWarnings,
                                             static_cast<std::int64_t>(std::time(nullptr)));
    } catch (const insight::DnsError& e) {
        throw UsageError(std::string("verify: --dns-server: ") + e.what());
    }
    for (const std::string& warning : rangesWarnings) warn(warning);

    // The store is opened first: one that cannot be used fails before the DNS is asked.
    std::unique_ptr<insight::VisitStore> store;
    if (storePath) store = OpenStoreOption(*storePath, parsed, !parsed.files.empty());
    InputsSummary run;
    if (!parsed.files.empty()) {
        run = SummarizeInputs(parsed.files, summaryOptions);
    } else {
        run.summary = store->Summarize(summaryOptions);
        run.read = 1;
    }
    if (run.read == 0) return ExitFailed;  // nothing read, nothing to verify
    const insight::Summary& summary = run.summary;
    insight::Verifier verifier(options, warn);
    const std::vector<insight::VerifyResult> results =
        verifier.Verify(insight::CandidatesOf(summary));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // A DNS server that answered nothing made every verdict it was asked for "unverifiable": a
    // deny list from that run would only look complete.
    const bool noAnswer = verifier.stats().NoQueryAnswered();
    if (noAnswer) {
        const std::string server =
            options.dns.server.empty() ? "the system's resolvers" : options.dns.server;
        std::fprintf(stderr,
                     "kestrova-cli: no DNS query was answered (%llu sent to %s): the addresses "
                     "left to DNS are unverifiable%s\n",
                     static_cast<unsigned long long>(verifier.stats().queries), server.c_str(),
                     denyList != nullptr || iisDeny != nullptr ? "; no deny list written" : "");
        denyList = iisDeny = nullptr;
    }

    if (store) {
        // Verdicts from a DNS server that answered nothing are no finding about anyone.
        if (noAnswer) {
            std::fprintf(stderr, "kestrova-cli: no verdicts kept in %s\n", storePath->c_str());
        } else {
            const std::int64_t today = FloorDiv(static_cast<std::int64_t>(std::time(nullptr)), 86400);
            std::vector<insight::StoredVerdict> verdicts;
            verdicts.reserve(results.size());
            for (const insight::VerifyResult& r : results)
                verdicts.push_back({r.engine, r.ip, r.verdict, r.why.code, today});
            store->AddVerdicts(verdicts);
        }
    }

    std::vector<std::string> rejected;
    if (denyList != nullptr) {
        insight::AddressList list = insight::FakeAddressList(results);
        WriteWhole(*denyList, list.text, "deny list");
        rejected = std::move(list.rejected);
    }
    if (iisDeny != nullptr) {
        insight::AddressList list = insight::IisIpRestrictions(results);
        WriteWhole(*iisDeny, list.text, "IIS IP restrictions");
        rejected = std::move(list.rejected);
    }
    if (!rejected.empty()) {
        std::string names;
        for (const std::string& ip : rejected)
            names += (names.empty() ? "\"" : ", \"") + insight::Printable(ip) + "\"";
        std::fprintf(stderr,
                     "kestrova-cli: warning: fake client addresses left out of the deny list "
                     "(not a public IP address): %s\n",
                     names.c_str());
    }
    const std::string text =
        parsed.Has("--json")
            ? insight::VerificationToJson(results, seconds)
                      .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                  "\n"
            : insight::VerificationToText(results, seconds);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || run.failed > 0) return ExitFailed;
    return noAnswer ? ExitNoDnsAnswer : 0;
}

}  // namespace kestrova::cli
