#pragma once
// Logs inside archives and compressed logs, read as streams through libarchive: a month zipped
// with a member per day (in folders such as W3SVC1/), a gzip, bzip2, xz or zstd log, a 7z, a tar
// (compressed or not). Nothing is unpacked to disk and no member is held whole: each log member
// goes through the cutting and decoding of FeedPieces, a few megabytes at a time.
//
// The unpacking runs on a thread of its own and hands decoded pieces (a queue of two) to the
// calling thread, which counts them: unpacking and counting take a core each.
//
// Members are named "month.zip:W3SVC1/u_ex261201.log"; a compressed log (one stream, no
// members) is named by its path. A member whose name is not a log's is skipped; an encrypted
// member, one packed by a method libarchive cannot unpack or one whose stream is damaged is
// reported and the other members are still read.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LogLines.h"

namespace kestrova::insight {

struct ArchiveMember {
    enum class Outcome {
        Read,      // every byte read
        Skipped,   // not a log by its name
        Failed,    // nothing of it read: encrypted, an unknown method, undecodable
        CutShort,  // damaged after some bytes: the records before the damage were read
    };
    std::string name;  // "month.zip:W3SVC1/u_ex261201.log"; the path for a compressed log
    Outcome outcome = Outcome::Read;
    // Skipped: why, "not a log" or OutsideRangeNote; Failed, CutShort: the error, naming archive and member,
    // e.g. "Cannot read "month.zip:W3SVC1/u_ex261202.log". The member is encrypted". An error
    // of the archive itself (a damaged header) comes as a Failed entry named by the path.
    std::string message;
    std::uint64_t bytes = 0;  // unpacked bytes read
};

// Why a log member was skipped when ArchiveFeedCallbacks::wanted did not want it.
inline constexpr std::string_view OutsideRangeNote = "outside the date range";

// Whether a member of that name (its folders aside, any case) is a log: "*.log", or an IIS name
// ("u_ex", "ex", "u_extend", "extend" and a digit) whatever its extension.
bool IsLogName(std::string_view name);

// The container format of the file at `path` by its first bytes (SniffContainer), none for a
// plain file. Opens the file as a load does: throws OpenError.
std::optional<std::string> ContainerOf(const std::string& path);

// A source of logs: a plain file, or a member of an archive.
struct SourceName {
    std::string name;    // the path, or "month.zip:W3SVC1/u_ex261201.log"
    bool log = true;     // false: a member that reading skips
    std::uint64_t size;  // unpacked bytes as the archive states them; 0 when it does not
};

// The sources `path` holds: itself when it is a plain file or a compressed log, its members
// when it is an archive (read from the archive's directory for a zip or 7z; a compressed tar is
// unpacked once to list them). Throws OpenError; an archive whose list cannot be read throws
// RunTimeError naming it.
std::vector<SourceName> ListSources(const std::string& path);

struct ArchiveFeedCallbacks {
    // Whether to read the log member of that name ("month.zip:W3SVC1/u_ex261201.log"); one it
    // does not want is skipped unread (OutsideRangeNote). None: every log member. Called on the
    // unpacking thread, so it must only read what does not change while the feed runs.
    std::function<bool(const std::string& name)> wanted;
    // A log member starts: with its first piece, so a member that fails before any of it is
    // read and decoded is never begun.
    std::function<void(const std::string& name)> begin;
    // The member's decoded text, piece by piece (whole lines, as FeedFile gives them).
    std::function<void(std::string_view text)> scan;
    // Unpacked bytes of the member done and in all (in all as the archive states it, else an
    // estimate from the packed bytes read). May throw to stop the reading.
    std::function<void(std::uint64_t done, std::uint64_t total)> report;
};

// Reads every log member of the archive or compressed log at `path` in order, calling
// `callbacks` on this thread, and returns every member (directories aside) with its outcome.
// Throws OpenError when the file cannot be opened, and whatever a callback throws (after the
// unpacking thread has stopped).
std::vector<ArchiveMember> FeedArchive(const std::string& path, const DecodeOptions& options,
                                       const ArchiveFeedCallbacks& callbacks);

}  // namespace kestrova::insight
