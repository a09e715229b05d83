// The summarizer: reads each input line by line, follows the #Fields directives, and counts
// the records of each crawler (see Summary.h). Per record it cuts fields as views of the text
// only for lines that hold a crawler token; everything kept per engine is compact: hour slots,
// status classes, per-URL and per-address counts, time-taken values as 32-bit integers.
#include "Summary.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <limits>
#include <map>

#include "CrawlerMatch.h"
#include "DayHour.h"
#include "FieldLayout.h"
#include "FileFeed.h"
#include "IntegerMath.h"
#include "LogName.h"
#include "Parallel.h"
#include "RecordReader.h"
#include "StringCounts.h"

namespace kestrova::insight {

namespace {

// Status codes by index: 100..599 are 0..499, StatusCodeOther 500; NoCode stands for the hits
// of a URL under a block without sc-status.
constexpr std::size_t CodeCount = 501;
constexpr std::size_t NoCode = CodeCount;

std::size_t CodeIndex(std::optional<std::int64_t> status) {
    if (!status) return NoCode;
    return *status >= 100 && *status <= 599 ? static_cast<std::size_t>(*status - 100) : CodeCount - 1;
}

std::int64_t CodeOfIndex(std::size_t index) {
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

// The first address of a client-address field. Behind a proxy the field may hold a list,
// comma separated, with the spaces IIS writes as "+": "1.2.3.4,+5.6.7.8".
std::string_view FirstAddress(std::string_view field) {
    std::size_t start = 0;
    while (start < field.size() && (field[start] == '+' || field[start] == ' ')) ++start;
    std::size_t end = start;
    while (end < field.size() && field[end] != ',' && field[end] != '+' && field[end] != ' ') ++end;
    return field.substr(start, end - start);
}

bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A number field as a store keeps it: none when it is no number, the largest int64 for more.
std::optional<std::int64_t> NumberOf(std::string_view text) {
    std::uint64_t value = 0;
    if (!ParseUnsigned(text, value)) return std::nullopt;
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

// The folders of a cs-uri-stem that its directories are (see Summary.h): up to `folders` of
// them, "/" for none.
std::string_view DirectoryOf(std::string_view stem, int folders) {
    std::size_t end = 0;
    for (int i = 0; i < folders; ++i) {
        const std::size_t next = stem.find('/', end + 1);
        if (stem.empty() || stem[0] != '/' || next == std::string_view::npos) break;
        end = next;
    }
    return end == 0 ? std::string_view("/") : stem.substr(0, end);
}

// The keys of most hits first, ties by their bytes, at most `kept`.
template <template <typename> typename Table, typename Count, typename HitsOf>
std::vector<std::pair<std::string_view, Count>> TopEntries(const Table<Count>& counts,
                                                           std::size_t kept, HitsOf hitsOf) {
    std::vector<std::pair<std::string_view, Count>> entries;
    entries.reserve(counts.size());
    counts.ForEach([&entries](std::string_view key, const Count& count) { entries.emplace_back(key, count); });
    const auto more = [&hitsOf](const auto& a, const auto& b) {
        if (hitsOf(a.second) != hitsOf(b.second)) return hitsOf(a.second) > hitsOf(b.second);
        return a.first < b.first;  // string_view compares bytes as unsigned char
    };
    const std::size_t top = std::min(kept, entries.size());
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(top),
                      entries.end(), more);
    entries.resize(top);
    return entries;
}

// The URLs of most hits of each code, ties by their bytes, at most StatusTopUrlsKept each: a
// URL's hits under its first code are its hits less those under the others.
using Page = std::pair<std::string_view, std::int64_t>;

// Most hits first, ties by the URL's bytes.
bool MorePage(const Page& a, const Page& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
}

// What one part of an engine's URLs gives its summary: the URLs of most hits of each code (at
// most StatusTopUrlsKept of each), the most-fetched URLs (at most `kept`), the directories' hits.
// The parts' pages put together give the engine's exactly: a URL is in one part only, so one of
// the top of all is among the top of its part.
struct PartPages {
    std::vector<std::vector<Page>> codeTops;  // by code index
    std::vector<std::pair<std::string_view, UrlCount>> top;
    StringCounts<UrlCount> folders, folders2;
};

void OfferPage(std::vector<Page>& top, const Page& page, std::size_t kept) {
    if (page.second <= 0) return;
    if (top.size() == kept && !MorePage(page, top.back())) return;
    top.insert(std::upper_bound(top.begin(), top.end(), page, MorePage), page);
    if (top.size() > kept) top.pop_back();
}

void AddFolder(StringCounts<UrlCount>& folders, std::string_view path, const UrlCount& count) {
    UrlCount& folder = folders[path];
    folder.hits += count.hits;
    folder.errors = folder.errors + count.errors;
}

PartPages PagesOfPart(const EngineCounts& counts, std::size_t part, std::size_t kept) {
    const StringCounts<UrlCount>& urls = counts.urls.Part(part);
    // A URL's hits under its first code are its hits less those under the others.
    struct Other {
        std::uint64_t id;
        std::size_t code;
        std::int64_t hits;
    };
    std::vector<Other> others;
    others.reserve(counts.otherCodes[part].size());
    counts.otherCodes[part].ForEach([&others](std::uint64_t key, std::int64_t hits) {
        others.push_back({key / (NoCode + 1), static_cast<std::size_t>(key % (NoCode + 1)), hits});
    });
    std::sort(others.begin(), others.end(), [](const Other& a, const Other& b) { return a.id < b.id; });

    PartPages pages;
    pages.codeTops.resize(CodeCount);
    const auto offer = [&pages](std::size_t code, std::string_view url, std::int64_t hits) {
        if (code < CodeCount) OfferPage(pages.codeTops[code], {url, hits}, StatusTopUrlsKept);
    };
    urls.ForEachEntry([&](std::size_t offset, std::string_view url, const UrlCount& count) {
        AddFolder(pages.folders, DirectoryOf(url, 1), count);
        AddFolder(pages.folders2, DirectoryOf(url, 2), count);
        if (count.firstCode == 0) return;
        const std::uint64_t id = std::uint64_t{offset} * Parts + part;
        std::int64_t first = count.hits;
        const auto from = std::lower_bound(others.begin(), others.end(), id,
                                           [](const Other& other, std::uint64_t want) { return other.id < want; });
        for (auto other = from; other != others.end() && other->id == id; ++other) {
            first -= other->hits;
            offer(other->code, url, other->hits);
        }
        offer(count.firstCode - 1, url, first);
    });
    pages.top = TopEntries(urls, kept, [](const UrlCount& c) { return c.hits; });
    return pages;
}

// The engine's status codes in code order ("other" last), each with its pages.
std::vector<StatusCodeStat> StatusCodesOf(const EngineCounts& counts, const std::vector<PartPages>& parts) {
    std::vector<StatusCodeStat> codes;
    for (std::size_t code = 0; code < CodeCount; ++code) {
        if (counts.codeHits[code] == 0) continue;
        std::vector<Page> top;
        for (const PartPages& part : parts)
            for (const Page& page : part.codeTops[code]) OfferPage(top, page, StatusTopUrlsKept);
        StatusCodeStat stat{CodeOfIndex(code), counts.codeHits[code], {}};
        const bool error = stat.code >= 400;
        for (const auto& [url, hits] : top) stat.topUrls.push_back({std::string(url), hits, error ? hits : 0});
        codes.push_back(std::move(stat));
    }
    return codes;
}

constexpr std::size_t kProgressStep = std::size_t{4} << 20;  // bytes of text between reports

}  // namespace

bool MayHoldRange(std::string_view fileName, const DateRange& range, int tzOffsetMinutes) {
    const std::optional<HourSpan> span = SpanOfLogName(FileNameOf(fileName));
    if (!span) return true;
    // In minutes of the summary's time: a name in UTC moves by the offset, one in local time
    // does not; the file may be either.
    const std::int64_t begin = span->begin * 60 + std::min(0, tzOffsetMinutes);
    const std::int64_t end = span->end * 60 + std::max(0, tzOffsetMinutes);
    return begin < (range.last + 1) * 24 * 60 && end > range.first * 24 * 60;
}

namespace {

// What CountSmall leaves of a visit for the tables of many keys.
struct Keyed {
    std::size_t row = 0;
    bool site = false;  // it has a site: its address counts for the site
    bool kept = false;  // counted for its engine: of the site asked for, if any
    std::size_t code = NoCode;
    bool error = false;
};

}  // namespace

struct Summarizer::State {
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

void Summarizer::State::Scan(std::string_view text, const ProgressFn& progress) {
    LineCursor cursor(text);
    std::string_view line;
    bool endedByNul = false;
    std::size_t nextReport = kProgressStep;
    while (cursor.Next(line, endedByNul)) {
        if (progress && cursor.Offset() >= nextReport) {
            if (!progress(cursor.Offset(), text.size())) throw Cancelled{};
            nextReport = cursor.Offset() + kProgressStep;
        }
        line = WithoutByteOrderMark(line);
        if (line.empty()) continue;
        const auto lineNumber = static_cast<std::uint64_t>(inputTextLines++);
        inputLastWhole =
            cursor.Offset() > static_cast<std::size_t>(line.data() + line.size() - text.data());
        if (sinkLines) sinkLines = sink->Line(line);
        if (line[0] == '#') {
            ++inputNonEmpty;
            inputLogLines += IsKnownDirective(line) ? 1 : 0;
            std::string_view names;
            if (IsFieldsDirective(line, names))
                SetLayout(FieldLayout::FromNames(names, options.clientIpField));
            continue;
        }
        if (line[0] == ' ' && line.find_first_not_of(' ') == std::string_view::npos) continue;
        ++lines;
        ++inputLines;
        ++inputNonEmpty;
        inputStatusLogged |= layout.status != FieldLayout::Absent;
        inputTimeTakenLogged |= layout.timeTaken != FieldLayout::Absent;
        statusLogged |= inputStatusLogged;
        timeTakenLogged |= inputTimeTakenLogged;
        // Most records are not a crawler's: one pass over the line settles them, and a count of
        // their fields tells whether they are records of their block.
        if (!matcher.HoldsCandidate(line,
                                    static_cast<std::size_t>(text.data() + text.size() - line.data()))) {
            inputLogLines += !endedByNul && CountFields(line) == layout.count ? 1 : 0;
            continue;
        }
        // A crawler record that is not whole, or whose fields do not match their names, would
        // be read from the wrong places: it is counted as malformed and nowhere else.
        if (endedByNul) {
            ++malformed;
            ++inputMalformed;
            continue;
        }
        const std::size_t cut = CutFields(line, fields.data(), fields.size(), unquoted);
        if (cut != layout.count) {
            ++malformed;
            ++inputMalformed;
            continue;
        }
        ++inputLogLines;
        if (layout.userAgent == FieldLayout::Absent) continue;
        const std::string_view userAgent = fields[static_cast<std::size_t>(layout.userAgent)];
        const int engine = matcher.EngineOf(
            userAgent, static_cast<std::size_t>(text.data() + text.size() - userAgent.data()));
        Visit visit;
        if (engine >= 0) {
            visit.row = static_cast<std::size_t>(engine);
            const CatalogueRow& entry = Catalogue()[visit.row];
            if (entry.SplitsDevices()) {
                bool mobile = false;
                for (const std::string_view marker : entry.mobileMarkers)
                    mobile = mobile || (!marker.empty() && userAgent.find(marker) != userAgent.npos);
                visit.mobile = mobile;
            }
        } else {
            visit.row = OtherRow;
            visit.otherName = OtherName(userAgent);
            if (visit.otherName.empty()) continue;  // no crawler's, or the word in another field
        }
        ReadFields(visit);
        if (!InRange(visit)) {
            ++outsideRange;
            continue;
        }
        if (options.countVisits) Count(visit);
        if (sink) sink->Record(visit, lineNumber, inputLastWhole);
    }
    if (progress && !progress(text.size(), text.size())) throw Cancelled{};
}

void Summarizer::State::ReadFields(Visit& visit) {
    auto field = [this](int index) -> std::string_view {
        return index == FieldLayout::Absent ? std::string_view{}
                                            : FieldValue(fields[static_cast<std::size_t>(index)]);
    };
    visit.address = FirstAddress(field(layout.clientIp));
    visit.day = DateOf(field(layout.date));
    const std::optional<int> second = ParseSecondOfDay(field(layout.time));
    if (!second) visit.day.reset();
    visit.second = second.value_or(0);
    visit.localTime = layout.localTime;
    if (layout.status != FieldLayout::Absent) visit.status = NumberOf(field(layout.status)).value_or(-1);
    if (layout.uriStem != FieldLayout::Absent) visit.url = field(layout.uriStem);
    if (const std::optional<std::int64_t> ms = NumberOf(field(layout.timeTaken)))
        visit.timeTaken = static_cast<std::uint32_t>(
            std::min<std::int64_t>(*ms, std::numeric_limits<std::uint32_t>::max()));
    visit.query = field(layout.uriQuery);
    visit.site = field(layout.site);
    if (visit.site.empty()) visit.site = field(layout.host);
    if (visit.site.empty()) visit.site = inputSite;
    if (!sink) return;  // the rest is not counted, only kept
    visit.subStatus = NumberOf(field(layout.subStatus));
    visit.bytes = NumberOf(field(layout.bytes));
}

void Summarizer::State::Directives(std::string_view text) {
    LineCursor cursor(text);
    std::string_view line;
    bool endedByNul = false;
    while (cursor.Next(line, endedByNul)) {
        line = WithoutByteOrderMark(line);
        std::string_view names;
        if (!line.empty() && line[0] == '#' && IsFieldsDirective(line, names))
            SetLayout(FieldLayout::FromNames(names, options.clientIpField));
    }
}

void Summarizer::State::Count(const Visit& visit) {
    Keyed keyed;
    CountSmall(visit, keyed);
    if (router) return Route(visit, keyed);
    const std::uint32_t addressHash = StringCounts<std::int64_t>::HashOf(visit.address);
    const std::size_t addressPart = PartitionedCounts<std::int64_t>::PartOf(addressHash);
    if (keyed.site) {
        siteKey.assign(visit.site).push_back('\0');
        siteKey.append(visit.address);
        ++siteAddresses[addressPart][siteKey];
    }
    if (!keyed.kept) return;
    EngineCounts& counts = engines[keyed.row];
    ++*counts.ips.Part(addressPart).Entry(visit.address, addressHash).first;
    if (visit.url) {
        const std::uint32_t hash = StringCounts<UrlCount>::HashOf(*visit.url);
        const std::size_t part = UrlCounts::PartOf(hash);
        CountUrl(counts, part, *visit.url, hash, keyed.code, keyed.error);
    }
}

void Summarizer::State::CountSmall(const Visit& visit, Keyed& keyed) {
    const std::size_t row = std::min(visit.row, OtherRow);
    keyed.row = row;
    if (!visit.site.empty()) {
        if (!lastSiteHits || visit.site != lastSite) {
            lastSite.assign(visit.site);
            lastSiteHits = &siteEngineHits[visit.site];
        }
        ++(*lastSiteHits)[row];
        keyed.site = true;
    }
    if (options.site && visit.site != *options.site) {
        ++otherSites;
        return;
    }
    keyed.kept = true;
    EngineCounts& counts = engines[row];
    ++counts.hits;
    if (visit.mobile) ++(*visit.mobile ? counts.devices.mobile : counts.devices.pc);
    if (row == OtherRow) {
        OtherCounts& other = others[visit.otherName];
        ++other.hits;
        ++other.ips[visit.address];
    }

    if (visit.day) {
        const std::int64_t slot =
            HourSlot(*visit.day, visit.second / 60, visit.localTime ? 0 : options.tzOffsetMinutes);
        localTimeHits += visit.localTime ? 1 : 0;
        if (slot != counts.lastSlot) {
            counts.lastSlot = slot;
            counts.lastSlotCount = &counts.hourSlots[slot];
        }
        ++*counts.lastSlotCount;
    } else {
        ++counts.undated;
    }

    bool error = false;
    if (visit.status) {
        const std::int64_t status = *visit.status;
        if (status < 100 || status > 599) {
            ++counts.status.other;
        } else {
            switch (status / 100) {
                case 1:
                    ++counts.status.c1xx;
                    break;
                case 2:
                    ++counts.status.c2xx;
                    break;
                case 3:
                    ++counts.status.c3xx;
                    break;
                case 4:
                    ++counts.status.c4xx;
                    error = true;
                    break;
                default:
                    ++counts.status.c5xx;
                    error = true;
                    break;
            }
        }
    } else {
        ++counts.status.notLogged;
    }

    const std::size_t code = CodeIndex(visit.status);
    if (code != NoCode) ++counts.codeHits[code];
    keyed.code = code;
    keyed.error = error;
    counts.queryHits += visit.query.empty() ? 0 : 1;

    if (visit.timeTaken) counts.times.Add(*visit.timeTaken);
}

namespace {

void AddTimes(TimeCounts& into, const TimeCounts& from) {
    into.count += from.count;
    into.sum += from.sum;
    if (!from.dense.empty()) {
        if (into.dense.empty()) into.dense.assign(TimeCounts::Dense, 0);
        for (std::size_t ms = 0; ms < TimeCounts::Dense; ++ms) into.dense[ms] += from.dense[ms];
    }
    for (const auto& [ms, n] : from.sparse) into.sparse[ms] += n;
}

void AddStatus(StatusClasses& into, const StatusClasses& from) {
    into.c1xx += from.c1xx;
    into.c2xx += from.c2xx;
    into.c3xx += from.c3xx;
    into.c4xx += from.c4xx;
    into.c5xx += from.c5xx;
    into.other += from.other;
    into.notLogged += from.notLogged;
}

template <typename Table>
void AddCounts(Table& into, const Table& from) {
    from.ForEachSlot([&into](std::size_t, std::string_view key, std::uint32_t hash, std::int64_t n) {
        *into.Entry(key, hash).first += n;
    });
}

}  // namespace

void Summarizer::State::MergeAll(State& from) {
    for (std::size_t row = 0; row < CatalogueSize; ++row) {
        EngineCounts& into = engines[row];
        const EngineCounts& part = from.engines[row];
        into.hits += part.hits;
        for (const auto& [slot, hits] : part.hourSlots) into.hourSlots[slot] += hits;
        AddStatus(into.status, part.status);
        AddTimes(into.times, part.times);
        into.undated += part.undated;
        into.devices.mobile += part.devices.mobile;
        into.devices.pc += part.devices.pc;
        for (std::size_t code = 0; code < CodeCount; ++code) into.codeHits[code] += part.codeHits[code];
        into.queryHits += part.queryHits;
    }
    from.others.ForEachSlot([this](std::size_t, std::string_view name, std::uint32_t hash,
                                   const OtherCounts& counts) {
        OtherCounts& other = *others.Entry(name, hash).first;
        other.hits += counts.hits;
        AddCounts(other.ips, counts.ips);
    });
    from.siteEngineHits.ForEachSlot([this](std::size_t, std::string_view site, std::uint32_t hash,
                                           const RowHits& hits) {
        RowHits& into = *siteEngineHits.Entry(site, hash).first;
        for (std::size_t row = 0; row < CatalogueSize; ++row) into[row] += hits[row];
    });
    lastSiteHits = nullptr;
    otherSites += from.otherSites;
    for (NotALog& notLog : from.notLogs) {
        notLog.input += static_cast<std::size_t>(files);
        notLogs.push_back(std::move(notLog));
    }
    files += from.files;
    lines += from.lines;
    malformed += from.malformed;
    localTimeHits += from.localTimeHits;
    outsideRange += from.outsideRange;
    notOpened.insert(notOpened.end(), std::make_move_iterator(from.notOpened.begin()),
                     std::make_move_iterator(from.notOpened.end()));
    statusLogged |= from.statusLogged;
    timeTakenLogged |= from.timeTakenLogged;
}

namespace {

// The keys of visits on their way from the threads that read them to the thread of their part
// (Summarizer::AddVisits): records of a head and the key's bytes, in buffers of about
// kRouteBuffer bytes, at most kRouteQueued of them waiting per part.
struct RouteHead {
    // Address: the client address, then the site (siteLength bytes; none: no site).
    enum Kind : std::uint8_t { Address, Url };
    std::uint32_t hash = 0;  // HashOf the address or URL
    std::uint32_t length = 0;
    std::uint32_t siteLength = 0;
    std::uint16_t code = 0;
    Kind kind = Address;
    std::uint8_t row = 0;
    bool error = false;
    bool kept = false;  // an address counted for its engine
};
static_assert(CatalogueSize <= 256 && CodeCount < 65536);

constexpr std::size_t kRouteBuffer = std::size_t{32} << 10;
constexpr std::size_t kRouteQueued = 64;

class PartQueue {
  public:
    // Waits while the queue is full.
    void Push(std::string buffer) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return full_.size() < kRouteQueued || draining_; });
        if (draining_) return;  // its thread failed: what comes is dropped
        full_.push_back(std::move(buffer));
        changed_.notify_all();
    }
    // False once closed and empty.
    bool Pop(std::string& buffer) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !full_.empty() || closed_; });
        if (full_.empty()) return false;
        buffer = std::move(full_.front());
        full_.pop_front();
        changed_.notify_all();
        return true;
    }
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    // A buffer counted, to be filled again.
    void Recycle(std::string buffer) {
        buffer.clear();
        std::lock_guard lock(mutex_);
        if (spare_.size() < kRouteQueued) spare_.push_back(std::move(buffer));
    }
    // An empty buffer, one counted before if there is one.
    std::string Spare() {
        std::string buffer;
        {
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                buffer = std::move(spare_.back());
                spare_.pop_back();
                return buffer;
            }
        }
        buffer.reserve(kRouteBuffer + 512);
        return buffer;
    }
    // Its thread stops counting: the queue takes no more.
    void Drain() {
        std::lock_guard lock(mutex_);
        draining_ = true;
        full_.clear();
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> full_;
    std::vector<std::string> spare_;
    bool closed_ = false;
    bool draining_ = false;
};

}  // namespace

