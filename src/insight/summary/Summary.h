#pragma once
// Crawler visits of IIS W3C logs, counted per crawler catalogue row: hits, client addresses, hits by day and
// hour, status classes, the most-fetched pages and time-taken, each status code with its pages,
// directories, the share of hits with a query string; and the hits per site. Fields are found by the names
// of each header block's #Fields directive. Files are read one at a time, or several at once on
// the machine's cores (AddInParallel), as are a store's visits (AddVisits); a text already in
// memory can be added too. Qt-free.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ArchiveFeed.h"
#include "Catalogue.h"
#include "LogLines.h"

namespace kestrova::insight {

// Local days, both included: day numbers of ParseDate in the time of the summary (the logged
// UTC times shifted by SummaryOptions::tzOffsetMinutes; date-local and time-local as they are).
struct DateRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool operator==(const DateRange&) const = default;
};

// The period of the same length just before `range` (summary --compare).
inline DateRange PeriodBefore(const DateRange& range) {
    const std::int64_t days = range.last - range.first + 1;
    return {range.first - days, range.first - 1};
}

// Whether a log file named `fileName` (its folders aside) may hold records of `range` at
// `tzOffsetMinutes`, by the period its IIS name gives (SpanOfLogName): the name may be in UTC or
// in the site's local time. True for a name that gives no period.
bool MayHoldRange(std::string_view fileName, const DateRange& range, int tzOffsetMinutes);

struct SummaryOptions {
    // Minutes added to each record's date and time (IIS writes UTC); --tz +08:00 is 480. Not
    // added to date-local and time-local, which are local already.
    int tzOffsetMinutes = 0;
    // The field that holds the client address; behind a CDN e.g. "X-Forwarded-For", whose
    // first address is taken.
    std::string clientIpField = "c-ip";
    DecodeOptions decode;
    // Pages kept per engine in EngineSummary::topUrls.
    std::size_t topUrlCount = 20;
    // Only the crawler records of these days; a record without a readable date and time is
    // left out too. A file or archive member whose name dates it wholly outside is not read.
    std::optional<DateRange> range;
    // False: the crawler records go to the sink only (SetSink) and no engine figure is counted,
    // so that memory goes with what the sink keeps, not with the visits (time-taken values).
    bool countVisits = true;
    // Only the crawler records of this site (Visit::site, compared byte for byte); the others
    // still count in Summary::sites. None: all sites.
    std::optional<std::string> site;
};

struct StatusClasses {
    // "other": a status outside 100..599, or "-".
    std::int64_t c1xx = 0, c2xx = 0, c3xx = 0, c4xx = 0, c5xx = 0, other = 0;
    // Hits from header blocks without sc-status while other blocks of the input have it.
    std::int64_t notLogged = 0;
};

struct UrlStat {
    std::string url;
    std::int64_t hits = 0;
    std::int64_t errors = 0;  // 4xx + 5xx
};

struct TimeTaken {
    double mean = 0;         // milliseconds
    double p95 = 0;          // nearest rank
    std::int64_t count = 0;  // hits with a time-taken value; when 0, mean and p95 mean nothing
                             // (JSON null, text "not logged")
};

// Where an engine's crawl goes. These figures are defined so that another backend (a store that
// counts server-side) can give the same numbers:
//  - Status codes: one entry per exact sc-status from 100 to 599, and one "other" entry (code
//    StatusCodeOther) for "-", a value that is no number, and numbers outside 100..599; the hits of
//    the entries of a class add up to that StatusClasses member (c4xx = hits of 400..499). Hits
//    under blocks without sc-status are in no entry. Entries in ascending code order, "other"
//    last. Each entry's topUrls: the cs-uri-stem values of its hits (as logged, query apart),
//    most hits first, ties by the URL's bytes ascending (unsigned), at most StatusTopUrlsKept;
//    hits whose block has no cs-uri-stem count for the code and for no URL. UrlStat::errors is
//    the hits for a 4xx or 5xx code and 0 otherwise.
//  - Directories: of every hit with a cs-uri-stem, the stem's folders: `directories` is the stem
//    up to (not including) its second '/', `directories2` up to its third; a stem with fewer
//    slashes gives all of its folders, and one with no folder (no second '/': "/", "/index.html",
//    "/news", "", "*") gives "/". "/news/2026/12/a.html" is "/news" and "/news/2026"; "/news/a.html"
//    is "/news" in both; "//a/b" is "/" and "//a". Compared byte for byte (no case folding, no
//    decoding). Each directory has its hits and errors (4xx + 5xx); ordered by hits descending,
//    ties by path bytes ascending, at most DirectoriesKept of each list.
//  - Query hits: hits whose cs-uri-query is neither empty nor "-" (0 when no block logs it); the
//    JSON's query_share is queryHits / hits, null for an engine without hits.
// All of these count the records a Summarizer counts for the engine: in the date range and, with
// SummaryOptions::site, of that site.
inline constexpr std::size_t StatusTopUrlsKept = 10;
inline constexpr std::size_t DirectoriesKept = 100;
inline constexpr std::int64_t StatusCodeOther = -1;

