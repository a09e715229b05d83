// The verdict cache's policy: what is found, stored, kept and dropped (see VerdictCache.h); the
// file's format is VerdictCacheFile's.

#include "VerdictCache.h"

#include "AtomicWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace kestrova::insight {

namespace {

std::int64_t Lifetime(Verdict verdict) {
    return verdict == Verdict::Verified ? VerdictCache::VerifiedSeconds : VerdictCache::FakeSeconds;
}

}  // namespace

std::string VerdictCache::DefaultDirectory() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/kestrova";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/kestrova";
    return {};
}

VerdictCache::VerdictCache(std::string directory, WarningFn warn, std::size_t capacity, StopFn stop)
    : directory_(std::move(directory)),
      warn_(std::move(warn)),
      capacity_(capacity),
      stop_(std::move(stop)) {
    if (!directory_.empty()) path_ = directory_ + "/verdicts.tsv";
    Load();
}

void VerdictCache::Load() {
    if (path_.empty()) {
        if (warn_)
            warn_(
                "no cache directory (neither XDG_CACHE_HOME nor HOME is set): verdicts are not "
                "remembered");
        return;
    }
    std::error_code error;
    if (!std::filesystem::exists(path_, error)) {
        if (error && warn_) warn_("cannot read verdict cache " + path_ + ": " + error.message());
        return;
    }
    std::ifstream in(path_, std::ios::binary);
    const auto cannotRead = [&] {
        if (warn_) warn_("cannot read verdict cache " + path_ + ": " + std::strerror(errno));
    };
    if (!in) return cannotRead();
    // A megabyte at a time, each step a chance to stop: a full cache is about 9 MB.
    std::string text;
    constexpr std::size_t Piece = std::size_t{1} << 20;
    while (in) {
        if (stop_ && stop_()) {
            stopped_ = true;
            return;
        }
        const std::size_t had = text.size();
        text.resize(had + Piece);
        in.read(text.data() + had, static_cast<std::streamsize>(Piece));
        text.resize(had + static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return cannotRead();
    try {
        entries_ = ParseCacheFile(text, stop_);
    } catch (const CacheReadStopped&) {
        entries_.clear();
        stopped_ = true;
    } catch (const std::exception& e) {
        entries_.clear();
        dirty_ = true;  // rewritten on the next save
        if (warn_)
            warn_("verdict cache " + path_ + " is ignored and will be rewritten (" + e.what() +
                  ")");
    }
    if (entries_.size() > capacity_) DropBeyondCapacity();
}

void VerdictCache::DropBeyondCapacity() {
    if (entries_.size() <= capacity_) return;
    using Entry = decltype(entries_)::iterator;
    std::vector<Entry> order;
    order.reserve(entries_.size());
    for (auto it = entries_.begin(); it != entries_.end(); ++it) order.push_back(it);
    const std::size_t drop = entries_.size() - capacity_;
    // The entries that expire first go; among equals, the first by key.
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(drop), order.end(),
                     [](const Entry& a, const Entry& b) {
                         if (a->second.expires != b->second.expires)
                             return a->second.expires < b->second.expires;
                         return a->first < b->first;
                     });
    for (std::size_t i = 0; i < drop; ++i) entries_.erase(order[i]);
    dirty_ = true;
}

std::optional<CachedVerdict> VerdictCache::Find(std::string_view token, std::string_view address,
                                                std::string_view fingerprint,
                                                std::int64_t now) const {
    const auto found = entries_.find({std::string(token), std::string(address)});
    if (found == entries_.end()) return std::nullopt;
    const CachedVerdict& cached = found->second;
    // An entry that would outlive its lifetime was written under a clock set ahead: ignore it.
    if (cached.expires <= now || cached.expires > now + Lifetime(cached.verdict))
        return std::nullopt;
    if (cached.fingerprint != fingerprint) return std::nullopt;
    return cached;
}

void VerdictCache::Store(std::string_view token, std::string_view address, Verdict verdict,
                         std::string host, VerdictReason reason, std::string fingerprint,
                         std::int64_t now) {
    if (verdict == Verdict::Unverifiable || path_.empty()) return;
    entries_[{std::string(token), std::string(address)}] =
        CachedVerdict{verdict, std::move(host), std::move(reason), std::move(fingerprint),
                      now + Lifetime(verdict)};
    dirty_ = true;
    // Some room beyond the capacity, so that the trimming runs once per many stores.
    if (entries_.size() > capacity_ + capacity_ / 16 + 1) DropBeyondCapacity();
}

void VerdictCache::Save(std::int64_t now) {
    if (!dirty_ || path_.empty() || stopped_) return;
    auto warn = [&](const std::string& what) {
        if (warn_) warn_("cannot write verdict cache " + path_ + ": " + what);
    };
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error) return warn(error.message());
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->second.expires <= now ? entries_.erase(it) : std::next(it);
    DropBeyondCapacity();
    // No fsync: a file that a crash leaves cut short or empty fails its checksum and is ignored,
    // and a save that waits for the disk would hold up a cancel. The verdicts are the user's own.
    const std::string failure =
        WriteFileAtomically(path_, CacheFileText(entries_), Durability::NoSync, 0600);
    if (!failure.empty()) return warn(failure);
    dirty_ = false;
}

}  // namespace kestrova::insight