// The threads that count the keys of visits read on other threads, one per part of the keys,
// into the tables of the Summarizer that reads in parallel.
struct Summarizer::State::Router {
    explicit Router(State& into) : state(into) {
        try {
            for (std::size_t part = 0; part < Parts; ++part) counters.emplace_back([this, part] { Count(part); });
        } catch (...) {
            End();
            throw;
        }
    }
    ~Router() { End(); }
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // Waits for every key handed in to be counted; throws what a count threw.
    void Stop() {
        End();
        if (error) std::rethrow_exception(error);
    }

    void Push(std::size_t part, std::string& buffer) {
        queues[part].Push(std::move(buffer));
        buffer = queues[part].Spare();
    }

  private:
    void End() {
        for (PartQueue& queue : queues) queue.Close();
        for (std::thread& counter : counters) counter.join();
        counters.clear();
    }

    void Count(std::size_t part) {
        try {
            std::string buffer, siteKey;
            while (queues[part].Pop(buffer)) {
                for (std::size_t at = 0; at < buffer.size();) {
                    RouteHead head;
                    std::memcpy(&head, buffer.data() + at, sizeof head);
                    const std::string_view key(buffer.data() + at + sizeof head, head.length);
                    at += sizeof head + head.length;
                    EngineCounts& counts = state.engines[head.row];
                    if (head.kind == RouteHead::Url) {
                        state.CountUrl(counts, part, key, head.hash, head.code, head.error);
                        continue;
                    }
                    if (head.kept) ++*counts.ips.Part(part).Entry(key, head.hash).first;
                    if (head.siteLength == 0) continue;
                    siteKey.assign(buffer.data() + at, head.siteLength).push_back('\0');
                    siteKey.append(key);
                    at += head.siteLength;
                    ++state.siteAddresses[part][siteKey];
                }
                queues[part].Recycle(std::move(buffer));
            }
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error) error = std::current_exception();
            queues[part].Drain();
        }
    }

    State& state;
    std::array<PartQueue, Parts> queues;
    std::vector<std::thread> counters;
    std::exception_ptr error;
    std::mutex errorMutex;
};

