#pragma once
// The summarizer's counts (Summarizer::State), shared by the file that reads and counts
// (Summary.cpp) and the one that counts on several threads at once (SummaryParallel.cpp); for
// those two only.

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CrawlerMatch.h"
#include "DayHour.h"
#include "FieldLayout.h"
#include "LogName.h"
#include "Parallel.h"
#include "StringCounts.h"
#include "Summary.h"

namespace kestrova::insight {

namespace counting {
// Status codes by index: 100..599 are 0..499, StatusCodeOther 500; NoCode stands for the hits
// of a URL under a block without sc-status.
constexpr std::size_t CodeCount = 501;
constexpr std::size_t NoCode = CodeCount;

inline std::size_t CodeIndex(std::optional<std::int64_t> status) {
    if (!status) return NoCode;
    return *status >= 100 && *status <= 599 ? static_cast<std::size_t>(*status - 100) : CodeCount - 1;
}

inline std::int64_t CodeOfIndex(std::size_t index) {
    return index == CodeCount - 1 ? StatusCodeOther : static_cast<std::int64_t>(index) + 100;
}

struct UrlCount {
    std::int64_t hits = 0;
    // 4xx + 5xx, and the index + 1 of the code of the URL's first hit (0 before it): most URLs
    // get one code only, so the hits of each URL by code are kept apart only for the others
    // (EngineCounts::otherCodes), not in a table of their own.
    std::uint64_t errors : 54 = 0;
    std::uint64_t firstCode : 10 = 0;
};
static_assert(sizeof(UrlCount) == 16);

// A time-taken value's count: exact for every value, so that the 95th percentile by nearest
// rank is the one of all values, in memory that grows with the distinct values only.
struct TimeCounts {
    static constexpr std::uint32_t Dense = 4096;  // values below, in `dense`
    std::vector<std::int64_t> dense;
    std::map<std::uint32_t, std::int64_t> sparse;
    std::int64_t count = 0;
    std::uint64_t sum = 0;

    void Add(std::uint32_t ms) {
        ++count;
        sum += ms;
        if (ms < Dense) {
            if (dense.empty()) dense.assign(Dense, 0);
            ++dense[ms];
        } else {
            ++sparse[ms];
        }
    }

    // The value of that rank (from 1) in ascending order.
    std::uint32_t AtRank(std::int64_t rank) const {
        for (std::uint32_t ms = 0; ms < dense.size(); ++ms)
            if ((rank -= dense[ms]) <= 0) return ms;
        for (const auto& [ms, n] : sparse)
            if ((rank -= n) <= 0) return ms;
        return 0;
    }
};

using UrlCounts = PartitionedCounts<UrlCount>;
constexpr std::size_t Parts = UrlCounts::Parts;

struct EngineCounts {
    std::int64_t hits = 0;
    PartitionedCounts<std::int64_t> ips;
    std::unordered_map<std::int64_t, std::int64_t> hourSlots;  // days * 24 + hour -> hits
    std::int64_t lastSlot = std::numeric_limits<std::int64_t>::min();
    std::int64_t* lastSlotCount = nullptr;  // element pointers of an unordered_map stay valid
    StatusClasses status;
    UrlCounts urls;
    TimeCounts times;
    std::int64_t undated = 0;
    Devices devices;
    std::array<std::int64_t, CodeCount> codeHits{};
    // The hits of a URL under a code other than its first one (NoCode among them): URL id *
    // (NoCode + 1) + code index -> hits, by the part of urls the URL is in.
    std::array<IdCounts, Parts> otherCodes;
    std::int64_t queryHits = 0;
};

// The hits and client addresses of one unknown crawler name.
struct OtherCounts {
    std::int64_t hits = 0;
    StringCounts<std::int64_t> ips;
};

// What CountSmall leaves of a visit for the tables of many keys.
struct Keyed {
    std::size_t row = 0;
    bool site = false;  // it has a site: its address counts for the site
    bool kept = false;  // counted for its engine: of the site asked for, if any
    std::size_t code = NoCode;
    bool error = false;
};

}  // namespace counting

using namespace counting;

struct Summarizer::State {
    // Threads for the work on what was counted (the figures, freeing the tables): the cores once
    // the counts are large, else this one, which is sooner than starting others.
    std::size_t Threads() const {
        std::int64_t hits = 0;
        for (const EngineCounts& counts : engines) hits += counts.hits;
        return hits >= 100'000 ? WorkerCount() : 1;
    }

