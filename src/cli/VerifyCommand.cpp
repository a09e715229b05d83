// kestrova-cli verify: tells each engine's genuine crawlers from the fakes that copy its user
// agent, per distinct client address of the logs, by published ranges and forward-confirmed
// reverse DNS. Prints text (fake addresses first) or JSON, and can write the fake addresses as a
// deny list and as IIS IP-restriction entries.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "CliSupport.h"
#include "Commands.h"
#include "Exports.h"
#include "Summary.h"
#include "Verifier.h"
#include "VerifyReport.h"

namespace kestrova::cli {

const char* const VerifyUsage =
    "  verify [--json] [--dns-server HOST:PORT] [--google-ranges FILE] [--bing-ranges FILE]\n"
    "         [--suffixes FILE] [--no-cache] [--deny-list FILE] [--iis-deny FILE]\n"
    "         [--client-ip-field NAME] FILE|FOLDER...\n"
    "      Verifies every distinct (engine, client address): verified (in the engine's published\n"
    "      ranges, or reverse DNS under the engine's domains confirmed by a forward lookup), fake\n"
    "      (Baidu, Google, Bing only: no such name, a foreign name, or not confirmed) or\n"
    "      unverifiable (no DNS answer, Sogou and 360 when not verified, addresses that are not\n"
    "      public, an engine without suffixes).\n"
    "      --json                  JSON instead of text\n"
    "      --dns-server HOST:PORT  ask this server (an IPv4 or [IPv6] address) instead of the\n"
    "                              system's resolvers\n"
    "      --google-ranges FILE    Google's googlebot.json of crawler address ranges\n"
    "      --bing-ranges FILE      Bing's bingbot.json of crawler address ranges\n"
    "      --suffixes FILE         replace the whole table of host-name suffixes: one\n"
    "                              \"ENGINE SUFFIX\" per line (# starts a comment),\n"
    "                              ENGINE a token (Baiduspider, Googlebot, Sogou+web+spider,\n"
    "                              bingbot, 360Spider) or a drop-down name (百度搜索 ...)\n"
    "      --no-cache              neither read nor write the verdict cache\n"
    "                              ($XDG_CACHE_HOME/kestrova, else ~/.cache/kestrova)\n"
    "      --deny-list FILE        write the fake addresses to FILE, one per line\n"
    "      --iis-deny FILE         write the fake addresses to FILE as IIS IP-restriction entries\n"
    "                              (an <ipSecurity> element of <add ... allowed=\"false\" />)\n"
    "                              A fake whose client address is not a well-formed public IP\n"
    "                              address is left out of both files, with a warning.\n"
    "      --client-ip-field NAME  take the client address from field NAME (default c-ip)\n"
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
                   "--iis-deny", "--client-ip-field"});
    if (parsed.files.empty()) throw UsageError("verify: no FILE given");

    insight::VerifyOptions options;
    if (const std::string* server = parsed.Value("--dns-server")) {
        try {
            insight::CheckDnsServer(*server);
        } catch (const insight::DnsError& e) {
            throw UsageError(std::string("verify: --dns-server: ") + e.what());
        }
        options.dns.server = *server;
    }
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
    options.useCache = !parsed.Has("--no-cache");
    if (const std::string* file = parsed.Value("--suffixes"))
        options.suffixes = insight::ReadSuffixFile(*file);
    if (const std::string* file = parsed.Value("--google-ranges"))
        options.ranges[insight::EngineByName("Googlebot")] = insight::ReadRangesFile(*file);
    if (const std::string* file = parsed.Value("--bing-ranges"))
        options.ranges[insight::EngineByName("bingbot")] = insight::ReadRangesFile(*file);

    const InputsSummary run = SummarizeInputs(parsed.files, summaryOptions);
    if (run.read == 0) return ExitFailed;  // nothing read, nothing to verify
    const insight::Summary& summary = run.summary;
    std::vector<insight::Candidate> candidates;
    for (const insight::EngineSummary& engine : summary.engines)
        for (const auto& [ip, hits] : engine.ipHits)
            candidates.push_back({engine.engine, ip, hits});

    insight::Verifier verifier(options, [](const std::string& warning) {
        std::fprintf(stderr, "kestrova-cli: warning: %s\n", warning.c_str());
    });
    const std::vector<insight::VerifyResult> results = verifier.Verify(candidates);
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