void Summarizer::State::Route(const Visit& visit, const Keyed& keyed) {
    const auto route = [this](RouteHead head, std::string_view key, std::string_view site) {
        head.length = static_cast<std::uint32_t>(key.size());
        head.siteLength = static_cast<std::uint32_t>(site.size());
        const std::size_t part = UrlCounts::PartOf(head.hash);
        std::string& buffer = routeBuffers[part];
        buffer.append(reinterpret_cast<const char*>(&head), sizeof head).append(key).append(site);
        if (buffer.size() >= kRouteBuffer) router->Push(part, buffer);
    };
    RouteHead head;
    head.row = static_cast<std::uint8_t>(keyed.row);
    head.kind = RouteHead::Address;
    head.kept = keyed.kept;
    head.hash = StringCounts<std::int64_t>::HashOf(visit.address);
    if (keyed.site || keyed.kept) route(head, visit.address, keyed.site ? visit.site : std::string_view{});
    if (!keyed.kept || !visit.url) return;
    head.kind = RouteHead::Url;
    head.hash = StringCounts<UrlCount>::HashOf(*visit.url);
    head.code = static_cast<std::uint16_t>(keyed.code);
    head.error = keyed.error;
    route(head, *visit.url, {});
}

void Summarizer::State::FlushRoutes() {
    for (std::size_t part = 0; part < Parts; ++part)
        if (!routeBuffers[part].empty()) router->Push(part, routeBuffers[part]);
}

