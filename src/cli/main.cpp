// kestrova-cli: crawler summaries and verification of IIS logs from the command line.
//   kestrova-cli summary [options] FILE...
//   kestrova-cli verify [options] FILE...
//   kestrova-cli ranges update [ID...] | ranges list
//   kestrova-cli import [options] FILE... | store info | store prune --before DATE
//   kestrova-cli urls (--sitemap FILE | --url-list FILE) [options] (--store PATH | FILE...)

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "Commands.h"

using namespace kestrova::cli;

namespace {

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: kestrova-cli COMMAND [OPTIONS] FILE...\n"
                 "Crawler visits in IIS W3C logs (u_exYYMMDD.log).\n\n"
                 "%s\n%s\n%s\n%s\n%s\n%s\n"
                 "Exit status: 0 done; 1 a file or folder could not be summarised (each is named\n"
                 "on stderr, the others are), a download failed, or another failure; 2 a bad\n"
                 "command line; 3 verify got not one DNS answer.\n"
                 "kestrova-cli --help | COMMAND --help shows this text.\n",
                 SummaryUsage, VerifyUsage, RangesUsage, ImportUsage, StoreUsage, UrlsUsage);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return ExitUsage;
    }
    const std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h") {
        PrintUsage(stdout);
        return 0;
    }
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        }
    }
    try {
        if (command == "summary") return RunSummary(args);
        if (command == "verify") return RunVerify(args);
        if (command == "ranges") return RunRanges(args);
        if (command == "import") return RunImport(args);
        if (command == "store") return RunStore(args);
        if (command == "urls") return RunUrls(args);
        throw UsageError("unknown command '" + command + "'");
    } catch (const UsageError& e) {
        std::fprintf(stderr, "kestrova-cli: %s\n\n", e.what());
        PrintUsage(stderr);
        return ExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrova-cli: %s\n", e.what());
        return ExitFailed;
    }
}
