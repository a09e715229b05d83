#pragma once
// The URL list against the crawl, on a thread of its own: a sitemap or a list file read, then
// the crawlers' fetches per URL counted from the window's source (the loaded log's text, files,
// or the crawl history opened for the job alone) over the range, as kestrova-cli urls counts
// them. Cancelled by Cancel() or by destroying the job (which waits for its thread); a store
// query is waited for.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "HistoryJobs.h"
#include "Summary.h"
#include "UrlCrawl.h"

namespace kestrova::insight {

struct UrlCrawlSource {
    // The loaded log: its text, kept alive by `owner` while the job reads it, and its header.
    std::shared_ptr<const void> owner;
    std::string_view text;
    std::string header;
    std::vector<std::string> files;  // or files (an archive member by member)
    StoreAccess store;               // or the crawl history (an address when given)
};

class UrlCrawlJob {
  public:
    // `sitemap`: the list is a sitemap (or a sitemap index); else a list file of a URL a line.
    // Only the fetches of catalogue row `row` when given.
    UrlCrawlJob(UrlCrawlSource source, std::string listPath, bool sitemap, SummaryOptions options,
                std::optional<std::size_t> row);
    ~UrlCrawlJob();
    UrlCrawlJob(const UrlCrawlJob&) = delete;
    UrlCrawlJob& operator=(const UrlCrawlJob&) = delete;

    bool Finished() const { return finished_; }
    bool ReadsStore() const { return readsStore_; }
    void Cancel() { cancel_ = true; }
    bool WasCancelled() const { return cancelled_; }
    // Of the logs read: the input being read, from 0, of how many, and its bytes.
    struct Progress {
        std::size_t index = 0, count = 0;
        std::uint64_t done = 0, total = 0;
    };
    Progress progress() const;
    // After Finished(): the crawl and the list (none when the list or the store could not be
    // read: Error()), and the logs that could not be read, one line each.
    std::optional<UrlCrawl> TakeCrawl();
    std::optional<UrlList> TakeList();
    std::string Error() const;
    StoreError::Kind ErrorKind() const;  // of a store that could not be read
    std::vector<std::string> FileErrors() const;

  private:
    void Run(const UrlCrawlSource& source, const std::string& listPath, bool sitemap,
             const SummaryOptions& options, std::optional<std::size_t> row);
    bool Report(std::size_t index, std::uint64_t done, std::uint64_t total);

    mutable std::mutex mutex_;
    Progress progress_;
    std::optional<UrlCrawl> crawl_;
    std::optional<UrlList> list_;
    std::string error_;
    StoreError::Kind errorKind_ = StoreError::Kind::Other;
    std::vector<std::string> fileErrors_;
    std::atomic<bool> cancel_{false}, cancelled_{false}, finished_{false};
    bool readsStore_ = false;
    std::thread thread_;
};

}  // namespace kestrova::insight