struct StatusCodeStat {
    std::int64_t code = 0;  // 100..599, or StatusCodeOther
    std::int64_t hits = 0;
    std::vector<UrlStat> topUrls;
};

struct DirectoryStat {
    std::string path;
    std::int64_t hits = 0;
    std::int64_t errors = 0;  // 4xx + 5xx
};

// Hits of a crawler's mobile and PC crawlers, told apart by the user agent.
struct Devices {
    std::int64_t mobile = 0, pc = 0;
};

struct EngineSummary {
    std::size_t engine = 0;  // catalogue row
    std::int64_t hits = 0;
    // For the rows that split them (CatalogueRow::SplitsDevices); none for the others.
    std::optional<Devices> devices;
    // Client address -> hits, so that the hits of all entries add up to `hits`. The address
    // is the first of a list, and "" when the field is empty or not logged.
    std::unordered_map<std::string, std::int64_t> ipHits;
    // Distinct client addresses: the entries of ipHits less the one for "no address".
    std::size_t DistinctAddresses() const { return ipHits.size() - ipHits.count(""); }
    std::map<std::string, std::int64_t> byDay;      // "2026-12-01"
    std::array<std::int64_t, 24> byHour{};          // hour of day
    std::map<std::string, std::int64_t> byDayHour;  // "2026-12-01 08"
    // None when no record of the inputs was read under a header block that logs sc-status
    // (then no engine has one); zeros for an engine without hits otherwise.
    std::optional<StatusClasses> status;
    std::vector<UrlStat> topUrls;        // at most topUrlCount: most hits first, ties by bytes
    std::optional<TimeTaken> timeTaken;  // none, as status, when time-taken is not logged
    std::int64_t undated = 0;            // hits whose date or time is missing or unreadable
    // See "Where an engine's crawl goes" above. statusCodes is none when status is.
    std::optional<std::vector<StatusCodeStat>> statusCodes;
    std::vector<DirectoryStat> directories, directories2;
    std::int64_t queryHits = 0;
};

// The hits of one site, over all the crawler records read (in the date range, whatever
// SummaryOptions::site keeps). A record's site is, by precedence: its s-sitename; else its
// cs-host; else the W3SVC<n> folder its file or archive member lies in (SiteFolderOf); a field
// that is not logged or is "-" or empty passes to the next. Records without a site are in no
// entry. Sites are compared byte for byte (a host keeps its case and port as logged).
struct SiteStat {
    std::string site;
    std::int64_t hits = 0;
    std::size_t ips = 0;  // distinct client addresses over all engines ("no address" not counted)
    std::array<std::int64_t, CatalogueSize> engineHits{};  // by catalogue row
};

// Sites kept in Summary::sites: most hits first, ties by name bytes ascending.
inline constexpr std::size_t SitesKept = 100;

// An unknown crawler of the row "other": its product name without version.
struct OtherBot {
    std::string name;
    std::int64_t hits = 0;
    std::size_t ips = 0;  // distinct client addresses ("no address" not counted)
};

inline constexpr std::size_t OtherBotsKept = 50;

// An input that does not look like an IIS log: fewer than half of its lines (other than empty
// ones and ones of only spaces) are directives or records whose field count is that of their
// #Fields names. Its records are not in Summary::lines nor in Summary::malformed; its crawler
// records that have their block's fields are still counted for their engines.
struct NotALog {
    std::size_t input = 0;  // from 0, in the order the inputs were added
    std::string name;       // the file's path; empty for a text or byte string
    std::int64_t lines = 0;     // lines other than empty ones and ones of only spaces
    std::int64_t logLines = 0;  // of those, directives and records of their block
};

