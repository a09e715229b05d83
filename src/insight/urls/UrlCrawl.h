#pragma once
// The URLs a site lists against what the crawlers fetched: the listed URLs a crawler never
// fetched in a range, the URLs it fetched that the list does not hold (old pages, orphans), and
// for every listed URL each crawler's fetches, the day of its last fetch and that fetch's status.
// Qt-free; the command line (kestrova-cli urls) and the window use it alike:
//
//   UrlList list = ReadSitemap(path);                  // or ReadUrlListFile (UrlList.h)
//   From a store:  UrlCrawl crawl = CrawlOfStore(store, list, options, row);
//   From logs:     UrlFetchCounts counts(options, row);
//                  job = SummaryJob::ForFiles(paths, options, &counts);  // progress, cancel
//                  ... once job->Finished():           // (or Summarizer::SetSink(&counts))
//                  UrlCrawl crawl = counts.Against(list);
//   With options.countVisits false the reading keeps only the fetches per URL.
//
// Both give the same UrlCrawl for the same logs: the store counts per URL and crawler itself
// (VisitStore::FetchesByUrl) and this side only adds up per key (UrlKey.h). Memory goes with the
// distinct URLs times crawlers, never with the visits. Days are those of the summary's time
// (SummaryOptions::tzOffsetMinutes), the range is SummaryOptions::range.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "Summary.h"
#include "UrlList.h"
#include "VisitStore.h"

namespace kestrova::insight {

struct EngineFetches {
    std::size_t row = 0;  // catalogue row
    std::int64_t hits = 0;
    std::optional<std::int64_t> lastDay;     // day of the latest dated fetch; none: all undated
    std::optional<std::int64_t> lastStatus;  // its sc-status (-1 "-"); none when not logged
};

struct ListedCrawl {
    std::string url;                     // as listed (ListedUrl::url)
    std::vector<EngineFetches> engines;  // the crawlers that fetched it, in catalogue order
};

struct UnlistedUrl {
    std::string url;  // as logged, "stem?query" (of several spellings of one key the first in byte order)
    std::int64_t hits = 0;
};

struct UrlCrawl {
    std::optional<std::size_t> row;  // the crawler asked about; none: every crawler
    std::vector<std::string> neverFetched;  // listed, not fetched: in list order
    std::vector<UnlistedUrl> notListed;     // fetched, not listed: most hits first, ties by URL
    std::vector<ListedCrawl> urls;          // every listed URL, in list order
};

// Fetches per URL key and crawler: added from a store (Add) or as the RecordSink of a Summarizer
// reading logs. Only the fetches of row `row` when given.
class UrlFetchCounts final : public RecordSink {
  public:
    explicit UrlFetchCounts(const SummaryOptions& options, std::optional<std::size_t> row = {});

    void Add(const UrlFetch& fetch);
    UrlCrawl Against(const UrlList& list) const;

    void BeginInput(const std::string&) override {}
    bool Line(std::string_view) override { return false; }
    void Record(const Visit& visit, std::uint64_t line, bool whole) override;
    void EndInput(const InputCounts&) override {}

  private:
    struct Fetches {
        std::size_t row = 0;
        std::int64_t hits = 0;
        std::optional<std::int64_t> lastTime, lastStatus;
    };
    struct Entry {
        std::string url;  // the first spelling in byte order
        std::vector<Fetches> rows;
    };
    void Count(std::string_view stem, std::string_view query, std::size_t row, std::int64_t hits,
               const std::optional<std::int64_t>& lastTime,
               const std::optional<std::int64_t>& lastStatus);

    int tzOffsetMinutes_ = 0;
    std::optional<std::size_t> row_;
    std::unordered_map<std::string, Entry> entries_;  // by UrlKey
};

// The list against the fetches a store counts over options.range. Throws StoreError.
UrlCrawl CrawlOfStore(VisitStore& store, const UrlList& list, const SummaryOptions& options,
                      std::optional<std::size_t> row = {});

// {"never_fetched": [...], "not_listed": [{"url", "hits"}], "urls": [{"url", "engines":
// {"baidu": {"last": "YYYY-MM-DD", "hits", "last_status"}}}]}; last and last_status null when
// unknown.
nlohmann::ordered_json UrlCrawlToJson(const UrlCrawl& crawl);

// One CSV table (the export's CsvDocument): list,url,engine,hits,last,last_status with a row per
// crawler of each fetched listed URL ("listed"), one per never fetched URL ("never_fetched",
// hits 0) and one per URL not listed ("not_listed", the hits of all crawlers asked about).
std::string UrlCrawlToCsv(const UrlCrawl& crawl);

// The text report: what was read, then the three lists.
std::string UrlCrawlToText(const UrlCrawl& crawl, const UrlList& list,
                           const std::optional<DateRange>& range);

}  // namespace kestrova::insight
