#pragma once
// Verdicts remembered between runs, so that a second look at the same crawlers asks DNS
// nothing: "verified" for 7 days, "fake" for 1 day, "unverifiable" never (a DNS outage must not
// stick). One file, verdicts.tsv, under $XDG_CACHE_HOME/kestrova/ ($HOME/.cache/kestrova/ without
// it), keyed by the engine's token and the canonical address, each entry stamped with the
// fingerprint of the engine's suffixes so that a changed suffix table is not answered from old
// verdicts. A cache that cannot be read or written gives a warning, never a failure.
//
// The file is not trusted: it carries its format's version and a checksum (64-bit FNV-1a over
// the bytes of its entry lines). A file of another version, truncated, damaged or edited is
// ignored as a whole, with a warning, and rewritten at the next save: no verdict of it is used.
// Each save writes a temporary file of a name unique to the process and renames it over the
// old one, so two processes saving at once leave one whole file (the last one renamed). At most
// `capacity` entries are kept: the ones that expire first are dropped first.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "VerdictReason.h"

namespace kestrova::insight {

enum class Verdict { Verified, Fake, Unverifiable };

std::string_view VerdictName(Verdict verdict);  // "verified", "fake", "unverifiable"
// The order verdicts are listed in: fake 0, unverifiable 1, verified 2.
int VerdictRank(Verdict verdict);

using WarningFn = std::function<void(const std::string& message)>;

// The checksum a cache file carries for the bytes of its entry lines: "fnv1a64:" and 16 hex
// digits of their 64-bit FNV-1a hash.
std::string CacheChecksum(std::string_view entriesText);

struct CachedVerdict {
    Verdict verdict = Verdict::Unverifiable;
    std::string host;
    VerdictReason reason;      // its code and facts; the texts are made from them
    std::string fingerprint;   // of the engine's suffixes when the verdict was made
    std::int64_t expires = 0;  // seconds since the epoch
};

class VerdictCache {
  public:
    static constexpr std::int64_t VerifiedSeconds = 7 * 24 * 3600;
    static constexpr std::int64_t FakeSeconds = 24 * 3600;

    // $XDG_CACHE_HOME/kestrova (an absolute XDG_CACHE_HOME only) or $HOME/.cache/kestrova;
    // empty when neither variable is usable.
    static std::string DefaultDirectory();

    static constexpr int FormatVersion = 3;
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
    void ParseFile(std::string_view text);  // throws std::runtime_error saying what is wrong
    void DropBeyondCapacity();

    std::string directory_;
    std::string path_;
    WarningFn warn_;
    std::size_t capacity_;
    std::map<std::pair<std::string, std::string>, CachedVerdict> entries_;
    bool dirty_ = false;
    StopFn stop_;
    bool stopped_ = false;
};

}  // namespace kestrova::insight