void Summarizer::AddVisits(
    std::size_t feeds,
    const std::function<void(std::size_t feed, const std::function<void(const Visit&)>& add)>& feed) {
    State& state = *state_;
    State::Router router(state);
    // The rest of each visit's counts, by each feed into a State of its own.
    std::vector<std::unique_ptr<State>> locals;
    for (std::size_t i = 0; i < feeds; ++i) {
        locals.push_back(std::make_unique<State>());
        locals.back()->options = state.options;
        locals.back()->router = &router;
    }
    RunInParallel(feeds, feeds, [&](std::size_t i) {
        State& local = *locals[i];
        feed(i, [&local](const Visit& visit) { local.Count(visit); });
        local.FlushRoutes();
    });
    router.Stop();
    for (const std::unique_ptr<State>& local : locals) state.MergeAll(*local);
}

void Summarizer::AddInParallel(std::size_t inputs,
                               const std::function<void(std::size_t input, Summarizer& part)>& read) {
    State& state = *state_;
    State::Router router(state);
    // Each input's part is added once those before it are: as if read in order.
    std::vector<std::unique_ptr<Summarizer>> parts(inputs);
    std::vector<char> done(inputs, 0);
    std::size_t merged = 0;
    std::mutex mergeMutex;
    const auto finished = [&](std::size_t i, std::unique_ptr<Summarizer> part) {
        part->state_->FlushRoutes();
        std::lock_guard lock(mergeMutex);
        parts[i] = std::move(part);
        done[i] = 1;
        for (; merged < inputs && done[merged]; ++merged) {
            state.MergeAll(*parts[merged]->state_);
            parts[merged].reset();
        }
    };
    RunInParallel(inputs, WorkerCount(), [&](std::size_t i) {
        auto part = std::make_unique<Summarizer>(state.options);
        part->state_->router = &router;
        try {
            read(i, *part);
        } catch (...) {
            finished(i, std::move(part));  // what it read before counts, as with AddSource
            throw;
        }
        finished(i, std::move(part));
    });
    router.Stop();
}

