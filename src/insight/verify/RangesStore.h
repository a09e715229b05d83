#pragma once
// The operators' published crawler ranges, downloaded on the user's request and kept in
// $XDG_DATA_HOME/kestrova/ranges (else ~/.local/share/kestrova/ranges): ID.json as the operator
// served it, and ID.fetched beside it holding when (ISO 8601, UTC). A download that is not a
// valid ranges document (an HTTP error, not JSON, no prefixes, a notice page, over 10 MiB, cut
// short) leaves the stored file as it was, byte for byte, and names the error. Nothing here
// runs unless asked: verification only reads the stored files.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "HttpClient.h"
#include "PublishedRanges.h"

namespace kestrova::insight {

// One downloadable ranges file: a stable id (the file's name) and the operator's address.
struct RangesSource {
    std::string id;
    std::string url;
};

// The catalogue's rows that publish their ranges at a known address, in catalogue order (each
// address is cited beside its row in Catalogue.cpp).
std::vector<RangesSource> DefaultRangesSources();


// What is stored for one source.
struct StoredRangesInfo {
    std::string id;
    std::string url;
    std::string path;            // the ID.json file
    bool present = false;        // ID.json exists
    std::int64_t fetched = 0;    // Unix seconds; from ID.fetched, else the file's time
    std::size_t prefixes = 0;    // when it reads
    std::string error;           // when present but not a valid ranges document
    int ageDays = 0;             // whole days since `fetched`
    bool stale = false;          // older than RangesStaleDays
};

class RangesStore {
  public:
    explicit RangesStore(std::string directory);

    // $XDG_DATA_HOME/kestrova/ranges, else $HOME/.local/share/kestrova/ranges; empty when
    // neither is set to an absolute path.
    static std::string DefaultDirectory();

    const std::string& directory() const { return directory_; }
    std::string FilePath(const std::string& id) const;
    std::string FetchedPath(const std::string& id) const;

    // Reads what is stored for `source`; `now` in Unix seconds.
    StoredRangesInfo Describe(const RangesSource& source, std::int64_t now) const;

    // Checks `document` with ParseRanges (throws RangesFileError, nothing written), then writes
    // ID.json and ID.fetched each through a temporary file and a rename (throws
    // std::runtime_error naming the file and the system's reason). Returns the prefix count.
    std::size_t Store(const RangesSource& source, std::string_view document,
                      std::int64_t fetchedAt) const;

    // The stored ranges of `id` (throws RangesFileError).
    PublishedRanges Read(const std::string& id) const;

  private:
    std::string directory_;
};

// The result of one source's update.
struct RangesUpdate {
    std::string id;
    std::string url;       // the address fetched
    bool ok = false;
    bool cancelled = false;
    std::size_t prefixes = 0;
    std::string error;     // when not ok: what went wrong; the stored file is unchanged
};

struct RangesUpdateOptions {
    // Time-out, CA file, progress (bytes of the current source) and cancel. The size cap is
    // 10 MiB by default.
    HttpOptions http;
    // For tests: fetch BASE/ID.json instead of each source's own address.
    std::string baseUrl;
    // Called before each source is fetched: its place, the count and the source.
    std::function<void(std::size_t index, std::size_t count, const RangesSource& source)>
        onSource;
    // Called with each source's result as it is known.
    std::function<void(const RangesUpdate& update)> onDone;
    // The clock, Unix seconds; the system's when empty.
    std::function<std::int64_t()> now;
};

// Downloads and stores each source in turn, for a command or a job thread. A failed source does
// not stop the others; a cancel (http.cancelled or http.progress) stops the current download and
// marks it and every source after it cancelled. Throws nothing for a failed download.
std::vector<RangesUpdate> UpdateRanges(const std::vector<RangesSource>& sources,
                                       const RangesStore& store,
                                       const RangesUpdateOptions& options);

// "2026-12-15T08:30:00Z" for Unix seconds; and back (nullopt-like: false when it does not parse).
std::string IsoUtc(std::int64_t seconds);
bool ParseIsoUtc(std::string_view text, std::int64_t& seconds);

}  // namespace kestrova::insight
