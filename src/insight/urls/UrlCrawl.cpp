// The URL list against the crawl (see UrlCrawl.h).
#include "UrlCrawl.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "Catalogue.h"
#include "DayHour.h"
#include "Exports.h"
#include "IntegerMath.h"
#include "TextColumns.h"
#include "UrlKey.h"

namespace kestrova::insight {

namespace {

// Whether the fetch (time, status) comes after (otherTime, otherStatus): by time (undated
// first), then by FetchStatusRank, as the store orders them.
bool Later(const std::optional<std::int64_t>& time, const std::optional<std::int64_t>& status,
           const std::optional<std::int64_t>& otherTime,
           const std::optional<std::int64_t>& otherStatus) {
    if (time != otherTime) return time > otherTime;  // none is below any time
    return FetchStatusRank(status) > FetchStatusRank(otherStatus);
}

std::string OrDash(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : "-";
}

}  // namespace

UrlFetchCounts::UrlFetchCounts(const SummaryOptions& options, std::optional<std::size_t> row)
    : tzOffsetMinutes_(options.tzOffsetMinutes), row_(row) {}

void UrlFetchCounts::Count(std::string_view stem, std::string_view query, std::size_t row,
                           std::int64_t hits, const std::optional<std::int64_t>& lastTime,
                           const std::optional<std::int64_t>& lastStatus) {
    row = std::min(row, OtherRow);
    if (row_ && *row_ != row) return;
    Entry& entry = entries_[LoggedUrlKey(stem, query)];
    std::string url = LoggedPathAndQuery(stem, query);
    if (entry.url.empty() || url < entry.url) entry.url = std::move(url);
    auto it = std::find_if(entry.rows.begin(), entry.rows.end(),
                           [row](const Fetches& fetches) { return fetches.row == row; });
    if (it == entry.rows.end()) {
        entry.rows.push_back({row, 0, std::nullopt, std::nullopt});
        it = entry.rows.end() - 1;
    }
    it->hits += hits;
    if (it->hits == hits || Later(lastTime, lastStatus, it->lastTime, it->lastStatus)) {
        it->lastTime = lastTime;
        it->lastStatus = lastStatus;
    }
}

void UrlFetchCounts::Add(const UrlFetch& fetch) {
    Count(fetch.stem, fetch.query, fetch.row, fetch.hits, fetch.lastTime, fetch.lastStatus);
}

void UrlFetchCounts::Record(const Visit& visit, std::uint64_t, bool) {
    if (!visit.url) return;
    std::optional<std::int64_t> time;
    if (visit.day)  // the summary's time: UTC shifted, local times as they are
        time = *visit.day * 86400 + visit.second +
               (visit.localTime ? 0 : std::int64_t{tzOffsetMinutes_} * 60);
    Count(*visit.url, visit.query, visit.row, 1, time, visit.status);
}

UrlCrawl UrlFetchCounts::Against(const UrlList& list) const {
    UrlCrawl crawl;
    crawl.row = row_;
    std::unordered_set<std::string_view> listed;
    for (const ListedUrl& url : list.urls) {
        listed.insert(url.key);
        ListedCrawl entry{url.url, {}};
        if (const auto it = entries_.find(url.key); it != entries_.end()) {
            for (const Fetches& fetches : it->second.rows) {
                EngineFetches engine{fetches.row, fetches.hits, std::nullopt, fetches.lastStatus};
                if (fetches.lastTime) engine.lastDay = FloorDiv(*fetches.lastTime, 86400);
                entry.engines.push_back(engine);
            }
            std::sort(entry.engines.begin(), entry.engines.end(),
                      [](const EngineFetches& a, const EngineFetches& b) { return a.row < b.row; });
        }
        if (entry.engines.empty()) crawl.neverFetched.push_back(url.url);
        crawl.urls.push_back(std::move(entry));
    }
    for (const auto& [key, entry] : entries_) {
        if (listed.count(key) != 0) continue;
        UnlistedUrl url{entry.url, 0};
        for (const Fetches& fetches : entry.rows) url.hits += fetches.hits;
        crawl.notListed.push_back(std::move(url));
    }
    std::sort(crawl.notListed.begin(), crawl.notListed.end(),
              [](const UnlistedUrl& a, const UnlistedUrl& b) {
                  if (a.hits != b.hits) return a.hits > b.hits;
                  return a.url < b.url;
              });
    return crawl;
}

UrlCrawl CrawlOfStore(VisitStore& store, const UrlList& list, const SummaryOptions& options,
                      std::optional<std::size_t> row) {
    UrlFetchCounts counts(options, row);
    store.FetchesByUrl(options, row, [&counts](const UrlFetch& fetch) { counts.Add(fetch); });
    return counts.Against(list);
}

nlohmann::ordered_json UrlCrawlToJson(const UrlCrawl& crawl) {
    nlohmann::ordered_json json;
    json["never_fetched"] = crawl.neverFetched;
    nlohmann::ordered_json notListed = nlohmann::ordered_json::array();
    for (const UnlistedUrl& url : crawl.notListed)
        notListed.push_back({{"url", url.url}, {"hits", url.hits}});
    json["not_listed"] = std::move(notListed);
    nlohmann::ordered_json urls = nlohmann::ordered_json::array();
    for (const ListedCrawl& url : crawl.urls) {
        nlohmann::ordered_json engines = nlohmann::ordered_json::object();
        for (const EngineFetches& engine : url.engines) {
            nlohmann::ordered_json fetches;
            fetches["last"] = engine.lastDay ? nlohmann::ordered_json(FormatDay(*engine.lastDay))
                                             : nlohmann::ordered_json(nullptr);
            fetches["hits"] = engine.hits;
            fetches["last_status"] = engine.lastStatus ? nlohmann::ordered_json(*engine.lastStatus)
                                                       : nlohmann::ordered_json(nullptr);
            engines[std::string(RowId(engine.row))] = std::move(fetches);
        }
        urls.push_back({{"url", url.url}, {"engines", std::move(engines)}});
    }
    json["urls"] = std::move(urls);
    return json;
}

std::string UrlCrawlToCsv(const UrlCrawl& crawl) {
    std::vector<std::vector<CsvCell>> rows;
    rows.push_back({"list", "url", "engine", "hits", "last", "last_status"});
    for (const ListedCrawl& url : crawl.urls) {
        if (url.engines.empty())
            rows.push_back({"never_fetched", url.url, "", CsvCell::Number(0), "", ""});
        for (const EngineFetches& engine : url.engines)
            rows.push_back({"listed", url.url, RowId(engine.row), CsvCell::Number(engine.hits),
                            engine.lastDay ? FormatDay(*engine.lastDay) : std::string(),
                            engine.lastStatus ? CsvCell::Number(*engine.lastStatus) : CsvCell()});
    }
    for (const UnlistedUrl& url : crawl.notListed)
        rows.push_back({"not_listed", url.url, crawl.row ? RowId(*crawl.row) : std::string_view(),
                        CsvCell::Number(url.hits), "", ""});
    return CsvDocument(rows);
}

std::string UrlCrawlToText(const UrlCrawl& crawl, const UrlList& list,
                           const std::optional<DateRange>& range) {
    std::string out = "URL list: " + std::to_string(list.urls.size()) + " URLs";
    if (list.duplicates > 0) out += " (" + std::to_string(list.duplicates) + " listed twice left out)";
    out += " from ";
    for (std::size_t i = 0; i < list.files.size(); ++i) out += (i ? ", " : "") + list.files[i];
    out += "\nCrawlers: ";
    if (crawl.row) {
        out += std::string(RowId(*crawl.row)) + " (" + std::string(RowName(*crawl.row)) + ")";
    } else {
        out += "all";
    }
    if (range) out += "; dates " + FormatDay(range->first) + " to " + FormatDay(range->last);
    out += "\n\nNever fetched: " + std::to_string(crawl.neverFetched.size()) + "\n";
    for (const std::string& url : crawl.neverFetched) out += "  " + ValidUtf8(url) + "\n";
    out += "\nFetched, not listed: " + std::to_string(crawl.notListed.size()) + "\n";
    if (!crawl.notListed.empty()) {
        char line[32];
        std::snprintf(line, sizeof line, "%12s  ", "Hits");
        out += line + std::string("URL\n");
        for (const UnlistedUrl& url : crawl.notListed) {
            std::snprintf(line, sizeof line, "%12lld  ", static_cast<long long>(url.hits));
            out += line + ValidUtf8(url.url) + "\n";
        }
    }
    out += "\nListed URLs: " + std::to_string(crawl.urls.size()) + "\n";
    if (crawl.urls.empty()) return out;
    out += "Engine            Hits  Last        Status  URL\n";
    for (const ListedCrawl& url : crawl.urls) {
        const auto row = [&out, &url](std::string_view engine, const std::string& hits,
                                      const std::string& last, const std::string& status) {
            AppendPadded(out, engine, 15);
            char cells[48];
            std::snprintf(cells, sizeof cells, "%7s  %-10s  %6s  ", hits.c_str(), last.c_str(),
                          status.c_str());
            out += cells + ValidUtf8(url.url) + "\n";
        };
        if (url.engines.empty()) row("-", "0", "-", "-");
        for (const EngineFetches& engine : url.engines)
            row(RowId(engine.row), std::to_string(engine.hits),
                engine.lastDay ? FormatDay(*engine.lastDay) : "-", OrDash(engine.lastStatus));
    }
    return out;
}

}  // namespace kestrova::insight