Summarizer::Summarizer(SummaryOptions options) : state_(new State) {
    state_->options = std::move(options);
}

Summarizer::~Summarizer() {
    // Millions of keys are freed sooner on several threads.
    std::int64_t hits = 0;
    for (const EngineCounts& counts : state_->engines) hits += counts.hits;
    if (hits >= 1'000'000) {
        RunInParallel(CatalogueSize + Parts, WorkerCount(), [this](std::size_t i) noexcept {
            if (i < CatalogueSize)
                state_->engines[i] = EngineCounts{};
            else
                state_->siteAddresses[i - CatalogueSize] = StringCounts<std::int64_t>{};
        });
    }
    delete state_;
}

void Summarizer::AddFile(const std::string& path, const ProgressFn& progress) {
    State& state = *state_;
    bool started = false;
    try {
        FeedFile(
            path, state.options.decode,
            [&state, &started, &path](std::string_view text) {
                if (!started) state.StartInput(path);  // once the file is open
                started = true;
                state.Scan(text, {});
            },
            [&progress](std::uint64_t done, std::uint64_t total) {
                if (progress && !progress(done, total)) throw Cancelled{};
            });
    } catch (...) {
        state.sinkOpen = false;  // the sink drops the input it was given
        throw;
    }
    if (!started) state.StartInput(path);  // an empty file
    state.EndInput(path);
}

