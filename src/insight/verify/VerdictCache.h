#pragma once
// Verdicts remembered between runs, so that a second look at the same crawlers asks DNS
// nothing: "verified" for 7 days, "fake" for 1 day, "unverifiable" never (a DNS outage must not
// stick). One file, verdicts.tsv, under $XDG_CACHE_HOME/kestrova/ ($HOME/.cache/kestrova/ without
// it), keyed by the engine's token and the canonical address, each entry stamped with the
// fingerprint of the engine's suffixes so that a changed suffix table is not answered from old
// verdicts. A cache that cannot be read or written gives a warning, never a failure.
//
// This is the policy: what is found, stored, and for how long; the file's format, its checksum
// and its atomic rewrite are VerdictCacheFile's. A file of another version, truncated or
// damaged is ignored as a whole, with a warning, and rewritten at the next save: no verdict of
// it is used. Its checksum finds damage, not a deliberate change: whoever can write the user's
// cache directory can write a file whose checksum matches, and its verdicts are then used. At
// most `capacity` entries are kept: the ones that expire first are dropped first.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "VerdictCacheFile.h"

namespace kestrova::insight {

using WarningFn = std::function<void(const std::string& message)>;

class VerdictCache {
  public:
    static constexpr std::int64_t VerifiedSeconds = 7 * 24 * 3600;
    static constexpr std::int64_t FakeSeconds = 24 * 3600;

    // $XDG_CACHE_HOME/kestrova (an absolute XDG_CACHE_HOME only) or $HOME/.cache/kestrova;
    // empty when neither variable is usable.
    static std::string DefaultDirectory();

    static constexpr int FormatVersion = CacheFormatVersion;
    static constexpr std::size_t DefaultCapacity = 100000;

    // Asked now and then while a large file is read; true stops the reading.
    using StopFn = std::function<bool()>;

    // Reads `directory`/verdicts.tsv if it exists; problems go to `warn`. When `stop` says so
    // during the reading, the cache is left empty and stopped(): it then never saves, so the
    // file stays as it was.
    VerdictCache(std::string directory, WarningFn warn, std::size_t capacity = DefaultCapacity,
                 StopFn stop = {});

    // The remembered verdict of (engine token, canonical address) if it has not expired and was
    // made under the same suffix fingerprint.
    std::optional<CachedVerdict> Find(std::string_view token, std::string_view address,
                                      std::string_view fingerprint, std::int64_t now) const;
    // Remembers a verified or fake verdict made at `now`; unverifiable ones are ignored.
    void Store(std::string_view token, std::string_view address, Verdict verdict, std::string host,
               VerdictReason reason, std::string fingerprint, std::int64_t now);
    // Writes the cache if anything was stored (or the file read was not usable), dropping
    // expired entries and those beyond the capacity; problems go to `warn`.
    void Save(std::int64_t now);

    const std::string& path() const { return path_; }
    bool stopped() const { return stopped_; }
    std::size_t size() const { return entries_.size(); }

  private:
    void Load();
    void DropBeyondCapacity();

    std::string directory_;
    std::string path_;
    WarningFn warn_;
    std::size_t capacity_;
    CacheEntries entries_;
    bool dirty_ = false;
    StopFn stop_;
    bool stopped_ = false;
};

}  // namespace kestrova::insight