    SummaryOptions options;
    CrawlerMatcher matcher;
    std::array<EngineCounts, CatalogueSize> engines;
    StringCounts<OtherCounts> others;  // by product name
    // By site: its hits per engine (a site's hits are their sum), and the site last counted, as
    // most visits are of the site before; its client addresses, keyed site, NUL, address, by the
    // part of the address alone (PartitionedCounts::PartOf its HashOf), so that a visit's
    // address and its site's address are counted by the thread of one part. No field value holds
    // a NUL (such a record is malformed).
    using RowHits = std::array<std::int64_t, CatalogueSize>;
    StringCounts<RowHits> siteEngineHits;
    std::string lastSite;
    RowHits* lastSiteHits = nullptr;  // valid until the next site is added
    std::array<StringCounts<std::int64_t>, Parts> siteAddresses;
    std::string siteKey;
    std::int64_t otherSites = 0;
    std::string inputSite;  // the W3SVC folder of the current input
    std::int64_t files = 0;
    std::int64_t lines = 0;
    std::int64_t malformed = 0;
    std::int64_t localTimeHits = 0;
    std::int64_t outsideRange = 0;
    std::vector<std::string> notOpened;
    std::vector<NotALog> notLogs;
    // Of the current input: its records and malformed ones, its lines other than empty ones
    // and ones of only spaces, and of those the directives and records of their block.
    std::int64_t inputLines = 0, inputMalformed = 0, inputNonEmpty = 0, inputLogLines = 0;
    bool inputStatusLogged = false, inputTimeTakenLogged = false;
    RecordSink* sink = nullptr;
    bool sinkOpen = false;   // the sink has an input begun and not ended
    bool sinkLines = false;  // the sink wants the lines of the input
    std::int64_t inputTextLines = 0;  // lines that are not empty
    bool inputLastWhole = true;       // the last of them ended with a line break
    bool statusLogged = false;     // some record was read under a layout with sc-status
    bool timeTakenLogged = false;  // the same for time-taken
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    // The day number of the last date field seen: records come in order, so most dates repeat.
    std::string lastDateText;
    std::optional<std::int64_t> lastDate;

    FieldLayout layout;
    std::vector<std::string_view> fields;
    std::string unquoted;  // values of quoted fields that hold a doubled quote

    void StartInput(const std::string& name) {
        EndSinkInput(false);  // an archive's member before this one
        ++files;
        inputLines = inputMalformed = inputNonEmpty = inputLogLines = 0;
        inputStatusLogged = inputTimeTakenLogged = false;
        inputTextLines = 0;
        inputLastWhole = true;
        inputSite = SiteFolderOf(name);
        SetLayout(FieldLayout::FromNames(DefaultFieldNames, options.clientIpField));
        if (sink) {
            sink->BeginInput(name);
            sinkOpen = sinkLines = true;
        }
    }

    void EndSinkInput(bool judged) {
        if (!sinkOpen) return;
        sinkOpen = false;
        sink->EndInput({inputLines, inputMalformed, inputNonEmpty, inputLogLines,
                        inputStatusLogged, inputTimeTakenLogged, judged, inputTextLines,
                        inputLastWhole});
    }

    // Judges the input that ends: one that does not look like a log leaves lines and malformed.
    void EndInput(std::string name) {
        EndSinkInput(true);
        if (2 * inputLogLines >= inputNonEmpty) return;
        lines -= inputLines;
        malformed -= inputMalformed;
        notLogs.push_back({static_cast<std::size_t>(files - 1), std::move(name), inputNonEmpty,
                           inputLogLines});
    }

    void SetLayout(const FieldLayout& next) {
        layout = next;
        fields.assign(std::max<std::size_t>(layout.count, 1), {});
    }

    std::optional<std::int64_t> DateOf(std::string_view text) {
        if (text != lastDateText) {
            lastDateText.assign(text);
            lastDate = ParseDate(text);
        }
        return lastDate;
    }

    // Whether a visit lies in the range asked for (always, without one).
    bool InRange(const Visit& visit) const {
        if (!options.range) return true;
        if (!visit.day) return false;
        const std::int64_t slot = HourSlot(*visit.day, visit.second / 60,
                                           visit.localTime ? 0 : options.tzOffsetMinutes);
        return slot >= options.range->first * 24 && slot < (options.range->last + 1) * 24;
    }
    bool Wanted(const std::string& name) const {
        return !options.range ||
               MayHoldRange(name, *options.range, options.tzOffsetMinutes);
    }

    void Scan(std::string_view text, const ProgressFn& progress);
    void Directives(std::string_view text);
    void ReadFields(Visit& visit);
    // A visit's counts. CountSmall counts all but those of the tables of many keys (client
    // addresses, sites with addresses, URLs), which Count adds at once and AddVisits hands to the
    // thread of each key's part; CountUrl counts a URL hit in its part.
    void Count(const Visit& visit);
    void CountSmall(const Visit& visit, Keyed& keyed);
    // With a router (a Summarizer counting on other threads): the keys of the visits go to the
    // router's threads, each part's in a buffer of this state's until it is full or
    // FlushRoutes.
    struct Router;
    Router* router = nullptr;
    std::array<std::string, Parts> routeBuffers;
    void FlushRoutes();
    void Route(const Visit& visit, const Keyed& keyed);
    void CountUrl(EngineCounts& counts, std::size_t part, std::string_view url, std::uint32_t hash,
                  std::size_t code, bool error) {
        const auto [count, offset] = counts.urls.Part(part).Entry(url, hash);
        const std::uint64_t id = std::uint64_t{offset} * Parts + part;
        ++count->hits;
        count->errors = count->errors + (error ? 1 : 0);
        if (count->firstCode == 0)
            count->firstCode = code + 1;
        else if (count->firstCode != code + 1)
            ++counts.otherCodes[part][id * (NoCode + 1) + code];
    }
    // Adds what `from` counted outside the tables of many keys (those of AddVisits' feeds).
    void MergeAll(State& from);
};

}  // namespace kestrova::insight