std::vector<ArchiveMember> Summarizer::AddSource(
    const std::string& path, const ProgressFn& progress,
    const std::function<void(const std::string&)>& onMember) {
    State& state = *state_;
    if (!state.Wanted(path)) {
        state.notOpened.push_back(path);
        return {{path, ArchiveMember::Outcome::Skipped, std::string(OutsideRangeNote), 0}};
    }
    if (!ContainerOf(path)) {
        if (onMember) onMember(path);
        AddFile(path, progress);
        return {};
    }
    ArchiveFeedCallbacks callbacks;
    if (state.options.range) callbacks.wanted = [&state](const std::string& name) { return state.Wanted(name); };
    callbacks.begin = [&](const std::string& name) {
        state.StartInput(name);
        if (onMember) onMember(name);
    };
    callbacks.scan = [&state](std::string_view text) { state.Scan(text, {}); };
    callbacks.report = [&progress](std::uint64_t done, std::uint64_t total) {
        if (progress && !progress(done, total)) throw Cancelled{};
    };
    std::vector<ArchiveMember> members;
    try {
        members = FeedArchive(path, state.options.decode, callbacks);
    } catch (...) {
        state.sinkOpen = false;
        throw;
    }
    state.EndSinkInput(false);  // the last member
    for (const ArchiveMember& member : members)
        if (member.outcome == ArchiveMember::Outcome::Skipped && member.message == OutsideRangeNote)
            state.notOpened.push_back(member.name);
    return members;
}

