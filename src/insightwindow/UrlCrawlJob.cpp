// The URL list against the crawl of the window's source, read on a thread of its own.

#include "UrlCrawlJob.h"

#include <utility>

#include "VisitStore.h"

namespace kestrova::insight {

UrlCrawlJob::UrlCrawlJob(UrlCrawlSource source, std::string listPath, bool sitemap, SummaryOptions options,
                         std::optional<std::size_t> row) {
    readsStore_ = !source.store.address.empty();
    progress_.count = source.store.address.empty() ? (source.owner ? 1 : source.files.size()) : 0;
    thread_ = std::thread([this, source = std::move(source), listPath = std::move(listPath), sitemap,
                           options = std::move(options), row]() mutable {
        Run(source, listPath, sitemap, options, row);
        source.owner.reset();  // the loaded log's text is no longer held
        finished_ = true;
    });
}

UrlCrawlJob::~UrlCrawlJob() {
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
}

bool UrlCrawlJob::Report(std::size_t index, std::uint64_t done, std::uint64_t total) {
    const std::lock_guard lock(mutex_);
    progress_.index = index;
    progress_.done = done;
    progress_.total = total;
    return !cancel_;
}

void UrlCrawlJob::Run(const UrlCrawlSource& source, const std::string& listPath, bool sitemap,
                      const SummaryOptions& options, std::optional<std::size_t> row) {
    std::optional<UrlList> list;
    std::optional<UrlCrawl> crawl;
    std::vector<std::string> fileErrors;
    try {
        list = sitemap ? ReadSitemap(listPath) : ReadUrlListFile(listPath);
        if (!source.store.address.empty()) {
            const std::unique_ptr<VisitStore> store = OpenAccess(source.store, false);
            crawl = CrawlOfStore(*store, *list, options, row);
        } else {
            UrlFetchCounts counts(options, row);
            SummaryOptions reading = options;
            reading.countVisits = false;  // only the fetches per URL are kept
            Summarizer summarizer(reading);
            summarizer.SetSink(&counts);
            if (source.owner) {
                summarizer.AddText(source.text, [this](std::uint64_t d, std::uint64_t t) { return Report(0, d, t); },
                                   source.header);
            }
            for (std::size_t i = 0; i < source.files.size(); ++i) {
                try {
                    const auto members = summarizer.AddSource(
                        source.files[i], [this, i](std::uint64_t d, std::uint64_t t) { return Report(i, d, t); });
                    for (const ArchiveMember& member : members)
                        if (member.outcome != ArchiveMember::Outcome::Read &&
                            member.outcome != ArchiveMember::Outcome::Skipped)
                            fileErrors.push_back(member.message);
                } catch (const Cancelled&) {
                    throw;
                } catch (const std::exception& e) {  // OpenError, NoMappingError
                    fileErrors.push_back(e.what());
                }
            }
            crawl = counts.Against(*list);
        }
    } catch (const Cancelled&) {
        cancelled_ = true;
        list.reset();
        crawl.reset();
    } catch (const std::exception& e) {  // SitemapError, StoreError
        list.reset();
        crawl.reset();
        const std::lock_guard lock(mutex_);
        error_ = e.what();
        if (const auto* store = dynamic_cast<const StoreError*>(&e)) errorKind_ = store->kind;
    }
    const std::lock_guard lock(mutex_);
    crawl_ = std::move(crawl);
    list_ = std::move(list);
    fileErrors_ = std::move(fileErrors);
}

UrlCrawlJob::Progress UrlCrawlJob::progress() const {
    const std::lock_guard lock(mutex_);
    return progress_;
}

std::optional<UrlCrawl> UrlCrawlJob::TakeCrawl() {
    const std::lock_guard lock(mutex_);
    return std::exchange(crawl_, std::nullopt);
}

std::optional<UrlList> UrlCrawlJob::TakeList() {
    const std::lock_guard lock(mutex_);
    return std::exchange(list_, std::nullopt);
}

std::string UrlCrawlJob::Error() const {
    const std::lock_guard lock(mutex_);
    return error_;
}

StoreError::Kind UrlCrawlJob::ErrorKind() const {
    const std::lock_guard lock(mutex_);
    return errorKind_;
}

std::vector<std::string> UrlCrawlJob::FileErrors() const {
    const std::lock_guard lock(mutex_);
    return fileErrors_;
}

}  // namespace kestrova::insight
