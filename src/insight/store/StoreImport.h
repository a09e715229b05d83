#pragma once
// The import of logs into a store, whatever its backend: the summary's reading (Summarizer with
// a RecordSink) hands over each source's text and crawler records; this part tells the source
// by its content, skips what was imported before and hands the new visits to the backend's
// VisitWriter, one transaction per source.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VisitStore.h"

namespace kestrova::insight {

// What tells a source: its first HeadBytes bytes of lines that are not empty, each followed by
// a line feed (all of a shorter one).
inline constexpr std::size_t HeadBytes = std::size_t{64} << 10;

std::uint64_t HeadHash(std::string_view head);

// A visit as a store keeps it.
struct StoredVisit {
    std::int64_t at = 0;  // its line's number among the source's lines that are not empty
    bool whole = true;    // false: the last line, without its line break
    std::size_t row = 0;
    std::string otherName;
    std::optional<bool> mobile;
    std::string address;
    std::optional<std::int64_t> time;  // seconds since 1970-01-01 UTC
    bool localTime = false;            // logged in local time
    std::optional<std::int64_t> status, subStatus, bytes;
    bool urlLogged = false;
    std::string url, query, site;
    std::optional<std::uint32_t> timeTaken;
};

// Where a source imported before stands.
struct KnownSource {
    std::int64_t lines = 0;       // lines that are not empty at the last import
    std::int64_t importedTo = 0;  // lines from there on are new (lines, less an unended last)
};

struct SourceEnd {
    std::string name;
    std::string_view head;  // the text that tells the source now (up to HeadBytes)
    std::int64_t lines = 0;
    std::int64_t importedTo = 0;
    InputCounts counts;
    std::optional<std::int64_t> tailVisit;  // the visit of an unended last line
    std::optional<std::int64_t> first, last;  // times of the visits written
    std::int64_t written = 0;
    int logTzMinutes = 0;
};

// What a backend does for the import.
class VisitWriter {
  public:
    virtual ~VisitWriter() = default;
    // Opens the transaction of a source and finds it by `head`, the start of its text: a
    // source imported before whose head is a prefix of `head` with the same hash. The visit
    // of its unended last line, if any, goes (it is read again).
    virtual std::optional<KnownSource> Begin(std::string_view head) = 0;
    // Returns the visit's id.
    virtual std::int64_t Write(const StoredVisit& visit) = 0;
    virtual void Commit(const SourceEnd& end) = 0;
    virtual void Rollback() = 0;
};

// Imports `path` (a log, an archive or a compressed log) through `writer` (see
// VisitStore::Import).
std::vector<SourceImport> ImportSources(VisitWriter& writer, const std::string& path,
                                        const ImportOptions& options);

// A backend that is written through its own VisitWriter: the import both backends share.
class WrittenStore : public VisitStore, public VisitWriter {
  public:
    std::vector<SourceImport> Import(const std::string& path, const ImportOptions& options) final {
        return ImportSources(*this, path, options);
    }
};

// The seconds of the start of `day` at a summary's offset (minutes east of UTC), in UTC: the
// bound of a range's days in the stores' UTC times.
inline std::int64_t DayStartUtc(std::int64_t day, int offsetMinutes) {
    return day * 86400 - std::int64_t{offsetMinutes} * 60;
}

// The verdict last found about each (catalogue row, address), as a store reads it back.
using LatestVerdicts = std::map<std::pair<std::size_t, std::string>, Verdict>;
// A stored verdict's name ("verified", "fake", anything else unverifiable) as a verdict.
Verdict StoredVerdictOf(std::string_view name);
// Per catalogue row, the hits of `summary` by the verdict in `latest` about their address
// (VisitStore::VerdictShares); hits of an address without one are in none.
std::vector<VerdictHits> HitsByVerdict(const Summary& summary, const LatestVerdicts& latest);

}  // namespace kestrova::insight