void Summarizer::AddBytes(std::string_view bytes, const ProgressFn& progress) {
    TextBuffer copy(bytes.size() + 1);
    copy.append(bytes);
    const TextBuffer text = DecodeText(std::move(copy), state_->options.decode);
    AddText(text.view(), progress);
}

void Summarizer::AddText(std::string_view utf8, const ProgressFn& progress) {
    AddText(utf8, progress, {});
}

void Summarizer::AddText(std::string_view utf8, const ProgressFn& progress,
                         std::string_view headerText) {
    state_->StartInput({});
    state_->Directives(headerText);
    try {
        state_->Scan(utf8, progress);
    } catch (...) {
        state_->sinkOpen = false;
        throw;
    }
    state_->EndInput({});
}

void Summarizer::AddCounted(const std::string& name, const InputCounts& counts) {
    State& state = *state_;
    ++state.files;
    state.lines += counts.lines;
    state.malformed += counts.malformed;
    state.inputLines = counts.lines;
    state.inputMalformed = counts.malformed;
    state.inputNonEmpty = counts.nonEmpty;
    state.inputLogLines = counts.logLines;
    state.statusLogged |= counts.statusLogged;
    state.timeTakenLogged |= counts.timeTakenLogged;
    if (counts.judged) state.EndInput(name);
}

void Summarizer::AddVisit(const Visit& visit) {
    state_->Count(visit);
}

void Summarizer::SetSink(RecordSink* sink) {
    state_->sink = sink;
    state_->sinkOpen = state_->sinkLines = false;
}