struct Summary {
    std::int64_t files = 0;      // inputs: files, byte strings and texts
    std::int64_t lines = 0;      // records read (directives and lines of only spaces not counted)
    // Crawler records whose field count is not that of their #Fields names (more or fewer), or
    // that hold a NUL: they count for no engine.
    std::int64_t malformed = 0;
    // Crawler hits whose date and time came from date-local and time-local (IIS Advanced
    // Logging): those are the server's local time already and are not shifted by tzOffsetMinutes.
    std::int64_t localTimeHits = 0;
    std::vector<NotALog> notLogs;  // inputs that do not look like IIS logs
    // The range asked for (SummaryOptions::range), the crawler records left out by it, and the
    // files and archive members not read because their names date them outside it.
    std::optional<DateRange> range;
    std::int64_t outsideRange = 0;
    std::vector<std::string> notOpened;
    double seconds = 0;
    // One per catalogue row, in catalogue order; rows without a visit have zeros.
    std::vector<EngineSummary> engines;
    // The crawlers of the row "other" by product name: most hits first (ties by name), at most
    // OtherBotsKept.
    std::vector<OtherBot> otherBots;
    // The site asked for (SummaryOptions::site), the crawler records of other sites (or of none)
    // left out by it, and every site's hits (see SiteStat), at most SitesKept.
    std::optional<std::string> site;
    std::int64_t otherSites = 0;
    std::vector<SiteStat> sites;
};

// A crawler record as the summary counts it: its catalogue row and the values of its fields.
// The views point into the text being read (or a stored row) and live for one call.
struct Visit {
    std::size_t row = 0;             // catalogue row
    std::string_view otherName;      // the row "other": the crawler's product name
    std::optional<bool> mobile;      // rows that split devices: a mobile crawler
    std::string_view address;        // the first client address; empty when none
    std::optional<std::int64_t> day;  // days since 1970-01-01; none when undated
    int second = 0;                   // of the day, with `day`
    bool localTime = false;           // date-local/time-local: local already, never shifted
    // sc-status: none when its block does not log it; -1 for "-" or a value that is no number.
    std::optional<std::int64_t> status;
    std::optional<std::string_view> url;       // cs-uri-stem; none when its block does not log it
    std::optional<std::uint32_t> timeTaken;    // milliseconds; none when not logged or unreadable
    // The site (see SiteStat: s-sitename, cs-host or the W3SVC folder; empty when none) and
    // cs-uri-query (empty when not logged or "-"). Kept only by a store of visits: sc-substatus
    // and sc-bytes (none when not logged or no number).
    std::string_view site, query;
    std::optional<std::int64_t> subStatus, bytes;
};

// The counts of one input that decide how it is counted beside its visits.
struct InputCounts {
    std::int64_t lines = 0;      // records
    std::int64_t malformed = 0;
    std::int64_t nonEmpty = 0;   // lines other than empty ones and ones of only spaces
    std::int64_t logLines = 0;   // of those, directives and records of their block
    bool statusLogged = false;   // some record was read under a block with sc-status
    bool timeTakenLogged = false;
    // Whether the input is judged as looking like a log or not (archive members are not).
    bool judged = true;
    // For a RecordSink: the lines that are not empty (with the byte-order mark of a
    // concatenated file taken off), and whether the last of them ended with a line break.
    std::int64_t textLines = 0;
    bool lastLineWhole = true;
};

// Receives what a Summarizer reads, input by input (a file, an archive member, a text): a store
// of visits keeps the crawler records. An input that is begun and not ended (the reading threw)
// is to be dropped.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    virtual void BeginInput(const std::string& name) = 0;
    // Each line of the input that is not empty, in order, before its record; once it returns
    // false, no more lines of that input. The lines do not depend on how the text was cut into
    // pieces (a plain file and an archive member of the same log give the same).
    virtual bool Line(std::string_view line) = 0;
    // A crawler record that was counted: `line` is its number among the input's lines that
    // are not empty, from 0; `whole` false for a last line without its line break.
    virtual void Record(const Visit& visit, std::uint64_t line, bool whole) = 0;
    virtual void EndInput(const InputCounts& counts) = 0;
};

// Called now and then while reading (every few megabytes, and once at the end of an input):
// bytes of the current input done and in all. Returning false cancels the work: the Add call
// then throws Cancelled.
using ProgressFn = std::function<bool(std::uint64_t done, std::uint64_t total)>;

