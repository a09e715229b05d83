#pragma once
// The crawl history: every crawler visit of the logs imported, kept after IIS has deleted the
// logs, so that a year of one engine's crawl can be summarised long after. A store is read and
// written through VisitStore; the backends are a SQLite file (SqliteStore.cpp) and a ClickHouse
// server or cluster (ClickHouseStore.cpp) for a farm of web servers importing at once.
//
// Each source (a log file, or a log inside an archive) is known by its content, not its name:
// the hash of its first 64 KiB of text and the lines already imported. A log
// imported again, under any name or inside an archive, adds nothing; a log that has grown since
// adds only the records after what was imported. Times are kept in UTC: a block that logs
// date-local and time-local is imported at the offset given. Qt-free.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Summary.h"
#include "VerdictCacheFile.h"

namespace kestrova::insight {

// A store that cannot be opened, read or written; the message names the file. `kind` tells a
// window which of a server's usual failures it was, to say so in its own language (NoHistory: a
// database without the store's tables, opened without `create`).
struct StoreError : std::runtime_error {
    enum class Kind { Other, Unreachable, Refused, NoDatabase, NoHistory };
    explicit StoreError(const std::string& what, Kind of = Kind::Other) : std::runtime_error(what), kind(of) {}
    Kind kind = Kind::Other;
};

struct ImportOptions {
    // How the logs are read: decoding and the client address field (the offset is not used).
    SummaryOptions read;
    // Minutes east of UTC of the clock that wrote date-local and time-local.
    int logTzMinutes = 0;
    // Bytes of the current file or member done and in all; false cancels (as visitWritten).
    ProgressFn progress;
    // Called after each visit handed to the store (written in the source's transaction, by a
    // thread of the backend's own) with the visits of the current source so far; false
    // cancels: that source is rolled back and Import throws Cancelled.
    std::function<bool(std::int64_t written)> visitWritten;
};

struct SourceImport {
    enum class Outcome {
        Added,    // a log not seen before
        Grown,    // a log imported before that has grown: its new records added
        Known,    // imported before as it is: nothing added
        Skipped,  // an archive member that is not a log
        Failed,   // nothing of it stored (or, cut short, its records before the damage)
    };
    std::string name;  // the path, or "month.zip:W3SVC1/u_ex261201.log"
    Outcome outcome = Outcome::Added;
    std::int64_t visits = 0;           // visits added
    std::int64_t localTimeVisits = 0;  // of those, logged in local time (stored at the offset)
    std::string message;               // Skipped, Failed: why
};

struct StoreSource {
    std::string name;           // as it was last imported
    std::int64_t lines = 0;     // its lines that are not empty
    std::int64_t records = 0;   // records read from it
    std::int64_t visits = 0;    // crawler visits stored from it
    std::int64_t importedAt = 0;  // seconds since 1970, UTC, of its last import
};

struct StoreInfo {
    std::string path;
    std::int64_t visits = 0;
    std::vector<StoreSource> sources;
    std::optional<std::int64_t> first, last;  // days (UTC) of the first and last dated visit
};

// The fetches of one URL by one crawler over a range, as VisitStore::FetchesByUrl gives them.
struct UrlFetch {
    std::string_view stem;   // cs-uri-stem as logged
    std::string_view query;  // cs-uri-query as logged; empty when none ("-")
    std::size_t row = 0;     // catalogue row; OtherRow for every crawler of the row "other"
    std::int64_t hits = 0;
    // The latest dated fetch: its time in seconds since 1970 in the time of the summary (UTC
    // shifted by SummaryOptions::tzOffsetMinutes, so that a day of it is the summary's day), and
    // its sc-status (-1 for "-"; none when its block did not log it). Of fetches in the same
    // second, the one with the highest status (not logged below "-" below any number), so that
    // the order the logs were read or imported in does not matter. Both none when every fetch
    // was undated.
    std::optional<std::int64_t> lastTime;
    std::optional<std::int64_t> lastStatus;
};

// How fetches of the same second are ordered for UrlFetch::lastStatus: the higher rank is the
// later. Not logged 0, then "-" (-1), then the numbers, those past 2046 as one.
inline std::int64_t FetchStatusRank(const std::optional<std::int64_t>& status) {
    if (!status) return 0;
    return (*status < -1 ? -1 : *status > 2046 ? 2046 : *status) + 2;
}

// A verdict of the verification about a client address as an engine's crawler, with the day it
// was found: a year later the shares of the old visits are still known.
struct StoredVerdict {
    std::size_t engine = 0;  // catalogue row
    std::string address;
    Verdict verdict = Verdict::Unverifiable;
    ReasonCode reason = ReasonCode::NoMethod;
    std::int64_t found = 0;  // day (UTC)
};

// An engine's visits by the verdict last found about their client address; visits whose
// address has no verdict are in none of them.
struct VerdictHits {
    std::int64_t verified = 0, fake = 0, unverifiable = 0;
    bool operator==(const VerdictHits&) const = default;
};

// A store object is used by one thread at a time (a window's job has its own).
class VisitStore {
  public:
    virtual ~VisitStore() = default;
    // Imports the logs of `path`: a log, an archive or a compressed log, one transaction per
    // log. Returns an entry per log (per member of an archive). Throws OpenError, StoreError,
    // Cancelled (the source being read is rolled back, those before stay).
    virtual std::vector<SourceImport> Import(const std::string& path,
                                             const ImportOptions& options) = 0;
    // The summary of the visits of options.range (days at options.tzOffsetMinutes; every
    // visit when there is none), as the summary of the logs themselves would be: `files`,
    // `lines` and `malformed` count the sources with visits in the range (all sources without
    // one). Undated visits count only without a range. `outside_range` and `not_opened` are
    // what reading files skips, and stay 0 and empty here.
    virtual Summary Summarize(const SummaryOptions& options) = 0;
    // Per URL and crawler, the fetches of the visits of options.range (as Summarize takes it;
    // every visit when there is none) whose block logged cs-uri-stem: counted by the store, one
    // entry per URL and row handed to `each` (views valid for that call), in no set order. The
    // same URL and row may come in more than one entry (a row id this catalogue does not know
    // is counted as OtherRow): add them up. Only row `row` when given. Throws StoreError.
    virtual void FetchesByUrl(const SummaryOptions& options, std::optional<std::size_t> row,
                              const std::function<void(const UrlFetch&)>& each) = 0;
    virtual StoreInfo Info() = 0;
    // Removes the visits before `day` (UTC); returns how many. The sources stay known, so a
    // log of those days imported again adds nothing.
    virtual std::int64_t Prune(std::int64_t beforeDay) = 0;
    // Keeps the verdicts (one a day per engine and address: found again the same day, the
    // later one stays).
    virtual void AddVerdicts(const std::vector<StoredVerdict>& verdicts) = 0;
    // Whether any verdict is stored.
    virtual bool HasVerdicts() = 0;
    // Per catalogue row, the hits of `summary` (one of this store's: its client addresses'
    // hits) by the verdict last found about their address, as the verification of the same
    // addresses gives them.
    virtual std::vector<VerdictHits> VerdictShares(const Summary& summary) = 0;
};

// Opens (with `create`, creates) the SQLite store at `path`. Throws StoreError naming the file:
// it does not exist (without `create`), it is no SQLite database or is damaged, it is not a
// crawl history, or a newer Kestrova wrote it.
std::unique_ptr<VisitStore> OpenSqliteStore(const std::string& path, bool create);

// $XDG_DATA_HOME/kestrova/history.sqlite3, or ~/.local/share/kestrova/history.sqlite3 when
// XDG_DATA_HOME is unset or not an absolute path.
std::string DefaultStorePath();

// The store version this program reads and writes (PRAGMA user_version).
inline constexpr int StoreVersion = 1;

// A ClickHouse store: clickhouse://[USER@]HOST:PORT/DATABASE through the server's HTTP interface
// (plain HTTP, for a server on this machine only: 127.0.0.1, ::1, localhost), or
// clickhouses://... through HTTPS with the server's certificate checked. USER is "default"
// when not given.
bool IsClickHouseAddress(std::string_view address);
// The ClickHouse address as messages give it (clickhouse://USER@HOST:PORT/DATABASE, the user
// filled in), once checked as OpenClickHouseStore checks it; throws StoreError saying what is
// wrong, without repeating the text (it might hold a password).
std::string ClickHouseAddressShown(std::string_view address);

struct ClickHouseOptions {
    std::string password;  // sent in a request header, never in an address or a message
    std::string caFile;    // HTTPS: a PEM file of CA certificates instead of the system's
    std::size_t batchRows = 100000;  // visits sent per INSERT
};

// Opens the ClickHouse store at `address` (with `create`, makes its tables in the database,
// which must exist). Throws StoreError naming the address: not a valid address, the server
// cannot be reached or refuses the user, the database does not exist, it holds no crawl
// history (without `create`), or a newer Kestrova made its tables.
std::unique_ptr<VisitStore> OpenClickHouseStore(const std::string& address, bool create,
                                                const ClickHouseOptions& options);

// A ClickHouse address to OpenClickHouseStore, anything else to OpenSqliteStore.
std::unique_ptr<VisitStore> OpenStore(const std::string& address, bool create,
                                      const ClickHouseOptions& clickhouse = {});

// The version of the tables this program reads and writes in a ClickHouse store (the table
// schema_version).
inline constexpr int ClickHouseStoreVersion = 1;

}  // namespace kestrova::insight