Summary Summarizer::Finish() {
    State& state = *state_;
    Summary summary;
    summary.files = state.files;
    summary.lines = state.lines;
    summary.malformed = state.malformed;
    summary.localTimeHits = state.localTimeHits;
    summary.notLogs = state.notLogs;
    summary.range = state.options.range;
    summary.outsideRange = state.outsideRange;
    summary.notOpened = state.notOpened;
    summary.engines.resize(CatalogueSize);
    // Each engine's figures in pieces, each a task of its own: its addresses, days and times;
    // and its pages, part by part.
    const auto addresses = [&state, &summary](std::size_t row) {
        const EngineCounts& counts = state.engines[row];
        EngineSummary& engine = summary.engines[row];
        engine.engine = row;
        engine.hits = counts.hits;
        if (Catalogue()[row].SplitsDevices()) engine.devices = counts.devices;
        engine.undated = counts.undated;
        engine.ipHits.reserve(counts.ips.size());
        counts.ips.ForEach([&engine](std::string_view address, std::int64_t hits) {
            engine.ipHits.emplace(std::string(address), hits);
        });

        for (const auto& [slot, hits] : counts.hourSlots) {
            const std::int64_t day = FloorDiv(slot, 24);
            const auto hour = static_cast<int>(slot - day * 24);
            const std::string dayText = FormatDay(day);
            engine.byDay[dayText] += hits;
            engine.byHour[static_cast<std::size_t>(hour)] += hits;
            char hourText[4] = {' ', static_cast<char>('0' + hour / 10),
                                static_cast<char>('0' + hour % 10), 0};
            engine.byDayHour[dayText + hourText] += hits;
        }

        engine.queryHits = counts.queryHits;
        if (state.timeTakenLogged) {
            TimeTaken taken;
            const std::int64_t n = counts.times.count;
            taken.count = n;
            if (n > 0) {
                taken.mean = static_cast<double>(counts.times.sum) / static_cast<double>(n);
                taken.p95 = counts.times.AtRank((95 * n + 99) / 100);  // nearest rank: ceil(0.95 n)
            }
            engine.timeTaken = taken;
        }
    };
    // The pages of each part of each engine's URLs, then put together per engine.
    std::vector<std::vector<PartPages>> partPages(CatalogueSize, std::vector<PartPages>(Parts));
    // (An engine without hits has no code's hits: its parts' pages are not looked at.)
    const auto pagesOfPart = [&state, &partPages](std::size_t row, std::size_t part) {
        if (state.engines[row].hits == 0) return;
        partPages[row][part] = PagesOfPart(state.engines[row], part, state.options.topUrlCount);
    };
    const auto pages = [&state, &summary, &partPages](std::size_t row) {
        const EngineCounts& counts = state.engines[row];
        EngineSummary& engine = summary.engines[row];
        const std::vector<PartPages>& parts = partPages[row];
        if (state.statusLogged) {
            engine.status = counts.status;
            engine.statusCodes = StatusCodesOf(counts, parts);
        }
        std::vector<std::pair<std::string_view, UrlCount>> top;
        StringCounts<UrlCount> folders, folders2;
        for (const PartPages& part : parts) {
            top.insert(top.end(), part.top.begin(), part.top.end());
            part.folders.ForEach([&folders](std::string_view path, const UrlCount& count) { AddFolder(folders, path, count); });
            part.folders2.ForEach([&folders2](std::string_view path, const UrlCount& count) { AddFolder(folders2, path, count); });
        }
        std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) {
            return MorePage({a.first, a.second.hits}, {b.first, b.second.hits});
        });
        if (top.size() > state.options.topUrlCount) top.resize(state.options.topUrlCount);
        for (const auto& [url, count] : top)
            engine.topUrls.push_back({std::string(url), count.hits, static_cast<std::int64_t>(count.errors)});
        for (const auto& [folderCounts, directories] :
             {std::pair{&folders, &engine.directories}, std::pair{&folders2, &engine.directories2}})
            for (const auto& [path, count] :
                 TopEntries(*folderCounts, DirectoriesKept, [](const UrlCount& c) { return c.hits; }))
                directories->push_back({std::string(path), count.hits, static_cast<std::int64_t>(count.errors)});
    };
    state.others.ForEach([&summary](std::string_view name, const OtherCounts& counts) {
        std::size_t ips = 0;
        counts.ips.ForEach([&ips](std::string_view address, std::int64_t) { ips += !address.empty(); });
        summary.otherBots.push_back({std::string(name), counts.hits, ips});
    });
    std::sort(summary.otherBots.begin(), summary.otherBots.end(),
              [](const OtherBot& a, const OtherBot& b) {
                  if (a.hits != b.hits) return a.hits > b.hits;
                  return a.name < b.name;
              });
    if (summary.otherBots.size() > OtherBotsKept) summary.otherBots.resize(OtherBotsKept);

    summary.site = state.options.site;
    summary.otherSites = state.otherSites;
    const auto siteHits = [](const State::RowHits& hits) {
        std::int64_t sum = 0;
        for (const std::int64_t n : hits) sum += n;
        return sum;
    };
    for (const auto& [name, hits] : TopEntries(state.siteEngineHits, SitesKept, siteHits))
        summary.sites.push_back({std::string(name), siteHits(hits), 0, hits});
    // The kept sites' addresses, from the keys that begin with their name and a NUL.
    std::unordered_map<std::string_view, std::size_t> kept;
    for (std::size_t i = 0; i < summary.sites.size(); ++i) kept.emplace(summary.sites[i].site, i);
    const auto siteOf = [&kept](std::string_view key) -> std::pair<std::size_t, std::string_view> {
        const std::size_t nul = key.find('\0');
        const auto found = kept.find(key.substr(0, nul));
        if (found == kept.end()) return {kept.size(), {}};
        return {found->second, key.substr(nul + 1)};
    };
    // The sites' addresses part by part, beside the engines' pieces.
    std::array<std::vector<std::size_t>, Parts> siteIps;
    const auto siteAddresses = [&state, &siteOf, &siteIps, sites = summary.sites.size()](std::size_t part) {
        siteIps[part].assign(sites, 0);
        state.siteAddresses[part].ForEach([&](std::string_view key, std::int64_t) {
            const auto [site, address] = siteOf(key);
            if (site < sites && !address.empty()) ++siteIps[part][site];
        });
    };
    // The pieces of the largest engines (first in the catalogue) first, then the rest.
    RunInParallel(CatalogueSize * (Parts + 1) + Parts, WorkerCount(), [&](std::size_t task) {
        if (task >= CatalogueSize * (Parts + 1)) return siteAddresses(task - CatalogueSize * (Parts + 1));
        const std::size_t row = task / (Parts + 1);
        const std::size_t piece = task % (Parts + 1);
        if (piece == Parts) return addresses(row);
        pagesOfPart(row, piece);
    });
    RunInParallel(CatalogueSize, WorkerCount(), pages);
    for (const std::vector<std::size_t>& part : siteIps)
        for (std::size_t site = 0; site < part.size(); ++site) summary.sites[site].ips += part[site];
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - state.started).count();
    return summary;
}

Summary SummarizeFiles(const std::vector<std::string>& paths, const SummaryOptions& options,
                       const ProgressFn& progress) {
    Summarizer summarizer(options);
    for (const std::string& path : paths) summarizer.AddFile(path, progress);
    return summarizer.Finish();
}

}  // namespace kestrova::insight