struct Cancelled {};

// Counts crawler visits input by input. Feed files (AddFile) or texts (AddText), then Finish.
// Each input starts with the IIS 7.5 default fields until its first #Fields directive. An Add
// call that throws (an unreadable or undecodable file, Cancelled) may leave part of that
// input counted; Finish still gives the counts so far. seconds runs from construction to
// Finish.
class Summarizer {
  public:
    explicit Summarizer(SummaryOptions options = {});
    ~Summarizer();
    Summarizer(const Summarizer&) = delete;
    Summarizer& operator=(const Summarizer&) = delete;

    // Reads one log file, a few megabytes at a time, decoded by byte-order mark and code page.
    // Throws OpenError / NoMappingError as a load does, Cancelled when `progress` returns false.
    void AddFile(const std::string& path, const ProgressFn& progress = {});
    // Reads `path` whatever it holds: a plain log as AddFile does, or an archive or compressed
    // log (told by its first bytes) member by member, each log member an input of its own,
    // announced to `onMember` by its name before it is read; `progress` then counts the
    // member's unpacked bytes. Returns the archive's members with their outcomes (none for a
    // plain log): a member that failed or was cut short does not stop the others. With a date
    // range, a file or member whose name dates it outside is skipped unread (OutsideRangeNote;
    // a plain log skipped so comes back as one such member) and listed in Summary::notOpened. Throws
    // OpenError (the file cannot be opened), NoMappingError (a plain log), Cancelled.
    std::vector<ArchiveMember> AddSource(
        const std::string& path, const ProgressFn& progress = {},
        const std::function<void(const std::string& name)>& onMember = {});
    // The raw bytes of one log (decoded as a file would be).
    void AddBytes(std::string_view bytes, const ProgressFn& progress = {});
    // A text already decoded to UTF-8 (the main window's loaded log).
    void AddText(std::string_view utf8, const ProgressFn& progress = {});
    // The same for a text whose header lines were cut off by the load: the directives of
    // `headerText` (its #Fields above all) are read first, as part of the same input; its other
    // lines are not counted.
    void AddText(std::string_view utf8, const ProgressFn& progress, std::string_view headerText);
    // Counts an input read before (a store's): its counts now, its visits by AddVisit.
    void AddCounted(const std::string& name, const InputCounts& counts);
    void AddVisit(const Visit& visit);
    // Hands every input read from now on to `sink` (none: nullptr); the sink outlives the reading.
    // With SummaryOptions::countVisits false, the crawler visits go to the sink only and Finish
    // has none of them.
    void SetSink(RecordSink* sink);
    // Adds the visits of several threads at once: feed(i, add) is called for every i below
    // `feeds`, each on a thread of its own, and hands its visits to add (as to AddVisit; the
    // views need live only for that call). The visits' client addresses and URLs are counted
    // meanwhile by threads of the Summarizer's own, each for a part of the keys, so that no key
    // is counted twice over. Throws what a feed or a count threw, once every thread has ended.
    void AddVisits(std::size_t feeds,
                   const std::function<void(std::size_t feed,
                                            const std::function<void(const Visit&)>& add)>& feed);
    // Reads `inputs` inputs on several threads at once: read(i, part) for every i below
    // `inputs`, where `part` is a Summarizer of this one's options for that input alone (its
    // AddSource, AddFile...); the visits' addresses and URLs are counted as by AddVisits, the
    // rest is added to this one in the order of i, as if it had read the inputs one by one in
    // that order. Not with a sink. Throws what a read threw (its input's counts so far are kept,
    // as when an Add call throws), once every thread has ended.
    void AddInParallel(std::size_t inputs,
                       const std::function<void(std::size_t input, Summarizer& part)>& read);
    Summary Finish();

  private:
    struct State;
    State* state_;
};

// Whether a caller that may reads `paths` several at once (Summarizer::AddInParallel): when there
// are several and every one is a plain log. An archive or a compressed log is read one at a
// time: its unpacking takes a core of its own beside the counting already, and the pieces in
// flight stay those of one input, so that a month of them is summarised in bounded memory.
bool ReadSeveralAtOnce(const std::vector<std::string>& paths);

// Summarizer over files, in order.
Summary SummarizeFiles(const std::vector<std::string>& paths, const SummaryOptions& options = {},
                       const ProgressFn& progress = {});

}  // namespace kestrova::insight
