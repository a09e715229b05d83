// kestrova-cli urls: the URLs of a sitemap or a list file against the crawl of the logs or of the
// crawl history (UrlCrawl.h), as text, JSON or CSV.
#include <cstdio>
#include <memory>
#include <string>

#include "Catalogue.h"
#include "CliSupport.h"
#include "Commands.h"
#include "UrlCrawl.h"
#include "UrlList.h"
#include "VisitStore.h"

namespace kestrova::cli {

const char* const UrlsUsage =
    "  urls (--sitemap FILE | --url-list FILE) [--engine ID] [--from DATE] [--to DATE]\n"
    "       [--tz OFFSET] [--json | --csv] (--store PATH | FILE|FOLDER...)\n"
    "      The URLs a site lists against what the crawlers fetched, from the logs (as for\n"
    "      summary) or from the crawl history: the listed URLs never fetched, the URLs fetched\n"
    "      that the list does not hold (with their hits), and for every listed URL each\n"
    "      crawler's hits, the day of its last fetch and that fetch's status. URLs match by\n"
    "      path and query after percent-decoding (the host is ignored).\n"
    "      --sitemap FILE   a sitemap (urlset) or sitemap index, whose sitemaps are read from\n"
    "                       its folder by the file names of their <loc>; .xml.gz too; local\n"
    "                       files only, no DOCTYPE\n"
    "      --url-list FILE  one URL or path a line\n"
    "      --engine ID      only this crawler (an id of the catalogue, e.g. baidu, google)\n"
    "      --from DATE, --to DATE, --tz OFFSET   as for summary\n"
    "      --json           {\"never_fetched\", \"not_listed\", \"urls\"} instead of text\n"
    "      --csv            one CSV table: list,url,engine,hits,last,last_status\n"
    "      --store PATH|ADDRESS  the crawl history (kestrova-cli import) instead of logs, a\n"
    "                       SQLite file or a ClickHouse address (see import)\n"
    "      --store-password-file FILE  a ClickHouse store's password, its first line\n";

namespace {

std::size_t EngineOption(const ParsedArgs& parsed) {
    const std::string* word = parsed.Value("--engine");
    const std::size_t row = insight::RowByWord(*word);
    if (row < insight::CatalogueSize) return row;
    std::string ids;
    for (const insight::CatalogueRow& entry : insight::Catalogue())
        ids += (ids.empty() ? "" : ", ") + std::string(entry.id);
    throw UsageError("urls: unknown engine '" + *word + "' (the ids are " + ids + ")");
}

}  // namespace

int RunUrls(const std::vector<std::string>& args) {
    const ParsedArgs parsed = ParseArgs(
        args, {"--json", "--csv"},
        {"--sitemap", "--url-list", "--engine", "--from", "--to", "--tz", "--store", "--store-password-file",
         "--store-ca-file"});
    const std::string* sitemap = parsed.Value("--sitemap");
    const std::string* listFile = parsed.Value("--url-list");
    if (sitemap && listFile) throw UsageError("urls: --sitemap or --url-list, not both");
    if (!sitemap && !listFile) throw UsageError("urls: --sitemap FILE or --url-list FILE is needed");
    if ((sitemap && sitemap->empty()) || (listFile && listFile->empty()))
        throw UsageError("urls: --sitemap and --url-list want a file name");
    if (parsed.Has("--json") && parsed.Has("--csv")) throw UsageError("urls: --json or --csv, not both");
    const std::string* storePath = StoreOrFiles(parsed, "urls");

    insight::SummaryOptions options;
    options.tzOffsetMinutes = TzOption(parsed, "urls");
    options.range = RangeOption(parsed, "urls", "--from", "--to");
    std::optional<std::size_t> row;
    if (parsed.Value("--engine")) row = EngineOption(parsed);

    // The list first: a sitemap that cannot be read is the whole answer.
    const insight::UrlList list =
        sitemap ? insight::ReadSitemap(*sitemap) : insight::ReadUrlListFile(*listFile);

    insight::UrlCrawl crawl;
    bool failed = false;
    if (storePath) {
        const auto store = OpenStoreOption(*storePath, parsed, false);
        crawl = insight::CrawlOfStore(*store, list, options, row);
    } else {
        insight::UrlFetchCounts counts(options, row);
        insight::SummaryOptions reading = options;
        reading.countVisits = false;  // only the fetches per URL are kept
        const InputsSummary run = SummarizeInputs(parsed.files, reading, {}, nullptr, &counts);
        if (run.read == 0 && run.failed > 0) return ExitFailed;  // nothing read, nothing to show
        failed = run.failed > 0;
        crawl = counts.Against(list);
    }

    std::string out;
    if (parsed.Has("--json"))
        out = insight::UrlCrawlToJson(crawl).dump(2, ' ', false,
                                                  nlohmann::ordered_json::error_handler_t::replace) +
              "\n";
    else if (parsed.Has("--csv"))
        out = insight::UrlCrawlToCsv(crawl);
    else
        out = insight::UrlCrawlToText(crawl, list, options.range);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 && !failed ? 0 : ExitFailed;
}

}  // namespace kestrova::cli
